#include "RavE/filters/RavEISFilterSmartSharp3.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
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

namespace {

// The last pass of one interior pixel straight from its definition: the
// reversal marks summed over the 21-point window (rows -1..1 over five
// columns, rows -2 and +2 over three), the three-segment response with
// saturating 64-bit products, the coupling and the output sample.
Px SharpLastPassOfPixel(const std::vector<_RAVESHARPLIMITPIXEL>& rec, int32_t w, int32_t x, int32_t y, int32_t gp,
                        double t, int32_t kn, int32_t sl, int32_t sh, int32_t gn, int32_t coupling, int64_t M) {
  auto sat = [](int64_t a, int64_t b) {
    int64_t r = 0;
    if (!__builtin_mul_overflow(a, b, &r)) return r;
    return ((a < 0) != (b < 0)) ? INT64_MIN : INT64_MAX;
  };
  auto satAdd = [](int64_t a, int64_t b) {
    int64_t r = 0;
    if (!__builtin_add_overflow(a, b, &r)) return r;
    return a < 0 ? INT64_MIN : INT64_MAX;
  };
  const int64_t T = static_cast<int64_t>(std::floor(static_cast<double>(M) * t * 20.0 / 4096.0 + 1e-10));
  const int64_t Q = sat(sat(kn, M), 20) / 4096;
  const int64_t W = std::clamp(coupling, 0, 256);
  const _RAVESHARPLIMITPIXEL& in = rec[static_cast<size_t>(y * w + x)];
  int64_t r[3];
  for (int c = 0; c < 3; ++c) {
    int64_t SR = 0;
    for (int32_t dy = -2; dy <= 2; ++dy)
      for (int32_t dx = -2; dx <= 2; ++dx)
        if (std::abs(dy) < 2 || std::abs(dx) < 2) SR += rec[static_cast<size_t>((y + dy) * w + x + dx)].reversal[c];
    const int64_t L = in.limited[c], R = in.reversal[c];
    if (R != 0) {
      r[c] = L - (SR - R) / 20;
    } else {
      int64_t u = L + SR / 20;
      int64_t a = std::abs(u);
      if (SR > 0) {
        u = (a * u) / (SR + a);
        a = std::abs(u);
      }
      r[c] = u;
      if (a > 0) {
        const bool useN = u < 0 && gn >= 0;
        const int64_t g = useN ? gn : gp;
        const int64_t base = sat(g, Q - T) / 256;
        if (a <= T) {
          int64_t v = sat(a - T, sl) / 256;
          if (u < 0) v = -v;
          r[c] = std::clamp(v, -a, a);
        } else if (a <= Q) {
          r[c] = sat(a - T, g) / 256;
          if (u < 0) r[c] = -r[c];
        } else {
          r[c] = satAdd(sat(a - Q, sh) / 256, base);
          r[c] = r[c] < 1 ? 0 : (u < 0 ? -r[c] : r[c]);
        }
      }
    }
    r[c] = std::clamp<int64_t>(r[c], -(int64_t{1} << 40), int64_t{1} << 40);
  }
  if (W > 0) {
    const int64_t m = (r[0] + r[1] + r[2]) * W;
    for (int64_t& v : r) v = (v * (768 - 3 * W) + m) / 768;
  }
  Px o;
  for (int c = 0; c < 3; ++c) o.ch[c] = static_cast<uint16_t>(std::clamp<int64_t>(in.sample[c] + r[c] / 20, 0, 65535));
  return o;
}

}  // namespace

