#include "RavZ/bitmap/RavZHistScan.h"

#include <gtest/gtest.h>

namespace {

// Bins 1..binCount hold count samples of value v each (all three channels).
void Fill(RavZHistScan& h, int32_t bin, int32_t count, int32_t v) {
  h.bins[bin].count += count;
  for (int c = 0; c < 3; ++c) {
    h.bins[bin].sum[c] += count * v;
    h.counts[c] += count;
  }
}

}  // namespace

TEST(RavZHistScan, AllocAndDeviation) {
  RavZHistScan h;
  EXPECT_FALSE(h.Alloc(10, 10, 4));
  EXPECT_FALSE(h.Alloc(0, 10, 0));
  ASSERT_TRUE(h.Alloc(0, 255, 4));
  h.counts[0] = 1;
  h.sums[0] = 77;
  h.squares[0] = 77 * 77 / 256;
  // Samples 0 and 16 on channel 1: squares in 1/256 units.
  h.counts[1] = 2;
  h.sums[1] = 16;
  h.squares[1] = 1;
  double sd[3];
  ASSERT_EQ(h.GetStdDev(sd), 0);
  EXPECT_EQ(sd[0], 0);
  EXPECT_NEAR(sd[1], 19.596, 0.001);  // sqrt((256 x 2 x 2 - 256) / 2)
  EXPECT_EQ(sd[2], 0);
}

TEST(RavZHistScan, PercentilesAndBands) {
  RavZHistScan h;
  ASSERT_TRUE(h.Alloc(0, 255, 10));
  Fill(h, 2, 10, 20);
  Fill(h, 5, 10, 50);
  Fill(h, 6, 10, 60);
  Fill(h, 8, 10, 80);
  EXPECT_EQ(h.GetPercentileBin(0), 0);
  EXPECT_EQ(h.GetPercentileBin(100), 7);
  EXPECT_EQ(h.GetPercentileBin(101), -1);
  EXPECT_EQ(h.GetPercentileBin(-1), -1);
  int32_t avg[3];
  EXPECT_EQ(h.GetBandAverage(avg, 50, 50), -1);
  ASSERT_EQ(h.GetBandAverage(avg, 25, 75), 0);
  EXPECT_EQ(avg[0], 43);  // bins 20, 50, 60 up to the 30th sample
  double first[3], second[3], third[3];
  bool filled = false;
  // k = 4: the top bin (80) exceeds it alone and forms the first band.
  ASSERT_EQ(h.GetTopBandAverages(10, first, second, third, &filled), 0);
  EXPECT_EQ(first[0], 80);
  EXPECT_EQ(second[0], 60);
  EXPECT_EQ(third[0], 50);
  EXPECT_TRUE(filled);

  h.counts[2] += 1;
  EXPECT_EQ(h.GetBandAverage(avg, 0, 100), -1);
  EXPECT_EQ(h.GetPercentileBin(50), -1);
  EXPECT_EQ(h.GetTopBandAverages(10, first, second, nullptr, nullptr), -1);
}

TEST(RavZHistScan, LargeCountsAndMerging) {
  RavZHistScan h;
  ASSERT_TRUE(h.Alloc(0, 255, 10));
  Fill(h, 1, 10000000, 0);
  Fill(h, 4, 20000000, 0);
  EXPECT_EQ(h.GetPercentileBin(100), 3);
  EXPECT_EQ(h.GetPercentileBin(40), 3);
  EXPECT_EQ(h.GetPercentileBin(33), 0);

  RavZHistScan small;
  ASSERT_TRUE(small.Alloc(0, 255, 2));
  Fill(small, 1, 5, 10);
  h.Merge(small);  // only the bins both have are added
  EXPECT_EQ(h.bins[1].count, 10000005);
  small.Merge(h);
  EXPECT_EQ(small.bins[1].count, 10000010);
  RavZHistScan empty;
  empty.Merge(small);
  ASSERT_NE(empty.bins, nullptr);
  EXPECT_EQ(empty.binCount, 2);
  EXPECT_EQ(empty.bins[1].count, 10000010);
}

TEST(RavZHistScan, SecondWordBlockIsReleasedOnce) {
  RavZTwoWordRecord r;
  r.first = 7;
  ASSERT_TRUE(RavZAllocSecondWord(&r, 64));
  ASSERT_NE(r.second, nullptr);
  EXPECT_EQ(static_cast<uint8_t*>(r.second)[63], 0);
  ASSERT_TRUE(RavZAllocSecondWord(&r, 16));  // replaces the old block
  RavZReleaseSecondWord(&r);
  EXPECT_EQ(r.second, nullptr);
  EXPECT_EQ(r.first, 7);
  RavZReleaseSecondWord(&r);  // nothing held: no double delete
  RavZReleaseSecondWord(nullptr);
}
