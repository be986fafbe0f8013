// The colour noise stages.
#include "fastdevelop/RavFNoiseCut.h"

#include <gtest/gtest.h>

#include <random>

#include "support/RavTestFastChain.h"

namespace {

RavTestFastImage NcImage(int32_t w, int32_t h, int32_t format, uint16_t value) {
  RavTestFastImage img(w, h, format);
  const int32_t nch = format / 16;
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w * nch; ++x) img.Row16(y)[x] = value;
  return img;
}

RavTestFastImage NcRandom(int32_t w, int32_t h, int32_t format, uint32_t seed) {
  RavTestFastImage img(w, h, format);
  std::mt19937 rng(seed);
  const int32_t nch = format / 16;
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w * nch; ++x) img.Row16(y)[x] = static_cast<uint16_t>(1000 + rng() % 3000);
  return img;
}

uint16_t& NcAt(RavTestFastImage& img, int32_t x, int32_t y, int32_t c) {
  return img.Row16(y)[static_cast<size_t>(x) * (img.info.pixelFormat / 16) + c];
}

RavTestFastImage RunNoiseCut(RavTestFastImage& in, const _RavFNoiseCutParam& p) {
  RavFNoiseCut nc;
  RavTestFastImage out;
  EXPECT_EQ(RavTestFastRun(in, {{&nc, &p, in.info.pixelFormat}}, &out), 0);
  return out;
}

}  // namespace

TEST(FastNoiseCutTest, UniformAndZeroMixAreIdentities) {
  for (int32_t format : {48, 64}) {
    RavTestFastImage flat = NcImage(12, 9, format, 2222);
    EXPECT_EQ(RunNoiseCut(flat, {255, 30, 128, 30, 30}).bytes, flat.bytes);
    RavTestFastImage noisy = NcRandom(12, 9, format, 3);
    EXPECT_EQ(RunNoiseCut(noisy, {0, 30, 128, 0, 30}).bytes, noisy.bytes);
    EXPECT_NE(RunNoiseCut(noisy, {128, 30, 128, 0, 30}).bytes, noisy.bytes);
  }
}

// A pixel 10 above a flat field of 1000: R = 1442, its 48 neighbours weigh
// (1442 - 30) / 4 = 353, itself 360; the smoothed colour is 1000.
TEST(FastNoiseCutTest, MixBlendsTowardTheSmoothedColour) {
  RavTestFastImage img = NcImage(9, 9, 48, 1000);
  for (int32_t c = 0; c < 3; ++c) NcAt(img, 4, 4, c) = 1010;
  RavTestFastImage full = RunNoiseCut(img, {255, 30, 128, 0, 30});
  EXPECT_EQ(NcAt(full, 4, 4, 1), 1000);
  RavTestFastImage half = RunNoiseCut(img, {128 + 256, 30, 128, 0, 30});  // the low byte counts
  EXPECT_EQ(NcAt(half, 4, 4, 1), 1010 - 6);  // ceil(128 x 10 / 255)
}

// J = 48 positions lie beyond E, u = (48 - 43) x 30 / 3 = 50: the pixel moves
// 50/255 of the way toward its eight neighbours' mean.
TEST(FastNoiseCutTest, OutlierMovesTowardItsNeighbours) {
  RavTestFastImage img = NcImage(9, 9, 64, 1000);
  for (int32_t c = 0; c < 3; ++c) NcAt(img, 4, 4, c) = 4000;
  NcAt(img, 4, 4, 3) = 777;
  RavTestFastImage out = RunNoiseCut(img, {128, 30, 128, 30, 30});
  for (int32_t c = 0; c < 3; ++c) EXPECT_EQ(NcAt(out, 4, 4, c), 4000 - 589) << c;  // ceil(50 x 3000 / 255)
  EXPECT_EQ(NcAt(out, 4, 4, 3), 777);
  // Without it the far neighbours form the negative lobe, held to a quarter
  // of the positive weight (the pixel's own 360): (360 x 4000 - 90 x 1000 /
  // 128) / 360 = 3998.
  RavTestFastImage off = RunNoiseCut(img, {128, 30, 128, 0, 30});
  EXPECT_EQ(NcAt(off, 4, 4, 0), 3998);
}

