// Line kernel of the KX16-family main stages: pre-stage records (format
// 4002) into full-colour working records (format 4010).
//
// For each pixel of the part's column range:
// - the record's colours and classification bytes are copied and the four
//   correction flags cleared; a pixel the pre-stage marked flat is finished;
// - dirHV and dirDiag become trimmed means of the 4x4 block of columns
//   x-1..x+2 and rows y-1..y+2 (sum less largest and smallest, over 14), the
//   one nearer 128 is then set to 128 (dirDiag on a tie); mag becomes a
//   mixture of the mean of the 5x5 block and the mean of its bytes above 40;
// - at Bayer positions 0-3 the two colours the sensor did not measure are
//   estimated, each as a blend of a flat estimate (the mean of the
//   neighbours of the wanted colour that lie in quiet directions, or failing
//   that a colour-ratio estimate through the green neighbours) and a
//   directional estimate (the reference colour plus a robust mean of eight
//   colour differences along the row, and along the column weighted by
//   dirHV).  The neighbourhoods are constant offset tables, in the order the
//   robust mean treats its positions (0 and 7, 1 and 6, 2 to 5).
//
// Column summaries: a ring of four column entries (sum, largest and smallest
// of dirHV and dirDiag over four rows) serves the direction smoothing, and
// the 5x5 counts of mag slide with the pixel (recounted after a flat pixel);
// both give exactly the direct block results.  The flat part is skipped for
// mag >= 192, the directional part when the flat weight reaches 256, and the
// vertical table when dirHV is 0.
//
// Arithmetic: the estimates are formed in 64 bits wherever 16-bit samples
// could carry a 32-bit product out of range (rescaled differences, the
// diagonal estimate whose reference is the unclamped green, the thresholds
// at large levels); elsewhere the results are those of 32-bit arithmetic.
// Divisions truncate toward zero; a colour is clamped to 0..65535 only when
// it is stored.
//
// Reads rows y-2..y+2 and columns x-3..x+2 of every pixel (the stage's
// margins of 3); writes only out[begin..end).  Allocates nothing.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <type_traits>
#include <utility>

#include "RavE/demosaic/RavEDemosaicSmoothing.h"
#include "RavE/demosaic_core/RavECFACode.h"
#include "RavE/demosaic_core/RavEDemosaicPixels.h"
#include "RavZ/foundation/RavZSemaphoreXSpin.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__SSE2__) && defined(__GNUC__)
#include <immintrin.h>
// The ratio estimate has an AVX form, compiled for that target and chosen
// at run time.
#define RAVE_KX16_WIDE 1
#define RAVE_KX16_AVX __attribute__((target("avx")))
#endif

