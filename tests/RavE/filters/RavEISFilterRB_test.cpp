#include "RavE/filters/RavEISFilterRB.h"

#include <gtest/gtest.h>

#include "filters_test_support.h"

namespace {

uint16_t RBNoise(int32_t x, int32_t y, int32_t c) {
  return static_cast<uint16_t>((x * 7919 + y * 104729 + c * 1299709 + x * y * 31) % 60000);
}

// Channel values that grow with x: red 100 x, green 50 x + 7 y, blue 30 x.
uint16_t RampRGB(int32_t x, int32_t y, int32_t c) {
  return static_cast<uint16_t>(c == 2 ? 100 * x : c == 1 ? 50 * x + 7 * y : 30 * x);
}

}  // namespace

TEST(FilterRB, ZeroMagnificationLeavesBayerAndRgbUnchanged) {
  for (int32_t format : {17, 48, 47}) {
    const int32_t words = format == 17 ? 1 : 3;
    const TestPixels img = TestPixels::Make(20, 14, words, RBNoise);
    auto src = SourceOf(img, format);
    for (int32_t interpolation : {3, 5}) {
      RavEISFilterRB stage;
      stage.SetInterpolation(interpolation);
      ASSERT_EQ(stage.SetSource(src.container), 0);
      ASSERT_EQ(stage.SetMagnification(0, 0), 0);
      TestPixels out;
      ASSERT_EQ(PullRect(stage, RavZRect(0, 0, 20, 14), words, &out), 0) << format << "/" << interpolation;
      EXPECT_EQ(out.v, img.v) << format << "/" << interpolation;
    }
  }
}

TEST(FilterRB, RedMovesRadiallyAndGreenNever) {
  // Red 1.1 times the distance from the centre (20, 12): output column 30
  // reads source column 31; blue (0) stays.
  const TestPixels rgb = TestPixels::Make(40, 24, 3, RampRGB);
  auto src = SourceOf(rgb, 48);
  RavEISFilterRB stage;
  ASSERT_EQ(stage.SetSource(src.container), 0);
  ASSERT_EQ(stage.SetMagnification(0.05, 0), 0);
  TestPixels out;
  ASSERT_EQ(PullRect(stage, RavZRect(0, 0, 40, 24), 3, &out), 0);
  EXPECT_EQ(out.at(30, 12, 2), rgb.at(31, 12, 2));
  EXPECT_EQ(out.at(30, 12, 0), rgb.at(30, 12, 0));
  for (int32_t y = 0; y < 24; ++y)
    for (int32_t x = 0; x < 40; ++x) ASSERT_EQ(out.at(x, y, 1), rgb.at(x, y, 1)) << x << "," << y;

  // Bayer (red at even columns of even rows): the red site at (30, 12) takes
  // the mean of the red sites at columns 30 and 32, green sites pass.
  const TestPixels bayer = TestPixels::Make(40, 24, 1, [](int32_t x, int32_t y, int32_t) {
    return uint16_t(((x | y) & 1) ? 7 * x + 3 * y : 100 * x);
  });
  auto bsrc = SourceOf(bayer, 17);
  RavEISFilterRB bstage;
  ASSERT_EQ(bstage.SetSource(bsrc.container), 0);
  ASSERT_EQ(bstage.SetMagnification(0.05, 0.02), 0);
  ASSERT_EQ(PullRect(bstage, RavZRect(0, 0, 40, 24), 1, &out), 0);
  EXPECT_EQ(out.at(30, 12), 3100);
  for (int32_t y = 0; y < 24; ++y)
    for (int32_t x = 0; x < 40; ++x)
      if ((x + y) & 1) {
        ASSERT_EQ(out.at(x, y), bayer.at(x, y)) << x << "," << y;
      }
}

TEST(FilterRB, PatternsWithoutBayerPhasePassThrough) {
  const TestPixels img = TestPixels::Make(20, 14, 1, RBNoise);
  auto src = SourceOf(img, 17);
  src.source->SetBayer(5);
  RavEISFilterRB stage;
  ASSERT_EQ(stage.SetSource(src.container), 0);
  ASSERT_EQ(stage.SetMagnification(0.05, -0.05), 0);
  TestPixels out;
  ASSERT_EQ(PullRect(stage, RavZRect(0, 0, 20, 14), 1, &out), 0);
  EXPECT_EQ(out.v, img.v);
}