TEST(FastNoiseCutTest, FourthChannelPassesAndOpenChecks) {
  RavTestFastImage img = NcRandom(16, 12, 64, 9);
  RavTestFastImage out = RunNoiseCut(img, {200, 255, 1, 10, 10});
  for (int32_t y = 0; y < 12; ++y)
    for (int32_t x = 0; x < 16; ++x) ASSERT_EQ(NcAt(out, x, y, 3), NcAt(img, x, y, 3));
  RavFNoiseCut nc;
  _RAVFIMAGEINFO info = img.info;
  const _RavFNoiseCutParam extreme{0, INT32_MAX, -5, INT32_MAX, INT32_MIN};
  ASSERT_EQ(nc.Open(&info, nullptr, RavTestFastImage::Read, &extreme), 0);
  EXPECT_EQ(nc.GetColourRange(), 12261);
  EXPECT_EQ(nc.GetOutlierRange(), 1);
  info.pixelFormat = 32;
  EXPECT_EQ(nc.Open(&info, nullptr, RavTestFastImage::Read, nullptr), RAVF_ERR_FORMAT);
  info.pixelFormat = 64;
  info.unsupportedLayout = 1;
  EXPECT_EQ(nc.Open(&info, nullptr, RavTestFastImage::Read, nullptr), RAVF_ERR_LAYOUT);
  RavFDevelopOLNoiseCut ol;
  EXPECT_EQ(ol.Open(&info, nullptr, RavTestFastImage::Read, nullptr), RAVF_ERR_LAYOUT);
  info.unsupportedLayout = 0;
  info.pixelFormat = 48;
  EXPECT_EQ(ol.Open(&info, nullptr, RavTestFastImage::Read, nullptr), RAVF_ERR_FORMAT);
}

// The kernel's gain 4109/4096 with truncation in each pass: 4000 -> 4012 ->
// 4024 inside; the five outer columns stay.
TEST(FastOLNoiseCutTest, UniformGainAndFrame) {
  RavTestFastImage img = NcImage(20, 16, 64, 4000);
  for (int32_t y = 0; y < 16; ++y)
    for (int32_t x = 0; x < 20; ++x) NcAt(img, x, y, 3) = static_cast<uint16_t>(x * 7 + y);
  RavFDevelopOLNoiseCut ol;
  RavTestFastImage out;
  ASSERT_EQ(RavTestFastRun(img, {{&ol, nullptr, 64}}, &out), 0);
  for (int32_t y = 0; y < 16; ++y)
    for (int32_t x = 0; x < 20; ++x) {
      const bool frame = x < 5 || x >= 15;
      for (int32_t c = 0; c < 3; ++c) ASSERT_EQ(NcAt(out, x, y, c), frame ? 4000 : 4024) << x << "," << y;
      ASSERT_EQ(NcAt(out, x, y, 3), x * 7 + y);
    }
}

TEST(FastOLNoiseCutTest, NarrowLinesAreCopiedAndSignsClamp) {
  for (int32_t w : {3, 10}) {
    RavTestFastImage img = NcRandom(w, 14, 64, static_cast<uint32_t>(w));
    RavFDevelopOLNoiseCut ol;
    RavTestFastImage out;
    ASSERT_EQ(RavTestFastRun(img, {{&ol, nullptr, 64}}, &out), 0);
    EXPECT_EQ(out.bytes, img.bytes) << w;
  }
  // A bright line between dark ones overshoots below 0 beside it: clamped.
  RavTestFastImage img = NcImage(24, 16, 64, 0);
  for (int32_t y = 0; y < 16; ++y)
    for (int32_t c = 0; c < 3; ++c) NcAt(img, 12, y, c) = 65535;
  RavFDevelopOLNoiseCut ol;
  RavTestFastImage out;
  ASSERT_EQ(RavTestFastRun(img, {{&ol, nullptr, 64}}, &out), 0);
  EXPECT_EQ(NcAt(out, 10, 8, 0), 0);     // -492/4096 of the peak
  EXPECT_EQ(NcAt(out, 11, 8, 0), 9051);  // 564 x 65535 / 4096 = 9023, then the column gain
  EXPECT_EQ(NcAt(out, 12, 8, 0), 56096);  // 3495 x 65535 / 4096 = 55919, then the column gain
}
