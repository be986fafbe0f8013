// Small integer helpers shared by the UCS and LAB table builders and line
// conversions: clamping, one exact 64-bit matrix row, and the forward table
// length for a white level.
#pragma once

#include <algorithm>
#include <cstdint>

#include "RavZ/color/RavZMatrix3Fixed16.h"
#include "RavZ/foundation/RavZMath.h"

namespace RavZColorRGBTable {

inline int32_t Clamp32(int64_t v, int32_t lo, int32_t hi) {
  return v < lo ? lo : (v > hi ? hi : static_cast<int32_t>(v));
}

// Row k of a 16.16 matrix applied to (a, b, c), summed exactly in 64 bits.
inline int64_t RawRow(const RavZMatrix3Fixed16& m, int k, int64_t a, int64_t b, int64_t c) {
  return m.c[3 * k] * a + m.c[3 * k + 1] * b + m.c[3 * k + 2] * c;
}

// Table length for a white level: ceil(8 w - 1e-10), as a 32-bit value.
inline int32_t ForwardCount(double w) { return std::max(0, RavZCeilSat32(8.0 * w - 1e-10)); }

}  // namespace RavZColorRGBTable
