// Curve makers and curve algebra.  Every operation builds its new points in
// a temporary buffer and hands them to SetPoints, so the target changes only
// in that last step.
#include <cmath>
#include <memory>
#include <new>

#include "RavZ/color/RavZCnvPolyLineHS.h"
#include "RavZ/color/RavZCurve.h"
#include "RavZ/color/RavZColorMath.h"
#include "RavZ/color/RavZMatrix2.h"
#include "RavZ/foundation/RavZMath.h"

namespace {

using PointBuffer = std::unique_ptr<_RAVZVECTOR2[]>;

PointBuffer NewPoints(int64_t n) { return PointBuffer(RavZCurve::NewPointArray(n)); }

// Largest grid Resample builds.  Curves are resampled at steps of 0.01
// over keys of a few units (a few hundred points); 65,536 points are far
// beyond any real use, and every point costs five evaluations, so a larger
// grid could only come from hostile values and is refused.
constexpr int32_t kMaxResamplePoints = 1 << 16;

// Zero or a negative count asks for 1024 samples. A small positive count passes unchanged to the
// caller's own minimum: 3 stays 3, and MakeToneCurve refuses it.
int32_t DefaultCount(int32_t count) { return count < 1 ? 1024 : count; }

// count samples f = i / (count - 1), each mapped to (f * scale, y(f) * scale).
template <class F>
int16_t Sample(RavZCurve* curve, int32_t count, double scale, F y) {
  PointBuffer p = NewPoints(count);
  if (!p) return -1;
  // Held as a double so that i / last is no integer division. The callers' minimum counts (4 or
  // 16) keep it above 0, and the last sample is exactly f = 1.
  const double last = count - 1;
  for (int32_t i = 0; i < count; ++i) {
    const double f = i / last;
    p[i] = _RAVZVECTOR2{f * scale, y(f) * scale};
  }
  return curve->SetPoints(p.get(), count, false);
}

}  // namespace

// For g up to 1 the line x * s is a ceiling that limits a steep start; for larger g it is a floor
// under a curve that starts flat. A g within 1e-10 of 1 uses x itself.
double RavZGammaSlopeLimited(const double& x, const double& g, const double& s) {
  const double v = (1 - 1e-10 <= g && g <= 1 + 1e-10) ? x : RavZGammaCached(&x, &g);
  const double t = x * s;
  if (g <= 1) return t < v ? t : v;
  return t <= v ? v : t;
}

double RavZGammaSlopeLimitedAuto(const double& x, const double& g, double s) {
  if (g > 1) s = 1 / s;
  return RavZGammaSlopeLimited(x, g, s);
}

// Two power arcs meet at (pivot, pivot), and the upper one is measured back from (1, 1). With
// exponent 2 and pivot 0.5, f = 0.25 gives 0.5 * 0.25 = 0.125 and f = 0.75 gives 1 - 0.125 =
// 0.875.
int16_t RavZCurve::MakeToneCurve(int32_t count, double exponent, double pivot, double scale) {
  count = DefaultCount(count);
  if (count < 4) return -1;
  return Sample(this, count, scale, [&](double f) {
    const double t = RavZAbsDouble(pivot * 1e-10);
    // The band around the pivot returns f directly. With pivot = 1 this also keeps f = 1 out of
    // the last branch, where (1 - f) / (1 - pivot) would be 0 / 0.
    if (pivot - t <= f && f <= pivot + t) return f;
    if (f < pivot) return pivot * std::pow(f / pivot, exponent);
    return 1 - (1 - pivot) * std::pow((1 - f) / (1 - pivot), exponent);
  });
}

int16_t RavZCurve::MakeRec709Curve(int32_t count, double scale) {
  count = DefaultCount(count);
  if (count < 16) return -1;
  return Sample(this, count, scale,
                [](double f) { return f < 0.018 ? 4.5 * f : 1.099 * std::pow(f, 0.45) - 0.099; });
}

