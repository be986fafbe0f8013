// Smart sharpening: the response curve, the impulse pull-back, coupling and
// the two stages together.
#include "fastdevelop/RavFSmartSharp.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>

#include "support/RavTestFastChain.h"

namespace {

_RavFSmartSharpParam SsDefaults() {
  _RavFSmartSharpParam p;
  RavFSmartSharp().GetDefaultParam(&p);
  return p;
}

// The correction of a detail whose eight neighbours carry the same detail.
int64_t SsEven(int32_t detail, const _RavFSmartSharpParam& p) {
  return RavFSmartSharp::Correction(detail, detail, detail, p);
}

uint16_t SsAt(RavTestFastImage& img, int32_t x, int32_t y, int32_t c) {
  return img.Row16(y)[static_cast<size_t>(x) * (img.info.pixelFormat / 16) + c];
}

}  // namespace

TEST(FastSmartSharpTest, DefaultBlockHasNineFields) {
  _RavFSmartSharpParam p = SsDefaults();
  const int32_t expected[9] = {0, 3, 32, 112, 128, 64, 200, -1, 0};
  EXPECT_EQ(std::memcmp(&p, expected, sizeof expected), 0);
  int32_t info[2] = {-1, -1};
  RavFSmartSharp s;
  ASSERT_EQ(s.Init(info), 0);
  EXPECT_EQ(info[1], 36);
}

TEST(FastSmartSharpTest, ResponseCurve) {
  const _RavFSmartSharpParam p = SsDefaults();
  struct Case {
    int32_t detail;
    int64_t correction;
  };
  const Case defaults[] = {{16, -8}, {30, -1}, {33, 0}, {80, 0}, {112, 0}, {152, 10}, {-16, 8}, {-152, -10}};
  for (const Case& c : defaults) EXPECT_EQ(SsEven(c.detail, p), c.correction) << c.detail;
  _RavFSmartSharpParam g = p;
  g.gain = 256;
  EXPECT_EQ(SsEven(80, g), 48);
  EXPECT_EQ(SsEven(200, g), 80 + 22);
  EXPECT_EQ(SsEven(-80, g), -48);
  g.negativeGain = 128;  // negative details take their own gain
  EXPECT_EQ(SsEven(-80, g), -24);
  EXPECT_EQ(SsEven(80, g), 48);
}

TEST(FastSmartSharpTest, ImpulsesArePulledBack) {
  _RavFSmartSharpParam p = SsDefaults();
  // +300 far above its second-largest neighbour (+20): 2 x 20 + 200 - 300.
  EXPECT_EQ(RavFSmartSharp::Correction(300, 20, -5, p), -60);
  // +100 within reach of +40 becomes +40 before the curve (gain 256: +8,
  // where the detail itself would give +68).
  p.gain = 256;
  EXPECT_EQ(RavFSmartSharp::Correction(100, 40, 0, p), 8);
  EXPECT_EQ(RavFSmartSharp::Correction(100, 100, 0, p), 68);
  // The negative side mirrors it.
  EXPECT_EQ(RavFSmartSharp::Correction(-100, 0, -40, p), -8);
}

// The neighbour search leaves out only the first most extreme neighbour.
TEST(FastSmartSharpTest, StageOnABrightPixelAndCoupling) {
  RavTestFastImage img(11, 9, 48);
  for (int32_t y = 0; y < 9; ++y)
    for (int32_t x = 0; x < 33; ++x) img.Row16(y)[x] = 1000;
  for (int32_t c = 0; c < 3; ++c) img.Row16(4)[5 * 3 + c] = 1100;
  RavFSmartSharp s;
  RavTestFastImage out;
  ASSERT_EQ(RavTestFastRun(img, {{&s, nullptr, 48}}, &out), 0);
  // Detail 100, neighbours 1000 - 1100/24 -> -4: pulled to -4, then m <= 0.
  EXPECT_EQ(SsAt(out, 5, 4, 0), 1096);
  EXPECT_EQ(SsAt(out, 0, 0, 0), 1000);

  // Coupling 256: every channel gets the mean of the three corrections.
  RavTestFastImage noisy(12, 10, 64);
  std::mt19937 rng(11);
  for (int32_t y = 0; y < 10; ++y)
    for (int32_t x = 0; x < 48; ++x) noisy.Row16(y)[x] = static_cast<uint16_t>(1500 + rng() % 400);
  _RavFSmartSharpParam p = SsDefaults();
  p.gain = 300;
  p.coupling = 256;
  RavFSmartSharp coupled;
  ASSERT_EQ(RavTestFastRun(noisy, {{&coupled, &p, 64}}, &out), 0);
  int32_t changed = 0;
  for (int32_t y = 0; y < 10; ++y)
    for (int32_t x = 0; x < 12; ++x) {
      const int32_t a0 = SsAt(out, x, y, 0) - SsAt(noisy, x, y, 0);
      ASSERT_EQ(SsAt(out, x, y, 1) - SsAt(noisy, x, y, 1), a0);
      ASSERT_EQ(SsAt(out, x, y, 2) - SsAt(noisy, x, y, 2), a0);
      ASSERT_EQ(SsAt(out, x, y, 3), SsAt(noisy, x, y, 3));
      changed += a0 != 0;
    }
  EXPECT_GT(changed, 0);
}

TEST(FastSmartSharpTest, LuminanceModeTouchesOnlyTheFourthChannel) {
  RavTestFastImage img(9, 8, 64);
  std::mt19937 rng(2);
  for (int32_t y = 0; y < 8; ++y)
    for (int32_t x = 0; x < 36; ++x) img.Row16(y)[x] = static_cast<uint16_t>(rng() % 4000);
  img.info.channelLayout = 5;
  _RavFSmartSharpParam p = SsDefaults();
  p.gain = 256;
  RavFSmartSharp s;
  RavTestFastImage out;
  ASSERT_EQ(RavTestFastRun(img, {{&s, &p, 64}}, &out), 0);
  bool luma = false;
  for (int32_t y = 0; y < 8; ++y)
    for (int32_t x = 0; x < 9; ++x) {
      for (int32_t c = 0; c < 3; ++c) ASSERT_EQ(SsAt(out, x, y, c), SsAt(img, x, y, c));
      luma |= SsAt(out, x, y, 3) != SsAt(img, x, y, 3);
    }
  EXPECT_TRUE(luma);
  // One pixel wide: every neighbour is the pixel's own column.
  RavTestFastImage thin(1, 6, 48);
  for (int32_t y = 0; y < 6; ++y)
    for (int32_t c = 0; c < 3; ++c) thin.Row16(y)[c] = static_cast<uint16_t>(1000 + 300 * (y & 1));
  RavFSmartSharp t;
  ASSERT_EQ(RavTestFastRun(thin, {{&t, &p, 48}}, &out), 0);
  EXPECT_EQ(out.info.width, 1);
  _RAVFIMAGEINFO bad = img.info;
  bad.pixelFormat = 112;
  EXPECT_EQ(t.Open(&bad, nullptr, RavTestFastImage::Read, nullptr), RAVF_ERR_FORMAT);
}
