// Natural cubic spline through 2-D points, parametrised by normalised chord
// length: x(t) and y(t) are two splines over t in 0..1.  Answers y at a given
// x (bisection on t) and walks the curve in equal parameter steps.
#pragma once

#include <cstdint>
#include <memory>

#include "RavZ/foundation/RavZList.h"
#include "RavZ/foundation/RavZVector2.h"

class RavZSpline {
 public:
  RavZSpline() = default;
  RavZSpline(const RavZSpline&) = delete;
  RavZSpline& operator=(const RavZSpline&) = delete;
  virtual ~RavZSpline() { Free(); }

  // Frees the arrays; count 0 (mode and cursor keep their values).
  void Free();
  // Arrays for n points: false for n < 3 or a failed allocation; true
  // without change when n is the current count.
  bool Allocate(int32_t n);

  // Builds the spline through n points.  step > 0 walks in steps of that
  // length along the points; step 0 walks pointCount points.  Returns the
  // number of points the walk delivers, or 0 on failure.
  int32_t Setup(int32_t n, const double* xs, const double* ys, double step, int32_t pointCount);
  // The same with the points taken from an array of n points.
  int32_t Setup(int32_t n, const _RAVZVECTOR2* points, double step, int32_t pointCount);
  // The same with the points taken in order from a point list.
  int32_t Setup(const RavZListTemplate<RavZVector2>& points, double step, int32_t pointCount);

  // y at x.  False outside the points or when the bisection does not settle;
  // then, when both point outputs are given, they receive two points through
  // which the caller continues linearly.
  bool Evaluate(double x, double* y, double* dxdt, double* dydt, RavZVector2* first,
                RavZVector2* second);
  // The next point of the walk; false at its end or before a setup.
  bool Step(double* x, double* y, double* dxdt, double* dydt);
  // x(t), y(t) and their slopes when ready, zeros before a setup.
  void EvalXY(double t, double* x, double* y, double* dxdt, double* dydt) const;

  int32_t GetCount() const { return m_count; }
  int32_t GetPointCount() const { return m_pointCount; }
  double GetTotalLength() const { return m_totalLength; }
  bool IsReady() const { return m_mode == 1; }

 private:
  bool Parametrize();
  void SolveNatural(const double* v, double* sigma);
  double EvalSegment(double t, const double* v, const double* sigma, double* slope) const;

  int32_t m_count = 0;
  std::unique_ptr<double[]> m_block;  // the seven arrays of count + 1 doubles
  double* m_h = nullptr;
  double* m_slope = nullptr;
  double* m_t = nullptr;
  double* m_sx = nullptr;
  double* m_sy = nullptr;
  double* m_xs = nullptr;
  double* m_ys = nullptr;
  double m_stepLength = 0;
  double m_totalLength = 0;
  double m_dt = 0;
  double m_cursor = 0;
  int32_t m_pointCount = 0;
  int32_t m_mode = 0;
};