namespace rave_kx16 {

// --- The neighbourhood tables -----------------------------------------------

struct Site {
  int8_t dx, dy;
};
// An entry of a difference table: wanted colour at a minus reference colour
// at b; its rescale value is the reference colour at b.
struct Diff {
  Site a, b;
};
// How a flat candidate's cost is formed.
enum class CostKind : uint8_t {
  AbsV,     // absV(s0) + absV(s1)
  AbsH,     // absH(s0) + absH(s1)
  RawPairs  // |raw(s0) - raw(s1)| + |raw(s2) - raw(s3)|
};
struct Candidate {
  Site value;  // raw sample of this site
  CostKind kind;
  Site s[4];
};
// A green neighbour with a pair of flat candidates for the wanted colour.
struct Member {
  Site green;
  Candidate pair[2];
};
struct EstimateLayout {
  Candidate cand[4];
  int8_t k;  // candidates
  int8_t q;  // qualifying candidates required
  bool ratio;
  Member members[4];
  Diff h[8];
  Diff v[8];
};

// EstimateGreen: green at a red or blue site; reference the site's own colour.
inline constexpr EstimateLayout kGreen = {
    {{{0, -1}, CostKind::AbsV, {{0, -1}, {0, 0}}},
     {{-1, 0}, CostKind::AbsH, {{-1, 0}, {0, 0}}},
     {{1, 0}, CostKind::AbsH, {{1, 0}, {0, 0}}},
     {{0, 1}, CostKind::AbsV, {{0, 0}, {0, 1}}}},
    4,
    3,
    false,
    {},
    {{{-1, -2}, {0, -2}}, {{1, -2}, {0, -2}}, {{-1, 0}, {-2, 0}}, {{-1, 0}, {0, 0}},
     {{1, 0}, {0, 0}}, {{1, 0}, {2, 0}}, {{-1, 2}, {0, 2}}, {{1, 2}, {0, 2}}},
    {{{0, -1}, {0, -2}}, {{-2, -1}, {-2, 0}}, {{0, -1}, {0, 0}}, {{2, -1}, {2, 0}},
     {{-2, 1}, {-2, 0}}, {{0, 1}, {0, 0}}, {{2, 1}, {2, 0}}, {{0, 1}, {0, 2}}},
};

// EstimateDiagonalColour: the other non-green colour at a red or blue site,
// found on the diagonals; reference green.
inline constexpr EstimateLayout kDiagonal = {
    {{{-1, -1}, CostKind::RawPairs, {{-1, -1}, {1, 1}, {0, 0}, {-2, -2}}},
     {{1, -1}, CostKind::RawPairs, {{-1, 1}, {1, -1}, {0, 0}, {2, -2}}},
     {{1, 1}, CostKind::RawPairs, {{-1, -1}, {1, 1}, {0, 0}, {2, 2}}},
     {{-1, 1}, CostKind::RawPairs, {{-1, 1}, {1, -1}, {0, 0}, {-2, 2}}}},
    4,
    3,
    true,
    {{{0, -1},
      {{{-1, -1}, CostKind::AbsH, {{0, -1}, {-1, -1}}}, {{1, -1}, CostKind::AbsH, {{0, -1}, {1, -1}}}}},
     {{-1, 0},
      {{{-1, -1}, CostKind::AbsV, {{-1, 0}, {-1, -1}}}, {{-1, 1}, CostKind::AbsV, {{-1, 0}, {-1, 1}}}}},
     {{1, 0},
      {{{1, -1}, CostKind::AbsV, {{1, 0}, {1, -1}}}, {{1, 1}, CostKind::AbsV, {{1, 0}, {1, 1}}}}},
     {{0, 1},
      {{{-1, 1}, CostKind::AbsH, {{0, 1}, {-1, 1}}}, {{1, 1}, CostKind::AbsH, {{0, 1}, {1, 1}}}}}},
    {{{-1, -1}, {-2, -1}}, {{-1, -1}, {0, -1}}, {{1, -1}, {0, -1}}, {{1, -1}, {2, -1}},
     {{-1, 1}, {-2, 1}}, {{-1, 1}, {0, 1}}, {{1, 1}, {0, 1}}, {{1, 1}, {2, 1}}},
    {{{-1, -1}, {-1, -2}}, {{1, -1}, {1, -2}}, {{-1, -1}, {-1, 0}}, {{1, -1}, {1, 0}},
     {{-1, 1}, {-1, 0}}, {{1, 1}, {1, 0}}, {{-1, 1}, {-1, 2}}, {{1, 1}, {1, 2}}},
};

// EstimateColumnColour: at a green site, the colour above and below.
inline constexpr EstimateLayout kColumn = {
    {{{0, -1}, CostKind::AbsV, {{0, -1}, {0, 0}}}, {{0, 1}, CostKind::AbsV, {{0, 0}, {0, 1}}}},
    2,
    2,
    true,
    {{{-1, -1},
      {{{-2, -1}, CostKind::AbsH, {{-1, -1}, {-2, -1}}}, {{0, -1}, CostKind::AbsH, {{-1, -1}, {0, -1}}}}},
     {{1, -1},
      {{{0, -1}, CostKind::AbsH, {{1, -1}, {0, -1}}}, {{2, -1}, CostKind::AbsH, {{1, -1}, {2, -1}}}}},
     {{1, 1},
      {{{0, 1}, CostKind::AbsH, {{1, 1}, {0, 1}}}, {{2, 1}, CostKind::AbsH, {{1, 1}, {2, 1}}}}},
     {{-1, 1},
      {{{-2, 1}, CostKind::AbsH, {{-1, 1}, {-2, 1}}}, {{0, 1}, CostKind::AbsH, {{-1, 1}, {0, 1}}}}}},
    {{{-2, -1}, {-1, -1}}, {{0, -1}, {-1, -1}}, {{0, -1}, {1, -1}}, {{2, -1}, {1, -1}},
     {{-2, 1}, {-1, 1}}, {{0, 1}, {-1, 1}}, {{0, 1}, {1, 1}}, {{2, 1}, {1, 1}}},
    {{{0, -1}, {0, -2}}, {{-2, -1}, {-2, 0}}, {{0, -1}, {0, 0}}, {{2, -1}, {2, 0}},
     {{-2, 1}, {-2, 0}}, {{0, 1}, {0, 0}}, {{2, 1}, {2, 0}}, {{0, 1}, {0, 2}}},
};

// EstimateRowColour: at a green site, the colour left and right.
inline constexpr EstimateLayout kRow = {
    {{{-1, 0}, CostKind::AbsH, {{0, 0}, {-1, 0}}}, {{1, 0}, CostKind::AbsH, {{0, 0}, {1, 0}}}},
    2,
    2,
    true,
    {{{-1, -1},
      {{{-1, -2}, CostKind::AbsV, {{-1, -1}, {-1, -2}}}, {{-1, 0}, CostKind::AbsV, {{-1, -1}, {-1, 0}}}}},
     {{1, -1},
      {{{1, -2}, CostKind::AbsV, {{1, -1}, {1, -2}}}, {{1, 0}, CostKind::AbsV, {{1, -1}, {1, 0}}}}},
     {{1, 1},
      {{{1, 0}, CostKind::AbsV, {{1, 1}, {1, 0}}}, {{1, 2}, CostKind::AbsV, {{1, 1}, {1, 2}}}}},
     {{-1, 1},
      {{{-1, 0}, CostKind::AbsV, {{-1, 1}, {-1, 0}}}, {{-1, 2}, CostKind::AbsV, {{-1, 1}, {-1, 2}}}}}},
    {{{-1, -2}, {0, -2}}, {{1, -2}, {0, -2}}, {{-1, 0}, {-2, 0}}, {{-1, 0}, {0, 0}},
     {{1, 0}, {0, 0}}, {{1, 0}, {2, 0}}, {{-1, 2}, {0, 2}}, {{1, 2}, {0, 2}}},
    {{{-1, -2}, {-1, -1}}, {{1, -2}, {1, -1}}, {{-1, 0}, {-1, -1}}, {{1, 0}, {1, -1}},
     {{-1, 0}, {-1, 1}}, {{1, 0}, {1, 1}}, {{-1, 2}, {-1, 1}}, {{1, 2}, {1, 1}}},
};

// --- The estimation machinery -----------------------------------------------

// Threshold of the robust difference mean in the KX16 rule: the level,
// raised with the pattern size m where the mean difference is small.
struct ThresholdRule {
  static int64_t Threshold(int32_t level, int32_t m, int32_t mean8) {
    const int32_t a = mean8 < 0 ? -mean8 : mean8;
    if (m == 0 || 511 - a <= 0) return level;
    return int64_t{level} + ((m * (511 - a)) / 511) * 4095 / 255;
  }
};

// The KX17 rule: the level raised with the pattern size m alone.
struct ThresholdRuleKX17 {
  static int64_t Threshold(int32_t level, int32_t m, int32_t) { return int64_t{level} + (m * 4095) / 255; }
};

// The settings of one pixel's estimates.
struct Params {
  int32_t m;  // smoothed mag
  int32_t d;  // smoothed dirHV
  int32_t level;
  int32_t flatLimit;
  bool lanes = false;  // the SSE2 forms may serve
  bool wide = false;   // the AVX2 form of the robust mean may serve
};

struct FlatResult {
  int32_t value;
  int32_t cost;
  int32_t qualified;
};

// A non-negative sum over a count of 1 to 4 (constant divisors, so no
// division instruction).
inline int32_t DivideByCount(int32_t sum, int32_t n) {
  // v / n as (v x m) >> 33 with the exact multiplier of each count for every
  // 32-bit v (0xAAAAAAAB for 3; the product stays below 2^64): a product,
  // a shift and a selection, no branch on n.
  static constexpr uint64_t kMultiplier[5] = {uint64_t{1} << 31, 0, uint64_t{1} << 32, 0xAAAAAAABu,
                                              uint64_t{1} << 31};
  const uint64_t v = static_cast<uint32_t>(sum);
  const auto q = static_cast<int32_t>(static_cast<uint32_t>((v * kMultiplier[std::clamp(n, 0, 4)]) >> 33));
  return n == 1 ? sum : q;
}

// Inverse-cost weight of a candidate: 16384 / max(limit, cost), at least 1.
inline int32_t CostWeight(int32_t flatLimit, int32_t cost) { return std::max(16384 / std::max(flatLimit, cost), 1); }

#if defined(RAVE_KX16_WIDE)
// The AVX forms below take their inputs in 32-bit lanes and serve only when
// every value, cost and green value lies in 0 .. 2^17 - 1 (16-bit samples
// and sums of two of them always do); elsewhere they answer false and the
// plain form runs.  Within those bounds every product and sum of the plain
// forms fits 32 bits (a weight is at most 1024), and a quotient of two
// non-negative integers a and b with a + b < 2^53 is exact when the
// correctly rounded double quotient is truncated: a quotient just below an
// integer n lies at least 1 / b below it, more than the half step of a
// double near n.

RAVE_KX16_AVX inline __m128i KX16WideLoad(const int32_t* p) {
  return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}

// The lanes of v lie in 0 .. 2^17 - 1.
RAVE_KX16_AVX inline bool KX16WideWithin(__m128i v) { return _mm_testz_si128(v, _mm_set1_epi32(~0x1FFFF)) != 0; }

// CostWeight in four lanes: max(16384 / max(limit, cost), 1).
RAVE_KX16_AVX inline __m128i KX16WideWeights(__m128i limit, __m128i costs) {
  const __m256d d = _mm256_cvtepi32_pd(_mm_max_epi32(limit, costs));
  return _mm_max_epi32(_mm256_cvttpd_epi32(_mm256_div_pd(_mm256_set1_pd(16384.0), d)), _mm_set1_epi32(1));
}

RAVE_KX16_AVX inline int32_t KX16WideSum(__m128i v) {
  v = _mm_add_epi32(v, _mm_shuffle_epi32(v, _MM_SHUFFLE(1, 0, 3, 2)));
  v = _mm_add_epi32(v, _mm_shuffle_epi32(v, _MM_SHUFFLE(2, 3, 0, 1)));
  return _mm_cvtsi128_si32(v);
}

RAVE_KX16_AVX inline int32_t KX16WideMin(__m128i v) {
  v = _mm_min_epi32(v, _mm_shuffle_epi32(v, _MM_SHUFFLE(1, 0, 3, 2)));
  v = _mm_min_epi32(v, _mm_shuffle_epi32(v, _MM_SHUFFLE(2, 3, 0, 1)));
  return _mm_cvtsi128_si32(v);
}

// a where mask, else b.
RAVE_KX16_AVX inline __m128i KX16WideSelect(__m128i mask, __m128i a, __m128i b) { return _mm_blendv_epi8(b, a, mask); }

// Lanes 0 and 2 of lo, then of hi (and 1 and 3: Odd).
RAVE_KX16_AVX inline __m128i KX16WideEven(__m128i lo, __m128i hi) {
  return _mm_castps_si128(_mm_shuffle_ps(_mm_castsi128_ps(lo), _mm_castsi128_ps(hi), _MM_SHUFFLE(2, 0, 2, 0)));
}
RAVE_KX16_AVX inline __m128i KX16WideOdd(__m128i lo, __m128i hi) {
  return _mm_castps_si128(_mm_shuffle_ps(_mm_castsi128_ps(lo), _mm_castsi128_ps(hi), _MM_SHUFFLE(3, 1, 3, 1)));
}

#endif

// Mean of the k (2 or 4) candidates whose cost is within the limit when at
// least q qualify; otherwise the inverse-cost weighted mean of all, with
// the smallest cost.  Values are samples and costs sums of two 16-bit
// values, so every sum fits 32 bits (weights are at most 1024).
inline FlatResult FlatEstimate(const int32_t* values, const int32_t* costs, int32_t k, int32_t q, int32_t flatLimit) {
  // Masks rather than branches: whether a candidate qualifies follows the
  // picture.
  int32_t n = 0, sumV = 0, sumC = 0;
#pragma GCC unroll 4
  for (int32_t i = 0; i < k; ++i) {
    const int32_t within = -static_cast<int32_t>(costs[i] <= flatLimit);
    n -= within;
    sumV += values[i] & within;
    sumC += costs[i] & within;
  }
  if (n >= q && n > 0) return {DivideByCount(sumV, n), DivideByCount(sumC, n), n};
  int32_t sumW = 0, sumWV = 0, minC = costs[0];
  for (int32_t i = 0; i < k; ++i) {
    const int32_t w = CostWeight(flatLimit, costs[i]);
    sumW += w;
    sumWV += w * values[i];
    minC = std::min(minC, costs[i]);
  }
  return {sumWV / sumW, minC, n};
}

struct RatioResult {
  int64_t value;
  int64_t cost;
};

#if defined(RAVE_KX16_WIDE)
// RatioEstimate with the four members in four lanes (their flat estimates,
// costs and acceptance side by side, the weights in one division of four
// doubles); false outside the bounds, and for gc outside 0 .. 2^17 - 1.
RAVE_KX16_AVX inline bool KX16WideRatioEstimate(const int32_t (&v)[4][2], const int32_t (&c)[4][2],
                                                const int32_t (&g)[4], int64_t gc, int32_t flatLimit,
                                                RatioResult* out) {
  if (gc < 0 || gc > 0x1FFFF) return false;
  const __m128i c01 = KX16WideLoad(&c[0][0]), c23 = KX16WideLoad(&c[2][0]);
  const __m128i v01 = KX16WideLoad(&v[0][0]), v23 = KX16WideLoad(&v[2][0]), green = KX16WideLoad(g);
  if (!KX16WideWithin(_mm_or_si128(_mm_or_si128(_mm_or_si128(c01, c23), _mm_or_si128(v01, v23)), green)))
    return false;
  // The members' first and second candidates.
  const __m128i ca = KX16WideEven(c01, c23), cb = KX16WideOdd(c01, c23);
  const __m128i va = KX16WideEven(v01, v23), vb = KX16WideOdd(v01, v23);
  const __m128i limit = _mm_set1_epi32(flatLimit);
  // Each member's flat estimate of its pair (one qualifying candidate
  // required): both within, the halves of the sums; one, that candidate;
  // none, the weighted mean and the smaller cost.
  const __m128i beyondA = _mm_cmpgt_epi32(ca, limit), beyondB = _mm_cmpgt_epi32(cb, limit);
  const __m128i none = _mm_and_si128(beyondA, beyondB), both = _mm_cmpeq_epi32(_mm_or_si128(beyondA, beyondB),
                                                                               _mm_setzero_si128());
  const __m128i wa = KX16WideWeights(limit, ca), wb = KX16WideWeights(limit, cb);
  const __m256d num = _mm256_cvtepi32_pd(_mm_add_epi32(_mm_mullo_epi32(wa, va), _mm_mullo_epi32(wb, vb)));
  const __m128i weighted = _mm256_cvttpd_epi32(_mm256_div_pd(num, _mm256_cvtepi32_pd(_mm_add_epi32(wa, wb))));
  __m128i value = KX16WideSelect(beyondA, vb, va), cost = KX16WideSelect(beyondA, cb, ca);
  value = KX16WideSelect(both, _mm_srli_epi32(_mm_add_epi32(va, vb), 1), value);
  cost = KX16WideSelect(both, _mm_srli_epi32(_mm_add_epi32(ca, cb), 1), cost);
  value = KX16WideSelect(none, weighted, value);
  cost = KX16WideSelect(none, _mm_min_epi32(ca, cb), cost);
  // The members' costs with their green distances, and acceptance.
  const __m128i cj = _mm_add_epi32(cost, _mm_abs_epi32(_mm_sub_epi32(_mm_set1_epi32(static_cast<int32_t>(gc)), green)));
  const __m128i accepted = _mm_andnot_si128(_mm_or_si128(none, _mm_cmpgt_epi32(cj, limit)), _mm_set1_epi32(-1));
  const int32_t nAcc = __builtin_popcount(static_cast<unsigned>(_mm_movemask_ps(_mm_castsi128_ps(accepted))));
  int64_t vr, gm, cr;
  if (nAcc >= 3) {
    vr = DivideByCount(KX16WideSum(_mm_and_si128(accepted, value)), nAcc);
    gm = DivideByCount(KX16WideSum(_mm_and_si128(accepted, green)), nAcc);
    cr = DivideByCount(KX16WideSum(_mm_and_si128(accepted, cj)), nAcc);
  } else {
    const __m128i wt = KX16WideWeights(limit, cj);
    const int32_t sw = KX16WideSum(wt);
    vr = KX16WideSum(_mm_mullo_epi32(wt, value)) / sw;
    gm = KX16WideSum(_mm_mullo_epi32(wt, green)) / sw;
    cr = KX16WideMin(cj);
  }
  *out = {vr * std::max<int64_t>(gc, 64) / std::max<int64_t>(gm, 64), cr};
  return true;
}
#endif

// The colour-ratio estimate through four green neighbours j, each with its
// green value g[j] and a pair of flat candidates (values v[j], costs c[j]):
// a member's estimate is the pair's flat estimate (one qualifying
// candidate required), its cost that estimate's cost plus |gc - g[j]|; it is
// accepted when a candidate qualified and the cost is within the limit.
// With three or more accepted, the means over them; otherwise inverse-cost
// weighted means over all four and the smallest cost.  The value is the
// wanted colour at the mean green scaled to the pixel's green gc.
inline RatioResult RatioEstimate(const int32_t (&v)[4][2], const int32_t (&c)[4][2], const int32_t (&g)[4], int64_t gc,
                                 int32_t flatLimit) {
  int32_t vj[4], cj[4];
  bool accepted[4];
  int32_t nAcc = 0;
  for (int j = 0; j < 4; ++j) {
    const FlatResult pe = FlatEstimate(v[j], c[j], 2, 1, flatLimit);
    vj[j] = pe.value;
    const int64_t cost = pe.cost + (gc > g[j] ? gc - g[j] : g[j] - gc);
    cj[j] = static_cast<int32_t>(std::min<int64_t>(cost, INT32_MAX));
    accepted[j] = pe.qualified >= 1 && cj[j] <= flatLimit;
    nAcc += accepted[j] ? 1 : 0;
  }
  int64_t vr, gm, cr;
  if (nAcc >= 3) {
    int32_t sv = 0, sg = 0, sc = 0;
    for (int j = 0; j < 4; ++j)
      if (accepted[j]) {
        sv += vj[j];
        sg += g[j];
        sc += cj[j];  // each within the limit
      }
    vr = DivideByCount(sv, nAcc);
    gm = DivideByCount(sg, nAcc);
    cr = DivideByCount(sc, nAcc);
  } else {
    int32_t sw = 0, sv = 0, sg = 0;
    cr = cj[0];
    for (int j = 0; j < 4; ++j) {
      const int32_t wt = CostWeight(flatLimit, cj[j]);
      sw += wt;
      sv += wt * vj[j];
      sg += wt * g[j];
      cr = std::min<int64_t>(cr, cj[j]);
    }
    vr = sv / sw;
    gm = sg / sw;
  }
  // Unsigned 32-bit in the engine: the operands are 16-bit means, so the
  // product always fits.
  return {vr * std::max<int64_t>(gc, 64) / std::max<int64_t>(gm, 64), cr};
}

// Trust in the flat estimate: 256 or more uses it alone, 0 or less not at
// all.
inline int64_t FlatWeight(int64_t cost, int32_t m) { return (1184 - cost) * 256 / 1024 - m; }

// A difference rescaled to the pixel: scale * e / max(r, floor), truncated
// toward zero (scale is max(Rc, floor); the KX16 family's floor is 64).  The
// product needs 64 bits: Rc can be the unclamped green of the same pixel.
inline int64_t RescaleDifference(int64_t scale, int32_t e, int32_t r, int32_t floor) {
  return scale * e / std::max(r, floor);
}

// Mean of eight colour differences that drops outliers: all eight when
// their range is below the threshold T; otherwise, every difference rescaled
// to the pixel's reference value, the six left when the smallest and the
// largest of the eight (by position, found on the unscaled differences:
// the first of e0/e1 that is smaller is the minimum, later entries move the
// minimum when strictly below it, else the maximum when strictly above it)
// are dropped; when those six still span T or more, the middle four, and
// when the four span T or more, the middle two.
//
// The six are the rescaled entries at the other positions, and the middle
// four are the six less one instance of their smallest and one of their
// largest value, so the second largest and second smallest of the six bound
// the four: no entries need to move.
#if defined(__SSE2__)
// RescaleDifference of all eight differences at once in double lanes, for
// a scale of at most 2^20 and a positive floor: the product of the scale
// and a 32-bit difference (below 2^51) is exact in a double, and so is the
// truncated quotient of a numerator below 2^52 by a divisor d (it lies
// either on an integer or at least 1/d from one, and the rounding moves it
// by less than 1/(2d)).  False, with nothing to rely on in q, when a
// quotient leaves the 32-bit range (the caller divides itself then).
inline bool RescaleEight(int64_t scale, const int32_t* e, const int32_t* r, int32_t floor, int64_t* q) {
  const __m128d s = _mm_set1_pd(static_cast<double>(scale)), f = _mm_set1_pd(static_cast<double>(floor));
  __m128i w[4];
  for (int k = 0; k < 4; ++k) {
    const __m128d ed = _mm_cvtepi32_pd(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(e + 2 * k)));
    const __m128d rd = _mm_max_pd(_mm_cvtepi32_pd(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(r + 2 * k))), f);
    w[k] = _mm_cvttpd_epi32(_mm_div_pd(_mm_mul_pd(s, ed), rd));
  }
  const __m128i lo = _mm_unpacklo_epi64(w[0], w[1]), hi = _mm_unpacklo_epi64(w[2], w[3]);
  // A quotient outside the 32-bit range converts to INT32_MIN (which a
  // quotient may also be: then the caller's division gives it again).
  const __m128i bad = _mm_set1_epi32(INT32_MIN);
  if (_mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi32(lo, bad), _mm_cmpeq_epi32(hi, bad))) != 0) return false;
  const __m128i loSign = _mm_srai_epi32(lo, 31), hiSign = _mm_srai_epi32(hi, 31);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(q), _mm_unpacklo_epi32(lo, loSign));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(q + 2), _mm_unpackhi_epi32(lo, loSign));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(q + 4), _mm_unpacklo_epi32(hi, hiSign));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(q + 6), _mm_unpackhi_epi32(hi, hiSign));
  return true;
}
#endif

