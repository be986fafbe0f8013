/*
 * Turns pairs of control points into three curves over the angle around a centre, then moves other
 * points by reading those curves. Build converts the pairs to polar form, sorts them by source
 * angle and repeats the end pairs one turn away, so that the curves cover the whole circle.
 * Convert depends on the curves and centre Build left behind and passes points through unchanged
 * while there are no curves.
 */
#include "RavZ/color/RavZCnvPolarPolyLine.h"

#include <new>
#include <utility>
#include <vector>

namespace {

constexpr double kPi = 3.141592653589793;
constexpr double kTwoPi = 6.283185307179586;

struct Polar {
  double radius;
  double angle;
  double height;
};

Polar ToPolar(const _RAVZVECTOR3& p, const RavZVector2& c) {
  const RavZVector2 polar = RavZVector2(p.x - c.x, p.y - c.y).ToPolar();
  return Polar{polar.x, polar.y, p.z};
}

}  // namespace

int16_t RavZCnvPolarPolyLine25D::Build(const RavZVector2& centre, const _RAVZVECTOR3* source,
                                       const _RAVZVECTOR3* destination, int32_t count) {
  if (count == 0) {
    m_radiusRatio.Clear();
    m_angleShift.Clear();
    m_heightRatio.Clear();
    return 0;
  }
  if (count < 0 || !source || !destination) return -1;
  std::vector<Polar> src;
  std::vector<Polar> dst;
  std::vector<_RAVZVECTOR2> radius, shift, height;
  try {
    src.reserve(static_cast<size_t>(count) + 2);
    dst.reserve(static_cast<size_t>(count) + 2);
    // Slot 0 is a placeholder for the wrapped copy of the last pair, so the real pairs occupy
    // 1..n.
    src.push_back(Polar{});
    dst.push_back(Polar{});
    for (int32_t i = 0; i < count; ++i) {
      const Polar s = ToPolar(source[i], centre);
      // The radius is a divisor further down, so it must be above zero here.
      if (!(s.radius > 0.0)) continue;  // at the centre (or not a number)
      src.push_back(s);
      dst.push_back(ToPolar(destination[i], centre));
    }
  } catch (const std::bad_alloc&) {
    return -1;
  }
  const size_t n = src.size() - 1;
  if (n == 0) {
    m_radiusRatio.Clear();
    m_angleShift.Clear();
    m_heightRatio.Clear();
    return 0;
  }
  // Ascending source angle; equal angles keep their order.
  for (size_t p = 1; p < n; ++p) {
    for (size_t q = p + 1; q <= n; ++q) {
      if (src[q].angle < src[p].angle) {
        std::swap(src[p], src[q]);
        std::swap(dst[p], dst[q]);
      }
    }
  }
  try {
    // The last pair is repeated one turn earlier and the first one turn later. An angle before the
    // first or after the last real pair is then interpolated between its two neighbours on the
    // circle.
    src[0] = src[n];
    dst[0] = dst[n];
    src.push_back(src[1]);
    dst.push_back(dst[1]);
    src[0].angle -= kTwoPi;
    src[n + 1].angle += kTwoPi;
    radius.resize(n + 2);
    shift.resize(n + 2);
    height.resize(n + 2);
  } catch (const std::bad_alloc&) {
    return -1;
  }
  for (size_t i = 0; i < n + 2; ++i) {
    const Polar& s = src[i];
    const Polar& d = dst[i];
    radius[i] = _RAVZVECTOR2{s.angle, d.radius / s.radius};
    double a = d.angle - s.angle;
    // Takes the short way round: from 3.0 to -3.0 the difference is -6.0, which becomes a turn of
    // about 0.283. The end copies had only their source angle moved, so a shift of 0.1 shows up as
    // 6.383 at the first copy and folds back to 0.1.
    if (a <= -kPi) {
      a += kTwoPi;
    } else if (a > kPi) {
      a -= kTwoPi;
    }
    shift[i] = _RAVZVECTOR2{s.angle, a};
    const double ratio = s.height == 0.0 ? 1.0 : d.height / s.height;
    // The height change is stored per unit of radius, and Convert multiplies it by r again. A
    // ratio of 1.5 at radius 2 is stored as 1.25, which gives 1.5 at r = 2, 2.0 at r = 4 and 1 at
    // the centre.
    height[i] = _RAVZVECTOR2{s.angle, (ratio - 1.0) / s.radius + 1.0};
  }
  const int32_t m = static_cast<int32_t>(n + 2);
  int16_t st = 0;
  RavZCurve* curves[3] = {&m_radiusRatio, &m_angleShift, &m_heightRatio};
  const std::vector<_RAVZVECTOR2>* points[3] = {&radius, &shift, &height};
  for (int k = 0; k < 3; ++k) {
    st = curves[k]->SetPoints(points[k]->data(), m, false);
    if (st == 0) st = curves[k]->PrepareSpline();
    if (st != 0) return st;
  }
  // Convert must subtract the same centre the curves were built around.
  m_centre = centre;
  return st;
}

int16_t RavZCnvPolarPolyLine25D::Convert(const RavZVector2& in, RavZVector2* out, double* factor) {
  if (m_radiusRatio.GetCount() < 2) {
    if (out) *out = in;
    if (factor) *factor = 1.0;
    return 0;
  }
  const RavZVector2 polar = RavZVector2(in.x - m_centre.x, in.y - m_centre.y).ToPolar();
  const double r = polar.x;
  const double a = polar.y;
  const double radius = r * m_radiusRatio.EvaluateLinear(a, false);
  const double angle = a + m_angleShift.EvaluateLinear(a, false);
  const RavZVector2 moved = RavZVector2(radius, angle).FromPolar();
  // The polar form was taken before this write, so out may point at the input.
  if (out) *out = RavZVector2(m_centre.x + moved.x, m_centre.y + moved.y);
  if (factor) *factor = (m_heightRatio.EvaluateLinear(a, false) - 1.0) * r + 1.0;
  return 0;
}
