/*
 * Fits a natural cubic spline through points in the plane, treating x and y as separate functions
 * of one parameter t, the running chord length scaled to 0..1. The Setup overloads all end in the
 * one with separate coordinate arrays, which copies the points, has Parametrize build t and solve
 * both coefficient sets, and then readies the walk. Step hands out points from t = 0 to t = 1,
 * EvalXY answers for a given t, and Evaluate searches for the t that belongs to an x. The
 * evaluators depend on m_mode, which Setup sets only once everything else has succeeded.
 */
#include "RavZ/color/RavZSpline.h"

#include <cmath>
#include <new>

#include "RavZ/foundation/RavZMath.h"

namespace {

// Segment of v in the ascending values a[0..n-1]: a lower-bound search, then
// the segment ending at the bound (segment 0 below the first value).  A v at
// a knot uses the segment ending there.
int32_t SegmentOf(const double* a, int32_t n, double v) {
  int32_t lo = 0;
  // Starting at n - 1 caps the result at n - 2, so the segment's end value exists even for a v
  // above the last one. In 0, 1, 2 the value 1 gives segment 0, while 1.5 and 5 both give segment
  // 1.
  int32_t hi = n - 1;
  while (lo < hi) {
    const int32_t mid = (lo + hi) / 2;
    if (v > a[mid])
      lo = mid + 1;
    else
      hi = mid;
  }
  return lo > 0 ? lo - 1 : 0;
}

}  // namespace

void RavZSpline::Free() {
  m_block.reset();
  m_h = m_slope = m_t = m_sx = m_sy = m_xs = m_ys = nullptr;
  m_count = 0;
}

bool RavZSpline::Allocate(int32_t n) {
  if (n < 3) return false;
  // The same count reuses the block with its old values; Setup and Parametrize then overwrite
  // them.
  if (n == m_count) return true;
  Free();
  const size_t stride = static_cast<size_t>(n) + 1;
  m_block.reset(new (std::nothrow) double[7 * stride]());
  if (!m_block) return false;
  double* p = m_block.get();
  m_h = p;
  m_slope = p + stride;
  m_t = p + 2 * stride;
  m_sx = p + 3 * stride;
  m_sy = p + 4 * stride;
  m_xs = p + 5 * stride;
  m_ys = p + 6 * stride;
  m_count = n;
  return true;
}

int32_t RavZSpline::Setup(int32_t n, const double* xs, const double* ys, double step,
                          int32_t pointCount) {
  // A step that is not a finite number is refused like a negative one.
  if (!std::isfinite(step) || step < 0 || pointCount < 0 || (step == 0 && pointCount < 3)) return 0;
  if (!xs || !ys || !Allocate(n)) return 0;
  for (int32_t i = 0; i < n; ++i) {
    m_xs[i] = xs[i];
    m_ys[i] = ys[i];
  }
  m_stepLength = step;
  m_pointCount = pointCount;
  if (!Parametrize()) return 0;
  // A positive step is a length along the chords and overrides pointCount; step 0 spreads
  // pointCount points evenly in t. Over a total length of 10, step 3 gives dt 0.3, four steps and
  // five points at t = 0, 0.3, 0.6, 0.9 and 1.
  const double dt = step == 0 ? 1.0 / (pointCount - 1) : step / m_totalLength;
  // A step too small for the walk's point count to be counted would never
  // end the walk.
  const double steps = std::ceil(1.0 / dt);
  if (!(dt > 0) || !(steps < INT32_MAX)) return 0;
  m_dt = dt;
  m_mode = 1;
  // One step before the start, so the first Step lands on t = 0.
  m_cursor = -m_dt;
  m_pointCount = static_cast<int32_t>(steps) + 1;
  return m_pointCount;
}

int32_t RavZSpline::Setup(int32_t n, const _RAVZVECTOR2* points, double step, int32_t pointCount) {
  if (!points || n < 3) return 0;
  // Holds all x values, then all y values, the layout the array overload reads. It may be freed on
  // return because that overload copies them.
  std::unique_ptr<double[]> xy(new (std::nothrow) double[2 * static_cast<size_t>(n)]);
  if (!xy) return 0;
  for (int32_t i = 0; i < n; ++i) {
    xy[i] = points[i].x;
    xy[n + i] = points[i].y;
  }
  return Setup(n, xy.get(), xy.get() + n, step, pointCount);
}

int32_t RavZSpline::Setup(const RavZListTemplate<RavZVector2>& points, double step, int32_t pointCount) {
  const int32_t n = points.GetCount();
  if (n < 3) return 0;
  std::unique_ptr<_RAVZVECTOR2[]> array(new (std::nothrow) _RAVZVECTOR2[static_cast<size_t>(n)]);
  if (!array) return 0;
  for (int32_t i = 0; i < n; ++i) array[i] = points.GetValueAt(i);
  return Setup(n, array.get(), step, pointCount);
}

bool RavZSpline::Parametrize() {
  const int32_t n = m_count;
  m_t[0] = 0;
  int32_t changes = 0;
  for (int32_t i = 1; i < n; ++i) {
    const double dx = m_xs[i] - m_xs[i - 1];
    const double dy = m_ys[i] - m_ys[i - 1];
    m_t[i] = m_t[i - 1] + std::sqrt(dx * dx + dy * dy);
    if (m_xs[i] != m_xs[i - 1] || m_ys[i] != m_ys[i - 1]) ++changes;
  }
  const double total = m_t[n - 1];
  // A total that is not a positive finite length (NaN or infinite points)
  // cannot be normalised.
  if (changes < 2 || !(total > 0) || !std::isfinite(total)) return false;
  m_totalLength = total;
  for (int32_t i = 1; i < n; ++i) m_t[i] /= total;
  // Both solves need the scaled t, so they come after the division by the total.
  SolveNatural(m_xs, m_sx);
  SolveNatural(m_ys, m_sy);
  return true;
}

