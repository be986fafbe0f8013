// Gamma tables of the fast development library.
//
// The fast stages work on the 12-bit scale 0..4087.  These tables convert
// between that scale and 8-bit gamma-encoded values, and between the 12-bit
// scale and a gamma-encoded form of the same scale, one table per channel,
// each channel with its own exponent and 8-bit level.  Each type is a bare
// block of three consecutive channel arrays (channel 0 first) with no
// header, so a caller embeds or allocates one and builds it with Set; pow is
// called only while building, and every per-pixel conversion is one lookup.
//
// The levels act as per-channel gains: in decoding the channel of the
// smallest level spans 0..4087 and the others are scaled down by
// min-level / level; in encoding the channel of the largest level spans the
// whole output and the others are scaled down by level / max-level.
// Exponents arrive from files: a result that is not a number stores 0, and
// results beyond an element's range saturate.
#pragma once

#include <cstdint>

#include "RavZ/foundation/RavZPixel64.h"

inline constexpr int32_t kRavFGammaMax12 = 4087;        // full scale of the 12-bit scale
inline constexpr int32_t kRavFGammaEntries12 = 4088;    // entries of a table indexed by it

// 8-bit value to the 12-bit scale.
struct RavFGammaLUT {
  uint16_t table[3 * 256];

  int16_t Set(double g0, double g1, double g2, uint8_t l0, uint8_t l1, uint8_t l2);
  // Gamma 1.8 and levels 255 on every channel; returns the table.
  RavFGammaLUT* SetDefault();
  const uint16_t* Channel(int32_t c) const { return table + 256 * c; }
};

// 12-bit scale to 8-bit value, with the chain's output converters.
struct RavFGammaEncodeLUT {
  uint8_t table[3 * kRavFGammaEntries12];

  int16_t Set(double g0, double g1, double g2, uint8_t l0, uint8_t l1, uint8_t l2);
  RavFGammaEncodeLUT* SetDefault();
  const uint8_t* Channel(int32_t c) const { return table + kRavFGammaEntries12 * c; }

  // v through channel 0; values above 4087 give 255.
  uint8_t EncodeValue(uint16_t v) const { return v > kRavFGammaMax12 ? 255 : table[v]; }
  // Four 16-bit channels to four bytes: channels 0 to 2 through their own
  // tables (above 4087: 255), the fourth shifted right by 4, at most 255.
  void EncodePixel32(uint8_t* out, const uint16_t* in) const;
  // n pixels of 8 bytes to n pixels of 4 bytes; nothing for n <= 0.
  void EncodeLine32(void* out, const void* in, int32_t n) const;
};

// 12-bit scale to 12-bit scale, decoding (raising to the exponent).
struct RavFGammaLUT12 {
  uint16_t table[3 * kRavFGammaEntries12];

  int16_t Set(double g0, double g1, double g2, uint8_t l0, uint8_t l1, uint8_t l2);
  RavFGammaLUT12* SetDefault();
  const uint16_t* Channel(int32_t c) const { return table + kRavFGammaEntries12 * c; }
};

// 12-bit scale to 12-bit scale, encoding (raising to 1 / exponent).
struct RavFGammaEncodeLUT12 {
  uint16_t table[3 * kRavFGammaEntries12];

  int16_t Set(double g0, double g1, double g2, uint8_t l0, uint8_t l1, uint8_t l2);
  const uint16_t* Channel(int32_t c) const { return table + kRavFGammaEntries12 * c; }
};

static_assert(sizeof(RavFGammaLUT) == 3 * 256 * 2, "bare three-channel table");
static_assert(sizeof(RavFGammaEncodeLUT) == 3 * 4088, "bare three-channel table");
static_assert(sizeof(RavFGammaLUT12) == 3 * 4088 * 2, "bare three-channel table");
static_assert(sizeof(RavFGammaEncodeLUT12) == 3 * 4088 * 2, "bare three-channel table");
