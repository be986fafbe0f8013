/*
 * Checks how RavBGIOR24 turns image rows of 1 to 64 bits a pixel into 24-bit or 32-bit rows:
 * colours, alpha, row padding, row counts and status codes. Each test encodes a FakeImage into
 * bytes, sets an output format, opens the bytes from memory through a FakeReaderRegistry and then
 * reads rows. The first five tests compare against values worked out by hand. The last one fills
 * images with repeatable pseudo-random bytes and compares every converted row with PerPixelRow,
 * which computes the same row one pixel at a time through a RavZDIB.
 */
#include "RavBG3/RavBGIOR24.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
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

  // Declared ahead of the facade, so it is destroyed after it: the registry handed to OpenMemory
  // exists for the facade's whole life.
  FakeReaderRegistry readers;
  RavBGIOR24 facade;
  // A member rather than a local of Open, because the tests read rows after Open has returned and
  // the encoded bytes must still be there.
  std::vector<uint8_t> m_bytes;
};

}  // namespace

TEST_F(RavBGIOR24Test, InkPixelsBecomeColoursInEveryOutputFormat) {
  FakeImage ink;
  ink.bits = 32;
  ink.compression = 4;
  ink.width = 2;
  ink.height = 1;
  // Two four-byte pixels. The second, 255, 128, 0, is expected back as 0, 128, 255, so the outer
  // two channels change places. The first has a fourth byte of 0 and still must come out with
  // alpha 255, so that byte is not taken as alpha here.
  ink.rows = {0, 0, 0, 0, 255, 128, 0, 255};
  struct Case {
    int32_t format;
    int32_t infoSize;
    int32_t pixelBytes;
  };
  // The low byte of 0x8018 is 24 and that of 0x8020 is 32, the bits per output pixel. Format 32
  // alone describes itself in 52 bytes, a 40-byte header plus three 4-byte masks, so 32 and 0x8020
  // differ in description though both give 4-byte pixels.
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
    // With a null buffer the rows come back in storage the caller does not supply; with a buffer,
    // as in the palette test, the returned pointer is that buffer.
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
    // One running index covers both rows because neither side has padding: 8 pixels take 8 source
    // bytes and 32 output bytes, both multiples of 4. So x = 8 is the first pixel of row 1.
    const uint8_t* p = &out[static_cast<size_t>(4 * x)];
    const int index = image.rows[static_cast<size_t>(x)];
    SCOPED_TRACE(x);
    // Index 7 has no palette entry, yet it stays opaque: it is expected as black with alpha 255,
    // and only index 5 gets alpha 0.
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
  // A refused format must leave the earlier one in force, which the next line checks.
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
  // Byte 12 starts row 1, whose first pixel is number 3 and so has 3 as its first byte. The fourth
  // source byte, 4, appears nowhere in 24-bit output.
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
  // 30 rows less the 25 already read leaves 5, so a request for too many rows is cut short rather
  // than refused. Only a read that starts past the last row returns null, with a count of 0.
  EXPECT_EQ(got, 5);
  // Rows are 4 pixels of 4 bytes, so offset 64 is the fifth row of this batch, image row 25 + 4 =
  // 29, and the value shows that reading went on where the first call stopped.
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
  // A full five-bit channel of 31 becomes 31 * 8 = 248, not 255. The spare bit is clear in both
  // pixels, and alpha is 255 all the same.
  EXPECT_EQ(std::vector<uint8_t>(row, row + 8), (std::vector<uint8_t>{248, 248, 248, 255, 0, 0, 248, 255}));
}

