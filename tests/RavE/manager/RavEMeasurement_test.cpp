#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "RavE/manager/RavEProcessServices.h"
#include "RavE/pipeline/RavEImageInfo.h"
#include "RavE/pipeline/pipeline_test_support.h"
#include "RavZ/color/RavZColorHSV.h"
#include "RavZ/foundation/RavZVector3.h"

namespace {

// A source of one colour (blue, green, red), 300 x 20, in the 64-bit
// format the front end reads.
struct FlatSource {
  FlatSource(uint16_t b, uint16_t g, uint16_t r) {
    source = NewHeld<TestSource>(holder, 64, RavZRect(0, 0, 300, 20), [b, g, r](int32_t, int32_t, int32_t c) {
      return c == 0 ? b : c == 1 ? g : c == 2 ? r : uint16_t{0};
    });
  }
  RavZObjContainer<RavEImageServer> holder;
  TestSource* source;
};

TEST(Measurement, RectangleWidthAndClippedPixels) {
  FlatSource flat(1000, 2000, 3000);
  RavZVector3 m;
  EXPECT_EQ(RavEMeasureAverageRGB(&m, flat.source, RavZPoint(150, 10), 257, 4), -1);
  ASSERT_EQ(RavEMeasureAverageRGB(&m, flat.source, RavZPoint(150, 10), 256, 4), 0);
  EXPECT_DOUBLE_EQ(m.x, 1000.0 / 65535);
  EXPECT_DOUBLE_EQ(m.y, 2000.0 / 65535);
  EXPECT_DOUBLE_EQ(m.z, 3000.0 / 65535);
  // A rectangle reaching past the image is cut to it (and then measured
  // against the width limit); one outside fails.
  EXPECT_EQ(RavEMeasureAverageRGB(&m, flat.source, RavZPoint(0, 0), 20, 7), 0);
  EXPECT_EQ(RavEMeasureAverageRGB(&m, flat.source, RavZPoint(0, 0), 600, 7), -1);
  EXPECT_EQ(RavEMeasureAverageRGB(&m, flat.source, RavZPoint(-50, 5), 10, 10), -1);
  EXPECT_EQ(RavEMeasureAverageRGB(&m, flat.source, RavZPoint(10, 5), 0, 10), -1);
  EXPECT_EQ(RavEMeasureAverageRGB(&m, nullptr, RavZPoint(10, 5), 10, 10), -1);

  // Pixels with any channel at 62965 or above do not count: all of them
  // clipped fails, some of them clipped leaves the others' mean.
  RavZObjContainer<RavEImageServer> holder;
  TestSource* half = NewHeld<TestSource>(holder, 64, RavZRect(0, 0, 8, 2), [](int32_t x, int32_t, int32_t c) {
    return static_cast<uint16_t>(x < 4 && c == 2 ? 62965 : 500 + 100 * x);
  });
  ASSERT_EQ(RavEMeasureAverageRGB(&m, half, RavZPoint(4, 1), 8, 2), 0);
  EXPECT_DOUBLE_EQ(m.x, 1050.0 / 65535);  // x = 4..7
  EXPECT_EQ(RavEMeasureAverageRGB(&m, half, RavZPoint(2, 1), 4, 2), -1);
}

TEST(Measurement, ClickWhiteBalance) {
  const struct {
    uint16_t b, g, r;
    double f1, f2;
    double g1, g2;
  } cases[] = {
      {20000, 20000, 20000, 1, 1, 1, 1},       // grey needs no correction
      {20000, 20000, 20000, 2, 0.5, 2, 0.5},   // the image's factors apply
      {16384, 32768, 26214, 1, 1, 1.25, 2},    // green over red, green over blue
  };
  for (const auto& c : cases) {
    FlatSource flat(c.b, c.g, c.r);
    // Image information brings its colour conversion into the reading: set
    // only where its factors are tested (grey stays grey).
    if (c.f1 != 1 || c.f2 != 1) {
      RavEImageInfo info;
      info.SetFactors(c.f1, c.f2);
      ASSERT_EQ(flat.source->SetImageInfo(&info), 0);
    }
    double g1 = 0, g2 = 0;
    ASSERT_EQ(RavECalcClickWB(flat.source, RavZPoint(10, 10), -1, &g1, &g2, 5, 5), 0);
    EXPECT_NEAR(g1, c.g1, 1e-4) << c.r;
    EXPECT_NEAR(g2, c.g2, 1e-4) << c.b;
  }

  // Asking for the measured colour's own hue keeps it.
  FlatSource coloured(16384, 32768, 26214);
  double hue = 0, s = 0, v = 0;
  RavZColorBGRToHSV(16384.0 / 65535, 32768.0 / 65535, 26214.0 / 65535, &hue, &s, &v);
  double g1 = 0, g2 = 0;
  ASSERT_EQ(RavECalcClickWB(coloured.source, RavZPoint(10, 10), hue, &g1, &g2, 5, 5), 0);
  EXPECT_NEAR(g1, 1, 1e-9);
  EXPECT_NEAR(g2, 1, 1e-9);

  FlatSource dark(300, 20000, 20000);  // blue at 0.0046
  EXPECT_EQ(RavECalcClickWB(dark.source, RavZPoint(10, 10), -1, &g1, &g2, 5, 5), -1);
}

TEST(Measurement, ClickExposure) {
  FlatSource flat(30000, 40000, 35000);
  double factor = 0;
  EXPECT_EQ(RavECalcClickExposure(flat.source, RavZPoint(10, 10), &factor, 5, 5), -1);  // no image information
  RavEImageInfo info;
  info.SetFactor(2.0);
  ASSERT_EQ(flat.source->SetImageInfo(&info), 0);
  ASSERT_EQ(RavECalcClickExposure(flat.source, RavZPoint(10, 10), &factor, 5, 5), 0);
  // The level factor over the brightest channel as read.
  RavZVector3 m;
  ASSERT_EQ(RavEMeasureAverageRGB(&m, flat.source, RavZPoint(10, 10), 5, 5), 0);
  EXPECT_NEAR(factor, 2.0 / std::max({m.x, m.y, m.z}), 1e-12);
  EXPECT_GT(factor, 2.0);
  EXPECT_EQ(RavECalcClickExposure(flat.source, RavZPoint(10, 10), nullptr, 5, 5), -1);

  FlatSource dark(2000, 16384, 16384);  // blue at 0.0305
  ASSERT_EQ(dark.source->SetImageInfo(&info), 0);
  EXPECT_EQ(RavECalcClickExposure(dark.source, RavZPoint(10, 10), &factor, 5, 5), -1);
}

}  // namespace
