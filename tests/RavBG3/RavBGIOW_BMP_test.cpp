/*
 * Writes BMP images into memory or to a path and checks the bytes by offset and by reading them
 * back through the BMP reader. InfoOf builds the header a writer expects, WriteImage runs the
 * calls for one page in their required order, and ReadBack returns the rows for comparison with
 * the source. Source rows run top first while the file stores them bottom-up, so the layout tests
 * compare rows in reverse. The final test covers the FPX writer, which takes a header and options
 * but creates no image.
 */
#include "RavBG3/RavBGIOW_BMP.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "RavBG3/RavBGIOAccess.h"
#include "RavBG3/RavBGIOR_BMP.h"
#include "RavBG3/RavBGIOW_FPX.h"
#include "RavBG3/RavBMDevice_MSDOS.h"
#include "support/RavTestBmpBuilder.h"
#include "support/RavTestTempDir.h"

namespace {

// Byte writer over a growing block.
class MemoryWriter : public RavBMWrite {
 public:
  // Writes at the current position and grows the block when needed, so bytes already written can
  // be replaced after a SeekStart. A write from beyond the end leaves zeros in the gap, because
  // resize fills new bytes with 0.
  int16_t Write(int32_t count, int32_t* countOut, const void* buffer) override {
    const auto* bytes = static_cast<const uint8_t*>(buffer);
    if (m_position + static_cast<size_t>(count) > data.size()) data.resize(m_position + static_cast<size_t>(count));
    std::memcpy(data.data() + m_position, bytes, static_cast<size_t>(count));
    m_position += static_cast<size_t>(count);
    if (countOut != nullptr) *countOut = count;
    return 0;
  }
  int16_t SeekStart(int32_t offset) override {
    m_position = static_cast<size_t>(offset);
    return 0;
  }
  std::vector<uint8_t> data;

 private:
  size_t m_position = 0;
};

// A top-down BITMAPINFO for the image (header and palette).
std::vector<uint8_t> InfoOf(const RavTestBmpImage& image) {
  const size_t colours = image.palette.size() / 3;
  // A palette entry takes 3 bytes in the test image but 4 in the header block; the fourth stays 0.
  // With 256 colours the block is 40 + 1024 = 1064 bytes.
  std::vector<uint8_t> info(40 + 4 * colours, 0);
  BITMAPINFOHEADER h{};
  h.biSize = 40;
  h.biWidth = image.width;
  // The writer takes top-down headers and refuses a positive height, hence the minus sign.
  h.biHeight = -image.height;
  h.biPlanes = 1;
  h.biBitCount = static_cast<WORD>(image.bits);
  h.biClrUsed = static_cast<DWORD>(colours);
  std::memcpy(info.data(), &h, sizeof(h));
  for (size_t i = 0; i < colours; ++i) std::memcpy(info.data() + 40 + 4 * i, image.palette.data() + 3 * i, 3);
  return info;
}

// The pointer refers to the vector's own bytes. Passing a temporary vector works within a single
// call, since the temporary lives until the end of that full expression.
const RavBBitmapInfoHeader* AsHeader(const std::vector<uint8_t>& info) {
  return reinterpret_cast<const RavBBitmapInfoHeader*>(info.data());
}

uint32_t At32(const std::vector<uint8_t>& file, size_t at) {
  // Low byte first: 4E 00 00 00 gives 78. The cast on the last byte keeps a value of 128 or more
  // from being shifted into the sign bit of an int. The caller must make sure that at + 3 lies
  // inside the file.
  return file[at] | file[at + 1] << 8 | file[at + 2] << 16 | static_cast<uint32_t>(file[at + 3]) << 24;
}

// Writes the whole image through the writer's open device writer.
void WriteImage(RavBGIOW_BMP& writer, const RavTestBmpImage& image) {
  const std::vector<uint8_t> info = InfoOf(image);
  // A failed ASSERT leaves this helper but not the calling test, which goes on to its own checks.
  // Closing the file is left to the caller.
  ASSERT_EQ(writer.BeginPage(0), 0);
  ASSERT_EQ(writer.SetHeader(AsHeader(info), static_cast<int32_t>(info.size())), 0);
  int32_t written = 0;
  ASSERT_EQ(writer.WriteLines(image.height, &written, image.rows.data()), 0);
  EXPECT_EQ(written, image.height);
  EXPECT_EQ(writer.EndPage(), 0);
}

// Rows of a BMP file, top row first, as the BMP reader delivers them.
std::vector<uint8_t> ReadBack(const std::vector<uint8_t>& file) {
  RavBGIOR_BMP reader;
  std::vector<uint8_t> rows;
  EXPECT_EQ(reader.OpenFile(nullptr, file.data(), static_cast<int32_t>(file.size())), 0);
  EXPECT_EQ(reader.SelectImage(0), 0) << reader.GetErrorNo();
  // If opening or selecting failed, the EXPECT has recorded it and the function still returns, so
  // the caller's comparison runs on whatever rows there are.
  rows.resize(static_cast<size_t>(reader.GetImageBytes()));
  int32_t got = 0;
  if (!rows.empty()) {
    EXPECT_NE(reader.ReadLines(reader.GetHeight(), &got, rows.data()), nullptr);
  }
  return rows;
}

}  // namespace

