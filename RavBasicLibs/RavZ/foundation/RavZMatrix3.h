// 3x3 matrices of doubles, row-major.  A vector is transformed as a row
// vector: component j of v*M is v.x*M[0][j] + v.y*M[1][j] + v.z*M[2][j].
#pragma once

#include <cstdint>

#include "RavZ/foundation/RavZVector2.h"
#include "RavZ/foundation/RavZVector3.h"

class RavZMatrix3 {
 public:
  constexpr RavZMatrix3() : m{{0, 0, 0}, {0, 0, 0}, {0, 0, 0}} {}
  constexpr RavZMatrix3(const RavZVector3& r0, const RavZVector3& r1, const RavZVector3& r2)
      : m{{r0.x, r0.y, r0.z}, {r1.x, r1.y, r1.z}, {r2.x, r2.y, r2.z}} {}

  void SetZero();
  void SetIdentity();
  void SetRows(const RavZVector3& r0, const RavZVector3& r1, const RavZVector3& r2);
  RavZVector3 Row(int k) const { return RavZVector3(m[k][0], m[k][1], m[k][2]); }

  // v * M.
  RavZVector3 MultiplyVector(const RavZVector3& v) const;
  RavZMatrix3 Transpose() const;
  // b * M: row k of the result is row k of b transformed by this matrix.
  RavZMatrix3 Multiply(const RavZMatrix3& b) const;
  RavZMatrix3 operator*(const RavZMatrix3& b) const { return Multiply(b); }

  // out = inverse by Cramer's rule; -10101 (out untouched) when the
  // determinant is exactly 0.
  int16_t Inverse(RavZMatrix3* out) const;
  double Determinant() const;
  // Every row near-equals its unit vector (RavZVector3::NearlyEquals).
  bool IsIdentity() const;

  RavZMatrix3 operator+=(const RavZMatrix3& b);
  RavZMatrix3 operator/=(double d);
  RavZMatrix3 operator*(double f) const;
  bool operator==(const RavZMatrix3& b) const;

  // All nine elements 0.
  void SetZeroRows() { SetZero(); }
  // Every element compares equal (no tolerance).
  bool EqualsExact(const RavZMatrix3& b) const { return *this == b; }
  // out element i = this element 8 - i: a matrix between R, G, B vectors
  // becomes the matrix between B, G, R vectors on both sides.  Returns out.
  RavZMatrix3* Reverse(RavZMatrix3* out) const;
  // this = this.Multiply(b) (b applied first); the product is also copied to
  // dst, which is returned.
  RavZMatrix3* MultiplyAssign(RavZMatrix3* dst, const RavZMatrix3& b);
  // out = the inverse by Cramer's rule; -10101 (out untouched) when the
  // determinant lies within 1e-10 of 0.
  int16_t Solve(RavZMatrix3* out) const;
  // Every triple equal by RavZVector3::NearlyEquals.
  bool NearlyEquals(const RavZMatrix3& b) const;
  bool NotNearlyEquals(const RavZMatrix3& b) const { return !NearlyEquals(b); }

  double m[3][3];
};

// The process-wide identity, built from the unit vectors.
extern const RavZMatrix3 RavZMatrix3Identity;

void RavZMat3SetIdentity(RavZMatrix3* m);
// Adds b row by row in place; returns a copy.
RavZMatrix3 RavZMat3Add(RavZMatrix3* m, const RavZMatrix3& b);
// Multiplies every row by 1/d in place; returns a copy.
RavZMatrix3 RavZMat3Divide(RavZMatrix3* m, double d);
// A new matrix, every element times f.
RavZMatrix3 RavZMat3Scale(const RavZMatrix3& m, double f);
// Saturation matrix for factor s (below 0 counts as 0): d on the diagonal and
// a = (1 - s) / 3 elsewhere, d = 1 - 2a, so every row sums to 1.
void RavZMat3SetSaturation(RavZMatrix3* m, double s);
// Inverse-distance blend of count matrices placed at points; a point equal
// (within 1e-10 squared distance) to the query gives its matrix exactly.
// 0, or -1 (out untouched) for count < 1 or a failed weight allocation.
int16_t RavZMat3InterpolateByDistance(RavZMatrix3* out, const RavZVector2& point,
                                      const RavZMatrix3* matrices, const RavZVector2* points,
                                      int32_t count);

// Free forms of the operations above: out = reversed m, out = m * d,
// out = m applied to v, out = a.Multiply(b) (b first, then a).  Each returns
// out.
RavZMatrix3* RavZMatrix3Reverse(RavZMatrix3* out, const RavZMatrix3& m);
RavZMatrix3* RavZMatrix3Scale(RavZMatrix3* out, const RavZMatrix3& m, double d);
RavZVector3* RavZMatrix3Apply(RavZVector3* out, const RavZMatrix3& m, const RavZVector3& v);
RavZMatrix3* RavZMatrix3Multiply(RavZMatrix3* out, const RavZMatrix3& a, const RavZMatrix3& b);