#if defined(RAVE_KX16_WIDE)
#define RAVE_KX16_AVX2 __attribute__((target("avx2")))
RAVE_KX16_AVX2 inline __m256i KX16Wide8Max(__m256i v) {
  v = _mm256_max_epi32(v, _mm256_permute2x128_si256(v, v, 1));
  v = _mm256_max_epi32(v, _mm256_shuffle_epi32(v, _MM_SHUFFLE(1, 0, 3, 2)));
  return _mm256_max_epi32(v, _mm256_shuffle_epi32(v, _MM_SHUFFLE(2, 3, 0, 1)));
}
RAVE_KX16_AVX2 inline __m256i KX16Wide8Min(__m256i v) {
  v = _mm256_min_epi32(v, _mm256_permute2x128_si256(v, v, 1));
  v = _mm256_min_epi32(v, _mm256_shuffle_epi32(v, _MM_SHUFFLE(1, 0, 3, 2)));
  return _mm256_min_epi32(v, _mm256_shuffle_epi32(v, _MM_SHUFFLE(2, 3, 0, 1)));
}
// The lanes of mask (all ones or zero) as bits.
RAVE_KX16_AVX2 inline uint32_t KX16Wide8Bits(__m256i mask) {
  return static_cast<uint32_t>(_mm256_movemask_ps(_mm256_castsi256_ps(mask)));
}

// The robust mean's part after its threshold t in eight lanes, for a scale
// max(rc, floor) of at most 2^20 and a positive floor (RescaleEight's
// bounds): the extremes' positions from the lanes equal to the smallest and
// largest difference (the rule's minimum is the first such lane, but the
// second when the first two are both smallest; its maximum the first such
// lane), the rescaled differences as RescaleEight forms them, the sum of the
// six in 64-bit lanes, and the second largest and smallest of the six from
// the six less the first lane holding the largest (smallest).  False, with
// nothing in *out, outside the bounds and when a quotient leaves the 32-bit
// range.
RAVE_KX16_AVX2 inline bool KX16WideRobustMean(const int32_t* e, const int32_t* r, int64_t rc, int32_t floor,
                                              int64_t t, int32_t mean8, int64_t* out) {
  const int64_t scale = std::max<int64_t>(rc, floor);
  if (scale > (int64_t{1} << 20) || floor < 1) return false;
  const __m256i E = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(e));
  const __m256i lo = KX16Wide8Min(E), hi = KX16Wide8Max(E);
  if (int64_t{_mm256_cvtsi256_si32(hi)} - _mm256_cvtsi256_si32(lo) < t) {
    *out = mean8;
    return true;
  }
  const uint32_t lows = KX16Wide8Bits(_mm256_cmpeq_epi32(E, lo));
  const int32_t a = (lows & 3) == 3 ? 1 : __builtin_ctz(lows);
  const int32_t b = __builtin_ctz(KX16Wide8Bits(_mm256_cmpeq_epi32(E, hi)));
  const __m256i R = _mm256_max_epi32(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(r)), _mm256_set1_epi32(floor));
  const __m256d s = _mm256_set1_pd(static_cast<double>(scale));
  const __m128i qLow = _mm256_cvttpd_epi32(_mm256_div_pd(_mm256_mul_pd(s, _mm256_cvtepi32_pd(_mm256_castsi256_si128(E))),
                                                          _mm256_cvtepi32_pd(_mm256_castsi256_si128(R))));
  const __m128i qHigh =
      _mm256_cvttpd_epi32(_mm256_div_pd(_mm256_mul_pd(s, _mm256_cvtepi32_pd(_mm256_extracti128_si256(E, 1))),
                                        _mm256_cvtepi32_pd(_mm256_extracti128_si256(R, 1))));
  const __m256i Q = _mm256_inserti128_si256(_mm256_castsi128_si256(qLow), qHigh, 1);
  if (KX16Wide8Bits(_mm256_cmpeq_epi32(Q, _mm256_set1_epi32(INT32_MIN))) != 0) return false;
  const __m256i index = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
  const __m256i keep = _mm256_andnot_si256(
      _mm256_or_si256(_mm256_cmpeq_epi32(index, _mm256_set1_epi32(a)), _mm256_cmpeq_epi32(index, _mm256_set1_epi32(b))),
      _mm256_set1_epi32(-1));
  const __m256i kept = _mm256_and_si256(keep, Q);
  __m256i sum = _mm256_add_epi64(_mm256_cvtepi32_epi64(_mm256_castsi256_si128(kept)),
                                 _mm256_cvtepi32_epi64(_mm256_extracti128_si256(kept, 1)));
  sum = _mm256_add_epi64(sum, _mm256_permute2x128_si256(sum, sum, 1));
  sum = _mm256_add_epi64(sum, _mm256_shuffle_epi32(sum, _MM_SHUFFLE(1, 0, 3, 2)));
  const int64_t s6 = _mm256_extract_epi64(sum, 0);
  const __m256i least = _mm256_set1_epi32(INT32_MIN), most = _mm256_set1_epi32(INT32_MAX);
  const __m256i max1 = KX16Wide8Max(_mm256_blendv_epi8(least, Q, keep));
  const __m256i min1 = KX16Wide8Min(_mm256_blendv_epi8(most, Q, keep));
  const uint32_t atMax = KX16Wide8Bits(_mm256_and_si256(keep, _mm256_cmpeq_epi32(Q, max1)));
  const uint32_t atMin = KX16Wide8Bits(_mm256_and_si256(keep, _mm256_cmpeq_epi32(Q, min1)));
  const __m256i keepMax = _mm256_andnot_si256(_mm256_cmpeq_epi32(index, _mm256_set1_epi32(__builtin_ctz(atMax))), keep);
  const __m256i keepMin = _mm256_andnot_si256(_mm256_cmpeq_epi32(index, _mm256_set1_epi32(__builtin_ctz(atMin))), keep);
  const int64_t mx1 = _mm256_cvtsi256_si32(max1), mn1 = _mm256_cvtsi256_si32(min1);
  const int64_t mx2 = _mm256_cvtsi256_si32(KX16Wide8Max(_mm256_blendv_epi8(least, Q, keepMax)));
  const int64_t mn2 = _mm256_cvtsi256_si32(KX16Wide8Min(_mm256_blendv_epi8(most, Q, keepMin)));
  const int64_t six = s6 / 6, four = (s6 - mn1 - mx1) / 4, two = (s6 - mn1 - mx1 - mx2 - mn2) / 2;
  *out = mx1 - mn1 < t ? six : (mx2 - mn2 < t ? four : two);
  return true;
}
#endif

// The robust mean after its plain mean mean8 and threshold t are known
// (RobustDifferenceMean's rule from the extremes on).  lanes: the SSE2 form
// of the rescale may serve; wide: the AVX2 form of the whole part (the same
// results).
inline int64_t RobustMeanBeyond(const int32_t* e, const int32_t* r, int64_t rc, int32_t floor, int64_t t,
                                int32_t mean8, bool lanes = false, bool wide = false) {
#if defined(RAVE_KX16_WIDE)
  int64_t wideMean = 0;
  if (wide && KX16WideRobustMean(e, r, rc, floor, t, mean8, &wideMean)) return wideMean;
#else
  (void)wide;
#endif
  // Selections rather than branches (the order of the differences follows
  // the picture).  A new minimum is below the maximum, so testing both is
  // the same as the else of the rule.
  const bool firstSmaller = e[0] < e[1];
  int a = firstSmaller ? 0 : 1, b = firstSmaller ? 1 : 0;
  int32_t lo = e[a], hi = e[b];
  for (int i = 2; i < 8; ++i) {
    const bool below = e[i] < lo, above = e[i] > hi;
    a = below ? i : a;
    lo = below ? e[i] : lo;
    b = above ? i : b;
    hi = above ? e[i] : hi;
  }
  if (int64_t{hi} - lo < t) return mean8;

  const int64_t scale = std::max<int64_t>(rc, floor);
  int64_t q[8];
  bool rescaled = false;
#if defined(__SSE2__)
  if (lanes && scale <= (int64_t{1} << 20) && floor >= 1) rescaled = RescaleEight(scale, e, r, floor, q);
#else
  (void)lanes;
#endif
  int64_t s6 = 0;
  int64_t max1 = INT64_MIN, max2 = INT64_MIN, min1 = INT64_MAX, min2 = INT64_MAX;
  if (!rescaled) {
    for (int i = 0; i < 8; ++i) q[i] = (i == a || i == b) ? 0 : RescaleDifference(scale, e[i], r[i], floor);
  }
  // The two extremes take part as values that change no sum, maximum or
  // minimum, so the loop has no branch on their (data-dependent) places.
  for (int i = 0; i < 8; ++i) {
    const bool out = i == a || i == b;
    const int64_t v = q[i];
    const int64_t high = out ? INT64_MIN : v, low = out ? INT64_MAX : v;
    s6 += out ? 0 : v;
    max2 = std::max(max2, std::min(max1, high));
    max1 = std::max(max1, high);
    min2 = std::min(min2, std::max(min1, low));
    min1 = std::min(min1, low);
  }
  const int64_t six = s6 / 6, four = (s6 - min1 - max1) / 4, two = (s6 - min1 - max1 - max2 - min2) / 2;
  return max1 - min1 < t ? six : (max2 - min2 < t ? four : two);
}

// lanes: the SSE2 form of the rescale may serve; wide: the AVX2 form of
// the whole mean (the same results).
template <class Rule>
int64_t RobustDifferenceMean(const int32_t* e, const int32_t* r, int64_t rc, int32_t level, int32_t m,
                             int32_t floor = 64, bool lanes = false, bool wide = false) {
  int32_t s8 = 0;
  for (int i = 0; i < 8; ++i) s8 += e[i];
  const int32_t mean8 = s8 / 8;
  return RobustMeanBeyond(e, r, rc, floor, Rule::Threshold(level, m, mean8), mean8, lanes, wide);
}

