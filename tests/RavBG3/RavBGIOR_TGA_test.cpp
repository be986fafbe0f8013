/*
 * Feeds TGA files held in memory to the reader and compares the rows it delivers with
 * ImageMagick's decode or with bytes worked out by hand. Tga turns a TgaLayout into file bytes,
 * RavTestReadImage drives a reader over them, and Packed drops the row padding so that a result
 * compares as one vector. Layouts are not checked for consistency, which is what lets the refusal
 * test build contradictory files. The last test calls the reader directly instead, because there
 * the order of the calls is the subject.
 */
#include "RavBG3/RavBGIOR_TGA.h"

#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "support/RavTestImageMagick.h"
#include "support/RavTestReaderDrive.h"
#include "support/RavTestTempDir.h"

namespace {

// The defaults describe an uncompressed 24-bit true-colour image of 3 x 2 without a colour map, so
// a test sets just the fields it is about. Nothing ties data to the size fields: a readable file
// with these defaults needs 3 * 2 * 3 = 18 bytes in it.
struct TgaLayout {
  int type = 2;
  int depth = 24;
  int width = 3;
  int height = 2;
  // Bits 0 to 3 count the alpha bits, bit 4 stores rows right to left and bit 5 stores the top row
  // first. 0x28 is therefore top-down with 8 alpha bits, and the default 0 is bottom-up.
  int descriptor = 0;
  int mapType = 0;
  int mapFirst = 0;
  int mapLength = 0;
  int mapBits = 0;
  std::vector<uint8_t> map;
  std::vector<uint8_t> data;  // pixel data as stored
};

// The casts keep the low byte, so 16-bit fields go out low byte first: a width of 300 becomes
// 0x2C, 0x01. Map and pixel bytes follow the 18-byte header exactly as given, and mapLength is not
// derived from the map's size.
std::vector<uint8_t> Tga(const TgaLayout& s) {
  std::vector<uint8_t> b = {0, static_cast<uint8_t>(s.mapType), static_cast<uint8_t>(s.type),
                            static_cast<uint8_t>(s.mapFirst), static_cast<uint8_t>(s.mapFirst >> 8),
                            static_cast<uint8_t>(s.mapLength), static_cast<uint8_t>(s.mapLength >> 8),
                            static_cast<uint8_t>(s.mapBits), 0, 0, 0, 0,
                            static_cast<uint8_t>(s.width), static_cast<uint8_t>(s.width >> 8),
                            static_cast<uint8_t>(s.height), static_cast<uint8_t>(s.height >> 8),
                            static_cast<uint8_t>(s.depth), static_cast<uint8_t>(s.descriptor)};
  b.insert(b.end(), s.map.begin(), s.map.end());
  b.insert(b.end(), s.data.begin(), s.data.end());
  return b;
}

// Rows of the result as blue, green, red (and alpha for 32-bit rows)
// without padding, top first.
std::vector<uint8_t> Packed(const RavTestReadResult& r, bool topFirst = true) {
  std::vector<uint8_t> out;
  for (int32_t y = 0; y < r.height; ++y) {
    for (int32_t x = 0; x < r.width; ++x) {
      // With the bottom row first, the picture's top row is the last one held: for height 5, y 0
      // reads row 4.
      const std::vector<uint8_t> p = r.Pixel(x, topFirst ? y : r.height - 1 - y);
      out.insert(out.end(), p.begin(), p.end());
    }
  }
  return out;
}

std::vector<uint8_t> TgaRgbaToBgra(std::vector<uint8_t> rgba) {
  // Testing i + 3 instead of size() - 3 keeps the unsigned bound from wrapping on an empty vector.
  // An incomplete last pixel stays as it is.
  for (size_t i = 0; i + 3 < rgba.size(); i += 4) std::swap(rgba[i], rgba[i + 2]);
  return rgba;
}

class RavBGIOR_TGA_Files : public RavTestTempDirFixture {};

}  // namespace