TEST(RavEISFilterSmartSharp3, ResponseOverRandomLinesInEveryFormMatchesTheDefinition) {
  // A width that spans two tiles of the line and leaves a tail of one
  // detail after the pairs; details over the whole 16-bit range and in a
  // narrow band, reversal marks on about one pixel in four (some extreme,
  // so that window sums reach 2^19); settings from the example's to
  // products that saturate, negative and huge thresholds, knees and
  // slopes, both signs of the negative gain, and couplings 0 to beyond 256.
  const int32_t w = 263, h = 7;
  std::mt19937 random(11);
  std::vector<_RAVESHARPLIMITPIXEL> rec(static_cast<size_t>(w) * h);
  for (auto& p : rec) {
    for (int c = 0; c < 3; ++c) {
      const uint32_t v = random();
      p.sample[c] = static_cast<uint16_t>(v);
      p.limited[c] = v % 5 == 0 ? static_cast<int16_t>(static_cast<int32_t>(v >> 8 & 0xFFFF) - 32768)
                                : static_cast<int16_t>(static_cast<int32_t>(v >> 8 & 255) - 128);
      const uint32_t m = random();
      p.reversal[c] = m % 4 != 0   ? 0
                      : m % 9 == 0 ? static_cast<int16_t>(m % 2 ? INT16_MIN : INT16_MAX)
                                   : static_cast<int16_t>(static_cast<int32_t>(m >> 8 & 1023) - 512);
    }
  }
  const struct {
    int32_t gp;
    double t;
    int32_t kn, sl, sh, gn, w;
    uint16_t level;
  } settings[] = {
      {543, 0.0, 60, 256, -128, 271, 64, 65535},       // the example, sharpness 0
      {543, 0.0, 60, 256, -128, -1, 0, 4096},          // gp for both signs, no coupling
      {300, 2.5, 400, 512, 64, 100, 256, 30000},       // all three segments
      {300, -2.5, 400, -512, -64, 100, 300, 30000},    // negative threshold and slopes
      {1 << 19, 50.0, 6000, 1 << 19, 1 << 19, 1 << 19, 128, 65535},  // at the vector form's bounds
      {(1 << 19) + 1, 0.0, 60, 256, -128, 271, 64, 65535},          // just beyond them
      {INT32_MAX, 1e6, INT32_MAX, INT32_MIN, INT32_MAX, INT32_MAX, 64, 65535},  // saturating products
      {-7, 0.01, -60, 3, -3, 0, 1, 205},
  };
  for (const auto& k : settings) {
    // The processor's widest form, the SSE2 form, the plain form.
    std::vector<Px> out[3];
    for (int form = 0; form < 3; ++form) {
      RavTestPlainSimdScope simd(form == 2);
      RavTestSse2SimdScope sse2(form == 1);
      RavTestChain chain(RAVE_PIXEL_SHARPLIMIT, rec, w, h);
      auto* last = new RavEISFilterSmartSharp3;
      last->SetParam(k.gp, k.t, k.kn, k.sl, k.sh, k.gn, k.w);
      const RavZChannelInfo level{{k.level, k.level, k.level, 0}};
      last->SetChannelLevel(&level);
      ASSERT_EQ(chain.Add(last), 0);
      int16_t st = -1;
      out[form] = RavTestPull<Px>(last, nullptr, &st);
      ASSERT_EQ(st, 0);
      ASSERT_EQ(out[form].size(), rec.size());
    }
    for (int32_t y = 0; y < h; ++y) {
      for (int32_t x = 0; x < w; ++x) {
        const Px& a = out[0][static_cast<size_t>(y * w + x)];
        for (int form = 1; form < 3; ++form)
          ASSERT_EQ(std::memcmp(&a, &out[form][static_cast<size_t>(y * w + x)], sizeof(Px)), 0)
              << x << "," << y << " gp " << k.gp << " form " << form;
        if (x < 2 || y < 2 || x >= w - 2 || y >= h - 2) continue;
        const Px e = SharpLastPassOfPixel(rec, w, x, y, k.gp, k.t, k.kn, k.sl, k.sh, k.gn, k.w, k.level);
        ASSERT_EQ(std::memcmp(&a, &e, sizeof(Px)), 0) << x << "," << y << " gp " << k.gp;
      }
    }
  }
}

TEST(RavEISFilterSmartSharp3, FirstPassVectorFormGivesThePlainBytes) {
  // Samples over the whole range (extremes included, so that details
  // saturate both ways) and in a narrow band, on a width of two tiles and a
  // tail; interior details checked against 21 x centre minus the window.
  const int32_t w = 269, h = 6;
  std::mt19937 random(5);
  std::vector<Px> px(static_cast<size_t>(w) * h);
  for (auto& p : px)
    for (auto& c : p.ch) {
      const uint32_t v = random();
      c = v % 6 == 0 ? static_cast<uint16_t>(v % 2 ? 65535 : 0)
          : v % 3 == 0 ? static_cast<uint16_t>(v >> 8)
                       : static_cast<uint16_t>(30000 + (v >> 8 & 63));
    }
  std::vector<_RAVESHARPDIFFPIXEL> out[2];
  for (int plain = 0; plain < 2; ++plain) {
    RavTestPlainSimdScope simd(plain == 1);
    RavTestChain chain(48, px, w, h);
    auto* first = new RavEISFilterSmartSharp3First;
    ASSERT_EQ(chain.Add(first), 0);
    int16_t st = -1;
    out[plain] = RavTestPull<_RAVESHARPDIFFPIXEL>(first, nullptr, &st);
    ASSERT_EQ(st, 0);
    ASSERT_EQ(out[plain].size(), px.size());
  }
  int saturated = 0;
  for (int32_t y = 0; y < h; ++y) {
    for (int32_t x = 0; x < w; ++x) {
      const auto& a = out[0][static_cast<size_t>(y * w + x)];
      ASSERT_EQ(std::memcmp(&a, &out[1][static_cast<size_t>(y * w + x)], sizeof(a)), 0) << x << "," << y;
      if (x < 2 || y < 2 || x >= w - 2 || y >= h - 2) continue;
      for (int c = 0; c < 3; ++c) {
        int64_t window = 0;
        for (int32_t dy = -2; dy <= 2; ++dy)
          for (int32_t dx = -2; dx <= 2; ++dx)
            if (std::abs(dy) < 2 || std::abs(dx) < 2) window += px[static_cast<size_t>((y + dy) * w + x + dx)].ch[c];
        const int64_t d = 21 * int64_t{px[static_cast<size_t>(y * w + x)].ch[c]} - window;
        ASSERT_EQ(a.detail[c], std::clamp<int64_t>(d, -32768, 32767)) << x << "," << y << "," << c;
        ASSERT_EQ(a.sample[c], px[static_cast<size_t>(y * w + x)].ch[c]);
        saturated += d < -32768 || d > 32767;
      }
    }
  }
  EXPECT_GT(saturated, 0);
}
