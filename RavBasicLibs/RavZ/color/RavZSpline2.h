// A spline with a straight two-point mode: two points make a segment whose
// end point the walk delivers once; any other count is the plain spline.
#pragma once

#include <cstdint>

#include "RavZ/color/RavZSpline.h"

class RavZSpline2 : public RavZSpline {
 public:
  // Points the walk will deliver: 2 in two-point mode (the segment's length
  // is kept as its total length), else the spline's setup answer.
  int32_t Prepare(int32_t n, const double* xs, const double* ys, double step, int32_t pointCount);
  // The next point; in two-point mode the end point once, with the segment
  // as slope.
  bool NextPoint(double* x, double* y, double* dx, double* dy);

  bool IsTwoPoint() const { return m_twoPoint; }
  double GetSegmentLength() const { return m_length; }

 private:
  bool m_twoPoint = false;
  double m_x0 = 0, m_y0 = 0, m_x1 = 0, m_y1 = 0;
  bool m_endPending = false;
  double m_length = 0;
};