TEST(RavBGIOW_BMP, LaysOutHeadersAndRowsBottomUp) {
  const RavTestBmpImage image = RavTestBmpPattern(3, 2, 24);
  MemoryWriter bytes;
  RavBGIOW_BMP writer;
  ASSERT_EQ(writer.OpenDevice(&bytes), 0);
  WriteImage(writer, image);
  const std::vector<uint8_t>& file = bytes.data;
  // A row of 3 pixels is 9 bytes padded to 12, so the file takes 14 + 40 + 2 * 12 = 78 bytes and
  // its pixels start at 54.
  ASSERT_EQ(file.size(), 78u);
  EXPECT_EQ(file[0], 'B');
  EXPECT_EQ(file[1], 'M');
  EXPECT_EQ(At32(file, 2), 78u);
  EXPECT_EQ(At32(file, 10), 54u);
  EXPECT_EQ(static_cast<int32_t>(At32(file, 22)), 2);  // stored bottom-up
  // The top row is stored second, at 54 + 12 = 66, and the bottom row comes first.
  EXPECT_EQ(std::memcmp(file.data() + 66, image.rows.data(), 12), 0);
  EXPECT_EQ(std::memcmp(file.data() + 54, image.rows.data() + 12, 12), 0);
  EXPECT_EQ(writer.CloseFile(), 0);

  // 256 palette entries put the pixels at 1,078.
  MemoryWriter palette;
  RavBGIOW_BMP paletteWriter;
  ASSERT_EQ(paletteWriter.OpenDevice(&palette), 0);
  WriteImage(paletteWriter, RavTestBmpPattern(4, 2, 8, 256));
  // The palette adds 256 * 4 = 1024 bytes to the 54 of the headers. The two rows of 4 bytes need
  // no padding.
  EXPECT_EQ(At32(palette.data, 10), 1078u);
  EXPECT_EQ(palette.data.size(), 1078u + 8u);
}

TEST(RavBGIOW_BMP, NeverWritesMoreRowsThanTheImageHas) {
  const RavTestBmpImage image = RavTestBmpPattern(3, 4, 24);
  std::vector<uint8_t> rows = image.rows;
  // The 0xEE filler would show up in the output if a surplus row were written. In a bottom-up file
  // a fifth row would belong at 54 - 12 = 42, inside the headers, which is why they are checked
  // again below.
  rows.resize(rows.size() * 2, 0xEE);  // more rows than the header names
  MemoryWriter bytes;
  RavBGIOW_BMP writer;
  ASSERT_EQ(writer.OpenDevice(&bytes), 0);
  ASSERT_EQ(writer.BeginPage(0), 0);
  const std::vector<uint8_t> info = InfoOf(image);
  ASSERT_EQ(writer.SetHeader(AsHeader(info), 40), 0);
  int32_t written = 0;
  ASSERT_EQ(writer.WriteLines(1, &written, rows.data()), 0);
  EXPECT_EQ(written, 1);
  ASSERT_EQ(writer.WriteLines(8, &written, rows.data() + 12), 0);
  EXPECT_EQ(written, 3);  // capped at the rows left
  EXPECT_EQ(writer.WriteLines(1, &written, rows.data()), -1);
  ASSERT_EQ(bytes.data.size(), 54u + 48u);
  // The headers are intact and the rows are the image's.
  EXPECT_EQ(At32(bytes.data, 10), 54u);
  EXPECT_EQ(ReadBack(bytes.data), image.rows);
}

