// Colour statistics of one scan cell: per-channel sums, sums of squares (in
// 1/256 of the squared value) and counts, and a histogram of the binned
// value whose bins hold the three channel sums and the sample count of the
// samples that fell into them.  Bin 0 and the last bin take the samples
// below and above the range.  Evaluations: deviations, band averages, the
// brightest bands, the percentile bin, and merging of two cells.
#pragma once

#include <cstddef>
#include <cstdint>

// Channel sums are 64-bit: a cell of a large image can gather more 16-bit
// samples than 32 bits can sum.
struct RavZHistScanBin {
  int64_t sum[3];
  int32_t count;
};

class RavZHistScan {
 public:
  RavZHistScan() = default;
  RavZHistScan(const RavZHistScan& other);
  RavZHistScan& operator=(const RavZHistScan& other);
  ~RavZHistScan();

  // Allocates binCount + 2 zeroed bins, clears the counters and stores the
  // range; false for lower >= upper, binCount < 1 or no memory.
  bool Alloc(int32_t lower, int32_t upper, int32_t binCount);
  void Free();

  int16_t GetStdDev(double out[3]) const;
  int16_t GetBandAverage(int32_t out[3], int32_t lowPercent, int32_t highPercent) const;
  int16_t GetTopBandAverages(double percent, double first[3], double second[3], double* third,
                             bool* thirdFilled) const;
  int32_t GetPercentileBin(int32_t percent) const;
  void Merge(const RavZHistScan& other);

  // Sums and sums of v * v / 256 are 64-bit: squares of bright 16-bit
  // samples pass 32 bits after a few hundred samples.
  int64_t sums[4] = {0, 0, 0, 0};
  int64_t squares[4] = {0, 0, 0, 0};
  int32_t counts[4] = {0, 0, 0, 0};
  RavZHistScanBin* bins = nullptr;
  int32_t lower = 0;
  int32_t upper = 0;
  int32_t binCount = 0;

 private:
  // The shared count of channels 0..2 when the histogram can be evaluated,
  // else 0.
  int64_t EvaluableCount() const;
};

// Adds b into a, component by component.
void RavZRectAddFour(double a[4], const double b[4]);

// A record of two words whose second word owns a heap block (scan results
// hand their buffers around in this form).  The block is allocated by
// RavZAllocSecondWord and released by RavZReleaseSecondWord.
struct RavZTwoWordRecord {
  intptr_t first = 0;
  void* second = nullptr;
};

// Releases any block held, then allocates bytes zeroed bytes into the second
// word; false (second word null) when the allocation fails.
bool RavZAllocSecondWord(RavZTwoWordRecord* record, size_t bytes);
// Deletes the block held in the record's second word when there is one and
// clears the word, so a second release does nothing.
void RavZReleaseSecondWord(RavZTwoWordRecord* record);
