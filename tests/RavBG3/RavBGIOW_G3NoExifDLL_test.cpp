/*
 * Tests image writing at three levels. A TIFF encoder core is driven directly over an already open
 * file: size and palette first, then header, rows and finish, and the result is judged by
 * libtiff's tools and ImageMagick. Whole files are written and read back by path through the
 * engine classes. The last test asks writers chosen by a mode number for their fixed answers and
 * sends no pixels.
 */
#include "RavBG3/RavBGIOW_G3NoExifDLL.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "RavBG3/RavBGEtiffv34.h"
#include "RavBG3/RavBGIOFormatCodes.h"
#include "RavBG3/RavBGIOW_G3_JPGNoExifDLL.h"
#include "imagefileio/RavNImageFileIO.h"
#include "support/RavTestImageFiles.h"
#include "support/RavTestTempDir.h"

using namespace RavBGStatus;
using namespace RavBGIOFormatCode;

namespace {

// Pixel x of row y, channel c, of the test images.
uint8_t Sample(int32_t x, int32_t y, int32_t c) { return static_cast<uint8_t>(x * 50 + y * 90 + c * 70 + 5); }

}  // namespace

TEST(RavBGEtiffv34, WritesPaletteRgbAndDeepRgbThatLibtiffAndImageMagickRead) {
  RavTestTempDir dir;
  constexpr int32_t kWidth = 5;
  constexpr int32_t kHeight = 3;
  for (const int32_t bits : {8, 24, 48}) {
    SCOPED_TRACE(bits);
    const std::string path = dir.file("out.tif");
    RavZBGFio file;
    ASSERT_EQ(file.OpenWrite(path.c_str()), 0);
    RavBGEtiffv34 core(&file);
    ASSERT_EQ(core.Open(1), 0);
    ASSERT_EQ(core.SetImage(kWidth, kHeight, bits, 0), 0);
    // Sixteen entries of four bytes in blue, green, red order; the fourth byte stays zero.
    std::vector<uint8_t> palette(4 * 16);
    for (int i = 0; i < 16; ++i) {
      palette[4 * i] = static_cast<uint8_t>(i * 16);       // blue
      palette[4 * i + 1] = static_cast<uint8_t>(255 - i);  // green
      palette[4 * i + 2] = static_cast<uint8_t>(i * 3);    // red
    }
    // The length is passed in bytes, 64 here, not in entries.
    core.SetPalette(palette.data(), static_cast<int32_t>(palette.size()));
    if (bits == 48) {
      EXPECT_EQ(core.WriteHeader(0), kLibraryFailed);  // 48 bits need their photometric named
      const int32_t rgb = 265;
      ASSERT_EQ(core.SetProperty(22, &rgb, 0, 0, -1), 0);
    }
    // A refused property must not spoil the core: the header written next still has to succeed.
    EXPECT_EQ(core.SetProperty(5, &palette[0], 0, 0, -1), kBadArgument);
    ASSERT_EQ(core.WriteHeader(0), 0);
    // Expected red, green, blue of each pixel.
    std::vector<uint8_t> expected;
    std::vector<uint8_t> row(static_cast<size_t>(core.GetLineBytes()));
    for (int32_t y = 0; y < kHeight; ++y) {
      for (int32_t x = 0; x < kWidth; ++x) {
        if (bits == 8) {
          // Fifteen pixels give indexes 0 to 14, so the modulo never wraps and no two pixels share
          // an entry. Entry 1 holds 16, 254, 3 in the palette and is expected back as 3, 254, 16.
          const uint8_t index = static_cast<uint8_t>((x + y * kWidth) % 16);
          row[size_t(x)] = index;
          expected.insert(expected.end(), {palette[4u * index + 2], palette[4u * index + 1], palette[4u * index]});
        } else if (bits == 24) {
          // Pixel 1 of row 0 is stored as 55, 125, 195 and expected as 195, 125, 55, so a swap of
          // red and blue would show.
          for (int c = 0; c < 3; ++c) row[size_t(3 * x + c)] = Sample(x, y, c);  // blue, green, red
          expected.insert(expected.end(), {Sample(x, y, 2), Sample(x, y, 1), Sample(x, y, 0)});
        } else {
          // Red, green, blue 16-bit samples, left as they are.
          for (int c = 0; c < 3; ++c) {
            // Multiplying by 257 repeats the byte in both halves: 55 (0x37) becomes 14135
            // (0x3737). Byte order therefore cannot matter, and a reader that reduces to 8 bits
            // gets 55 again.
            const uint16_t v = static_cast<uint16_t>(Sample(x, y, c) * 257);
            std::memcpy(&row[size_t(6 * x + 2 * c)], &v, 2);
            expected.push_back(Sample(x, y, c));
          }
        }
      }
      ASSERT_EQ(core.WriteLine(row.data()), 0);
    }
    EXPECT_EQ(core.WriteLine(row.data()), kPastEnd);
    // The core is closed before the file it writes to, and both before the separate programs below
    // open the path.
    ASSERT_EQ(core.Finish(), 0);
    ASSERT_EQ(core.Close(), 0);
    ASSERT_EQ(file.Close(), 0);

    std::string report;
    ASSERT_EQ(RavTestRun("tiffinfo -D '" + path + "' 2>&1", &report), 0) << report;
    EXPECT_NE(report.find("ImageDescription: RavBG"), std::string::npos) << report;
    EXPECT_NE(report.find("Software: RavBG"), std::string::npos) << report;
    const std::string reference = dir.file("rgba.tif");
    // Converting to uncompressed RGBA lets one reader and one comparison serve all three depths.
    ASSERT_EQ(RavTestRun("tiff2rgba -c none '" + path + "' '" + reference + "'"), 0);
    RavTestRgbaImage fromLibtiff;
    RavTestRgbaImage fromMagick;
    ASSERT_TRUE(RavTestReadTiffRgba(reference, fromLibtiff));
    ASSERT_TRUE(RavTestReadWithImageMagick(path, fromMagick));
    for (const RavTestRgbaImage* image : {&fromLibtiff, &fromMagick}) {
      ASSERT_EQ(image->width, kWidth);
      ASSERT_EQ(image->height, kHeight);
      for (int32_t i = 0; i < kWidth * kHeight; ++i) {
        // Decoded pixels take four bytes and expected ones three, so alpha is left out: pixel 2
        // compares bytes 8 to 10 with bytes 6 to 8.
        ASSERT_EQ(std::vector<uint8_t>(image->pixels.begin() + 4 * i, image->pixels.begin() + 4 * i + 3),
                  std::vector<uint8_t>(expected.begin() + 3 * i, expected.begin() + 3 * i + 3))
            << "pixel " << i << (image == &fromMagick ? " (ImageMagick)" : " (libtiff)");
      }
    }
    if (bits == 8) {
      // Map values span TIFF's 16-bit range: entry 1 is red 3, green 254,
      // blue 16, each times 257; entries past the palette are black.
      ASSERT_EQ(RavTestRun("tiffinfo -c '" + path + "' 2>&1", &report), 0);
      EXPECT_NE(report.find("       1:   771 65278  4112"), std::string::npos) << report;
      EXPECT_NE(report.find("     255:     0     0     0"), std::string::npos) << report;
    }
  }
}

