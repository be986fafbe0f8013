#include "RavBG3/RavBGIOR24.h"

#include <gtest/gtest.h>

#include <vector>

#include "support/fake_image_codecs.h"

namespace {

class RavBGIOR24Test : public ::testing::Test {
 protected:
  // Opens the image from memory with the given output format.
  void Open(const FakeImage& image, int32_t format) {
    m_bytes = image.Encode();
    ASSERT_EQ(facade.SetOutputFormat(format), 0);
    ASSERT_EQ(facade.OpenMemory(m_bytes.data(), static_cast<int32_t>(m_bytes.size()), 0, &readers), 0);
  }

  FakeReaderRegistry readers;
  RavBGIOR24 facade;
  std::vector<uint8_t> m_bytes;
};

}  // namespace

TEST_F(RavBGIOR24Test, InkPixelsBecomeColoursInEveryOutputFormat) {
  FakeImage ink;
  ink.bits = 32;
  ink.compression = 4;
  ink.width = 2;
  ink.height = 1;
  ink.rows = {0, 0, 0, 0, 255, 128, 0, 255};
  struct Case {
    int32_t format;
    int32_t infoSize;
    int32_t pixelBytes;
  };
  for (const Case& c : {Case{24, 40, 3}, Case{32, 52, 4}, Case{0x8018, 40, 3}, Case{0x8020, 40, 4}}) {
    SCOPED_TRACE(c.format);
    RavBGIOR24 f;
    std::vector<uint8_t> bytes = ink.Encode();
    ASSERT_EQ(f.SetOutputFormat(c.format), 0);
    ASSERT_EQ(f.OpenMemory(bytes.data(), static_cast<int32_t>(bytes.size()), 0, &readers), 0);
    EXPECT_EQ(f.GetImageInfoSize(), c.infoSize);
    // Room for the header and the three masks of format 32.
    RavBBitmapInfoHeader blocks[2] = {};
    RavBBitmapInfoHeader& info = blocks[0];
    ASSERT_EQ(f.GetImageInfo(&info), 0);
    EXPECT_EQ(info.biBitCount, c.pixelBytes * 8);
    EXPECT_EQ(info.biHeight, -1);
    EXPECT_EQ(info.biXPelsPerMeter, 2835);
    int32_t got = 0;
    const uint8_t* row = f.ReadLines(1, &got, nullptr);
    ASSERT_NE(row, nullptr);
    ASSERT_EQ(got, 1);
    const uint8_t* second = row + c.pixelBytes;
    EXPECT_EQ(std::vector<uint8_t>(row, row + 3), (std::vector<uint8_t>{0, 0, 0}));
    EXPECT_EQ(std::vector<uint8_t>(second, second + 3), (std::vector<uint8_t>{0, 128, 255}));
    if (c.pixelBytes == 4) {
      EXPECT_EQ(row[3], 255);
      EXPECT_EQ(second[3], 255);
    }
    // The reader's own row storage is left as it was read.
    EXPECT_EQ(bytes[6 + 4], 255);
  }
}

TEST_F(RavBGIOR24Test, TransparentPaletteIndexGivesAlphaZero) {
  FakeImage image;
  image.bits = 8;
  image.width = 8;
  image.height = 2;
  image.transparentIndex = 5;
  for (uint8_t i = 0; i < 7; ++i) image.palette.insert(image.palette.end(), {i, uint8_t(10 * i), 200, 0});
  // Row 0: indexes 0..7 (7 lies past the 7-entry table); row 1: all 5.
  image.rows = {0, 1, 2, 3, 4, 5, 6, 7, 5, 5, 5, 5, 5, 5, 5, 5};
  Open(image, 0x8020);
  EXPECT_EQ(facade.GetRowBytes(), 32);
  std::vector<uint8_t> out(64);
  int32_t got = 0;
  ASSERT_EQ(facade.ReadLines(2, &got, out.data()), out.data());
  ASSERT_EQ(got, 2);
  for (int x = 0; x < 16; ++x) {
    const uint8_t* p = &out[static_cast<size_t>(4 * x)];
    const int index = image.rows[static_cast<size_t>(x)];
    SCOPED_TRACE(x);
    EXPECT_EQ(p[3], index == 5 ? 0 : 255);
    if (index < 7) {
      EXPECT_EQ(p[0], index);
      EXPECT_EQ(p[1], 10 * index);
      EXPECT_EQ(p[2], 200);
    } else {
      EXPECT_EQ(p[0] | p[1] | p[2], 0);
    }
  }
}

TEST_F(RavBGIOR24Test, OutputFormatChangeAfterPrepareConvertsAgain) {
  FakeImage image;
  image.bits = 32;
  image.width = 3;
  image.height = 2;
  for (int i = 0; i < 6; ++i) image.rows.insert(image.rows.end(), {uint8_t(i), 2, 3, 4});
  Open(image, 32);
  EXPECT_EQ(facade.GetImageInfoSize(), 52);
  EXPECT_EQ(facade.SetOutputFormat(16), -3);
  EXPECT_EQ(facade.GetOutputFormat(), 32);
  ASSERT_EQ(facade.SetOutputFormat(24), 0);
  // 24-bit rows of 3 pixels take 12 bytes: nothing beyond is written.
  std::vector<uint8_t> out(24);
  int32_t got = 0;
  ASSERT_NE(facade.ReadLines(2, &got, out.data()), nullptr);
  EXPECT_EQ(got, 2);
  EXPECT_EQ(std::vector<uint8_t>(out.begin(), out.begin() + 12),
            (std::vector<uint8_t>{0, 2, 3, 1, 2, 3, 2, 2, 3, 0, 0, 0}));
  EXPECT_EQ(out[12], 3);
}

TEST_F(RavBGIOR24Test, ReadLinesStopsAtTheLastRow) {
  FakeImage image = FakeImage::Gradient24(4, 30);
  Open(image, 0x8020);
  int32_t got = 0;
  ASSERT_NE(facade.ReadLines(25, &got, nullptr), nullptr);
  EXPECT_EQ(got, 25);
  const uint8_t* rows = facade.ReadLines(100, &got, nullptr);
  ASSERT_NE(rows, nullptr);
  EXPECT_EQ(got, 5);
  EXPECT_EQ(rows[4 * 16 + 1], 29);
  EXPECT_EQ(rows[3], 255);
  EXPECT_EQ(facade.ReadLines(1, &got, nullptr), nullptr);
  EXPECT_EQ(got, 0);
  EXPECT_EQ(facade.GetImageInfo(nullptr), -7);
  EXPECT_EQ(facade.GetImageBytes(), 4 * 4 * 30);
}

TEST_F(RavBGIOR24Test, SixteenBitPixelsAreOpaque) {
  FakeImage image;
  image.bits = 16;
  image.width = 2;
  image.height = 1;
  // Five bits a channel: white, then pure red with the spare bit clear.
  image.rows = {0xFF, 0x7F, 0x00, 0x7C};
  Open(image, 0x8020);
  int32_t got = 0;
  const uint8_t* row = facade.ReadLines(1, &got, nullptr);
  ASSERT_NE(row, nullptr);
  EXPECT_EQ(std::vector<uint8_t>(row, row + 8), (std::vector<uint8_t>{248, 248, 248, 255, 0, 0, 248, 255}));
}
