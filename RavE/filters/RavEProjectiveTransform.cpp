/*
 * Builds the plane map between two quadrilaterals by a change of basis and evaluates it both in
 * doubles and in integers. SetQuads and SetScale both end in UpdateFixed, which derives the
 * integer coefficients that Map reads, while MapForward and MapInverse use the double matrices. A
 * change to m_inverse or m_reciprocal without UpdateFixed would let the two forms disagree.
 */
#include "RavE/filters/RavEProjectiveTransform.h"

#include <algorithm>
#include <cmath>

#include "RavZ/foundation/RavZMath.h"
#include "RavZ/foundation/RavZStatus.h"

namespace {

constexpr int16_t kProjectiveSingular = RAVZ_ST_SINGULAR;

// a * b with a applied first to a row vector.
RavZMatrix3 Product(const RavZMatrix3& a, const RavZMatrix3& b) {
  RavZMatrix3 r;
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) r.m[i][j] = a.m[i][0] * b.m[0][j] + a.m[i][1] * b.m[1][j] + a.m[i][2] * b.m[2][j];
  return r;
}

RavZMatrix3 CornerMatrix(const _RAVZVECTOR2 q[4]) {
  RavZMatrix3 m;
  for (int i = 0; i < 3; ++i) {
    m.m[i][0] = q[i].x;
    m.m[i][1] = q[i].y;
    m.m[i][2] = 1.0;
  }
  return m;
}

// The coefficients of the fourth corner in the basis of the first three
// (their inverse given).
RavZVector3 Coefficients(const _RAVZVECTOR2& p, const RavZMatrix3& inverse) {
  return inverse.MultiplyVector(RavZVector3(p.x, p.y, 1.0));
}

// The transform carrying p[k] onto q[k]: 0 or -10101.
int16_t QuadTransform(RavZMatrix3* out, const _RAVZVECTOR2 p[4], const _RAVZVECTOR2 q[4]) {
  RavZMatrix3 pInverse;
  RavZMatrix3 qInverse;
  if (CornerMatrix(p).Solve(&pInverse) != 0) return kProjectiveSingular;
  const RavZMatrix3 qCorners = CornerMatrix(q);
  if (qCorners.Solve(&qInverse) != 0) return kProjectiveSingular;
  // In homogeneous form p[3] is the sum of the first three corners weighted by lambda, and mu does
  // the same for q. For the square (0,0), (1,0), (1,1), (0,1) lambda is (1, -1, 1).
  const RavZVector3 lambda = Coefficients(p[3], pInverse);
  const RavZVector3 mu = Coefficients(q[3], qInverse);
  // A zero weight puts p[3] on the line through two other corners, and the ratios below divide by
  // it. Mu needs no test here, because SetQuads calls again with the quadrilaterals swapped.
  if (lambda.x == 0 || lambda.y == 0 || lambda.z == 0) return kProjectiveSingular;
  RavZMatrix3 diagonal;
  // Corners 0 to 2 land on their images times a weight that the final division cancels; p[3]
  // becomes mu times the q corners, which is q[3].
  diagonal.m[0][0] = mu.x / lambda.x;
  diagonal.m[1][1] = mu.y / lambda.y;
  diagonal.m[2][2] = mu.z / lambda.z;
  *out = Product(Product(pInverse, diagonal), qCorners);
  for (const auto& row : out->m)
    for (double v : row)
      if (!std::isfinite(v)) return kProjectiveSingular;
  return 0;
}

// Equal quadrilaterals give mu equal to lambda and so the identity up to rounding, which the
// tolerance relative to the row's length absorbs.
bool DiffersFromIdentity(const RavZMatrix3& m) {
  for (int i = 0; i < 3; ++i) {
    const double length = std::sqrt(m.m[i][0] * m.m[i][0] + m.m[i][1] * m.m[i][1] + m.m[i][2] * m.m[i][2]);
    double d = 0;
    for (int j = 0; j < 3; ++j) {
      const double e = m.m[i][j] - (i == j ? 1.0 : 0.0);
      d += e * e;
    }
    if (std::sqrt(d) > RAVZ_TOLERANCE * length) return true;
  }
  return false;
}

// On the vanishing line Z is 0 and the result is infinite or NaN, so callers have to test it.
RavZVector2 Apply(const RavZMatrix3& m, double x, double y) {
  const double X = m.m[0][0] * x + m.m[1][0] * y + m.m[2][0];
  const double Y = m.m[0][1] * x + m.m[1][1] * y + m.m[2][1];
  const double Z = m.m[0][2] * x + m.m[1][2] * y + m.m[2][2];
  return RavZVector2(X / Z, Y / Z);
}

}  // namespace

RavEProjectiveTransform::RavEProjectiveTransform() {
  m_forward.SetIdentity();
  m_inverse.SetIdentity();
  UpdateFixed();
}

