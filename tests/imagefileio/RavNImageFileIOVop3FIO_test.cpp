/*
 * Runs the reader's block source over ten bytes in memory and checks its status codes, short reads
 * and seek origins.
 */
#include "imagefileio/RavNImageFileIOVop3FIO.h"

#include <gtest/gtest.h>

#include "imagefileio/RavNImageFileFIOMem.h"

TEST(RavNImageFileIOVop3FIORead, StatusesAndSeekOrigins) {
  const uint8_t bytes[10] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
  RavNImageFileFIOMem stream(bytes, 10);
  RavNImageFileIOVop3FIORead reader(&stream);
  int32_t got = -1;
  int16_t status = 99;
  // Device origins: 0 current, 1 end, 2 start.
  ASSERT_EQ(reader.Seek(7, 2), 0);
  // Only three bytes are left from 7, and a short read still has status 0.
  const uint8_t* data = reader.ReadBlock(8, &got, nullptr, &status);
  ASSERT_NE(data, nullptr);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(got, 3);
  EXPECT_EQ(data[0], 7);
  EXPECT_EQ(reader.ReadBlock(1, &got, nullptr, &status), nullptr);
  EXPECT_EQ(status, -5);
  EXPECT_EQ(got, 0);
  // 10 - 4 = 6 from the end, then 6 - 2 = 4 from there.
  ASSERT_EQ(reader.Seek(-4, 1), 0);
  EXPECT_EQ(reader.GetPosition(), 6);
  ASSERT_EQ(reader.Seek(-2, 0), 0);
  EXPECT_EQ(reader.GetPosition(), 4);
  EXPECT_EQ(reader.Seek(0, 3), -3);
  uint8_t out[2] = {};
  // The refused seek left the position at 4, so this reads 4 and 5.
  EXPECT_EQ(reader.ReadBlock(2, &got, out, &status), out);
  EXPECT_EQ(out[1], 5);
  EXPECT_EQ(reader.GetSize(), 10);
}
