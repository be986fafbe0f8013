#include "RavE/demosaic_core/RavEAlternationKernels.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

namespace {

TEST(RavEAlternationKernels, SingleChannelTests) {
  struct Case {
    uint16_t w[4];
    int32_t threshold;
    int32_t alternation;
    uint16_t smooth, mean;  // results of the 121 and mean kernels
    bool fires;
  } cases[] = {
      {{200, 100, 200, 100}, 15, 100, 150, 200, true},
      {{100, 200, 100, 200}, 15, 100, 150, 100, true},
      {{100, 150, 200, 120}, 0, -50, 150, 150, false},  // overlapping pairs
      {{200, 100, 200, 100}, 100, 100, 100, 100, false},  // equal to the threshold: no
      {{200, 100, 200, 100}, 99, 100, 150, 200, true},
      {{7, 7, 7, 7}, 0, 0, 7, 7, false},                     // flat window
      {{65535, 0, 65535, 0}, 15, 65535, 32767, 65535, true},  // full range
  };
  for (const Case& c : cases) {
    EXPECT_EQ(RavEAlternationValue(c.w[0], c.w[1], c.w[2], c.w[3]), c.alternation);
    uint8_t f1 = 0, f2 = 0;
    EXPECT_EQ(RavERemoveIsolatedValue121(c.w[0], c.w[1], c.w[2], c.w[3], c.threshold, &f1), c.smooth);
    EXPECT_EQ(RavERemoveIsolatedValueMean(c.w[0], c.w[1], c.w[2], c.w[3], c.threshold, &f2), c.mean);
    EXPECT_EQ(f1, c.fires ? 1 : 0);
    EXPECT_EQ(f2, c.fires ? 1 : 0);
    // The flag is never cleared by a kernel.
    uint8_t set = 1;
    RavERemoveIsolatedValue121(c.w[0], c.w[1], c.w[2], c.w[3], c.threshold, &set);
    EXPECT_EQ(set, 1);
  }
}

// A window whose three channels all alternate (200, 100, 200, 100), with W1
// carrying its own classification bytes and flags.
struct Window {
  _RAVEKX1xPIXEL r[4];
  Window() {
    for (int i = 0; i < 4; ++i) {
      const uint16_t v = (i % 2) ? 100 : 200;
      r[i] = {v, v, v, 0, 9, 9, 9, 0, 0, 0, 0};
    }
    r[1].flat = 0;
    r[1].mag = 77;
    r[1].dirHV = 30;
    r[1].dirDiag = 140;
    r[1].fixedH = 0;
    r[1].fixedV = 1;
    r[1].fixedRising = 2;
    r[1].fixedFalling = 3;
  }
};

TEST(RavEAlternationKernels, PixelKernelsTouchTheirChannelsAndKeepW1sOtherBytes) {
  using Kernel = _RAVEKX1xPIXEL* (*)(const RavEAltWindow<_RAVEKX1xPIXEL>&, _RAVEKX1xPIXEL*, int32_t, uint8_t*);
  struct Case {
    Kernel kernel;
    uint16_t c0, c1, c2;  // 150 smoothed, 200 the pair mean, 100 kept
  } cases[] = {
      {RavERemoveIsolatedPixelAll<_RAVEKX1xPIXEL>, 150, 150, 150},
      {RavERemoveIsolatedPixel01<_RAVEKX1xPIXEL>, 150, 200, 100},
      {RavFDCInterpolate01<_RAVEKX1xPIXEL>, 200, 150, 100},
      {RavFDCInterpolate02<_RAVEKX1xPIXEL>, 150, 100, 200},
      {RavERemoveIsolatedPixel02<_RAVEKX1xPIXEL>, 200, 100, 150},
      {RavERemoveIsolatedPixel12<_RAVEKX1xPIXEL>, 100, 150, 200},
      {RavFDCInterpolate12<_RAVEKX1xPIXEL>, 100, 200, 150},
  };
  const Window w;
  const auto window = RavEAltWindow<_RAVEKX1xPIXEL>::Consecutive(w.r);
  for (const Case& c : cases) {
    _RAVEKX1xPIXEL out;
    std::memset(&out, 0xAB, sizeof out);
    uint8_t flag = 0;
    EXPECT_EQ(c.kernel(window, &out, 15, &flag), &out);
    EXPECT_EQ(flag, 1);
    EXPECT_EQ(out.c0, c.c0);
    EXPECT_EQ(out.c1, c.c1);
    EXPECT_EQ(out.c2, c.c2);
    _RAVEKX1xPIXEL expect = w.r[1];
    expect.c0 = c.c0;
    expect.c1 = c.c1;
    expect.c2 = c.c2;
    EXPECT_EQ(std::memcmp(&out, &expect, sizeof out), 0);
    // At the threshold (300 is also the all-channel cost) nothing changes
    // and the flag stays clear.
    flag = 0;
    c.kernel(window, &out, 300, &flag);
    EXPECT_EQ(flag, 0);
    EXPECT_EQ(std::memcmp(&out, &w.r[1], sizeof out), 0);
  }
}

TEST(RavEAlternationKernels, DirectionCostSumsOnlyPositiveGaps) {
  Window w;
  // c0 alternates by 100, c1 overlaps (-50), c2 alternates by 10.
  const uint16_t c1[4] = {100, 150, 200, 120};
  const uint16_t c2[4] = {10, 0, 10, 0};
  for (int i = 0; i < 4; ++i) {
    w.r[i].c1 = c1[i];
    w.r[i].c2 = c2[i];
  }
  const auto window = RavEAltWindow<_RAVEKX1xPIXEL>::Consecutive(w.r);
  EXPECT_EQ(RavFDCDirectionCost(window), 110);
  // The all-channel kernel fires on the sum, not on single channels.
  _RAVEKX1xPIXEL out;
  uint8_t flag = 0;
  RavERemoveIsolatedPixelAll(window, &out, 109, &flag);
  EXPECT_EQ(flag, 1);
  EXPECT_EQ(out.c1, (100 + 300 + 200) / 4);
  flag = 0;
  RavERemoveIsolatedPixelAll(window, &out, 110, &flag);
  EXPECT_EQ(flag, 0);
}

TEST(RavEAlternationKernels, GatheredWindowAndDualPixelTwins) {
  // The same records gathered in reverse memory order, as a column window
  // would hand them over, and as dual-pixel records.
  const Window w;
  const RavEAltWindow<_RAVEKX1xPIXEL> gathered{&w.r[0], &w.r[1], &w.r[2], &w.r[3]};
  _RAVEKX1xSRPIXEL sr[4];
  for (int i = 0; i < 4; ++i) {
    std::memcpy(&sr[i], &w.r[i], sizeof w.r[i]);
    sr[i].dp1 = static_cast<uint16_t>(1000 + i);
    sr[i].dp2mean = static_cast<uint16_t>(2000 + i);
  }
  const auto srWindow = RavEAltWindowSR::Consecutive(sr);
  _RAVEKX1xPIXEL a;
  _RAVEKX1xSRPIXEL b;
  uint8_t fa = 0, fb = 0;
  RavFDCInterpolate12(gathered, &a, 15, &fa);
  RavFDCInterpolate12SR(srWindow, &b, 15, &fb);
  EXPECT_EQ(fa, fb);
  EXPECT_EQ(std::memcmp(&a, &b, sizeof a), 0);  // the shared fields agree
  EXPECT_EQ(b.dp1, 1001);
  EXPECT_EQ(b.dp2mean, 2001);
  EXPECT_EQ(RavFDCDirectionCostSR(srWindow), RavFDCDirectionCost(gathered));
  RavERemoveIsolatedPixelAllSR(srWindow, &b, 15, &fb);
  EXPECT_EQ(b.dp1, 1001);
}

TEST(RavEAlternationKernels, BlendPixelMovesColoursOnly) {
  _RAVEKX1xPIXEL source{1001, 0, 65535, 1, 2, 3, 4, 5, 6, 7, 8};
  struct Case {
    uint8_t w;
    uint16_t c0, c1, c2;
  } cases[] = {
      {0, 1000, 500, 0},       // nothing
      {4, 1001, 492, 1028},    // a distance of 1 still moves by 1; (4 x 500 + 254) / 255 = 8
      {128, 1001, 249, 32896},
      {255, 1001, 0, 65535},  // a copy
  };
  for (const Case& c : cases) {
    _RAVEKX1xPIXEL target{1000, 500, 0, 0, 0, 128, 128, 0, 0, 0, 0};
    RavEBlendPixel(&source, &target, c.w);
    EXPECT_EQ(target.c0, c.c0) << int{c.w};
    EXPECT_EQ(target.c1, c.c1) << int{c.w};
    EXPECT_EQ(target.c2, c.c2) << int{c.w};
    EXPECT_EQ(target.mag, 0);
    EXPECT_EQ(target.dirHV, 128);
  }
}

}  // namespace
