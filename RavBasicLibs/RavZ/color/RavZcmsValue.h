// Numbers of ICC profiles: big-endian byte order and the fixed-point
// encodings (s15Fixed16, u16Fixed16, u8Fixed8), the 12-byte XYZ number and
// the 12-byte date and time.  The functions that take a byte pointer work
// on memory the caller knows to hold the 2, 4 or 12 bytes (the engine's own
// records, or values already copied out of tag bytes by the bounds-checked
// reader); they never address file bytes directly.
#pragma once

#include <cstdint>

#include "RavZ/foundation/RavZVector3.h"

// b0 x 256 + b1, widened (0..65535).
inline uint32_t RavZReadU16BE(const uint8_t* b) { return (uint32_t{b[0]} << 8) | b[1]; }
inline uint32_t RavZReadU32BE(const uint8_t* b) {
  return (uint32_t{b[0]} << 24) | (uint32_t{b[1]} << 16) | (uint32_t{b[2]} << 8) | b[3];
}
inline void RavZWriteU32BE(uint8_t* b, uint32_t v) {
  b[0] = static_cast<uint8_t>(v >> 24);
  b[1] = static_cast<uint8_t>(v >> 16);
  b[2] = static_cast<uint8_t>(v >> 8);
  b[3] = static_cast<uint8_t>(v);
}
inline void RavZWriteU16BE(uint8_t* b, uint32_t v) {
  b[0] = static_cast<uint8_t>(v >> 8);
  b[1] = static_cast<uint8_t>(v);
}

// Mix-in that gathers the big-endian helpers for the classes deriving from it.
class RavZEndianBig {
 public:
  static uint32_t ReadU16BE(const uint8_t* b) { return RavZReadU16BE(b); }
  static uint32_t ReadU32BE(const uint8_t* b) { return RavZReadU32BE(b); }
  static void WriteU32BE(uint8_t* b, uint32_t v) { RavZWriteU32BE(b, v); }
  static void WriteU16BE(uint8_t* b, uint32_t v) { RavZWriteU16BE(b, v); }
};

// Four-character signature, most significant character first ("desc" is
// 0x64657363).
constexpr uint32_t RavZcmsSig(const char (&s)[5]) {
  return (uint32_t(uint8_t(s[0])) << 24) | (uint32_t(uint8_t(s[1])) << 16) | (uint32_t(uint8_t(s[2])) << 8) |
         uint32_t(uint8_t(s[3]));
}

// The same for a text of at least four characters.
inline uint32_t RavZcmsSigOf(const char* s) {
  return (uint32_t(uint8_t(s[0])) << 24) | (uint32_t(uint8_t(s[1])) << 16) | (uint32_t(uint8_t(s[2])) << 8) |
         uint32_t(uint8_t(s[3]));
}

// s15Fixed16: a signed 32-bit value v meaning v / 65536.
class RavZcmsValueS15Fixed16 {
 public:
  // The big-endian value / 65536, exact for every value (0x80000000 gives
  // -32768.0).
  static double Decode(const uint8_t* b);
  // floor(x x 65536 + 0.5) saturated to the signed 32-bit range (NaN gives
  // 0), stored big-endian.
  static void Encode(double x, uint8_t* out);
};

// u16Fixed16: unsigned value / 65536.
double RavZcmsDecodeU16Fixed16(const uint8_t* b);
// u8Fixed8: first byte + second byte / 256.
double RavZcmsDecodeU8Fixed8(const uint8_t* b);
// Truncating encoding: above 255.99609375 gives FF FF, below 0 (and NaN)
// 00 00, else floor(x) and floor of the fraction x 256.
void RavZcmsEncodeU8Fixed8(double x, uint8_t* out);

// XYZ number in file form: X, Y, Z as big-endian s15Fixed16.
struct RavZcmsXYZNumber {
  uint8_t m_bytes[12] = {};

  // The three raw s15Fixed16 values.
  void Set(int32_t x, int32_t y, int32_t z);
  void SetFromVector(const RavZVector3& v);
  double GetX() const { return RavZcmsValueS15Fixed16::Decode(m_bytes); }
  double GetY() const { return RavZcmsValueS15Fixed16::Decode(m_bytes + 4); }
  double GetZ() const { return RavZcmsValueS15Fixed16::Decode(m_bytes + 8); }
};
static_assert(sizeof(RavZcmsXYZNumber) == 12);

// Writes the current local date and time as six big-endian 16-bit values:
// year, month 1..12, day, hours, minutes, seconds.
void RavZcmsWriteDateTimeNow(uint8_t* out12);
