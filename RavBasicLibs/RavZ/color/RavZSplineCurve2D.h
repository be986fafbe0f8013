// A parametric cubic spline through a few control points of a plane curve:
// the parameter is the cumulative chord length between the points, x and y
// are each a cubic spline of it with the tangents of the usual continuity
// system.  The start is natural (no curvature) or takes a given tangent
// direction; the end is natural.  RavZSpline builds natural splines only.
#pragma once

#include <cstdint>
#include <vector>

#include "RavZ/foundation/RavZVector2.h"

class RavZSplineCurve2D {
 public:
  // -1 for fewer than two points, two points at the same place or a
  // non-finite coordinate.  startTangent null: natural start.
  int16_t Setup(const _RAVZVECTOR2* points, int32_t count, const _RAVZVECTOR2* startTangent);
  // The first point, then `steps` points of equal parameter steps along
  // every segment (the last one each segment's end point).
  int16_t Sample(int32_t steps, std::vector<_RAVZVECTOR2>& out) const;
  // The point at parameter t (0 .. total length).
  _RAVZVECTOR2 Evaluate(double t) const;
  double GetTotalLength() const { return m_t.empty() ? 0.0 : m_t.back(); }

  // Resamples sampled points on x: for each x the first sample with a
  // larger x and the one before it are interpolated linearly; an x before
  // the first sample takes its y, one beyond the last the last y.
  static double ResampleOnX(const std::vector<_RAVZVECTOR2>& samples, double x);

 private:
  // Second derivatives of one coordinate (clamped start with slope when
  // given, natural otherwise; natural end).
  static void SolveSecond(const std::vector<double>& t, const std::vector<double>& v, const double* startSlope,
                          std::vector<double>& m);
  static double EvalSegment(const std::vector<double>& t, const std::vector<double>& v, const std::vector<double>& m,
                            size_t i, double s);

  std::vector<double> m_t, m_x, m_y, m_mx, m_my;
};
