/*
 * Checks a noise filter that replaces a sample by an average of window samples close to it in
 * value, grouped into bins. A TestImage is wrapped in an ImageSource, the stage takes its
 * container through SetSource, and Pull reads the filtered image back for comparison. Where a case
 * sets parameters, it does so before linking the source. Refusals are told apart by where they
 * come: from a setter, or only once OpenSequentialRead starts a pass.
 */
#include "RavE/preprocess/RavEISDevelopNR2.h"

#include <gtest/gtest.h>

#include <cstring>

#include "RavE/demosaic_core/RavEDemosaicPixels.h"
#include "preprocess_test_support.h"
#include "support/RavTestDemosaicScene.h"

// Passing -1 for range or radius asks for the value derived from the level. Levels below 50, down
// to INT32_MIN, still give range 0 and radius 4.
TEST(DevelopNR2, ParametersFollowTheLevel) {
  struct Case {
    int32_t level;
    double range;
    int32_t radius;
  } cases[] = {{50, 0, 4}, {100, 0.05, 6}, {200, 0.1, 8}, {10, 0, 4}, {INT32_MIN, 0, 4}};
  for (const Case& c : cases) {
    RavEISDevelopNR2 stage;
    ASSERT_EQ(stage.SetParam(c.level, -1, -1), 0);
    EXPECT_DOUBLE_EQ(stage.GetRange(), c.range) << c.level;
    EXPECT_EQ(stage.GetRadius(), c.radius) << c.level;
  }
  // Explicit values win over the level: level 100 alone would give 0.05 and 6.
  RavEISDevelopNR2 stage;
  EXPECT_EQ(stage.SetParam(100, 0.2, 64), 0);
  EXPECT_EQ(stage.GetRadius(), 64);
  EXPECT_EQ(stage.GetRange(), 0.2);
  // 64 is the largest radius taken; a refused call leaves the earlier one in place.
  EXPECT_EQ(stage.SetParam(100, 0.2, 65), -1);
  EXPECT_EQ(stage.GetRadius(), 64);
}

TEST(DevelopNR2, FlatWindowsPassInEveryFormat) {
  struct Case {
    int32_t format, channels, level;
  } cases[] = {{RAVE_PIXEL_BAYER, 1, 100}, {RAVE_PIXEL_RGB48, 3, 100}, {kRavEPixelFormatKX1x, 7, 100},
               {RAVE_PIXEL_BAYER, 1, 4000}, {RAVE_PIXEL_RGB48, 3, 4000}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.format << " level " << c.level);
    // Each channel has its own flat value, so mixing channels would show. At level 100 the radius
    // is 6 and a window spans 13 rows, more than the image's 11, so each one reaches past the top
    // or bottom edge.
    const TestImage img = TestImage::Make(17, 11, c.channels, [](int32_t, int32_t, int32_t k) { return 2000 + 7 * k; });
    ImageSource src(img, c.format, 1);
    RavEISDevelopNR2 stage;
    ASSERT_EQ(stage.SetParam(c.level, -1, -1), 0);
    ASSERT_EQ(stage.SetSource(src.container), 0);
    EXPECT_EQ(Pull(stage, c.channels).v, img.v);
  }
}

// Range 0: the spike's own bin holds one sample (not trusted), so the
// widening takes the nearest populated bin, here the few samples at 35000
// rather than the many at 1000.
TEST(DevelopNR2, SpikeTakesTheNearestPopulatedBins) {
  TestImage img(24, 24, 1, 1000);
  img.at(12, 12) = 20000;  // red in phase 0
  // Level 50 gives radius 4, and each bright sample lies exactly 4 away on one axis, so the
  // window's outermost rows and columns must count. The coordinates are all even, which keeps them
  // red like the spike. From 20000, 35000 is 15000 away and 1000 is 19000.
  img.at(10, 8) = img.at(16, 14) = 35000;
  img.at(14, 16) = 35002;
  ImageSource src(img, RAVE_PIXEL_BAYER, 0);
  RavEISDevelopNR2 stage;
  ASSERT_EQ(stage.SetParam(50, -1, -1), 0);
  ASSERT_EQ(stage.SetSource(src.container), 0);
  const TestImage out = Pull(stage, 1);
  // 105002 / 3 is 35000.67, cut to 35000; the spike itself has no share in the mean.
  EXPECT_EQ(out.at(12, 12), (35000 * 2 + 35002) / 3);
  // This red sample has the spike and two bright samples in its window, but its own bin is well
  // filled, so no widening happens.
  EXPECT_EQ(out.at(12, 14), 1000);
}