TEST(RavBGIOW_BMP, RefusesCallsOutOfOrderAndBadHeaders) {
  const RavTestBmpImage image = RavTestBmpPattern(3, 2, 24);
  std::vector<uint8_t> info = InfoOf(image);
  RavBGIOW_BMP writer;
  int32_t written = 0;
  EXPECT_EQ(writer.BeginPage(0), -1);  // no device writer
  EXPECT_EQ(writer.WriteLines(1, &written, image.rows.data()), -1);
  // The count is set to -1 on this failure, which tells it apart from the 0 it started with.
  EXPECT_EQ(written, -1);
  MemoryWriter bytes;
  ASSERT_EQ(writer.OpenDevice(&bytes), 0);
  EXPECT_EQ(writer.SetHeader(AsHeader(info), 40), -1);  // no page
  EXPECT_EQ(writer.BeginPage(1), -1);
  ASSERT_EQ(writer.BeginPage(0), 0);
  EXPECT_EQ(writer.BeginPage(0), -1);
  EXPECT_EQ(writer.SetPageCount(2), -1);
  EXPECT_EQ(writer.GetHeight(), -1);
  EXPECT_EQ(writer.WriteLines(1, &written, image.rows.data()), -1);  // no header yet

  // Copies the good header and changes two fields, so that a refusal can be due to nothing but the
  // height or the depth.
  auto withHeader = [&](int32_t height, int32_t bits) {
    std::vector<uint8_t> changed = info;
    BITMAPINFOHEADER h;
    std::memcpy(&h, changed.data(), 40);
    h.biHeight = height;
    h.biBitCount = static_cast<WORD>(bits);
    std::memcpy(changed.data(), &h, 40);
    return changed;
  };
  EXPECT_EQ(writer.SetHeader(AsHeader(withHeader(2, 24)), 40), -1);    // bottom-up
  EXPECT_EQ(writer.SetHeader(AsHeader(withHeader(-2, 12)), 40), -1);   // no row size
  EXPECT_EQ(writer.SetHeader(AsHeader(withHeader(-2, 64)), 40), -1);   // beyond the depth mask
  // 20 bytes cannot hold the 40-byte header.
  EXPECT_EQ(writer.SetHeader(AsHeader(info), 20), -1);
  // The refused headers have not spoiled the page: a good one is still accepted.
  ASSERT_EQ(writer.SetHeader(AsHeader(info), 40), 0);
  EXPECT_EQ(writer.GetHeight(), 2);
  EXPECT_EQ(writer.GetWidth(), 3);
  EXPECT_EQ(writer.GetLineBytes(), 12);
  EXPECT_EQ(writer.SetDataSize(0), -1);
  // A size given before the rows goes into the file size field as it is, although the pixels take
  // just 24 bytes.
  ASSERT_EQ(writer.SetDataSize(1000), 0);
  ASSERT_EQ(writer.WriteLines(2, &written, image.rows.data()), 0);
  EXPECT_EQ(At32(bytes.data, 2), 14u + 40u + 1000u);
}

