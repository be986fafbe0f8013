/*
 * Holds per-channel totals and an owned array of histogram bins, and derives deviations,
 * percentile bins and band averages from them. The array has binCount + 2 entries, so the bin
 * reported as 0 is stored at index 1 and one further entry lies at each end. The percentile and
 * band methods first ask EvaluableCount, which requires bins and equal positive counts in the
 * first three channels; the deviation needs only the totals. Copying and merging duplicate the
 * array, so no two objects share it.
 */
#include "RavZ/bitmap/RavZHistScan.h"

#include <cmath>
#include <cstring>
#include <new>

namespace {

// The count includes the two outer entries. The trailing parentheses zero the bins, and a refused
// size or failed allocation gives null instead of an exception.
RavZHistScanBin* NewBins(int64_t count) {
  if (count < 2 || count > (int64_t{1} << 28)) return nullptr;
  return new (std::nothrow) RavZHistScanBin[static_cast<size_t>(count)]();
}

inline double BinSum(const RavZHistScanBin& b, int c) { return static_cast<double>(b.sum[c]); }

}  // namespace

RavZHistScan::RavZHistScan(const RavZHistScan& other) { *this = other; }

RavZHistScan& RavZHistScan::operator=(const RavZHistScan& other) {
  // Without this test Free would destroy the bins that are about to be copied.
  if (&other == this) return *this;
  Free();
  std::memcpy(sums, other.sums, sizeof(sums));
  std::memcpy(squares, other.squares, sizeof(squares));
  std::memcpy(counts, other.counts, sizeof(counts));
  if (other.bins) {
    // If this allocation fails the totals are still copied, but the object has no bins and a zero
    // range, so the percentile and band methods refuse it.
    bins = NewBins(int64_t{other.binCount} + 2);
    if (bins) {
      std::memcpy(bins, other.bins, sizeof(RavZHistScanBin) * (static_cast<size_t>(other.binCount) + 2));
      lower = other.lower;
      upper = other.upper;
      binCount = other.binCount;
    }
  }
  return *this;
}

RavZHistScan::~RavZHistScan() { Free(); }

void RavZHistScan::Free() {
  delete[] bins;
  bins = nullptr;
  lower = upper = binCount = 0;
}

bool RavZHistScan::Alloc(int32_t lo, int32_t hi, int32_t n) {
  if (lo >= hi || n < 1) return false;
  // The new array is obtained before the old one is freed, so a failure leaves the existing
  // histogram intact.
  RavZHistScanBin* b = NewBins(int64_t{n} + 2);
  if (!b) return false;
  Free();
  bins = b;
  std::memset(sums, 0, sizeof(sums));
  std::memset(squares, 0, sizeof(squares));
  std::memset(counts, 0, sizeof(counts));
  lower = lo;
  upper = hi;
  binCount = n;
  return true;
}

int16_t RavZHistScan::GetStdDev(double out[3]) const {
  for (int c = 0; c < 3; ++c) {
    const double n = counts[c];
    double r = 0;
    if (counts[c] >= 2) {
      const double s = static_cast<double>(sums[c]);
      // Sample variance from running totals, (n * sum of squares - square of sum) / (n * (n - 1)),
      // with squares held in units of 256 and half a unit added per sample. It is worked in double
      // because the products can outgrow 64 bits. Fewer than two samples give 0, which avoids
      // dividing by n - 1 = 0.
      const double v = (256.0 * (static_cast<double>(squares[c]) + 0.5 * n) * n - s * s) / n / (n - 1);
      r = v > 0 ? std::sqrt(v) : 0;
    }
    out[c] = r;
  }
  return 0;
}

int64_t RavZHistScan::EvaluableCount() const {
  if (!bins || binCount < 1 || counts[0] != counts[1] || counts[0] != counts[2] || counts[0] <= 0) {
    return 0;
  }
  return counts[0];
}

int32_t RavZHistScan::GetPercentileBin(int32_t percent) const {
  const int64_t n = EvaluableCount();
  // The unsigned cast turns a negative percent into a huge value, so one comparison rejects both
  // ends.
  if (n == 0 || static_cast<uint32_t>(percent) > 100) return -1;
  const int64_t target = int64_t{percent} * n / 100;
  // Entry 0 counts towards the total but is never the answer. With counts 1, 2, 3, 4 and percent
  // 50 the target is 5; the running sum goes 1, 3, 6, so index 2 reaches it and 1 is returned.
  int64_t cumulative = bins[0].count;
  for (int32_t i = 1; i <= binCount; ++i) {
    cumulative += bins[i].count;
    if (cumulative >= target) return i - 1 < binCount - 1 ? i - 1 : binCount - 1;
  }
  return binCount - 1;
}

