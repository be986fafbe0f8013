// KX17 and KX18: the pre-stages' worked examples, the KX17 threshold rule,
// the family's settings and cache keys, and the KX18SR dual-pixel means.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "DemosaicTestHelpers.h"
#include "KX16TestHelpers.h"
#include "RavE/demosaic/RavEISDevelopDemosaicKX16.h"
#include "RavE/demosaic/RavEISDevelopDemosaicKX17.h"
#include "RavE/demosaic/RavEISDevelopDemosaicKX17Preprocess.h"
#include "RavE/demosaic/RavEISDevelopDemosaicKX18Preprocess.h"
#include "RavE/demosaic/RavEISDevelopDemosaicKX18SR.h"
#include "RavE/demosaic/RavEISDevelopDemosaicKX18SRPreprocess.h"
#include "RavE/demosaic/RavEKX16MainKernel.h"
#include "RavE/demosaic/RavEKX16PreprocessKernels.h"
#include "RavE/demosaic/RavEKX18PreprocessKernels.h"
#include "RavZ/foundation/RavZCacheManKey.h"

namespace kx17_kx18_test {

// A 5x5 neighbourhood: the 3x3 core, the same-colour cross two sites away,
// every other sample `rest`.
struct Hood5 {
  uint16_t c, up, dn, lf, rt, ul, ur, dl, dr;
  uint16_t up2, dn2, lf2, rt2;
  uint16_t rest;
};

struct Both {
  _RAVEKX16PPIXEL plain, sse2;
};

Both KX17Site(const Hood5& h, int32_t code, int32_t level = 150) {
  uint16_t g[5][5];
  for (auto& row : g)
    for (uint16_t& v : row) v = h.rest;
  g[1][1] = h.ul, g[1][2] = h.up, g[1][3] = h.ur;
  g[2][1] = h.lf, g[2][2] = h.c, g[2][3] = h.rt;
  g[3][1] = h.dl, g[3][2] = h.dn, g[3][3] = h.dr;
  g[0][2] = h.up2, g[4][2] = h.dn2, g[2][0] = h.lf2, g[2][4] = h.rt2;
  const uint16_t* rows[5];
  for (int r = 0; r < 5; ++r) rows[r] = g[r] + 2;
  Both b{};
  RavEKX17PreprocessLinePlain(&b.plain, rows + 2, 1, code, level);
  RavEKX17PreprocessLineSSE2(&b.sse2, rows + 2, 1, code, level);
  return b;
}

TEST(KX17Preprocess, WorkedExamples) {
  const struct {
    const char* what;
    Hood5 h;
    int32_t code;
    uint8_t flat, mag, dirHV, dirDiag;
  } cases[] = {
      // Weak result from d1 = 10: T = (200 + 310 - 0) / 32 = 15.
      {"green, v = 10", {1000, 1000, 1000, 900, 900, 800, 810, 800, 810, 1000, 1000, 1000, 1000, 1000}, 1, 0, 190,
       143, 128},
      // d1 = -20: T = -620 / 32 = -19 (toward zero).
      {"green, v = -20", {1000, 1000, 1000, 1000, 1000, 900, 900, 880, 880, 1000, 1000, 1000, 1000, 1000}, 2, 0,
       100, 109, 128},
      // B = 128; the same-colour cross nests: P1 = 90 > Q = 0.
      {"red, cross check", {510, 500, 560, 500, 510, 505, 500, 503, 507, 500, 505, 400, 600, 500}, 0, 0, 2, 218,
       118},
      // Flat: the KX16 record, no check.
      {"red, flat", {700, 700, 700, 700, 700, 700, 700, 700, 700, 100, 900, 300, 300, 700}, 3, 1, 0, 128, 128},
  };
  for (const auto& c : cases) {
    const Both b = KX17Site(c.h, c.code);
    for (const _RAVEKX16PPIXEL* r : {&b.plain, &b.sse2}) {
      EXPECT_EQ(r->flat, c.flat) << c.what;
      EXPECT_EQ(r->mag, c.mag) << c.what;
      EXPECT_EQ(r->dirHV, c.dirHV) << c.what;
      EXPECT_EQ(r->dirDiag, c.dirDiag) << c.what;
    }
    EXPECT_EQ(std::memcmp(&b.plain, &b.sse2, sizeof(b.plain)), 0) << c.what;
  }
}

// Plain and SSE2 agree on busy full-range mosaics at every phase, and codes
// 4 and above give the default records in both.
TEST(KX17Preprocess, VariantsAgree) {
  const int32_t w = 61, h = 9;
  for (int32_t code : {0, 1, 2, 3, 5, 9}) {
    const std::vector<uint16_t> m = KX16TestNoisyBlocks(w + 4, h, 60 + static_cast<uint64_t>(code));
    for (int32_t y = 2; y < h - 2; ++y) {
      const uint16_t* rows[5];
      for (int r = 0; r < 5; ++r) rows[r] = m.data() + static_cast<size_t>(y - 2 + r) * (w + 4) + 2;
      std::vector<_RAVEKX16PPIXEL> a(w), b(w);
      RavEKX17PreprocessLinePlain(a.data(), rows + 2, w, code, 150);
      RavEKX17PreprocessLineSSE2(b.data(), rows + 2, w, code, 150);
      ASSERT_EQ(std::memcmp(a.data(), b.data(), a.size() * sizeof(a[0])), 0) << code << " row " << y;
      if (code > 3) {
        for (const _RAVEKX16PPIXEL& r : a) EXPECT_TRUE(r.flat == 1 && r.dirHV == 128 && r.c0 == r.raw);
      }
    }
  }
}

TEST(KX17Main, ThresholdRule) {
  using rave_kx16::ThresholdRule;
  using rave_kx16::ThresholdRuleKX17;
  const struct {
    int32_t m, add;
  } steps[] = {{0, 0}, {1, 16}, {100, 1605}, {128, 2055}, {255, 4095}};
  for (const auto& s : steps)
    for (int32_t mean : {0, 300, -600}) EXPECT_EQ(ThresholdRuleKX17::Threshold(150, s.m, mean), 150 + s.add);
  EXPECT_EQ(ThresholdRuleKX17::Threshold(199, 100, 600), 1804);
  EXPECT_EQ(ThresholdRule::Threshold(199, 100, 600), 199);
  EXPECT_EQ(ThresholdRuleKX17::Threshold(199, 255, 300), 4294);
  EXPECT_EQ(ThresholdRule::Threshold(199, 255, 300), 1885);
  // With m = 0 and with a mean of 0 at m 255 the two rules agree.
  EXPECT_EQ(ThresholdRule::Threshold(150, 0, 77), ThresholdRuleKX17::Threshold(150, 0, 77));
  EXPECT_EQ(ThresholdRule::Threshold(150, 255, 0), 150 + 4095);
}

// Records whose mag is 0 everywhere: KX17 gives KX16's bytes.
TEST(KX17Main, EqualsKX16WhereEveryMagIsZero) {
  const int32_t w = 40, h = 8;
  std::vector<_RAVEKX16PPIXEL> recs = KX16TestRandomRecords<_RAVEKX16PPIXEL>(static_cast<size_t>(w) * h, 17);
  for (_RAVEKX16PPIXEL& r : recs) {
    r.mag = 0;
    r.flat &= 1;
  }
  StageOver<RavEISDevelopDemosaicKX16> a(kRavEPixelFormatKX16P, recs, w, h, 1);
  StageOver<RavEISDevelopDemosaicKX17> b(kRavEPixelFormatKX16P, recs, w, h, 1);
  ASSERT_EQ(a.stage->SetLevel(199, 99), 0);
  ASSERT_EQ(b.stage->SetLevel(199, 99), 0);
  const std::vector<_RAVEKX1xPIXEL> x = PullAll<_RAVEKX1xPIXEL>(a.stage, nullptr, w, h);
  const std::vector<_RAVEKX1xPIXEL> y = PullAll<_RAVEKX1xPIXEL>(b.stage, nullptr, w, h);
  EXPECT_EQ(std::memcmp(x.data(), y.data(), x.size() * sizeof(x[0])), 0);
  // With structure the two differ somewhere.
  for (_RAVEKX16PPIXEL& r : recs) r.mag = 200;
  StageOver<RavEISDevelopDemosaicKX16> c(kRavEPixelFormatKX16P, recs, w, h, 1);
  StageOver<RavEISDevelopDemosaicKX17> d(kRavEPixelFormatKX16P, recs, w, h, 1);
  const std::vector<_RAVEKX1xPIXEL> p = PullAll<_RAVEKX1xPIXEL>(c.stage, nullptr, w, h);
  const std::vector<_RAVEKX1xPIXEL> q = PullAll<_RAVEKX1xPIXEL>(d.stage, nullptr, w, h);
  EXPECT_NE(std::memcmp(p.data(), q.data(), p.size() * sizeof(p[0])), 0);
}

// The builder's SetLevel(L, L x 100 / 200), the stored values, and equal
// cache keys of KX16 and KX17 (and of the family's pre-stages) with equal
// settings.
TEST(KX17Main, SettingsAndKeys) {
  const struct {
    int32_t l, level, flat;
  } cases[] = {{0, 16, 16}, {31, 31, 16}, {33, 33, 16}, {199, 199, 99}, {999, 999, 499}};
  for (const auto& c : cases) {
    RavEISDevelopDemosaicKX17 kx17;
    RavEISDevelopDemosaicKX18SR kx18sr;
    ASSERT_EQ(kx17.SetLevel(c.l, c.l * 100 / 200), 0);
    ASSERT_EQ(kx18sr.SetLevel(c.l, c.l * 100 / 200), 0);
    EXPECT_EQ(kx17.GetLevel(), c.level);
    EXPECT_EQ(kx17.GetFlatLimit(), c.flat);
    EXPECT_EQ(kx18sr.GetLevel(), c.level);
    EXPECT_EQ(kx18sr.GetFlatLimit(), c.flat);
  }
  auto keyOf = [](RavEImageServer* stage, int32_t format, int32_t bytes) {
    auto* src = new KX16TestKeySource(format, bytes);
    RavZObjContainer<RavEImageServer> holder(src);
    EXPECT_EQ(static_cast<RavEImageServerFilter*>(stage)->SetSource(holder), 0);
    RavZCacheManKey key;
    EXPECT_EQ(stage->GetCacheManKey(&key, nullptr, nullptr), 0);
    return key;
  };
  RavEISDevelopDemosaicKX16 kx16;
  RavEISDevelopDemosaicKX17 kx17;
  kx16.SetLevel(199, 99);
  kx17.SetLevel(199, 99);
  EXPECT_TRUE(keyOf(&kx16, 4002, 16).IsEqual(keyOf(&kx17, 4002, 16)));
  kx17.SetLevel(200, 99);
  EXPECT_FALSE(keyOf(&kx16, 4002, 16).IsEqual(keyOf(&kx17, 4002, 16)));
  RavEISDevelopDemosaicKX16Preprocess pre16;
  RavEISDevelopDemosaicKX17Preprocess pre17;
  RavEISDevelopDemosaicKX18Preprocess pre18;
  EXPECT_TRUE(keyOf(&pre16, 17, 2).IsEqual(keyOf(&pre17, 17, 2)));
  EXPECT_TRUE(keyOf(&pre16, 17, 2).IsEqual(keyOf(&pre18, 17, 2)));
}

// --- KX18 pre-stages ---------------------------------------------------------------

struct Hood3 {
  uint16_t c, up, dn, lf, rt, ul, ur, dl, dr;
};

_RAVEKX16PPIXEL KX18Site(const Hood3& h, int32_t code, int32_t level = 150) {
  const uint16_t u[3] = {h.ul, h.up, h.ur}, m[3] = {h.lf, h.c, h.rt}, d[3] = {h.dl, h.dn, h.dr};
  const uint16_t* rows[3] = {u + 1, m + 1, d + 1};
  _RAVEKX16PPIXEL r{};
  RavEKX18PreprocessLine(&r, rows + 1, 1, code, level, RavEKX18ScalesOf(level));
  return r;
}

TEST(KX18Preprocess, ScalesAndWorkedExamples) {
  const struct {
    int32_t level, indicator, mag;
  } scales[] = {{150, 28, 63}, {149, 28, 64}, {16, 61, 197}, {600, 16, 24}, {2000000000, 16, 24}};
  for (const auto& s : scales) {
    const RavEKX18Scales k = RavEKX18ScalesOf(s.level);
    EXPECT_EQ(k.indicatorScale, s.indicator) << s.level;
    EXPECT_EQ(k.magScale, s.mag) << s.level;
  }
  // Vertical edge at a red site: the left column 500, the rest 1000.
  const _RAVEKX16PPIXEL v = KX18Site({1000, 1000, 1000, 500, 1000, 500, 1000, 500, 1000}, 0);
  EXPECT_EQ(v.flat, 0);
  EXPECT_EQ(v.dirHV, 255);
  EXPECT_EQ(v.dirDiag, 128);
  EXPECT_EQ(v.mag, 246);
  EXPECT_EQ(v.c1, 875);
  EXPECT_EQ(v.c0, 750);
  EXPECT_EQ(v.c2, 1000);
  // Horizontal edge at a green site: the top row 500.
  const _RAVEKX16PPIXEL g = KX18Site({1000, 500, 1000, 1000, 1000, 500, 500, 1000, 1000}, 1);
  EXPECT_EQ(g.flat, 0);
  EXPECT_EQ(g.dirHV, 1);
  EXPECT_EQ(g.dirDiag, 128);
  EXPECT_EQ(g.mag, 246);
  EXPECT_EQ(g.c0, 750);   // column mean (blue above and below at code 1)
  EXPECT_EQ(g.c2, 1000);  // row mean
  // A uniform neighbourhood is flat; codes 4 and above give the default.
  const _RAVEKX16PPIXEL f = KX18Site({800, 800, 800, 800, 800, 800, 800, 800, 800}, 2);
  EXPECT_TRUE(f.flat == 1 && f.mag == 0 && f.c0 == 800 && f.c1 == 800 && f.c2 == 800);
  const _RAVEKX16PPIXEL d = KX18Site({1000, 1000, 1000, 500, 1000, 500, 1000, 500, 1000}, 6);
  EXPECT_TRUE(d.flat == 1 && d.dirHV == 128 && d.c0 == 1000 && d.c1 == 1000 && d.c2 == 1000);
}

// SetLevel(5) stores 16; the next opening derives the scales from it.
TEST(KX18Preprocess, LevelTakesEffectAtOpening) {
  const int32_t w = 6, h = 4;
  const std::vector<uint16_t> m = KX16TestNoisyBlocks(w, h, 2);
  StageOver<RavEISDevelopDemosaicKX18Preprocess> s(RAVE_PIXEL_BAYER, m, w, h);
  EXPECT_EQ(s.stage->GetIndicatorScale(), 0);
  ASSERT_EQ(s.stage->SetLevel(5), 0);
  EXPECT_EQ(s.stage->GetLevel(), 16);
  PullAll<_RAVEKX16PPIXEL>(s.stage, nullptr, w, h);
  EXPECT_EQ(s.stage->GetIndicatorScale(), 61);
  EXPECT_EQ(s.stage->GetMagScale(), 197);
}

// KX18SR: dp1 and dp2 ride along at every site (no Bayer position
// included) and the first ten fields are KX18's; the main stage's dp2mean
// rounds down and reaches 65535.
TEST(KX18SR, DualPixelValuesAndMeans) {
  const int32_t w = 8, h = 6;
  const std::vector<uint16_t> bayer = KX16TestNoisyBlocks(w, h, 8);
  std::vector<_RAVEPIXEL_BAYER_SR> dual(bayer.size());
  for (size_t i = 0; i < dual.size(); ++i)
    dual[i] = {bayer[i], static_cast<uint16_t>(i * 7), static_cast<uint16_t>(65535 - i)};
  for (int32_t code : {0, 3, 6}) {
    StageOver<RavEISDevelopDemosaicKX18Preprocess> one(RAVE_PIXEL_BAYER, bayer, w, h, code);
    StageOver<RavEISDevelopDemosaicKX18SRPreprocess> two(RAVE_PIXEL_BAYER_SR, dual, w, h, code);
    const std::vector<_RAVEKX16PPIXEL> a = PullAll<_RAVEKX16PPIXEL>(one.stage, nullptr, w, h);
    const std::vector<_RAVEKX16SRPPIXEL> b = PullAll<_RAVEKX16SRPPIXEL>(two.stage, nullptr, w, h);
    for (size_t i = 0; i < a.size(); ++i) {
      ASSERT_EQ(std::memcmp(&a[i], &b[i], sizeof(a[i])), 0) << code << " " << i;
      EXPECT_EQ(b[i].dp1, dual[i].dp1);
      EXPECT_EQ(b[i].dp2, dual[i].dp2);
    }
  }

  // Main stage over hand-made records: dp2 1, 2, 2, 2 around (0, 0) gives
  // 1, four 65535 around (2, 2) give 65535; flat records and a layout
  // without Bayer positions carry them too.
  std::vector<_RAVEKX16SRPPIXEL> recs = KX16TestRandomRecords<_RAVEKX16SRPPIXEL>(static_cast<size_t>(w) * h, 4);
  auto at = [&](int32_t x, int32_t y) -> _RAVEKX16SRPPIXEL& { return recs[static_cast<size_t>(y) * w + x]; };
  for (auto& r : recs) r.flat &= 1;
  at(0, 0).dp2 = 1, at(1, 0).dp2 = 2, at(0, 1).dp2 = 2, at(1, 1).dp2 = 2;
  at(2, 2).dp2 = at(3, 2).dp2 = at(2, 3).dp2 = at(3, 3).dp2 = 65535;
  at(0, 0).flat = 1;
  for (int32_t code : {0, 6}) {
    StageOver<RavEISDevelopDemosaicKX18SR> s(kRavEPixelFormatKX16SRP, recs, w, h, code);
    const std::vector<_RAVEKX1xSRPIXEL> out = PullAll<_RAVEKX1xSRPIXEL>(s.stage, nullptr, w, h);
    EXPECT_EQ(out[0].dp2mean, 1);
    EXPECT_EQ(out[0].dp1, at(0, 0).dp1);
    EXPECT_EQ(out[static_cast<size_t>(2 * w + 2)].dp2mean, 65535);
    // The last pixel of a row takes column count from the margin, which
    // repeats column count - 2.
    const uint32_t sum = uint32_t{at(w - 1, 1).dp2} + at(w - 2, 1).dp2 + at(w - 1, 2).dp2 + at(w - 2, 2).dp2;
    EXPECT_EQ(out[static_cast<size_t>(w + w - 1)].dp2mean, sum / 4);
  }
}

}  // namespace kx17_kx18_test