int16_t RavEProjectiveTransform::SetQuads(const _RAVZVECTOR2 a[4], const _RAVZVECTOR2 b[4]) {
  // Local results, so that no member holds half of a failed pair.
  RavZMatrix3 forward;
  RavZMatrix3 inverse;
  int16_t status = QuadTransform(&forward, a, b);
  if (status == 0) status = QuadTransform(&inverse, b, a);
  if (status != 0) {
    m_forward.SetIdentity();
    m_inverse.SetIdentity();
    m_active = false;
    // Map does not test m_active, so its coefficients must be rebuilt from the identity too.
    UpdateFixed();
    return status;
  }
  m_forward = forward;
  m_inverse = inverse;
  m_active = DiffersFromIdentity(m_forward);
  UpdateFixed();
  return 0;
}

int16_t RavEProjectiveTransform::SetScale(double s) {
  m_scale = s;
  m_reciprocal = 1.0 / s;
  UpdateFixed();
  return 0;
}

RavZVector2 RavEProjectiveTransform::MapForward(const RavZVector2& p) const {
  if (!m_active) return p;
  return Apply(m_forward, p.x, p.y) * m_scale;
}

RavZVector2 RavEProjectiveTransform::MapInverse(const RavZVector2& p) const {
  if (!m_active) return p;
  return Apply(m_inverse, p.x * m_reciprocal, p.y * m_reciprocal);
}

void RavEProjectiveTransform::UpdateFixed() {
  RavZMatrix3 n = m_inverse;
  for (int i = 0; i < 2; ++i)
    for (int j = 0; j < 3; ++j) n.m[i][j] *= m_reciprocal;
  // Each limit below bounds one group of values; the smallest wins.
  double first = 0;
  for (int i = 0; i < 2; ++i)
    for (int j = 0; j < 3; ++j) first = std::max(first, std::fabs(n.m[i][j]));
  const double third = std::max({std::fabs(n.m[2][0]), std::fabs(n.m[2][1]), std::fabs(n.m[2][2])});
  const double denominator = 32768.0 * (std::fabs(n.m[0][2]) + std::fabs(n.m[1][2])) + std::fabs(n.m[2][2]);
  double f = HUGE_VAL;
  // 32000 * 65536 is 2097152000, just inside 32 bits. The identity at scale 1 gets f = 32000.
  if (first > 0) f = std::min(f, 32000.0 / first);
  if (third > 0) f = std::min(f, 2.097152e9 / third);
  if (denominator > 0) f = std::min(f, 32000.0 / denominator);
  if (!std::isfinite(f) || !(f > 0)) f = 1.0;
  for (auto& row : n.m)
    for (double& v : row) v *= f;
  m_f[0] = RavZRound(n.m[0][0] * 65536.0);
  m_f[1] = RavZRound(n.m[0][1] * 65536.0);
  m_f[2] = RavZRound(n.m[0][2] * 65536.0);
  m_f[3] = RavZRound(n.m[1][0] * 65536.0);
  m_f[4] = RavZRound(n.m[1][1] * 65536.0);
  m_f[5] = RavZRound(n.m[1][2] * 65536.0);
  // The numerator carries 32 fraction bits and the denominator 16, which leaves the quotient in
  // 1/65536 pixel.
  m_c[0] = int64_t{RavZRound(n.m[2][0])} * 4294967296LL;
  m_c[1] = int64_t{RavZRound(n.m[2][1])} * 4294967296LL;
  m_c[2] = int64_t{RavZRound(n.m[2][2])} * 65536LL;
}

int16_t RavEProjectiveTransform::Map(int32_t* outX, int32_t* outY, int32_t x, int32_t y) const {
  // The low 32 bits of F8 (its value always fits: the factor keeps the
  // third row's constant below 32000).
  const auto f8 = static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(m_c[2])));
  const int64_t d = int64_t{m_f[2]} * x + int64_t{m_f[5]} * y + f8;
  auto far = [&]() {
    *outX = RAVE_PROJECTIVE_FAR;
    *outY = RAVE_PROJECTIVE_FAR;
    return int16_t{1};
  };
  if (d == 0) return far();
  // The two terms together can pass 64 bits, hence the 128-bit sum. For the identity and x = 3 the
  // quotient is 3 * 65536 = 196608.
  const __int128 nx = static_cast<__int128>(int64_t{m_f[0]} * x + int64_t{m_f[3]} * y) * 65536 + m_c[0];
  const __int128 ny = static_cast<__int128>(int64_t{m_f[1]} * x + int64_t{m_f[4]} * y) * 65536 + m_c[1];
  const __int128 qx = nx / d;
  const __int128 qy = ny / d;
  if (qx < INT32_MIN || qx > INT32_MAX || qy < INT32_MIN || qy > INT32_MAX) return far();
  *outX = static_cast<int32_t>(qx);
  *outY = static_cast<int32_t>(qy);
  return 0;
}