// Robust means gathered for one run: request k's differences and references
// in the columns e[.][k] and r[.][k], with its reference value, plain mean
// and threshold; Run(first) fills out[k] for the requests from first on with
// RobustDifferenceMean's result at the KX16 family's floor of 64.  Requests of many
// pixels side by side let the AVX2 form take four of them at once, one in
// each double lane (the SSE2 form two), where a single mean spends its time
// on shuffles and reductions across its eight differences.
struct RobustMeanQueue {
  static constexpr int32_t kCapacity = 256;
  // Columns hold seven slots more, for the filling of a last group.
  static constexpr int32_t kSlots = kCapacity + 7;
  // The least reference value a difference is rescaled by: the KX16
  // family's floor.  The vector forms' bounds below are stated for it (the
  // single-precision lanes need 8 or more, the double lanes 2 or more).
  static constexpr int32_t floor = 64;
  static_assert(floor >= 8);
  // The largest scale max(rc, floor) of the AVX2 form.
  static constexpr int64_t kWideScale = int64_t{1} << 20;

  // Adds a request whose differences (their sum s8) a caller has put in
  // column n of e and r, and returns its index.
  template <class Rule>
  int32_t Add(int32_t s8, int64_t rcValue, int32_t level, int32_t m) {
    const int32_t k = n++;
    mean8[k] = s8 / 8;
    t[k] = Rule::Threshold(level, m, mean8[k]);
    rc[k] = rcValue;
    const int64_t scale = std::max<int64_t>(rcValue, floor);
    // Exact in a double: the threshold is a 32-bit level plus at most 4095.
    tWide[k] = static_cast<double>(t[k]);
    scaleWide[k] = scale <= kWideScale ? static_cast<double>(scale) : -1.0;
    return k;
  }
  void Run(int32_t first, bool lanes, bool wide);
  // Fills the requests after the last up to a whole number of groups of
  // `group` from first with zero differences (results nobody reads).
  void Pad(int32_t first, int32_t group) {
    for (int32_t k = n; k < first + (n - first + group - 1) / group * group; ++k) {
      for (int i = 0; i < 8; ++i) e[i][k] = r[i][k] = 0;
      mean8[k] = 0;
      // A range of 0 below a threshold of 1: a plain mean.
      tWide[k] = 1.0;
      scaleWide[k] = 0.0;
    }
  }

  int32_t e[8][kSlots];
  int32_t r[8][kSlots];
  int32_t mean8[kSlots];
  int64_t out[kSlots];
  double tWide[kSlots];
  double scaleWide[kSlots];  // -1: beyond kWideScale
  int64_t rc[kCapacity];
  int64_t t[kCapacity];
  int32_t n = 0;
};

#if defined(RAVE_KX16_WIDE)
constexpr int kTowardZero = _MM_FROUND_TO_ZERO | _MM_FROUND_NO_EXC;
RAVE_KX16_AVX2 inline __m256d KX16WideTruncated(__m256d a, __m256d d) {
  return _mm256_round_pd(_mm256_div_pd(a, d), kTowardZero);
}
// Integers below 2^51 in magnitude held in doubles, as 64-bit integers: the
// bits of their sum with 1.5 x 2^52 less those of 1.5 x 2^52.
RAVE_KX16_AVX2 inline __m256i KX16WideIntegers(__m256d v) {
  const __m256d magic = _mm256_set1_pd(6755399441055744.0);
  return _mm256_sub_epi64(_mm256_castpd_si256(_mm256_add_pd(v, magic)), _mm256_castpd_si256(magic));
}

// RobustMeanQueue::Run for the four requests from k, one per double lane
// (a last group of fewer is filled with requests of zero differences whose
// results nobody reads).  Every value is an
// integer held exactly: the differences and references are 32-bit, a
// threshold is at most a 32-bit level plus 4095, a rescaled difference is a
// scale of at most 2^20 (a larger reference value sends its request to the
// plain form) times a 32-bit difference, below 2^51, truncated after a
// correctly rounded division by a divisor d of at least the floor of 64
// (the quotient lies on an integer or at least 1 / d from one, farther
// than the rounding moves it, and below 2^50), and sums of six such
// quotients stay below 2^53, so the final
// divisions by 6, 4 and 2 truncate exactly as well; the results lie below
// 2^51.  The extremes are the rule's: the first lane holding the
// smallest difference, but the second when the first two both hold it; the
// first lane holding the largest.
RAVE_KX16_AVX2 inline void KX16WideRobustMeanGroup(RobustMeanQueue& q, int32_t k) {
  const __m256d floorD = _mm256_set1_pd(static_cast<double>(q.floor));
  const __m256d least = _mm256_set1_pd(-HUGE_VAL), most = _mm256_set1_pd(HUGE_VAL);
  const __m256d zero = _mm256_setzero_pd();
  // The differences are read again where they are used, which leaves the
  // registers to the running values.
  const auto E = [&q, k](int i) RAVE_KX16_AVX2 {
    return _mm256_cvtepi32_pd(_mm_loadu_si128(reinterpret_cast<const __m128i*>(&q.e[i][k])));
  };
  __m256d lo = _mm256_min_pd(E(0), E(1)), hi = _mm256_max_pd(E(0), E(1));
#pragma GCC unroll 8
  for (int i = 2; i < 8; ++i) {
    lo = _mm256_min_pd(lo, E(i));
    hi = _mm256_max_pd(hi, E(i));
  }
  const __m256d t = _mm256_loadu_pd(&q.tWide[k]);
  const __m256d mean8 = _mm256_cvtepi32_pd(_mm_loadu_si128(reinterpret_cast<const __m128i*>(&q.mean8[k])));
  const __m256d plain = _mm256_cmp_pd(_mm256_sub_pd(hi, lo), t, _CMP_LT_OQ);
  __m256d mean = mean8;
  if (_mm256_movemask_pd(plain) != 0xF) {
    const __m256d s = _mm256_loadu_pd(&q.scaleWide[k]);
    const __m256d atLo0 = _mm256_cmp_pd(E(0), lo, _CMP_EQ_OQ), atLo1 = _mm256_cmp_pd(E(1), lo, _CMP_EQ_OQ);
    __m256d foundLo = _mm256_or_pd(atLo0, atLo1), foundHi = zero;
    __m256d sum = zero, max1 = least, max2 = least, min1 = most, min2 = most;
#pragma GCC unroll 8
    for (int i = 0; i < 8; ++i) {
      const __m256d ei = E(i);
      const __m256d atHi = _mm256_cmp_pd(ei, hi, _CMP_EQ_OQ);
      __m256d isLo;
      if (i == 0) {
        isLo = _mm256_andnot_pd(atLo1, atLo0);
      } else if (i == 1) {
        isLo = atLo1;
      } else {
        const __m256d atLo = _mm256_cmp_pd(ei, lo, _CMP_EQ_OQ);
        isLo = _mm256_andnot_pd(foundLo, atLo);
        foundLo = _mm256_or_pd(foundLo, atLo);
      }
      const __m256d out = _mm256_or_pd(isLo, _mm256_andnot_pd(foundHi, atHi));
      foundHi = _mm256_or_pd(foundHi, atHi);
      const __m256d ri =
          _mm256_max_pd(_mm256_cvtepi32_pd(_mm_loadu_si128(reinterpret_cast<const __m128i*>(&q.r[i][k]))), floorD);
      const __m256d v = KX16WideTruncated(_mm256_mul_pd(s, ei), ri);
      const __m256d high = _mm256_blendv_pd(v, least, out), low = _mm256_blendv_pd(v, most, out);
      sum = _mm256_add_pd(sum, _mm256_andnot_pd(out, v));
      max2 = _mm256_max_pd(max2, _mm256_min_pd(max1, high));
      max1 = _mm256_max_pd(max1, high);
      min2 = _mm256_min_pd(min2, _mm256_max_pd(min1, low));
      min1 = _mm256_min_pd(min1, low);
    }
    const __m256d inner = _mm256_sub_pd(_mm256_sub_pd(sum, min1), max1);
    const __m256d six = KX16WideTruncated(sum, _mm256_set1_pd(6.0));
    // Halving and quartering are exact products.
    const __m256d four = _mm256_round_pd(_mm256_mul_pd(inner, _mm256_set1_pd(0.25)), kTowardZero);
    const __m256d middle = _mm256_sub_pd(_mm256_sub_pd(inner, max2), min2);
    const __m256d two = _mm256_round_pd(_mm256_mul_pd(middle, _mm256_set1_pd(0.5)), kTowardZero);
    const __m256d sixFits = _mm256_cmp_pd(_mm256_sub_pd(max1, min1), t, _CMP_LT_OQ);
    const __m256d fourFits = _mm256_cmp_pd(_mm256_sub_pd(max2, min2), t, _CMP_LT_OQ);
    mean = _mm256_blendv_pd(_mm256_blendv_pd(_mm256_blendv_pd(two, four, fourFits), six, sixFits), mean8, plain);
    // A lane beyond the scale bound (and not plain) is done by the plain
    // form.
    const int beyond = _mm256_movemask_pd(_mm256_andnot_pd(plain, _mm256_cmp_pd(s, zero, _CMP_LT_OQ)));
    if (beyond != 0) {
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(&q.out[k]), KX16WideIntegers(mean));
      for (int j = 0; j < 4 && k + j < q.n; ++j) {
        if (((beyond >> j) & 1) == 0) continue;
        int32_t e[8], r[8];
        for (int i = 0; i < 8; ++i) {
          e[i] = q.e[i][k + j];
          r[i] = q.r[i][k + j];
        }
        q.out[k + j] = RobustMeanBeyond(e, r, q.rc[k + j], q.floor, q.t[k + j], q.mean8[k + j]);
      }
      return;
    }
  }
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(&q.out[k]), KX16WideIntegers(mean));
}

// Eight doubles as floats, correctly rounded.
RAVE_KX16_AVX2 inline __m256 KX16SingleFromDoubles(const double* p) {
  return _mm256_set_m128(_mm256_cvtpd_ps(_mm256_loadu_pd(p + 4)), _mm256_cvtpd_ps(_mm256_loadu_pd(p)));
}

// The same steps for the eight requests from k in single-precision lanes,
// where every value stays an integer below 2^24 in magnitude, exact in a
// float: the differences below 2^23 (so are their ranges and plain means),
// and in each lane that is not a plain mean the products of the scale and
// the differences below 2^24 (a product at or beyond 2^24 rounds to 2^24
// or more, so the test on the rounded product is exact).  A quotient of
// such a product by a divisor d is truncated exactly after a correctly
// rounded division (it lies on an integer n or at least 1 / d from one,
// and the half step of a float near n is below n / 2^24 <= 1 / d); a
// divisor of 2^24 or more gives 0 either way.  With the floor of 64 (8
// would do) the rescaled differences lie below 2^21, their sums of six below 2^24,
// and the divisions by 6, 4 and 2 are exact in the same way.  A threshold
// below 2^24 is exact, a larger one rounds to 2^24 or more and still lies
// above every range.  False, with nothing written, where a lane is beyond
// these bounds.
RAVE_KX16_AVX2 inline bool KX16SingleRobustMeans(RobustMeanQueue& q, int32_t k) {
  const auto E = [&q, k](int i) RAVE_KX16_AVX2 {
    return _mm256_cvtepi32_ps(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(&q.e[i][k])));
  };
  __m256 lo = _mm256_min_ps(E(0), E(1)), hi = _mm256_max_ps(E(0), E(1));