int16_t RavZCurve::MakeSRGBCurve(int32_t count, double scale) {
  count = DefaultCount(count);
  if (count < 16) return -1;
  return Sample(this, count, scale,
                [](double f) { return f <= 0.0034 ? 12.92 * f : 1.055 * std::pow(f, 1 / 2.4) - 0.055; });
}

int16_t RavZCurve::MakeCurve16(int32_t count, int32_t parameter) {
  if (parameter != 1) return -1;
  return MakeSRGBCurve(count, 1.0);
}

int16_t RavZCurve::MakeGammaCurve(int32_t count, double gamma, double slope, double scale) {
  count = DefaultCount(count);
  if (count < 16) return -1;
  // A slope of 0 or less turns the limit off. The reciprocal for gamma above 1 follows the same
  // rule as RavZGammaSlopeLimitedAuto, worked out once before sampling.
  if (slope > 0) {
    const double s = gamma <= 1 ? slope : 1 / slope;
    return Sample(this, count, scale, [&](double f) { return RavZGammaSlopeLimited(f, gamma, s); });
  }
  return Sample(this, count, scale, [&](double f) { return RavZGammaCached(&f, &gamma); });
}

// Maps inputs 0..a onto outputs 0..1: straight up to the knee k = 0.5 / K, then bending over so
// that input a reaches 1. For a = 2, K is about 1.2293 and k about 0.4067. A count of 1 to 15 only
// fills outK and outKnee.
int16_t RavZCurve::MakeShoulderCurve(int32_t count, double a, double* outK, double* outKnee,
                                     double scale) {
  count = DefaultCount(count);
  // Below a = 1 (or for a NaN) the power would take a negative base: the
  // shoulder then has no height (K = 1, knee 0.5).
  const double excess = a - 1 > 0 ? a - 1 : 0;
  const double K = 1 + 0.2292558824 * std::pow(excess, 0.15);
  const double k = 0.5 / K;
  // The result when no curve is built: 1 if at least one output was written, otherwise -1. A count
  // below 16, an a below 1 and a failed allocation all return it.
  int16_t early = -1;
  if (outK) {
    *outK = K;
    early = 1;
  }
  if (outKnee) {
    *outKnee = k * scale;
    early = 1;
  }
  if (count < 16) return early;
  if (RavZEqualRel(a, 1.0, 1e-10)) {
    const _RAVZVECTOR2 diagonal[2] = {{0, 0}, {1, 1}};
    return SetPoints(diagonal, 2, false);
  }
  if (!(a > 1)) return early;
  // Above the knee, K * X = p t^7 + q t + r. The first equation gives the arc slope 1 at t = k,
  // matching the straight part. The second makes K * X equal 0.5 there, which is K * k, so there
  // is no step. The choice of r puts X = a at t = 1.
  const double k6 = RavZPowInt(k, 6);
  const double k7 = k6 * k;
  // Columns of the system 7k^6 p + q = K, (k^7 - 1) p + (k - 1) q = 0.5 - K a.
  const RavZMatrix2 m(RavZVector2(7 * k6, k7 - 1), RavZVector2(1, k - 1));
  RavZMatrix2 inv;
  const int16_t status = m.Inverse(&inv);
  if (status != 0) return status;
  RavZVector2 pq;
  inv.Apply(&pq, RavZVector2(K, 0.5 - K * a));
  const double p = pq.x;
  const double q = pq.y;
  const double r = K * a - p - q;
  PointBuffer pts = NewPoints(count);
  if (!pts) return early;
  const double last = count - 1;
  for (int32_t i = 0; i < count; ++i) {
    const double t = i / last;
    // The loop steps through the output t and computes the input X from it, so the seventh-degree
    // polynomial never has to be inverted.
    const double X = t <= k ? t : (p * RavZPowInt(t, 7) + q * t + r) / K;
    pts[i] = _RAVZVECTOR2{X * scale, t * scale};
  }
  return SetPoints(pts.get(), count, false);
}