TEST(RavBGIOW_G3NoExifDLL, TiffAndPngRoundTripByPathThroughTheEngine) {
  RavTestTempDir dir;
  RavBMDeviceAccess devices;
  RavBGIOWAccessAllNoExifDLL2 writers;
  RavBGIORAccessAllNoExifDLL readers;
  constexpr int32_t kWidth = 6;
  constexpr int32_t kHeight = 4;
  std::vector<uint8_t> image(size_t{4} * kWidth * kHeight);
  // Every fourth byte, the alpha, is 255 and the others vary: byte 4 is 4 * 29 + 3 = 119, and from
  // byte 9 on the values wrap at 256.
  for (size_t i = 0; i < image.size(); ++i) image[i] = i % 4 == 3 ? 255 : static_cast<uint8_t>(i * 29 + 3);
  // The two passes differ only in the file name, so its extension is what selects the format
  // written.
  for (const char* name : {"round.tif", "round.png"}) {
    SCOPED_TRACE(name);
    const std::string path = dir.file(name);
    RavNImageFileIOWrite writer(&devices, &writers, 0);
    ASSERT_EQ(writer.Open(path.c_str()), 0);
    RavNImageFileIOLayerInfo info;
    info.SetLayerSize(kWidth, kHeight, -1);
    ASSERT_EQ(writer.BeginWrite(&info, 32), 0);
    for (int32_t y = 0; y < kHeight; ++y) ASSERT_EQ(writer.WriteLine(&image[size_t(4 * kWidth * y)]), 0);
    ASSERT_EQ(writer.EndWrite(), 0);
    ASSERT_EQ(writer.Close(), 0);

    RavNImageFileIORead reader(&devices, &readers, 0);
    ASSERT_EQ(reader.Open(path.c_str()), 0);
    ASSERT_EQ(reader.BeginRead(32, 0, -1), 0);
    for (int32_t y = 0; y < kHeight; ++y) {
      // Rows come back in the order they were written, and each is compared before the next
      // ReadLine call.
      const uint8_t* row = reader.ReadLine();
      ASSERT_NE(row, nullptr);
      EXPECT_EQ(std::vector<uint8_t>(row, row + 4 * kWidth),
                std::vector<uint8_t>(&image[size_t(4 * kWidth * y)], &image[size_t(4 * kWidth * (y + 1))]));
    }
    EXPECT_EQ(reader.EndRead(), 0);
    EXPECT_EQ(reader.Close(), 0);
  }
}

