// Curves from arbitrary doubles (NaN, infinities and huge values included):
// the first byte picks the operations' parameters, the rest is read as
// (x, y) pairs.  Setting, sorting, linear and spline evaluation, inversion,
// composition, simplification and resampling must never fault, hang or
// allocate without bound.
#include <cstdint>
#include <cstring>
#include <vector>

#include "RavZ/color/RavZCurve.h"
#include "RavZ/color/RavZCurveRGB.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 + 32 || size > 1 + 16 * 64) return 0;
  const uint8_t mode = data[0];
  const size_t n = (size - 1) / 16;
  std::vector<_RAVZVECTOR2> points(n);
  std::memcpy(points.data(), data + 1, n * 16);
  const int32_t count = static_cast<int32_t>(n);

  RavZCurve curve;
  if (curve.SetPoints(points.data(), count, (mode & 1) != 0) != 0) return 0;
  for (const _RAVZVECTOR2& p : points) {
    curve.EvaluateLinear(p.x, (mode & 2) != 0);
    curve.EvaluateSpline(p.y, 0, 0, (mode & 2) != 0);
  }
  RavZCurve inverse;
  inverse.AssignInverse(curve);
  RavZCurve composed = curve.Compose(inverse);
  composed.EvaluateLinear(0.5, false);
  RavZCurve relative;
  RavZCurveComposeRelative(&relative, curve, inverse);
  curve.Simplify(points[0].y);
  // Resampling without simplification (a simplification of a huge smooth
  // grid is quadratic by design), then a bounded simplification.
  RavZCurve smooth(inverse);
  smooth.Resample(points[0].x, points[1].x, 0);
  if (smooth.GetCount() <= 4096) smooth.Simplify(points[1].y);
  RavZCurveRGB rgb;
  rgb.SetPoints(points.data(), count, points.data(), count, points.data(), count);
  RavZVector3 out;
  rgb.Apply(&out, RavZVector3(points[0].x, points[0].y, points[1].x));
  return 0;
}
