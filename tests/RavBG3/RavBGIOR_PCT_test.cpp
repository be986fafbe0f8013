/*
 * Checks a PICT reader that turns pixel opcodes into a 24-bit bitmap. Pictures come either from
 * ImageMagick, whose own decode serves as the reference, or from a builder that writes opcodes one
 * at a time, so that odd depths, packings and refusals can be spelled out by hand. The shared read
 * helper runs the reader through a whole read and returns rows, status and error number, and the
 * expected colours are given as blue, green, red.
 */
#include "RavBG3/RavBGIOR_PCT.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

#include "support/RavTestImageMagick.h"
#include "support/RavTestPictBuilder.h"
#include "support/RavTestReaderDrive.h"
#include "support/RavTestTempDir.h"

namespace {

// Returns the pixels with the top row first and without row fill. With row order 2 the stored rows
// run upwards, so in a picture of height 3 output row 0 is taken from stored row 2.
std::vector<uint8_t> Bgr(const RavTestReadResult& r, int32_t rowOrder = 1) {
  std::vector<uint8_t> out;
  for (int32_t y = 0; y < r.height; ++y) {
    const uint8_t* row = r.rows.data() + static_cast<size_t>(r.rowBytes) * (rowOrder == 1 ? y : r.height - 1 - y);
    out.insert(out.end(), row, row + 3 * r.width);
  }
  return out;
}

// Four colours: black, red, green, blue.
const std::vector<uint16_t> kTable = {0, 0, 0, 0xFFFF, 0, 0, 0, 0xFFFF, 0, 0, 0, 0xFFFF};

RavTestReadResult Read(const std::vector<uint8_t>& bytes, int32_t rowOrder = 1, bool withBuffer = true) {
  RavBGIOR_PCT reader(1);
  return RavTestReadImage(reader, bytes, 0, rowOrder, withBuffer);
}

class RavBGIOR_PCT_Files : public RavTestTempDirFixture {};

}  // namespace

TEST_F(RavBGIOR_PCT_Files, ImageMagickPicturesEqualItsDecode) {
  struct Case {
    int32_t width;
    const char* options;
    bool alpha;
  };
  // Direct pixels with three and four components, rows packed with one-
  // and two-byte counts; palettes (packed indices) of at least 8 columns.
  const Case cases[] = {{20, "", false}, {70, "", false}, {20, "", true}, {70, "", true},
                        {9, "-colors 16", false}, {90, "-colors 200", false}};
  for (const Case& c : cases) {
    const std::string path = tempFile("im.pct");
    ASSERT_TRUE(RavTestImageMagickMake(c.width, 3, c.options, "pict:" + path, c.alpha)) << c.width;
    std::vector<uint8_t> expected;
    ASSERT_TRUE(RavTestImageMagickDecode(path, "", "rgb", nullptr, nullptr, expected));
    const std::vector<uint8_t> bytes = RavTestReadFile(path);
    for (int order = 1; order <= 2; ++order) {
      // The two passes also differ in who owns the row memory: order 1 reads into a caller's
      // buffer, order 2 into the reader's own.
      const RavTestReadResult r = Read(bytes, order, order == 1);
      ASSERT_TRUE(r.ok()) << c.width << " " << c.options << " error " << r.errorNo;
      EXPECT_EQ(r.bits, 24);
      // Direct pixels are exact; palette colours that ImageMagick chose are
      // 16-bit values it rounds, where the high byte is taken: within 1.
      const std::vector<uint8_t> got = Bgr(r, order);
      const std::vector<uint8_t> want = RavTestRgbToBgr(expected);
      // Must stop the test on a mismatch, because the loop below indexes both vectors by the same
      // count.
      ASSERT_EQ(got.size(), want.size());
      // Only the palette cases have option text, so non-empty options select the tolerance.
      const int tolerance = c.options[0] != 0 ? 1 : 0;
      int worst = 0;
      for (size_t i = 0; i < got.size(); ++i) worst = std::max(worst, std::abs(got[i] - want[i]));
      EXPECT_LE(worst, tolerance) << c.width << " " << c.options << " alpha " << c.alpha;
    }
  }
}