TEST(FilterRB, InterpolationFourAndFiveWidenTheWindow) {
  const TestPixels img = TestPixels::Make(40, 30, 1, RBNoise);
  auto src = SourceOf(img, 17);
  int32_t margins[3] = {0, 0, 0};
  const int32_t interpolations[3] = {3, 4, 5};
  for (int32_t k = 0; k < 3; ++k) {
    RavEISFilterRB stage;
    stage.SetInterpolation(interpolations[k]);
    ASSERT_EQ(stage.SetSource(src.container), 0);
    ASSERT_EQ(stage.SetMagnification(0.01, -0.01), 0);
    TestPixels out;
    ASSERT_EQ(PullRect(stage, RavZRect(0, 0, 40, 30), 1, &out), 0) << interpolations[k];
    margins[k] = stage.GetPassMarginX();
  }
  EXPECT_EQ(margins[1], margins[0] + 4);
  EXPECT_EQ(margins[2], margins[1]);
}

TEST(FilterRB, TheCentreInForceAtTheModelSetterHolds) {
  const TestPixels rgb = TestPixels::Make(40, 24, 3, RampRGB);
  auto src = SourceOf(rgb, 48);
  RavEISFilterRB stage;
  ASSERT_EQ(stage.SetSource(src.container), 0);
  ASSERT_EQ(stage.SetCenter(0.25, 0.5), 0);
  ASSERT_EQ(stage.SetMagnification(0.05, 0), 0);
  TestPixels before;
  ASSERT_EQ(PullRect(stage, RavZRect(0, 0, 40, 24), 3, &before), 0);
  EXPECT_EQ(before.at(10, 12, 2), rgb.at(10, 12, 2));  // red still at (W/4, H/2)
  EXPECT_NE(before.at(20, 12, 2), rgb.at(20, 12, 2));
  // Afterwards the centre is stored (and keyed) but the tables keep theirs.
  RavZCacheManKey k1, k2;
  ASSERT_EQ(stage.GetCacheManKey(&k1, nullptr, nullptr), 0);
  ASSERT_EQ(stage.SetCenter(0.5, 0.5), 0);
  ASSERT_EQ(stage.GetCacheManKey(&k2, nullptr, nullptr), 0);
  EXPECT_NE(k1.GetValue(), k2.GetValue());
  TestPixels after;
  ASSERT_EQ(PullRect(stage, RavZRect(0, 0, 40, 24), 3, &after), 0);
  EXPECT_EQ(after.v, before.v);
  EXPECT_EQ(stage.SetCenter(1.0000001, 0.5), -1);
}

TEST(FilterRB, CurvesComposeWithTheCameraCurve) {
  auto src = RavTestMemorySourceHolder(48, 6, 40, 24, nullptr, 1);
  RavEISFilterRB stage;
  ASSERT_EQ(stage.SetSource(src.container), 0);
  const _RAVZVECTOR2 cam[3] = {{0, 0}, {1, 0.01}, {2, 0.02}};
  RavZCurve camera;
  ASSERT_EQ(camera.SetPoints(cam, 3, false), 0);
  // No user curve: the camera curve, sampled every 0.01, amount 1.
  ASSERT_EQ(stage.SetCurves(0, 0, nullptr, nullptr, &camera, nullptr), 0);
  EXPECT_EQ(stage.GetRedAmount(), 1.0);
  EXPECT_EQ(stage.GetRedCurve().GetCount(), 201);
  EXPECT_EQ(stage.GetBlueCurve().GetCount(), 0);
  // Coefficients: the linear ratio 0.01 c composed after the camera's.
  const double red = 1.0;
  ASSERT_EQ(stage.SetCoefficients(2.0, 1.0, &red, nullptr, &camera, nullptr), 0);
  EXPECT_EQ(stage.GetRedAmount(), 1.0);
  RavZCurve composed = stage.GetRedCurve();
  // x (1 + 0.01 x) after x (1 + 0.02 x): at x = 1 the ratio is about 0.04.
  EXPECT_NEAR(composed.EvaluateLinear(1.0, false), 1.01 * (1 + 0.02 * 1.01) - 1, 1e-3);
  // Blue: a null coefficient is the zero line, kept without a camera curve.
  for (int32_t i = 0; i < stage.GetBlueCurve().GetCount(); ++i) EXPECT_EQ(stage.GetBlueCurve().GetPoints()[i].y, 0);
  RavEISFilterRB noSource;
  EXPECT_EQ(noSource.SetMagnification(0.1, 0.1), -1);
  EXPECT_EQ(noSource.GetRedAmount(), 0.0);
  auto mono = RavTestMemorySourceHolder(16, 2, 8, 8, nullptr, 1);
  EXPECT_EQ(RavEISFilterRB().SetSource(mono.container), -1);
}
