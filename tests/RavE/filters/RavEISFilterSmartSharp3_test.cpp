#include "RavE/filters/RavEISFilterSmartSharp3.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "RavE/filters/RavEISFilterGaussianPreprocess.h"
#include "RavE/filters/RavEISFilterSmartSharp3First.h"
#include "RavE/filters/RavEISFilterSmartSharp3Second.h"
#include "RavZ/foundation/RavZPixel48.h"
#include "support/RavTestPlainSimd.h"
#include "support/RavTestStageRun.h"

namespace {

using Px = _RAVZPIXEL48;
constexpr double kSharpE = 2.718281828459045;

// First -> Second -> SmartSharp3 behind a 48-bit source, with the example
// setting of sharpness 0 at ISO 100 for model 5.
struct Sharpen {
  Sharpen(const std::vector<Px>& pixels, int32_t w, int32_t h) : chain(48, pixels, w, h) {
    chain.Source()->SetWhite(65535, 65535, 65535);
    first = new RavEISFilterSmartSharp3First;
    second = new RavEISFilterSmartSharp3Second;
    last = new RavEISFilterSmartSharp3;
    second->SetLimit(0.0, 1);
    last->SetParam(543, 0.0, 60, 256, -128, 271, 64);
    EXPECT_EQ(chain.Add(first), 0);
    EXPECT_EQ(chain.Add(second), 0);
    EXPECT_EQ(chain.Add(last), 0);
  }
  RavTestChain chain;
  RavEISFilterSmartSharp3First* first;
  RavEISFilterSmartSharp3Second* second;
  RavEISFilterSmartSharp3* last;
};

// One 4024 record per pixel: sample 1000, the given details.
std::vector<_RAVESHARPDIFFPIXEL> Details(const std::vector<int16_t>& d) {
  std::vector<_RAVESHARPDIFFPIXEL> rec(d.size());
  for (size_t i = 0; i < d.size(); ++i) rec[i] = {{1000, 1000, 1000}, {d[i], d[i], d[i]}};
  return rec;
}

}  // namespace

TEST(RavEISFilterSmartSharp3, FlatAreasAndHardStepsOfTheExample) {
  const int32_t w = 12, h = 8;
  Sharpen flat(std::vector<Px>(w * h, Px{{3000, 20000, 50000}}), w, h);
  int16_t st = -1;
  const auto out = RavTestPull<Px>(flat.last, nullptr, &st);
  ASSERT_EQ(st, 0);
  for (const Px& p : out) {
    ASSERT_EQ(p.ch[0], 3000);
    ASSERT_EQ(p.ch[1], 20000);
    ASSERT_EQ(p.ch[2], 50000);
  }
  // A 0 / 65535 step: the overshoot saturates instead of wrapping.
  std::vector<Px> step(w * h);
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x) {
      const uint16_t v = x < w / 2 ? 0 : 65535;
      step[y * w + x] = Px{{v, v, v}};
    }
  Sharpen edge(step, w, h);
  const auto sharp = RavTestPull<Px>(edge.last, nullptr, &st);
  ASSERT_EQ(st, 0);
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x) EXPECT_EQ(sharp[y * w + x].ch[0], step[y * w + x].ch[0]) << x;
  EXPECT_EQ(edge.second->GetChannelLevel(), 65535);
}

TEST(RavEISFilterSmartSharp3, PeakLimiting) {
  // Channel level 4096 and p = 100 give the allowance A = 2000; T = 0.
  // The centre of a 3 x 3 block of details: the neighbours hold `fill`,
  // two of them the given highs.
  struct Case {
    int16_t centre, fill, high1, high2;
    int16_t limited, reversal;
  };
  const Case cases[] = {
      {700, 0, 1200, 800, 700, 0},               // not above the second highest: kept
      {2500, 0, 1200, 800, 800, 0},              // D - h2 = 1700 < A: clipped to h2
      {3300, 0, 1200, 800, 300, 0},              // A + 500 above h2: h2 - 500
      {6000, 0, 1200, 800, -2400, 2400},         // folded below zero: reversal marked
      {3000, -1500, -1500, -1500, -3000, 3000},  // never below -D
      {-3300, 0, -1200, -800, -300, 0},          // the mirror image
  };
  for (const Case& k : cases) {
    std::vector<int16_t> d(9, k.fill);
    d[4] = k.centre;
    d[0] = k.high1;
    d[8] = k.high2;
    RavTestChain chain(RAVE_PIXEL_SHARPDIFF, Details(d), 3, 3);
    auto* second = new RavEISFilterSmartSharp3Second;
    second->SetLimit(0.0, 100);
    const RavZChannelInfo level{{4096, 4096, 4096, 0}};
    second->SetChannelLevel(&level);
    ASSERT_EQ(chain.Add(second), 0);
    int16_t st = -1;
    const auto out = RavTestPull<_RAVESHARPLIMITPIXEL>(second, nullptr, &st);
    ASSERT_EQ(st, 0);
    EXPECT_EQ(out[4].limited[1], k.limited) << k.centre;
    EXPECT_EQ(out[4].reversal[1], k.reversal) << k.centre;
  }
}