TEST(RavBGIOR_PCT, BitsRectDepths) {
  struct Case {
    uint16_t pixelSize;
    std::vector<uint8_t> row;
    std::vector<uint8_t> bgr;  // the first 3 pixels
  };
  const Case cases[] = {
      {2, {0x1B, 0, 0, 0, 0, 0, 0, 0}, {0, 0, 0, 0, 0, 255, 0, 255, 0}},
      {4, {0x12, 0x30, 0, 0, 0, 0, 0, 0}, {0, 0, 255, 0, 255, 0, 255, 0, 0}},
      {8, {3, 7, 2, 0, 0, 0, 0, 0}, {255, 0, 0, 0, 0, 0, 0, 255, 0}},  // 7 lies beyond the table: black
  };
  // The index rows unpack from the high bits down. 0x1B is 00 01 10 11, so at 2 bits the first
  // pixels are colours 0, 1 and 2: black, red, green. At 4 bits 0x12 0x30 gives 1, 2, 3: red,
  // green, blue.
  for (const Case& c : cases) {
    // The builder takes the frame height before the width, whereas PixMap and
    // SourceDestinationMode take the width first.
    RavTestPictBuilder b(1, 3);
    b.Opcode(0x90);
    b.PixMap(false, 8, 3, 1, 0, c.pixelSize, 1);
    b.ColourTable(kTable);
    b.SourceDestinationMode(3, 1);
    // The whole 8-byte row is written, although three pixels need at most three bytes of it, since
    // the pixmap declares 8 bytes per row.
    b.Bytes(c.row);
    b.Align();
    const RavTestReadResult r = Read(b.Finish());
    ASSERT_TRUE(r.ok()) << c.pixelSize << " error " << r.errorNo;
    EXPECT_EQ(std::vector<uint8_t>(r.rows.begin(), r.rows.begin() + 9), c.bgr) << c.pixelSize;
  }
}

TEST(RavBGIOR_PCT, DirectPixelsAndPacking) {
  // 16-bit unpacked (packType 1): 0x7FFF is white, 0x7C00 red.
  RavTestPictBuilder direct16(1, 2);
  direct16.Opcode(0x9A);
  direct16.PixMap(true, 4, 2, 1, 1, 16, 3);
  direct16.SourceDestinationMode(2, 1);
  // Two big-endian 16-bit pixels with five bits per channel; a full channel of 31 must come out as
  // 255.
  direct16.Bytes({0x7F, 0xFF, 0x7C, 0x00});
  RavTestReadResult r = Read(direct16.Finish());
  ASSERT_TRUE(r.ok()) << r.errorNo;
  EXPECT_EQ(std::vector<uint8_t>(r.rows.begin(), r.rows.begin() + 6), (std::vector<uint8_t>{255, 255, 255, 0, 0, 255}));
  // 32-bit without pad byte (packType 2): red, green, blue bytes.
  RavTestPictBuilder direct24(1, 1);
  direct24.Opcode(0x9A);
  direct24.PixMap(true, 4, 1, 1, 2, 32, 3);
  direct24.SourceDestinationMode(1, 1);
  direct24.Bytes({10, 20, 30});
  // Three data bytes leave an odd offset, and opcodes in a version 2 picture start on even ones.
  direct24.Align();
  r = Read(direct24.Finish());
  ASSERT_TRUE(r.ok()) << r.errorNo;
  EXPECT_EQ(std::vector<uint8_t>(r.rows.begin(), r.rows.begin() + 3), (std::vector<uint8_t>{30, 20, 10}));
  // A packed count byte 0x80 repeats the next byte 129 times (index 2:
  // green); rows of 130 pixels through PackBitsRect.
  RavTestPictBuilder packed(1, 130);
  packed.Opcode(0x98);
  packed.PixMap(false, 130, 130, 1, 0, 8, 1);
  packed.ColourTable(kTable);
  packed.SourceDestinationMode(130, 1);
  // The leading 4 is the packed length of the row. 0x80 2 then gives 129 pixels of index 2, and
  // 0x00 1 copies a single byte, index 1, which makes the full 130.
  packed.Bytes({4, 0x80, 2, 0x00, 1});
  packed.Align();
  r = Read(packed.Finish());
  ASSERT_TRUE(r.ok()) << r.errorNo;
  // Pixel 128 is the last of the run and pixel 129 the literal after it, so a run that is one too
  // short or too long shows here.
  EXPECT_EQ(r.Pixel(128, 0), (std::vector<uint8_t>{0, 255, 0}));
  EXPECT_EQ(r.Pixel(129, 0), (std::vector<uint8_t>{0, 0, 255}));
}