int16_t RavZCurve::MakeFromSpline(int32_t count, const double* xs, const double* ys, int32_t n,
                                  double range) {
  count = DefaultCount(count);
  if (count < 3) return -1;
  RavZSpline spline;
  if (spline.Setup(n, xs, ys, range / count, 0) <= 0) return -1;
  PointBuffer p = NewPoints(count);
  if (!p) return -1;
  const double last = count - 1;
  for (int32_t i = 0; i < count; ++i) {
    const double x = range * i / last;
    double y = 0;
    if (!spline.Evaluate(x, &y, nullptr, nullptr, nullptr, nullptr)) return -1;
    p[i] = _RAVZVECTOR2{x, y};
  }
  return SetPoints(p.get(), count, false);
}

// Gamma is applied first and tone second, because tone.Compose(gamma) evaluates tone at gamma's
// output. With a = 1 the gamma exponent is 1 / 2.2.
int16_t RavZCurve::MakeGammaToneCurve(double a, double exponent, double pivot) {
  RavZCurve tone;
  RavZCurve gamma;
  int16_t status = tone.MakeToneCurve(1024, exponent, pivot, 1.0);
  if (status == 0) status = gamma.MakeGammaCurve(1024, 1 / (2.2 * a), 0, 1.0);
  if (status != 0) return status;
  *this = tone.Compose(gamma);
  return 0;
}

int16_t RavZCurve::MakeSRGBGammaToneCurve(double a, double exponent, double pivot) {
  RavZCurve tone;
  RavZCurve srgb;
  RavZCurve gamma;
  int16_t status = tone.MakeToneCurve(1024, exponent, pivot, 1.0);
  if (status == 0) status = srgb.MakeSRGBCurve(1024, 1.0);
  if (status == 0) status = gamma.MakeGammaCurve(1024, 1 / a, 0, 1.0);
  if (status != 0) return status;
  *this = tone.Compose(gamma.Compose(srgb));
  return 0;
}

// The line maps 0..a to 0..1 before the tone shape is applied, so with a = 2 an input of 1 reads
// the shape at 0.5. An a of 0 would make that line vertical.
int16_t RavZCurve::ComposeShape(double a, double b, double c) {
  if (!std::isfinite(a) || !(a > 0)) return -1;
  RavZCurve shape;
  int16_t status = shape.MakeToneCurve(1024, b, c, 1.0);
  if (status != 0) return status;
  const _RAVZVECTOR2 unitPoints[2] = {{0, 0}, {1, 1}};
  const _RAVZVECTOR2 linePoints[2] = {{0, 0}, {a, 1}};
  RavZCurve unit;
  RavZCurve line;
  if ((status = unit.SetPoints(unitPoints, 2, false)) != 0) return status;
  if ((status = line.SetPoints(linePoints, 2, false)) != 0) return status;
  const RavZCurve composed = shape.Compose(unit).Compose(line);
  // Compose returns a curve and no status, so a failure shows only as too few points; this curve
  // is then left as it was.
  if (composed.GetCount() < 2) return -1;
  *this = composed;
  return 0;
}

int16_t RavZCurve::AssignScaled(const RavZCurve& other, double sx, double sy) {
  const int32_t n = other.m_count;
  if (n < 2) return Clear();
  PointBuffer p = NewPoints(n);
  if (!p) return -1;
  for (int32_t i = 0; i < n; ++i) {
    const _RAVZVECTOR2 s{sx * other.m_points[i].x, sy * other.m_points[i].y};
    // A negative sx reverses the order of x, so the points are stored back to front: x = 0, 1, 2
    // with sx = -1 is stored as -2, -1, 0.
    p[sx > 0 ? i : n - 1 - i] = s;
  }
  return SetPoints(p.get(), n, false);
}

// Bends y while keeping 1 fixed, and 0 too unless c is 0. c = 1 changes nothing; c = 3 takes y =
// 0.5 to 1 / (3 * 1 + 1) = 0.25.
int16_t RavZCurve::AssignBias(const RavZCurve& other, double c) {
  const int32_t n = other.m_count;
  if (n < 2) return Clear();
  PointBuffer p = NewPoints(n);
  if (!p) return -1;
  for (int32_t i = 0; i < n; ++i) {
    const double x = other.m_points[i].x;
    const double y = other.m_points[i].y;
    // At y = 0 the formula's limit: 0, or 1 when c = 0 (c * infinity).
    double b;
    if (y == 0)
      b = c == 0 ? 1.0 : 0.0;
    else
      b = 1 / (c * (1 / y - 1) + 1);
    p[i] = _RAVZVECTOR2{x, b};
  }
  return SetPoints(p.get(), n, false);
}