TEST(RavEISFilterSmartSharp3, PeakLimitingVectorFormGivesThePlainBytes) {
  // Details over the whole 16-bit range (with the extremes) and in a narrow
  // band (ties between neighbours), on a width that leaves a tail after the
  // blocks of four; thresholds and allowances from none to far beyond a
  // detail, negative ones included.
  const int32_t w = 23, h = 6;
  std::mt19937 random(7);
  std::vector<int16_t> d(static_cast<size_t>(w) * h);
  for (size_t i = 0; i < d.size(); ++i) {
    const uint32_t r = random();
    d[i] = i % 7 == 0   ? static_cast<int16_t>(i % 2 ? INT16_MIN : INT16_MAX)
           : r % 3 == 0 ? static_cast<int16_t>(static_cast<int32_t>(r >> 8 & 0xFFFF) - 32768)
                        : static_cast<int16_t>(static_cast<int32_t>(r >> 8 & 15) - 8);
  }
  // Blocks where the distance to the second highest (lowest) equals the
  // allowance 5 of the last settings, and the fold differs from the clip.
  auto plant = [&](int32_t x, int32_t y, int16_t centre, int16_t odd, int16_t rest) {
    for (int32_t dy = -1; dy <= 1; ++dy)
      for (int32_t dx = -1; dx <= 1; ++dx)
        d[static_cast<size_t>((y + dy) * w + x + dx)] = dx == 1 && dy == 1 ? odd : rest;
    d[static_cast<size_t>(y * w + x)] = centre;
  };
  plant(5, 1, -2, -5, 3);
  plant(10, 3, 2, 9, -3);
  plant(14, 1, -1, -9, 4);
  plant(21, 4, 2, 9, -3);
  std::vector<_RAVESHARPDIFFPIXEL> rec(d.size());
  for (size_t i = 0; i < d.size(); ++i) {
    const auto s = static_cast<uint16_t>(random());
    rec[i] = {{s, static_cast<uint16_t>(s ^ 0x5A5A), static_cast<uint16_t>(i)},
              {d[i], d[(i * 5 + 1) % d.size()], static_cast<int16_t>(-d[(i * 3 + 2) % d.size()] - 1)}};
  }
  const struct {
    double threshold;
    int32_t allowance;
    uint16_t level;
  } settings[] = {{0.0, 1, 65535},
                  {0.0, 100, 4096},
                  {0.5, -50, 4096},
                  {0.0, 1 << 30, 65535},
                  {-3.0, 0, 4096},
                  {2000.0, 5, 65535},
                  {0.01, -(1 << 30), 65535},
                  {0.02, 3000, 30000},
                  // An allowance of 5 and 2 (level 205): the narrow band meets it exactly.
                  {0.0, 5, 205},
                  {0.0, 2, 205},
                  {0.0, -5, 205}};
  for (const auto& k : settings) {
    std::vector<_RAVESHARPLIMITPIXEL> out[2];
    for (int plain = 0; plain < 2; ++plain) {
      RavTestPlainSimdScope simd(plain == 1);
      RavTestChain chain(RAVE_PIXEL_SHARPDIFF, rec, w, h);
      auto* second = new RavEISFilterSmartSharp3Second;
      second->SetLimit(k.threshold, k.allowance);
      const RavZChannelInfo level{{k.level, k.level, k.level, 0}};
      second->SetChannelLevel(&level);
      ASSERT_EQ(chain.Add(second), 0);
      int16_t st = -1;
      out[plain] = RavTestPull<_RAVESHARPLIMITPIXEL>(second, nullptr, &st);
      ASSERT_EQ(st, 0);
    }
    ASSERT_EQ(out[0].size(), rec.size());
    int changed = 0;
    for (size_t i = 0; i < rec.size(); ++i) {
      ASSERT_EQ(std::memcmp(&out[0][i], &out[1][i], sizeof(_RAVESHARPLIMITPIXEL)), 0)
          << "pixel " << i << " threshold " << k.threshold << " allowance " << k.allowance;
      changed += std::memcmp(out[1][i].limited, rec[i].detail, 6) != 0;
    }
    if (k.threshold < 1000) {
      EXPECT_GT(changed, 0) << "the setting limits nothing: " << k.allowance;
    }
  }
}

