/*
 * Assembles tiny BMP and TIFF images byte by byte and checks the width and height that the probes
 * read from them. Put16 and Put32 write fields in either byte order, and Bmp builds a header that
 * the tests then damage one field at a time. The probes return 0 on success and -10004 for data
 * they refuse. The last test writes the same BMP bytes to a temporary directory and asks the file
 * reader for the size by path.
 */
#include "imagefileio/RavNImageSizeProbe.h"

#include <gtest/gtest.h>

#include <vector>

#include "imagefileio/RavNImageFileIO.h"
#include "support/RavTestTempDir.h"

namespace {

void Put16(std::vector<uint8_t>& b, size_t at, uint16_t v, bool big = false) {
  b[at + (big ? 1 : 0)] = static_cast<uint8_t>(v);
  b[at + (big ? 0 : 1)] = static_cast<uint8_t>(v >> 8);
}

void Put32(std::vector<uint8_t>& b, size_t at, uint32_t v, bool big = false) {
  for (int i = 0; i < 4; ++i) b[at + (big ? 3 - i : i)] = static_cast<uint8_t>(v >> (8 * i));
}

// A 3 x height 24-bit file with a 40-byte header, padded rows.
std::vector<uint8_t> Bmp(int32_t height, size_t rowsBytes) {
  // The pixel rows start at 54: 14 bytes of file header plus the 40-byte info header.
  std::vector<uint8_t> b(54 + rowsBytes, 0);
  b[0] = 'B';
  b[1] = 'M';
  Put32(b, 10, 54);
  Put32(b, 14, 40);
  Put32(b, 18, 3);
  Put32(b, 22, static_cast<uint32_t>(height));
  Put16(b, 26, 1);
  Put16(b, 28, 24);
  return b;
}

}  // namespace

TEST(RavNProbeBmpSize, HeaderAndFileLength) {
  int32_t w = 0;
  int32_t h = 0;
  // 3 pixels x 3 bytes = 9, padded to 12 per row, so two rows take 24 bytes.
  std::vector<uint8_t> padded = Bmp(-2, 24);
  EXPECT_EQ(RavNProbeBmpSize(RavZByteView(padded.data(), padded.size()), &w, &h), 0);
  EXPECT_EQ(w, 3);
  EXPECT_EQ(h, -2);  // sign as stored
  std::vector<uint8_t> packed = Bmp(2, 18);  // exactly offset + unpadded rows
  EXPECT_EQ(RavNProbeBmpSize(RavZByteView(packed.data(), packed.size()), &w, &h), 0);
  // 23 lies between the packed 18 and the padded 24, so it fits neither row layout.
  std::vector<uint8_t> shortFile = Bmp(2, 23);
  EXPECT_EQ(RavNProbeBmpSize(RavZByteView(shortFile.data(), shortFile.size()), &w, &h), -10004);
  std::vector<uint8_t> badDepth = Bmp(2, 24);
  Put16(badDepth, 28, 12);
  EXPECT_EQ(RavNProbeBmpSize(RavZByteView(badDepth.data(), badDepth.size()), &w, &h), -10004);
  std::vector<uint8_t> huge = Bmp(INT32_MIN, 24);
  Put32(huge, 18, 0x7FFFFFFF);
  EXPECT_EQ(RavNProbeBmpSize(RavZByteView(huge.data(), huge.size()), &w, &h), -10004);
  // The width occupies bytes 18 to 21, so a view of 20 bytes cuts it in half.
  EXPECT_EQ(RavNProbeBmpSize(RavZByteView(padded.data(), 20), &w, &h), -10004);
}

TEST(RavNProbeTifSize, WalksIfdChain) {
  for (bool big : {false, true}) {
    SCOPED_TRACE(big);
    // IFD 0 at 8 with tag 256 (SHORT 640); IFD 1 at 26 with tag 257 (LONG 480).
    std::vector<uint8_t> b(44, 0);
    b[0] = b[1] = big ? 'M' : 'I';
    Put16(b, 2, 42, big);
    Put32(b, 4, 8, big);
    Put16(b, 8, 1, big);
    Put16(b, 10, 256, big);
    Put16(b, 12, 3, big);
    Put32(b, 14, 1, big);
    // A SHORT fills the first two bytes of the four-byte value field, in big-endian files too.
    Put16(b, 18, 640, big);
    Put32(b, 22, 26, big);
    Put16(b, 26, 1, big);
    Put16(b, 28, 257, big);
    Put16(b, 30, 4, big);
    Put32(b, 32, 1, big);
    Put32(b, 36, 480, big);
    Put32(b, 40, 0, big);
    int32_t w = 0;
    int32_t h = 0;
    EXPECT_EQ(RavNProbeTifSize(RavZByteView(b.data(), b.size()), &w, &h), 0);
    EXPECT_EQ(w, 640);
    EXPECT_EQ(h, 480);
    // Byte 30 falls inside the only entry of IFD 1, which runs from 28 to 39.
    EXPECT_EQ(RavNProbeTifSize(RavZByteView(b.data(), 30), &w, &h), -10004);  // short read
    Put32(b, 22, 8, big);  // a loop back to IFD 0 ends after 16 IFDs
    EXPECT_EQ(RavNProbeTifSize(RavZByteView(b.data(), b.size()), &w, &h), -10004);
  }
}

TEST(RavNImageFileIORead, ImageSizeOfBmpFileIgnoresExtensionCase) {
  RavTestTempDir dir;
  const std::vector<uint8_t> bytes = Bmp(2, 24);
  const std::string path = dir.writeFile("photo.BMP", bytes.data(), bytes.size());
  RavBMDeviceAccess devices;
  RavBGIORAccessAllNoExifDLL readers;
  RavNImageFileIORead reader(&devices, &readers, 0);
  int32_t w = 0;
  int32_t h = 0;
  EXPECT_EQ(reader.GetImageSizeOfFile(path.c_str(), &w, &h), 0);
  EXPECT_EQ(w, 3);
  EXPECT_EQ(h, 2);
  EXPECT_EQ(reader.GetImageSizeOfFile("", &w, &h), -10004);
  EXPECT_EQ(reader.GetImageSizeOfFile(dir.file("missing.tif").c_str(), &w, &h), -10004);
}
