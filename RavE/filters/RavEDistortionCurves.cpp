/*
 * Turns lens coefficients into point lists for a RavZCurve over normalised radii from 0 to about
 * 2. The polynomial builder computes 50 points itself, the constant one sets two points and
 * resamples them, and the linear one keeps its three.
 */
#include "RavE/filters/RavEDistortionCurves.h"

#include <algorithm>
#include <cmath>

#include "RavZ/color/RavZCurve.h"

namespace {

constexpr int32_t kPolynomialPoints = 50;

}  // namespace

int16_t RavEMakePolynomialCurve(RavZCurve* curve, double p, double q, double m) {
  if (!curve || !(p >= 0) || !std::isfinite(p) || !std::isfinite(q) || !std::isfinite(m)) return -1;
  const double k = (p - 0.5) * 0.4;
  double e = q * 0.4;
  // Flipping e with k mirrors the curve about p = 0.5: with q = 0.5, p = 0.75 gives -0.1 x^2 + 0.2
  // x^4 and p = 0.25 its exact negative.
  if (k < -1e-10) e = -e;
  _RAVZVECTOR2 points[kPolynomialPoints];
  points[0] = _RAVZVECTOR2{0, 0};
  double z = 0;
  for (int32_t n = 1; n < kPolynomialPoints; ++n) {
    const double h = 2.0 * n / kPolynomialPoints;
    // Solves h (1 + y) >= z + m h for y, so the distorted radius gains at least m h per step.
    const double l = m + z / h - 1;
    const double h2 = h * h;
    const double u = e * h2 * h2 + (k - e) * h2;
    const double y = std::max(l, u);
    points[n] = _RAVZVECTOR2{h, y};
    z = h * (y + 1);
  }
  const int16_t status = curve->SetPoints(points, kPolynomialPoints, true);
  if (status != 0) curve->Clear();
  return status;
}

int16_t RavEResampleRatioCurve(RavZCurve* curve) {
  if (!curve) return -1;
  return curve->Resample(0.0, 0.01, 0.0);
}

int16_t RavEMakeConstantRatioCurve(RavZCurve* curve, double c) {
  if (!curve) return -1;
  const _RAVZVECTOR2 points[2] = {{0, 2 * c}, {2, 2 * c}};
  const int16_t status = curve->SetPoints(points, 2, false);
  if (status != 0) return status;
  return RavEResampleRatioCurve(curve);
}

int16_t RavEMakeLinearRatioCurve(RavZCurve* curve, double c) {
  if (!curve) return -1;
  const _RAVZVECTOR2 points[3] = {{0, 0}, {1, 0.01 * c}, {2, 0.02 * c}};
  return curve->SetPoints(points, 3, false);
}

int16_t RavEComposeRatioCurves(RavZCurve* result, const RavZCurve& u, const RavZCurve& k) {
  return RavZCurveComposeRelative(result, u, k);
}