TEST(RavBGIOW_BMP, AFileWrittenByPathReadsBackEqual) {
  RavTestTempDir dir;
  RavBGIOWAccessAllNoExifDLL2 registry;
  for (const RavTestBmpImage& image :
       {RavTestBmpPattern(7, 5, 24), RavTestBmpPattern(9, 3, 8, 200), RavTestBmpPattern(5, 4, 32)}) {
    SCOPED_TRACE(image.bits);
    const std::string name = dir.file("out" + std::to_string(image.bits) + ".bmp");
    const RavBFilePath path(name.c_str());
    // The registry picks the writer from the path, and the cast below confirms that a .bmp name
    // leads to the BMP writer. The object goes back through DeleteWriter instead of being deleted
    // here.
    RavBGIOW* found = registry.NewWriterForPath(&path);
    ASSERT_NE(found, nullptr);
    auto* writer = dynamic_cast<RavBGIOW_BMP*>(found);
    ASSERT_NE(writer, nullptr);
    ASSERT_EQ(writer->OpenFile(&path, nullptr, nullptr), 0);
    WriteImage(*writer, image);
    // The file has to be closed before it is read below, since bytes may still be buffered until
    // then.
    ASSERT_EQ(writer->CloseFile(), 0);
    registry.DeleteWriter(found);

    std::ifstream in(name, std::ios::binary);
    const std::vector<uint8_t> file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(At32(file, 2), file.size());
    // 32-bit files are written without an alpha mask: their fourth bytes
    // read back as opaque.
    EXPECT_EQ(ReadBack(file), RavTestBmpOpaqueRows(image));
  }
}

TEST(RavBGIOW_FPX, OpensButNeverCreatesAnImageWithoutAToolkit) {
  RavTestTempDir dir;
  const std::string name = dir.file("out.fpx");
  const RavBFilePath path(name.c_str());
  RavBGIOW_FPX writer;
  char tag[64] = {};
  ASSERT_EQ(writer.GetClassTag(tag), 0);
  EXPECT_STREQ(tag, "RAVBGIOW_FPX");
  RavBFormatValue mask;
  ASSERT_EQ(writer.EnumFormatStrings(2, &mask), 0);
  int32_t depths = 0;
  ASSERT_EQ(mask.GetInt(&depths), 0);
  EXPECT_EQ(depths, 16);

  ASSERT_EQ(writer.OpenFile(&path, nullptr, nullptr), 0);
  EXPECT_EQ(writer.OpenFile(&path, nullptr, nullptr), -8);
  EXPECT_EQ(writer.GetDeviceWriter(), nullptr);  // the toolkit writes by path

  const RavTestBmpImage image = RavTestBmpPattern(4, 2, 24);
  const std::vector<uint8_t> info = InfoOf(image);
  EXPECT_EQ(writer.GetHeader(nullptr), -3);
  ASSERT_EQ(writer.SetHeader(AsHeader(info), 40), 0);
  EXPECT_EQ(writer.GetHeaderSize(), 40);
  std::vector<uint8_t> eight = InfoOf(RavTestBmpPattern(4, 2, 8, 4));
  // A palette image is refused, so the 24-bit header is set once more before going on.
  EXPECT_EQ(writer.SetHeader(AsHeader(eight), static_cast<int32_t>(eight.size())), -1);
  ASSERT_EQ(writer.SetHeader(AsHeader(info), 40), 0);

  RavBFormatValue quality;
  ASSERT_EQ(quality.SetInt(90, 0x73000005), 0);
  // The code passed in must equal the one stored in the value: 0x73000004 against 0x73000005 is
  // refused.
  EXPECT_EQ(writer.SetFormatString(0x73000004, &quality), -1);  // codes differ
  ASSERT_EQ(writer.SetFormatString(0x73000005, &quality), 0);
  EXPECT_EQ(writer.GetQuality(), 90);

  EXPECT_EQ(writer.Prepare(), -1);
  // Starting from -1 shows that the failed call sets the count to 0, unlike the BMP writer, which
  // reports -1.
  int32_t written = -1;
  EXPECT_EQ(writer.WriteLines(2, &written, image.rows.data()), -1);
  EXPECT_EQ(written, 0);
  EXPECT_EQ(writer.CloseFile(), 0);
  // Closing puts the quality back from 90 to the default, so a setting does not carry over to the
  // next file.
  EXPECT_EQ(writer.GetQuality(), RavBGIOW_FPX::kDefaultQuality);
  EXPECT_FALSE(writer.IsOpen());
  std::ifstream in(name);
  EXPECT_FALSE(in.good());
}
