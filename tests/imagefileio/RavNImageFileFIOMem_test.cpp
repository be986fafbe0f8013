/*
 * Checks the memory stream in its two modes: a block of its own, which grows by a set step when a
 * write or a seek needs room, and a caller's block, which a write replaces with an owned one.
 */
#include "imagefileio/RavNImageFileFIOMem.h"

#include <gtest/gtest.h>

#include <vector>

TEST(RavNImageFileFIOMem, OwnedBlockGrowsInSteps) {
  RavNImageFileFIOMem stream;
  stream.SetGrowStep(100 * 50 / 4 + 1024);  // 2274
  const std::vector<uint8_t> chunk(1000, 7);
  ASSERT_EQ(stream.Write(chunk.data(), 1000), 0);
  EXPECT_EQ(stream.Capacity(), 2274);
  // 2000 bytes still fit in the first 2274; the third chunk needs 3000, so a second step makes 2 *
  // 2274 = 4548.
  ASSERT_EQ(stream.Write(chunk.data(), 1000), 0);
  ASSERT_EQ(stream.Write(chunk.data(), 1000), 0);
  EXPECT_EQ(stream.Capacity(), 4548);
  EXPECT_EQ(stream.GetSize(), 3000);
  // A seek past the end grows the block, zero-filled.
  EXPECT_EQ(stream.Seek(5000, 0), 5000);
  EXPECT_EQ(stream.GetSize(), 5000);
  EXPECT_GE(stream.Capacity(), 5000);
  EXPECT_EQ(stream.Data()[4999], 0);
  stream.ShrinkToSize();
  EXPECT_EQ(stream.Capacity(), 5000);
}

TEST(RavNImageFileFIOMem, CallersBlockStaysUntouched) {
  uint8_t bytes[4] = {1, 2, 3, 4};
  RavNImageFileFIOMem stream(bytes, 4);
  EXPECT_EQ(stream.Seek(10, 0), 4);  // size stays within the caller's count
  EXPECT_EQ(stream.GetSize(), 4);
  uint8_t out[4] = {};
  int32_t got = -1;
  // At the end a read succeeds with a count of 0.
  EXPECT_EQ(stream.Read(out, 4, &got), 0);
  EXPECT_EQ(got, 0);
  EXPECT_EQ(stream.Seek(-2, 2), 2);
  EXPECT_EQ(stream.Read(out, 4, &got), 0);
  EXPECT_EQ(got, 2);
  EXPECT_EQ(out[0], 3);
  // Writing three bytes from 3 ends at 6, past the caller's four.
  stream.Seek(3, 0);
  const uint8_t more[3] = {9, 9, 9};
  ASSERT_EQ(stream.Write(more, 3), 0);
  EXPECT_TRUE(stream.OwnsBlock());
  EXPECT_EQ(stream.GetSize(), 6);
  EXPECT_EQ(stream.Data()[2], 3);
  EXPECT_EQ(stream.Data()[3], 9);
  EXPECT_EQ(bytes[3], 4);  // the caller's bytes are unchanged
  EXPECT_EQ(stream.Seek(0, 9), 6);  // unknown origin: nothing moves
}