int16_t RavZCurve::AssignInverse(const RavZCurve& other) {
  const int32_t n = other.m_count;
  if (n < 2) return Clear();
  PointBuffer p = NewPoints(n);
  if (!p) return -1;
  for (int32_t i = 0; i < n; ++i) p[i] = _RAVZVECTOR2{other.m_points[i].y, other.m_points[i].x};
  // The old y values become x and need not ascend (a falling curve gives them in reverse), so
  // sorting is requested.
  return SetPoints(p.get(), n, true);
}

// Evaluates this curve at the other's output. The result takes the knots of both: the other's x
// values directly, and this curve's knots carried back through the other's inverse, so bends of
// either curve survive. A curve with fewer than two points counts as the identity; a failure
// returns an empty curve.
RavZCurve RavZCurve::Compose(const RavZCurve& other) const {
  RavZCurve result;
  if (m_count < 2) {
    if (other.m_count >= 2) result = other;
    return result;
  }
  if (other.m_count < 2) {
    result = *this;
    return result;
  }
  RavZCurve self(*this);
  RavZCurve inverse;
  if (inverse.AssignInverse(other) != 0) return result;
  const int64_t total = static_cast<int64_t>(m_count) + other.m_count;
  PointBuffer p = NewPoints(total);
  if (!p) return result;
  int32_t k = 0;
  for (int32_t i = 0; i < other.m_count; ++i)
    p[k++] = _RAVZVECTOR2{other.m_points[i].x, self.EvaluateLinear(other.m_points[i].y, false)};
  for (int32_t i = 0; i < m_count; ++i)
    p[k++] = _RAVZVECTOR2{inverse.EvaluateLinear(m_points[i].x, false), m_points[i].y};
  // Two separate runs were appended, so they must be sorted together. With other (0, 0), (2, 1)
  // and this (0, 0), (0.5, 0.2), (1, 1), the knot at 0.5 lands at x = 1 between the other's two.
  result.SetPoints(p.get(), k, true);
  return result;
}

int16_t RavZCurveComposeInverse(RavZCurve* target, const RavZCurve& first, const RavZCurve& second) {
  if (!target) return -1;
  RavZCurve inverse;
  const int16_t status = inverse.AssignInverse(second);
  if (status != 0) return status;
  const RavZCurve composed = inverse.Compose(first);
  *target = composed;
  return 0;
}

// These curves store relative change, y = out / x - 1. Both are turned into absolute curves,
// composed with second applied first, and turned back. Changes of 0.1 and 0.2 at every point give
// 1.1 * 1.2 - 1 = 0.32.
int16_t RavZCurveComposeRelative(RavZCurve* target, const RavZCurve& first, const RavZCurve& second) {
  if (!target) return -1;
  if (!first.HasPoints() || first.GetCount() < 2) return target->SetPoints(second.GetPoints(), second.GetCount(), false);
  if (!second.HasPoints() || second.GetCount() < 2) return target->SetPoints(first.GetPoints(), first.GetCount(), false);
  RavZCurve absFirst;
  RavZCurve absSecond;
  for (int pass = 0; pass < 2; ++pass) {
    const RavZCurve& src = pass == 0 ? first : second;
    RavZCurve& dst = pass == 0 ? absFirst : absSecond;
    const int32_t n = src.GetCount();
    PointBuffer p = NewPoints(n);
    if (!p) return -1;
    for (int32_t i = 0; i < n; ++i) {
      const _RAVZVECTOR2& s = src.GetPoints()[i];
      p[i] = _RAVZVECTOR2{s.x, s.x * (s.y + 1)};
    }
    const int16_t status = dst.SetPoints(p.get(), n, false);
    if (status != 0) return status;
  }
  const RavZCurve composed = absFirst.Compose(absSecond);
  const int32_t n = composed.GetCount();
  // Converting back divides by x, so the curve has to start at x = 0, and that point is written as
  // (0, 0) instead of being computed as 0 / 0.
  if (n < 2 || !RavZIsZero(composed.GetPoints()[0].x, 1e-10)) return -1;
  PointBuffer p = NewPoints(n);
  if (!p) return -1;
  p[0] = _RAVZVECTOR2{0, 0};
  for (int32_t i = 1; i < n; ++i) {
    const _RAVZVECTOR2& s = composed.GetPoints()[i];
    p[i] = _RAVZVECTOR2{s.x, (s.y - s.x) / s.x};
  }
  return target->SetPoints(p.get(), n, false);
}

