/*
 * Encodes generated pictures as MAG files and checks that the decoder core gives back the same
 * indices, packed as DIB rows. Pattern makes the picture, the test encoder turns it into bytes and
 * counts how often it used each copy vector, and Packed computes the rows expected from the core.
 * Further tests cover header values, palette order, seeking, refused headers and pixel data that
 * ends too early.
 */
#include "RavBG3/RavBGDmag.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "support/RavTestCoreRows.h"
#include "support/RavTestMagEncoder.h"

using namespace RavBGStatus;

namespace {

// Mostly flat areas with noise, so that many vectors fit and some units
// must be stored.
RavTestMagImage Pattern(int32_t xStart, int32_t width, int32_t height, bool colours256) {
  RavTestMagImage image;
  image.xStart = xStart;
  image.width = width;
  image.height = height;
  image.colours256 = colours256;
  const int32_t colours = colours256 ? 256 : 16;
  uint32_t seed = 12345;
  for (int32_t y = 0; y < height; ++y) {
    for (int32_t x = 0; x < width; ++x) {
      // A fixed seed and unsigned arithmetic, which wraps by definition, give the same picture on
      // each run; the vector counts checked below depend on that.
      seed = seed * 1103515245 + 12345;
      const bool noise = (seed >> 16) % 7 == 0;
      // Flat blocks are 9 pixels wide and 5 lines high, and about one pixel in seven is replaced
      // by noise.
      image.indices.push_back(static_cast<uint8_t>(noise ? (seed >> 8) % colours : ((x / 9 + y / 5) * 3) % colours));
    }
  }
  for (int32_t i = 0; i < 3 * colours; ++i) image.palette.push_back(static_cast<uint8_t>(i * 7));
  return image;
}

// The source indices as DIB rows of 4 or 8 bits.
std::vector<uint8_t> Packed(const RavTestMagImage& image) {
  const int32_t bits = image.colours256 ? 8 : 4;
  // Rounds up to whole 32-bit words: 37 pixels of 4 bits are 148 bits, (148 + 31) / 32 = 5 words,
  // 20 bytes.
  const int32_t rowBytes = (bits * image.width + 31) / 32 * 4;
  std::vector<uint8_t> rows(static_cast<size_t>(rowBytes) * image.height, 0);
  for (int32_t y = 0; y < image.height; ++y) {
    for (int32_t x = 0; x < image.width; ++x) {
      const uint8_t p = image.indices[static_cast<size_t>(y) * image.width + x];
      uint8_t* row = rows.data() + static_cast<size_t>(y) * rowBytes;
      if (bits == 8) {
        row[x] = p;
      } else {
        // The left pixel of a pair goes into the high half of the byte. The OR works because the
        // rows start zeroed.
        row[x / 2] |= static_cast<uint8_t>((x & 1) == 0 ? p << 4 : p);
      }
    }
  }
  return rows;
}

TEST(MagDecoder, EncodedImagesRoundTrip) {
  struct Case {
    int32_t xStart;
    int32_t width;
    int32_t height;
    bool colours256;
  };
  // The cases mix both depths with left edges that are unaligned or negative, and with a picture
  // one pixel wide, so that the padding around the visible columns has to be cut off correctly.
  const Case cases[] = {{0, 64, 40, false}, {0, 64, 40, true}, {3, 37, 21, false}, {6, 29, 19, true},
                        {13, 1, 18, false}, {-5, 20, 17, true}};
  int32_t used[16] = {};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.xStart * 1000 + c.width);
    const RavTestMagImage image = Pattern(c.xStart, c.width, c.height, c.colours256);
    const RavTestMagFile file = RavTestEncodeMag(image);
    for (int i = 0; i < 16; ++i) used[i] += file.vectorUses[i];
    RavTestBytesFio fio(file.bytes);
    RavBGDmag core(fio.get());
    ASSERT_EQ(core.Open(), 0);
    const RavTestCoreRows rows = RavTestReadCoreRows(core);
    ASSERT_EQ(rows.status, 0);
    EXPECT_EQ(rows.bits, c.colours256 ? 8 : 4);
    EXPECT_EQ(rows.format, c.colours256 ? 1 : -1);
    EXPECT_EQ(core.GetPaletteCount(0, -1), c.colours256 ? 256 : 16);
    EXPECT_EQ(rows.rows, Packed(image));
  }
  // Counts are summed over all cases, since one picture need not use all 16 vectors. A zero here
  // means that the round trips above left that copy direction untested.
  for (int i = 0; i < 16; ++i) EXPECT_GT(used[i], 0) << "vector " << i;
}

TEST(MagDecoder, ReferencesLeftOfTheFirstUnitWrapIntoTheRing) {
  // A black line: its first unit copies the unit left of unit 0 of ring row
  // 0, which wraps to the end of the (zeroed) ring.
  RavTestMagImage image = Pattern(0, 16, 1, false);
  image.indices.assign(16, 0);
  const RavTestMagFile file = RavTestEncodeMag(image);
  // Confirms that the encoder really chose the copy from the left; without it the decoder would
  // pass without reaching the wrap.
  EXPECT_GT(file.vectorUses[1], 0);
  RavTestBytesFio fio(file.bytes);
  RavBGDmag core(fio.get());
  ASSERT_EQ(core.Open(), 0);
  const RavTestCoreRows rows = RavTestReadCoreRows(core);
  ASSERT_EQ(rows.status, 0);
  EXPECT_EQ(rows.rows, Packed(image));
}

