// 2x2 matrices of doubles for line intersections in the chromaticity plane.
// Stored as two pairs P0 = (m0, m1) and P1 = (m2, m3); applying the matrix
// to (a, b) gives a * P0 + b * P1, the convention of RavZMatrix3.
#pragma once

#include <cstdint>

#include "RavZ/foundation/RavZStatus.h"
#include "RavZ/foundation/RavZVector2.h"

class RavZMatrix2 {
 public:
  constexpr RavZMatrix2() : m{0, 0, 0, 0} {}
  constexpr RavZMatrix2(double m0, double m1, double m2, double m3) : m{m0, m1, m2, m3} {}
  // The two pairs as columns.
  constexpr RavZMatrix2(const RavZVector2& p0, const RavZVector2& p1) : m{p0.x, p0.y, p1.x, p1.y} {}

  // out = v.x * P0 + v.y * P1; returns out.
  RavZVector2* Apply(RavZVector2* out, const RavZVector2& v) const {
    *out = RavZVector2(v.x * m[0] + v.y * m[2], v.x * m[1] + v.y * m[3]);
    return out;
  }
  // out = (m3, -m1, -m2, m0) / det; RAVZ_ST_SINGULAR (out untouched) when the
  // determinant is exactly 0.
  int16_t Inverse(RavZMatrix2* out) const {
    const double det = m[0] * m[3] - m[1] * m[2];
    if (det == 0) return RAVZ_ST_SINGULAR;
    const double r = 1.0 / det;
    *out = RavZMatrix2(m[3] * r, -m[1] * r, -m[2] * r, m[0] * r);
    return 0;
  }

  double m[4];
};
