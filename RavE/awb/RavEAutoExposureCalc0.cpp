/*
 * Measures how many stops brighter or darker a scanned image should become. CalcAE first turns
 * each cell's mean into a balanced colour with a weight, and keeps these in a list because the
 * weights can be scaled only once the largest is known. It then fills two sets of log-scaled
 * histograms from the list, one weighted by local contrast and one by colour spread. Their
 * percentiles give the candidates from which the answer is taken. SetParam has to come before
 * CalcAE for its gains and matrix to count.
 */
#include "RavE/awb/RavEAutoExposureCalc0.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "RavY/RavYPerformanceProfiler.h"
#include "RavZ/bitmap/RavZHistScan.h"
#include "RavZ/foundation/RavZMath.h"
#include "RavZ/foundation/RavZPixel128.h"
#include "RavZ/foundation/RavZProgress.h"
#include "RavZ/tiffexif/RavZTiffExifBasicFunctions.h"

namespace {

RavYPerformanceProfiler& ProfilerCalcAE() {
  static RavYPerformanceProfiler p("RavEAutoExposureCalc0::CalcAE() : かかる時間");
  return p;
}

// Adds a weighted colour into the bin of key; the counts of the three
// channels grow together so that percentiles can be taken.
void AddToHistogram(RavZHistScan& h, int64_t key, const int32_t N[3], int64_t weight) {
  // Bin 0 takes keys below the range and bin binCount + 1 those above it. With lower 0, upper 128
  // and 128 bins, key 64 gives 64 * 128 / 129 = 63 and so lands in bin 64.
  int32_t bin = 0;
  if (key < h.lower) {
    bin = 0;
  } else if (key > h.upper) {
    bin = h.binCount + 1;
  } else {
    bin = static_cast<int32_t>((key - h.lower) * h.binCount / (int64_t{h.upper} - h.lower + 1) + 1);
  }
  RavZHistScanBin& b = h.bins[bin];
  for (int c = 0; c < 3; ++c) {
    b.sum[c] += weight * N[c];
    h.sums[c] += weight * N[c];
    h.squares[c] += weight * ((int64_t{N[c]} * N[c]) >> 8);
    h.counts[c] = static_cast<int32_t>(std::min<int64_t>(int64_t{h.counts[c]} + weight, INT32_MAX));
  }
  b.count = static_cast<int32_t>(std::min<int64_t>(int64_t{b.count} + weight, INT32_MAX));
}

}  // namespace

RavEAutoExposureCalc0::RavEAutoExposureCalc0() { m_matrix.SetIdentity(); }

int16_t RavEAutoExposureCalc0::SetParam(double redGain, double blueGain, const RavZMatrix3* matrix) {
  m_redGain = redGain;
  m_blueGain = blueGain;
  if (matrix) {
    m_matrix = *matrix;
  } else {
    m_matrix.SetIdentity();
  }
  return 0;
}

