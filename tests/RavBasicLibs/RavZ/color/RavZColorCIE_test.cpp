// Chromaticity, colour temperature and the RGB colour spaces.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "RavZ/color/RavZColorCIE.h"

namespace CIE = RavZColorCIE;

namespace {

// Comparisons with NaN are false, so a range check that only looks for values too low or too high
// would let it through; the tests below expect it to be refused.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// The accepted range is 0 to 640 mired with both ends included. A refused call returns -1 and
// leaves the output as it was.
TEST(RavZColorCIE, MiredTintToUVEndsAndRange) {
  RavZVector2 uv;
  ASSERT_EQ(CIE::MiredTintToUV(&uv, 0, 0), 0);
  EXPECT_NEAR(uv.x, 0.180046, 1e-9);
  EXPECT_NEAR(uv.y, 0.263577, 1e-9);
  ASSERT_EQ(CIE::MiredTintToUV(&uv, 640, 0), 0);
  EXPECT_NEAR(uv.x, 0.349746, 1e-9);
  EXPECT_NEAR(uv.y, 0.360483, 1e-9);
  const RavZVector2 before = uv;
  EXPECT_EQ(CIE::MiredTintToUV(&uv, 640.001, 0), -1);
  EXPECT_EQ(CIE::MiredTintToUV(&uv, -0.001, 0), -1);
  EXPECT_EQ(CIE::MiredTintToUV(&uv, kNaN, 0), -1);
  EXPECT_EQ(uv, before);
}

TEST(RavZColorCIE, MiredTintRoundTrip) {
  RavZVector2 uv;
  // 153.846 mired is 1000000 / 6500, that is 6500 K.
  ASSERT_EQ(CIE::MiredTintToUV(&uv, 153.8461538, 0.01), 0);
  EXPECT_NEAR(uv.x, 0.192366, 2e-6);
  EXPECT_NEAR(uv.y, 0.316243, 2e-6);
  double mired = 0;
  double tint = 0;
  ASSERT_EQ(CIE::UVToMiredTint(&mired, uv, &tint), 0);
  EXPECT_NEAR(mired, 153.846154, 1e-5);
  EXPECT_NEAR(tint, 0.01, 1e-9);
  // Every table point inverts to its own mired.
  for (double m = 10; m <= 640; m += 10) {
    ASSERT_EQ(CIE::MiredTintToUV(&uv, m, -0.02), 0);
    ASSERT_EQ(CIE::UVToMiredTint(&mired, uv, &tint), 0) << m;
    EXPECT_NEAR(mired, m, 1e-6);
    EXPECT_NEAR(tint, -0.02, 1e-9);
  }
}

TEST(RavZColorCIE, XYToTemp) {
  double k = 0;
  double tint = 0;
  ASSERT_EQ(CIE::XYToTemp(&k, RavZVector2(0.3127, 0.329), &tint), 0);
  EXPECT_NEAR(k, 6505.6, 0.1);
  EXPECT_NEAR(tint, 0.00321, 1e-5);
  // This is the chromaticity of illuminant A, a black-body colour, so its tint is close to 0.
  ASSERT_EQ(CIE::XYToTemp(&k, RavZVector2(0.4476, 0.4074), &tint), 0);
  EXPECT_NEAR(k, 2854.9, 0.1);
  EXPECT_NEAR(tint, 0, 5e-4);
}

// The two functions fail differently: GetDaylightTint writes 0 as well as returning -1, so tint is
// set to 1 before each call to make that write visible. 25000 K is still accepted by
// DaylightLocusXY, while 2999 and 25001 are not.
TEST(RavZColorCIE, DaylightLocus) {
  double tint = 1;
  ASSERT_EQ(CIE::GetDaylightTint(&tint, 6500), 0);
  EXPECT_NEAR(tint, 0.00327, 1e-5);
  tint = 1;
  EXPECT_EQ(CIE::GetDaylightTint(&tint, 2999), -1);
  EXPECT_EQ(tint, 0);
  tint = 1;
  EXPECT_EQ(CIE::GetDaylightTint(&tint, kNaN), -1);
  EXPECT_EQ(tint, 0);
  RavZVector2 xy;
  EXPECT_EQ(CIE::DaylightLocusXY(&xy, 25000), 0);
  EXPECT_EQ(CIE::DaylightLocusXY(&xy, 25001), -1);
  EXPECT_EQ(CIE::DaylightLocusXY(&xy, 2999), -1);
  EXPECT_EQ(CIE::DaylightLocusXY(&xy, kNaN), -1);
  ASSERT_EQ(CIE::DaylightLocusXY(&xy, 6500), 0);
  EXPECT_NEAR(xy.x, 0.312779, 1e-6);
  EXPECT_NEAR(xy.y, 0.329183, 1e-6);
}

TEST(RavZColorCIE, XYToTempTintSearch) {
  double a = 0, b = 0, k = 0, t = 0;
  ASSERT_EQ(CIE::XYToTempTint(&a, &b, &k, &t, RavZVector2(0.31, 0.36), 30), 0);
  EXPECT_NEAR(k, 5158.7, 0.1);
  EXPECT_NEAR(t, 0.0093, 1e-4);
  EXPECT_NEAR(a, 156, 1);
  EXPECT_NEAR(b, -1.31, 0.01);
  // The -5 is a marker: neither a refused last argument nor a chromaticity out of reach may write
  // the temperature.
  double k2 = -5;
  EXPECT_EQ(CIE::XYToTempTint(&a, &b, &k2, &t, RavZVector2(0.31, 0.36), 7), -1);
  EXPECT_EQ(CIE::XYToTempTint(&a, &b, &k2, &t, RavZVector2(0.2, 0.2), 30), -1);
  EXPECT_EQ(k2, -5);
  // D65 takes the direct path.
  ASSERT_EQ(CIE::XYToTempTint(&a, &b, &k, &t, RavZVector2(0.3127, 0.329), 30), 0);
  // a and b still hold about 156 and -1.31 from the first search, so exact zeros show that the
  // direct path writes them too.
  EXPECT_EQ(a, 0);
  EXPECT_EQ(b, 0);
  EXPECT_NEAR(k, 6505.6, 0.1);
}

TEST(RavZColorCIE, SmallConversions) {
  RavZVector2 xy;
  // Black has X + Y + Z = 0 and thus no chromaticity of its own; the call answers x = 1/3 instead
  // of dividing by zero.
  CIE::XYZToXY(&xy, RavZVector3(0, 0, 0));
  EXPECT_DOUBLE_EQ(xy.x, 1.0 / 3);
  RavZVector3 XYZ(9, 9, 9);
  // The arguments are x, y and luminance. With y = 0 the division is impossible, yet zero
  // luminance is simply black and succeeds; a luminance of 5 at y = 0 is refused.
  EXPECT_EQ(CIE::XYToXYZ(&XYZ, RavZVector3(0.3, 0, 0)), 0);
  EXPECT_EQ(XYZ, RavZVector3(0, 0, 0));
  EXPECT_EQ(CIE::XYToXYZ(&XYZ, RavZVector3(0.3, 0, 5)), -1);
  double m = 0;
  EXPECT_EQ(CIE::KelvinToMired(&m, 0), -1);
  EXPECT_EQ(CIE::KelvinToMired(&m, kNaN), -1);
  EXPECT_EQ(CIE::GetIlluminant(&xy, 7), -1);
  EXPECT_EQ(CIE::GetIlluminant(&xy, -1), -1);
  ASSERT_EQ(CIE::GetIlluminant(&xy, 5), 0);
  EXPECT_EQ(xy, RavZVector2(0.3127, 0.329));
  // Lab and Luv of the white and back.
  const RavZVector3 white(0.950456, 1, 1.089058);
  RavZVector3 lab;
  CIE::XYZToLab(&lab, white, white);
  EXPECT_NEAR(lab.x, 100, 1e-9);
  EXPECT_NEAR(lab.y, 0, 1e-9);
  RavZVector3 back;
  // A colour off the grey axis goes to XYZ and back, so all three components take part in the
  // conversion.
  CIE::LabToXYZ(&back, RavZVector3(50, 20, -30), white);
  CIE::XYZToLab(&lab, back, white);
  EXPECT_NEAR(lab.y, 20, 1e-9);
  EXPECT_NEAR(lab.z, -30, 1e-9);
  RavZVector3 luv;
  ASSERT_EQ(CIE::XYZToLuv(&luv, RavZVector3(0.3, 0.4, 0.5), white), 0);
  ASSERT_EQ(CIE::LuvToXYZ(&back, luv, white), 0);
  EXPECT_NEAR(back.x, 0.3, 1e-9);
  EXPECT_NEAR(back.z, 0.5, 1e-9);
  // A negative lightness is not an error: the result is black with status 0.
  EXPECT_EQ(CIE::LuvToXYZ(&back, RavZVector3(-1, 5, 5), white), 0);
  EXPECT_EQ(back, RavZVector3(0, 0, 0));
  // Offset model: no strength, no offset; its inverse refuses du > 0.
  double s = 1, bal = 1;
  // s starts at 1, so the 0 below must have been written by the call.
  EXPECT_EQ(CIE::GetUVOffsetParams(&s, &bal, RavZVector2(0, 0.3)), 0);
  EXPECT_EQ(s, 0);
  EXPECT_EQ(CIE::GetUVOffsetParams(&s, &bal, RavZVector2(0.01, 0)), -1);
  RavZVector2 off;
  ASSERT_EQ(CIE::OffsetXY(&off, RavZVector2(0.31, 0.33), 0, 0), 0);
  EXPECT_NEAR(off.x, 0.31, 1e-12);
}

TEST(RavZColorCIE, ColourSpaceMatrices) {
  RavZVector2 p[3];
  RavZVector2 white;
  CIE::GetSRGBPrimaries(p, &white);
  RavZMatrix3 m;
  // Each row of the matrix is the XYZ of one primary, so the first index is the input channel.
  // With the flag set the rows are scaled so that RGB (1, 1, 1) has luminance 1: 0.212639 +
  // 0.715169 + 0.072192.
  ASSERT_EQ(CIE::MakeRGBToXYZMatrix(&m, p, white, true), 0);
  const double expected[3][3] = {{0.412391, 0.212639, 0.019331}, {0.357584, 0.715169, 0.119195},
                                 {0.180481, 0.072192, 0.950532}};
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) EXPECT_NEAR(m.m[i][j], expected[i][j], 1e-6);
  // Without the flag, (1, 1, 1) sums to three times the white chromaticity: 3 x 0.3127 = 0.9381
  // and 3 x 0.329 = 0.987.
  ASSERT_EQ(CIE::MakeRGBToXYZMatrix(&m, p, white, false), 0);
  const RavZVector3 one = m.MultiplyVector(RavZVector3(1, 1, 1));
  EXPECT_NEAR(one.x, 0.9381, 1e-4);
  EXPECT_NEAR(one.y, 0.987, 1e-4);

