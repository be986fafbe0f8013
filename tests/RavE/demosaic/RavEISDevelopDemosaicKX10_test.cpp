// The KX10 demosaic: the pre-stage's classification on hand-built 3x3
// neighbourhoods, the main stage against a straightforward 64-bit
// reference of its two passes (sort in place of the selection network, a
// fresh 5x5 window per pixel) on random and full-range records, and the
// whole chain against the fast development chain's twin of it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "DemosaicTestHelpers.h"
#include "KX16TestHelpers.h"
#include "RavE/demosaic/RavEISDevelopDemosaicKX10.h"
#include "RavE/demosaic/RavEKX10Kernels.h"
#include "RavE/demosaic_core/RavECFACode.h"
#include "fastdevelop/RavFDevelopPixel.h"
#include "fastdevelop/RavFDevelopRD.h"
#include "support/RavTestDemosaicMethods.h"
#include "support/RavTestDemosaicScene.h"
#include "support/RavTestFastChain.h"

namespace kx10_test {

// --- Pre-stage -------------------------------------------------------------------

struct Hood3 {
  uint16_t c, n, s, w, e, nw, ne, sw, se;
};

_RAVEKX10PPIXEL PreSite(const Hood3& h, int32_t code) {
  const uint16_t u[3] = {h.nw, h.n, h.ne}, m[3] = {h.w, h.c, h.e}, d[3] = {h.sw, h.s, h.se};
  const uint16_t* rows[3] = {u + 1, m + 1, d + 1};
  _RAVEKX10PPIXEL r{};
  RavEKX10PreprocessLine(&r, rows + 1, 1, code);
  return r;
}

TEST(KX10Preprocess, SiteClassificationTable) {
  const struct {
    const char* what;
    Hood3 h;
    int32_t code;
    uint8_t mag, dirHV, dirDiag;
  } cases[] = {
      {"flat nine, red", {700, 700, 700, 700, 700, 700, 700, 700, 700}, 0, 0, 128, 128},
      {"flat nine, green", {700, 700, 700, 700, 700, 700, 700, 700, 700}, 1, 0, 128, 128},
      // N and S alike, W and E far apart around them: a vertical edge.
      {"red, vertical edge", {1000, 500, 500, 100, 900, 300, 320, 310, 330}, 0, 0, 255, 128},
      {"blue, horizontal edge", {1000, 100, 900, 500, 500, 300, 320, 310, 330}, 3, 0, 1, 128},
      // Green pairs apart by 30 (weak): the west corners against the east.
      {"red, weak, corners west/east", {600, 500, 500, 530, 530, 100, 200, 100, 200}, 3, 30, 228, 128},
      // Apart by 100 (strong): the first corner measure of 64 or more
      // decides; a smaller positive one ends the tests: the last resort.
      {"red, strong, corner 100", {600, 500, 500, 600, 600, 100, 200, 100, 200}, 0, 100, 228, 128},
      {"red, strong, corner 10 ends", {600, 500, 500, 600, 600, 100, 110, 100, 110}, 0, 100, 1, 128},
      // Strong with no measure: 128 + |2C - W - E| - |2C - N - S|.
      {"red, strong, last resort", {560, 500, 500, 600, 600, 100, 100, 100, 100}, 0, 100, 88, 128},
      // A green site 100 above its four green corners, the west-east corner
      // measure of 5 decides at any size (KX10 only).
      {"green, strong, corner 5", {300, 90, 90, 90, 90, 195, 200, 195, 200}, 1, 100, 133, 128},
      // Codes 4 and above: nothing classified.
      {"code 5", {1000, 500, 500, 100, 900, 300, 320, 310, 330}, 5, 0, 128, 128},
      {"code 12", {1000, 500, 500, 100, 900, 300, 320, 310, 330}, 12, 0, 128, 128},
  };
  for (const auto& c : cases) {
    const _RAVEKX10PPIXEL r = PreSite(c.h, c.code);
    EXPECT_EQ(r.sample, c.h.c) << c.what;
    EXPECT_EQ(r.mag, c.mag) << c.what;
    EXPECT_EQ(r.dirHV, c.dirHV) << c.what;
    EXPECT_EQ(r.dirDiag, c.dirDiag) << c.what;
  }
}

// --- Main stage reference ------------------------------------------------------------

constexpr uint8_t kGreenA[16] = {1, 3, 11, 11, 13, 13, 21, 23, 7, 5, 7, 9, 15, 17, 19, 17};
constexpr uint8_t kGreenB[16] = {2, 2, 10, 12, 12, 14, 22, 22, 2, 10, 12, 14, 10, 12, 14, 22};
constexpr uint8_t kDiagA[16] = {6, 6, 8, 8, 16, 16, 18, 18, 6, 8, 6, 8, 16, 18, 16, 18};
constexpr uint8_t kDiagB[16] = {5, 7, 7, 9, 15, 17, 17, 19, 1, 3, 11, 13, 11, 13, 21, 23};
constexpr uint8_t kRowA[16] = {1, 3, 11, 11, 13, 13, 21, 23, 1, 3, 11, 13, 11, 13, 21, 23};
constexpr uint8_t kRowB[16] = {2, 2, 10, 12, 12, 14, 22, 22, 6, 8, 6, 8, 16, 18, 16, 18};
constexpr uint8_t kColA[16] = {5, 7, 7, 9, 15, 17, 17, 19, 7, 5, 7, 9, 15, 17, 19, 17};
constexpr uint8_t kColB[16] = {6, 6, 8, 8, 16, 16, 18, 18, 2, 10, 12, 14, 10, 12, 14, 22};

struct RefParams {
  int64_t a, b, level;
  bool ratio;
};

int64_t RefEstimate(const uint8_t* A, const uint8_t* B, const int64_t* w, int64_t base, const RefParams& p,
                    bool* flat) {
  int64_t d[16], s1 = 0, s2 = 0;
  for (int k = 0; k < 16; ++k) {
    d[k] = w[A[k]] - w[B[k]];
    (k < 8 ? s1 : s2) += d[k];
  }
  const int64_t g = (p.a * s2 + (256 - p.a) * s1) / 2048;
  if (p.b == 255) return base + g;
  if (*std::max_element(d, d + 16) - *std::min_element(d, d + 16) < p.level) {
    *flat = true;
    return base + g;
  }
  if (p.ratio)
    for (int k = 0; k < 16; ++k) d[k] = d[k] * std::max<int64_t>(base, 400) / std::max<int64_t>(w[B[k]], 400);
  // Rank from the largest, a column difference above a row difference of
  // equal value; ranks 7 to 10 are places 6 to 9.
  int order[16];
  for (int k = 0; k < 16; ++k) order[k] = k;
  std::sort(order, order + 16, [&](int x, int y) {
    if (d[x] != d[y]) return d[x] > d[y];
    return (x >= 8) > (y >= 8);
  });
  int64_t sw = 0, swd = 0;
  for (int r = 6; r < 10; ++r) {
    const int k = order[r];
    const int64_t weight = k >= 8 ? p.a : 256 - p.a;
    sw += weight;
    swd += weight * d[k];
  }
  int64_t mean = swd / sw;
  if (p.b != 0) mean = ((255 - p.b) * mean + p.b * g) / 255;
  return base + mean;
}

uint16_t Clamp(int64_t v) { return static_cast<uint16_t>(std::clamp<int64_t>(v, 0, 65535)); }

// The main stage's record at column x of the middle row of five rows of
// records (each row with two records of margin on both sides).
_RAVEKX1xPIXEL RefMain(const std::vector<std::vector<_RAVEKX10PPIXEL>>& rows, int32_t x, int32_t code, int64_t level,
                       bool ratio) {
  auto at = [&](int32_t dy, int32_t dx) -> const _RAVEKX10PPIXEL& { return rows[2 + dy][2 + x + dx]; };
  int32_t hv[9], dd[9], i = 0;
  for (int dy = -1; dy <= 1; ++dy)
    for (int dx = -1; dx <= 1; ++dx, ++i) {
      hv[i] = at(dy, dx).dirHV;
      dd[i] = at(dy, dx).dirDiag;
    }
  auto trimmed = [](int32_t* v) {
    int32_t sum = 0;
    for (int k = 0; k < 9; ++k) sum += v[k];
    return (sum - *std::min_element(v, v + 9) - *std::max_element(v, v + 9)) / 7;
  };
  int32_t dirHV = trimmed(hv), dirDiag = trimmed(dd);
  if (std::abs(dirHV - 128) >= std::abs(dirDiag - 128))
    dirDiag = 128;
  else
    dirHV = 128;
  int32_t n = 0, sHi = 0, sAll = 0;
  for (int dy = -2; dy <= 2; ++dy)
    for (int dx = -2; dx <= 2; ++dx) {
      const int32_t v = at(dy, dx).mag;
      sAll += v;
      if (v > 40) {
        ++n;
        sHi += v;
      }
    }
  const int32_t mag = n <= 5 ? sAll / 25 : n <= 8 ? ((n - 5) * (sHi / n) + ((9 - n) * sAll) / 25) / 4 : sHi / n;
  int64_t w[25];
  for (int r = 0; r < 5; ++r)
    for (int c = 0; c < 5; ++c) w[5 * r + c] = at(r - 2, c - 2).sample;
  const RefParams p{dirHV, mag, level, ratio};
  _RAVEKX1xPIXEL o{};
  o.mag = static_cast<uint8_t>(mag);
  o.dirHV = static_cast<uint8_t>(dirHV);
  o.dirDiag = static_cast<uint8_t>(dirDiag);
  bool flat = false;
  const int64_t s = w[12];
  switch (code) {
    case 0:
    case 3: {
      const int64_t g = RefEstimate(kGreenA, kGreenB, w, s, p, &flat);
      const uint16_t other = Clamp(RefEstimate(kDiagA, kDiagB, w, g, p, &flat));
      o.c1 = Clamp(g);
      o.c0 = code == 0 ? other : static_cast<uint16_t>(s);
      o.c2 = code == 0 ? static_cast<uint16_t>(s) : other;
      break;
    }
    case 1:
      o.c1 = static_cast<uint16_t>(s);
      o.c0 = Clamp(RefEstimate(kColA, kColB, w, s, p, &flat));
      o.c2 = Clamp(RefEstimate(kRowA, kRowB, w, s, p, &flat));
      break;
    case 2:
      o.c1 = static_cast<uint16_t>(s);
      o.c0 = Clamp(RefEstimate(kRowA, kRowB, w, s, p, &flat));
      o.c2 = Clamp(RefEstimate(kColA, kColB, w, s, p, &flat));
      break;
    default:
      o.c0 = o.c1 = o.c2 = static_cast<uint16_t>(s);
      break;
  }
  o.flat = flat;
  return o;
}

// One run of `count` pixels through the kernel.
std::vector<_RAVEKX1xPIXEL> RunMain(const std::vector<std::vector<_RAVEKX10PPIXEL>>& rows, int32_t count,
                                    int32_t code, int32_t level, bool ratio) {
  const _RAVEKX10PPIXEL* lines[5];
  for (int r = 0; r < 5; ++r) lines[r] = rows[r].data() + 2;
  std::vector<uint16_t> window(static_cast<size_t>(count) + 25);
  std::vector<_RAVEKX1xPIXEL> out(static_cast<size_t>(count));
  RavEKX10MainLine(out.data(), lines + 2, count, code, level, ratio, window.data());
  return out;
}

// Five rows of random records: samples around `base` within +-spread
// (clamped), classification bytes either random or as given.
std::vector<std::vector<_RAVEKX10PPIXEL>> RandomRows(int32_t count, RavTestSceneRandom& rng, int32_t base,
                                                     int32_t spread, int32_t magFixed = -1) {
  std::vector<std::vector<_RAVEKX10PPIXEL>> rows(5, std::vector<_RAVEKX10PPIXEL>(static_cast<size_t>(count) + 4));
  for (auto& row : rows)
    for (auto& r : row) {
      r.sample = static_cast<uint16_t>(std::clamp(base + rng.range(-spread, spread), 0, 65535));
      r.mag = static_cast<uint8_t>(magFixed >= 0 ? magFixed : rng.range(0, 255));
      r.dirHV = static_cast<uint8_t>(rng.range(1, 255));
      r.dirDiag = static_cast<uint8_t>(rng.range(1, 255));
    }
  return rows;
}

void ExpectSameRecord(const _RAVEKX1xPIXEL& a, const _RAVEKX1xPIXEL& b, const char* what, int32_t x) {
  EXPECT_TRUE(a.c0 == b.c0 && a.c1 == b.c1 && a.c2 == b.c2 && a.flat == b.flat && a.mag == b.mag &&
              a.dirHV == b.dirHV && a.dirDiag == b.dirDiag && a.fixedH == 0 && a.fixedV == 0 &&
              a.fixedRising == 0 && a.fixedFalling == 0)
      << what << " x " << x << ": " << a.c0 << "/" << b.c0 << " " << a.c1 << "/" << b.c1 << " " << a.c2 << "/"
      << b.c2 << " flat " << int(a.flat) << "/" << int(b.flat) << " mag " << int(a.mag) << "/" << int(b.mag);
}

// Random runs at every code, dark to full-range samples, levels from 0 up,
// ratio scaling on and off (60000-level data with ratio scaling needs the
// 64-bit products): the kernel equals the reference record by record.
TEST(KX10Main, EqualsTheReferenceOnRandomRecords) {
  RavTestSceneRandom rng(31);
  const struct {
    int32_t base, spread;
  } ranges[] = {{800, 300}, {8000, 8000}, {60000, 5535}, {32768, 32768}};
  for (const auto& range : ranges)
    for (int32_t code : {0, 1, 2, 3, 6})
      for (int32_t level : {0, 100, 4000})
        for (bool ratio : {false, true}) {
          const int32_t count = 23;
          const auto rows = RandomRows(count, rng, range.base, range.spread);
          const std::vector<_RAVEKX1xPIXEL> got = RunMain(rows, count, code, level, ratio);
          for (int32_t x = 0; x < count; ++x)
            ExpectSameRecord(got[static_cast<size_t>(x)], RefMain(rows, x, RavECFACodeAt(x, 0, code), level, ratio),
                             "random", x);
        }
}

// The cases the rules single out: a flat neighbourhood, level 0, mag 255,
// codes of no Bayer position, estimates beyond the sample range.
TEST(KX10Main, FlatMagAndRangeEdges) {
  RavTestSceneRandom rng(5);
  // Nine (indeed 25) equal samples: flat with the sample everywhere (base +
  // g, g = 0); level 0 never marks flat, yet the value is the same.
  auto flatRows = RandomRows(3, rng, 1000, 0, 0);
  for (int32_t code : {0, 1, 2, 3}) {
    const _RAVEKX1xPIXEL r = RunMain(flatRows, 3, code, 100, false)[1];
    EXPECT_TRUE(r.flat == 1 && r.c0 == 1000 && r.c1 == 1000 && r.c2 == 1000) << code;
    EXPECT_EQ(RunMain(flatRows, 3, code, 0, false)[1].flat, 0) << code;
  }
  // mag 255: the plain blended mean, flat stays 0; the same colours as a
  // level that makes every neighbourhood flat.
  const auto busy = RandomRows(9, rng, 20000, 15000, 255);
  for (int32_t code : {0, 1, 2, 3}) {
    const auto plain = RunMain(busy, 9, code, 0, false);
    auto relabelled = busy;
    for (auto& row : relabelled)
      for (auto& r : row) r.mag = 0;
    // mag 0 everywhere and a level above every spread: flat, base + g.
    const auto flatAll = RunMain(relabelled, 9, code, INT32_MAX, false);
    for (int32_t x = 0; x < 9; ++x) {
      const size_t i = static_cast<size_t>(x);
      EXPECT_EQ(plain[i].flat, 0);
      EXPECT_EQ(flatAll[i].flat, 1);
      EXPECT_TRUE(plain[i].c0 == flatAll[i].c0 && plain[i].c1 == flatAll[i].c1 && plain[i].c2 == flatAll[i].c2)
          << code << " " << x;
    }
  }
  // Codes 4 and above: the pixel's own sample in all three colours.
  for (int32_t code : {4, 7, 11, 12, -1}) {
    const auto got = RunMain(busy, 9, code, 100, false);
    for (int32_t x = 0; x < 9; ++x) {
      const uint16_t s = busy[2][static_cast<size_t>(x) + 2].sample;
      const _RAVEKX1xPIXEL& r = got[static_cast<size_t>(x)];
      EXPECT_TRUE(r.c0 == s && r.c1 == s && r.c2 == s && r.flat == 0) << code;
    }
  }
  // A red site of 0 whose red neighbours are 65535 and greens 0: the green
  // estimate falls below 0; the reverse rises above 65535.
  for (bool high : {false, true}) {
    std::vector<std::vector<_RAVEKX10PPIXEL>> rows(5, std::vector<_RAVEKX10PPIXEL>(5));
    for (int r = 0; r < 5; ++r)
      for (int c = 0; c < 5; ++c) {
        const int32_t pos = RavECFACodeAt(c - 2, r - 2, 0);
        const bool red = pos == 0, centre = r == 2 && c == 2;
        uint16_t v = red ? (centre ? 0 : 65535) : 0;
        if (high) v = static_cast<uint16_t>(65535 - v);
        rows[static_cast<size_t>(r)][static_cast<size_t>(c)] = {v, 0, 128, 128, 0};
      }
    const _RAVEKX1xPIXEL r = RunMain(rows, 1, 0, 0, false)[0];
    EXPECT_EQ(r.c1, high ? 65535 : 0);
    EXPECT_EQ(r.c1, RefMain(rows, 0, 0, 0, false).c1);
  }
}

TEST(KX10Main, StageSettingsAndWindow) {
  RavEISDevelopDemosaicKX10 stage;
  EXPECT_EQ(stage.GetLevel(), 100);
  EXPECT_FALSE(stage.GetRatioScaling());
  EXPECT_EQ(stage.SetLevel(-5, true), 0);
  EXPECT_EQ(stage.GetLevel(), -5);
  EXPECT_TRUE(stage.GetRatioScaling());
  int32_t mx = 0, my = 0;
  EXPECT_EQ(stage.PrepareDemosaic(&mx, &my, 10), 0);
  EXPECT_EQ(mx, 2);
  EXPECT_EQ(my, 2);
  EXPECT_EQ(stage.FinishDemosaic(), 0);
  EXPECT_EQ(stage.FinishDemosaic(), 0);  // nothing made
  EXPECT_EQ(stage.PrepareDemosaic(&mx, &my, INT32_MAX - 10), -1);
  EXPECT_EQ(stage.PrepareDemosaic(&mx, &my, 0), -1);
}

// The fast chain's rank-filtered pair (direction stage and demosaic) is
// the same method on the chain's own site codes, record format and edge
// rules: three pixels away from the borders it gives the KX10 chain's
// colours, on a zone plate whose rings pass Nyquist towards the corners
// (strong structure, where the direction rules run out of measures) and on
// noisy blocks of every level.
TEST(KX10Chain, TheFastChainsRankFilteredPairGivesTheSameColours) {
  const int32_t w = 256, h = 256;
  const RavTestScene zone = RavTestMakeScene(RavTestSceneKind::ZonePlate, w, h, 3);
  const std::vector<uint16_t> mosaics[] = {RavTestMosaic(zone, 0), KX16TestNoisyBlocks(w, h, 17)};
  for (const std::vector<uint16_t>& bayer : mosaics) {
    // KX10, red at the origin.
    RavTestMemorySourceHolder source(17, 2, w, h, bayer.data(), h);
    source.source->SetBayer(0);
    RavTestMethodChain chain(source.container, RavTestMethod::kKX10);
    ASSERT_EQ(chain.status, 0);
    const std::vector<_RAVEKX1xPIXEL> kx10 = PullAll<_RAVEKX1xPIXEL>(chain.main, nullptr, w, h);
    // The fast chain's Bayer lines: the sample in the site's own channel.
    RavTestFastImage lines(w, h, 48);
    for (int32_t y = 0; y < h; ++y)
      for (int32_t x = 0; x < w; ++x)
        lines.Row16(y)[3 * x + RavFOwnChannel(y, x)] = bayer[static_cast<size_t>(y) * w + x];
    RavFDevelopRD_DIR dir;
    RavFDevelopRD rd;
    RavTestFastImage out;
    ASSERT_EQ(RavTestFastRun(lines, {{&dir, nullptr, kRavFPixelFormatKX1x}, {&rd, nullptr, kRavFPixelFormatKX1x}},
                             &out),
              0);
    int32_t differing = 0;
    for (int32_t y = 3; y < h - 3; ++y)
      for (int32_t x = 3; x < w - 3; ++x) {
        const _RAVEKX1xPIXEL& a = kx10[static_cast<size_t>(y) * w + x];
        const _RAVEKX1xPIXEL& b = out.RowAs<_RAVEKX1xPIXEL>(y)[x];
        if (a.c0 != b.c0 || a.c1 != b.c1 || a.c2 != b.c2) {
          if (++differing <= 3)
            ADD_FAILURE() << x << "," << y << ": KX10 " << a.c0 << " " << a.c1 << " " << a.c2 << ", fast chain "
                          << b.c0 << " " << b.c1 << " " << b.c2;
        }
      }
    EXPECT_EQ(differing, 0);
  }
}

}  // namespace kx10_test
