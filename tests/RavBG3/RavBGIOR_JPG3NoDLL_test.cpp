// The JPEG reader at its two sizes, over a memory byte reader and by path.
#include "RavBG3/RavBGIOR_JPG3NoDLL.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "RavBG3/RavBGIOFormatCodes.h"
#include "RavBG3/RavBMDevice_MSDOS.h"
#include "support/RavTestTempDir.h"
#include "support/libjpeg_fixtures.h"

namespace {

using rav_test::JpegSpace;
using rav_test::LibjpegOptions;
using rav_test::MakeLibjpegFile;

// A reader opened on bytes in memory.
struct MemoryJpeg {
  // The strict setting must be in place before OpenFile. The path and bytes given to OpenFile are
  // null because the byte reader set beforehand supplies the data.
  explicit MemoryJpeg(std::vector<uint8_t> data, bool strict = false) : bytes(std::move(data)) {
    memory.Open(nullptr, bytes.data(), static_cast<int32_t>(bytes.size()));
    reader.SetByteReader(&memory);
    if (strict) {
      RavBFormatValue on;
      on.SetByte(1, 0x73000013);
      reader.SetFormatString(0x73000013, &on);
    }
    status = reader.OpenFile(nullptr, nullptr, 0);
  }
  // Declared ahead of memory and reader, so it is destroyed after them and the pointer passed to
  // memory.Open stays valid as long as they exist.
  std::vector<uint8_t> bytes;
  RavBMRead_Mem memory;
  RavBGIOR_JPG3NoDLL reader{0};
  int16_t status = -1;
};

// The buffer is sized by the reader's own answer, because the header can be followed by more data,
// such as a colour table.
std::vector<uint8_t> Header(RavBGIOR& reader) {
  std::vector<uint8_t> info(static_cast<size_t>(reader.GetImageInfoSize()));
  EXPECT_EQ(reader.GetImageInfo(reinterpret_cast<RavBBitmapInfoHeader*>(info.data())), 0);
  return info;
}

// Copies four bytes at a byte offset, which avoids an unaligned read. In a BITMAPINFOHEADER offset
// 4 is the width, 8 the height and 16 the compression.
int32_t Field(const std::vector<uint8_t>& info, size_t at) {
  int32_t v = 0;
  std::memcpy(&v, info.data() + at, 4);
  return v;
}

// Every row of the selected size, unpadded, with or without a buffer.
std::vector<uint8_t> ReadAll(RavBGIOR& reader, int32_t bytesPerPixel, bool ownBuffer = true) {
  std::vector<uint8_t> out;
  const int32_t rowBytes = reader.GetRowBytes();
  std::vector<uint8_t> buffer(static_cast<size_t>(rowBytes) * 3);
  // Only the pixel bytes of a row are kept, while the step from row to row is rowBytes. A colour
  // row of 45 pixels gives 135 bytes, whatever fill follows it.
  const int32_t used = reader.GetWidth() * bytesPerPixel;
  for (;;) {
    // Reset before each call, so a call that returns rows without setting the count fails the
    // check below.
    int32_t got = 0;
    const uint8_t* rows = reader.ReadLines(3, &got, ownBuffer ? buffer.data() : nullptr);
    // A null result is the only way out of the loop; it comes once no further row can be
    // delivered, be it the end of the picture or an error.
    if (rows == nullptr) break;
    EXPECT_GE(got, 1);
    for (int32_t r = 0; r < got; ++r) out.insert(out.end(), rows + r * rowBytes, rows + r * rowBytes + used);
  }
  return out;
}

TEST(RavBGIOR_JPG3NoDLL, OffersTheEighthSizeOnlyForBaselineColour) {
  struct Case {
    const char* name;
    int width, height;
    JpegSpace space;
    bool progressive;
    int sizes;
    int eighthWidth, eighthHeight;
  };
  const Case cases[] = {
      {"640x480", 640, 480, JpegSpace::YCbCr, false, 2, 80, 60},
      {"641x479", 641, 479, JpegSpace::YCbCr, false, 2, 80, 59},
      {"grey", 64, 64, JpegSpace::Grey, false, 1, 0, 0},
      {"progressive", 64, 64, JpegSpace::YCbCr, true, 1, 0, 0},
      {"cmyk", 64, 64, JpegSpace::CMYK, false, 1, 0, 0},
      {"7 pixels high", 64, 7, JpegSpace::YCbCr, false, 1, 0, 0},
  };
  // The small size is the full size divided by 8 and cut off: 641 / 8 gives 80 and 479 / 8 gives
  // 59. A height of 7 would give 0 rows, so that picture has only its full size.
  for (const Case& c : cases) {
    LibjpegOptions o;
    o.space = c.space;
    o.progressive = c.progressive;
    MemoryJpeg jpeg(MakeLibjpegFile(c.width, c.height, o));
    ASSERT_EQ(jpeg.status, 0) << c.name;
    RavBGIOR_JPG3NoDLL& r = jpeg.reader;
    ASSERT_EQ(r.SelectImage(0), 0) << c.name;
    // An image that is already selected must be closed before another selection.
    EXPECT_EQ(r.SelectImage(0), -10001) << c.name;
    EXPECT_EQ(r.GetSizeCount(), c.sizes) << c.name;
    int32_t w = 0, h = 0;
    if (c.sizes == 1) {
      EXPECT_EQ(r.GetImageSize(&w, &h, 1), -10011) << c.name;
      EXPECT_EQ(r.SelectSize(c.width / 8, c.height / 8), -10021) << c.name;
      // A negative index is accepted here and yields the full size, while index 1 was refused just
      // above.
      ASSERT_EQ(r.GetImageSize(&w, &h, -2), 0);
      EXPECT_EQ(w, c.width) << c.name;
      continue;
    }
    ASSERT_EQ(r.GetImageSize(&w, &h, 1), 0);
    EXPECT_EQ(w, c.eighthWidth) << c.name;
    EXPECT_EQ(h, c.eighthHeight) << c.name;
    EXPECT_EQ(r.GetImageSize(&w, &h, 2), -10012);
    ASSERT_EQ(r.SelectSize(c.eighthWidth, c.eighthHeight), 0);
    const std::vector<uint8_t> info = Header(r);
    EXPECT_EQ(Field(info, 4), c.eighthWidth);
    // The negative height marks rows stored from the top down.
    EXPECT_EQ(Field(info, 8), -c.eighthHeight);
    ASSERT_EQ(r.BeginRead(), 0);
    EXPECT_EQ(ReadAll(r, 3).size(), size_t(3 * c.eighthWidth * c.eighthHeight)) << c.name;
    EXPECT_EQ(r.EndRead(), 0);
    EXPECT_EQ(r.Close(), 0);
    // The first Close ended the selection, so a second one is an error.
    EXPECT_EQ(r.Close(), -10041);
  }
}

TEST(RavBGIOR_JPG3NoDLL, FullSizeRowsAreLibjpegsWithTheirHeader) {
  struct Case {
    const char* name;
    JpegSpace space;
    int bpp;
    uint32_t compression;
  };
  const Case cases[] = {
      {"colour", JpegSpace::YCbCr, 3, 0}, {"grey", JpegSpace::Grey, 1, 0}, {"cmyk", JpegSpace::CMYK, 4, 4}};
  for (const Case& c : cases) {
    LibjpegOptions o;
    o.space = c.space;
    const std::vector<uint8_t> file = MakeLibjpegFile(45, 30, o);
    std::vector<uint8_t> expected;
    int w = 0, h = 0, n = 0;
    ASSERT_TRUE(rav_test::DecodeLibjpegNative(file, expected, w, h, n));
    MemoryJpeg jpeg(file);
    RavBGIOR_JPG3NoDLL& r = jpeg.reader;
    ASSERT_EQ(r.SelectImage(0), 0);
    ASSERT_EQ(r.SelectSize(45, 30), 0);
    const std::vector<uint8_t> info = Header(r);
    // Byte 14 is the low byte of the bit count: 24 for colour, 8 for grey and 32 for CMYK.
    EXPECT_EQ(info[14], c.bpp * 8) << c.name;
    EXPECT_EQ(static_cast<uint32_t>(Field(info, 16)), c.compression) << c.name;
    ASSERT_EQ(r.BeginRead(), 0);
    // ReadAll has already removed the row fill, so the bytes can be compared directly with
    // libjpeg's unpadded output.
    EXPECT_EQ(ReadAll(r, c.bpp), expected) << c.name;
    // Rewind starts over; rows in the reader's own block are the same.
    ASSERT_EQ(r.Rewind(), 0);
    EXPECT_EQ(ReadAll(r, c.bpp, false), expected) << c.name;
    EXPECT_EQ(r.EndRead(), 0);
    // Reading can be ended once per BeginRead.
    EXPECT_EQ(r.EndRead(), -10101);
  }
}

TEST(RavBGIOR_JPG3NoDLL, EighthSizeFollowsDjpegAtOneEighth) {
  struct Case {
    const char* name;
    JpegSpace space;
    int h0, v0;
  };
  const Case cases[] = {{"420", JpegSpace::YCbCr, 2, 2},
                        {"422", JpegSpace::YCbCr, 2, 1},
                        {"444", JpegSpace::YCbCr, 1, 1},
                        {"rgb", JpegSpace::RGB, 1, 1}};
  // h0 and v0 are the sampling factors of the first component, so chroma is stored at half width
  // and height, at half width, or at full size. The reduced picture has to agree in each case.
  for (const Case& c : cases) {
    LibjpegOptions o;
    o.space = c.space;
    o.h0 = c.h0;
    o.v0 = c.v0;
    o.quality = 90;
    o.pixel = rav_test::BlockFlatChromaPixel;
    const std::vector<uint8_t> file = MakeLibjpegFile(250, 170, o);
    std::vector<uint8_t> expected;
    int w = 0, h = 0;
    // With -nosmooth djpeg repeats chroma samples instead of interpolating them, which leaves a
    // simple reference to compare against.
    ASSERT_TRUE(rav_test::DjpegPixels(file, "-scale 1/8 -nosmooth", expected, w, h)) << c.name;
    MemoryJpeg jpeg(file);
    RavBGIOR_JPG3NoDLL& r = jpeg.reader;
    ASSERT_EQ(r.SelectImage(0), 0);
    // 250 / 8 and 170 / 8 cut off give 31 and 21.
    ASSERT_EQ(r.SelectSize(31, 21), 0);
    ASSERT_EQ(r.BeginRead(), 0);
    // Without a buffer the reader hands out its own rows and counts them.
    const std::vector<uint8_t> rows = ReadAll(r, 3, false);
    // Fixes the size at 1953 bytes before the loops below index into the rows.
    ASSERT_EQ(rows.size(), size_t(31 * 21 * 3));
    int worst = 0;
    for (int y = 0; y < 21; ++y) {
      for (int x = 0; x < 31 * 3; ++x) {
        // The two pictures have different row lengths. djpeg rounds sizes up, so its rows are 32
        // pixels or 96 bytes long, while the reader's are 31 pixels or 93 bytes. Only the shared
        // 31 x 21 area is compared, and using 93 for both would shear the picture.
        worst = std::max(worst, std::abs(rows[size_t(y) * 93 + x] - expected[size_t(y) * w * 3 + x]));
      }
    }
    // Differences of up to two levels per channel are accepted, so the small size need not match
    // djpeg's arithmetic bit for bit.
    EXPECT_LE(worst, 2) << c.name;
  }
}

TEST(RavBGIOR_JPG3NoDLL, TruncatedFilesDeliverRowsUnlessWarningsAreStrict) {
  const std::vector<uint8_t> whole = MakeLibjpegFile(64, 64, LibjpegOptions{});
  // Half of the file keeps the headers intact, so opening and selecting work and the loss shows
  // only while rows are read.
  const std::vector<uint8_t> cut(whole.begin(), whole.begin() + long(whole.size() / 2));
  MemoryJpeg lenient(cut);
  ASSERT_EQ(lenient.reader.SelectImage(0), 0);
  ASSERT_EQ(lenient.reader.SelectSize(64, 64), 0);
  ASSERT_EQ(lenient.reader.BeginRead(), 0);
  // Only the amount is checked: 64 rows of 192 bytes arrive although the data for the lower ones
  // is missing.
  EXPECT_EQ(ReadAll(lenient.reader, 3).size(), size_t(64 * 64 * 3));

  MemoryJpeg strict(cut, true);
  ASSERT_EQ(strict.reader.SelectImage(0), 0);
  ASSERT_EQ(strict.reader.SelectSize(64, 64), 0);
  ASSERT_EQ(strict.reader.BeginRead(), 0);
  std::vector<uint8_t> row(static_cast<size_t>(strict.reader.GetRowBytes()));
  int32_t rows = 0;
  int32_t got = 0;
  while (rows < 64 && strict.reader.ReadLines(1, &got, row.data()) != nullptr) ++rows;
  // In strict mode ReadLines returns null at the damage, so the count stops before 64.
  EXPECT_LT(rows, 64);
}

TEST(RavBGIOR_JPG3NoDLL, RefusesMissingPathsAndDamagedHeaders) {
  RavTestTempDir dir;
  RavBGIOR_JPG3NoDLL reader(1);
  const RavBFilePath missing(dir.file("none.jpg").c_str());
  // The path points into the fresh temporary folder, where nothing has been written.
  EXPECT_EQ(reader.OpenFile(&missing, nullptr, 0), -10081);
  EXPECT_EQ(reader.SetMode(4), -10121);
  // Row order 2, which the PICT and PCX readers take for bottom row first, is refused here.
  EXPECT_EQ(reader.SetRowOrder(2), -10111);
  char tag[260] = {};
  ASSERT_EQ(reader.GetClassTag(tag), 0);
  EXPECT_STREQ(tag, "JPEG [*.jpeg]");
  RavBFormatValue value;
  EXPECT_EQ(reader.GetFormatString(0x73000002, &value), -10065);
  EXPECT_EQ(reader.SetFormatString(0x73000005, &value), -10071);
  EXPECT_EQ(reader.EnumFormatStrings(2, &value), -10051);

  std::vector<uint8_t> bad = MakeLibjpegFile(16, 16, LibjpegOptions{});
  // 40 bytes end inside the JPEG headers, so OpenFile itself fails. A file cut in its image data,
  // as in the test above, still opens.
  bad.resize(40);
  MemoryJpeg damaged(bad);
  EXPECT_EQ(damaged.status, -10084);
}

TEST(RavBGIOR_JPG3NoDLL, ReadsFilesByPath) {
  RavTestTempDir dir;
  const std::vector<uint8_t> file = MakeLibjpegFile(20, 12, LibjpegOptions{});
  std::vector<uint8_t> expected;
  int w = 0, h = 0, n = 0;
  ASSERT_TRUE(rav_test::DecodeLibjpegNative(file, expected, w, h, n));
  const RavBFilePath path(dir.writeFile("a.jpg", file.data(), file.size()).c_str());
  RavBMDevice_MSDOS device;
  // Constructed after the device, so it is destroyed first and never outlives the device it points
  // to.
  RavBGIOR_JPG3NoDLL reader(0);
  // The device has to be set before OpenFile, which uses it to open the path.
  reader.SetDevice(&device);
  ASSERT_EQ(reader.OpenFile(&path, nullptr, 0), 0);
  ASSERT_EQ(reader.SelectImage(0), 0);
  ASSERT_EQ(reader.SelectSize(20, 12), 0);
  ASSERT_EQ(reader.BeginRead(), 0);
  EXPECT_EQ(ReadAll(reader, 3), expected);
  // Taking down mirrors setting up: reading ends first, then the selection, then the file.
  EXPECT_EQ(reader.EndRead(), 0);
  EXPECT_EQ(reader.Close(), 0);
  EXPECT_EQ(reader.CloseFile(), 0);
}

}  // namespace