  CIE::GetInternalToSRGBMatrix(&m);
  // Multiplying by (1, 0, 0) picks out the first row. Its negative entries mean that this red lies
  // outside sRGB.
  const RavZVector3 red = m.MultiplyVector(RavZVector3(1, 0, 0));
  EXPECT_NEAR(red.x, 1.968874, 1e-6);
  EXPECT_NEAR(red.y, -0.171467, 1e-6);
  EXPECT_NEAR(red.z, -0.007436, 1e-6);
  CIE::GetSRGBToInternalMatrix(&m);
  // White must stay white between the two spaces, whatever their primaries.
  const RavZVector3 w = m.MultiplyVector(RavZVector3(1, 1, 1));
  EXPECT_NEAR(w.x, 1, 1e-12);
  EXPECT_NEAR(w.z, 1, 1e-12);

  RavZVector3 ratio;
  ASSERT_EQ(CIE::XYToSRGBRatio(&ratio, RavZVector2(0.4476, 0.4074)), 0);
  EXPECT_NEAR(ratio.x, 0.761935, 1e-6);
  EXPECT_NEAR(ratio.y, 0.340893, 1e-6);
  EXPECT_NEAR(ratio.z, 0.096313, 1e-6);
  RavZVector2 xy;
  ASSERT_EQ(CIE::SRGBRatioToXY(&xy, ratio), 0);
  EXPECT_NEAR(xy.x, 0.4476, 1e-12);
  EXPECT_NEAR(xy.y, 0.4074, 1e-12);
  // A mixture that sums to zero has no chromaticity.
  xy = RavZVector2(7, 7);
  EXPECT_EQ(CIE::SRGBRatioToXY(&xy, RavZVector3(0, 0, 0)), -1);
  EXPECT_EQ(xy, RavZVector2(7, 7));

