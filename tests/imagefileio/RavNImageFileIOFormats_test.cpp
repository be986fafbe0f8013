// Every format of the image-format readers opens by its extension through the
// engine's image-file reader (the registries' placeholders refused them).
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "RavBG3/RavBGIOAccess.h"
#include "imagefileio/RavNImageFileIO.h"
#include "support/RavTestFileSizeLimit.h"
#include "support/RavTestImageMagick.h"
#include "support/RavTestMagEncoder.h"
#include "support/RavTestTempDir.h"

namespace {

// One row of the table: the extension names the file and labels a failure, and make fills the file
// with bytes of that format.
struct FormatCase {
  const char* extension;
  // Writes a 3 x 2 file at the path; false on failure.
  std::function<bool(const std::string&)> make;
};

// Two little-endian sizes, 3 and 2, then 3 * 2 * 3 = 18 pixel bytes with no padding between the
// rows.
std::vector<uint8_t> Img3x2() {
  std::vector<uint8_t> bytes = {3, 0, 0, 0, 2, 0, 0, 0};
  for (int i = 0; i < 18; ++i) bytes.push_back(static_cast<uint8_t>(i * 13));
  return bytes;
}

// A 16-colour MAG, whose lines are 4-bit palette indices.
std::vector<uint8_t> Mag16Colours3x2() {
  RavTestMagImage image;
  image.width = 3;
  image.height = 2;
  // One index per pixel, row by row; 0 and 15 reach both ends of the palette, whose last byte is
  // 47 * 5 = 235, so no entry wraps.
  image.indices = {0, 5, 15, 9, 3, 1};
  for (int i = 0; i < 3 * 16; ++i) image.palette.push_back(static_cast<uint8_t>(i * 5));
  return RavTestEncodeMag(image).bytes;
}

class RavNImageFileIOFormats : public RavTestTempDirFixture {
 protected:
  // Readers and writers take these by address, so they sit in the fixture and outlast the objects
  // made in the test bodies.
  RavBMDeviceAccess devices;
  RavBGIORAccessAllNoExifDLL readers;
};

}  // namespace

TEST_F(RavNImageFileIOFormats, ReadsEveryFormatByExtension) {
  const FormatCase cases[] = {
      {"img", [](const std::string& path) { return RavTestWriteFile(path, Img3x2()); }},
      {"pic", [](const std::string& path) { return RavTestImageMagickMake(3, 2, "", "pict:" + path); }},
      {"pct", [](const std::string& path) { return RavTestImageMagickMake(3, 2, "", "pict:" + path); }},
      {"psd", [](const std::string& path) { return RavTestImageMagickMake(3, 2, "", "psd:" + path); }},
      {"pdd", [](const std::string& path) { return RavTestImageMagickMake(3, 2, "", "psd:" + path); }},
      {"pcx", [](const std::string& path) { return RavTestImageMagickMake(3, 2, "", "pcx:" + path); }},
      {"dcx", [](const std::string& path) { return RavTestImageMagickMake(3, 2, "", "dcx:" + path); }},
      {"tga", [](const std::string& path) { return RavTestImageMagickMake(3, 2, "-compress RLE", "tga:" + path); }},
      {"mag", [](const std::string& path) { return RavTestWriteFile(path, Mag16Colours3x2()); }},
  };
  for (const FormatCase& c : cases) {
    // The extension is all Open has to go by besides the bytes: psd and pdd, or pic and pct, are
    // made by the same command and differ only in the file's name.
    const std::string path = tempFile(std::string("a.") + c.extension);
    ASSERT_TRUE(c.make(path)) << c.extension;
    RavNImageFileIORead reader(&devices, &readers, 0);
    ASSERT_EQ(reader.Open(path.c_str()), 0) << c.extension;
    ASSERT_EQ(reader.BeginRead(32, 0, -1), 0) << c.extension;
    for (int y = 0; y < 2; ++y) EXPECT_NE(reader.ReadLine(), nullptr) << c.extension << " row " << y;
    // Both rows are used up, so one more call must give null; EndRead still succeeds after it.
    EXPECT_EQ(reader.ReadLine(), nullptr) << c.extension;
    EXPECT_EQ(reader.EndRead(), 0);
    EXPECT_EQ(reader.Close(), 0);
  }
}

