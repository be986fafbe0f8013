/*
 * Checks the TIFF decoder core, the readers built on top of it and the small parser for TIFF
 * headers and IFDs. Images of up to 8 bits a sample are read through the engine's image-file
 * reader at 32 bits and compared with what tiff2rgba makes of the same file. Deeper images,
 * refusals, colour maps and limits are tested on the core directly. The parser tests build their
 * bytes in memory and pass them through MemoryFio, so cut and odd files need no disk.
 */
#include "RavBG3/RavBGDtiffv34.h"

#include <gtest/gtest.h>
#include <tiffio.h>

#include <cstring>
#include <vector>

#include "RavBG3/RavBGDecodeNoExifDLL.h"
#include "RavBG3/RavBGIOR_G3NoExifDLL.h"
#include "RavBG3/RavBTiffStructure.h"
#include "imagefileio/RavNImageFileIO.h"
#include "support/RavTestImageFiles.h"
#include "support/RavTestTempDir.h"
#include "support/RavTestTiffBuilder.h"

using namespace RavBGStatus;

namespace {

class RavBGDtiffv34Files : public RavTestTempDirFixture {
 protected:
  // Rows of the file read by path through the engine's image-file reader,
  // as red, green, blue, alpha.
  bool ReadThroughEngine(const std::string& path, RavTestRgbaImage& image) {
    // The reader is given pointers to these two objects, so they are declared first and outlive
    // it.
    RavBMDeviceAccess devices;
    RavBGIORAccessAllNoExifDLL readers;
    RavNImageFileIORead reader(&devices, &readers, 0);
    if (reader.Open(path.c_str()) != 0) return false;
    RavNImageFileIOLayerInfo info;
    if (reader.GetLayerInfo(&info, 0) != 0) return false;
    info.GetLayerSize(&image.width, &image.height, -1);
    // Asking for 32 bits makes the rows four bytes a pixel whatever the file's depth, which the
    // loop below depends on.
    if (reader.BeginRead(32, 0, -1) != 0) return false;
    image.pixels.clear();
    for (int32_t y = 0; y < image.height; ++y) {
      const uint8_t* row = reader.ReadLine();
      if (row == nullptr) return false;
      for (int32_t x = 0; x < image.width; ++x) {
        const uint8_t* p = row + 4 * x;
        // The pixels are copied out of the reader's row before the next ReadLine, so nothing here
        // holds on to the pointer.
        image.pixels.insert(image.pixels.end(), {p[2], p[1], p[0], p[3]});
      }
    }
    reader.EndRead();
    return reader.Close() == 0;
  }

  void ExpectEqualToTiff2Rgba(const std::string& path) {
    const std::string reference = tempFile("reference.tif");
    // tiff2rgba converts with libtiff's own RGBA code, so the expected colours do not come from
    // the code under test. The reference is written uncompressed.
    ASSERT_EQ(RavTestRun("tiff2rgba -c none '" + path + "' '" + reference + "'"), 0);
    RavTestRgbaImage expected;
    RavTestRgbaImage got;
    ASSERT_TRUE(RavTestReadTiffRgba(reference, expected));
    ASSERT_TRUE(ReadThroughEngine(path, got));
    ASSERT_EQ(got.width, expected.width);
    ASSERT_EQ(got.height, expected.height);
    // All four channels are compared; a file without alpha must therefore read as opaque on our
    // side too.
    EXPECT_EQ(got.pixels, expected.pixels);
  }
};

// Palette map of 256 entries whose 8-bit colour is c, stored as c * factor.
std::vector<uint16_t> Map(uint32_t factor) {
  // A TIFF colour map holds all reds, then all greens, then all blues, so each channel starts 256
  // entries after the last.
  std::vector<uint16_t> map(3 * 256);
  for (uint32_t i = 0; i < 256; ++i) {
    // For i = 1 red is 10: factor 257 stores 0x0A0A and factor 256 stores 0x0A00, with the same
    // high byte. The largest value, 255 * 257 = 65535, still fits 16 bits.
    map[i] = static_cast<uint16_t>(((i * 7 + 3) & 0xFF) * factor);
    map[256 + i] = static_cast<uint16_t>(((255 - i) & 0xFF) * factor);
    map[512 + i] = static_cast<uint16_t>(((i * 29) & 0xFF) * factor);
  }
  return map;
}

}  // namespace