TEST_F(RavBGIOR_TGA_Files, ImageMagickFilesEqualItsDecodeInBothRowOrders) {
  struct Case {
    const char* options;
    bool alpha;
    int type;
  };
  const Case cases[] = {
      {"-type Palette -compress None", false, 1},   {"-type TrueColor -compress None", false, 2},
      {"-type Grayscale -compress None", false, 3}, {"-type Palette -compress RLE", false, 9},
      {"-type TrueColor -compress RLE", false, 10}, {"-type Grayscale -compress RLE", false, 11},
      // Declared alpha (8 bits in the descriptor) is delivered in 32-bit rows.
      {"-type TrueColorAlpha -compress None", true, 2}, {"-type TrueColorAlpha -compress RLE", true, 10},
      {"-type GrayscaleAlpha -compress None", true, 2}, {"-type GrayscaleAlpha -compress RLE", true, 10},
  };
  for (const Case& c : cases) {
    const std::string path = tempFile("im.tga");
    ASSERT_TRUE(RavTestImageMagickMake(37, 5, c.options, "tga:" + path, c.alpha)) << c.options;
    const std::vector<uint8_t> bytes = RavTestReadFile(path);
    ASSERT_GT(bytes.size(), 18u);
    // Byte 2 is the image type. The check proves that ImageMagick wrote the kind of file this case
    // is meant to cover; without it a different type could pass unnoticed.
    EXPECT_EQ(bytes[2], c.type) << c.options;
    int32_t w = 0;
    int32_t h = 0;
    std::vector<uint8_t> expected;
    ASSERT_TRUE(RavTestImageMagickDecode(path, "-auto-orient", c.alpha ? "rgba" : "rgb", &w, &h, expected));
    // Order 1 delivers the top row first and order 2 the bottom row first. Both must give the same
    // picture, and a new reader per order keeps state from carrying over.
    for (int order = 1; order <= 2; ++order) {
      RavBGIOR_TGA reader;
      const RavTestReadResult r = RavTestReadImage(reader, bytes, 0, order, order == 1);
      ASSERT_TRUE(r.ok()) << c.options << " error " << r.errorNo;
      EXPECT_EQ(r.width, 37);
      EXPECT_EQ(r.height, 5);
      EXPECT_EQ(r.bits, c.alpha ? 32 : 24) << c.options;
      // A 24-bit row of 37 pixels takes 111 bytes and is padded to 112, while ImageMagick's rows
      // are tight, so the raw rows could not be compared directly.
      EXPECT_EQ(Packed(r, order == 1), c.alpha ? TgaRgbaToBgra(expected) : RavTestRgbToBgr(expected))
          << c.options << " order " << order;
    }
  }
}

TEST_F(RavBGIOR_TGA_Files, PacketsCrossingRowEndsEqualImageMagick) {
  // 3 x 2 grey, run-length: one literal packet of 4 pixels covers row 0 and
  // the start of row 1, then a run of 2 ends row 1.
  TgaLayout layout;
  layout.type = 11;
  layout.depth = 8;
  // Packet byte 3 announces 3 + 1 literal pixels; 0x81 has the high bit set and repeats the next
  // pixel 1 + 1 times. A reader that began a new packet at the row end would take the 40 for a
  // packet byte.
  layout.data = {3, 10, 20, 30, 40, 0x81, 50};
  const std::vector<uint8_t> bytes = Tga(layout);
  const std::string path = tempFile("cross.tga");
  ASSERT_TRUE(RavTestWriteFile(path, bytes));
  std::vector<uint8_t> expected;
  ASSERT_TRUE(RavTestImageMagickDecode(path, "-auto-orient", "rgb", nullptr, nullptr, expected));
  RavBGIOR_TGA reader;
  const RavTestReadResult r = RavTestReadImage(reader, bytes);
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(Packed(r), RavTestRgbToBgr(expected));
  // Stored bottom-up: the top row is the second one stored (40, 50, 50).
  EXPECT_EQ(r.Pixel(0, 0), (std::vector<uint8_t>{40, 40, 40}));
  EXPECT_EQ(r.Pixel(2, 1), (std::vector<uint8_t>{30, 30, 30}));
}

TEST(RavBGIOR_TGA, BuiltFilesDecode) {
  struct Case {
    const char* name;
    TgaLayout layout;
    std::vector<uint8_t> top;  // top row, blue, green, red
  };
  TgaLayout topDownMirrored;
  topDownMirrored.type = 3;
  topDownMirrored.depth = 8;
  // 0x30 sets bits 4 and 5, so the stored 1, 2, 3 is the top row seen from the right and comes out
  // as 3, 2, 1.
  topDownMirrored.descriptor = 0x30;
  topDownMirrored.data = {1, 2, 3, 4, 5, 6};
  TgaLayout mapped16;  // 16-bit indices; 300 lies beyond the 2-entry map
  mapped16.type = 1;
  mapped16.depth = 16;
  mapped16.mapType = 1;
  mapped16.mapLength = 2;
  mapped16.mapBits = 24;
  mapped16.descriptor = 0x20;
  mapped16.map = {9, 8, 7, 6, 5, 4};
  // The top row's indices are 1, 300 (0x2C + 0x01 * 256) and 0. The expected row gives 300 the
  // colour of entry 0, so an index outside the map must neither fail the read nor reach past the
  // map's 6 bytes.
  mapped16.data = {1, 0, 0x2C, 0x01, 0, 0, 0, 0, 0, 0, 0, 0};
  TgaLayout white15;  // 15 bits read as 16: 0x7FFF is white
  white15.depth = 15;
  white15.width = 1;
  white15.height = 1;
  white15.data = {0xFF, 0x7F};
  TgaLayout map15;  // 15-bit map entries, first entry 1
  map15.type = 1;
  map15.depth = 8;
  map15.width = 1;
  map15.height = 1;
  map15.mapType = 1;
  // The map starts at index 1, so pixel value 1 means the first stored entry; without subtracting
  // mapFirst the lookup would pass the end of the 2-byte map. 0x001F has its five low bits set,
  // and blue 31 scales to 255.
  map15.mapFirst = 1;
  map15.mapLength = 1;
  map15.mapBits = 15;
  map15.map = {0x1F, 0x00};
  map15.data = {1};
  const Case cases[] = {
      {"top-down right to left", topDownMirrored, {3, 3, 3, 2, 2, 2, 1, 1, 1}},
      {"16-bit index beyond the map", mapped16, {6, 5, 4, 9, 8, 7, 9, 8, 7}},
      {"15-bit white", white15, {255, 255, 255}},
      {"15-bit map entry", map15, {255, 0, 0}},
  };
  for (const Case& c : cases) {
    RavBGIOR_TGA reader;
    const RavTestReadResult r = RavTestReadImage(reader, Tga(c.layout));
    ASSERT_TRUE(r.ok()) << c.name << " error " << r.errorNo;
    // Taking 3 * width bytes leaves out the padding at the row's end.
    EXPECT_EQ(std::vector<uint8_t>(r.rows.begin(), r.rows.begin() + 3 * r.width), c.top) << c.name;
  }
}

