// One-dimensional curves: an ordered list of (x, y) points evaluated
// piecewise linearly or through a natural cubic spline.  Tone, gamma and
// transfer curves, gain curves, the locus curves of colour temperature and
// the curves read from maker notes and parameter files are all curves.
//
// Curves of up to 16 points live inside the object.  A curve in use has 0 or
// at least 2 points; every change of the points clears the spline and the
// segment cursor.  A curve carries no lock: one thread at a time evaluates
// it (evaluation moves the cursor and may build the spline).
#pragma once

#include <cstdint>

#include "RavZ/color/RavZSpline.h"
#include "RavZ/foundation/RavZVector2.h"

class RavZIniFileIO;

class RavZCurve {
 public:
  static constexpr int32_t kInlinePoints = 16;

  RavZCurve() = default;
  // Copies set the other curve's points without sorting (a one-point source
  // therefore gives an empty curve).
  RavZCurve(const RavZCurve& other);
  RavZCurve& operator=(const RavZCurve& other);
  ~RavZCurve();

  // A heap array of n points (contents undefined), or null when n is not a
  // positive 32-bit count or the allocation fails (the typed buffers'
  // allocation-failure test hook is honoured).  Freed with delete[].
  static _RAVZVECTOR2* NewPointArray(int64_t n);

  // Room for n >= 2 points (contents undefined).  The new storage is made
  // before the old is let go: 0, or -1 with the old points kept.
  int16_t Allocate(int32_t n);
  // Replaces the points: -1 for n < 0 or n = 1 (nothing changes); 0 empties
  // the curve.  With sort the points are put in ascending x.  Vertical runs
  // at both ends are made flat (low value at the first x, high value at the
  // last x).
  int16_t SetPoints(const _RAVZVECTOR2* points, int32_t n, bool sort);
  int16_t Clear();
  bool HasPoints() const { return m_points != nullptr; }
  int32_t GetCount() const { return m_count; }
  const _RAVZVECTOR2* GetPoints() const { return m_points; }
  // 0, or -1 for an index outside the points.
  int16_t GetPoint(_RAVZVECTOR2* out, int32_t index) const;
  // Same count and every point nearly equal (RavZVector2::NearlyEquals).
  bool Equals(const RavZCurve& other) const;

  // Piecewise-linear value; with clamp the input is held to the end points
  // and the output to 0..1.  Fewer than 2 points: x itself.
  double EvaluateLinear(double x, bool clamp);
  // Spline value (the two middle arguments are not used).  A curve whose
  // spline cannot be built (fewer than three distinct points) is evaluated
  // linearly with the same clamp.
  double EvaluateSpline(double x, double unused1 = 0, double unused2 = 0, bool clamp = false);
  // Builds the spline from the points: 0, or -1 with fewer than three
  // distinct points.
  int16_t PrepareSpline();

  // Parameter files: count under countKey, x0, y0, x1, y1, ... under
  // valuesKey.
  int16_t ReadIni(RavZIniFileIO* ini, const char* section, const char* countKey,
                  const char* valuesKey);
  int16_t WriteIni(RavZIniFileIO* ini, const char* section, const char* countKey,
                   const char* valuesKey) const;

  // Makers: each replaces the points of this curve; a count below 1 means
  // 1024.  Sampled makers put count points at x = i / (count - 1) * scale.
  int16_t MakeToneCurve(int32_t count, double exponent, double pivot, double scale);
  int16_t MakeRec709Curve(int32_t count, double scale);
  int16_t MakeSRGBCurve(int32_t count, double scale);
  // The 16-bit transfer curve of a parameter: for parameter 1 the sRGB
  // encoding curve over 0..1 (MakeSRGBCurve); -1 (curve unchanged) for any
  // other parameter, like the makers for fewer than 16 points.
  int16_t MakeCurve16(int32_t count, int32_t parameter);
  int16_t MakeGammaCurve(int32_t count, double gamma, double slope, double scale);
  // Identity up to a knee, then a shoulder that brings input a to output 1.
  // Returns 1 (not -1) for the early returns when an out value was written.
  int16_t MakeShoulderCurve(int32_t count, double a, double* outK, double* outKnee, double scale);
  int16_t MakeFromSpline(int32_t count, const double* xs, const double* ys, int32_t n, double range);
  int16_t MakeGammaToneCurve(double a, double exponent, double pivot);
  int16_t MakeSRGBGammaToneCurve(double a, double exponent, double pivot);
  // The composite shape x -> shape(unit(x / a)): the tone curve of exponent b
  // about pivot c (MakeToneCurve over 0..1), read through the unit curve
  // (0, 0)-(1, 1) after the line of slope 1 / a, so input a reaches 1.  -1
  // (curve unchanged) for an a that is not a finite positive number; the
  // tone curve's status otherwise.
  int16_t ComposeShape(double a, double b, double c);

  // Copies of other with a transformation; an other with fewer than 2 points
  // empties this curve (0).
  int16_t AssignScaled(const RavZCurve& other, double sx, double sy);
  int16_t AssignBias(const RavZCurve& other, double c);
  int16_t AssignInverse(const RavZCurve& other);

  // x -> this(other(x)).
  RavZCurve Compose(const RavZCurve& other) const;

  // Greedy removal of points a straight line represents within tolerance.
  int16_t Simplify(double tolerance);
  // Box smoothing on a regular grid of the given step, then Simplify.
  int16_t Resample(double width, double step, double tolerance);

 private:
  void FreeHeap();
  bool OwnsHeap() const { return m_points != nullptr && m_points != m_inline; }

  int32_t m_count = 0;
  _RAVZVECTOR2* m_points = nullptr;
  _RAVZVECTOR2 m_inline[kInlinePoints] = {};
  int32_t m_cursor = -1;
  bool m_splineReady = false;
  RavZSpline m_spline;
};

// p.y + (q.y - p.y) * (x - p.x) / (q.x - p.x), or p.y when q.x = p.x.
double RavZLerpPoints(const _RAVZVECTOR2& p, const _RAVZVECTOR2& q, double x);
// 1 when a.x > b.x, else -1 (equal x compare as less).
int RavZCurveComparePointX(const _RAVZVECTOR2& a, const _RAVZVECTOR2& b);

// target := x -> second^-1(first(x)).  -1 for a null target; the status of
// the inverse otherwise passes on with target unchanged.
int16_t RavZCurveComposeInverse(RavZCurve* target, const RavZCurve& first, const RavZCurve& second);
// Composition of two relative-deviation curves (points (x, g) standing for
// x -> x * (1 + g)): apply second, then first.
int16_t RavZCurveComposeRelative(RavZCurve* target, const RavZCurve& first, const RavZCurve& second);

// x^g with its slope limited by the line x * s near black: for g <= 1 the
// smaller of the two, for g > 1 the larger.
double RavZGammaSlopeLimited(const double& x, const double& g, const double& s);
// The same with s replaced by 1/s when g > 1.
double RavZGammaSlopeLimitedAuto(const double& x, const double& g, double s);
