/*
 * Reads a small repeating band back through the source's open, get-line, close sequence and checks
 * row wrapping, cropping, skipped lines and the error codes past the end, at a planted failure and
 * for a bad rectangle.
 */
#include "support/RavTestMemorySource.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {

TEST(RavTestMemorySource, ServesRowsOfABandAndFailsWhereTold) {
  // Three rows of 4 samples, repeated down a 4 x 10 image.
  std::vector<uint16_t> band(12);
  for (size_t i = 0; i < band.size(); ++i) band[i] = uint16_t(i);
  RavTestMemorySourceHolder h(17, 2, 4, 10, band.data(), 3);
  h.source->SetBayer(2);
  h.source->SetWhite(10, 20, 30);
  EXPECT_EQ(h.source->GetBayerPattern(), 2);
  RavZChannelInfo white;
  h.source->GetChannelInfo(&white);
  EXPECT_EQ(white.ch[2], 30);

  // Right and bottom are exclusive: columns 1 and 2, rows 4 to 6. Row 4 % 3 = 1 starts at sample
  // 4, so column 1 holds 5.
  const RavZRect r(1, 4, 3, 7);
  ASSERT_EQ(h.source->OpenSequentialRead(&r, nullptr), 0);
  uint16_t line[4];
  ASSERT_EQ(h.source->GetLine(line), 0);  // row 4 = band row 1
  EXPECT_EQ(line[0], 5);
  EXPECT_EQ(line[1], 6);
  // A null line still advances by one row.
  ASSERT_EQ(h.source->GetLine(nullptr), 0);
  ASSERT_EQ(h.source->GetLine(line), 0);  // row 6 = band row 0
  EXPECT_EQ(line[0], 1);
  EXPECT_EQ(h.source->GetLine(line), -1);  // past the request
  EXPECT_EQ(h.source->CloseSequentialRead(), 0);

  h.source->FailAtRow(1, -7);
  ASSERT_EQ(h.source->OpenSequentialRead(nullptr, nullptr), 0);
  EXPECT_EQ(h.source->GetLine(line), 0);
  EXPECT_EQ(h.source->GetLine(line), -7);
  // The failure repeats instead of moving past the row.
  EXPECT_EQ(h.source->GetLine(line), -7);
  EXPECT_EQ(h.source->CloseSequentialRead(), 0);
  EXPECT_EQ(h.source->opens, 2);
  const RavZRect outside(0, 0, 5, 2);
  EXPECT_EQ(h.source->OpenSequentialRead(&outside, nullptr), -1);
}

}  // namespace