#pragma GCC unroll 8
  for (int i = 2; i < 8; ++i) {
    lo = _mm256_min_ps(lo, E(i));
    hi = _mm256_max_ps(hi, E(i));
  }
  const __m256 sign = _mm256_set1_ps(-0.0f), zero = _mm256_setzero_ps();
  const __m256 largest = _mm256_max_ps(_mm256_andnot_ps(sign, lo), _mm256_andnot_ps(sign, hi));
  if (_mm256_movemask_ps(_mm256_cmp_ps(largest, _mm256_set1_ps(8388608.0f), _CMP_LT_OQ)) != 0xFF) return false;
  const __m256 t = KX16SingleFromDoubles(&q.tWide[k]);
  const __m256 mean8 = _mm256_cvtepi32_ps(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(&q.mean8[k])));
  const __m256 plain = _mm256_cmp_ps(_mm256_sub_ps(hi, lo), t, _CMP_LT_OQ);
  __m256 mean = mean8;
  if (_mm256_movemask_ps(plain) != 0xFF) {
    const __m256 s = KX16SingleFromDoubles(&q.scaleWide[k]);
    const __m256 product = _mm256_mul_ps(s, largest);
    const __m256 fits = _mm256_and_ps(_mm256_cmp_ps(s, zero, _CMP_GT_OQ),
                                      _mm256_cmp_ps(product, _mm256_set1_ps(16777216.0f), _CMP_LT_OQ));
    if (_mm256_movemask_ps(_mm256_or_ps(plain, fits)) != 0xFF) return false;
    const __m256 floorF = _mm256_set1_ps(static_cast<float>(q.floor));
    const __m256 least = _mm256_set1_ps(-HUGE_VALF), most = _mm256_set1_ps(HUGE_VALF);
    const __m256 atLo0 = _mm256_cmp_ps(E(0), lo, _CMP_EQ_OQ), atLo1 = _mm256_cmp_ps(E(1), lo, _CMP_EQ_OQ);
    __m256 foundLo = _mm256_or_ps(atLo0, atLo1), foundHi = zero;
    __m256 sum = zero, max1 = least, max2 = least, min1 = most, min2 = most;
#pragma GCC unroll 8
    for (int i = 0; i < 8; ++i) {
      const __m256 ei = E(i);
      const __m256 atHi = _mm256_cmp_ps(ei, hi, _CMP_EQ_OQ);
      __m256 isLo;
      if (i == 0) {
        isLo = _mm256_andnot_ps(atLo1, atLo0);
      } else if (i == 1) {
        isLo = atLo1;
      } else {
        const __m256 atLo = _mm256_cmp_ps(ei, lo, _CMP_EQ_OQ);
        isLo = _mm256_andnot_ps(foundLo, atLo);
        foundLo = _mm256_or_ps(foundLo, atLo);
      }
      const __m256 out = _mm256_or_ps(isLo, _mm256_andnot_ps(foundHi, atHi));
      foundHi = _mm256_or_ps(foundHi, atHi);
      const __m256 ri = _mm256_max_ps(
          _mm256_cvtepi32_ps(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(&q.r[i][k]))), floorF);
      const __m256 v = _mm256_round_ps(_mm256_div_ps(_mm256_mul_ps(s, ei), ri), kTowardZero);
      const __m256 high = _mm256_blendv_ps(v, least, out), low = _mm256_blendv_ps(v, most, out);
      sum = _mm256_add_ps(sum, _mm256_andnot_ps(out, v));
      max2 = _mm256_max_ps(max2, _mm256_min_ps(max1, high));
      max1 = _mm256_max_ps(max1, high);
      min2 = _mm256_min_ps(min2, _mm256_max_ps(min1, low));
      min1 = _mm256_min_ps(min1, low);
    }
    const __m256 inner = _mm256_sub_ps(_mm256_sub_ps(sum, min1), max1);
    const __m256 six = _mm256_round_ps(_mm256_div_ps(sum, _mm256_set1_ps(6.0f)), kTowardZero);
    const __m256 four = _mm256_round_ps(_mm256_mul_ps(inner, _mm256_set1_ps(0.25f)), kTowardZero);
    const __m256 middle = _mm256_sub_ps(_mm256_sub_ps(inner, max2), min2);
    const __m256 two = _mm256_round_ps(_mm256_mul_ps(middle, _mm256_set1_ps(0.5f)), kTowardZero);
    const __m256 sixFits = _mm256_cmp_ps(_mm256_sub_ps(max1, min1), t, _CMP_LT_OQ);
    const __m256 fourFits = _mm256_cmp_ps(_mm256_sub_ps(max2, min2), t, _CMP_LT_OQ);
    mean = _mm256_blendv_ps(_mm256_blendv_ps(_mm256_blendv_ps(two, four, fourFits), six, sixFits), mean8, plain);
  }
  const __m256i whole = _mm256_cvttps_epi32(mean);
  auto* out = reinterpret_cast<__m256i*>(&q.out[k]);
  _mm256_storeu_si256(out, _mm256_cvtepi32_epi64(_mm256_castsi256_si128(whole)));
  _mm256_storeu_si256(out + 1, _mm256_cvtepi32_epi64(_mm256_extracti128_si256(whole, 1)));
  return true;
}

// The requests from first on in groups of eight: single-precision lanes
// where their bounds hold, else two groups of four
// in double lanes.
RAVE_KX16_AVX2 inline void KX16WideRobustMeans(RobustMeanQueue& q, int32_t first) {
  q.Pad(first, 8);
  for (int32_t k = first; k < q.n; k += 8) {
    if (KX16SingleRobustMeans(q, k)) continue;
    KX16WideRobustMeanGroup(q, k);
    if (k + 4 < q.n) KX16WideRobustMeanGroup(q, k + 4);
  }
}
#endif

#if defined(__SSE2__)
// x truncated toward zero, for |x| below 2^51: the sum with 1.5 x 2^52 less
// 1.5 x 2^52 is x rounded to the nearest integer, then moved one toward
// zero where that went away from zero.
inline __m128d KX16LanesTruncated(__m128d x) {
  const __m128d magic = _mm_set1_pd(6755399441055744.0), one = _mm_set1_pd(1.0), zero = _mm_setzero_pd();
  const __m128d n = _mm_sub_pd(_mm_add_pd(x, magic), magic);
  const __m128d up = _mm_and_pd(_mm_cmpgt_pd(n, x), _mm_cmpge_pd(x, zero));
  const __m128d down = _mm_and_pd(_mm_cmplt_pd(n, x), _mm_cmplt_pd(x, zero));
  return _mm_add_pd(_mm_sub_pd(n, _mm_and_pd(up, one)), _mm_and_pd(down, one));
}
// a where mask, else b.
inline __m128d KX16LanesSelect(__m128d mask, __m128d a, __m128d b) {
  return _mm_or_pd(_mm_and_pd(mask, a), _mm_andnot_pd(mask, b));
}

// The AVX2 form's steps (KX16WideRobustMeans, with its bounds) for two
// requests at once in SSE2 double lanes, truncation by KX16LanesTruncated.
inline void KX16LanesRobustMeans(RobustMeanQueue& q, int32_t first) {
  q.Pad(first, 2);
  const __m128d floorD = _mm_set1_pd(static_cast<double>(q.floor));
  const __m128d least = _mm_set1_pd(-HUGE_VAL), most = _mm_set1_pd(HUGE_VAL);
  const __m128d magic = _mm_set1_pd(6755399441055744.0);
  const __m128d zero = _mm_setzero_pd();
  for (int32_t k = first; k < q.n; k += 2) {
    const auto E = [&q, k](int i) {
      return _mm_cvtepi32_pd(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(&q.e[i][k])));
    };
    __m128d lo = _mm_min_pd(E(0), E(1)), hi = _mm_max_pd(E(0), E(1));
#pragma GCC unroll 8
    for (int i = 2; i < 8; ++i) {
      lo = _mm_min_pd(lo, E(i));
      hi = _mm_max_pd(hi, E(i));
    }
    const __m128d t = _mm_loadu_pd(&q.tWide[k]);
    const __m128d mean8 = _mm_cvtepi32_pd(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(&q.mean8[k])));
    const __m128d plain = _mm_cmplt_pd(_mm_sub_pd(hi, lo), t);
    __m128d mean = mean8;
    int beyond = 0;
    if (_mm_movemask_pd(plain) != 0x3) {
      const __m128d s = _mm_loadu_pd(&q.scaleWide[k]);
      const __m128d atLo0 = _mm_cmpeq_pd(E(0), lo), atLo1 = _mm_cmpeq_pd(E(1), lo);
      __m128d foundLo = _mm_or_pd(atLo0, atLo1), foundHi = zero;
      __m128d sum = zero, max1 = least, max2 = least, min1 = most, min2 = most;
#pragma GCC unroll 8
      for (int i = 0; i < 8; ++i) {
        const __m128d ei = E(i);
        const __m128d atHi = _mm_cmpeq_pd(ei, hi);
        __m128d isLo;
        if (i == 0) {
          isLo = _mm_andnot_pd(atLo1, atLo0);
        } else if (i == 1) {
          isLo = atLo1;
        } else {
          const __m128d atLo = _mm_cmpeq_pd(ei, lo);
          isLo = _mm_andnot_pd(foundLo, atLo);
          foundLo = _mm_or_pd(foundLo, atLo);
        }
        const __m128d out = _mm_or_pd(isLo, _mm_andnot_pd(foundHi, atHi));
        foundHi = _mm_or_pd(foundHi, atHi);
        const __m128d ri =
            _mm_max_pd(_mm_cvtepi32_pd(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(&q.r[i][k]))), floorD);
        const __m128d v = KX16LanesTruncated(_mm_div_pd(_mm_mul_pd(s, ei), ri));
        const __m128d high = KX16LanesSelect(out, least, v), low = KX16LanesSelect(out, most, v);
        sum = _mm_add_pd(sum, _mm_andnot_pd(out, v));
        max2 = _mm_max_pd(max2, _mm_min_pd(max1, high));
        max1 = _mm_max_pd(max1, high);
        min2 = _mm_min_pd(min2, _mm_max_pd(min1, low));
        min1 = _mm_min_pd(min1, low);
      }
      const __m128d inner = _mm_sub_pd(_mm_sub_pd(sum, min1), max1);
      const __m128d six = KX16LanesTruncated(_mm_div_pd(sum, _mm_set1_pd(6.0)));
      const __m128d four = KX16LanesTruncated(_mm_mul_pd(inner, _mm_set1_pd(0.25)));
      const __m128d two = KX16LanesTruncated(_mm_mul_pd(_mm_sub_pd(_mm_sub_pd(inner, max2), min2), _mm_set1_pd(0.5)));
      const __m128d sixFits = _mm_cmplt_pd(_mm_sub_pd(max1, min1), t);
      const __m128d fourFits = _mm_cmplt_pd(_mm_sub_pd(max2, min2), t);
      mean = KX16LanesSelect(plain, mean8, KX16LanesSelect(sixFits, six, KX16LanesSelect(fourFits, four, two)));
      beyond = _mm_movemask_pd(_mm_andnot_pd(plain, _mm_cmplt_pd(s, zero)));
    }
    _mm_storeu_si128(reinterpret_cast<__m128i*>(&q.out[k]),
                     _mm_sub_epi64(_mm_castpd_si128(_mm_add_pd(mean, magic)), _mm_castpd_si128(magic)));
    for (int j = 0; j < 2 && k + j < q.n; ++j) {
      if (((beyond >> j) & 1) == 0) continue;
      int32_t e[8], r[8];
      for (int i = 0; i < 8; ++i) {
        e[i] = q.e[i][k + j];
        r[i] = q.r[i][k + j];
      }
      q.out[k + j] = RobustMeanBeyond(e, r, q.rc[k + j], q.floor, q.t[k + j], q.mean8[k + j]);
    }
  }
}
#endif

// lanes: the SSE2 form may serve; wide: the AVX2 form (the same results).
inline void RobustMeanQueue::Run(int32_t first, bool lanes, bool wide) {
#if defined(RAVE_KX16_WIDE)
  if (wide) return KX16WideRobustMeans(*this, first);
#else
  (void)wide;
#endif
#if defined(__SSE2__)
  if (lanes) return KX16LanesRobustMeans(*this, first);
#endif
  for (int32_t k = first; k < n; ++k) {
    int32_t ek[8], rk[8];
    for (int i = 0; i < 8; ++i) {
      ek[i] = e[i][k];
      rk[i] = r[i][k];
    }
    out[k] = RobustMeanBeyond(ek, rk, rc[k], floor, t[k], mean8[k], lanes);
  }
}

// Calls f(std::integral_constant<int, I>{}) for I = 0 .. N - 1, so that a
// table entry indexed by I is a constant inside f: every neighbour offset of
// the tables becomes a fixed address offset in the compiled estimator.
template <int N, class F>
inline void Unrolled(F&& f) {
  [&]<int... I>(std::integer_sequence<int, I...>) {
    (f(std::integral_constant<int, I>{}), ...);
  }(std::make_integer_sequence<int, N>{});
}

// Access to the input records around one pixel: rows[dy + 2] points at the
// pixel's column of row y + dy.
template <class In>
struct Hood {
  const In* rows[5];

