/*
 * Builds small TRP files of kinds A, F and G in memory and checks what the decoder core makes of
 * them. Each test passes the bytes through RavTestBytesFio to a core, opens it, and reads rows
 * with RavTestReadCoreRows or asks for properties by image index. Run data is given as red, green,
 * blue, and the core delivers blue, green, red.
 */
#include "RavBG3/RavBGDtrp.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "support/RavTestCoreRows.h"
#include "support/RavTestTrpBuilder.h"

using namespace RavBGStatus;

namespace {

TEST(TrpDecoder, KindARunsFillTheImage) {
  struct Case {
    const char* what;
    int32_t width;
    int32_t height;
    // Groups of four bytes: a pixel count, then red, green and blue. A group of zeros ends the
    // list.
    std::vector<uint8_t> runs;
    // Expected result of Open. Data that stops before the image is full and without an ending
    // group is refused with -1; with that group, the missing pixels stay black.
    int32_t open;
    std::vector<uint8_t> row0;
  };
  const Case cases[] = {
      {"two red", 2, 1, {2, 0xFF, 0, 0, 0, 0, 0, 0}, 0, {0, 0, 0xFF, 0, 0, 0xFF}},
      // Runs past the image stop at the last pixel; no ending group needed.
      {"overlong", 2, 1, {5, 1, 2, 3}, 0, {3, 2, 1, 3, 2, 1}},
      // Runs ending early leave black pixels.
      {"short", 3, 1, {1, 9, 8, 7, 0, 0, 0, 0}, 0, {7, 8, 9, 0, 0, 0, 0, 0, 0}},
      {"cut", 3, 1, {1, 9, 8, 7}, -1, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::vector<uint8_t> file = RavTestTrpKindA(c.width, c.height, c.runs);
    RavTestBytesFio fio(file);
    RavBGDtrp core(fio.get());
    ASSERT_EQ(core.Open(), c.open);
    if (c.open != 0) continue;
    EXPECT_EQ(core.GetImageCount(), 1);
    int32_t rowBytes = 0;
    ASSERT_EQ(core.GetImageInfo(nullptr, nullptr, &rowBytes, nullptr, nullptr, 1, -1), kBadArgument);
    const RavTestCoreRows rows = RavTestReadCoreRows(core);
    ASSERT_EQ(rows.status, 0);
    // Only the bytes in row0 are compared, so padding after the pixels does not matter.
    EXPECT_TRUE(std::equal(c.row0.begin(), c.row0.end(), rows.Row(0)));
    EXPECT_EQ(core.BeginLines(1, -1), kBadArgument);
  }
}

TEST(TrpDecoder, KindFStacksAndLayerRecords) {
  // n = 1: two images whose depth codes are at 11 and 12.
  RavTestTrpImage first;
  first.width = 3;
  first.height = 2;
  first.depthCode = 4;
  // One run of 6 covers the 3 x 2 image across the row boundary.
  first.runs = {6, 10, 20, 30, 0, 0, 0, 0};
  first.layer[6] = 1001;
  first.layer[4] = 51;
  RavTestTrpImage second = first;
  second.depthCode = 2;  // 8 bits: palette of 256, then 4-byte rows
  second.layer[6] = 7;
  for (int i = 0; i < 256; ++i) second.dib.insert(second.dib.end(), {static_cast<uint8_t>(i), 0, 0, 0});
  // Rows of three 8-bit pixels are padded to four bytes; the fourth is no pixel.
  second.dib.insert(second.dib.end(), {5, 6, 7, 0, 1, 2, 3, 0});  // bottom row first
  const std::vector<uint8_t> file = RavTestTrpKindF({first, second}, true);
  RavTestBytesFio fio(file);
  RavBGDtrp core(fio.get());
  ASSERT_EQ(core.Open(), 0);
  EXPECT_EQ(core.GetImageCount(), 2);
  uint8_t layer[60];
  ASSERT_EQ(core.GetProperty(19, layer, 0, 0, -1), 0);
  // The last field, layer[6], is read back at byte 56 and layer[4] at byte 48. 1001 comes out as
  // -3, whose low byte is 0xFD, while the second image's 7 passes unchanged.
  EXPECT_EQ(layer[56], 0xFD);  // -3
  EXPECT_EQ(layer[48], 0xFF);  // 51 -> -1
  ASSERT_EQ(core.GetProperty(19, layer, 0, 1, -1), 0);
  EXPECT_EQ(layer[56], 7);
  EXPECT_EQ(core.GetProperty(19, layer, 0, 2, -1), kBadArgument);
  // Starting from 9 shows that the zeros checked below were written by the core.
  int32_t position[2] = {9, 9};
  ASSERT_EQ(core.GetProperty(20, position, 0, 1, -1), 0);
  EXPECT_EQ(position[0], 0);
  EXPECT_EQ(position[1], 0);

  RavTestCoreRows rows = RavTestReadCoreRows(core, 0);
  ASSERT_EQ(rows.status, 0);
  EXPECT_EQ(rows.Row(1)[0], 30);
  rows = RavTestReadCoreRows(core, 1);
  ASSERT_EQ(rows.status, 0);
  EXPECT_EQ(rows.bits, 8);
  // Stored bottom-up, delivered top line first.
  EXPECT_EQ(rows.Row(0)[0], 1);
  EXPECT_EQ(rows.Row(1)[0], 5);
  EXPECT_EQ(core.GetPaletteCount(1, -1), 256);
  std::vector<uint8_t> palette(1024);
  ASSERT_EQ(core.GetPalette(palette.data(), 1, -1), 0);
  EXPECT_EQ(palette[4 * 200], 200);
  EXPECT_EQ(core.BeginLines(2, -1), kBadArgument);

  // Depth codes that would run into the flag at 99 are refused.
  std::vector<uint8_t> many = file;
  // Byte 10 holds n, and the depth codes run from 11 to 11 + n. With 88 the last one would lie at
  // 99, on the flag itself.
  many[10] = 88;
  RavTestBytesFio manyFio(many);
  RavBGDtrp manyCore(manyFio.get());
  EXPECT_EQ(manyCore.Open(), -1);
}

TEST(TrpDecoder, KindGPositionsCountsAndLines) {
  RavTestTrpImage a;
  a.x = 17;
  a.y = 23;
  a.width = 2;
  a.height = 2;
  a.depthCode = 4;
  a.runs = {4, 1, 2, 3, 0, 0, 0, 0};
  RavTestTrpImage b = a;
  b.x = 5;
  b.y = 6;
  // The first run fills one pixel and the second the other three, so row 0 mixes both colours: 6,
  // 5, 4, then 9, 8, 7.
  b.runs = {1, 4, 5, 6, 3, 7, 8, 9, 0, 0, 0, 0};
  const std::vector<uint8_t> file = RavTestTrpKindG({a, b}, true);
  RavTestBytesFio fio(file);
  RavBGDtrp core(fio.get());
  ASSERT_EQ(core.Open(), 0);
  EXPECT_EQ(core.GetImageCount(), 2);
  int32_t position[2] = {};
  ASSERT_EQ(core.GetProperty(20, position, 0, 1, -1), 0);
  EXPECT_EQ(position[0], 5);
  EXPECT_EQ(position[1], 6);
  // A null buffer is accepted for this property and still answers 0.
  EXPECT_EQ(core.GetProperty(20, nullptr, 0, 1, -1), 0);
  EXPECT_EQ(core.GetImageInfo(nullptr, nullptr, nullptr, nullptr, nullptr, 2, -1), kBadArgument);
  const RavTestCoreRows rows = RavTestReadCoreRows(core, 1);
  ASSERT_EQ(rows.status, 0);
  EXPECT_EQ(rows.Row(0)[0], 6);
  EXPECT_EQ(rows.Row(0)[3], 9);

  ASSERT_EQ(core.BeginLines(0, -1), 0);
  uint8_t row[8];
  EXPECT_EQ(core.SeekLine(3), kBadArgument);
  // Unlike the TIFF core, this one allows a seek to the height itself; the next read then reports
  // kPastEnd, and a seek back makes rows readable again.
  EXPECT_EQ(core.SeekLine(2), 0);
  EXPECT_EQ(core.ReadLine(row), kPastEnd);
  EXPECT_EQ(core.SeekLine(1), 0);
  EXPECT_EQ(core.ReadLine(row), 0);
  EXPECT_EQ(row[0], 3);
}

TEST(TrpDecoder, RefusedKinds) {
  for (const uint8_t kind : {'B', 'C', 'D', 'E', 'Z'}) {
    std::vector<uint8_t> file = RavTestTrpKindA(1, 1, {1, 1, 1, 1});
    // The rest remains a complete 1 x 1 file of kind A, so the first byte alone causes the
    // refusal.
    file[0] = kind;
    RavTestBytesFio fio(file);
    RavBGDtrp core(fio.get());
    EXPECT_EQ(core.Open(), -1) << kind;
  }
}

}  // namespace