// Greedy thinning: from the last kept point, the segment end e moves on while all points skipped
// so far stay within tolerance of the straight line to p[e]; then p[e - 1] is kept. The first two
// and last two points are kept. Ten points on a straight line shrink to points 0, 1, 7, 8 and 9.
int16_t RavZCurve::Simplify(double tolerance) {
  const int32_t n = m_count;
  if (n <= 4 || !(tolerance > 0)) return 0;
  PointBuffer out = NewPoints(n);
  if (!out) return -1;
  const _RAVZVECTOR2* p = m_points;
  int32_t k = 0;
  out[k++] = p[0];
  out[k++] = p[1];
  int32_t c = 2;
  int32_t e;
  for (;;) {
    e = c + 1;
    while (e < n - 2) {
      const _RAVZVECTOR2& anchor = out[k - 1];
      bool within = true;
      for (int32_t j = c; j < e && within; ++j)
        within = RavZAbsDouble(RavZLerpPoints(anchor, p[e], p[j].x) - p[j].y) < tolerance;
      if (!within) break;
      ++e;
    }
    out[k++] = p[e - 1];
    if (e >= n - 2) break;
    c = e;
  }
  for (int32_t i = e; i < n; ++i) out[k++] = p[i];
  if (k >= n) return 0;
  return SetPoints(out.get(), k, false);
}

// Smooths by averaging five linear readings spread evenly over a window of the given width, on a
// uniform grid reaching one width past each end. Refused arguments return 0 with the curve
// unchanged, so 0 does not prove that resampling took place.
int16_t RavZCurve::Resample(double width, double step, double tolerance) {
  const int32_t count = m_count;
  if (count < 2) return 0;
  // A step that is not a finite positive number would never end the grid;
  // a grid beyond kMaxResamplePoints is refused rather than allocated.
  if (!std::isfinite(step) || !(step > 0) || !std::isfinite(width)) return 0;
  const double start = m_points[0].x - width;
  const double end = m_points[count - 1].x + width + step / 2;
  // The half step in end keeps the last grid point despite rounding. For x from 0 to 1, width 0.1
  // and step 0.01 the span is 1.205, giving n = 121 for the points -0.10 to 1.10.
  const int32_t n = RavZCeilEps((end - start) / step);
  if (n < 2 || n > kMaxResamplePoints) return 0;
  PointBuffer p = NewPoints(static_cast<int64_t>(n) + 1);
  if (!p) return 0;
  RavZCurve old(*this);
  const double w = width;
  int32_t k = 0;
  // At most the n + 1 points allocated, however the accumulated x rounds.
  for (double x = start; x < end && k <= n; x += step) {
    const double y = (old.EvaluateLinear(x - w / 4, false) + old.EvaluateLinear(x - w / 2, false) +
                      old.EvaluateLinear(x, false) + old.EvaluateLinear(x + w / 2, false) +
                      old.EvaluateLinear(x + w / 4, false)) /
                     5;
    p[k++] = _RAVZVECTOR2{x, y};
  }
  if (k < 2) return 0;
  const int16_t status = SetPoints(p.get(), k, false);
  if (status != 0) return status;
  return Simplify(tolerance);
}
