/*
 * Checks how a decoder core is chosen and what it then reports. The first test pins the decoder
 * table and its lookups by extension and by code; the second opens files and streams through
 * RavBGDecodeNoExifDLL, which holds one core at a time and must be closed before it opens another
 * source. The last one goes to a RavBGDbmp core directly and checks the size and content of the
 * bitmap header it builds for palettes and colour masks.
 */
#include "RavBG3/RavBGDecodeNoExifDLL.h"

#include <gtest/gtest.h>
#include <tiffio.h>

#include <cstring>
#include <vector>

#include "RavBG3/RavBGDbmp.h"
#include "RavBG3/RavBGDtiffv34.h"
#include "RavBG3/RavBReadBGFio.h"
#include "support/RavTestBmpBuilder.h"
#include "support/RavTestImageFiles.h"
#include "support/RavTestTempDir.h"

using namespace RavBGStatus;

TEST(RavBGDecoderTable, HoldsOneEntryPerExtensionInTableOrder) {
  struct Row {
    int32_t code;
    const char* extension;
    uint8_t usesFileIO;
    uint8_t needsFileImage;
  };
  // The order is part of what is checked, and it isn't sorted by code: 31 stands before 25. Code
  // 27 fills two entries, one for each spelling of its extension.
  const Row expected[] = {{1, "bmp", 1, 0},  {7, "dib", 1, 0},  {9, "fif", 1, 0},   {10, "fpx", 0, 0},
                          {12, "gif", 1, 0}, {13, "hpi", 1, 0}, {14, "mag", 1, 0},  {15, "pcd", 0, 0},
                          {17, "pdd", 1, 0}, {19, "png", 0, 0}, {21, "q0", 0, 0},   {22, "rgb", 0, 0},
                          {31, "tif", 1, 0}, {25, "trp", 1, 0}, {27, "jpg", 0, 1},  {27, "jpeg", 0, 1}};
  ASSERT_EQ(RavBGGetDecoderCount(), 16);
  for (int32_t i = 0; i < 16; ++i) {
    const RavBGDecoderEntry* entry = RavBGGetDecoderEntry(i);
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->code, expected[i].code) << i;
    EXPECT_EQ(entry->extension, expected[i].extension) << i;
    EXPECT_EQ(entry->usesFileIO, expected[i].usesFileIO) << i;
    EXPECT_EQ(entry->needsFileImage, expected[i].needsFileImage) << i;
  }
  auto codeOf = [](const char* path) {
    const int32_t index = RavBGFindDecoderByExtension(path);
    return index < 0 ? -1 : RavBGGetDecoderEntry(index)->code;
  };
  EXPECT_EQ(codeOf("photo.JPG"), 27);
  EXPECT_EQ(codeOf("xpcd"), 15);  // no dot needed
  // The end of the name has to match a whole extension: "a.tiff" ends in "iff", not "tif", and "g"
  // is shorter than any entry.
  EXPECT_EQ(codeOf("a.tiff"), -1);
  EXPECT_EQ(codeOf("g"), -1);
  // The answer is a position in the table, not a code: counting from 0, code 31 is entry 12.
  EXPECT_EQ(RavBGFindDecoderByCode(31), 12);
  EXPECT_EQ(RavBGFindDecoderByCode(2), -1);
}

TEST(RavBGDecodeNoExifDLL, OpensByContentAndRefusesCodesItCannotUse) {
  RavTestTempDir dir;
  const std::string tiff = dir.file("a.tiff");
  ASSERT_FALSE(RavTestWriteTiff(tiff, {}).empty());
  RavBGDecodeNoExifDLL bridge;
  EXPECT_EQ(bridge.Close(), kNotOpen);
  // The table has no "tiff" extension, so code 0 can find the decoder only by looking at the
  // content.
  ASSERT_EQ(bridge.OpenPath(tiff.c_str(), 0), 0);  // found by its byte-order mark
  EXPECT_NE(dynamic_cast<RavBGDtiffv34*>(bridge.GetCore()), nullptr);
  // A second open is refused even for the same file, and it leaves the first one open, as the next
  // line shows.
  EXPECT_EQ(bridge.OpenPath(tiff.c_str(), 31), kAlreadyOpen);
  EXPECT_EQ(bridge.IsOpen(), 1);
  ASSERT_EQ(bridge.Close(), 0);
  EXPECT_EQ(bridge.OpenPath(tiff.c_str(), 31), 0);
  bridge.Close();

  // Formats known only by extension are not found under another name.
  const char mag[] = "MAKI02  header of a paint file";
  const std::string renamed = dir.writeFile("picture.dat", mag, sizeof mag);
  EXPECT_EQ(bridge.OpenPath(renamed.c_str(), 0), kNoCore);
  EXPECT_EQ(bridge.GetCore(), nullptr);
  EXPECT_EQ(bridge.OpenPath(nullptr, 0), kBadArgument);

  const std::vector<uint8_t> bmp = RavTestMakeBmp(RavTestBmpPattern(4, 2, 24));
  RavBMRead_Mem memory;
  ASSERT_EQ(memory.Open(nullptr, bmp.data(), static_cast<int32_t>(bmp.size())), 0);
  RavBReadBGFio fio(&memory);
  // These codes can't be opened from a stream, and neither can 0, which names no decoder. Code 31
  // is refused too, although its table entry has usesFileIO set. A code that is not in the table
  // gets kNoCore instead.
  for (const int32_t code : {10, 15, 19, 21, 22, 27, 31, 0}) {
    EXPECT_EQ(bridge.OpenFio(&fio, code), kBadArgument) << code;
  }
  EXPECT_EQ(bridge.OpenFio(&fio, 2), kNoCore);
  EXPECT_EQ(bridge.OpenFio(nullptr, 1), kBadArgument);
  // The refusals above must leave the bridge closed, or this open would answer kAlreadyOpen.
  ASSERT_EQ(bridge.OpenFio(&fio, 1), 0);
  // A 24-bit image has neither palette nor masks, so the header stands alone.
  EXPECT_EQ(bridge.GetHeaderSize(0, -1), 40);
}

