/*
 * Tests the writer base class through a minimal subclass that stores a header and passes rows
 * straight to the device writer. The base class supplies the header check, the row size and height
 * derived from the stored header, and the opening and closing of the target. A header must be set
 * before rows are written, since the byte count of a write depends on it.
 */
#include "RavBG3/RavBGIOW.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <string>

#include "RavBG3/RavBMDevice_MSDOS.h"
#include "support/RavTestTempDir.h"

namespace {

// Writes its rows unchanged through the device writer.
class RawWriter : public RavBGIOW {
 public:
  int32_t GetInterfaceVersion() override { return 0x301; }
  int16_t GetClassTag(char* text) override {
    std::strcpy(text, "Raw");
    return 0;
  }
  int32_t GetFormatKind() override { return 3; }
  int16_t EnumFormatStrings(int32_t, RavBFormatValue*) override { return -1; }
  int16_t GetFormatString(uint32_t, RavBFormatValue*) override { return -1; }
  // The header is copied only after it passes the check, so a refused one leaves the previous
  // header in force.
  int16_t SetHeader(const RavBBitmapInfoHeader* header, int32_t) override {
    if (!CheckBitmapInfo(header)) return -1;
    m_header = *header;
    return 0;
  }
  int32_t GetHeaderSize() override { return 40; }
  int16_t GetHeader(void* destination) override {
    std::memcpy(destination, &m_header, 40);
    return 0;
  }
  // The count given is in rows, but the count reported back is in bytes: two rows of 4 bytes
  // report 8.
  int16_t WriteLines(int32_t count, int32_t* written, const void* rows) override {
    return GetDeviceWriter()->Write(count * GetLineBytes(), written, rows);
  }

 private:
  // Zeroed at the start, which is why the row size is 0 until a header is set.
  RavBBitmapInfoHeader m_header{};
};

RavBBitmapInfoHeader Header(int32_t width, int32_t height, uint16_t bits) {
  RavBBitmapInfoHeader header{};
  header.biSize = 40;
  header.biWidth = width;
  header.biHeight = height;
  header.biPlanes = 1;
  header.biBitCount = bits;
  return header;
}

}  // namespace

TEST(RavBGIOW, CheckBitmapInfoLimits) {
  RawWriter writer;
  // Height must be negative and no lower than -32767, width between 1 and 32767. INT32_MIN has its
  // own case because it has no positive 32-bit counterpart, so negating it would overflow.
  const struct {
    int32_t width, height;
    bool ok;
  } cases[] = {{10, 100, false}, {10, -100, true}, {32767, -32767, true}, {32768, -1, false},
               {0, -1, false},   {1, -32768, false}, {1, INT32_MIN, false}};
  for (const auto& c : cases) {
    const RavBBitmapInfoHeader header = Header(c.width, c.height, 24);
    EXPECT_EQ(writer.CheckBitmapInfo(&header), c.ok) << c.width << " x " << c.height;
  }
  EXPECT_FALSE(writer.CheckBitmapInfo(nullptr));
}

TEST(RavBGIOW, LineBytesFromHeader) {
  RawWriter writer;
  EXPECT_EQ(writer.GetLineBytes(), 0);
  // Rows are padded to a multiple of four bytes: 5 pixels of 24 bits fill 15 bytes and take 16,
  // while 9 pixels of 1 bit fill 2 and take 4.
  RavBBitmapInfoHeader header = Header(5, -2, 24);
  ASSERT_EQ(writer.SetHeader(&header, 40), 0);
  EXPECT_EQ(writer.GetLineBytes(), 16);
  EXPECT_EQ(writer.GetHeight(), 2);
  header = Header(9, -1, 1);
  ASSERT_EQ(writer.SetHeader(&header, 40), 0);
  EXPECT_EQ(writer.GetLineBytes(), 4);
}

TEST(RavBGIOW, WritesThroughTheFileDevice) {
  RavTestTempDir dir;
  RawWriter writer;
  // A call with neither path nor device fails, and the same writer can still be opened afterwards.
  EXPECT_EQ(writer.OpenFile(nullptr, nullptr, nullptr), -3);
  const RavBFilePath path(dir.file("out.raw").c_str());
  ASSERT_EQ(writer.OpenFile(&path, nullptr, nullptr), 0);
  EXPECT_TRUE(writer.IsOpen());
  const RavBBitmapInfoHeader header = Header(1, -2, 32);
  ASSERT_EQ(writer.SetHeader(&header, 40), 0);
  const uint8_t rows[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  int32_t written = 0;
  EXPECT_EQ(writer.WriteLines(2, &written, rows), 0);
  EXPECT_EQ(written, 8);
  EXPECT_EQ(writer.CloseFile(), 0);
  EXPECT_FALSE(writer.IsOpen());
  std::ifstream in(dir.file("out.raw"), std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(bytes, std::string(reinterpret_cast<const char*>(rows), 8));
}

TEST(RavBGIOW, CallersDeviceWriterSurvivesClose) {
  RavTestTempDir dir;
  RavBMDevice_MSDOS device;
  RavBMWrite_MSDOS target;
  ASSERT_EQ(target.Create(dir.file("x").c_str()), 0);
  {
    // The inner scope destroys the writer before the checks below, so they cover its destructor as
    // well as CloseFile.
    RawWriter writer;
    writer.SetDevice(&device);
    ASSERT_EQ(writer.OpenDevice(&target), 0);
    EXPECT_EQ(writer.CloseFile(), 0);
  }
  // Closed but not deleted: the caller can use it again.
  EXPECT_FALSE(target.IsOpen());
  EXPECT_EQ(target.OpenExisting(dir.file("x").c_str()), 0);
}