  const In& at(Site s) const { return rows[s.dy + 2][s.dx]; }
  int32_t raw(Site s) const { return at(s).raw; }
  template <int Ch>
  int32_t colour(Site s) const {
    const In& p = at(s);
    return Ch == 0 ? p.c0 : Ch == 1 ? p.c1 : p.c2;
  }
  // The cost of a candidate of the tables.
  template <Candidate C>
  int32_t cost() const {
    if constexpr (C.kind == CostKind::AbsV)
      return int32_t{at(C.s[0]).absV} + at(C.s[1]).absV;
    else if constexpr (C.kind == CostKind::AbsH)
      return int32_t{at(C.s[0]).absH} + at(C.s[1]).absH;
    else
      return std::abs(raw(C.s[0]) - raw(C.s[1])) + std::abs(raw(C.s[2]) - raw(C.s[3]));
  }
};

// The directional estimate of the wanted colour W with the reference colour
// R: rc plus the robust mean of the row table's differences, blended with
// the column table's by dirHV / 256 (the column table is skipped when dirHV
// is 0).  floor bounds the values of the rescale.
template <const EstimateLayout& S, int W, int R, class In, class Rule>
int64_t DirectionalEstimate(const Hood<In>& hood, int64_t rc, const Params& p, int32_t floor) {
  int32_t e[8], r[8];
  Unrolled<8>([&](auto i) {
    constexpr Diff t = S.h[i];
    r[i] = hood.template colour<R>(t.b);
    e[i] = hood.template colour<W>(t.a) - r[i];
  });
  const int64_t h = rc + RobustDifferenceMean<Rule>(e, r, rc, p.level, p.m, floor, p.lanes, p.wide);
  if (p.d == 0) return h;
  Unrolled<8>([&](auto i) {
    constexpr Diff t = S.v[i];
    r[i] = hood.template colour<R>(t.b);
    e[i] = hood.template colour<W>(t.a) - r[i];
  });
  const int64_t v = rc + RobustDifferenceMean<Rule>(e, r, rc, p.level, p.m, floor, p.lanes, p.wide);
  return (h * (256 - p.d) + v * p.d) / 256;
}

// One estimate and the flat value and cost it found (the green estimate
// hands these to the diagonal one).
struct Estimate {
  int64_t result = 0;
  int64_t flatValue = 0;
  int64_t flatCost = 0;
};

// A table as a type, so that a generic lambda can take it as a constant.
template <const EstimateLayout& S>
struct LayoutTag {
  static constexpr const EstimateLayout& value = S;
};

// The inputs of one ratio estimate.
struct RatioInput {
  int32_t v[4][2], c[4][2], g[4];
  int64_t gc;
};

// RatioEstimate of n inputs one after another.  wide: the AVX form may
// serve (the same results; the plain form where its bounds do not hold).
inline void RatioEstimates(const RatioInput* in, RatioResult* out, int32_t n, int32_t flatLimit, bool wide) {
  for (int32_t i = 0; i < n; ++i) {
#if defined(RAVE_KX16_WIDE)
    if (wide && KX16WideRatioEstimate(in[i].v, in[i].c, in[i].g, in[i].gc, flatLimit, &out[i])) continue;
#else
    (void)wide;
#endif
    out[i] = RatioEstimate(in[i].v, in[i].c, in[i].g, in[i].gc, flatLimit);
  }
}

// The flat part of an estimate: its flat value and cost (used: the pattern
// size let it run) and whether the ratio estimate of its inputs may take
// their place.
struct FlatPart {
  int64_t flat = 0;
  int64_t cost = 0;
  bool used = false;
  bool ratio = false;
};

// The flat part of an estimate of S: the flat estimate, and when it found
// too few qualifying candidates the ratio estimate's inputs (green value
// gc) in *ratio.
template <const EstimateLayout& S, class In>
FlatPart EstimateFlatPart(const Hood<In>& hood, int64_t gc, const Params& p, RatioInput* ratio) {
  FlatPart out;
  if (p.m >= 192) return out;
  int32_t values[4], costs[4];
  Unrolled<S.k>([&](auto i) {
    constexpr Candidate c = S.cand[i];
    values[i] = hood.raw(c.value);
    costs[i] = hood.template cost<c>();
  });
  const FlatResult f = FlatEstimate(values, costs, S.k, S.q, p.flatLimit);
  out.used = true;
  out.flat = f.value;
  out.cost = f.cost;
  if (S.ratio && f.qualified < S.q) {
    out.ratio = true;
    Unrolled<4>([&](auto j) {
      constexpr Member mem = S.members[j];
      ratio->g[j] = hood.raw(mem.green);
      ratio->v[j][0] = hood.raw(mem.pair[0].value);
      ratio->v[j][1] = hood.raw(mem.pair[1].value);
      ratio->c[j][0] = hood.template cost<mem.pair[0]>();
      ratio->c[j][1] = hood.template cost<mem.pair[1]>();
    });
    ratio->gc = gc;
  }
  return out;
}

// An estimate's flat side once the ratio estimate of its inputs is known:
// the flat value and its cost (both 0 where the pattern size skipped the
// flat part), the flat weight (0 there), and whether the flat value alone
// is the result.
struct FlatChoice {
  int64_t flat = 0;
  int64_t cost = 0;
  int64_t w = 0;
  bool done = false;
};

// The flat side of an estimate after its flat part f and the ratio estimate
// of its inputs (where f.ratio); addA is the cost added to the ratio
// estimate's.
inline FlatChoice ChooseFlat(const FlatPart& f, const RatioResult& ratio, int64_t addA, int32_t m) {
  FlatChoice c;
  if (!f.used) return c;
  // Selections rather than a branch (which of the two is cheaper follows
  // the picture).
  const bool take = f.ratio & (ratio.cost + addA < f.cost + 4 * int64_t{m});
  c.flat = take ? ratio.value : f.flat;
  c.cost = take ? ratio.cost + addA : f.cost;
  c.w = FlatWeight(c.cost, m);
  c.done = c.w >= 256;
  return c;
}

// The estimate from its flat side and its directional estimate d.
inline int64_t BlendFlat(const FlatChoice& c, int64_t d) {
  return (c.w >= 1) ? ((256 - c.w) * d + c.w * c.flat) / 256 : d;
}

// The rest of an estimate of the wanted colour W with the reference colour
// R after its flat part f (and the ratio estimate of its inputs where
// f.ratio): rc is the pixel's reference value and addA the cost added to the
// ratio estimate's.
template <const EstimateLayout& S, int W, int R, class In, class Rule>
Estimate FinishEstimate(const Hood<In>& hood, int64_t rc, int64_t addA, const Params& p, const FlatPart& f,
                        const RatioResult& ratio) {
  const FlatChoice c = ChooseFlat(f, ratio, addA, p.m);
  Estimate out;
  out.flatValue = c.flat;
  out.flatCost = c.cost;
  out.result = c.done ? c.flat : BlendFlat(c, DirectionalEstimate<S, W, R, In, Rule>(hood, rc, p, 64));
  return out;
}

// The robust means of a directional estimate in a queue: the row table's
// and the column table's (-1: the column table is skipped, dirHV 0).
struct QueuedMeans {
  int32_t h = -1, v = -1;
};

// Puts the eight differences of the wanted colour W against the reference
// R of table S's row (Column false) or column entries in q, with the
// reference value rc; returns the request's index.
template <const EstimateLayout& S, bool Column, int W, int R, class In, class Rule, int... I>
int32_t QueueDifferences(const Hood<In>& hood, int64_t rc, const Params& p, RobustMeanQueue& q,
                         std::integer_sequence<int, I...>) {
  // All sixteen loads first, into locals, then the stores: the column
  // stores then cannot be taken to change the request's index or sum.
  const int32_t ref[8] = {hood.template colour<R>((Column ? S.v[I] : S.h[I]).b)...};
  const int32_t wanted[8] = {hood.template colour<W>((Column ? S.v[I] : S.h[I]).a)...};
  const int32_t k = q.n;
  int32_t s8 = 0;
  for (int i = 0; i < 8; ++i) {
    const int32_t e = wanted[i] - ref[i];
    q.r[i][k] = ref[i];
    q.e[i][k] = e;
    s8 += e;
  }
  return q.template Add<Rule>(s8, rc, p.level, p.m);
}
template <const EstimateLayout& S, bool Column, int W, int R, class In, class Rule>
int32_t QueueDifferences(const Hood<In>& hood, int64_t rc, const Params& p, RobustMeanQueue& q) {
  return QueueDifferences<S, Column, W, R, In, Rule>(hood, rc, p, q, std::make_integer_sequence<int, 8>{});
}

// DirectionalEstimate's robust means put in q.
template <const EstimateLayout& S, int W, int R, class In, class Rule>
QueuedMeans QueueDirectional(const Hood<In>& hood, int64_t rc, const Params& p, RobustMeanQueue& q) {
  QueuedMeans m;
  m.h = QueueDifferences<S, false, W, R, In, Rule>(hood, rc, p, q);
  if (p.d != 0) m.v = QueueDifferences<S, true, W, R, In, Rule>(hood, rc, p, q);
  return m;
}

// DirectionalEstimate from its robust means once q has run.
inline int64_t DirectionalFromQueue(const RobustMeanQueue& q, const QueuedMeans& m, int64_t rc, int32_t d) {
  const int64_t h = rc + q.out[m.h];
  if (d == 0) return h;
  const int64_t v = rc + q.out[m.v];
  return (h * (256 - d) + v * d) / 256;
}

// One estimate of the wanted colour W with the reference colour R: rc is
// the pixel's reference value, gc the green value of the ratio estimate and
// addA the cost added to the ratio estimate's.
template <const EstimateLayout& S, int W, int R, class In, class Rule>
Estimate EstimateColour(const Hood<In>& hood, int64_t rc, int64_t gc, int64_t addA, const Params& p) {
  RatioInput in;
  const FlatPart f = EstimateFlatPart<S, In>(hood, gc, p, &in);
  RatioResult ratio{0, 0};
  if (f.ratio) ratio = RatioEstimate(in.v, in.c, in.g, gc, p.flatLimit);
  return FinishEstimate<S, W, R, In, Rule>(hood, rc, addA, p, f, ratio);
}

inline uint16_t Clamp16(int64_t v) { return static_cast<uint16_t>(std::clamp<int64_t>(v, 0, 65535)); }

// The two colours of one non-flat pixel at Bayer position pos (0-3).
template <class In, class Out, class Rule>
inline void EstimatePixel(Out& o, const Hood<In>& hood, int32_t pos, const Params& p) {
  switch (pos) {
    case 0: {  // red site: green, then blue from the diagonals
      const Estimate g = EstimateColour<kGreen, 1, 2, In, Rule>(hood, hood.template colour<2>({0, 0}), 0, 0, p);
      const Estimate b = EstimateColour<kDiagonal, 0, 1, In, Rule>(hood, g.result, g.flatValue, g.flatCost, p);
      o.c1 = Clamp16(g.result);
      o.c0 = Clamp16(b.result);
      break;
    }
    case 3: {  // blue site: green, then red from the diagonals
      const Estimate g = EstimateColour<kGreen, 1, 0, In, Rule>(hood, hood.template colour<0>({0, 0}), 0, 0, p);
      const Estimate r = EstimateColour<kDiagonal, 2, 1, In, Rule>(hood, g.result, g.flatValue, g.flatCost, p);
      o.c1 = Clamp16(g.result);
      o.c2 = Clamp16(r.result);
      break;
    }
    case 1: {  // green on a red row: blue above and below, red left and right
      const int64_t gc = hood.raw({0, 0}), rc = hood.template colour<1>({0, 0});
      o.c0 = Clamp16(EstimateColour<kColumn, 0, 1, In, Rule>(hood, rc, gc, 0, p).result);
      o.c2 = Clamp16(EstimateColour<kRow, 2, 1, In, Rule>(hood, rc, gc, 0, p).result);
      break;
    }
    case 2: {  // green on a blue row: blue left and right, red above and below
      const int64_t gc = hood.raw({0, 0}), rc = hood.template colour<1>({0, 0});
      o.c0 = Clamp16(EstimateColour<kRow, 0, 1, In, Rule>(hood, rc, gc, 0, p).result);
      o.c2 = Clamp16(EstimateColour<kColumn, 2, 1, In, Rule>(hood, rc, gc, 0, p).result);
      break;
    }
    default:
      break;
  }
}