TEST(DevelopNR2, EdgesSurviveAndNoiseShrinks) {
  RavTestSceneRandom rng(5);
  const TestImage img = TestImage::Make(40, 20, 3, [&](int32_t x, int32_t, int32_t) {
    return (x < 20 ? 10000 : 40000) + rng.range(-40, 40);
  });
  ImageSource src(img, RAVE_PIXEL_RGB48);
  RavEISDevelopNR2 stage;
  ASSERT_EQ(stage.SetParam(100, -1, -1), 0);
  ASSERT_EQ(stage.SetSource(src.container), 0);
  const TestImage out = Pull(stage, 3);
  int64_t inSpread = 0, outSpread = 0;
  for (int32_t y = 0; y < 20; ++y)
    for (int32_t x = 0; x < 40; ++x)
      for (int32_t c = 0; c < 3; ++c) {
        const int32_t level = x < 20 ? 10000 : 40000;
        // An average taken from one side of the edge cannot leave the noise's own bound of 40,
        // while samples across the edge are about 30000 off.
        ASSERT_LE(std::abs(out.at(x, y, c) - level), 40) << x << "," << y;
        inSpread += std::abs(img.at(x, y, c) - level);
        outSpread += std::abs(out.at(x, y, c) - level);
      }
  // The total deviation must fall to less than half; the bound above would also hold for an
  // unfiltered copy.
  EXPECT_LT(outSpread * 2, inSpread);
}

TEST(DevelopNR2, BayerRadiusRecordsAndRefusals) {
  const TestImage img = TestImage::Make(20, 12, 1, [](int32_t x, int32_t y, int32_t) { return x * 100 + y; });
  ImageSource src(img, RAVE_PIXEL_BAYER);
  RavEISDevelopNR2 stage;
  // The odd radius 5 reads back as 6 once the pass is open, and the window margins follow the
  // radius in use, not the one asked for.
  ASSERT_EQ(stage.SetParam(100, -1, 5), 0);
  ASSERT_EQ(stage.SetSource(src.container), 0);
  const RavZRect r(0, 0, 20, 12);
  ASSERT_EQ(stage.OpenSequentialRead(&r, nullptr), 0);
  EXPECT_EQ(stage.GetRadius(), 6);
  EXPECT_EQ(stage.GetWindowMarginX(), 6);
  EXPECT_EQ(stage.GetWindowMarginY(), 6);
  ASSERT_EQ(stage.CloseSequentialRead(), 0);

  // 4010: the colours are filtered, the record's other bytes copied.
  TestImage rec = TestImage::Make(9, 7, 7, [](int32_t x, int32_t y, int32_t k) {
    // The colours step by 50 so that there is something to smooth; the other values differ at
    // every position, so a shifted or swapped copy would show.
    return k < 3 ? 3000 + 50 * ((x + y + k) % 3) : 0x1000 * k + 16 * x + y;
  });
  ImageSource recSrc(rec, kRavEPixelFormatKX1x);
  RavEISDevelopNR2 onRecords;
  ASSERT_EQ(onRecords.SetParam(200, -1, -1), 0);
  ASSERT_EQ(onRecords.SetSource(recSrc.container), 0);
  const TestImage out = Pull(onRecords, 7);
  bool smoothed = false;
  for (int32_t y = 0; y < 7; ++y)
    for (int32_t x = 0; x < 9; ++x) {
      for (int32_t k = 3; k < 7; ++k) ASSERT_EQ(out.at(x, y, k), rec.at(x, y, k));
      smoothed |= out.at(x, y, 0) != rec.at(x, y, 0);
    }
  EXPECT_TRUE(smoothed);

  // A channel maximum of 0 would divide by zero: the open fails.
  ImageSource dark(img, RAVE_PIXEL_BAYER, 0, 0);
  RavEISDevelopNR2 refusing;
  ASSERT_EQ(refusing.SetSource(dark.container), 0);
  EXPECT_EQ(refusing.OpenSequentialRead(&r, nullptr), -1);
  // Formats: 560 is taken as a source but fails the open; 64 is refused.
  ImageSource ucs(TestImage(4, 4, 3), 560);
  // The stage takes a new source after a failed open.
  ASSERT_EQ(refusing.SetSource(ucs.container), 0);
  const RavZRect small(0, 0, 4, 4);
  EXPECT_EQ(refusing.OpenSequentialRead(&small, nullptr), -1);
  ImageSource rgba(TestImage(4, 4, 4), RAVE_PIXEL_RGBA64);
  EXPECT_EQ(refusing.SetSource(rgba.container), -1);
}