TEST_F(RavBGDtiffv34Files, LibtiffFilesReadEqualToTiff2Rgba) {
  struct Case {
    const char* name;
    RavTestTiffLayout layout;
  };
  // The 1-bit images are 13 pixels wide, so their rows end inside the second byte. The last field
  // before the map selects big-endian files, and the two palette cases differ only in how the
  // colours are scaled.
  const Case cases[] = {
      {"1-bit white is zero", {13, 4, 1, 1, PHOTOMETRIC_MINISWHITE, 1, false, {}}},
      {"1-bit black is zero", {13, 4, 1, 1, PHOTOMETRIC_MINISBLACK, 1, false, {}}},
      {"8-bit grey", {7, 5, 1, 8, PHOTOMETRIC_MINISBLACK, 1, false, {}}},
      {"palette c*257", {7, 5, 1, 8, PHOTOMETRIC_PALETTE, 1, false, Map(257)}},
      {"palette c*256", {7, 5, 1, 8, PHOTOMETRIC_PALETTE, 1, false, Map(256)}},
      {"24-bit RGB II", {5, 3, 3, 8, PHOTOMETRIC_RGB, 1, false, {}}},
      {"24-bit RGB MM", {5, 3, 3, 8, PHOTOMETRIC_RGB, 1, true, {}}},
      {"24-bit RGB PackBits", {9, 6, 3, 8, PHOTOMETRIC_RGB, COMPRESSION_PACKBITS, false, {}}},
      {"8-bit grey PackBits MM", {9, 6, 1, 8, PHOTOMETRIC_MINISBLACK, COMPRESSION_PACKBITS, true, {}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = tempFile("case.tif");
    // The writer returns the sample rows it stored; an empty result means that there is no file to
    // compare.
    ASSERT_FALSE(RavTestWriteTiff(path, c.layout).empty());
    ExpectEqualToTiff2Rgba(path);
  }
}

TEST_F(RavBGDtiffv34Files, ImageMagickFilesReadEqualToTiff2Rgba) {
  for (const char* type : {"TrueColor", "Grayscale", "Palette", "Bilevel"}) {
    SCOPED_TRACE(type);
    const std::string path = tempFile(std::string(type) + ".tif");
    // Compression is switched off explicitly, so the file does not depend on the tool's default;
    // the core takes only some schemes.
    ASSERT_EQ(RavTestRun(std::string("convert-im6.q16 -size 7x40 gradient:red-blue -depth 8 -type ") + type +
                         " -compress none '" + path + "'"),
              0);
    ExpectEqualToTiff2Rgba(path);
  }
}

// Grey of 12 and 16 bits and RGB of 16 bits a sample go straight to the core, since the reader
// class refuses deep images. The core must hand the samples out unreduced, each layout with its
// own format number.
TEST_F(RavBGDtiffv34Files, DeepGreyAndRgbKeepTheirSamples) {
  struct Case {
    uint16_t samples;
    uint16_t bits;
    int32_t outBits;
    int32_t format;
  };
  for (const Case c : {Case{1, 12, 12, 264}, Case{1, 16, 16, 263}, Case{3, 16, 48, 265}}) {
    SCOPED_TRACE(c.outBits);
    RavTestTiffLayout layout{5, 3, c.samples, c.bits, PHOTOMETRIC_MINISBLACK, 1, true, {}};
    if (c.samples == 3) layout.photometric = PHOTOMETRIC_RGB;
    const std::string path = tempFile("deep.tif");
    const std::vector<uint8_t> lines = RavTestWriteTiff(path, layout);
    ASSERT_FALSE(lines.empty());
    RavBGDtiffv34 core(path.c_str());
    ASSERT_EQ(core.Open(), 0);
    int32_t rowBytes = 0;
    int32_t bits = 0;
    int32_t format = 0;
    ASSERT_EQ(core.GetImageInfo(nullptr, nullptr, &rowBytes, &bits, &format, 0, -1), 0);
    EXPECT_EQ(bits, c.outBits);
    EXPECT_EQ(format, c.format);
    ASSERT_EQ(core.BeginLines(0, -1), 0);
    // The writer returned three rows end to end. At width 5 a row takes 60 bits, so 8 bytes, for
    // 12-bit grey, 10 bytes for 16-bit grey and 30 for RGB.
    const size_t lineBytes = lines.size() / 3;
    // Filled with 0xAA so that padding the core leaves untouched in the first row is seen; a
    // zeroed buffer would hide it.
    std::vector<uint8_t> row(static_cast<size_t>(rowBytes), 0xAA);
    for (int y = 0; y < 3; ++y) {
      ASSERT_EQ(core.ReadLine(row.data()), 0);
      // Big-endian files too: the samples as libtiff took them.
      EXPECT_EQ(std::vector<uint8_t>(row.begin(), row.begin() + static_cast<long>(lineBytes)),
                std::vector<uint8_t>(lines.begin() + static_cast<long>(lineBytes * y),
                                     lines.begin() + static_cast<long>(lineBytes * (y + 1))));
      for (size_t i = lineBytes; i < row.size(); ++i) EXPECT_EQ(row[i], 0) << "padding byte " << i;
    }
    EXPECT_EQ(core.ReadLine(row.data()), kPastEnd);
    EXPECT_EQ(core.SeekLine(3), kBadArgument);
    EXPECT_EQ(core.SeekLine(-1), kBadArgument);
    // Running past the end is not final; a seek back makes rows readable again.
    ASSERT_EQ(core.SeekLine(2), 0);
    EXPECT_EQ(core.ReadLine(row.data()), 0);
  }
}

TEST_F(RavBGDtiffv34Files, RefusesVariantsItDoesNotDecode) {
  struct Case {
    const char* name;
    RavTestTiffLayout layout;
  };
  // Each case steps outside the accepted set in compression, sample depth or number of samples,
  // while the rest of the layout stays ordinary.
  const Case cases[] = {
      {"LZW", {5, 3, 1, 8, PHOTOMETRIC_MINISBLACK, COMPRESSION_LZW, false, {}}},
      {"deflate", {5, 3, 1, 8, PHOTOMETRIC_MINISBLACK, COMPRESSION_ADOBE_DEFLATE, false, {}}},
      {"JPEG", {16, 16, 3, 8, PHOTOMETRIC_RGB, COMPRESSION_JPEG, false, {}}},
      {"CMYK", {5, 3, 4, 8, PHOTOMETRIC_SEPARATED, 1, false, {}}},
      {"2-bit", {5, 3, 1, 2, PHOTOMETRIC_MINISBLACK, 1, false, {}}},
      {"4-bit", {5, 3, 1, 4, PHOTOMETRIC_MINISBLACK, 1, false, {}}},
      {"RGBA", {5, 3, 4, 8, PHOTOMETRIC_RGB, 1, false, {}}},
      {"3 x 1 bit", {5, 3, 3, 1, PHOTOMETRIC_RGB, 1, false, {}}},
      {"3 x 12 bits", {5, 3, 3, 12, PHOTOMETRIC_RGB, 1, false, {}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = tempFile("refused.tif");
    ASSERT_FALSE(RavTestWriteTiff(path, c.layout).empty());
    RavBGDtiffv34 core(path.c_str());
    EXPECT_EQ(core.Open(), kUnsupported);
    // A refused file must not leave the core half open.
    EXPECT_EQ(core.IsOpen(), 0);
  }
}

TEST_F(RavBGDtiffv34Files, ColourMapsAreTakenInTheirRange) {
  // Values above 255 are 16-bit: the high byte; a map that stays below 256
  // was written as 8-bit values.
  struct Case {
    uint16_t value;
    uint8_t expected;
  };
  // 0x1234 is above 255, so the map counts as 16-bit and the colour is 0x1234 >> 8 = 0x12. 0x00C8
  // is the largest value of its map and is taken as it is; its high byte would give 0.
  for (const Case c : {Case{0x1234, 0x12}, Case{0x00C8, 0xC8}}) {
    // A 1-bit palette has two entries, so the map is two reds, two greens and two blues.
    std::vector<uint16_t> map(3 * 2, 0);
    map[1] = c.value;  // red of entry 1
    const std::string path = tempFile("map.tif");
    ASSERT_FALSE(RavTestWriteTiff(path, {4, 1, 1, 1, PHOTOMETRIC_PALETTE, 1, false, map}).empty());
    RavBGDtiffv34 core(path.c_str());
    ASSERT_EQ(core.Open(), 0);
    ASSERT_EQ(core.GetPaletteCount(0, -1), 2);
    uint8_t palette[8] = {};
    ASSERT_EQ(core.GetPalette(palette, 0, -1), 0);
    // Entry 1 starts at byte 4, and red is the third byte of an entry.
    EXPECT_EQ(palette[4 + 2], c.expected);
  }
}

TEST_F(RavBGDtiffv34Files, ReaderRefusesDeepImagesAndReopensAfterCloseFile) {
  const std::string deep = tempFile("deep.tif");
  ASSERT_FALSE(RavTestWriteTiff(deep, {4, 2, 1, 16, PHOTOMETRIC_MINISBLACK, 1, false, {}}).empty());
  const std::string rgb = tempFile("rgb.tif");
  ASSERT_FALSE(RavTestWriteTiff(rgb, {4, 2, 3, 8, PHOTOMETRIC_RGB, 1, false, {}}).empty());
  RavBGIOR_G3NoExifDLL reader(31);
  const RavBFilePath deepPath(deep.c_str());
  // The core can decode 16-bit grey, but this reader turns it down and drops the core it had
  // opened.
  EXPECT_EQ(reader.OpenFile(&deepPath, nullptr, 0), -1);
  EXPECT_EQ(reader.GetBridge()->GetCore(), nullptr);  // closed and gone

  // A file opened over the byte reader: closing the file closes the core
  // before the adaptor goes, so the same reader opens again.
  const std::vector<uint8_t> bytes = [&] {
    RavBMRead_MSDOS file;
    file.Open(rgb.c_str(), nullptr, 0);
    std::vector<uint8_t> data(static_cast<size_t>(file.GetSize()));
    int32_t got = 0;
    file.Read(file.GetSize(), &got, data.data());
    return data;
  }();
  RavBMRead_Mem memory;
  ASSERT_EQ(memory.Open(nullptr, bytes.data(), static_cast<int32_t>(bytes.size())), 0);
  RavBGIOR_G3NoExifDLL streamReader(1);
  streamReader.SetByteReader(&memory);
  EXPECT_EQ(streamReader.OpenFile(nullptr, nullptr, 0), -1);  // not a bitmap
  // The reader that refused the deep file now opens the RGB file twice. The second round can pass
  // only if Close and CloseFile have reset what the first one set up.
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    const RavBFilePath path(rgb.c_str());
    ASSERT_EQ(reader.OpenFile(&path, nullptr, 0), 0);
    EXPECT_EQ(reader.SelectImage(0), 0);
    EXPECT_EQ(reader.GetWidth(), 4);
    EXPECT_EQ(reader.SetRowOrder(2), -3);
    EXPECT_EQ(reader.SetRowOrder(1), 0);
    ASSERT_EQ(reader.BeginRead(), 0);
    int32_t got = 0;
    // Five rows are asked for and the image has two: the call succeeds and reports 2. Once no row
    // is left the result is null, so callers must go by the count and not by their request.
    ASSERT_NE(reader.ReadLines(5, &got, nullptr), nullptr);
    EXPECT_EQ(got, 2);
    EXPECT_EQ(reader.ReadLines(1, &got, nullptr), nullptr);
    EXPECT_EQ(reader.EndRead(), 0);
    EXPECT_EQ(reader.Close(), 0);
    EXPECT_EQ(reader.CloseFile(), 0);
  }
}

TEST(RavBGIOR_G3NoExifDLL, EveryCodeAnswersTheSameClassTag) {
  // The tag does not depend on the code passed to the constructor, and it is available before any
  // file is opened.
  for (const int32_t code : {0, 12, 14, 19, 21, 22, 25, 31}) {
    RavBGIOR_G3NoExifDLL reader(code);
    char tag[260] = {};
    ASSERT_EQ(reader.GetClassTag(tag), 0);
    EXPECT_STREQ(tag, "TIFF[*.tif]");
    RavBFormatValue value;
    EXPECT_EQ(reader.EnumFormatStrings(2, &value), 0);  // no core, no property 17: still 0
  }
}

// The minimal structure reader.

namespace {

// A read-only file over a byte vector. Seek refuses targets outside 0 to the size and Read clamps
// its count, so position stays at or below the size and the subtraction in Read cannot wrap.
struct MemoryFio : RavZBGFioBase {
  explicit MemoryFio(std::vector<uint8_t> bytes) : data(std::move(bytes)) {}
  // With dst the bytes are copied; with only out the caller gets a pointer into data, valid while
  // the vector is unchanged; with neither the bytes are skipped. The position moves in all three
  // cases, and a short count signals the end.
  uint32_t Read(void* dst, uint32_t n, const void** out) override {
    const uint32_t left = static_cast<uint32_t>(data.size()) - position;
    if (n > left) n = left;
    if (dst != nullptr) {
      std::memcpy(dst, data.data() + position, n);
    } else if (out != nullptr) {
      *out = data.data() + position;
    }
    position += n;
    return n;
  }
  uint32_t Write(const void*, uint32_t) override { return 0; }
  int32_t Seek(int32_t offset, int32_t origin) override {
    // Origin 0 counts from the start, 2 from the end and other values from the current position.
    // The sum is made in 64 bits, so a large offset cannot overflow before the range check.
    const int64_t base = origin == 0 ? 0 : origin == 2 ? int64_t(data.size()) : int64_t{position};
    const int64_t next = base + offset;
    // The end itself is a valid target. A refused seek leaves the position as it was.
    if (next < 0 || next > int64_t(data.size())) return -1;
    position = static_cast<uint32_t>(next);
    return 0;
  }
  uint32_t GetSize() override { return static_cast<uint32_t>(data.size()); }
  uint32_t Tell() override { return position; }
  std::vector<uint8_t> data;
  uint32_t position = 0;
};

TEST_F(RavBGDtiffv34Files, ImagesAboveTheCallersLimitsAreRefused) {
  const std::string path = tempFile("limits.tif");
  ASSERT_FALSE(RavTestWriteTiff(path, {5, 3, 1, 8, PHOTOMETRIC_MINISBLACK, 1, false, {}}).empty());
  // The image has 5 * 3 = 15 pixels: a limit of 15 lets it through and 14 does not, so the limit
  // is inclusive.
  for (const int64_t maxPixels : {int64_t{15}, int64_t{14}}) {
    RavBGDtiffv34 core(path.c_str());
    RavZDecodeLimits limits;
    limits.maxPixels = maxPixels;
    // Limits have to be set before Open, since Open is what applies them.
    core.SetLimits(limits);
    EXPECT_EQ(core.Open(), maxPixels == 15 ? 0 : kUnsupported) << maxPixels;
  }
}

}  // namespace

TEST(RavBTiffStructure, ReadsHeaderIfdsAndTheLastExifPointer) {
  // Two EXIF pointers: the second is made under another tag and renamed.
  RavTestTiffBuilder builder(RavZByteOrder::Big);
  const auto ifd0 = builder.addIfd();
  builder.setShorts(ifd0, 256, {7});
  const auto exifA = builder.addSubIfd(ifd0, 34665);
  builder.setShorts(exifA, 0x9000, {1});
  const auto exifB = builder.addSubIfd(ifd0, 34666);
  builder.setShorts(exifB, 0x9001, {2});
  builder.setShorts(exifB, 0x9002, {3});
  // This first build lays the file out, which gives entryOffset a position to patch. The renamed
  // entry had the higher tag and so follows the genuine one.
  builder.build();
  builder.patchU16(builder.entryOffset(ifd0, 34666), 34665);
  MemoryFio single(builder.build());

  RavBTiffStructure structure;
  ASSERT_EQ(RavBTiffReadStructure(structure, &single), 1);
  EXPECT_EQ(structure.header.byteOrder, kRavBTiffBig);
  EXPECT_EQ(structure.header.magic, 42);
  EXPECT_EQ(structure.ifd1.entryCount, 0);  // IFD0 names no next IFD
  // The first EXIF IFD has one entry and the second has two, so the count tells which was kept.
  EXPECT_EQ(structure.exif.entryCount, 2);  // the last pointer wins
  ASSERT_NE(RavBTiffGetEntry(structure.ifd0, 0), nullptr);
  // The field holds the bytes 00 07 00 00; read as one big-endian number that is 0x00070000, and
  // the shift by 16 brings back 7.
  EXPECT_EQ(RavBTiffGetEntry(structure.ifd0, 0)->valueOrOffset >> 16, 7u);  // a SHORT fills the high bytes (MM)
  EXPECT_EQ(RavBTiffGetEntry(structure.ifd0, 99), nullptr);

  RavTestTiffBuilder chained;
  const auto first = chained.addIfd();
  chained.setLongs(first, 256, {1});
  const auto second = chained.addIfd();
  chained.setLongs(second, 257, {2});
  // A second top-level IFD is linked from the first, and the parser delivers it as ifd1.
  MemoryFio two(chained.build());
  RavBTiffStructure withNext;
  ASSERT_EQ(RavBTiffReadStructure(withNext, &two), 1);
  ASSERT_EQ(withNext.ifd1.entryCount, 1);
  EXPECT_EQ(withNext.ifd1.entries[0].tag, 257);
}

TEST(RavBTiffStructure, CutIfdKeepsTheEntriesThatCame) {
  RavTestTiffBuilder builder;
  const auto ifd0 = builder.addIfd();
  for (uint16_t tag = 256; tag < 262; ++tag) builder.setShorts(ifd0, tag, {tag});
  std::vector<uint8_t> bytes = builder.build();
  // Cut inside the fourth entry.
  bytes.resize(builder.ifdOffset(ifd0) + 2 + 12 * 3 + 5);
  MemoryFio cut(bytes);
  RavBTiffStructure structure;
  // The result is 0 although ifd0 has been filled: entries 256, 257 and 258 stay usable, and
  // entryCount says how many came rather than how many were promised.
  EXPECT_EQ(RavBTiffReadStructure(structure, &cut), 0);
  ASSERT_EQ(structure.ifd0.entryCount, 3);
  EXPECT_EQ(structure.ifd0.entries[2].tag, 258);
  // Three bytes end inside the magic number, before any IFD offset.
  MemoryFio shortHeader(std::vector<uint8_t>{'I', 'I', 42});
  EXPECT_EQ(RavBTiffReadStructure(structure, &shortHeader), 0);
}