// Direction summary of one column over rows y-1..y+2.
struct DirColumn {
  int32_t col;  // the column it describes; INT32_MIN: none
  int32_t sumHV, maxHV, minHV;
  int32_t sumDD, maxDD, minDD;
};
// mag summary of one column over rows y-2..y+2.
struct MagColumn {
  int32_t col;
  int32_t n, hi, all;
};

}  // namespace rave_kx16

// The smoothed classification of the KX16-family and KX15 main stages for
// the pixels of one row, taken in any order: dirHV and dirDiag are trimmed
// means of the 4x4 block of columns x-1..x+2 and rows y-1..y+2 (sum less
// largest and smallest, over 14), the weaker then reset to 128; mag is
// RavEDemosaicMag25 of the 5x5 block.  A ring of four column summaries
// serves the direction bytes, and the 5x5 counts slide from one pixel to the
// next one to its right (recounted otherwise); both give exactly the direct
// block results.  lines[k] (k = -2..2) point at the run's first pixel.
template <class In>
class RavEKX16Smoother {
 public:
  explicit RavEKX16Smoother(const In* const* lines) : m_lines(lines) {
    for (rave_kx16::DirColumn& e : m_dir) e.col = INT32_MIN;
    for (rave_kx16::MagColumn& e : m_mag) e.col = INT32_MIN;
  }

  void Classify(int32_t x, int32_t* dirHV, int32_t* dirDiag, int32_t* mag) {
    int32_t sumHV = 0, maxHV = 0, minHV = 255, sumDD = 0, maxDD = 0, minDD = 255;
    for (int32_t c = x - 1; c <= x + 2; ++c) {
      const rave_kx16::DirColumn& e = DirColumnAt(c);
      sumHV += e.sumHV;
      maxHV = std::max(maxHV, e.maxHV);
      minHV = std::min(minHV, e.minHV);
      sumDD += e.sumDD;
      maxDD = std::max(maxDD, e.maxDD);
      minDD = std::min(minDD, e.minDD);
    }
    *dirHV = (sumHV - maxHV - minHV) / 14;
    *dirDiag = (sumDD - maxDD - minDD) / 14;
    RavEDemosaicKeepStrongerDirection(dirHV, dirDiag);

    if (m_slideX == x - 1) {
      const rave_kx16::MagColumn& gone = MagColumnAt(x - 3);
      m_n -= gone.n;
      m_sHi -= gone.hi;
      m_sAll -= gone.all;
      const rave_kx16::MagColumn& added = MagColumnAt(x + 2);
      m_n += added.n;
      m_sHi += added.hi;
      m_sAll += added.all;
    } else {
      m_n = m_sHi = m_sAll = 0;
      for (int32_t c = x - 2; c <= x + 2; ++c) {
        const rave_kx16::MagColumn& e = MagColumnAt(c);
        m_n += e.n;
        m_sHi += e.hi;
        m_sAll += e.all;
      }
    }
    m_slideX = x;
    *mag = RavEDemosaicMag25(m_n, m_sHi, m_sAll);
  }

 private:
  const rave_kx16::DirColumn& DirColumnAt(int32_t c) {
    rave_kx16::DirColumn& e = m_dir[c & 3];
    if (e.col != c) {
      e.col = c;
      e.sumHV = e.sumDD = 0;
      e.maxHV = e.maxDD = 0;
      e.minHV = e.minDD = 255;
      for (int k = -1; k <= 2; ++k) {
        const In& p = m_lines[k][c];
        e.sumHV += p.dirHV;
        e.maxHV = std::max<int32_t>(e.maxHV, p.dirHV);
        e.minHV = std::min<int32_t>(e.minHV, p.dirHV);
        e.sumDD += p.dirDiag;
        e.maxDD = std::max<int32_t>(e.maxDD, p.dirDiag);
        e.minDD = std::min<int32_t>(e.minDD, p.dirDiag);
      }
    }
    return e;
  }
  const rave_kx16::MagColumn& MagColumnAt(int32_t c) {
    rave_kx16::MagColumn& e = m_mag[c & 7];
    if (e.col != c) {
      e.col = c;
      e.n = e.hi = e.all = 0;
      for (int k = -2; k <= 2; ++k) {
        const int32_t v = m_lines[k][c].mag;
        e.all += v;
        if (v > 40) {
          ++e.n;
          e.hi += v;
        }
      }
    }
    return e;
  }

  const In* const* m_lines;
  rave_kx16::DirColumn m_dir[4];
  rave_kx16::MagColumn m_mag[8];
  int32_t m_slideX = INT32_MIN;  // the pixel whose 5x5 counts the three sums hold
  int32_t m_n = 0, m_sHi = 0, m_sAll = 0;
};

// The same classification as RavEKX16Smoother for the pixels of one part
// of a row taken left to right, in tiles of up to kTile pixels: a column
// pass summarises the tile's columns (x-2 .. x+2 of its pixels), then a
// pixel pass forms every pixel's trimmed direction means (the weaker reset
// to 128) and its 5x5 mag counts at once, flat pixels included, so that the
// estimator only looks them up.  Both passes have SSE2 forms that give the
// plain loops' values: the column pass takes eight columns of pre-stage
// records at once (their mag and direction bytes in 16-bit lanes), the pixel
// pass eight pixels (the division by 14 of a sum below 3571 is the exact
// multiply-high by 4682).  Reads
// columns begin-2 .. end+1 of rows y-2 .. y+2.
template <class In>
class RavEKX16RunClassifier {
 public:
  static constexpr int32_t kTile = 256;

  RavEKX16RunClassifier(const In* const* lines, int32_t end)
      : m_lines(lines), m_end(end), m_sse2(RavZSemaphoreXUseSSE2()) {}

  void Classify(int32_t x, int32_t* dirHV, int32_t* dirDiag, int32_t* mag) {
    if (x < m_first || x >= m_last) Fill(x);
    const int32_t i = x - m_first;
    *dirHV = m_hv[i];
    *dirDiag = m_dd[i];
    *mag = RavEDemosaicMag25(m_n[i], m_hi[i], m_all[i]);
  }

 private:
  void Fill(int32_t x) {
    m_first = x;
    m_last = std::min(x + kTile, m_end);
    const int32_t n = m_last - m_first;
    // Column j describes column m_first - 2 + j.
    int32_t j0 = 0;
#if defined(__SSE2__)
    if constexpr (std::is_same_v<In, _RAVEKX16PPIXEL>) {
      if (m_sse2) j0 = ColumnsSSE2(n + 4);
    }
#endif
    for (int32_t j = j0; j < n + 4; ++j) {
      const int32_t c = m_first - 2 + j;
      int32_t sumHV = 0, maxHV = 0, minHV = 255, sumDD = 0, maxDD = 0, minDD = 255;
      for (int k = -1; k <= 2; ++k) {
        const In& p = m_lines[k][c];
        sumHV += p.dirHV;
        maxHV = std::max<int32_t>(maxHV, p.dirHV);
        minHV = std::min<int32_t>(minHV, p.dirHV);
        sumDD += p.dirDiag;
        maxDD = std::max<int32_t>(maxDD, p.dirDiag);
        minDD = std::min<int32_t>(minDD, p.dirDiag);
      }
      int32_t cn = 0, chi = 0, call = 0;
      for (int k = -2; k <= 2; ++k) {
        const int32_t v = m_lines[k][c].mag;
        call += v;
        if (v > 40) {
          ++cn;
          chi += v;
        }
      }
      m_colSumHV[j] = static_cast<int16_t>(sumHV);
      m_colMaxHV[j] = static_cast<int16_t>(maxHV);
      m_colMinHV[j] = static_cast<int16_t>(minHV);
      m_colSumDD[j] = static_cast<int16_t>(sumDD);
      m_colMaxDD[j] = static_cast<int16_t>(maxDD);
      m_colMinDD[j] = static_cast<int16_t>(minDD);
      m_colN[j] = static_cast<int16_t>(cn);
      m_colHi[j] = static_cast<int16_t>(chi);
      m_colAll[j] = static_cast<int16_t>(call);
    }
    PixelPass(n, m_sse2);
  }

#if defined(__SSE2__)
  // The column summaries of columns 0 .. columns - 1 in groups of eight (the
  // columns the group reads are the plain loop's); returns the first column
  // left to it.  The records' third 32-bit word is flat | mag << 8 | dirHV
  // << 16 | dirDiag << 24.
  int32_t ColumnsSSE2(int32_t columns) {
    static_assert(sizeof(_RAVEKX16PPIXEL) == 16 && offsetof(_RAVEKX16PPIXEL, flat) == 8 &&
                  offsetof(_RAVEKX16PPIXEL, mag) == 9 && offsetof(_RAVEKX16PPIXEL, dirHV) == 10 &&
                  offsetof(_RAVEKX16PPIXEL, dirDiag) == 11);
    const __m128i byte = _mm_set1_epi32(0xFF), k40 = _mm_set1_epi16(40);
    int32_t j = 0;
    for (; j + 8 <= columns; j += 8) {
      const int32_t c = m_first - 2 + j;
      __m128i mag[5], hv[5], dd[5];
      for (int k = -2; k <= 2; ++k) {
        const __m128i* r = reinterpret_cast<const __m128i*>(m_lines[k] + c);
        auto third = [&](int i) {
          const __m128i lo = _mm_unpackhi_epi32(_mm_loadu_si128(r + i), _mm_loadu_si128(r + i + 1));
          const __m128i hi = _mm_unpackhi_epi32(_mm_loadu_si128(r + i + 2), _mm_loadu_si128(r + i + 3));
          return _mm_unpacklo_epi64(lo, hi);
        };
        const __m128i w0 = third(0), w1 = third(4);
        auto field = [&](int shift) {
          return _mm_packs_epi32(_mm_and_si128(_mm_srli_epi32(w0, shift), byte),
                                 _mm_and_si128(_mm_srli_epi32(w1, shift), byte));
        };
        mag[k + 2] = field(8);
        hv[k + 2] = field(16);
        dd[k + 2] = field(24);
      }
      __m128i sumHV = hv[1], maxHV = hv[1], minHV = hv[1], sumDD = dd[1], maxDD = dd[1], minDD = dd[1];
      for (int k = 2; k <= 4; ++k) {
        sumHV = _mm_add_epi16(sumHV, hv[k]);
        maxHV = _mm_max_epi16(maxHV, hv[k]);
        minHV = _mm_min_epi16(minHV, hv[k]);
        sumDD = _mm_add_epi16(sumDD, dd[k]);
        maxDD = _mm_max_epi16(maxDD, dd[k]);
        minDD = _mm_min_epi16(minDD, dd[k]);
      }
      __m128i cn = _mm_setzero_si128(), chi = _mm_setzero_si128(), call = _mm_setzero_si128();
      for (int k = 0; k < 5; ++k) {
        const __m128i big = _mm_cmpgt_epi16(mag[k], k40);
        call = _mm_add_epi16(call, mag[k]);
        cn = _mm_sub_epi16(cn, big);
        chi = _mm_add_epi16(chi, _mm_and_si128(big, mag[k]));
      }
      auto store = [&](int16_t* a, __m128i v) { _mm_storeu_si128(reinterpret_cast<__m128i*>(a + j), v); };
      store(m_colSumHV, sumHV);
      store(m_colMaxHV, maxHV);
      store(m_colMinHV, minHV);
      store(m_colSumDD, sumDD);
      store(m_colMaxDD, maxDD);
      store(m_colMinDD, minDD);
      store(m_colN, cn);
      store(m_colHi, chi);
      store(m_colAll, call);
    }
    return j;
  }
#endif

