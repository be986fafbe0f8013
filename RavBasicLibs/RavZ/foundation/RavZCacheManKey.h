// 64-bit cache keys: two 32-bit rotating-hash accumulators fed with the same
// 16-bit words, the second through a fixed byte permutation.  A key prints as
// 13 characters of "23456789ABCDEFGHJKLMNPQRSTUVWXYZ" (also used inside the
// names of cached files).
#pragma once

#include <cstdint>

#include "RavZ/foundation/RavZMatrix3.h"
#include "RavZ/foundation/RavZString.h"

// Curve types of the colour subsystem; their appenders below are defined
// there (RavZ/color/RavZCacheManKeyCurve.cpp).
class RavZCurve;
class RavZFilterObject1D;
class RavZCurveRGB;

class RavZCacheManKey32 {
 public:
  RavZCacheManKey32() = default;
  RavZCacheManKey32(const RavZCacheManKey32&) = default;
  RavZCacheManKey32& operator=(const RavZCacheManKey32&) = default;
  virtual ~RavZCacheManKey32() = default;

  // Mixes one word into the state; state 0 is first seeded.
  void AddWord(uint16_t w);

  uint32_t m_state = 0;
};

// The byte permutation of the second accumulator.
extern const uint8_t RavZCacheManKeyPermutation[256];

class RavZCacheManKey {
 public:
  RavZCacheManKey() = default;
  RavZCacheManKey(const RavZCacheManKey&) = default;
  RavZCacheManKey& operator=(const RavZCacheManKey&) = default;
  virtual ~RavZCacheManKey() = default;

  void AddInt16(uint16_t w);
  // Low half, then high half.
  void AddInt32(uint32_t v);
  // A whole number (within 1e-10 relative) as AddInt32 of it; otherwise the
  // frexp mantissa times 1e6 (floored with the tolerance) and the exponent.
  void AddDouble(double x);
  void AddChar(uint8_t c);
  // Each byte up to the terminator, sign-extended to 16 bits.
  void AddString(const char* text);
  void AddFlag(bool flag);
  void AddKey(const RavZCacheManKey& other);
  // The four integers of a 16-byte record (a rectangle: left, top, right,
  // bottom), each by AddInt32.
  void AddInt4(const int32_t* four);
  // count pairs of doubles (x, y).
  void AddPoints(const double* pairs, int32_t count);
  // Nine doubles, row by row.
  void AddMatrix3(const double* nine);
  void AddMatrix3(const RavZMatrix3& m) { AddMatrix3(&m.m[0][0]); }
  // AddDouble of x, y, z in that order.
  void AddVector3(const RavZVector3& v) {
    AddDouble(v.x);
    AddDouble(v.y);
    AddDouble(v.z);
  }
  // The curve's points by AddPoints.
  void AddCurve(const RavZCurve& curve);
  // When any of the three curves has two or more points, the points of
  // curves 0, 1 and 2 in turn; otherwise nothing.  The scale values are not
  // fed.
  void AddCurveRGB(const RavZCurveRGB& curves);
  // The kernel's divisor, centre index and every tap in use, each by
  // AddInt32; nothing for a kernel without taps, with fewer than two taps or
  // a divisor <= 0.  Defined with the kernel class in the bitmap library.
  void AddFilter1D(const RavZFilterObject1D& kernel);

  bool IsEqual(const RavZCacheManKey& other) const {
    return m_first.m_state == other.m_first.m_state && m_second.m_state == other.m_second.m_state;
  }
  bool IsSet() const { return m_first.m_state != 0 || m_second.m_state != 0; }
  uint64_t GetValue() const {
    return (static_cast<uint64_t>(m_second.m_state) << 32) | m_first.m_state;
  }
  RavZString GetString() const;
  // 0, or -1 (key unchanged) for a null text, one shorter than 13
  // characters or a character outside the alphabet among the first 13.
  int SetString(const char* text);

  RavZCacheManKey32 m_first;
  RavZCacheManKey32 m_second;

 private:
  void Feed(uint16_t w);
};
