/*
 * Turns two points into a straight segment held in its own fields and leaves any other input to
 * the inherited spline; Prepare decides which of the two NextPoint walks.
 */
#include "RavZ/color/RavZSpline2.h"

#include <cmath>

int32_t RavZSpline2::Prepare(int32_t n, const double* xs, const double* ys, double step, int32_t pointCount) {
  if (n != 2 || !xs || !ys) {
    m_twoPoint = false;
    m_endPending = false;
    return Setup(n, xs, ys, step, pointCount);
  }
  m_twoPoint = true;
  m_x0 = xs[0];
  m_y0 = ys[0];
  m_x1 = xs[1];
  m_y1 = ys[1];
  m_length = std::sqrt((m_x0 - m_x1) * (m_x0 - m_x1) + (m_y0 - m_y1) * (m_y0 - m_y1));
  // The walk of a segment is its end point, delivered once.
  m_endPending = true;
  return 2;
}

bool RavZSpline2::NextPoint(double* x, double* y, double* dx, double* dy) {
  if (!m_twoPoint) return Step(x, y, dx, dy);
  if (!m_endPending) return false;
  // Cleared first, so the next call reports the end until Prepare runs again.
  m_endPending = false;
  if (x) *x = m_x1;
  if (y) *y = m_y1;
  if (dx) *dx = m_x1 - m_x0;
  if (dy) *dy = m_y1 - m_y0;
  return true;
}