  void PixelPass(int32_t n, bool sse2) {
    int32_t i = 0;
#if defined(__SSE2__)
    if (sse2) {
      const __m128i k128 = _mm_set1_epi16(128), k4682 = _mm_set1_epi16(4682);
      auto at = [](const int16_t* a, int32_t k) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(a + k)); };
      auto trimmed = [&](const int16_t* sum, const int16_t* hi, const int16_t* lo, int32_t k) {
        const __m128i s = _mm_add_epi16(_mm_add_epi16(at(sum, k + 1), at(sum, k + 2)),
                                        _mm_add_epi16(at(sum, k + 3), at(sum, k + 4)));
        const __m128i mx =
            _mm_max_epi16(_mm_max_epi16(at(hi, k + 1), at(hi, k + 2)), _mm_max_epi16(at(hi, k + 3), at(hi, k + 4)));
        const __m128i mn =
            _mm_min_epi16(_mm_min_epi16(at(lo, k + 1), at(lo, k + 2)), _mm_min_epi16(at(lo, k + 3), at(lo, k + 4)));
        return _mm_mulhi_epu16(_mm_sub_epi16(_mm_sub_epi16(s, mx), mn), k4682);
      };
      auto sum5 = [&](const int16_t* a, int32_t k) {
        return _mm_add_epi16(_mm_add_epi16(_mm_add_epi16(at(a, k), at(a, k + 1)), _mm_add_epi16(at(a, k + 2), at(a, k + 3))),
                             at(a, k + 4));
      };
      auto distance = [&](__m128i v) {
        const __m128i d = _mm_sub_epi16(v, k128);
        return _mm_max_epi16(d, _mm_sub_epi16(_mm_setzero_si128(), d));
      };
      for (; i + 8 <= n; i += 8) {
        const __m128i hv = trimmed(m_colSumHV, m_colMaxHV, m_colMinHV, i);
        const __m128i dd = trimmed(m_colSumDD, m_colMaxDD, m_colMinDD, i);
        // dirDiag stronger (strictly farther from 128): dirHV becomes 128;
        // otherwise dirDiag does.
        const __m128i diag = _mm_cmpgt_epi16(distance(dd), distance(hv));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(m_hv + i),
                         _mm_or_si128(_mm_and_si128(diag, k128), _mm_andnot_si128(diag, hv)));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(m_dd + i),
                         _mm_or_si128(_mm_and_si128(diag, dd), _mm_andnot_si128(diag, k128)));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(m_n + i), sum5(m_colN, i));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(m_hi + i), sum5(m_colHi, i));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(m_all + i), sum5(m_colAll, i));
      }
    }
#else
    (void)sse2;
#endif
    for (; i < n; ++i) {
      int32_t sumHV = 0, maxHV = 0, minHV = 255, sumDD = 0, maxDD = 0, minDD = 255;
      for (int32_t j = i + 1; j <= i + 4; ++j) {
        sumHV += m_colSumHV[j];
        maxHV = std::max<int32_t>(maxHV, m_colMaxHV[j]);
        minHV = std::min<int32_t>(minHV, m_colMinHV[j]);
        sumDD += m_colSumDD[j];
        maxDD = std::max<int32_t>(maxDD, m_colMaxDD[j]);
        minDD = std::min<int32_t>(minDD, m_colMinDD[j]);
      }
      int32_t hv = (sumHV - maxHV - minHV) / 14, dd = (sumDD - maxDD - minDD) / 14;
      RavEDemosaicKeepStrongerDirection(&hv, &dd);
      m_hv[i] = static_cast<int16_t>(hv);
      m_dd[i] = static_cast<int16_t>(dd);
      int32_t cn = 0, chi = 0, call = 0;
      for (int32_t j = i; j <= i + 4; ++j) {
        cn += m_colN[j];
        chi += m_colHi[j];
        call += m_colAll[j];
      }
      m_n[i] = static_cast<int16_t>(cn);
      m_hi[i] = static_cast<int16_t>(chi);
      m_all[i] = static_cast<int16_t>(call);
    }
  }

  const In* const* m_lines;
  int32_t m_end;
  bool m_sse2;
  int32_t m_first = INT32_MAX;  // the tile's pixels: [m_first, m_last)
  int32_t m_last = INT32_MIN;
  // Column summaries (four rows for the directions, five for mag), then the
  // pixels' values; 16 bits hold them all (at most 25 x 255).
  int16_t m_colSumHV[kTile + 4], m_colMaxHV[kTile + 4], m_colMinHV[kTile + 4];
  int16_t m_colSumDD[kTile + 4], m_colMaxDD[kTile + 4], m_colMinDD[kTile + 4];
  int16_t m_colN[kTile + 4], m_colHi[kTile + 4], m_colAll[kTile + 4];
  int16_t m_hv[kTile], m_dd[kTile], m_n[kTile], m_hi[kTile], m_all[kTile];
};

// Computes out[begin..end) of a run of `count` pixels whose first pixel has
// the position code cfaCode.  lines[k] (k = -2..2) point at the run's first
// pixel of row y + k, readable 3 pixels beyond both ends of the run.
//
// The pixels go in batches, and each step of an estimate is done for the
// whole batch before the next: first each pixel's copy and classification
// and the flat parts of its estimates (at red and blue sites the green one
// first, whose flat value and cost the diagonal one takes), with the robust
// means of the green estimates queued; then the batch's ratio estimates
// one after another and the queued means at once (neither depends on
// another of its kind, so their divisions overlap instead of waiting on the
// branches around each); then the green results and every other estimate's
// flat side, queueing the robust means of those that need a directional
// part (the diagonal ones take the green result as their reference
// value); then those means at once and the rest.  The results are
// EstimatePixel's.
template <class In, class Out, class Rule = rave_kx16::ThresholdRule>
void RavEKX16MainLine(Out* out, const In* const* lines, int32_t begin, int32_t end, int32_t cfaCode, int32_t level,
                      int32_t flatLimit) {
  using namespace rave_kx16;
  constexpr int32_t kBatch = 64;
  // Every pixel queues at most four robust means (two for each of its two
  // estimates).
  static_assert(4 * kBatch <= RobustMeanQueue::kCapacity);
  struct Pending {
    int32_t x;
    int32_t pos;
    Params p;
    FlatPart f[2];        // the flat parts of the estimates after the green one
    FlatChoice c[2];      // and their flat sides
    QueuedMeans mean[2];  // and their robust means
    FlatChoice g;         // the green estimate at red and blue sites
    QueuedMeans gMean;
    int64_t gResult;
  };
  Pending pending[kBatch];
  RatioInput inputs[2 * kBatch];
  RatioResult results[2 * kBatch];
  RobustMeanQueue means;
  RavEKX16RunClassifier<In> smoother(lines, end);
  const bool lanes = RavZSemaphoreXUseSSE2(), wide = RavZSemaphoreXUseAVX(), wide2 = RavZSemaphoreXUseAVX2();
  const In* const rows[5] = {lines[-2], lines[-1], lines[0], lines[1], lines[2]};
  auto hoodAt = [&](int32_t x) {
    Hood<In> hood;
    for (int k = 0; k < 5; ++k) hood.rows[k] = rows[k] + x;
    return hood;
  };
  for (int32_t x0 = begin; x0 < end; x0 += kBatch) {
    const int32_t x1 = std::min(end, x0 + kBatch);
    int32_t np = 0, nr = 0;
    means.n = 0;
    for (int32_t x = x0; x < x1; ++x) {
      const In& in = rows[2][x];
      Out& o = out[x];
      o.c0 = in.c0;
      o.c1 = in.c1;
      o.c2 = in.c2;
      o.flat = in.flat;
      o.mag = in.mag;
      o.dirHV = in.dirHV;
      o.dirDiag = in.dirDiag;
      o.fixedH = o.fixedV = o.fixedRising = o.fixedFalling = 0;
      if (in.flat != 0) continue;

      int32_t dirHV = 0, dirDiag = 0, m = 0;
      smoother.Classify(x, &dirHV, &dirDiag, &m);
      o.mag = static_cast<uint8_t>(m);
      o.dirHV = static_cast<uint8_t>(dirHV);
      o.dirDiag = static_cast<uint8_t>(dirDiag);

      const int32_t pos = RavECFACodeAt(x, 0, cfaCode);
      if (pos < 0 || pos > 3) continue;
      const Hood<In> hood = hoodAt(x);
      Pending& e = pending[np++];
      e.x = x;
      e.pos = pos;
      e.p = Params{m, dirHV, level, flatLimit, lanes, wide2};
      auto flatPart = [&](auto layout, int64_t gc) {
        const FlatPart f = EstimateFlatPart<decltype(layout)::value, In>(hood, gc, e.p, &inputs[nr]);
        nr += f.ratio ? 1 : 0;
        return f;
      };
      // The green estimate at a red or blue site (its table has no ratio
      // estimate), then the diagonal estimate's flat part with the green
      // flat value.
      auto green = [&](auto reference) {
        constexpr int R = decltype(reference)::value;
        RatioInput none;
        e.g = ChooseFlat(EstimateFlatPart<kGreen, In>(hood, 0, e.p, &none), RatioResult{0, 0}, 0, m);
        if (!e.g.done)
          e.gMean = QueueDirectional<kGreen, 1, R, In, Rule>(hood, hood.template colour<R>({0, 0}), e.p, means);
        e.f[0] = flatPart(LayoutTag<kDiagonal>{}, e.g.flat);
      };
      switch (pos) {
        case 0:  // red site: green, then blue from the diagonals
          green(std::integral_constant<int, 2>{});
          break;
        case 3:  // blue site: green, then red from the diagonals
          green(std::integral_constant<int, 0>{});
          break;
        case 1:  // green on a red row: blue above and below, red left and right
          e.f[0] = flatPart(LayoutTag<kColumn>{}, hood.raw({0, 0}));
          e.f[1] = flatPart(LayoutTag<kRow>{}, hood.raw({0, 0}));
          break;
        default:  // 2, green on a blue row: blue left and right, red above and below
          e.f[0] = flatPart(LayoutTag<kRow>{}, hood.raw({0, 0}));
          e.f[1] = flatPart(LayoutTag<kColumn>{}, hood.raw({0, 0}));
          break;
      }
    }
    RatioEstimates(inputs, results, nr, flatLimit, wide);
    means.Run(0, lanes, wide2);
    const int32_t greens = means.n;
    int32_t r = 0;
    for (int32_t i = 0; i < np; ++i) {
      Pending& e = pending[i];
      const Hood<In> hood = hoodAt(e.x);
      auto ratio = [&](const FlatPart& f) { return f.ratio ? results[r++] : RatioResult{0, 0}; };
      // Estimate j's flat side, and its robust means where it needs them,
      // for the wanted colour W (a constant) with the reference value rc.
      auto side = [&](int j, auto layout, auto wanted, int64_t rc, int64_t addA) {
        e.c[j] = ChooseFlat(e.f[j], ratio(e.f[j]), addA, e.p.m);
        if (!e.c[j].done)
          e.mean[j] = QueueDirectional<decltype(layout)::value, decltype(wanted)::value, 1, In, Rule>(hood, rc, e.p,
                                                                                                      means);
      };
      using Blue = std::integral_constant<int, 0>;
      using Red = std::integral_constant<int, 2>;
      switch (e.pos) {
        case 0:
        case 3: {
          const FlatChoice& g = e.g;
          const int64_t rc = e.pos == 0 ? hood.template colour<2>({0, 0}) : hood.template colour<0>({0, 0});
          const int64_t green = g.done ? g.flat : BlendFlat(g, DirectionalFromQueue(means, e.gMean, rc, e.p.d));
          e.gResult = green;
          out[e.x].c1 = Clamp16(green);
          if (e.pos == 0)
            side(0, LayoutTag<kDiagonal>{}, Blue{}, green, g.cost);
          else
            side(0, LayoutTag<kDiagonal>{}, Red{}, green, g.cost);
          break;
        }
        case 1:
          side(0, LayoutTag<kColumn>{}, Blue{}, hood.template colour<1>({0, 0}), 0);
          side(1, LayoutTag<kRow>{}, Red{}, hood.template colour<1>({0, 0}), 0);
          break;
        default:
          side(0, LayoutTag<kRow>{}, Blue{}, hood.template colour<1>({0, 0}), 0);
          side(1, LayoutTag<kColumn>{}, Red{}, hood.template colour<1>({0, 0}), 0);
          break;
      }
    }
    means.Run(greens, lanes, wide2);
    for (int32_t i = 0; i < np; ++i) {
      const Pending& e = pending[i];
      Out& o = out[e.x];
      auto finish = [&](int j, int64_t rc) {
        const FlatChoice& c = e.c[j];
        return Clamp16(c.done ? c.flat : BlendFlat(c, DirectionalFromQueue(means, e.mean[j], rc, e.p.d)));
      };
      switch (e.pos) {
        case 0:
          o.c0 = finish(0, e.gResult);
          break;
        case 3:
          o.c2 = finish(0, e.gResult);
          break;
        default: {
          // The means were queued with the pixel's green.
          const int64_t rc = rows[2][e.x].c1;
          o.c0 = finish(0, rc);
          o.c2 = finish(1, rc);
          break;
        }
      }
    }
  }
}