// Tridiagonal system of the natural spline (zero second derivative at both
// ends), forward elimination and back substitution.  The slope array holds
// the divided differences, then the reduced diagonal.
void RavZSpline::SolveNatural(const double* v, double* sigma) {
  const int32_t n = m_count;
  const double* t = m_t;
  double* h = m_h;
  double* s = m_slope;
  sigma[0] = 0;
  sigma[n - 1] = 0;
  for (int32_t i = 0; i <= n - 2; ++i) {
    h[i] = t[i + 1] - t[i];
    s[i + 1] = (v[i + 1] - v[i]) / h[i];
  }
  // Reads s[1] as a divided difference before the next line overwrites it with the diagonal. The
  // loop keeps the same order for s[i + 1].
  sigma[1] = s[2] - s[1] - h[0] * sigma[0];
  s[1] = 2 * (t[2] - t[0]);  // diagonal 1
  for (int32_t i = 1; i <= n - 3; ++i) {
    const double a = h[i] / s[i];
    sigma[i + 1] = s[i + 2] - s[i + 1] - a * sigma[i];
    s[i + 1] = 2 * (t[i + 2] - t[i]) - a * h[i];
  }
  sigma[n - 2] = sigma[n - 2] - sigma[n - 1] * h[n - 2];
  // The result is one sixth of the second derivative at each knot. For t = 0, 0.5, 1 and v = 0, 1,
  // 0 the differences are 2 and -2 and the diagonal is 2, so sigma[1] = -4 / 2 = -2.
  for (int32_t i = n - 2; i >= 1; --i) sigma[i] = (sigma[i] - sigma[i + 1] * h[i]) / s[i];
}

double RavZSpline::EvalSegment(double t, const double* v, const double* sigma, double* slope) const {
  const int32_t k = SegmentOf(m_t, m_count, t);
  const double d = t - m_t[k];
  const double h = m_t[k + 1] - m_t[k];
  // First derivative at the segment's start. With h = 0.5, a divided difference of 2 and sigma 0
  // and -2, chord is 3 and curve is -4; at d = 0.5 the value is 0.5 * (3 - 1) = 1, the end knot
  // again, with slope 0.
  const double chord = (v[k + 1] - v[k]) / h - h * (2 * sigma[k] + sigma[k + 1]);
  const double curve = (sigma[k + 1] - sigma[k]) / h;
  if (slope) *slope = chord + d * (6 * sigma[k] + 3 * d * curve);
  return v[k] + d * (chord + d * (3 * sigma[k] + d * curve));
}

void RavZSpline::EvalXY(double t, double* x, double* y, double* dxdt, double* dydt) const {
  if (m_mode != 1 || m_count < 3) {
    *x = 0;
    *y = 0;
    if (dxdt) *dxdt = 0;
    if (dydt) *dydt = 0;
    return;
  }
  *x = EvalSegment(t, m_xs, m_sx, dxdt);
  *y = EvalSegment(t, m_ys, m_sy, dydt);
}

bool RavZSpline::Evaluate(double x, double* y, double* dxdt, double* dydt, RavZVector2* first,
                          RavZVector2* second) {
  if (m_mode != 1 || m_count < 3) return false;
  const int32_t n = m_count;
  const double c = m_stepLength > 0 ? m_stepLength : 0.01;
  const bool points = first && second;
  if (x < m_xs[0]) {
    if (points) {
      *first = RavZVector2(m_xs[0], m_ys[0]);
      EvalXY(c, &second->x, &second->y, nullptr, nullptr);
    }
    return false;
  }
  if (x > m_xs[n - 1]) {
    if (points) {
      EvalXY(1 - c, &first->x, &first->y, nullptr, nullptr);
      *second = RavZVector2(m_xs[n - 1], m_ys[n - 1]);
    }
    return false;
  }
  // This lookup relies on ascending x values, which the walk by t does not need.
  const int32_t k = SegmentOf(m_xs, n, x);
  double t = 0;
  if (RavZEqualRel(x, m_xs[k], -1)) {
    t = m_t[k];
  } else if (RavZEqualRel(x, m_xs[k + 1], -1)) {
    t = m_t[k + 1];
  } else {
    double a = m_t[k];
    double b = m_t[k + 1];
    bool found = false;
    // Bisects t inside the segment, which assumes that x grows with t there. If no midpoint
    // matches x within the tolerance, the call fails and hands back the segment's two end knots.
    for (int trial = 0; trial <= 100; ++trial) {
      const double m = a + (b - a) / 2;
      const double xm = EvalSegment(m, m_xs, m_sx, dxdt);
      if (RavZEqualRel(x, xm, -1)) {
        t = m;
        found = true;
        break;
      }
      if (x > xm)
        a = m;
      else
        b = m;
    }
    if (!found) {
      if (points) {
        *first = RavZVector2(m_xs[k], m_ys[k]);
        *second = RavZVector2(m_xs[k + 1], m_ys[k + 1]);
      }
      return false;
    }
  }
  *y = EvalSegment(t, m_ys, m_sy, dydt);
  return true;
}

bool RavZSpline::Step(double* x, double* y, double* dxdt, double* dydt) {
  if (m_mode == 0 || m_cursor >= 1) return false;
  double t = m_cursor + m_dt;
  // Shortens the last step so that the walk ends exactly on the last point; the next call then
  // returns false.
  if (t > 1) t = 1;
  EvalXY(t, x, y, dxdt, dydt);
  m_cursor = t;
  return true;
}