TEST(RavBGIOR_PCT, PicturesThatDoNotDecode) {
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
    int16_t selectStatus;
    int32_t errorNo;
  };
  RavTestPictBuilder version1(2, 2, true);
  RavTestPictBuilder region(2, 2);
  // The opcode stands without any data: the refusal has to come from the opcode itself.
  region.Opcode(0x99);
  RavTestPictBuilder reserved(2, 2);
  reserved.Opcode(0x17);
  RavTestPictBuilder empty(0, 0);
  const Case cases[] = {
      {"version 1", version1.Finish(), 0, 9005},
      {"PackBitsRgn first", region.Finish(), -1, 9001},
      {"opcode 0x17", reserved.Finish(), -1, 9001},
      {"empty frame", empty.Finish(), -1, 9001},
      {"cut header", std::vector<uint8_t>(300, 0), -1, 9001},
  };
  // Version 1 is the odd case: selecting the image succeeds and the read fails afterwards with its
  // own error number. The 300 zero bytes end within the 512-byte header that precedes a PICT
  // file's picture data.
  for (const Case& c : cases) {
    const RavTestReadResult r = Read(c.bytes);
    EXPECT_FALSE(r.ok()) << c.name;
    EXPECT_EQ(r.selectStatus, c.selectStatus) << c.name;
    EXPECT_EQ(r.errorNo, c.errorNo) << c.name;
  }
}

TEST(RavBGIOR_PCT, VectorOnlyFrameAndLargerLaterImage) {
  // Only vector opcodes: a blank bitmap of the frame.
  RavTestPictBuilder vectors(3, 4);
  vectors.Opcode(0x30);
  vectors.Rect(0, 0, 1, 1);
  // A long comment: kind 1, length 2, then two data bytes. The reader has to step over the data by
  // its length, otherwise the bytes 9, 9 would be taken for an opcode.
  vectors.Opcode(0xA1);
  vectors.Word(1);
  vectors.Word(2);
  vectors.Bytes({9, 9});
  RavTestReadResult r = Read(vectors.Finish());
  ASSERT_TRUE(r.ok()) << r.errorNo;
  EXPECT_EQ(r.width, 4);
  EXPECT_EQ(r.height, 3);
  EXPECT_EQ(r.Pixel(3, 2), (std::vector<uint8_t>{0, 0, 0}));
  // A later pixel image larger than the first is clipped to the bitmap.
  RavTestPictBuilder twice(4, 4);
  twice.Opcode(0x9A);
  twice.PixMap(true, 4, 1, 1, 2, 32, 3);
  twice.SourceDestinationMode(1, 1);
  twice.Bytes({1, 2, 3});
  twice.Align();
  twice.Opcode(0x9A);
  // 100 pixels of three bytes make the 300-byte row, and four rows make the 1200 bytes below.
  twice.PixMap(true, 300, 100, 4, 2, 32, 3);
  twice.SourceDestinationMode(100, 4);
  twice.Bytes(std::vector<uint8_t>(1200, 77));
  r = Read(twice.Finish(), 2, false);
  ASSERT_TRUE(r.ok()) << r.errorNo;
  // The first pixel image fixes the bitmap at 1 x 1, and the 4 x 4 frame does not count once there
  // is one.
  EXPECT_EQ(r.width, 1);
  EXPECT_EQ(r.height, 1);
  // The later image paints over the first, whose pixel would have read 3, 2, 1.
  EXPECT_EQ(r.Pixel(0, 0), (std::vector<uint8_t>{77, 77, 77}));
}

