/*
 * Checks a byte reader that takes its bytes from an attached storage. The first test follows
 * reads, seeks and the size over 100 known bytes, including the refusals before anything is
 * attached; the second hands the reader to a bitmap reader and compares the decoded rows. Attach
 * has to succeed before a read or seek can.
 */
#include "RavBG3/RavBMRead_ZStorage.h"

#include <gtest/gtest.h>

#include <numeric>
#include <vector>

#include "RavBG3/RavBGIOR_BMP.h"
#include "RavZ/foundation/RavZStorage.h"
#include "support/RavTestBmpBuilder.h"

TEST(RavBMRead_ZStorage, ReadsSeeksAndSizesThroughTheStorage) {
  std::vector<uint8_t> bytes(100);
  // Each byte equals its own offset, so a value read back tells where it was read.
  std::iota(bytes.begin(), bytes.end(), uint8_t{0});
  RavBMRead_ZStorage reader;
  int32_t got = -1;
  int16_t status = 1;
  EXPECT_EQ(reader.ReadBlock(4, &got, nullptr, &status), nullptr);  // nothing attached
  EXPECT_EQ(status, -1);
  EXPECT_EQ(reader.Seek(0, 2), -1);
  EXPECT_EQ(reader.GetSize(), -1);
  EXPECT_EQ(reader.Attach(nullptr), -1);

  RavZStorageMemBrowse storage(bytes.data(), 100);
  ASSERT_EQ(reader.Attach(&storage), 0);
  EXPECT_TRUE(reader.IsOpen());
  EXPECT_EQ(reader.GetSize(), 100);
  ASSERT_EQ(reader.SeekStart(90), 0);
  uint8_t out[20] = {};
  // Only bytes 90 to 99 remain, so the request for 20 is cut to 10 and still succeeds; the next
  // read starts at the end and gives null.
  EXPECT_EQ(reader.ReadBlock(20, &got, out, &status), out);
  EXPECT_EQ(got, 10);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(out[0], 90);
  EXPECT_EQ(reader.ReadBlock(1, &got, out, &status), nullptr);
  EXPECT_EQ(status, -5);

  // Origins: 0 from the position, 2 from the start; others refused.
  ASSERT_EQ(reader.Seek(10, 2), 0);
  ASSERT_EQ(reader.Seek(5, 0), 0);
  EXPECT_EQ(reader.GetPosition(), 15);
  EXPECT_EQ(reader.Seek(0, 7), -3);
  // A null buffer gives the reader's own copy.
  const uint8_t* own = reader.ReadBlock(3, &got, nullptr, &status);
  ASSERT_NE(own, nullptr);
  EXPECT_NE(own, bytes.data() + 15);
  EXPECT_EQ(std::vector<uint8_t>(own, own + got), (std::vector<uint8_t>{15, 16, 17}));
  EXPECT_EQ(reader.Close(), 0);
  EXPECT_TRUE(reader.IsOpen());  // the storage stays attached
}

TEST(RavBMRead_ZStorage, CarriesABitmapReaderThroughAStorage) {
  const RavTestBmpImage image = RavTestBmpPattern(7, 3, 8, 30);
  const std::vector<uint8_t> file = RavTestMakeBmp(image);
  RavZStorageMemBrowse storage(file.data(), static_cast<LONG>(file.size()));
  RavBMRead_ZStorage bytes;
  ASSERT_EQ(bytes.Attach(&storage), 0);
  RavBGIOR_BMP reader;
  reader.SetByteReader(&bytes);
  // No name is needed, as the byte reader already has its storage.
  ASSERT_EQ(reader.OpenFile(nullptr, nullptr, 0), 0);
  ASSERT_EQ(reader.SelectImage(0), 0);
  std::vector<uint8_t> rows(image.rows.size());
  int32_t got = 0;
  ASSERT_NE(reader.ReadLines(3, &got, rows.data()), nullptr);
  EXPECT_EQ(got, 3);
  EXPECT_EQ(rows, image.rows);
}
