// The KX16 main stage: the estimation machinery on its own, the frame
// (copy, smoothing, dispatch) against a direct reference, and the stage's
// settings and key.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <climits>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "KX16TestHelpers.h"
#include "RavE/demosaic/RavEISDevelopDemosaicKX16.h"
#include "RavE/demosaic/RavEKX16MainKernel.h"

namespace {

using namespace rave_kx16;
using In = _RAVEKX16PPIXEL;
using Out = _RAVEKX1xPIXEL;

// --- Estimation ---------------------------------------------------------------

TEST(RavEKX16Estimation, RobustDifferenceMeanTable) {
  struct Case {
    int32_t e[8];
    int32_t r[8];
    int64_t rc;
    int32_t level, m;
    int64_t want;
  } cases[] = {
      {{7, 7, 7, 7, 7, 7, 7, 7}, {1, 1, 1, 1, 1, 1, 1, 1}, 9, 16, 0, 7},  // equal differences
      // The minimum at 0, the maximum at 1 takes e7; the six lie within 25.
      {{10, 500, 20, 30, 40, 25, 35, 45}, {1000, 1000, 1000, 1000, 1000, 1000, 1000, 1000}, 1000, 100, 0, 32},
      // The six span 380: positions 2 and 4 take 45 and 35; the four span
      // 275: the middle two.
      {{10, 500, 20, 300, 400, 25, 35, 45}, {1000, 1000, 1000, 1000, 1000, 1000, 1000, 1000}, 1000, 100, 0, 40},
      // Range 900 at T 100: every entry rescaled by max(640, 64) / max(10, 64).
      {{100, 100, 100, 100, 100, 100, 100, 1000}, {10, 10, 10, 10, 10, 10, 10, 10}, 640, 100, 0, 1000},
      // A reference below 64 multiplies by 64.
      {{100, 100, 100, 100, 100, 100, 100, 1000}, {64, 64, 64, 64, 64, 64, 64, 64}, 10, 100, 0, 100},
      // The same range within a threshold raised by m: the plain mean.
      {{100, 100, 100, 100, 100, 100, 100, 1000}, {64, 64, 64, 64, 64, 64, 64, 64}, 10, 100, 255, 212},
      // Full-range differences at a reference of 40000: the rescaled products
      // need more than 32 bits.
      {{-65535, 65535, -65535, 65535, 0, 0, 0, 0}, {60000, 60000, 60000, 60000, 60000, 60000, 60000, 60000},
       40000, 16, 0, 0},
  };
  for (const Case& c : cases)
    EXPECT_EQ(RobustDifferenceMean<ThresholdRule>(c.e, c.r, c.rc, c.level, c.m), c.want) << c.e[0] << " " << c.e[1];
}

// The robust mean step by step as the selection rule states it: the
// extremes' positions replaced from the ends, then from positions 1 and 6.
int64_t LiteralRobustDifferenceMean(const int32_t* e, const int32_t* r, int64_t rc, int32_t level, int32_t m) {
  int32_t s8 = 0;
  for (int i = 0; i < 8; ++i) s8 += e[i];
  const int32_t mean8 = s8 / 8;
  const int64_t t = ThresholdRule::Threshold(level, m, mean8);
  int a = e[0] < e[1] ? 0 : 1, b = e[0] < e[1] ? 1 : 0;
  for (int i = 2; i < 8; ++i) {
    if (e[i] < e[a])
      a = i;
    else if (e[i] > e[b])
      b = i;
  }
  if (int64_t{e[b]} - e[a] < t) return mean8;
  int64_t E[8];
  for (int i = 0; i < 8; ++i) E[i] = std::max<int64_t>(rc, 64) * e[i] / std::max(r[i], 64);
  if (a >= 1 && a <= 6) E[a] = b != 0 ? E[0] : E[7];
  if (b >= 1 && b <= 6) E[b] = a == 7 ? E[0] : E[7];
  int64_t s6 = 0;
  for (int i = 1; i <= 6; ++i) s6 += E[i];
  int a6 = 1, b6 = 1;
  for (int i = 2; i <= 6; ++i) {
    if (E[i] < E[a6])
      a6 = i;
    else if (E[i] > E[b6])
      b6 = i;
  }
  const int64_t min6 = E[a6], max6 = E[b6];
  if (max6 - min6 < t) return s6 / 6;
  const int64_t e1 = E[1], e6 = E[6];
  if (a6 >= 2 && a6 <= 5) E[a6] = b6 != 1 ? e1 : e6;
  if (b6 >= 2 && b6 <= 5) E[b6] = a6 == 6 ? e1 : e6;
  const int64_t max4 = std::max({E[2], E[3], E[4], E[5]}), min4 = std::min({E[2], E[3], E[4], E[5]});
  if (max4 - min4 < t) return (s6 - min6 - max6) / 4;
  return (s6 - min6 - max6 - max4 - min4) / 2;
}

// One random request of the robust mean: many ties (few distinct values),
// references around 64, huge and negative reference values, thresholds
// from 16 up.
struct RobustRequest {
  int32_t e[8], r[8];
  int64_t rc;
  int32_t level, m;
};
RobustRequest RandomRobustRequest(RavTestSceneRandom& rng, int n) {
  RobustRequest q;
  // Differences up to 2^27 with small references give quotients beyond
  // 32 bits (the vector rescale hands those back to the division).
  const int32_t spread = std::array<int32_t, 5>{3, 200, 5000, 65535, 1 << 27}[rng.range(0, 4)];
  for (int i = 0; i < 8; ++i) {
    q.e[i] = rng.range(-spread, spread);
    q.r[i] = rng.range(0, 1) ? rng.range(0, 130) : rng.range(0, 65535);
  }
  // References on both sides of 2^20, where the vector rescale stops.
  q.rc = std::array<int64_t, 6>{rng.range(-100, 100), rng.range(0, 65535), 67172351, rng.range(0, 1 << 26),
                                (1 << 20) - rng.range(-1, 1), rng.range(0, 1 << 20)}[rng.range(0, 5)];
  q.level = rng.range(0, 1) ? 16 : rng.range(16, 5000);
  q.m = rng.range(0, 255);
  // Ties of the smallest difference at the first two positions, of the
  // largest at the last two, and of the extremes' neighbours.
  if (n % 11 == 0) q.e[0] = q.e[1] = std::min(q.e[0], q.e[1]);
  if (n % 13 == 0) q.e[6] = q.e[7] = std::max(q.e[6], q.e[7]);
  if (n % 17 == 0) q.e[3] = q.e[2];
  return q;
}

TEST(RavEKX16Estimation, RobustDifferenceMeanEqualsTheLiteralRule) {
  // Every form (the plain one, the SSE2 rescale, the processor's widest
  // form).
  RavTestSceneRandom rng(31);
  for (int n = 0; n < 300000; ++n) {
    const RobustRequest q = RandomRobustRequest(rng, n);
    const int64_t want = LiteralRobustDifferenceMean(q.e, q.r, q.rc, q.level, q.m);
    ASSERT_EQ(RobustDifferenceMean<ThresholdRule>(q.e, q.r, q.rc, q.level, q.m, 64, false), want) << n;
    ASSERT_EQ(RobustDifferenceMean<ThresholdRule>(q.e, q.r, q.rc, q.level, q.m, 64, true), want) << n;
    ASSERT_EQ(RobustDifferenceMean<ThresholdRule>(q.e, q.r, q.rc, q.level, q.m, 64, true, RavZSemaphoreXUseAVX2()),
              want)
        << n;
  }
}

TEST(RavEKX16Estimation, RobustMeanQueueInEveryFormEqualsTheLiteralRule) {
  // Queues of every length from 1 to the capacity (whole groups of four and
  // a rest), the same random requests as above (so a group mixes requests
  // within and beyond the wide form's scale bound, and plain means with
  // rescaled ones), and runs of only plain means; each form of the queue:
  // plain, SSE2 rescale, AVX2 lanes.
  //
  // Rounds from 1200 on hold requests of 12- to 16-bit pictures, whose
  // values the wide form keeps in single-precision lanes: products of the
  // reference value and the largest difference on both sides of 2^24, and
  // differences near 2^23 in plain means.
  RavTestSceneRandom rng(57);
  auto q = std::make_unique<RobustMeanQueue>();
  std::vector<int64_t> want(RobustMeanQueue::kCapacity);
  int n = 0;
  for (int round = 0; round < 2000; ++round) {
    q->n = 0;
    const int32_t count = round < RobustMeanQueue::kCapacity ? round + 1 : rng.range(1, RobustMeanQueue::kCapacity);
    const bool plainOnly = round % 7 == 6;
    const bool narrow = round >= 1200;
    for (int32_t k = 0; k < count; ++k, ++n) {
      RobustRequest r = RandomRobustRequest(rng, n);
      if (narrow) {
        const int32_t top = round % 3 == 0 ? 65535 : 4095;
        for (int i = 0; i < 8; ++i) {
          r.e[i] = rng.range(-top, top) >> rng.range(0, 8);
          r.r[i] = rng.range(0, 7) == 0 ? rng.range(0, 100) : rng.range(0, top);
        }
        r.rc = rng.range(0, 15) == 0 ? rng.range(-100, 63) : rng.range(0, top);
        if (n % 5 == 0) {
          // Reference value, largest difference and its reference: products
          // 2^24 - 1024, 2^24 - 1, 2^24 and 2^24 + 1, each a multiple of the
          // reference (a rounded product then gives another quotient).
          static constexpr int32_t kEdge[4][3] = {
              {1024, 16383, 1024}, {4097, 4095, 4095}, {4096, 4096, 4096}, {65281, 257, 257}};
          const auto& edge = kEdge[rng.range(0, 3)];
          r.rc = edge[0];
          for (int i = 0; i < 8; ++i) r.e[i] = std::clamp(r.e[i], -edge[1], edge[1]);
          const int32_t at = rng.range(0, 7);
          r.e[at] = (rng.range(0, 1) ? 1 : -1) * edge[1];
          r.r[at] = edge[2];
        }
        if (n % 37 == 0) {
          // Differences near 2^23 within a small range: plain means.
          const int32_t base = (rng.range(0, 1) ? 1 : -1) * ((1 << 23) - rng.range(0, 3));
          for (int i = 0; i < 8; ++i) r.e[i] = base + rng.range(-3, 3);
        }
        r.level = rng.range(0, 1) ? 16 : rng.range(16, 600);
      }
      if (plainOnly) r.level = 1 << 28;
      int32_t s8 = 0;
      for (int i = 0; i < 8; ++i) {
        q->e[i][k] = r.e[i];
        q->r[i][k] = r.r[i];
        s8 += r.e[i];
      }
      ASSERT_EQ(q->Add<ThresholdRule>(s8, r.rc, r.level, r.m), k);
      want[k] = LiteralRobustDifferenceMean(r.e, r.r, r.rc, r.level, r.m);
    }
    // A run from a later request (the main line runs its queue in two
    // parts) leaves the results before it alone.
    const int32_t first = round % 3 == 0 ? 0 : rng.range(0, count - 1);
    for (int form = 0; form < 3; ++form) {
      std::fill(std::begin(q->out), std::end(q->out), INT64_MIN);
      q->Run(first, form >= 1, form == 2 && RavZSemaphoreXUseAVX2());
      for (int32_t k = 0; k < count; ++k)
        ASSERT_EQ(q->out[k], k < first ? INT64_MIN : want[k])
            << "round " << round << " request " << k << " from " << first << " form " << form;
    }
  }
}

TEST(RavEKX16Estimation, DivideByCountIsTheUnsignedQuotient) {
  // Counts 1 to 4 (any other count divides by 4), sums over the whole
  // 32-bit range read as unsigned, a count of 1 keeps the sum itself.
  RavTestSceneRandom rng(3);
  const int32_t edges[] = {0, 1, 2, 3, 4, 5, 65535, 131071, 262140, INT32_MAX, INT32_MIN, -1, -2, -3};
  for (int i = 0; i < 20000; ++i) {
    const int32_t sum = i < 14 ? edges[i] : static_cast<int32_t>(static_cast<uint32_t>(rng.range(0, 65535)) << 16 |
                                                                  static_cast<uint32_t>(rng.range(0, 65535)));
    for (int32_t n = -1; n <= 6; ++n) {
      const uint32_t v = static_cast<uint32_t>(sum);
      const int32_t want = n == 1 ? sum : static_cast<int32_t>(v / static_cast<uint32_t>(n == 2 || n == 3 ? n : 4));
      ASSERT_EQ(DivideByCount(sum, n), want) << sum << " / " << n;
    }
  }
}

TEST(RavEKX16Estimation, ThresholdFlatWeightAndFlatEstimate) {
  EXPECT_EQ(ThresholdRule::Threshold(100, 255, 0), 4195);
  EXPECT_EQ(ThresholdRule::Threshold(100, 0, 0), 100);
  EXPECT_EQ(ThresholdRule::Threshold(100, 255, 511), 100);
  EXPECT_EQ(ThresholdRule::Threshold(100, 255, -600), 100);
  EXPECT_EQ(ThresholdRule::Threshold(INT32_MAX, 255, 0), int64_t{INT32_MAX} + 4095);  // no wrap
  EXPECT_EQ(FlatWeight(160, 0), 256);
  EXPECT_EQ(FlatWeight(161, 0), 255);
  EXPECT_EQ(FlatWeight(1184, 37), -37);
  EXPECT_EQ(FlatWeight(0, 0), 296);

  const int32_t values[4] = {100, 200, 300, 400};
  struct Case {
    int32_t costs[4];
    int32_t q;
    int64_t value, cost;
    int32_t qualified;
  } cases[] = {
      {{0, 10, 100, 300}, 3, 200, 36, 3},  // three qualify: their means
      // Two of three: weights 163, 163, 81, 54 over all four; the smallest cost.
      {{0, 10, 200, 300}, 3, 205, 0, 2},
      {{0, 10, 200, 300}, 2, 150, 5, 2},
      {{500, 600, 700, 800}, 1, 230, 500, 0},  // none: weights 32, 27, 23, 20
  };
  for (const Case& c : cases) {
    const FlatResult f = FlatEstimate(values, c.costs, 4, c.q, 100);
    EXPECT_EQ(f.value, c.value) << c.costs[2];
    EXPECT_EQ(f.cost, c.cost) << c.costs[2];
    EXPECT_EQ(f.qualified, c.qualified);
  }
}

TEST(RavEKX16Estimation, RatioEstimateAcceptance) {
  // Members: pair values and costs, green values.  Gc = 1000, limit 100.
  const int32_t g[4] = {1000, 1010, 990, 1000};
  {
    // Three members qualify; the fourth has no qualifying candidate (costs
    // 200, 300) and stays out of the means however close its green is.
    const int32_t v[4][2] = {{500, 520}, {600, 600}, {400, 400}, {9000, 9000}};
    const int32_t c[4][2] = {{0, 20}, {10, 10}, {0, 200}, {200, 300}};
    const RatioResult r = RatioEstimate(v, c, g, 1000, 100);
    // Members: 510 (cost 10), 600 (10 + 10), 400 (0 + 10): Vr 503, Gm 1000, Cr 13.
    EXPECT_EQ(r.value, 503);
    EXPECT_EQ(r.cost, 13);
  }
  {
    // Two accepted: inverse-cost weights over all four, the smallest cost.
    const int32_t v[4][2] = {{500, 500}, {600, 600}, {400, 400}, {9000, 9000}};
    const int32_t c[4][2] = {{0, 0}, {0, 0}, {200, 200}, {200, 300}};
    const RatioResult r = RatioEstimate(v, c, g, 1000, 100);
    // Costs 0, 10, 210, 200 -> weights 163, 163, 78, 81.
    EXPECT_EQ(r.value, (163 * 500 + 163 * 600 + 78 * 400 + 81 * 9000) / (163 + 163 + 78 + 81) * 1000 /
                           ((163 * 1000 + 163 * 1010 + 78 * 990 + 81 * 1000) / (163 + 163 + 78 + 81)));
    EXPECT_EQ(r.cost, 0);
  }
  {
    // The value scales by max(Gc, 64) / max(Gm, 64).
    const int32_t v[4][2] = {{800, 800}, {800, 800}, {800, 800}, {800, 800}};
    const int32_t c[4][2] = {};
    const int32_t g2[4] = {400, 400, 400, 400};
    EXPECT_EQ(RatioEstimate(v, c, g2, 420, 100).value, 800 * 420 / 400);
    EXPECT_EQ(RatioEstimate(v, c, g2, 10, 100).value, 800 * 64 / 400);
  }
}

TEST(RavEKX16Estimation, RatioEstimatesInEveryFormEqualTheSingleEstimate) {
  // Members whose costs lie around the limit (both, one or no candidate
  // within it; three or more accepted, or fewer), costs beyond 16384 (weight
  // 1), values and greens over the 16-bit range and up to the wide form's
  // bound, and inputs just beyond it (the plain form serves there): green
  // values gc of 2^17 and more, negative ones, a negative or too large cost.
  RavTestSceneRandom rng(41);
  const int32_t limits[] = {16, 50, 100, 1000, 16384, 40000};
  std::vector<RatioInput> in(30000);
  std::vector<int32_t> limitOf(in.size());
  for (size_t i = 0; i < in.size(); ++i) {
    RatioInput& r = in[i];
    const int32_t limit = limits[rng.range(0, 5)];
    limitOf[i] = limit;
    const int32_t valueTop = rng.range(0, 3) == 0 ? 0x1FFFF : 65535;
    for (int j = 0; j < 4; ++j) {
      r.g[j] = rng.range(0, 7) == 0 ? valueTop : rng.range(0, valueTop);
      for (int k = 0; k < 2; ++k) {
        r.v[j][k] = rng.range(0, 9) == 0 ? valueTop : rng.range(0, valueTop);
        const int32_t kind = rng.range(0, 4);
        r.c[j][k] = kind == 0   ? std::max(0, limit + rng.range(-2, 2))
                    : kind == 1 ? rng.range(0, limit)
                    : kind == 2 ? rng.range(limit, 2 * limit)
                    : kind == 3 ? rng.range(16000, 0x1FFFF)
                                : rng.range(0, 0x1FFFF);
      }
    }
    if (i % 13 == 0) {
      // Every cost beyond 16384: all weights 1.
      for (auto& pair : r.c)
        for (int32_t& c : pair) c = rng.range(std::max(limit, 16384) + 1, std::max(limit, 16384) + 30000);
    }
    const int32_t near = r.g[rng.range(0, 3)] + rng.range(-3, 3);
    const int64_t gcs[] = {std::max(near, 0), rng.range(0, 65535), 0x1FFFF, 0x20000, -1, INT32_MAX, int64_t{1} << 40};
    r.gc = gcs[rng.range(0, 9) < 7 ? rng.range(0, 2) : rng.range(2, 6)];
    if (i % 997 == 0) r.c[i % 4][i % 2] = -1;
    if (i % 991 == 0) r.c[i % 4][i % 2] = 0x20000;
  }
  std::vector<RatioResult> got(in.size());
  for (int wide = 0; wide < 2; ++wide) {
    for (size_t i = 0; i < in.size(); ++i)
      RatioEstimates(&in[i], &got[i], 1, limitOf[i], wide == 1 && RavZSemaphoreXUseAVX());
    int within = 0;
    for (size_t i = 0; i < in.size(); ++i) {
      const RatioResult want = RatioEstimate(in[i].v, in[i].c, in[i].g, in[i].gc, limitOf[i]);
      ASSERT_EQ(got[i].value, want.value) << "input " << i << " wide " << wide;
      ASSERT_EQ(got[i].cost, want.cost) << "input " << i << " wide " << wide;
      within += want.cost <= limitOf[i] ? 1 : 0;
    }
    EXPECT_GT(within, 1000);
  }
}

// A 5x5 neighbourhood of pre-stage records around a pixel at (2, 2).
struct Grid5 {
  In p[5][5] = {};
  Hood<In> hood() const {
    Hood<In> h;
    for (int k = 0; k < 5; ++k) h.rows[k] = &p[k][2];
    return h;
  }
  // A uniform colour (blue, green, red) on a Bayer grid whose centre has
  // position pos.
  void Uniform(uint16_t b, uint16_t g, uint16_t r, int32_t pos) {
    for (int y = 0; y < 5; ++y)
      for (int x = 0; x < 5; ++x) {
        In& q = p[y][x];
        const int32_t code = RavECFACodeAt(x - 2, y - 2, pos);
        q.c0 = b;
        q.c1 = g;
        q.c2 = r;
        q.raw = code == 0 ? r : code == 3 ? b : g;
        q.flat = 0;
        q.mag = 0;
        q.dirHV = q.dirDiag = 128;
        q.absH = q.absV = 0;
      }
  }
};

TEST(RavEKX16Estimation, FlatAndDirectionalParts) {
  Grid5 grid;
  grid.Uniform(1000, 3000, 2000, 1);
  // Green site, wanted blue above and below (1000); the directional
  // estimate is made to disagree: its horizontal table sees blue 1500.
  for (int y : {1, 3})
    for (int x : {0, 2, 4}) grid.p[y][x].c0 = 1500;
  const Hood<In> hood = grid.hood();
  const int64_t rc = 3000, gc = 3000;
  // All costs 0 and m 0: weight 296, the flat value alone.
  Estimate e = EstimateColour<kColumn, 0, 1, In, ThresholdRule>(hood, rc, gc, 0, {0, 128, 100, 50});
  EXPECT_EQ(e.result, 1000);
  // m = 192 skips the flat part although every candidate qualifies.
  e = EstimateColour<kColumn, 0, 1, In, ThresholdRule>(hood, rc, gc, 0, {192, 0, 100, 50});
  EXPECT_EQ(e.result, 1500);
  // w = 296 - 100 = 196: (60 x D + 196 x F) / 256 with D = 1500 (d = 0).
  e = EstimateColour<kColumn, 0, 1, In, ThresholdRule>(hood, rc, gc, 0, {100, 0, 100, 50});
  EXPECT_EQ(e.result, (60 * 1500 + 196 * 1000) / 256);
  // d = 0 uses the horizontal table only; d = 128 averages in the vertical
  // one, whose reference greens (row 0 and the rows 2 away) are raised to
  // 3500, so that it sees blue 1000.
  for (const auto& s : {std::pair{0, 2}, std::pair{4, 2}, std::pair{2, 0}, std::pair{2, 4}, std::pair{2, 2}})
    grid.p[s.second][s.first].c1 = 3500;
  const Estimate h = EstimateColour<kColumn, 0, 1, In, ThresholdRule>(grid.hood(), rc, gc, 0, {200, 0, 100, 50});
  const Estimate hv = EstimateColour<kColumn, 0, 1, In, ThresholdRule>(grid.hood(), rc, gc, 0, {200, 128, 100, 50});
  EXPECT_EQ(h.result, 1500);
  EXPECT_EQ(hv.result, (1500 * 128 + 1000 * 128) / 256);
}

TEST(RavEKX16Estimation, GreenAboveRangeIsClampedButReachesTheDiagonalUnclamped) {
  // A red site whose own red is 65535 next to greens far above their
  // reference reds: the horizontal green differences give about 131070.
  Grid5 grid;
  grid.Uniform(30000, 65535, 0, 0);
  grid.p[2][2].c2 = grid.p[2][2].raw = 65535;
  const Params p{255, 0, 100, 50, false};
  Out o{};
  EstimatePixel<In, Out, ThresholdRule>(o, grid.hood(), 0, p);
  const Estimate g = EstimateColour<kGreen, 1, 2, In, ThresholdRule>(grid.hood(), 65535, 0, 0, p);
  ASSERT_GT(g.result, 65535);
  EXPECT_EQ(o.c1, 65535);
  const Estimate unclamped =
      EstimateColour<kDiagonal, 0, 1, In, ThresholdRule>(grid.hood(), g.result, g.flatValue, g.flatCost, p);
  const Estimate clamped = EstimateColour<kDiagonal, 0, 1, In, ThresholdRule>(grid.hood(), 65535, 0, 0, p);
  ASSERT_NE(std::clamp<int64_t>(unclamped.result, 0, 65535), std::clamp<int64_t>(clamped.result, 0, 65535));
  EXPECT_EQ(o.c0, std::clamp<int64_t>(unclamped.result, 0, 65535));
}

TEST(RavEKX16Estimation, UniformColourIsExactAtEveryPositionAndWeight) {
  for (int32_t pos = 0; pos < 4; ++pos)
    for (int32_t m : {0, 100, 191, 192, 255})
      for (int32_t d : {0, 1, 128, 255}) {
        Grid5 grid;
        grid.Uniform(1234, 40000, 65000, pos);
        // The measured colour is the pixel's own; the other two start wrong.
        Out o{7, 7, 7, 0, 0, 0, 0, 0, 0, 0, 0};
        (pos == 0 ? o.c2 : pos == 3 ? o.c0 : o.c1) = pos == 0 ? 65000 : pos == 3 ? 1234 : 40000;
        EstimatePixel<In, Out, ThresholdRule>(o, grid.hood(), pos, {m, d, 16, 16});
        EXPECT_EQ(o.c0, 1234) << pos << " " << m << " " << d;
        EXPECT_EQ(o.c1, 40000) << pos << " " << m << " " << d;
        EXPECT_EQ(o.c2, 65000) << pos << " " << m << " " << d;
      }
}

// --- Frame ----------------------------------------------------------------------

// A grid of pre-stage records with a margin of 3 on every side around
// `rows` rows of `width` pixels; lines[k] for k = -3..3 around row `y`.
struct RecordGrid {
  int32_t width, rows;
  std::vector<In> cells;
  RecordGrid(int32_t w, int32_t h, uint64_t seed) : width(w), rows(h) {
    cells = KX16TestRandomRecords<In>(static_cast<size_t>(w + 6) * (h + 6), seed);
  }
  In& at(int32_t x, int32_t y) { return cells[static_cast<size_t>(y + 3) * (width + 6) + (x + 3)]; }
  struct Lines {
    const In* p[7];
    const In* const* centre() const { return p + 3; }
  };
  Lines lines(int32_t y) {
    Lines l;
    for (int k = -3; k <= 3; ++k) l.p[k + 3] = &at(0, y + k);
    return l;
  }
};

// The frame computed directly from its blocks.
template <class Rule = ThresholdRule>
Out NaivePixel(RecordGrid& g, int32_t x, int32_t y, int32_t code, int32_t level, int32_t flatLimit) {
  const In& in = g.at(x, y);
  Out o{in.c0, in.c1, in.c2, in.flat, in.mag, in.dirHV, in.dirDiag, 0, 0, 0, 0};
  if (in.flat) return o;
  std::vector<int32_t> hv, dd;
  for (int32_t j = y - 1; j <= y + 2; ++j)
    for (int32_t i = x - 1; i <= x + 2; ++i) {
      hv.push_back(g.at(i, j).dirHV);
      dd.push_back(g.at(i, j).dirDiag);
    }
  auto trimmed = [](const std::vector<int32_t>& v) {
    int32_t s = 0;
    for (int32_t e : v) s += e;
    return (s - *std::max_element(v.begin(), v.end()) - *std::min_element(v.begin(), v.end())) / 14;
  };
  int32_t dirHV = trimmed(hv), dirDiag = trimmed(dd);
  if (std::abs(dirHV - 128) >= std::abs(dirDiag - 128))
    dirDiag = 128;
  else
    dirHV = 128;
  int32_t n = 0, sHi = 0, sAll = 0;
  for (int32_t j = y - 2; j <= y + 2; ++j)
    for (int32_t i = x - 2; i <= x + 2; ++i) {
      const int32_t v = g.at(i, j).mag;
      sAll += v;
      if (v > 40) {
        ++n;
        sHi += v;
      }
    }
  const int32_t m = n <= 5 ? sAll / 25 : n >= 9 ? sHi / n : ((9 - n) * sAll / 25 + (n - 5) * (sHi / n)) / 4;
  o.mag = static_cast<uint8_t>(m);
  o.dirHV = static_cast<uint8_t>(dirHV);
  o.dirDiag = static_cast<uint8_t>(dirDiag);
  const int32_t pos = RavECFACodeAt(x, 0, code);
  if (pos >= 0 && pos <= 3) {
    Hood<In> hood;
    for (int k = 0; k < 5; ++k) hood.rows[k] = &g.at(x, y + k - 2);
    EstimatePixel<In, Out, Rule>(o, hood, pos, {m, dirHV, level, flatLimit});
  }
  return o;
}

TEST(RavEKX16Frame, RingAndSlidingCountsEqualTheDirectBlocks) {
  // Under the KX16 threshold rule and the KX17 one (which the main line's
  // queued robust means take as well).
  auto check = [](auto rule) {
    using Rule = decltype(rule);
    const int32_t w = 37, h = 5;
    for (uint64_t seed = 1; seed <= 6; ++seed) {
      RecordGrid g(w, h, seed);
      RavTestSceneRandom rng(seed * 77);
      for (In& r : g.cells) {
        r.flat = rng.range(0, 9) < 3 ? static_cast<uint8_t>(rng.range(1, 255)) : 0;  // flat sites mixed in
        if (rng.range(0, 1)) r.mag = static_cast<uint8_t>(rng.range(0, 80));  // many near the 40 line
      }
      for (int32_t code : {0, 1, 2, 3, 5, 13}) {
        for (int32_t parts = 1; parts <= 4; ++parts) {
          std::vector<Out> out(w);
          std::memset(out.data(), 0xCD, out.size() * sizeof(Out));
          const auto lines = g.lines(2);
          for (int32_t part = 0; part < parts; ++part)
            RavEKX16MainLine<In, Out, Rule>(out.data(), lines.centre(), RavEDemosaicPartBound(part, w, parts),
                                            RavEDemosaicPartBound(part + 1, w, parts), code, 100, 50);
          for (int32_t x = 0; x < w; ++x) {
            const Out want = NaivePixel<Rule>(g, x, 2, code, 100, 50);
            ASSERT_EQ(std::memcmp(&out[x], &want, sizeof(Out)), 0)
                << "seed " << seed << " code " << code << " parts " << parts << " x " << x;
          }
        }
      }
    }
  };
  check(ThresholdRule{});
  check(ThresholdRuleKX17{});
}

// Rows wider than the classification's tiles, parts ending inside a tile and
// the direction bytes at their extremes (sums up to 16 x 255, ties between
// the two distances from 128).
TEST(RavEKX16Frame, WideRowsAndExtremeDirectionsEqualTheDirectBlocks) {
  const int32_t w = 2 * 256 + 45, h = 5;
  for (uint64_t seed = 1; seed <= 2; ++seed) {
    RecordGrid g(w, h, seed);
    RavTestSceneRandom rng(seed * 91);
    for (In& r : g.cells) {
      r.flat = rng.range(0, 9) == 0 ? 1 : 0;
      const uint8_t ends[] = {0, 1, 127, 128, 129, 254, 255};
      r.dirHV = rng.range(0, 1) ? ends[rng.range(0, 6)] : static_cast<uint8_t>(rng.range(0, 255));
      r.dirDiag = rng.range(0, 2) == 0 ? static_cast<uint8_t>(256 - r.dirHV) : ends[rng.range(0, 6)];
      r.mag = static_cast<uint8_t>(rng.range(0, 3) == 0 ? 255 : rng.range(0, 80));
    }
    for (int32_t parts : {1, 3}) {
      std::vector<Out> out(w);
      const auto lines = g.lines(2);
      for (int32_t part = 0; part < parts; ++part)
        RavEKX16MainLine<In, Out>(out.data(), lines.centre(), RavEDemosaicPartBound(part, w, parts),
                                  RavEDemosaicPartBound(part + 1, w, parts), 1, 100, 50);
      for (int32_t x = 0; x < w; ++x) {
        const Out want = NaivePixel(g, x, 2, 1, 100, 50);
        ASSERT_EQ(std::memcmp(&out[x], &want, sizeof(Out)), 0) << "seed " << seed << " parts " << parts << " x " << x;
      }
    }
  }
}

TEST(RavEKX16Frame, CopyTrimmedDirectionsAndPatternSize) {
  RecordGrid g(9, 5, 3);
  for (In& r : g.cells) {
    r.flat = 0;
    r.mag = 0;
    r.dirHV = 100;
    r.dirDiag = 156;
  }
  // A flat record is copied exactly, with cleared flags.
  g.at(2, 2).flat = 7;
  // Around x = 5: 5x5 mags with n = 7 (seven 100s, eighteen 22s).
  int k = 0;
  for (int32_t j = 0; j <= 4; ++j)
    for (int32_t i = 3; i <= 7; ++i) g.at(i, j).mag = (k++ < 7) ? 100 : 22;
  std::vector<Out> out(9);
  const auto lines = g.lines(2);
  RavEKX16MainLine<In, Out>(out.data(), lines.centre(), 0, 9, 4, 100, 50);  // code 4: no position
  const In& flat = g.at(2, 2);
  const Out copy{flat.c0, flat.c1, flat.c2, 7, flat.mag, 100, 156, 0, 0, 0, 0};
  EXPECT_EQ(std::memcmp(&out[2], &copy, sizeof(Out)), 0);
  // Trimmed means 100 and 156 lie 28 from 128 each: dirDiag gives way.
  EXPECT_EQ(out[5].dirHV, 100);
  EXPECT_EQ(out[5].dirDiag, 128);
  EXPECT_EQ(out[5].mag, ((9 - 7) * 1096 / 25 + 2 * (700 / 7)) / 4);  // 71
  // Without a Bayer position the colours stay the pre-stage's.
  EXPECT_EQ(out[5].c0, g.at(5, 2).c0);
  EXPECT_EQ(out[5].c2, g.at(5, 2).c2);

  // The other mixtures of the pattern size, around x = 5 again.
  struct Case {
    int32_t n, high, rest;  // n bytes of `high`, the others `rest`
    int32_t want;
  } cases[] = {
      {5, 100, 10, 700 / 25},  // n = 5: the mean of all 25
      {9, 100, 40, 100},       // n = 9: the mean of the nine (40 is not above 40)
      // n = 6: (9 - n) x sAll / 25 in that order, (795 / 25 + 41) / 4; a
      // truncated sAll / 25 first would give 17.
      {6, 41, 1, 18},
  };
  for (const Case& c : cases) {
    k = 0;
    for (int32_t j = 0; j <= 4; ++j)
      for (int32_t i = 3; i <= 7; ++i) g.at(i, j).mag = static_cast<uint8_t>((k++ < c.n) ? c.high : c.rest);
    RavEKX16MainLine<In, Out>(out.data(), g.lines(2).centre(), 5, 6, 4, 100, 50);
    EXPECT_EQ(out[5].mag, c.want) << c.n;
  }
}

// --- Stage ------------------------------------------------------------------------

TEST(RavEISDevelopDemosaicKX16, SettingsLimitsAndKey) {
  for (int kind = 0; kind < 2; ++kind) {
    RavZObjContainer<RavEImageServer> holder;
    RavEISDevelopDemosaicKX16BaseT<In, 4002, Out, 4010>* stage =
        kind == 0 ? static_cast<RavEISDevelopDemosaicKX16BaseT<In, 4002, Out, 4010>*>(new RavEISDevelopDemosaicKX16)
                  : new RavEISDevelopDemosaicKX18;
    holder.SetObject(stage);
    EXPECT_EQ(stage->GetClassID(), 4290);
    EXPECT_EQ(stage->GetPixelFormat(), 4010);
    EXPECT_EQ(stage->GetLevel(), 200);
    EXPECT_EQ(stage->GetFlatLimit(), 100);
    EXPECT_EQ(stage->SetLevel(5, 200), 0);
    EXPECT_EQ(stage->GetLevel(), 16);
    EXPECT_EQ(stage->GetFlatLimit(), 200);
    EXPECT_EQ(stage->SetLevel(100, 5), 0);
    EXPECT_EQ(stage->GetFlatLimit(), 16);
    EXPECT_EQ(stage->GetMaxThreads(), 128);
    EXPECT_EQ(stage->GetMaxParallelThreads(), 4);
    // The codec's settings: mode 0, count 2 (no thread service: at most 2).
    EXPECT_EQ(stage->SetMode(0), 0);
    int32_t granted = 0;
    EXPECT_EQ(stage->SetThreadCount(2, &granted), 0);
    EXPECT_EQ(granted, 2);
    EXPECT_EQ(stage->SetLevel(100, 100 * 100 / 200), 0);
    ExpectStageKey(stage, 4002, 16, KX16TestKey({4290, 100, 50}), 3, 3);
  }
}

}  // namespace
