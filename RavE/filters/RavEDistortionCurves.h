// The radial ratio curves of the lens models.  A ratio curve y(x) says that
// the content of an undistorted point at normalised radius x (1 at half the
// reference diagonal) comes from the source at radius x (1 + y(x)).  These
// builders make the curves the distortion and R/B stages hand to their
// conversion tables.
#pragma once

#include <cstdint>

class RavZCurve;

// The even polynomial y = (k - e) x^2 + e x^4, k = 0.4 (p - 0.5), e = 0.4 q
// (negated for k < 0), at x = 0, 0.04, ..., 1.96, each y raised to at least
// m + Z / x - 1 (Z the previous point's distorted radius) so the distorted
// radius keeps growing.  -1 (curve unchanged) for p below 0 or any value
// that is not finite; when the points cannot be set the curve is emptied
// and that status returned.
int16_t RavEMakePolynomialCurve(RavZCurve* curve, double p, double q, double m);
// The constant ratio 2c: (0, 2c) and (2, 2c) sampled every 0.01.
int16_t RavEMakeConstantRatioCurve(RavZCurve* curve, double c);
// (0, 0), (1, 0.01 c), (2, 0.02 c); -1 for a null curve.
int16_t RavEMakeLinearRatioCurve(RavZCurve* curve, double c);
// The ratio curve whose radius map is u's applied after k's.
int16_t RavEComposeRatioCurves(RavZCurve* result, const RavZCurve& u, const RavZCurve& k);
// The curve sampled every 0.01 over its x range (no smoothing).
int16_t RavEResampleRatioCurve(RavZCurve* curve);
