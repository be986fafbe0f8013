// The parametric cubic spline of a plane curve.
#include "RavZ/color/RavZSplineCurve2D.h"

#include <cmath>

// Gives each point its chord-length parameter, then solves x and y separately for their second
// derivatives at the points. The points (0,0), (3,4) and (3,10) get the parameters 0, 5 and 11.
int16_t RavZSplineCurve2D::Setup(const _RAVZVECTOR2* points, int32_t count, const _RAVZVECTOR2* startTangent) {
  m_t.clear();
  m_x.clear();
  m_y.clear();
  if (!points || count < 2) return -1;
  m_t.push_back(0.0);
  for (int32_t i = 0; i < count; ++i) {
    if (!std::isfinite(points[i].x) || !std::isfinite(points[i].y)) return -1;
    m_x.push_back(points[i].x);
    m_y.push_back(points[i].y);
    if (i > 0) {
      const double d = std::hypot(points[i].x - points[i - 1].x, points[i].y - points[i - 1].y);
      // SolveSecond and EvalSegment divide by this length, so it must not be 0. Only neighbours
      // are compared: a closed curve may return to its first point.
      if (!(d > 0)) {
        m_t.clear();
        return -1;
      }
      m_t.push_back(m_t.back() + d);
    }
  }
  double slopeX = 0, slopeY = 0;
  if (startTangent) {
    const double len = std::hypot(startTangent->x, startTangent->y);
    if (!(len > 0) || !std::isfinite(len)) return -1;
    // The parameter is itself a length, so the slope must have length 1; (0,5) and (0,1) therefore
    // start the curve alike.
    slopeX = startTangent->x / len;
    slopeY = startTangent->y / len;
  }
  SolveSecond(m_t, m_x, startTangent ? &slopeX : nullptr, m_mx);
  SolveSecond(m_t, m_y, startTangent ? &slopeY : nullptr, m_my);
  return 0;
}

void RavZSplineCurve2D::SolveSecond(const std::vector<double>& t, const std::vector<double>& v,
                                    const double* startSlope, std::vector<double>& m) {
  const size_t n = v.size();
  m.assign(n, 0.0);
  // Zero second derivatives make EvalSegment a straight line.
  if (n < 3 && !startSlope) return;
  // Tridiagonal rows a m[i-1] + b m[i] + c m[i+1] = d, solved by elimination.
  std::vector<double> a(n, 0.0), b(n, 1.0), c(n, 0.0), d(n, 0.0);
  // Replaces the default first row, m[0] = 0, by one that fixes the slope at t[0]. The last row
  // keeps its default, the natural end.
  if (startSlope) {
    const double h0 = t[1] - t[0];
    b[0] = 2 * h0;
    c[0] = h0;
    d[0] = 6 * ((v[1] - v[0]) / h0 - *startSlope);
  }
  for (size_t i = 1; i + 1 < n; ++i) {
    const double h0 = t[i] - t[i - 1], h1 = t[i + 1] - t[i];
    a[i] = h0;
    b[i] = 2 * (h0 + h1);
    c[i] = h1;
    d[i] = 6 * ((v[i + 1] - v[i]) / h1 - (v[i] - v[i - 1]) / h0);
  }
  // Cancels a[i] with the row above. Positive segment lengths keep b positive, so no rows need
  // swapping. For t = 0, 1, 2 and v = 0, 1, 0 without a start slope, 4 m[1] = -12 gives m[1] = -3.
  for (size_t i = 1; i < n; ++i) {
    const double f = a[i] / b[i - 1];
    b[i] -= f * c[i - 1];
    d[i] -= f * d[i - 1];
  }
  m[n - 1] = d[n - 1] / b[n - 1];
  for (size_t i = n - 1; i-- > 0;) m[i] = (d[i] - c[i] * m[i + 1]) / b[i];
}

// The weight u falls from 1 to 0 while w rises from 0 to 1, so the ends return v[i] and v[i + 1].
// With m[1] = -3 from the example in SolveSecond, s = 0.5 gives 0.6875.
double RavZSplineCurve2D::EvalSegment(const std::vector<double>& t, const std::vector<double>& v,
                                      const std::vector<double>& m, size_t i, double s) {
  const double h = t[i + 1] - t[i];
  const double u = (t[i + 1] - s) / h, w = (s - t[i]) / h;
  return m[i] * u * u * u * h * h / 6 + m[i + 1] * w * w * w * h * h / 6 + (v[i] - m[i] * h * h / 6) * u +
         (v[i + 1] - m[i + 1] * h * h / 6) * w;
}

_RAVZVECTOR2 RavZSplineCurve2D::Evaluate(double t) const {
  if (m_t.size() < 2) return {0.0, 0.0};
  // A t outside the curve stays on the first or last segment and continues its cubic.
  size_t i = 0;
  while (i + 2 < m_t.size() && t > m_t[i + 1]) ++i;
  return {EvalSegment(m_t, m_x, m_mx, i, t), EvalSegment(m_t, m_y, m_my, i, t)};
}

int16_t RavZSplineCurve2D::Sample(int32_t steps, std::vector<_RAVZVECTOR2>& out) const {
  out.clear();
  if (m_t.size() < 2 || steps < 1) return -1;
  // The result holds 1 + steps * (points - 1) samples: 3 points with 4 steps give 9.
  out.push_back({m_x[0], m_y[0]});
  for (size_t i = 0; i + 1 < m_t.size(); ++i)
    for (int32_t k = 1; k <= steps; ++k) {
      const double s = m_t[i] + (m_t[i + 1] - m_t[i]) * k / steps;
      out.push_back({EvalSegment(m_t, m_x, m_mx, i, s), EvalSegment(m_t, m_y, m_my, i, s)});
    }
  return 0;
}

// The samples need not be sorted: where the curve turns back, the first one beyond x decides.
// Between (0,0) and (10,20), x = 5 gives 10.
double RavZSplineCurve2D::ResampleOnX(const std::vector<_RAVZVECTOR2>& samples, double x) {
  if (samples.empty()) return 0.0;
  for (size_t i = 0; i < samples.size(); ++i) {
    if (samples[i].x > x) {
      if (i == 0) return samples[0].y;
      const _RAVZVECTOR2& p = samples[i - 1];
      const _RAVZVECTOR2& q = samples[i];
      const double span = q.x - p.x;
      return span > 0 ? p.y + (q.y - p.y) * (x - p.x) / span : q.y;
    }
  }
  return samples.back().y;
}