TEST(RavEISFilterSmartSharp3, Response) {
  // A single detail u in a field without reversal marks.
  struct Case {
    int32_t gp, kn, sl, sh, gn, w;
    double t;
    int16_t L;
    Px expected;
  };
  const Case cases[] = {
      // gp = 256, T = 0, Q above |u|: sample + u / 20.
      {256, 4096, 0, 0, -1, 0, 0.0, 400, Px{{1020, 1020, 1020}}},
      {256, 4096, 0, 0, -1, 0, 0.0, -400, Px{{980, 980, 980}}},
      // gn >= 0 takes over for negative details; gn = -1 leaves gp.
      {256, 4096, 0, 0, 128, 0, 0.0, -400, Px{{990, 990, 990}}},
      // Below the threshold (T = 20 x 4096 x 50 / 4096 = 1000) the pixel
      // moves toward the mean: ((400 - 1000) x 256) / 256, limited to 400.
      {256, 4096, 256, 0, -1, 0, 50.0, 400, Px{{980, 980, 980}}},
  };
  for (const Case& k : cases) {
    std::vector<_RAVESHARPLIMITPIXEL> rec(25);
    for (auto& r : rec) r = {{1000, 1000, 1000}, {0, 0, 0}, {0, 0, 0}};
    rec[12].limited[0] = rec[12].limited[1] = rec[12].limited[2] = k.L;
    RavTestChain chain(RAVE_PIXEL_SHARPLIMIT, rec, 5, 5);
    auto* last = new RavEISFilterSmartSharp3;
    last->SetParam(k.gp, k.t, k.kn, k.sl, k.sh, k.gn, k.w);
    const RavZChannelInfo level{{4096, 4096, 4096, 0}};
    last->SetChannelLevel(&level);
    ASSERT_EQ(chain.Add(last), 0);
    int16_t st = -1;
    const auto out = RavTestPull<Px>(last, nullptr, &st);
    ASSERT_EQ(st, 0);
    for (int c = 0; c < 3; ++c) EXPECT_EQ(out[12].ch[c], k.expected.ch[c]) << k.L << " " << k.gn;
  }
  // Coupling 256: every channel gets the mean correction.
  std::vector<_RAVESHARPLIMITPIXEL> rec(25);
  for (auto& r : rec) r = {{1000, 1000, 1000}, {0, 0, 0}, {0, 0, 0}};
  rec[12].limited[0] = 600;
  RavTestChain chain(RAVE_PIXEL_SHARPLIMIT, rec, 5, 5);
  auto* last = new RavEISFilterSmartSharp3;
  last->SetParam(256, 0.0, 4096, 0, 0, -1, 256);
  const RavZChannelInfo level{{4096, 4096, 4096, 0}};
  last->SetChannelLevel(&level);
  ASSERT_EQ(chain.Add(last), 0);
  const auto out = RavTestPull<Px>(last, nullptr);
  for (int c = 0; c < 3; ++c) EXPECT_EQ(out[12].ch[c], 1010);
  int32_t gp = 0, w = 0;
  double t = -1;
  EXPECT_EQ(last->GetParam(&gp, &t, nullptr, nullptr, nullptr, nullptr, &w), 0);
  EXPECT_EQ(gp, 256);
  EXPECT_EQ(t, 0.0);
  EXPECT_EQ(w, 256);
}

TEST(RavEISFilterSmartSharp3, DeconvolutionFrontNeedsBothPrePasses) {
  const int32_t w = 14, h = 12;
  std::vector<Px> pixels(w * h, Px{{5000, 5000, 5000}});
  pixels[2 * w + 2] = Px{{9000, 9000, 9000}};
  auto build = [&](bool both, RavTestChain& chain) {
    if (both) {
      auto* horizontal = new RavEISFilterGaussianPreprocess;
      EXPECT_EQ(horizontal->SetKernel(0.7, 0, -1, 0.005, kSharpE, true), 0);
      chain.Add(horizontal);
    }
    auto* vertical = new RavEISFilterGaussianPreprocess;
    EXPECT_EQ(vertical->SetKernel(0.7, 1, -1, 0.005, kSharpE, true), 0);
    chain.Add(vertical);
    auto* first = new RavEISFilterSmartSharp3First;
    first->SetSmoothMode(true);
    EXPECT_EQ(chain.Add(first), 0);
    return first;
  };
  RavTestChain lone(48, pixels, w, h);
  int16_t st = 0;
  RavTestPull<_RAVESHARPDIFFPIXEL>(build(false, lone), nullptr, &st);
  EXPECT_EQ(st, -1);
  RavTestChain pair(48, pixels, w, h);
  RavEISFilterSmartSharp3First* first = build(true, pair);
  const auto out = RavTestPull<_RAVESHARPDIFFPIXEL>(first, nullptr, &st);
  ASSERT_EQ(st, 0);
  EXPECT_EQ(first->GetSelfFactor(), first->GetMeanFactor() - 256);
  EXPECT_GT(out[2 * w + 2].detail[0], 0);
  EXPECT_EQ(out[11 * w + 13].detail[0], 0);  // far from the spike: flat
}
