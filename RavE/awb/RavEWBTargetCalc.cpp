/*
 * Builds a curve and derives its forward polyline, scaled segments and inverse polyline from it,
 * so the curve has to come first.
 */
#include "RavE/awb/RavEWBTargetCalc.h"

int16_t RavEWBTargetCalc::MakePolyline(const RavZCurve& curve, std::vector<Segment>* out) {
  const int32_t n = curve.GetCount();
  const _RAVZVECTOR2* p = curve.GetPoints();
  out->clear();
  if (n < 2 || !p) return -1;
  try {
    out->reserve(static_cast<size_t>(n - 1));
  } catch (...) {
    return -1;
  }
  for (int32_t i = 0; i + 1 < n; ++i) {
    // Points (0, 0) and (2, 6) give slope 3; equal x values would divide by zero, so that segment
    // gets slope 0.
    const double dx = p[i + 1].x - p[i].x;
    out->push_back({p[i].x, p[i].y, dx == 0 ? 0.0 : (p[i + 1].y - p[i].y) / dx});
  }
  return 0;
}

int16_t RavEWBTargetCalc::Setup() {
  int16_t st = m_curve.MakeCurve16(256, 1);
  if (st == 0) st = MakePolyline(m_curve, &m_forward);
  if (st == 0) st = m_segments.Build(m_curve.GetPoints(), m_curve.GetCount(), 255, 255);
  if (st != 0) return st;
  RavZCurve inverse;
  st = inverse.AssignInverse(m_curve);
  if (st == 0) st = MakePolyline(inverse, &m_inverse);
  if (st != 0) return st;
  try {
    m_work.assign(4096, 0);
  } catch (...) {
    return -1;
  }
  return 0;
}