  RavZVector3 d50;
  // The input is the D65 white point, so the result must be the D50 white point with luminance
  // still 1.
  ASSERT_EQ(CIE::AdaptD65ToD50(&d50, RavZVector3(0.950456, 1, 1.089058)), 0);
  EXPECT_NEAR(d50.x, 0.964202, 1e-6);
  EXPECT_NEAR(d50.y, 1, 1e-6);
  EXPECT_NEAR(d50.z, 0.824903, 1e-6);
  // A null output is accepted and reported as success.
  EXPECT_EQ(CIE::AdaptD65ToD50(nullptr, RavZVector3(1, 1, 1)), 0);

  // Primaries on one line.
  const RavZVector2 same[3] = {{0.25, 0.5}, {0.25, 0.5}, {0.25, 0.5}};
  RavZMatrix3 untouched(RavZVector3(1, 2, 3), RavZVector3(4, 5, 6), RavZVector3(7, 8, 9));
  RavZMatrix3 copy = untouched;
  // Three equal primaries give a matrix without an inverse. Both functions report -10101 for it
  // and leave their outputs untouched.
  EXPECT_EQ(CIE::MakeRGBToXYZMatrix(&copy, same, white, true), -10101);
  EXPECT_EQ(copy, untouched);
  ratio = RavZVector3(5, 5, 5);
  EXPECT_EQ(CIE::XYToRGBRatio(&ratio, white, same, white), -10101);
  EXPECT_EQ(ratio, RavZVector3(5, 5, 5));
}

}  // namespace
