/*
 * Tests what the reader base class does on its own: states, image selection, row order, skipping
 * and ownership of the byte reader. TinyReader supplies the smallest possible format, so the base
 * class's calls end in its ReadLines and Rewind, which move the line count and the byte reader
 * together. The last test checks the row size arithmetic by itself.
 */
#include "RavBG3/RavBGIOR.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

// A reader of a fixed 3 x 2, 24-bit image whose rows are read from its byte
// reader (row y holds bytes of value y).
class TinyReader : public RavBGIOR {
 public:
  int32_t GetInterfaceVersion() override { return 0x301; }
  int16_t GetClassTag(char* text) override {
    std::strcpy(text, "Tiny");
    return 0;
  }
  int16_t SelectSize(int32_t w, int32_t h) override { return w == 3 && h == 2 ? 0 : -3; }
  int16_t GetImageSize(int32_t* w, int32_t* h, int32_t) override {
    *w = 3;
    *h = 2;
    return 0;
  }
  int32_t GetImageInfoSize() override { return 40; }
  int16_t GetImageInfo(RavBBitmapInfoHeader* info) override {
    std::memset(info, 0, sizeof *info);
    info->biSize = 40;
    info->biWidth = 3;
    info->biHeight = GetRowOrder() == 1 ? -2 : 2;
    info->biBitCount = 24;
    return 0;
  }
  const uint8_t* ReadLines(int32_t count, int32_t* countOut, void* buffer) override {
    if (countOut != nullptr) *countOut = 0;
    // A request is met whole or refused: after one row, asking for 2 fails instead of being cut to
    // 1. The line count advances after a full read, so a failed read leaves it unchanged.
    if (GetCurrentLine() + count > 2 || GetByteReader() == nullptr) return nullptr;
    int32_t got = 0;
    int16_t status = 0;
    const uint8_t* rows = GetByteReader()->ReadBlock(12 * count, &got, buffer, &status);
    if (rows == nullptr || got != 12 * count) return nullptr;
    SetCurrentLine(GetCurrentLine() + count);
    if (countOut != nullptr) *countOut = count;
    return rows;
  }
  int16_t Rewind() override {
    // Line count and byte position must go back together, or later rows would come from the wrong
    // bytes.
    SetCurrentLine(0);
    return GetByteReader() != nullptr ? GetByteReader()->SeekStart(0) : -1;
  }
  int32_t GetFormatKind() override { return 1; }
  int16_t EnumFormatStrings(int32_t, RavBFormatValue*) override { return -1; }
  int16_t GetFormatString(uint32_t, RavBFormatValue*) override { return -1; }
};

const uint8_t kRows[24] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1};

}  // namespace

TEST(RavBGIOR, StatesAndSelection) {
  TinyReader reader;
  EXPECT_EQ(reader.SelectImage(0), -6);
  EXPECT_EQ(reader.OpenFile(nullptr, nullptr, 0), -1);  // nothing to read from
  ASSERT_EQ(reader.OpenFile(nullptr, kRows, sizeof kRows), 0);
  EXPECT_EQ(reader.SelectImage(1), -3);
  // Close needs a selected image, and a second SelectImage without a Close between is refused too.
  EXPECT_EQ(reader.Close(), -1);
  EXPECT_EQ(reader.SelectImage(0), 0);
  EXPECT_EQ(reader.SelectImage(0), -1);
  EXPECT_EQ(reader.Close(), 0);
  EXPECT_EQ(reader.Detach(), -1);
  EXPECT_EQ(reader.Attach(5), 0);
  EXPECT_EQ(reader.GetAttachment(), 5);
  // An unknown order falls back to 1.
  reader.SetRowOrder(7);
  EXPECT_EQ(reader.GetRowOrder(), 1);
  reader.SetRowOrder(2);
  EXPECT_EQ(reader.GetRowOrder(), 2);
  EXPECT_EQ(reader.GetImageBytes(), 24);
  reader.SetRowOrder(0);
  EXPECT_EQ(reader.GetImageBytes(), 24);  // top-down info: absolute height
  EXPECT_EQ(reader.GetRowBytes(), 12);
  EXPECT_EQ(reader.GetHeight(), 2);
  EXPECT_EQ(reader.CloseFile(), 0);
  EXPECT_FALSE(reader.IsFileOpen());
}

TEST(RavBGIOR, SkipAndReadRows) {
  TinyReader reader;
  ASSERT_EQ(reader.OpenFile(nullptr, kRows, sizeof kRows), 0);
  int32_t got = 0;
  const uint8_t* row = reader.SkipAndReadLines(1, 1, &got, nullptr);
  ASSERT_NE(row, nullptr);
  EXPECT_EQ(got, 1);
  EXPECT_EQ(row[0], 1);
  EXPECT_EQ(reader.SkipAndReadLines(2, 1, &got, nullptr), nullptr);  // skip past the last row
  // The count is held against the whole image, not the rows left: both rows were passed earlier,
  // yet skipping 2 succeeds.
  EXPECT_EQ(reader.SkipLines(3), -1);
  EXPECT_EQ(reader.SkipLines(2), 0);
}

TEST(RavBGIOR, HandedInByteReaderStaysWithItsOwner) {
  RavBMRead_Mem external;
  external.Open(nullptr, kRows, sizeof kRows);
  {
    RavBMDevice_Mem device;  // DeleteReader would free the external reader
    // Declared after the device, so it is destroyed first and the device pointer it was given
    // stays valid throughout.
    TinyReader reader;
    reader.SetDevice(&device);
    reader.SetByteReader(&external);
    EXPECT_EQ(reader.OpenFile(nullptr, nullptr, 0), 0);  // uses the reader already set
    int32_t got = 0;
    EXPECT_NE(reader.ReadLines(1, &got, nullptr), nullptr);
  }
  // The reader's destructor left the external byte reader alone.
  EXPECT_EQ(external.SeekStart(0), 0);
}

TEST(RavBDibRowBytes, Table) {
  // Rows round up to 4 bytes: 3 * 24 bits are 9 bytes and become 12.
  EXPECT_EQ(RavBDibRowBytes(3, 24), 12);
  EXPECT_EQ(RavBDibRowBytes(5, 1), 4);
  EXPECT_EQ(RavBDibRowBytes(5, 12), 0);
  EXPECT_EQ(RavBDibRowBytes(3, 4), 4);
  // This row would need 17,179,869,176 bytes, more than an int32_t holds, so the answer is 0
  // instead of a wrapped number.
  EXPECT_EQ(RavBDibRowBytes(0x7FFFFFFF, 64), 0);
}
