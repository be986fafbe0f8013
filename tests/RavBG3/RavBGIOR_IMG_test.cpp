/*
 * Checks a reader for a plain raw picture format: two little-endian 32-bit sizes, then 24-bit rows
 * with the top row first. The test files are built in memory, with a pixel byte count chosen apart
 * from the stated size, so that mismatches can be made. One test walks the call order of open,
 * select, header, begin, read and rewind; the others cover refused file sizes and refused
 * arguments.
 */
#include "RavBG3/RavBGIOR_IMG.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "support/RavTestReaderDrive.h"

namespace {

std::vector<uint8_t> ImgFile(uint32_t width, uint32_t height, size_t pixelBytes) {
  std::vector<uint8_t> bytes(8 + pixelBytes);
  for (int i = 0; i < 4; ++i) {
    bytes[i] = static_cast<uint8_t>(width >> (8 * i));
    bytes[4 + i] = static_cast<uint8_t>(height >> (8 * i));
  }
  // The factor 7 is odd, so the byte pattern repeats only after 256 bytes and a row read from a
  // wrong offset does not compare equal.
  for (size_t i = 8; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i * 7 + 1);
  return bytes;
}

}  // namespace

TEST(RavBGIOR_IMG, ReadsTopRowFirstIntoPaddedRows) {
  // 5 pixels wide: 15 bytes per row, delivered in 16-byte rows whose fill
  // byte is left as the caller had it.
  const std::vector<uint8_t> bytes = ImgFile(5, 2, 30);
  RavBGIOR_IMG reader;
  ASSERT_EQ(reader.OpenFile(nullptr, bytes.data(), static_cast<int32_t>(bytes.size())), 0);
  ASSERT_EQ(reader.SelectImage(0), 0);
  RavBBitmapInfoHeader info{};
  ASSERT_EQ(reader.GetImageInfo(&info), 0);
  EXPECT_EQ(info.biWidth, 5);
  EXPECT_EQ(info.biHeight, -2);
  EXPECT_EQ(info.biBitCount, 24);
  EXPECT_EQ(info.biSizeImage, 32u);
  ASSERT_EQ(reader.BeginRead(), 0);
  // Room for three 16-byte rows, since the call below asks for three although the picture has two.
  std::vector<uint8_t> rows(48, 0xEE);
  int32_t got = 0;
  ASSERT_NE(reader.ReadLines(3, &got, rows.data()), nullptr);
  EXPECT_EQ(got, 2);
  // A request past the last row still returns the two rows that exist, and the shortage shows only
  // in the error number.
  EXPECT_EQ(reader.GetErrorNo(), 7006);
  for (int y = 0; y < 2; ++y) {
    EXPECT_TRUE(std::equal(rows.begin() + 16 * y, rows.begin() + 16 * y + 15, bytes.begin() + 8 + 15 * y));
    EXPECT_EQ(rows[16 * y + 15], 0xEE);
  }
  // Rewind starts over; without a buffer the reader's own block serves.
  ASSERT_EQ(reader.Rewind(), 0);
  const uint8_t* own = reader.ReadLines(1, &got, nullptr);
  ASSERT_NE(own, nullptr);
  EXPECT_TRUE(std::equal(own, own + 15, bytes.begin() + 8));
}

TEST(RavBGIOR_IMG, RefusesFilesWhoseSizeDoesNotMatch) {
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
  };
  const Case cases[] = {
      {"one byte too many", ImgFile(2, 2, 13)},
      {"one byte short", ImgFile(2, 2, 11)},
      {"width 0 (header alone matches 0 x 5 x 3 + 8)", ImgFile(0, 5, 0)},
      // 3 x 0x55555556 + 8 is 10 in 32 bits.
      {"size wrapping in 32 bits", ImgFile(0x55555556u, 1, 2)},
      {"header cut", std::vector<uint8_t>{2, 0, 0, 0, 2}},
  };
  for (const Case& c : cases) {
    RavBGIOR_IMG reader;
    const RavTestReadResult result = RavTestReadImage(reader, c.bytes);
    EXPECT_EQ(result.selectStatus, -1) << c.name;
    EXPECT_EQ(result.errorNo, 7007) << c.name;
  }
  EXPECT_TRUE(RavTestReadImage(*std::make_unique<RavBGIOR_IMG>(), ImgFile(2, 2, 12)).ok());
}

TEST(RavBGIOR_IMG, SelectionAndSizeArguments) {
  const std::vector<uint8_t> bytes = ImgFile(2, 2, 12);
  RavBGIOR_IMG reader;
  ASSERT_EQ(reader.OpenFile(nullptr, bytes.data(), static_cast<int32_t>(bytes.size())), 0);
  EXPECT_EQ(reader.SelectImage(-1), -1);
  EXPECT_EQ(reader.GetErrorNo(), 1004);
  // -1 is refused as an image index, yet -2 is accepted.
  ASSERT_EQ(reader.SelectImage(-2), 0);
  EXPECT_EQ(reader.SelectSize(2, 3), -1);
  EXPECT_EQ(reader.SelectSize(2, 2), 0);
  int32_t w = 0;
  int32_t h = 0;
  EXPECT_EQ(reader.GetImageSize(&w, &h, 1), -1);
  EXPECT_EQ(reader.GetImageSize(&w, &h, -3), 0);
  EXPECT_EQ(w, 2);
  EXPECT_EQ(h, 2);
  EXPECT_EQ(reader.GetImageInfo(nullptr), -1);
  EXPECT_EQ(reader.Close(), 0);
  // Close drops the selection, so rewinding has nothing to work on.
  EXPECT_EQ(reader.Rewind(), -1);
  EXPECT_EQ(reader.GetErrorNo(), 7000);
}
