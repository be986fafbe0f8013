/*
 * Builds 3x3 matrix arithmetic on two kernels: a row-vector product that Multiply applies to each
 * row, and a nine-element determinant that also drives inversion. Inverse and Solve share one
 * Cramer routine and differ only in which determinants they refuse. Products and inverses are
 * finished in temporaries before they are stored, so an output may be the same object as an input.
 * The free functions forward to the methods, apart from the saturation matrix and the distance
 * blend.
 */
#include "RavZ/foundation/RavZMatrix3.h"

#include "RavZ/foundation/RavZBufferAligned.h"
#include "RavZ/foundation/RavZStatus.h"

// Being constexpr, this value is ready before any dynamic initialiser runs, so SetIdentity and
// IsIdentity also work from constructors of static objects.
constexpr RavZMatrix3 RavZMatrix3IdentityValue(RavZVector3(1, 0, 0), RavZVector3(0, 1, 0),
                                               RavZVector3(0, 0, 1));
const RavZMatrix3 RavZMatrix3Identity = RavZMatrix3IdentityValue;

namespace {

// Rule of Sarrus on nine row-major elements, in the engine's term order.
double Sarrus(const double (&a)[3][3]) {
  const double m0 = a[0][0], m1 = a[0][1], m2 = a[0][2];
  const double m3 = a[1][0], m4 = a[1][1], m5 = a[1][2];
  const double m6 = a[2][0], m7 = a[2][1], m8 = a[2][2];
  return m0 * m4 * m8 + m1 * m5 * m6 + m2 * m3 * m7 - m2 * m4 * m6 - m1 * m3 * m8 - m0 * m5 * m7;
}

}  // namespace

void RavZMatrix3::SetZero() { *this = RavZMatrix3(); }

void RavZMatrix3::SetIdentity() { *this = RavZMatrix3IdentityValue; }

void RavZMatrix3::SetRows(const RavZVector3& r0, const RavZVector3& r1, const RavZVector3& r2) {
  *this = RavZMatrix3(r0, r1, r2);
}

RavZVector3 RavZMatrix3::MultiplyVector(const RavZVector3& v) const {
  return RavZVector3(v.x * m[0][0] + v.y * m[1][0] + v.z * m[2][0],
                     v.x * m[0][1] + v.y * m[1][1] + v.z * m[2][1],
                     v.x * m[0][2] + v.y * m[1][2] + v.z * m[2][2]);
}

RavZMatrix3 RavZMatrix3::Transpose() const {
  RavZMatrix3 t;
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) t.m[i][j] = m[j][i];
  return t;
}

RavZMatrix3 RavZMatrix3::Multiply(const RavZMatrix3& b) const {
  return RavZMatrix3(MultiplyVector(b.Row(0)), MultiplyVector(b.Row(1)), MultiplyVector(b.Row(2)));
}

double RavZMatrix3::Determinant() const { return Sarrus(m); }

namespace {

// The inverse by Cramer's rule against the three unit vectors.
RavZMatrix3 CramerInverse(const RavZMatrix3& src, double det) {
  RavZMatrix3 r;
  // Row k of the inverse is the x with x * src = unit vector k; x[j] is the determinant of src
  // with row j replaced by that unit vector, over det. For a diagonal 2, 4, 5, det is 40 and k = j
  // = 0 gives 20 / 40 = 0.5. Callers rule out det 0 first.
  for (int k = 0; k < 3; ++k) {
    for (int j = 0; j < 3; ++j) {
      RavZMatrix3 a(src);
      for (int c = 0; c < 3; ++c) a.m[j][c] = (c == k) ? 1.0 : 0.0;
      r.m[k][j] = Sarrus(a.m) / det;
    }
  }
  return r;
}

}  // namespace

int16_t RavZMatrix3::Inverse(RavZMatrix3* out) const {
  const double det = Sarrus(m);
  // Only an exact 0 is refused: a determinant of 1e-12 still gives an inverse here, while Solve
  // rejects it.
  if (det == 0) return RAVZ_ST_SINGULAR;
  *out = CramerInverse(*this, det);
  return 0;
}

int16_t RavZMatrix3::Solve(RavZMatrix3* out) const {
  const double det = Sarrus(m);
  // The -1 selects the default tolerance. The test is absolute, so scale counts: a diagonal of
  // three 1e-4 has determinant 1e-12 and is refused.
  if (RavZIsZero(det, -1)) return RAVZ_ST_SINGULAR;
  *out = CramerInverse(*this, det);
  return 0;
}

bool RavZMatrix3::NearlyEquals(const RavZMatrix3& b) const {
  for (int k = 0; k < 3; ++k)
    if (!Row(k).NearlyEquals(b.Row(k))) return false;
  return true;
}