TEST(RavBGIOR_TGA, GreyWithAlphaAndUndeclaredAlpha) {
  // Grey with alpha (8 + 8 bits, 8 alpha bits declared), raw and run-length,
  // top-down: grey in the colour bytes, alpha in the fourth.  (ImageMagick 6
  // misreads these files, so the expected pixels are the stored bytes.)
  TgaLayout raw;
  raw.type = 3;
  raw.depth = 16;
  raw.descriptor = 0x28;
  raw.data = {10, 255, 20, 128, 30, 0, 40, 64, 50, 200, 60, 1};
  TgaLayout rle = raw;
  rle.type = 11;
  // 0x01 copies two pixels, 0x81 repeats (30, 0) twice across the row end and 0x82 repeats (60, 1)
  // three times. That codes 2 + 2 + 3 = 7 pixels for an image of 6, and the expected rows hold the
  // six that fit.
  rle.data = {0x01, 10, 255, 20, 128, 0x81, 30, 0, 0x82, 60, 1};
  const std::vector<uint8_t> rawTop = {10, 10, 10, 255, 20, 20, 20, 128, 30, 30, 30, 0};
  const std::vector<uint8_t> rawBottom = {40, 40, 40, 64, 50, 50, 50, 200, 60, 60, 60, 1};
  const std::vector<uint8_t> rleTop = {10, 10, 10, 255, 20, 20, 20, 128, 30, 30, 30, 0};
  const std::vector<uint8_t> rleBottom = {30, 30, 30, 0, 60, 60, 60, 1, 60, 60, 60, 1};
  for (const auto& [layout, top, bottom] :
       {std::make_tuple(raw, rawTop, rawBottom), std::make_tuple(rle, rleTop, rleBottom)}) {
    RavBGIOR_TGA reader;
    const RavTestReadResult r = RavTestReadImage(reader, Tga(layout));
    ASSERT_TRUE(r.ok()) << layout.type << " error " << r.errorNo;
    EXPECT_EQ(r.bits, 32);
    const std::vector<uint8_t> rows = Packed(r);
    EXPECT_EQ(std::vector<uint8_t>(rows.begin(), rows.begin() + 12), top) << layout.type;
    EXPECT_EQ(std::vector<uint8_t>(rows.begin() + 12, rows.end()), bottom) << layout.type;
  }
  // Without declared alpha bits the second byte (or a 32-bit pixel's fourth)
  // is not alpha: 24-bit rows.
  TgaLayout grey = raw;
  // Keeps the same 16-bit pixels but clears the alpha count in the low bits.
  grey.descriptor = 0x20;
  TgaLayout rgbx;
  rgbx.depth = 32;
  rgbx.data = std::vector<uint8_t>(24, 77);
  for (const TgaLayout& layout : {grey, rgbx}) {
    RavBGIOR_TGA reader;
    const RavTestReadResult r = RavTestReadImage(reader, Tga(layout));
    ASSERT_TRUE(r.ok()) << layout.depth;
    EXPECT_EQ(r.bits, 24) << layout.depth;
    EXPECT_EQ(r.Pixel(0, 0).size(), 3u);
  }
}