namespace {

// The per-pixel form of the row conversion, pixel by pixel through a DIB
// over the normalised one-row description: colours from the DIB's palette or
// masks, alpha from the bits outside the masks (the fourth byte of plain
// 32-bit pixels), scaled to 0..255, or 0 for the transparent index.
std::vector<uint8_t> PerPixelRow(const FakeImage& image, const uint8_t* row, bool out32) {
  const bool withMasks = image.compression == BI_BITFIELDS || image.bits == 16;
  uint32_t masks[3] = {0x7C00, 0x03E0, 0x001F};
  std::vector<uint8_t> palette = image.palette;
  if (image.compression == BI_BITFIELDS) {
    // With compression 3 the palette bytes must begin with the 12 bytes of masks; the colour
    // entries, if any, follow and are kept as the palette.
    std::memcpy(masks, palette.data(), 12);
    palette.erase(palette.begin(), palette.begin() + 12);
  }
  const int32_t entries = image.bits <= 8 ? 1 << image.bits : 0;
  // Pads a short table with black up to the full count, for example 5 entries to 16 at 4 bits, so
  // that an index past the table reads as black. Above 8 bits the table becomes empty.
  palette.resize(static_cast<size_t>(4 * entries), 0);
  BITMAPINFOHEADER header = {};
  header.biSize = 40;
  header.biWidth = image.width;
  header.biHeight = -1;
  header.biPlanes = 1;
  header.biBitCount = static_cast<uint16_t>(image.bits);
  header.biCompression = withMasks ? BI_BITFIELDS : BI_RGB;
  header.biSizeImage = static_cast<DWORD>(image.Stride());
  // The block is laid out as a packed DIB: header, then masks if used, then palette, then the
  // single row. The order matters because the pixel position follows from the sizes of the parts
  // before it.
  std::vector<uint8_t> block(sizeof header);
  std::memcpy(block.data(), &header, sizeof header);
  if (withMasks) block.insert(block.end(), reinterpret_cast<uint8_t*>(masks), reinterpret_cast<uint8_t*>(masks) + 12);
  block.insert(block.end(), palette.begin(), palette.end());
  block.insert(block.end(), row, row + image.Stride());
  RavZDIB dib;
  EXPECT_TRUE(dib.Attach(reinterpret_cast<BITMAPINFOHEADER*>(block.data()), block.size()));

  uint32_t alphaMask = 0;
  if (image.bits == 32 && !withMasks) {
    alphaMask = 0xFF000000u;
  } else if (withMasks) {
    alphaMask = ~(masks[0] | masks[1] | masks[2]) & (image.bits == 16 ? 0xFFFFu : 0xFFFFFFFFu);
    // Clearing the lowest set bit leaves zero when at most one bit was set, so a 16-bit pixel with
    // a single spare bit has no alpha: 5-5-5 leaves 0x8000 and is opaque, while 4-4-4-4 leaves
    // 0xF000 and keeps it. At 32 bits a single spare bit does count as alpha.
    if (image.bits == 16 && (alphaMask & (alphaMask - 1)) == 0) alphaMask = 0;
  }
  // __builtin_ctz is undefined for zero, hence the test for an empty mask, as when the colour
  // masks cover all 32 bits.
  const int32_t alphaShift = alphaMask != 0 ? __builtin_ctz(alphaMask) : 0;
  const uint64_t alphaMax = uint64_t{alphaMask} >> alphaShift;
  const bool masked = image.bits == 16 || image.bits == 32;
  const int32_t step = out32 ? 4 : 3;
  // Rows are padded to a multiple of 4 bytes and the padding is zero: 13 pixels at 24 bits take 39
  // bytes, held in 40. The comparison covers that last byte too.
  std::vector<uint8_t> out(static_cast<size_t>(RavZDIBStride(image.width, step * 8)), 0);
  for (int32_t x = 0; x < image.width; ++x) {
    RGBQUAD colour = {0, 0, 0, 0};
    dib.GetPixelColor(x, 0, &colour);
    uint8_t* o = &out[static_cast<size_t>(step * x)];
    o[0] = colour.rgbBlue;
    o[1] = colour.rgbGreen;
    o[2] = colour.rgbRed;
    if (!out32) continue;
    uint64_t value = 0;
    dib.GetPixel(x, 0, &value);
    o[3] = 255;
    // Scales with rounding to nearest: for mask 0xF000 the maximum is 15, and a value of 7 gives
    // (7 * 255 + 7) / 15 = 119. Two-bit alpha gives 0, 85, 170 or 255. Pixels of 48 and 64 bits
    // are not masked and keep 255.
    if (masked && alphaMax != 0) o[3] = static_cast<uint8_t>((((value & alphaMask) >> alphaShift) * 255 + alphaMax / 2) / alphaMax);
    if (image.bits <= 8 && image.transparentIndex >= 0 && value == static_cast<uint64_t>(image.transparentIndex)) {
      o[3] = 0;
    }
  }
  return out;
}

std::vector<uint8_t> MaskBytes(uint32_t red, uint32_t green, uint32_t blue) {
  std::vector<uint8_t> bytes(12);
  const uint32_t masks[3] = {red, green, blue};
  std::memcpy(bytes.data(), masks, 12);
  return bytes;
}

}  // namespace

