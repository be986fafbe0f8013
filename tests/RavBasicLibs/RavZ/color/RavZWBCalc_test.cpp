// White-balance calculator.
#include <gtest/gtest.h>

#include <limits>

#include "RavZ/color/RavZColorCIE.h"
#include "RavZ/color/RavZWBCalc.h"

namespace {

// A camera with the internal working space's primaries, reference gains
// (2.0, 1.5) at 5000 K.
const RavZVector2 kPrimaries[3] = {{0.71, 0.28}, {0.07, 0.92}, {0.12, 0.02}};
const double kReference[2] = {2.0, 1.5};
constexpr double kWBNaN = std::numeric_limits<double>::quiet_NaN();

// Setup with the reference at 5000 K and no calibration points (count 0, null arrays). A limit
// left null is simply not given, so each test can set one limit on its own. The slot after minT
// stays null here, so no test gives an upper temperature through this helper.
int16_t SetupPlain(RavZWBCalc* wb, const double* minG = nullptr, const double* maxG = nullptr,
                   const double* minT = nullptr, const double* minTint = nullptr, const double* maxTint = nullptr,
                   double refTint = 0) {
  return wb->Setup(kReference, 5000, refTint, kPrimaries, minG, maxG, minT, nullptr, minTint, maxTint, 0, nullptr,
                   nullptr, nullptr);
}

TEST(RavZWBCalc, SetupRangeChecks) {
  RavZWBCalc wb;
  const double ones[2] = {1, 1};
  // The range from 1 to 1 has no width, and the reference gains 2.0 and 1.5 lie outside it too.
  EXPECT_EQ(SetupPlain(&wb, ones, ones), -1);
  const double t1500 = 1500;
  // 1500 K is below the 5000 K reference, so the reference still fits the range; it is the limit
  // itself that Setup refuses.
  EXPECT_EQ(SetupPlain(&wb, nullptr, nullptr, &t1500), -1);
  const double lo = -0.2, hi = 0.05;
  EXPECT_EQ(SetupPlain(&wb, nullptr, nullptr, nullptr, &lo, &hi), -1);
  // Comparisons with NaN are false, so a check that only looks for values beyond a bound would let
  // NaN through. Setup has to refuse it in the gains, the temperature limit and the reference
  // temperature alike.
  const double nan2[2] = {kWBNaN, kWBNaN};
  EXPECT_EQ(SetupPlain(&wb, nan2, nullptr), -1);
  const double tNaN = kWBNaN;
  EXPECT_EQ(SetupPlain(&wb, nullptr, nullptr, &tNaN), -1);
  EXPECT_EQ(wb.Setup(kReference, kWBNaN, 0, kPrimaries, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 0,
                     nullptr, nullptr, nullptr),
            -1);
  // A reference tint of 0.06 fails after the new ranges are stored.
  const double narrow = -0.01;
  EXPECT_EQ(SetupPlain(&wb, nullptr, nullptr, nullptr, &narrow, nullptr, 0.06), -1);
  EXPECT_EQ(wb.GetTintRange()[0], -0.01);
  EXPECT_FALSE(wb.IsTintInRange(0.06));
  EXPECT_TRUE(wb.IsTempInRange(5000));
}

TEST(RavZWBCalc, WithoutCalibrationTheReferenceRoundTrips) {
  RavZWBCalc wb;
  ASSERT_EQ(SetupPlain(&wb), 0);
  double rg = 0, bg = 0;
  ASSERT_EQ(wb.TempTintToGain(&rg, &bg, 5000, 0), 0);
  EXPECT_NEAR(rg, 2.0, 1e-9);
  EXPECT_NEAR(bg, 1.5, 1e-9);
  double T = 0, tint = 0;
  // The point is away from the reference, so the way back has to undo a real change of temperature
  // and tint, not just return the stored reference.
  ASSERT_EQ(wb.TempTintToGain(&rg, &bg, 3200, 0.01), 0);
  ASSERT_EQ(wb.GainToTempTint(&T, rg, bg, &tint), 0);
  EXPECT_NEAR(T, 3200, 1e-4);
  EXPECT_NEAR(tint, 0.01, 1e-9);
  RavZVector2 xy;
  ASSERT_EQ(wb.GainToXY(&xy, 2.0, 1.5), 0);
  EXPECT_NEAR(xy.x, wb.GetReferenceWhite().x, 1e-12);
  ASSERT_EQ(wb.XYToGain(&rg, &bg, xy, false), 0);
  EXPECT_NEAR(rg, 2.0, 1e-9);
}

TEST(RavZWBCalc, XYToGainLimits) {
  RavZWBCalc wb;
  const double minG[2] = {1.0, 0.5};
  ASSERT_EQ(SetupPlain(&wb, minG), 0);
  // A very warm light: B/G far above 9.9, R/G below its minimum.
  RavZVector2 warm;
  ASSERT_EQ(RavZColorCIE::TempTintToXY(&warm, 1700, 0), 0);
  // The value -1 cannot be a gain, so finding it again after the failed call shows that the
  // outputs were left untouched.
  double rg = -1, bg = -1;
  EXPECT_EQ(wb.XYToGain(&rg, &bg, warm, false), -1);
  EXPECT_EQ(rg, -1);
  ASSERT_EQ(wb.XYToGain(&rg, &bg, warm, true), 0);
  EXPECT_EQ(rg, 1.0);  // raised to its minimum
  // No maximum was passed to Setup, so 9.9 is the limit in force by default. Both gains now sit
  // exactly on a limit, and IsInRange below must count the limits as inside.
  EXPECT_EQ(bg, 9.9);
  double exact[2] = {rg, bg};
  EXPECT_TRUE(wb.IsInRange(exact));
}

TEST(RavZWBCalc, CalibrationCorrects) {
  RavZWBCalc plain;
  ASSERT_EQ(SetupPlain(&plain), 0);
  // Calibration gains measured as the model's answer at other temperatures,
  // so the correction has something to do.
  const double modelT[3] = {3000, 4500, 7000};
  const double trueT[3] = {3100, 4400, 7300};
  const double trueTint[3] = {0.002, -10.0, -0.003};
  const double modelTint[3] = {0.0, 0.004, 0.001};
  _RAVZVECTOR2 gains[3];
  for (int i = 0; i < 3; ++i) ASSERT_EQ(plain.TempTintToGain(&gains[i].x, &gains[i].y, modelT[i], modelTint[i]), 0);
  RavZWBCalc wb;
  ASSERT_EQ(wb.Setup(kReference, 5000, 0, kPrimaries, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 3, gains,
                     trueT, trueTint),
            0);
  // Three points were given and five are reported: Setup adds two of its own.
  EXPECT_EQ(wb.GetCorrectionPoints(), 5);
  for (int i = 0; i < 3; ++i) {
    double T = 0, tint = 0;
    // For i = 0 the gains are the plain model's answer for 3000 K and tint 0, and the calibrated
    // object must read them as 3100 K and tint 0.002.
    ASSERT_EQ(wb.GainToTempTint(&T, gains[i].x, gains[i].y, &tint), 0);
    EXPECT_NEAR(T, trueT[i], 1e-6 * trueT[i]) << i;
    // A tint of -10 marks "not given": no offset, the model's tint stays.
    EXPECT_NEAR(tint, trueTint[i] == -10.0 ? modelTint[i] : trueTint[i], 1e-9) << i;
    double rg = 0, bg = 0;
    // The way back uses the tint just read, not trueTint[i], because the entry -10 is a marker and
    // no usable tint.
    ASSERT_EQ(wb.TempTintToGain(&rg, &bg, trueT[i], tint), 0);
    EXPECT_NEAR(rg, gains[i].x, 1e-6);
    EXPECT_NEAR(bg, gains[i].y, 1e-6);
  }
  // One calibration point is refused.
  EXPECT_EQ(wb.Setup(kReference, 5000, 0, kPrimaries, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 1, gains,
                     trueT, trueTint),
            -1);
}

TEST(RavZWBCalc, BeforeSetupConversionsFail) {
  RavZWBCalc wb;
  double rg = 0, bg = 0;
  EXPECT_NE(wb.TempTintToGain(&rg, &bg, 5000, 0), 0);
}

}  // namespace
