#include "RavE/preprocess/RavEISDevelopOBSubtracter.h"

#include <gtest/gtest.h>

#include "preprocess_test_support.h"
#include "support/RavTestDemosaicScene.h"

namespace {

// The level index (0 red, 1 green of red rows, 2 green of blue rows, 3
// blue) of (x, y) in phase `phase`: the CFA code itself.
int32_t LevelIndex(int32_t x, int32_t y, int32_t phase) { return RavECFACodeAt(x, y, phase); }

TestImage Subtract(const TestImage& img, int32_t phase, const int32_t (&levels)[4], int32_t radius = 8,
              uint16_t white = 16383) {
  ImageSource src(img, RAVE_PIXEL_BAYER, phase, white);
  RavEISDevelopOBSubtracter stage;
  stage.SetLevels(levels[0], levels[1], levels[2], levels[3]);
  EXPECT_EQ(stage.SetParam(0, 0, radius), 0);
  EXPECT_EQ(stage.SetSource(src.container), 0);
  return Pull(stage, 1);
}

}  // namespace

TEST(DevelopOB, FlatAreasLoseTheirColoursLevel) {
  const int32_t levels[4] = {100, 110, 120, 130};
  for (int32_t phase = 0; phase < 4; ++phase) {
    SCOPED_TRACE(phase);
    const TestImage above(21, 19, 1, 1000);
    const TestImage out = Subtract(above, phase, levels);
    for (int32_t y = 0; y < 19; ++y)
      for (int32_t x = 0; x < 21; ++x) ASSERT_EQ(out.at(x, y), 1000 - levels[LevelIndex(x, y, phase)]);
    const TestImage below(21, 19, 1, 95);
    EXPECT_EQ(Subtract(below, phase, levels).v, std::vector<uint16_t>(21 * 19, 0));
  }
}

// Noise around the level: outputs stay non-negative while their mean is the
// signed mean, not the larger mean of clipped values.
TEST(DevelopOB, DarkNoiseKeepsItsSignedMean) {
  RavTestSceneRandom rng(11);
  const int32_t level = 200;
  const TestImage img = TestImage::Make(64, 48, 1, [&](int32_t, int32_t, int32_t) { return level + rng.range(-60, 80); });
  const int32_t levels[4] = {level, level, level, level};
  const TestImage out = Subtract(img, 0, levels, 4);
  double signedSum = 0, clippedSum = 0, outSum = 0;
  for (size_t i = 0; i < img.v.size(); ++i) {
    signedSum += img.v[i] - level;
    clippedSum += std::max(img.v[i] - level, 0);
    outSum += out.v[i];
  }
  const double n = static_cast<double>(img.v.size());
  EXPECT_NEAR(outSum / n, signedSum / n, 1.5);
  EXPECT_GT(clippedSum / n - signedSum / n, 10);
}

// A corrupt sample far above the channel value saturates rather than
// wrapping negative: it stays bright and leaves its window alone.
TEST(DevelopOB, CorruptSampleStaysBright) {
  TestImage img(24, 24, 1, 1000);
  img.at(10, 10) = 65535;
  const int32_t levels[4] = {100, 100, 100, 100};
  const TestImage out = Subtract(img, 0, levels);
  EXPECT_EQ(out.at(10, 10), 32767);  // stored as 32767; no negative in its window
  EXPECT_EQ(out.at(12, 10), 900);
  EXPECT_EQ(out.at(8, 8), 900);
}

TEST(DevelopOB, ParametersAndChannelValues) {
  RavEISDevelopOBSubtracter stage;
  for (int32_t r : {7, 0, -2, 256, 1}) EXPECT_EQ(stage.SetParam(0, 0, r), -1) << r;
  EXPECT_EQ(stage.GetRadius(), 8);
  EXPECT_EQ(stage.SetParam(0, 0, 254), 0);
  EXPECT_EQ(stage.SetParam(0, 0, 8), 0);

  ImageSource src(TestImage(8, 8, 1), RAVE_PIXEL_BAYER, 0, 4095);
  ASSERT_EQ(stage.SetSource(src.container), 0);
  stage.SetLevels(50, 100, 101, 5000);
  RavZChannelInfo ch;
  stage.GetChannelInfo(&ch);
  EXPECT_EQ(ch.ch[0], 0);  // 4095 - 5000, clamped
  EXPECT_EQ(ch.ch[1], 4095 - 101);
  EXPECT_EQ(ch.ch[2], 4095 - 50);
  EXPECT_EQ(ch.ch[3], 4095);

  // Channel values above 32767 fail the open; other formats are refused.
  ImageSource wide(TestImage(8, 8, 1), RAVE_PIXEL_BAYER, 0, 40000);
  RavEISDevelopOBSubtracter refusing;
  ASSERT_EQ(refusing.SetSource(wide.container), 0);
  const RavZRect r(0, 0, 8, 8);
  EXPECT_EQ(refusing.OpenSequentialRead(&r, nullptr), -1);
  ImageSource rgb(TestImage(8, 8, 3), RAVE_PIXEL_RGB48);
  EXPECT_EQ(refusing.SetSource(rgb.container), -1);
}

// Samples below the threshold are pushed down first: a lower signed sum
// scales the window's positive values further.
TEST(DevelopOB, PushDownBelowTheThreshold) {
  TestImage img(20, 20, 1, 110);
  img.at(10, 10) = 90;  // 10 below the level (the threshold with b = 1)
  ImageSource src(img, RAVE_PIXEL_BAYER, 0, 16383);
  RavEISDevelopOBSubtracter stage;
  stage.SetLevels(100, 100, 100, 100);
  ASSERT_EQ(stage.SetParam(1.0, 1.0, 2), 0);
  ASSERT_EQ(stage.SetSource(src.container), 0);
  const TestImage out = Subtract(img, 0, {100, 100, 100, 100}, 2);  // no push-down: -10 stored
  const TestImage pushed = Pull(stage, 1);                           // pushed to -20
  EXPECT_EQ(out.at(12, 10), 10 * 70 / 80);
  EXPECT_EQ(pushed.at(12, 10), 10 * 60 / 80);
  EXPECT_EQ(pushed.at(10, 10), 0);
  EXPECT_EQ(pushed.at(16, 10), 10);

  // Extreme levels and factors saturate instead of overflowing.
  RavEISDevelopOBSubtracter extreme;
  extreme.SetLevels(INT32_MIN, INT32_MAX, INT32_MIN, INT32_MAX);
  ASSERT_EQ(extreme.SetParam(-1e12, -1e12, 4), 0);
  ASSERT_EQ(extreme.SetSource(src.container), 0);
  int16_t status = -1;
  PullBytes(extreme, nullptr, &status);
  EXPECT_EQ(status, 0);
}
