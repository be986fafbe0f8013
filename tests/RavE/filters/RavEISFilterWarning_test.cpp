// The exposure-warning stage: flags of 48-bit and 32-bit pixels.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "RavE/filters/RavEISFilterWarning.h"
#include "support/RavTestStageRun.h"

namespace {

struct WarningCase {
  double under, over, zero;
  uint16_t b, g, r;
  uint8_t flags;
};

// One 48-bit pixel (maxima 65535) through a warning stage with the ratios.
_RAVEWARNINGPIXEL48 WarnOne(const WarningCase& c) {
  const _RAVZPIXEL48 px{{c.b, c.g, c.r}};
  RavTestChain chain(48, 6, &px, 1, 1);
  chain.Source()->SetWhite(65535, 65535, 65535);
  auto* stage = new RavEISFilterWarning;
  EXPECT_EQ(stage->SetWarningLevel(c.under, c.over, c.zero), 0);
  EXPECT_EQ(chain.Add(stage), 0);
  _RAVEWARNINGPIXEL48 out;
  std::memset(&out, 0xAA, sizeof out);  // the stage must write every byte
  const RavZRect r(0, 0, 1, 1);
  EXPECT_EQ(stage->OpenSequentialRead(&r, nullptr), 0);
  EXPECT_EQ(stage->GetLine(&out), 0);
  EXPECT_EQ(stage->CloseSequentialRead(), 0);
  return out;
}

TEST(RavEISFilterWarning, FlagsOf48BitPixels) {
  const WarningCase cases[] = {
      // The defaults: under 0, over 1, zero-channel off.
      {0.0, 1.0, -1.0, 0, 0, 0, 0x81},
      {0.0, 1.0, -1.0, 65535, 100, 100, 0x41},
      {0.0, 1.0, -1.0, 100, 100, 100, 0x01},
      {0.0, 1.0, -1.0, 0, 0, 65535, 0x11},  // never an empty-channel bit while it is off
      // Zero-channel ratio 0.5: channel 0 empty beside a bright channel 1.
      {0.0, 1.0, 0.5, 0, 40000, 10, 0x09},
      {0.0, 1.0, 0.5, 40000, 0, 0, 0x07},
      // Under and zero-channel off: only the examined and over bits.
      {-1.0, 1.0, -1.0, 0, 0, 65535, 0x11},
      // Everything off but examination.
      {-1.0, -1.0, -1.0, 0, 0, 0, 0x01},
      // A dark ratio of 0.1: every channel at or below 6554.
      {0.1, 1.0, -1.0, 6554, 6554, 6554, 0x81},
      {0.1, 1.0, -1.0, 6554, 6555, 6554, 0x01},
  };
  for (const WarningCase& c : cases) {
    const _RAVEWARNINGPIXEL48 out = WarnOne(c);
    EXPECT_EQ(out.flags, c.flags) << c.under << " " << c.over << " " << c.zero << " (" << c.b << ", " << c.g
                                  << ", " << c.r << ")";
    EXPECT_EQ(out.ch[0], c.b);
    EXPECT_EQ(out.ch[1], c.g);
    EXPECT_EQ(out.ch[2], c.r);
    EXPECT_EQ(out.spare, 0);
  }
}

TEST(RavEISFilterWarning, ThirtyTwoBitPixelsKeepTheirFormatAndUnmarkedPixels) {
  // Maxima 255: the over threshold is 255.
  const uint8_t px[3][4] = {{255, 1, 2, 255}, {255, 1, 2, 0}, {0, 0, 0, 7}};
  RavTestChain chain(32, 4, px, 3, 1);
  chain.Source()->SetWhite(255, 255, 255);
  auto* stage = new RavEISFilterWarning;
  ASSERT_EQ(chain.Add(stage), 0);
  EXPECT_EQ(stage->GetPixelFormat(), 32);
  EXPECT_EQ(stage->GetBytesPerPixel(), 4);
  int16_t st = -1;
  const auto out = RavTestPull<uint32_t>(stage, nullptr, &st);
  ASSERT_EQ(st, 0);
  EXPECT_EQ(out[0], 0x41020100u | 0xFFu);  // examined and clipped channel 0
  EXPECT_EQ(out[1], 0x00020100u | 0xFFu);  // a fourth byte of 0 is not examined
  EXPECT_EQ(out[2], 0x81000000u);
}

TEST(RavEISFilterWarning, FormatsAndSettings) {
  const uint16_t bayer[4] = {1, 2, 3, 4};
  RavTestMemorySourceHolder mono(17, 2, 2, 2, bayer, 2);
  RavEISFilterWarning stage;
  EXPECT_EQ(stage.SetSourceRaw(mono.source), -1);
  EXPECT_EQ(stage.GetPixelFormat(), 0);
  const _RAVZPIXEL48 px[1] = {};
  RavTestMemorySourceHolder rgb(48, 6, 1, 1, px, 1);
  EXPECT_EQ(stage.SetSource(rgb.container), 0);
  EXPECT_EQ(stage.GetPixelFormat(), RAVE_PIXEL_WARNING48);
  EXPECT_EQ(stage.GetBitsPerPixel(), 64);
  // Ratios that are not numbers are refused.
  EXPECT_EQ(stage.SetWarningLevel(NAN, 1.0, -1.0), -1);
  EXPECT_EQ(stage.GetUnderRatio(), 0.0);
  // The ratios enter the cache key.
  RavZCacheManKey a;
  ASSERT_EQ(stage.GetCacheManKey(&a, nullptr, nullptr), 0);
  ASSERT_EQ(stage.SetWarningLevel(0.0, 0.9, -1.0), 0);
  RavZCacheManKey b;
  ASSERT_EQ(stage.GetCacheManKey(&b, nullptr, nullptr), 0);
  EXPECT_NE(a.GetValue(), b.GetValue());
}

}  // namespace
