// The measurement behind the gray-axis stage: from an image of 8 x 8 block
// sums it derives, per channel, a table that maps a pixel value to its
// corrected value in 1/16 steps.
//
// Brightness is cut into 256 levels on a logarithmic scale up to the
// maximum value f.  For a reference channel and a numerator (another
// channel, or the mean of two), every block adds 64 to the histogram bin of
// its ratio numerator / reference (2048 bins on a logarithmic scale from
// 0.3 to 10/3) in the level of its reference.  Sparse levels merge into the
// next brighter one; each level's smoothed, normalised histogram is
// compared with those of up to five darker levels, and the best shift
// (-3..3 bins) between them is the level's drift.  Drifts summed from dark
// to bright make the conversion curve, and the curve the table.
#pragma once

#include <cstdint>
#include <vector>

class RavZProgress;

// Block sums: three 32-bit sums (blue, green, red) per pixel, row-major.
struct RavEGrayAxisImage {
  int32_t width = 0;
  int32_t height = 0;
  std::vector<uint32_t> sums;
};

inline constexpr int32_t RAVE_GRAYAXIS_BINS = 2048;
inline constexpr int32_t RAVE_GRAYAXIS_LEVELS = 256;
// The largest ratio in 16.16 that has a bin (10/3).
inline constexpr int32_t RAVE_GRAYAXIS_MAX_RATIO = 218453;

// The three tables (0 blue, 1 green, 2 red) for maximum value f.  0 with
// the tables made; -1 when they cannot be (too few samples, no usable
// level, no memory), 1 when the progress was cancelled; the tables are
// empty unless the answer is 0.
int16_t RavEGrayAxisMakeTables(const RavEGrayAxisImage& image, int32_t f, RavZProgress* progress,
                               std::vector<int32_t> tables[3]);

// The distance between two histograms of RAVE_GRAYAXIS_BINS bins, the
// second shifted by s bins (s < 0 swaps them), stopping at bound + 1 once
// it exceeds the bound.
int64_t RavEGrayAxisDistance(const int32_t* a, const int32_t* b, int32_t s, int64_t bound);
// The best shift (-3..3) of the darker histogram b against the brighter a,
// and its distance.
void RavEGrayAxisBestShift(const int32_t* a, const int32_t* b, int32_t* shift, int64_t* distance);
// The table of a conversion curve through (0, 0) and the points (x, y):
// entry i = 16 y(i), rounded toward 16 i, for i = 0 .. ceil(last x).
int16_t RavEGrayAxisTableOfCurve(const std::vector<double>& xs, const std::vector<double>& ys,
                                 std::vector<int32_t>* table);