TEST(RavBGIOW_G3NoExifDLL, ModesAnswerTheirFormatFacts) {
  struct Case {
    int32_t mode;
    int32_t mask;
    const char* tag;
  };
  for (const Case c : {Case{2, 20, "Tag Image Format[*.tif]"}, Case{6, 48, "PSD[*psd]"}}) {
    RavBGIOW_G3NoExifDLL writer(c.mode);
    RavBFormatValue value;
    ASSERT_EQ(writer.GetFormatString(kBitDepthMask, &value), 0);
    int32_t mask = 0;
    value.GetInt(&mask);
    EXPECT_EQ(mask, c.mask);
    char tag[260] = {};
    writer.GetClassTag(tag);
    EXPECT_STREQ(tag, c.tag);
  }
  RavBGIOW_G3NoExifDLL writer(2);
  RavBFormatValue untouched;
  // 77 is a marker: for a key this mode has no answer to, the call still returns 0 but must leave
  // the caller's value alone.
  untouched.SetInt(77, kKeyColour);
  EXPECT_EQ(writer.GetFormatString(kKeyColour, &untouched), 0);
  int32_t kept = 0;
  untouched.GetInt(&kept);
  EXPECT_EQ(kept, 77);
  // Pages count from 0, and this mode refuses a second one.
  EXPECT_EQ(writer.BeginPage(1), -1);
  EXPECT_EQ(writer.BeginPage(0), 0);
  EXPECT_EQ(writer.SetPageCount(2), -1);
  EXPECT_EQ(RavBGIOW_G3NoExifDLL(7).OpenFile(nullptr, nullptr, nullptr), -1);  // no such mode

  // The JPEG writer opens the JPEG encoder core over a file of its own.
  RavTestTempDir dir;
  RavBGIOW_G3_JPGNoExifDLL jpeg(0);
  const RavBFilePath path(dir.file("x.jpg").c_str());
  EXPECT_EQ(jpeg.OpenFile(&path, nullptr, nullptr), 0);
  EXPECT_EQ(jpeg.CloseFile(), 0);
}