TEST(RavBGDecodeBase, BitmapHeadersSizeTheirTables) {
  using H = RavTestBmpHeader;
  struct Case {
    const char* name;
    RavTestBmpImage image;
    uint32_t compression;
    int32_t headerSize;
    uint32_t colours;
  };
  RavTestBmpLayout fields;
  fields.compression = 3;
  fields.masks[0] = 0xFF0000;
  fields.masks[1] = 0xFF00;
  fields.masks[2] = 0xFF;
  // The size is 40 bytes plus what follows the header: 16 colours of 4 bytes make 104, three masks
  // of 4 bytes make 52, and 256 colours make 1064.
  const Case cases[] = {
      {"16 colours", RavTestBmpPattern(5, 2, 4, 16), 0, 104, 16},
      {"32-bit fields", RavTestBmpPattern(5, 2, 32), 3, 52, 0},
      // 8 bits name 256 colours: the table has room for them, entries past
      // the palette black.
      {"8-bit, 16 colours", RavTestBmpPattern(5, 2, 8, 16), 0, 1064, 256},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RavTestBmpLayout layout = c.compression == 3 ? fields : RavTestBmpLayout{};
    layout.header = H::Info40;
    std::vector<uint8_t> file = RavTestMakeBmp(c.image, layout);
    // 72 dots per inch, stored per metre.
    const uint32_t perMetre = static_cast<uint32_t>(RavBGConvertResolution(1, 72, 2));
    // Byte 38 is the horizontal resolution: 14 bytes of file header, then 24 into the info header.
    std::memcpy(&file[38], &perMetre, 4);
    RavBMRead_Mem memory;
    ASSERT_EQ(memory.Open(nullptr, file.data(), static_cast<int32_t>(file.size())), 0);
    RavBReadBGFio fio(&memory);
    RavBGDbmp core(&fio);
    ASSERT_EQ(core.Open(), 0);
    const int32_t size = core.GetHeaderSize(0, -1);
    EXPECT_EQ(size, c.headerSize);
    // The filler makes any byte that GetBitmapInfo leaves unwritten show up as 0xAA in the checks
    // below.
    std::vector<uint8_t> info(static_cast<size_t>(size), 0xAA);
    ASSERT_EQ(core.GetBitmapInfo(info.data(), 0, -1), 0);
    BITMAPINFOHEADER header;
    std::memcpy(&header, info.data(), sizeof header);
    // The height is negative because the core hands out its rows top row first.
    EXPECT_EQ(header.biHeight, -c.image.height);
    EXPECT_EQ(header.biCompression, c.compression);
    EXPECT_EQ(header.biClrUsed, c.colours);
    // 72 / 0.0254 is 2834.6, and the expected value is the one cut off, not rounded up to 2835.
    EXPECT_EQ(header.biXPelsPerMeter, 2834);
    // Entries 16 to 255 occupy bytes 104 to 1063, and all of them must be zero. The condition on
    // the colour count skips the loop for the other cases.
    for (int32_t i = 40 + 4 * 16; c.colours == 256 && i < size; ++i) ASSERT_EQ(info[size_t(i)], 0) << i;
    if (c.compression == 3) {
      uint32_t masks[3];
      std::memcpy(masks, &info[40], 12);
      EXPECT_EQ(masks[0], 0xFF0000u);
    }
  }
}