TEST_F(RavBGIOR24Test, RowsConvertAsThePerPixelFormDoes) {
  struct Case {
    const char* name;
    int32_t bits;
    int32_t compression;
    std::vector<uint8_t> palette;  // masks first for compression 3
    int32_t transparentIndex;
  };
  std::vector<uint8_t> sixteen;
  for (int i = 0; i < 16; ++i) sixteen.insert(sixteen.end(), {uint8_t(i * 16), uint8_t(255 - i), uint8_t(i * 3), 0});
  std::vector<uint8_t> maskedPalette = MaskBytes(0xFF0000, 0xFF00, 0xFF);
  maskedPalette.insert(maskedPalette.end(), sixteen.begin(), sixteen.begin() + 20);
  // The names tell what each case stresses. The split and wide masks leave alpha bits 0x500A,
  // which have gaps; the shifted maximum is then 0x2805, and a pixel with all those bits set still
  // scales to 255.
  const Case cases[] = {
      {"1 bit, index 1 transparent", 1, BI_RGB, {10, 20, 30, 0, 200, 100, 50, 0}, 1},
      {"4 bits, short palette", 4, BI_RGB, std::vector<uint8_t>(sixteen.begin(), sixteen.begin() + 20), 3},
      {"4 bits, full palette", 4, BI_RGB, sixteen, -1},
      {"8 bits after masks", 8, BI_BITFIELDS, maskedPalette, 2},
      {"16 bits 5-5-5", 16, BI_RGB, {}, -1},
      {"16 bits 5-6-5", 16, BI_BITFIELDS, MaskBytes(0xF800, 0x07E0, 0x001F), -1},
      {"16 bits 4-4-4-4", 16, BI_BITFIELDS, MaskBytes(0x0F00, 0x00F0, 0x000F), -1},
      {"16 bits, split and wide masks", 16, BI_BITFIELDS, MaskBytes(0xA005, 0x0FF0, 0x10000), -1},
      {"32 bits plain", 32, BI_RGB, {}, -1},
      {"32 bits 2-10-10-10", 32, BI_BITFIELDS, MaskBytes(0x3FF00000, 0xFFC00, 0x3FF), -1},
      {"32 bits swapped, no alpha", 32, BI_BITFIELDS, MaskBytes(0xFF, 0xFF00, 0xFFFFFF00), -1},
      {"32 bits, one-bit alpha", 32, BI_BITFIELDS, MaskBytes(0x7FE00000, 0x1FFC00, 0x3FF), -1},
      {"48 bits", 48, BI_RGB, {}, -1},
      {"64 bits", 64, BI_RGB, {}, -1},
  };
  // A fixed seed gives the same bytes on every run, so a failure repeats. It is not reset between
  // cases, so the sequence runs on from one image to the next.
  uint32_t seed = 12345;
  for (const Case& c : cases) {
    FakeImage image;
    image.bits = c.bits;
    image.compression = c.compression;
    // At 13 pixels a row ends inside a byte for 1 bit (5 bits into the second) and 4 bits (halfway
    // through the seventh), which exercises the leftover pixels.
    image.width = 13;
    image.height = 3;
    image.palette = c.palette;
    image.transparentIndex = c.transparentIndex;
    image.rows.resize(static_cast<size_t>(image.Stride() * image.height));
    for (uint8_t& b : image.rows) {
      seed = seed * 1103515245u + 12345u;
      // Takes bits 16 to 23, because the low bits of such a generator repeat after short periods.
      b = static_cast<uint8_t>(seed >> 16);
    }
    for (const int32_t format : {24, 0x8020}) {
      SCOPED_TRACE(std::string(c.name) + (format == 24 ? ", 24-bit output" : ", 32-bit output"));
      RavBGIOR24 f;
      const std::vector<uint8_t> bytes = image.Encode();
      ASSERT_EQ(f.SetOutputFormat(format), 0);
      ASSERT_EQ(f.OpenMemory(bytes.data(), static_cast<int32_t>(bytes.size()), 0, &readers), 0);
      const int32_t rowBytes = f.GetRowBytes();
      std::vector<uint8_t> out(static_cast<size_t>(rowBytes * image.height));
      int32_t got = 0;
      ASSERT_EQ(f.ReadLines(image.height, &got, out.data()), out.data());
      ASSERT_EQ(got, image.height);
      for (int32_t y = 0; y < image.height; ++y) {
        const uint8_t* source = &image.rows[static_cast<size_t>(y * image.Stride())];
        const std::vector<uint8_t> expected = PerPixelRow(image, source, format != 24);
        // Must hold before the slices below are taken, since rowBytes decides where each output
        // row begins and ends.
        ASSERT_EQ(static_cast<int32_t>(expected.size()), rowBytes);
        EXPECT_EQ(std::vector<uint8_t>(out.begin() + y * rowBytes, out.begin() + (y + 1) * rowBytes), expected)
            << "row " << y;
      }
    }
  }
}