RavZMatrix3* RavZMatrix3::Reverse(RavZMatrix3* out) const {
  RavZMatrix3 r;
  const double* src = &m[0][0];
  double* dst = &r.m[0][0];
  // Walking the nine elements as one flat run swaps 0 with 8, 1 with 7 and so on; element 4 stays.
  for (int i = 0; i < 9; ++i) dst[i] = src[8 - i];
  *out = r;
  return out;
}

RavZMatrix3* RavZMatrix3::MultiplyAssign(RavZMatrix3* dst, const RavZMatrix3& b) {
  *this = Multiply(b);
  if (dst != this) *dst = *this;
  return dst;
}

RavZMatrix3* RavZMatrix3Reverse(RavZMatrix3* out, const RavZMatrix3& m) { return m.Reverse(out); }

RavZMatrix3* RavZMatrix3Scale(RavZMatrix3* out, const RavZMatrix3& m, double d) {
  *out = m * d;
  return out;
}

RavZVector3* RavZMatrix3Apply(RavZVector3* out, const RavZMatrix3& m, const RavZVector3& v) {
  *out = m.MultiplyVector(v);
  return out;
}

RavZMatrix3* RavZMatrix3Multiply(RavZMatrix3* out, const RavZMatrix3& a, const RavZMatrix3& b) {
  *out = a.Multiply(b);
  return out;
}

bool RavZMatrix3::IsIdentity() const {
  for (int k = 0; k < 3; ++k)
    if (!Row(k).NearlyEquals(RavZMatrix3IdentityValue.Row(k))) return false;
  return true;
}

RavZMatrix3 RavZMatrix3::operator+=(const RavZMatrix3& b) {
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) m[i][j] += b.m[i][j];
  return *this;
}

RavZMatrix3 RavZMatrix3::operator/=(double d) {
  // One division and nine multiplications, so results can differ in the last bit from dividing
  // each element. With d = 0 the factor is infinite and zero elements become NaN.
  const double r = 1.0 / d;
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) m[i][j] *= r;
  return *this;
}

RavZMatrix3 RavZMatrix3::operator*(double f) const {
  RavZMatrix3 r(*this);
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) r.m[i][j] *= f;
  return r;
}

bool RavZMatrix3::operator==(const RavZMatrix3& b) const {
  // A NaN element makes a matrix unequal even to itself, while 0.0 and -0.0 compare equal.
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j)
      if (m[i][j] != b.m[i][j]) return false;
  return true;
}

void RavZMat3SetIdentity(RavZMatrix3* m) { m->SetIdentity(); }

RavZMatrix3 RavZMat3Add(RavZMatrix3* m, const RavZMatrix3& b) { return *m += b; }

RavZMatrix3 RavZMat3Divide(RavZMatrix3* m, double d) { return *m /= d; }

RavZMatrix3 RavZMat3Scale(const RavZMatrix3& m, double f) { return m * f; }

void RavZMat3SetSaturation(RavZMatrix3* m, double s) {
  if (s < 0) s = 0;
  // s = 1 gives the identity, s = 0 gives 1/3 everywhere, and s = 2 gives a = -1/3 and d = 5/3,
  // whose rows still sum to 1.
  const double a = (1.0 - s) / 3.0;
  const double d = 1.0 - 2.0 * a;
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) m->m[i][j] = (i == j) ? d : a;
}

int16_t RavZMat3InterpolateByDistance(RavZMatrix3* out, const RavZVector2& point,
                                      const RavZMatrix3* matrices, const RavZVector2* points,
                                      int32_t count) {
  if (count == 1) {
    *out = matrices[0];
    return 0;
  }
  if (count < 1) return -1;
  RavZBufferFLT64 weightBuffer;
  double* weights = weightBuffer.AllocWithRetry(count, true, -1);
  if (!weights) return -1;
  double sum = 0;
  for (int32_t i = 0; i < count; ++i) {
    const double dx = points[i].x - point.x;
    const double dy = points[i].y - point.y;
    const double d = dx * dx + dy * dy;
    // This exit also keeps the reciprocal below finite. The first matching point in array order
    // wins, and weights gathered so far are dropped.
    if (d >= -RAVZ_TOLERANCE && d <= RAVZ_TOLERANCE) {
      *out = matrices[i];
      return 0;
    }
    // The weight is the reciprocal of the squared distance: points at distances 1 and 2 weigh 1
    // and 0.25, so after division by the sum 1.25 their shares are 0.8 and 0.2.
    weights[i] = 1.0 / d;
    sum += weights[i];
  }
  RavZMatrix3 acc;
  for (int32_t i = 0; i < count; ++i) RavZMat3Add(&acc, RavZMat3Scale(matrices[i], weights[i]));
  RavZMat3Divide(&acc, sum);
  *out = acc;
  return 0;
}
