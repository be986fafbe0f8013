/*
 * Runs the HPI decoder core on small files built in memory and checks its data offset, row layout,
 * seeking and failure codes. A case builds the bytes, wraps them in a byte source, hands that to
 * the core, opens it and then reads rows between BeginLines and EndLines. The last test turns to
 * two cores that refuse to decode but still answer their property texts.
 */
#include "RavBG3/RavBGDhpi.h"

#include <gtest/gtest.h>

#include <vector>

#include "RavBG3/RavBGDecodeNoExifDLL.h"
#include "support/RavTestCoreRows.h"
#include "support/RavTestHpiBuilder.h"
#include "support/RavTestTempDir.h"

using namespace RavBGStatus;

namespace {

TEST(HpiDecoder, LinesSwapRedAndBlue) {
  struct Case {
    uint16_t flags;
    int32_t rowBytes;
    int32_t bits;
  };
  for (const Case c : {Case{0x0000, 12, 24}, Case{0x0080, 12, 32}, Case{0x0001, 12, 24}, Case{0x1000, 12, 24}}) {
    SCOPED_TRACE(c.flags);
    const std::vector<uint8_t> file = RavTestHpi(c.flags, 3, 2);
    RavTestBytesFio fio(file);
    RavBGDhpi core(fio.get());
    ASSERT_EQ(core.Open(), 0);
    EXPECT_EQ(core.GetDataOffset(), (c.flags & 0x1000) != 0 ? 12032u : 32u);
    const RavTestCoreRows rows = RavTestReadCoreRows(core);
    ASSERT_EQ(rows.status, 0);
    // Three pixels take 9 bytes at 24 bits, padded to 12, and exactly 12 at 32 bits, so both
    // depths share one row length.
    EXPECT_EQ(rows.rowBytes, c.rowBytes);
    EXPECT_EQ(rows.bits, c.bits);
    // Stored 10 20 30: delivered 30 20 10.
    EXPECT_EQ(rows.Row(0)[0], 30);
    EXPECT_EQ(rows.Row(0)[1], 20);
    EXPECT_EQ(rows.Row(0)[2], 10);
    const int32_t bpp = c.bits / 8;
    // Stored bytes rise by 10 and stored rows are packed without padding, so row 1 begins at byte
    // 3 * bpp. The swap delivers its third byte first: 10 + 10 * 11 = 120 at 24 bits, 10 + 10 * 14
    // = 150 at 32 bits.
    EXPECT_EQ(rows.Row(1)[0], static_cast<uint8_t>(10 + 10 * (3 * bpp + 2)));
  }
}

TEST(HpiDecoder, RefusedFlagsShortFilesAndLineChecks) {
  for (const uint16_t flags : {0x0010, 0x0040, 0x0200, 0x8000}) {
    const std::vector<uint8_t> file = RavTestHpi(flags, 3, 2);
    RavTestBytesFio fio(file);
    RavBGDhpi core(fio.get());
    EXPECT_EQ(core.Open(), -1) << flags;
  }
  std::vector<uint8_t> file = RavTestHpi(0, 3, 2);
  const std::vector<uint8_t> header(file.begin(), file.begin() + 20);
  RavTestBytesFio shortFio(header);
  RavBGDhpi shortCore(shortFio.get());
  EXPECT_EQ(shortCore.Open(), -1);

  file.resize(file.size() - 1);  // the last row is cut
  RavTestBytesFio fio(file);
  RavBGDhpi core(fio.get());
  // Open does not measure the pixel data, so the missing byte shows only when the second row is
  // read.
  ASSERT_EQ(core.Open(), 0);
  ASSERT_EQ(core.BeginLines(0, -1), 0);
  uint8_t row[12];
  EXPECT_EQ(core.ReadLine(row), 0);
  EXPECT_EQ(core.ReadLine(row), -1);
  EXPECT_EQ(core.SeekLine(3), kBadArgument);
  EXPECT_EQ(core.SeekLine(2), 0);
  EXPECT_EQ(core.ReadLine(row), kPastEnd);
  // A second pass starts at the first row again.
  EXPECT_EQ(core.SeekLine(0), 0);
  EXPECT_EQ(core.ReadLine(row), 0);
  EXPECT_EQ(core.EndLines(), 0);
  ASSERT_EQ(core.BeginLines(0, -1), 0);
  EXPECT_EQ(core.GetCurrentLine(), 0);
  EXPECT_EQ(core.ReadLine(row), 0);
  EXPECT_EQ(row[0], 30);
}

class RefusingCores : public RavTestTempDirFixture {};

TEST_F(RefusingCores, PddAndFifAnswerTheirNamesAndRefuseThroughTheBridge) {
  for (const char* extension : {"pdd", "fif"}) {
    const std::string path = m_tempDir.writeFile(std::string("a.") + extension, "abcdef", 6);
    RavBGDecodeNoExifDLL bridge;
    EXPECT_EQ(bridge.OpenPath(path.c_str(), 0), kException) << extension;
  }
  // The property texts need neither a source nor an Open, while BeginLines needs an open core.
  RavBGDpdd pdd(nullptr);
  char text[kRavBGTextBytes] = {};
  EXPECT_EQ(pdd.GetProperty(4, text, 0, 0, -1), 0);
  EXPECT_STREQ(text, "Device Independent Bitmap[*.pdd]");
  RavBGDfif fif(nullptr);
  EXPECT_EQ(fif.GetProperty(3, text, 0, 0, -1), 0);
  EXPECT_STREQ(text, "fif");
  EXPECT_EQ(fif.BeginLines(0, -1), kNotOpen);
}

}  // namespace