TEST(MagDecoder, HeaderFactsPaletteAndSeek) {
  RavTestMagImage image = Pattern(0, 640, 20, false);
  image.palette.assign(48, 0);
  image.palette[0] = 10;  // green
  image.palette[1] = 20;  // red
  image.palette[2] = 30;  // blue
  const RavTestMagFile file = RavTestEncodeMag(image);
  RavTestBytesFio fio(file.bytes);
  RavBGDmag core(fio.get());
  ASSERT_EQ(core.Open(), 0);
  EXPECT_EQ(core.GetHeaderOffset(), 13);  // empty comment
  // At 16 colours a unit is 4 pixels: 640 / 4 = 160 units, with two units to a flag byte, hence
  // 80.
  EXPECT_EQ(core.GetFlagBytes(), 80);
  EXPECT_EQ(core.GetUnitsPerLine(), 160);
  int32_t rowBytes = 0;
  ASSERT_EQ(core.GetImageInfo(nullptr, nullptr, &rowBytes, nullptr, nullptr, 0, -1), 0);
  EXPECT_EQ(rowBytes, 320);
  uint8_t palette[64];
  ASSERT_EQ(core.GetPalette(palette, 0, -1), 0);
  // The file's green, red, blue order is delivered as blue, green, red and a zero byte, so 16
  // colours fill 64 bytes.
  EXPECT_EQ(palette[0], 30);
  EXPECT_EQ(palette[1], 10);
  EXPECT_EQ(palette[2], 20);
  EXPECT_EQ(palette[3], 0);

  const std::vector<uint8_t> want = Packed(image);
  ASSERT_EQ(core.BeginLines(0, -1), 0);
  std::vector<uint8_t> row(320);
  EXPECT_EQ(core.SeekLine(5), 0);
  EXPECT_EQ(core.ReadLine(row.data()), 0);
  EXPECT_TRUE(std::equal(row.begin(), row.end(), want.begin() + 5 * 320));
  EXPECT_EQ(core.SeekLine(6), 0);  // the current line: nothing changes
  EXPECT_EQ(core.GetCurrentLine(), 6);
  EXPECT_EQ(core.SeekLine(21), kBadArgument);
  EXPECT_EQ(core.SeekLine(-1), kBadArgument);
  // The height, 20, is a valid end position; 21 is not.
  EXPECT_EQ(core.SeekLine(20), 0);
  EXPECT_EQ(core.ReadLine(row.data()), kPastEnd);
}

TEST(MagDecoder, BadHeadersAndCutData) {
  const RavTestMagFile good = RavTestEncodeMag(Pattern(0, 32, 20, false));
  auto open = [](const std::vector<uint8_t>& bytes) {
    RavTestBytesFio fio(bytes);
    RavBGDmag core(fio.get());
    return core.Open();
  };
  std::vector<uint8_t> b = good.bytes;
  b[5] = 'X';
  EXPECT_EQ(open(b), kNoCore);
  // The header starts at 13: x end before x start, y end before y start,
  // flag B before flag A, a negative pixel size.
  const struct {
    int offset;
    std::vector<uint8_t> bytes;
  } bad[] = {{13 + 8, {0xFF, 0xFF}}, {13 + 10, {0xFE, 0xFF}}, {13 + 16, {0, 0, 0, 0}},
             {13 + 28, {0, 0, 0, 0x80}}};
  for (const auto& c : bad) {
    b = good.bytes;
    std::copy(c.bytes.begin(), c.bytes.end(), b.begin() + c.offset);
    EXPECT_EQ(open(b), kNoCore) << c.offset;
  }
  // 30 bytes leave only 17 of the header that starts at 13, so the read itself fails and the
  // answer is kIoFailed instead of kNoCore.
  b.assign(good.bytes.begin(), good.bytes.begin() + 30);
  EXPECT_EQ(open(b), kIoFailed);

  // Pixel data cut short: a later line fails and the line buffers are gone.
  b.assign(good.bytes.begin(), good.bytes.end() - 40);
  RavTestBytesFio fio(b);
  RavBGDmag core(fio.get());
  ASSERT_EQ(core.Open(), 0);
  ASSERT_EQ(core.BeginLines(0, -1), 0);
  std::vector<uint8_t> row(16);
  int32_t status = 0;
  for (int32_t y = 0; y < 20 && status == 0; ++y) status = core.ReadLine(row.data());
  EXPECT_EQ(status, kIoFailed);
  // The failure lasts until EndLines and a new BeginLines, after which the undamaged first line
  // can be read again.
  EXPECT_EQ(core.ReadLine(row.data()), kIoFailed);
  EXPECT_EQ(core.EndLines(), 0);
  ASSERT_EQ(core.BeginLines(0, -1), 0);
  EXPECT_EQ(core.ReadLine(row.data()), 0);
}

}  // namespace