TEST_F(RavNImageFileIOFormats, PcxAndDcxWriteByExtensionAndReadBack) {
  RavBGIOWAccessAllNoExifDLL writers;
  constexpr int32_t kWidth = 5;
  constexpr int32_t kHeight = 3;
  std::vector<uint8_t> image(size_t{4} * kWidth * kHeight);
  // The fourth byte of each pixel is 255 because rows read back are opaque, which lets whole rows
  // be compared. Byte 3 is 255, byte 4 is 4 * 31 + 5 = 129, and larger values wrap to a byte.
  for (size_t i = 0; i < image.size(); ++i) image[i] = i % 4 == 3 ? 255 : static_cast<uint8_t>(i * 31 + 5);
  for (const char* name : {"w.pcx", "w.dcx"}) {
    const std::string path = tempFile(name);
    RavNImageFileIOWrite writer(&devices, &writers, 0);
    ASSERT_EQ(writer.Open(path.c_str()), 0) << name;
    RavNImageFileIOLayerInfo info;
    info.SetLayerSize(kWidth, kHeight, -1);
    ASSERT_EQ(writer.BeginWrite(&info, 32), 0) << name;
    for (int32_t y = 0; y < kHeight; ++y) ASSERT_EQ(writer.WriteLine(&image[size_t(4 * kWidth * y)]), 0);
    ASSERT_EQ(writer.EndWrite(), 0);
    // The writer has to be closed before the reader opens the same path, so that the whole file is
    // there.
    ASSERT_EQ(writer.Close(), 0);
    RavNImageFileIORead reader(&devices, &readers, 0);
    ASSERT_EQ(reader.Open(path.c_str()), 0) << name;
    ASSERT_EQ(reader.BeginRead(32, 0, -1), 0) << name;
    for (int32_t y = 0; y < kHeight; ++y) {
      const uint8_t* row = reader.ReadLine();
      ASSERT_NE(row, nullptr);
      EXPECT_EQ(std::vector<uint8_t>(row, row + 4 * kWidth),
                std::vector<uint8_t>(&image[size_t(4 * kWidth * y)], &image[size_t(4 * kWidth * (y + 1))]))
          << name << " row " << y;
    }
    EXPECT_EQ(reader.EndRead(), 0);
    EXPECT_EQ(reader.Close(), 0);
  }
}

namespace {

// One 40 x 30 image through the engine's writer at the path: every step's
// status, the first that failed (0 when all succeeded).
int16_t WriteImageAt(RavBMDeviceAccess& devices, RavBGIOWAccess& writers, const std::string& path) {
  constexpr int32_t kWidth = 40;
  constexpr int32_t kHeight = 30;
  std::vector<uint8_t> row(size_t{4} * kWidth);
  RavNImageFileIOWrite writer(&devices, &writers, 0);
  int16_t status = writer.Open(path.c_str());
  // Nothing was opened, so there is nothing to end or close.
  if (status != 0) return status;
  RavNImageFileIOLayerInfo info;
  info.SetLayerSize(kWidth, kHeight, -1);
  status = writer.BeginWrite(&info, 32);
  // The loop stops at the first row refused, with its status kept for the return.
  for (int32_t y = 0; status == 0 && y < kHeight; ++y) {
    // Noise-like rows, so that compressed formats keep pixel bytes after
    // their headers.
    for (size_t i = 0; i < row.size(); ++i) row[i] = static_cast<uint8_t>((i * 7919 + size_t(y) * 104729) >> 3);
    status = writer.WriteLine(row.data());
  }
  // EndWrite and Close run even after a failed step, so that the target is let go. Their statuses
  // count only if no earlier step failed, because buffered bytes may meet the full disk only here.
  const int16_t ended = writer.EndWrite();
  if (status == 0) status = ended;
  const int16_t closed = writer.Close();
  return status != 0 ? status : closed;
}

}  // namespace

// A disk that fills up at the first byte, inside the header, inside the
// pixels or at the last byte fails the write at some step, in every format
// the engine's writer chooses by extension; none answers a cut file as
// written.
TEST_F(RavNImageFileIOFormats, WriteThatCannotFinishFailsInEveryFormat) {
  // This registry has a writer for every extension in the list below, png and gif among them.
  RavBGIOWAccessAllNoExifDLL2 writers;
  for (const char* extension : {"bmp", "pcx", "dcx", "jpg", "tif", "png", "gif"}) {
    const std::string whole = tempFile(std::string("whole.") + extension);
    // The unlimited write shows that the format works at all and gives the size from which the
    // cuts are worked out.
    ASSERT_EQ(WriteImageAt(devices, writers, whole), 0) << extension;
    std::FILE* file = std::fopen(whole.c_str(), "rb");
    ASSERT_NE(file, nullptr);
    std::fseek(file, 0, SEEK_END);
    const long size = std::ftell(file);
    std::fclose(file);
    // Above 200 bytes the four offsets stay distinct and in rising order. For a file of 1000 bytes
    // they are 0, 8, 500 and 999, the last one short by a single byte.
    ASSERT_GT(size, 200) << extension;
    for (const long offset : {0L, 8L, size / 2, size - 1}) {
      // The offset is part of the name, so a cut never lands on a file left by an earlier one.
      const std::string path = tempFile(std::string("cut") + std::to_string(offset) + "." + extension);
      int16_t status = 0;
      {
        // The limit object lives in this block alone, so it is gone before the result is reported
        // and the next file is written.
        RavTestFileSizeLimit full(static_cast<uint64_t>(offset));
        // Without a working limit the write would succeed and the check below would blame the
        // writer.
        ASSERT_TRUE(full.active());
        status = WriteImageAt(devices, writers, path);
      }
      EXPECT_NE(status, 0) << extension << " failing from byte " << offset << " of " << size;
    }
  }
}
