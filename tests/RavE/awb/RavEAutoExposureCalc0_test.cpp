#include "RavE/awb/RavEAutoExposureCalc0.h"

#include <gtest/gtest.h>

#include <cmath>

#include "RavE/awb/awb_scan_result.h"

namespace {

// Every cell of the rectangle at one mean level per channel.
void Uniform(AwbTestScan& scan, const double level[3], double deviation = 0) {
  const RavZRect& r = scan.r().m_cellRect;
  for (int32_t y = r.top; y < r.bottom; ++y) {
    for (int32_t x = r.left; x < r.right; ++x) {
      RavEISScanAutoCell* c = scan.r().GetCell(x, y);
      for (int i = 0; i < 3; ++i) {
        c->mean[i] = static_cast<int32_t>(level[i]);
        c->counts[i] = 64;
        c->stdDev[i] = deviation;
      }
      c->meanValid = 1;
    }
  }
}

TEST(RavEAutoExposureCalc0, Proposals) {
  RavEAutoExposureCalc0 ae;
  ASSERT_EQ(ae.SetParam(1.0, 1.0, nullptr), 0);
  struct Case {
    const char* what;
    double level;  // relative to the range 4095
    double lower, upper, expected, tolerance;
  };
  const Case cases[] = {
      // At the target: three means of 0 and three highlight corrections of
      // log2(0.85 / 0.13); the second and third smallest are 0.
      {"at the target", 0.13, -2, 5, 0, 0.02},
      // One stop under: every candidate rises by one.
      {"one stop under", 0.065, -2, 5, 1, 0.03},
      // Very bright: clamped to the lower bound.
      {"very bright", 0.99, -2, 5, -2, 0},
      {"clamped above", 0.01, -2, 2, 2, 0},
  };
  for (const Case& c : cases) {
    AwbTestScan scan;
    const double v[3] = {c.level * 4095, c.level * 4095, c.level * 4095};
    Uniform(scan, v);
    double stops = 100;
    RavEAEDetailRecord detail;
    ASSERT_EQ(ae.CalcAE(&stops, &scan.r(), &detail, c.lower, c.upper, nullptr), 0) << c.what;
    EXPECT_NEAR(stops, c.expected, c.tolerance) << c.what;
    EXPECT_EQ(detail.valid, 1);
  }
  // Detail of the target case.
  AwbTestScan scan;
  const double v[3] = {0.13 * 4095, 0.13 * 4095, 0.13 * 4095};
  Uniform(scan, v, 30);
  double stops = 100;
  RavEAEDetailRecord detail;
  ASSERT_EQ(ae.CalcAE(&stops, &scan.r(), &detail, -2, 5, nullptr), 0);
  EXPECT_NEAR(detail.means[1], 0, 0.02);
  EXPECT_NEAR(std::log2(0.85 / 0.13) - detail.highlights[1], std::log2(0.85 / 0.13), 0.02);
}

TEST(RavEAutoExposureCalc0, RefusedScans) {
  RavEAutoExposureCalc0 ae;
  AwbTestScan bayer;
  bayer.r().m_format = 17;
  double stops = 100;
  EXPECT_EQ(ae.CalcAE(&stops, &bayer.r(), nullptr, -2, 5, nullptr), -1);
  EXPECT_EQ(stops, 100);
  AwbTestScan noRange;
  noRange.r().m_blackLevel.Set(4095, 0, 0, 0);
  EXPECT_EQ(ae.CalcAE(&stops, &noRange.r(), nullptr, -2, 5, nullptr), -1);
  // No valid mean anywhere: every channel's mean is 0, the proposal stays
  // within the bounds.
  AwbTestScan empty;
  ASSERT_EQ(ae.CalcAE(&stops, &empty.r(), nullptr, -2, 5, nullptr), 0);
  EXPECT_GE(stops, -2);
  EXPECT_LE(stops, 5);
}

}  // namespace