int16_t RavEAutoExposureCalc0::CalcAE(double* result, const RavEISScanAutoResult* scan, RavEAEDetailRecord* detail,
                                      double lower, double upper, RavZProgress* progress) {
  RavYPerformanceScope scope;
  scope.Begin(&ProfilerCalcAE());
  RavYPerformanceScopeGuard guard(scope);
  if (!scan || scan->m_format == 17) return -1;
  const double t = m_target;
  const double L0 = RavZTiffExifBasicFunctions::Log2(1 / t);
  const double F = std::pow(2.0, -5) * t;
  // Stops relative to the target level, floored at -5 so that zero and negative values never reach
  // the logarithm.
  auto lg = [&](double x) { return x >= F ? RavZTiffExifBasicFunctions::Log2(x / t) : -5.0; };

  RavZPixel128 M, B;
  scan->GetMaxLevel(&M);
  scan->GetBlackLevel(&B);
  int64_t range = INT64_MAX;
  for (int c = 0; c < 3; ++c) range = std::min<int64_t>(range, int64_t{M.ch[c]} - B.ch[c]);
  // A level range that is not positive leaves nothing to measure against.
  if (range <= 0) return -1;
  const double R = static_cast<double>(range);
  // Works out as t * t * R. It is the least divisor for the contrast below, so a cell at or under
  // black cannot divide by zero.
  const double P = RavZTiffExifBasicFunctions::Pow2(-L0) * t * R;

  RavZRect rect;
  scan->GetCellRect(&rect);
  std::vector<RavZPixel128> elements;
  try {
    elements.reserve(static_cast<size_t>(std::max(0, rect.Width())) * static_cast<size_t>(std::max(0, rect.Height())));
  } catch (...) {
    return -1;
  }
  int64_t maxWeight = 0;
  for (int32_t y = rect.top; y < rect.bottom; ++y) {
    for (int32_t x = rect.left; x < rect.right; ++x) {
      if (progress && progress->IsCanceled()) return -1;
      const RavEISScanAutoCell* cell = scan->GetCell(x, y);
      if (!cell || !cell->meanValid) continue;
      double m[3];
      for (int c = 0; c < 3; ++c) m[c] = static_cast<double>(cell->mean[c]) - B.ch[c];
      // Channel 0 is blue and channel 2 red. Clipping at R comes before the matrix, so a gain
      // alone cannot lift a channel past full level.
      const double v[3] = {std::min(R, m[0] * m_blueGain), std::min(R, m[1]), std::min(R, m[2] * m_redGain)};
      int32_t N[3];
      for (int i = 0; i < 3; ++i) {
        N[i] = RavZSaturateToInt32(m_matrix.m[i][0] * v[0] + m_matrix.m[i][1] * v[1] + m_matrix.m[i][2] * v[2]);
      }
      double wsum = 0;
      for (int c = 0; c < 3; ++c) wsum += (cell->stdDev[c] / std::max(P, m[c]) + m_contrastOffset) * cell->counts[c];
      const int32_t w = RavZRound(wsum);
      maxWeight = std::max<int64_t>(maxWeight, w);
      elements.emplace_back(N[0], N[1], N[2], w);
    }
  }

  // Bins per stop. With t at 0.13, L0 is about 2.94 and S about 10.9, so the target level gets key
  // 32 and full level key 64; higher keys hold values the matrix raised above R.
  const double S = m_halfBins / (L0 - (-L0));
  const int32_t bins = 2 * m_halfBins;
  RavZHistScan weighted[3], colourful[3];
  for (int c = 0; c < 3; ++c) {
    if (!weighted[c].Alloc(0, bins, bins) || !colourful[c].Alloc(0, bins, bins)) return -1;
  }
  for (const RavZPixel128& e : elements) {
    const int32_t N[3] = {e.ch[0], e.ch[1], e.ch[2]};
    // The heaviest cell gets 256; one below 1/256 of it gets 0 and is left out.
    const int64_t u = maxWeight < 1 ? 1 : int64_t{e.ch[3]} * 256 / maxWeight;
    const int32_t nmax = std::max({N[0], N[1], N[2]}), nmin = std::min({N[0], N[1], N[2]});
    const int64_t h = RavZRound((static_cast<double>(nmax) - nmin) / R * 256);
    for (int c = 0; c < 3; ++c) {
      const double l = lg(N[c] / R);
      const int64_t key = static_cast<int64_t>(std::floor((l + L0) * S + 0.5));
      if (u > 0) AddToHistogram(weighted[c], key, N, u);
      // The lowest channel counts just 1. For N of 100, 300 and 500 with R at 1000, h is 102, so
      // channels 1 and 2 count 102 and channel 0 counts 1. A grey cell counts 1 in each channel.
      const int64_t hc = N[c] == nmin ? 1 : h;
      if (hc > 0) AddToHistogram(colourful[c], key, N, hc);
    }
  }

  double means[3] = {0, 0, 0}, highs[3] = {0, 0, 0};
  for (int c = 0; c < 3; ++c) {
    const RavZHistScan& hw = weighted[c];
    const int32_t first = hw.GetPercentileBin(m_lowerPercentile);
    const int32_t last = hw.GetPercentileBin(m_upperPercentile);
    if (first >= 0 && last >= 0) {
      double num = 0, den = 0;
      // In-range index i is bin i + 1; the below-range bin joins when the
      // lower bin is the first in-range one.
      for (int32_t b = (first == 0 ? 0 : first + 1); b <= last + 1; ++b) {
        const int32_t n = hw.bins[b].count;
        if (n <= 0) continue;
        const int64_t a = hw.bins[b].sum[c] / n;
        // The square root damps crowded bins: counts of 100 and 10000 weigh 10 and 100.
        num += std::sqrt(static_cast<double>(n)) * lg(static_cast<double>(a) / R);
        den += std::sqrt(static_cast<double>(n));
      }
      if (den > 0) means[c] = num / den;
    }
    const RavZHistScan& hc = colourful[c];
    const int32_t hb = hc.GetPercentileBin(m_highlightPercentile);
    if (hb >= 0 && hc.bins[hb + 1].count > 0) {
      const RavZHistScanBin& bin = hc.bins[hb + 1];
      highs[c] = lg(static_cast<double>(bin.sum[c]) / bin.count / R);
    }
  }
  const double K = RavZTiffExifBasicFunctions::Log2(m_highlightTarget / t);
  // Each candidate is the number of stops to its goal: a mean at half the target measures -1 and
  // asks for +1. With no usable cell they are 0, 0, 0, K, K, K, which makes the proposal 0 before
  // clamping.
  double cand[6] = {-means[0], -means[1], -means[2], K - highs[0], K - highs[1], K - highs[2]};
  std::sort(cand, cand + 6);
  double proposal = (cand[1] + cand[2]) / 2;
  // Should the limits cross, lower wins. The detail record receives the clamped value too.
  proposal = std::max(lower, std::min(upper, proposal));
  if (result) *result = proposal;
  if (detail) {
    for (int c = 0; c < 3; ++c) {
      detail->means[c] = means[c];
      detail->highlights[c] = highs[c];
    }
    detail->result = proposal;
    detail->valid = 1;
  }
  return 0;
}