int16_t RavZHistScan::GetBandAverage(int32_t out[3], int32_t a, int32_t b) const {
  const int64_t n = EvaluableCount();
  if (n == 0 || !out) return -1;
  const int64_t lo = int64_t{a} * n / 100;
  const int64_t hi = int64_t{b} * n / 100;
  // Both limits are rounded down, so a narrow band over few samples can vanish: 1 to 5 percent of
  // 10 samples gives 0 and 0.
  if (lo >= hi) return -1;
  double band[3] = {0, 0, 0};
  int64_t taken = 0;
  int64_t cumulative = bins[0].count;
  auto take = [&](const RavZHistScanBin& bin) {
    for (int c = 0; c < 3; ++c) band[c] += BinSum(bin, c);
    taken += bin.count;
  };
  for (int32_t i = 1; i <= binCount; ++i) {
    const RavZHistScanBin& bin = bins[i];
    if (bin.count == 0) continue;
    cumulative += bin.count;
    // Bins are taken whole, and the one that crosses the upper limit is left out unless nothing
    // has been taken yet. Otherwise a single bin covering the entire band would leave no average.
    if (cumulative >= lo && cumulative > hi) {
      if (taken == 0) take(bin);
      break;
    }
    if (cumulative >= lo) take(bin);
  }
  if (taken <= 0) return -1;
  for (int c = 0; c < 3; ++c) out[c] = static_cast<int32_t>(static_cast<int64_t>(band[c]) / taken);
  return 0;
}

int16_t RavZHistScan::GetTopBandAverages(double percent, double first[3], double second[3],
                                         double* third, bool* thirdFilled) const {
  const int64_t n = EvaluableCount();
  if (n == 0 || !first || !second) return -1;
  // The band size is rounded up and is at least one sample: 0.25 percent of 1000 gives 3.
  double kd = std::ceil(static_cast<double>(n) * percent / 100.0);
  if (!(kd >= 1)) kd = 1;
  const int64_t k = kd > 9.0e18 ? INT64_MAX : static_cast<int64_t>(kd);
  const int bandsWanted = third ? 3 : 2;
  double band[3][4] = {};
  int64_t count[3] = {0, 0, 0};
  int current = 0;
  for (int32_t i = binCount - 1; i >= 1 && current < bandsWanted; --i) {
    const RavZHistScanBin& bin = bins[i];
    if (bin.count == 0) continue;
    // A band closes when the next bin would push it past k, yet its first bin is accepted whatever
    // its size. With k = 10 and counts 4, 5, 7 from the high end, the first band holds 9 and the 7
    // opens the second.
    if (count[current] != 0 && count[current] + bin.count > k) {
      if (++current >= bandsWanted) break;
    }
    const double add[4] = {BinSum(bin, 0), BinSum(bin, 1), BinSum(bin, 2), 0};
    RavZRectAddFour(band[current], add);
    count[current] += bin.count;
  }
  // The first two bands are required; an unfilled third only reads 0 and is reported through
  // thirdFilled.
  if (count[0] <= 0 || count[1] == 0) return -1;
  for (int c = 0; c < 3; ++c) {
    first[c] = band[0][c] / count[0];
    second[c] = band[1][c] / count[1];
    if (third) third[c] = count[2] > 0 ? band[2][c] / count[2] : 0;
  }
  if (thirdFilled) *thirdFilled = third && count[2] > 0;
  return 0;
}

void RavZHistScan::Merge(const RavZHistScan& other) {
  if (&other == this) return;
  for (int c = 0; c < 4; ++c) {
    sums[c] += other.sums[c];
    squares[c] += other.squares[c];
    // Adding as unsigned makes an overflowing count wrap, where signed overflow would be
    // undefined.
    counts[c] = static_cast<int32_t>(static_cast<uint32_t>(counts[c]) + static_cast<uint32_t>(other.counts[c]));
  }
  if (!other.bins) return;
  if (bins) {
    // Only the bins both histograms have are added.
    const int64_t n = int64_t{binCount < other.binCount ? binCount : other.binCount} + 2;
    for (int64_t i = 0; i < n; ++i) {
      for (int c = 0; c < 3; ++c) {
        bins[i].sum[c] += other.bins[i].sum[c];
      }
      bins[i].count = static_cast<int32_t>(static_cast<uint32_t>(bins[i].count) +
                                           static_cast<uint32_t>(other.bins[i].count));
    }
    return;
  }
  // Without bins of its own the object takes a copy of the other's bins and range. If that
  // allocation fails, the totals stay merged.
  bins = NewBins(int64_t{other.binCount} + 2);
  if (!bins) return;
  std::memcpy(bins, other.bins, sizeof(RavZHistScanBin) * (static_cast<size_t>(other.binCount) + 2));
  lower = other.lower;
  upper = other.upper;
  binCount = other.binCount;
}

void RavZRectAddFour(double a[4], const double b[4]) {
  for (int i = 0; i < 4; ++i) a[i] += b[i];
}

bool RavZAllocSecondWord(RavZTwoWordRecord* record, size_t bytes) {
  if (!record) return false;
  // Releasing first means a size of 0 simply empties the record, and a failed allocation leaves
  // null, not the old block.
  RavZReleaseSecondWord(record);
  if (bytes == 0) return true;
  record->second = new (std::nothrow) uint8_t[bytes]();
  return record->second != nullptr;
}

void RavZReleaseSecondWord(RavZTwoWordRecord* record) {
  if (!record || !record->second) return;
  // The cast restores the element type used by the allocation, which delete[] requires.
  delete[] static_cast<uint8_t*>(record->second);
  record->second = nullptr;
}
