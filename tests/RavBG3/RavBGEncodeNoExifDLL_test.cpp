/*
 * Checks how an encoder core is chosen and how bitmap headers are read. A fixed table maps codes
 * and extensions to cores; the bridge consults it on opening, by path or over a file that is
 * already open, and then passes header, rows and Finish on to the chosen core. It holds one core
 * at a time, from a successful open until Close. The last test drives a bitmap core directly, to
 * see what it fills in when a header is shorter than its format allows.
 */
#include "RavBG3/RavBGEncodeNoExifDLL.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "RavBG3/RavBGEbmp.h"
#include "support/RavTestTempDir.h"

using namespace RavBGStatus;

TEST(RavBGEncoderTable, HoldsOneEntryPerExtensionWithoutTheGifPlaceholder) {
  struct Row {
    int32_t code;
    const char* extension;
    uint8_t usesFileIO;
    uint8_t selectable;
  };
  // Codes 5 and 13 share the jpg and jpeg extensions, so neither can be picked by name; a caller
  // has to give the code.
  const Row expected[] = {{1, "bmp", 1, 1},  {5, "jpg", 1, 0},  {5, "jpeg", 1, 0}, {7, "tif", 1, 0},
                          {9, "rgb", 0, 1},  {10, "q0", 0, 1},  {11, "png", 0, 1}, {12, "psd", 0, 1},
                          {13, "jpg", 1, 0}, {13, "jpeg", 1, 0}};
  ASSERT_EQ(RavBGGetEncoderCount(), 10);
  for (int32_t i = 0; i < 10; ++i) {
    const RavBGEncoderEntry* entry = RavBGGetEncoderEntry(i);
    EXPECT_EQ(entry->code, expected[i].code) << i;
    EXPECT_EQ(entry->extension, expected[i].extension) << i;
    EXPECT_EQ(entry->usesFileIO, expected[i].usesFileIO) << i;
    EXPECT_EQ(entry->selectableByExtension, expected[i].selectable) << i;
  }
}

TEST(RavBGEncodeNoExifDLL, ChoosesCoresByCodeOrSelectableExtension) {
  RavTestTempDir dir;
  RavBGEncodeNoExifDLL bridge(true);
  for (const char* name : {"x.jpg", "x.jpeg", "x.tif"}) {
    // Code 0 leaves the choice to the extension, and these are in the table but not selectable.
    EXPECT_EQ(bridge.OpenPath(dir.file(name).c_str(), 1, 0), kNoCore) << name;
  }
  // The extension matches in either case.
  ASSERT_EQ(bridge.OpenPath(dir.file("A.BMP").c_str(), 1, 0), 0);
  EXPECT_NE(dynamic_cast<RavBGEbmp*>(bridge.GetCore()), nullptr);
  EXPECT_EQ(bridge.OpenPath(dir.file("B.BMP").c_str(), 1, 0), kAlreadyOpen);
  // The refused second open left the first core in place, so this still closes A.BMP normally.
  ASSERT_EQ(bridge.Close(), 0);
  EXPECT_EQ(bridge.WriteLine(nullptr), -1);  // no core

  RavZBGFio file;
  ASSERT_EQ(file.OpenWrite(dir.file("c.bmp").c_str()), 0);
  // 9 to 12 are cores that do not use the file object, so they cannot be made over one; 3, 0 and 2
  // are not in the table at all.
  for (const int32_t code : {3, 9, 10, 11, 12, 0, 2}) EXPECT_EQ(bridge.OpenFio(&file, 1, code), kNoCore) << code;
  EXPECT_EQ(bridge.SetProperty(14, nullptr, 6, 0, -1), kBadArgument);
  // Property 14 picks the JPEG flavour by code, and 13 is one of the two JPEG codes in the table.
  EXPECT_EQ(bridge.SetProperty(14, nullptr, 13, 0, -1), 0);
  EXPECT_EQ(bridge.GetJpegFlavour(), 13);
  EXPECT_EQ(bridge.SetProperty(16, nullptr, 8, 0, -1), kBadArgument);
  ASSERT_EQ(bridge.OpenFio(&file, 1, 1), 0);

  // Header sizes: 12 bytes are no header, 0 means "as long as needed".
  uint8_t info[40 + 1024] = {};
  BITMAPINFOHEADER header{};
  header.biSize = 40;
  header.biWidth = 2;
  header.biHeight = -2;
  header.biBitCount = 24;
  std::memcpy(info, &header, sizeof header);
  EXPECT_EQ(bridge.SetBitmapInfo(info, 12, 0), -1);
  ASSERT_EQ(bridge.SetBitmapInfo(info, 0, 0), 0);
  ASSERT_EQ(bridge.WriteHeader(0), 0);
  // Two 24-bit pixels are 6 bytes, padded to 8 per row.
  uint8_t rows[3 * 8] = {};
  int32_t written = -7;
  EXPECT_EQ(bridge.WriteLines(3, &written, rows), -1);  // stops past the height
  // On failure the count is left untouched although two rows went out, so a caller has to ask
  // GetLinesWritten.
  EXPECT_EQ(written, -7);
  EXPECT_EQ(bridge.GetLinesWritten(), 2);
  ASSERT_EQ(bridge.Finish(), 0);
  EXPECT_EQ(bridge.Close(), 0);
}

TEST(RavBGEncodeBase, ShortBitmapInfoIsReadOnlyAsFarAsItGoes) {
  // Never opened: this test only moves headers and palettes in memory.
  RavZBGFio none;
  RavBGEbmp core(&none);
  ASSERT_EQ(core.Open(1), 0);
  // An 8-bit header with 16 entries: the other 240 read black, nothing past
  // the 104 bytes is touched (the sanitizer build would see it).
  std::vector<uint8_t> info(40 + 64, 0x55);
  BITMAPINFOHEADER header{};
  header.biSize = 40;
  header.biWidth = 3;
  header.biHeight = -2;
  header.biBitCount = 8;
  std::memcpy(info.data(), &header, sizeof header);
  ASSERT_EQ(core.SetBitmapInfo(info.data(), static_cast<int32_t>(info.size()), 0), 0);
  ASSERT_EQ(core.GetPaletteCount(0, -1), 256);
  std::vector<uint8_t> palette(1024);
  ASSERT_EQ(core.GetPalette(palette.data(), 0, -1), 0);
  // The 16 given entries end at byte 63; byte 64 begins the first filled-in one.
  EXPECT_EQ(palette[63], 0x55);
  EXPECT_EQ(palette[64], 0);
  // 40 + 256 * 4: the palette is always reported whole, not as the 16 entries given.
  EXPECT_EQ(core.GetHeaderSize(0, -1), 1064);

  // A 16-bit header without masks keeps the default ones.
  header.biBitCount = 16;
  std::memcpy(info.data(), &header, sizeof header);
  // The length of 40 matters, because the buffer goes on with 0x55 bytes that would otherwise be
  // taken for masks.
  ASSERT_EQ(core.SetBitmapInfo(info.data(), 40, 0), 0);
  std::vector<uint8_t> out(static_cast<size_t>(core.GetHeaderSize(0, -1)));
  // 40 header bytes plus three masks of four bytes.
  ASSERT_EQ(out.size(), 52u);
  ASSERT_EQ(core.GetBitmapInfo(out.data(), 0, -1), 0);
  uint32_t masks[3];
  std::memcpy(masks, &out[40], 12);
  EXPECT_EQ(masks[0], 0xF800u);
  EXPECT_EQ(masks[2], 0x001Fu);
}