TEST(RavBGIOR_TGA, RefusedFiles) {
  struct Case {
    const char* name;
    TgaLayout layout;
    // In the cases below 11001 answers a type or depth the reader does not take, and 11000 a file
    // whose parts contradict each other or end too early.
    int32_t errorNo;
  };
  TgaLayout greyDepth4;
  greyDepth4.type = 3;
  greyDepth4.depth = 4;
  greyDepth4.data = {0, 0, 0};
  TgaLayout trueDepth8;
  trueDepth8.depth = 8;
  trueDepth8.data = std::vector<uint8_t>(6);
  TgaLayout mappedNoMap;
  mappedNoMap.type = 1;
  mappedNoMap.depth = 8;
  mappedNoMap.data = std::vector<uint8_t>(6);
  TgaLayout trueWithMap;
  trueWithMap.mapType = 1;
  trueWithMap.mapLength = 1;
  trueWithMap.mapBits = 24;
  trueWithMap.map = {1, 2, 3};
  trueWithMap.data = std::vector<uint8_t>(18);
  TgaLayout shortData;
  shortData.data = std::vector<uint8_t>(17);
  TgaLayout shortRle;
  shortRle.type = 10;
  shortRle.width = 200;
  shortRle.height = 1;
  // 0xFF repeats one pixel 128 times and 0xC7 announces 72 more, which would fill the 200 exactly,
  // but the pixel to repeat is missing.
  shortRle.data = {0xFF, 1, 2, 3, 0xC7};
  TgaLayout huge;  // 65535 x 65535 claimed by 40 bytes
  huge.type = 10;
  huge.width = huge.height = 65535;
  // A 4-byte run packet gives at most 128 pixels, so 22 bytes cannot come near the 4,294,836,225
  // pixels claimed.
  huge.data = std::vector<uint8_t>(22, 0xFF);
  TgaLayout badType;
  badType.type = 4;
  const Case cases[] = {
      {"grey at 4 bits", greyDepth4, 11001},      {"true colour at 8 bits", trueDepth8, 11001},
      {"type with bit 2", badType, 11001},        {"mapped without a map", mappedNoMap, 11000},
      {"true colour with a map", trueWithMap, 11000}, {"raw data one byte short", shortData, 11000},
      {"run-length data cut", shortRle, 11000},   {"size beyond the data", huge, 11000},
  };
  for (const Case& c : cases) {
    RavBGIOR_TGA reader;
    const RavTestReadResult r = RavTestReadImage(reader, Tga(c.layout));
    EXPECT_FALSE(r.ok()) << c.name;
    EXPECT_EQ(r.errorNo, c.errorNo) << c.name;
  }
}

TEST(RavBGIOR_TGA, ReaderStates) {
  TgaLayout layout;
  layout.type = 3;
  layout.depth = 8;
  layout.data = {1, 2, 3, 4, 5, 6};
  const std::vector<uint8_t> bytes = Tga(layout);
  RavBGIOR_TGA reader;
  ASSERT_EQ(reader.OpenFile(nullptr, bytes.data(), static_cast<int32_t>(bytes.size())), 0);
  ASSERT_EQ(reader.SelectImage(0), 0);
  // Starting from 7 shows that a refused index sets both outputs to 0 rather than leaving them
  // alone.
  int32_t w = 7;
  int32_t h = 7;
  EXPECT_EQ(reader.GetImageSize(&w, &h, 1), -3);
  EXPECT_EQ(w, 0);
  EXPECT_EQ(h, 0);
  // Nothing decoded before the size is chosen.
  RavBBitmapInfoHeader info{};
  EXPECT_EQ(reader.GetImageInfo(&info), -1);
  EXPECT_EQ(reader.GetErrorNo(), 1004);
  int32_t got = 0;
  EXPECT_EQ(reader.ReadLines(1, &got, nullptr), nullptr);
  EXPECT_EQ(reader.GetErrorNo(), 11002);
  EXPECT_EQ(reader.SelectSize(3, 3), -3);
  ASSERT_EQ(reader.SelectSize(3, 2), 0);
  ASSERT_EQ(reader.GetImageInfo(&info), 0);
  // The negative height marks rows delivered top first. A row of 3 grey pixels becomes 9 bytes,
  // padded to 12, so two rows take 24.
  EXPECT_EQ(info.biHeight, -2);
  EXPECT_EQ(info.biSizeImage, 24u);
  // Asking for 5 rows yields the 2 there are. The first byte is 4 because the file is bottom-up:
  // 4, 5, 6 is stored second and forms the top row.
  const uint8_t* row = reader.ReadLines(5, &got, nullptr);
  ASSERT_NE(row, nullptr);
  EXPECT_EQ(got, 2);
  EXPECT_EQ(row[0], 4);
  EXPECT_EQ(reader.ReadLines(1, &got, nullptr), nullptr);
  EXPECT_EQ(reader.GetErrorNo(), 11002);
  RavBFormatValue value;
  EXPECT_EQ(reader.EnumFormatStrings(5, &value), 0);
}
