// Small operations of the parameter layer: the copy-option record of a
// paste, the preset-category bits, and the cache-key feed of a matrix group.
#pragma once

#include <cstdint>

#include "RavZ/foundation/RavZMatrix3.h"

class RavZCacheManKey;

// Which groups of a development parameter a paste takes over: 38 one-byte
// switches, numbered 0 to 37 (their meaning is the paste's).
class RavGDevelopParamCopyOptions {
 public:
  static constexpr int32_t kCount = 38;
  // Switch 36 is the one SetAll takes as an argument.
  static constexpr int32_t kArgumentSwitch = 36;

  RavGDevelopParamCopyOptions() { ClearAll(); }
  // Switches 0 to 35 and 37 on, switch 36 as given.
  void SetAll(bool x);
  // Every switch off.
  void ClearAll();
  // Switch i (false outside 0..37).
  bool Get(int32_t i) const { return i >= 0 && i < kCount && m_Switch[i] != 0; }
  void Set(int32_t i, bool on) {
    if (i >= 0 && i < kCount) m_Switch[i] = on ? 1 : 0;
  }

  uint8_t m_Switch[kCount];
};

// The bits of the parameter parts a preset category covers (category -1:
// every bit).  0 with *out set; -1 (out untouched) for a null out or an
// unknown category.
int16_t RavGPresetCategoryBits(int32_t category, int32_t* out);

// The key feed of a matrix group: a, the nine elements of the matrix, x, b,
// c.  The second form feeds two integers before the matrix.
void RavGDPCacheKeyAddMatrixGroup(RavZCacheManKey* key, int32_t a, const RavZMatrix3& matrix, double x, int32_t b,
                                  int32_t c);
// The key feed of a method code with two values: the code, then a, then b.
// Nothing without a key.
void RavGDPCacheKeyAddMethodAndTwoValues(RavZCacheManKey* key, int32_t method, double a, double b);
void RavGDPCacheKeyAddMatrixGroup2(RavZCacheManKey* key, int32_t a1, int32_t a2, const RavZMatrix3& matrix, double x,
                                   int32_t b, int32_t c);