TEST(RavBGIOR_PCT, WideLaterImagesCostOnlyTheBitmap) {
  // After a 1 x 1 image, three 32767-pixel-wide images of 3000 rows over a
  // byte or two a row: only the bitmap's pixels are converted (each one took
  // 3000 x 32767 pixel conversions before).
  RavTestPictBuilder wide(1, 1);
  wide.Opcode(0x9A);
  wide.PixMap(true, 4, 1, 1, 2, 32, 3);
  wide.SourceDestinationMode(1, 1);
  wide.Bytes({1, 2, 3});
  wide.Align();
  constexpr int16_t kWidth = 32767;
  constexpr int16_t kRows = 3000;
  wide.Opcode(0x90);
  // One byte per row for 32767 declared columns, so the declared width says nothing about the data
  // present.
  wide.PixMap(false, 1, kWidth, kRows, 0, 8, 1);
  wide.ColourTable(kTable);
  wide.SourceDestinationMode(kWidth, kRows);
  wide.Bytes(std::vector<uint8_t>(kRows, 0));
  wide.Align();
  wide.Opcode(0x9A);
  wide.PixMap(true, 300, kWidth, kRows, 4, 32, 3);
  wide.SourceDestinationMode(kWidth, kRows);
  // Rows of more than 250 bytes carry a two-byte length. A length of 0 is a row without packed
  // data, so 3000 rows take just 6000 bytes.
  for (int i = 0; i < kRows; ++i) wide.Word(0);
  wide.Opcode(0x9A);
  wide.PixMap(true, 300, kWidth, kRows, 3, 16, 3);
  wide.SourceDestinationMode(kWidth, kRows);
  // The first row is 3 bytes long: control byte 0 copies one unit, and with packType 3 a unit is a
  // 16-bit pixel, here 0x7C00.
  wide.Bytes({0, 3, 0x00, 0x7C, 0x00});  // red
  // Starts at 1 because row 0 was written above.
  for (int i = 1; i < kRows; ++i) wide.Word(0);
  wide.Align();
  const auto start = std::chrono::steady_clock::now();
  RavTestReadResult r = Read(wide.Finish());
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  ASSERT_TRUE(r.ok()) << r.errorNo;
  // Red comes from the last of the three images, so the reader must have stepped over the rows of
  // the earlier ones correctly to get here.
  EXPECT_EQ(r.Pixel(0, 0), (std::vector<uint8_t>{0, 0, 255}));
  // A loose wall-clock limit. Converting the declared pixels would mean 3 x 3000 x 32767, about
  // 295 million conversions.
  EXPECT_LT(seconds, 10.0);

  // Packed 32-bit rows: a short row leaves the rest of the row black.
  RavTestPictBuilder planes(2, 2);
  planes.Opcode(0x9A);
  planes.PixMap(true, 8, 2, 2, 4, 32, 3);
  planes.SourceDestinationMode(2, 2);
  // Row 0 is 7 bytes long: control 5 copies six bytes, which are the row's reds 10, 11, then
  // greens 20, 21, then blues 30, 31. Row 1 is 2 bytes long and holds a single red value, 200, so
  // its second pixel and the other two planes stay 0.
  planes.Bytes({7, 5, 10, 11, 20, 21, 30, 31, 2, 0, 200});
  planes.Align();
  r = Read(planes.Finish());
  ASSERT_TRUE(r.ok()) << r.errorNo;
  EXPECT_EQ(r.Pixel(1, 0), (std::vector<uint8_t>{31, 21, 11}));
  EXPECT_EQ(r.Pixel(0, 1), (std::vector<uint8_t>{0, 0, 200}));
  EXPECT_EQ(r.Pixel(1, 1), (std::vector<uint8_t>{0, 0, 0}));
}

TEST(RavBGIOR_PCT, ReaderAnswers) {
  RavBGIOR_PCT reader(0);
  char tag[260] = {};
  EXPECT_EQ(reader.GetClassTag(nullptr), -7);
  ASSERT_EQ(reader.GetClassTag(tag), 0);
  EXPECT_STREQ(tag, "PICT Images [*.pic]");
  EXPECT_EQ(reader.SetMode(2), -1);
  EXPECT_EQ(reader.SetMode(1), 0);
  ASSERT_EQ(reader.GetClassTag(tag), 0);
  // The tag follows the mode: the refused SetMode(2) changed nothing, while mode 1 switches the
  // extension.
  EXPECT_STREQ(tag, "PICT Images [*.pct]");
  // Nothing has been opened, so reading returns null and leaves an error number, as does Close
  // below.
  EXPECT_EQ(reader.ReadLines(1, nullptr, nullptr), nullptr);
  EXPECT_EQ(reader.GetErrorNo(), 9006);
  EXPECT_EQ(reader.Close(), -6);
  EXPECT_EQ(reader.GetErrorNo(), 9000);
}
