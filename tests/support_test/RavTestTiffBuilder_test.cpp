/*
 * Builds TIFF files with the builder and checks them from two sides: libtiff must read the images,
 * tags, sub-directories and directory chain back, and raw reads through RavZByteView must find
 * entries and values at the offsets the builder reports. The parameterised tests run once per byte
 * order. Offsets are asked for after a build or writeFile, and patches made after a first build
 * appear in the next one. A last test covers the temporary directory helper.
 */
#include "support/RavTestTiffBuilder.h"

#include <gtest/gtest.h>
#include <tiffio.h>

#include <cstring>
#include <filesystem>
#include <vector>

#include "support/RavTestTempDir.h"

namespace {

constexpr uint16_t kExifIfd = 34665;
constexpr uint16_t kSubIfds = 330;

// Byte i is seed + 7 i, wrapped to 8 bits, so seed 10 starts 10, 17, 24. The tests call it again
// with the same seed to get the expected strip.
std::vector<uint8_t> Ramp(size_t n, uint8_t seed) {
  std::vector<uint8_t> v(n);
  for (size_t i = 0; i < n; ++i) v[i] = static_cast<uint8_t>(seed + i * 7);
  return v;
}

// 8-bit grey image of width x rows in strips of rowsPerStrip rows.
void AddGreyImage(RavTestTiffBuilder& b, RavTestTiffBuilder::IfdId ifd, uint32_t width, uint32_t rows,
                  uint32_t rowsPerStrip, uint8_t seed) {
  b.setShorts(ifd, 256, {static_cast<uint16_t>(width)});
  b.setLongs(ifd, 257, {rows});
  // Eight bits, no compression, black as zero, one sample per pixel: with these a decoded strip
  // equals the stored bytes, whatever the file's byte order.
  b.setShorts(ifd, 258, {8});
  b.setShorts(ifd, 259, {1});
  b.setShorts(ifd, 262, {1});
  b.setShorts(ifd, 277, {1});
  b.setLongs(ifd, 278, {rowsPerStrip});
  std::vector<std::vector<uint8_t>> strips;
  for (uint32_t row = 0; row < rows; row += rowsPerStrip) {
    // The last strip may be short: 7 rows in strips of 3 give 3, 3 and 1, with ramp seeds 10, 13
    // and 16 when seed is 10.
    const uint32_t n = std::min(rowsPerStrip, rows - row);
    strips.push_back(Ramp(width * n, static_cast<uint8_t>(seed + row)));
  }
  b.setStrips(ifd, strips);
}

class RavTestTiffBuilderOrder : public RavTestTempDirFixture,
                                public ::testing::WithParamInterface<RavZByteOrder> {
 protected:
  // libtiff warns about tags it does not know; the handler is global to the process and is not put
  // back.
  static void SetUpTestSuite() { TIFFSetWarningHandler(nullptr); }
};

TEST_P(RavTestTiffBuilderOrder, LibtiffReadsStripsTagsSubIfdsAndChain) {
  RavTestTiffBuilder b(GetParam());
  const auto ifd0 = b.addIfd();
  AddGreyImage(b, ifd0, 16, 7, 3, 10);
  b.setAscii(ifd0, 270, "builder test");
  b.setRationals(ifd0, 282, {{300, 1}});
  // 600/2 must read as 300, which shows that the denominator is used.
  b.setRationals(ifd0, 283, {{600, 2}});
  b.setShorts(ifd0, 296, {2});
  const auto exif = b.addSubIfd(ifd0, kExifIfd);
  b.setRationals(exif, 33434, {{1, 125}});
  const auto subA = b.addSubIfd(ifd0, kSubIfds);
  // Both children hang on the same parent tag, so their offsets must come out as one entry of
  // count 2, though this call names the IFD type.
  const auto subB = b.addSubIfd(ifd0, kSubIfds, RavTestTiffType::Ifd);
  AddGreyImage(b, subA, 2, 2, 2, 50);
  AddGreyImage(b, subB, 3, 1, 1, 60);
  const auto ifd1 = b.addIfd();
  AddGreyImage(b, ifd1, 4, 2, 2, 90);

  const std::string path = tempFile("built.tif");
  ASSERT_TRUE(b.writeFile(path));

  TIFF* tif = TIFFOpen(path.c_str(), "r");
  ASSERT_NE(tif, nullptr);
  EXPECT_EQ(TIFFIsBigEndian(tif) != 0, GetParam() == RavZByteOrder::Big);
  uint32_t width = 0, length = 0;
  // TIFFGetField writes through untyped variadic pointers, so the variable types must match what
  // libtiff stores for the tag: 32 bits here, a 16-bit count and a pointer to 64-bit offsets for
  // the sub-directories.
  ASSERT_TRUE(TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &width));
  ASSERT_TRUE(TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &length));
  EXPECT_EQ(width, 16u);
  EXPECT_EQ(length, 7u);
  char* description = nullptr;
  ASSERT_TRUE(TIFFGetField(tif, TIFFTAG_IMAGEDESCRIPTION, &description));
  EXPECT_STREQ(description, "builder test");
  float xres = 0, yres = 0;
  ASSERT_TRUE(TIFFGetField(tif, TIFFTAG_XRESOLUTION, &xres));
  ASSERT_TRUE(TIFFGetField(tif, TIFFTAG_YRESOLUTION, &yres));
  EXPECT_EQ(xres, 300.0f);
  EXPECT_EQ(yres, 300.0f);

  ASSERT_EQ(TIFFNumberOfStrips(tif), 3u);
  for (uint32_t s = 0; s < 3; ++s) {
    const uint32_t rows = s < 2 ? 3 : 1;
    std::vector<uint8_t> strip(16 * rows);
    ASSERT_EQ(TIFFReadEncodedStrip(tif, s, strip.data(), static_cast<tmsize_t>(strip.size())),
              static_cast<tmsize_t>(strip.size()));
    EXPECT_EQ(strip, Ramp(16 * rows, static_cast<uint8_t>(10 + 3 * s))) << "strip " << s;
  }

  uint16_t subCount = 0;
  uint64_t* subOffsets = nullptr;
  ASSERT_TRUE(TIFFGetField(tif, TIFFTAG_SUBIFD, &subCount, &subOffsets));
  ASSERT_EQ(subCount, 2);
  EXPECT_EQ(subOffsets[0], b.ifdOffset(subA));
  EXPECT_EQ(subOffsets[1], b.ifdOffset(subB));
  // Copied out because the array belongs to libtiff and may not outlive the reading of another
  // directory.
  const uint64_t subBAt = subOffsets[1];

  uint64_t exifAt = 0;
  ASSERT_TRUE(TIFFGetField(tif, TIFFTAG_EXIFIFD, &exifAt));
  EXPECT_EQ(exifAt, b.ifdOffset(exif));

  ASSERT_TRUE(TIFFReadDirectory(tif));
  ASSERT_TRUE(TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &width));
  EXPECT_EQ(width, 4u);
  std::vector<uint8_t> strip(8);
  ASSERT_EQ(TIFFReadEncodedStrip(tif, 0, strip.data(), 8), 8);
  EXPECT_EQ(strip, Ramp(8, 90));
  // Two directories are on the main chain; the sub-directories are reached by offset, so the walk
  // ends here.
  EXPECT_FALSE(TIFFReadDirectory(tif));

  ASSERT_TRUE(TIFFSetSubDirectory(tif, subBAt));
  ASSERT_TRUE(TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &width));
  EXPECT_EQ(width, 3u);

  ASSERT_TRUE(TIFFReadEXIFDirectory(tif, exifAt));
  float exposure = 0;  // libtiff hands this rational out as a float
  ASSERT_TRUE(TIFFGetField(tif, EXIFTAG_EXPOSURETIME, &exposure));
  EXPECT_NEAR(exposure, 1.0 / 125, 1e-7);
  TIFFClose(tif);
}

// Every TIFF type: entry type and count, inline when at most 4 bytes, and the
// first and last values read back in the file's byte order.
TEST_P(RavTestTiffBuilderOrder, EncodesEveryType) {
  RavTestTiffBuilder b(GetParam());
  const auto ifd = b.addIfd();
  // Expected entry, with values as raw bits widened without sign: -2 as a 16-bit value is 0xFFFE,
  // not a negative 64-bit number.
  struct Case {
    uint16_t tag;
    uint16_t type;
    uint32_t count;
    uint64_t first;  // bits of the first value (both halves for rationals)
    uint64_t last;
  };
  b.setBytes(ifd, 1001, {1, 2, 3, 4});
  b.setAscii(ifd, 1002, "abcd");
  b.setShorts(ifd, 1003, {0x1234, 0xFFEE});
  b.setLongs(ifd, 1004, {0x89ABCDEF});
  b.setRationals(ifd, 1005, {{3, 4}, {5, 6}});
  b.setBytes(ifd, 1006, {0x80, 0x7F, 0xFF}, RavTestTiffType::SByte);
  b.setBytes(ifd, 1007, {9, 8, 7, 6, 5}, RavTestTiffType::Undefined);
  b.setSShorts(ifd, 1008, {-2, 3, -4});
  b.setSLongs(ifd, 1009, {-5});
  b.setSRationals(ifd, 1010, {{-1, 3}});
  b.setFloats(ifd, 1011, {1.5f, -2.0f});
  b.setDoubles(ifd, 1012, {0.1});
  b.setIfdOffsets(ifd, 1013, {8});
  float f15 = 1.5f, fm2 = -2.0f;
  double d01 = 0.1;
  uint32_t f15Bits, fm2Bits;
  uint64_t d01Bits;
  std::memcpy(&f15Bits, &f15, 4);
  std::memcpy(&fm2Bits, &fm2, 4);
  std::memcpy(&d01Bits, &d01, 8);
  // The text counts its closing NUL, so four letters give count 5, a last value of 0 and storage
  // outside the entry.
  const Case cases[] = {
      {1001, 1, 4, 1, 4},
      {1002, 2, 5, 'a', 0},
      {1003, 3, 2, 0x1234, 0xFFEE},
      {1004, 4, 1, 0x89ABCDEF, 0x89ABCDEF},
      {1005, 5, 2, (3ULL << 32) | 4, (5ULL << 32) | 6},
      {1006, 6, 3, 0x80, 0xFF},
      {1007, 7, 5, 9, 5},
      {1008, 8, 3, 0xFFFE, 0xFFFC},
      {1009, 9, 1, 0xFFFFFFFB, 0xFFFFFFFB},
      {1010, 10, 1, (0xFFFFFFFFULL << 32) | 3, (0xFFFFFFFFULL << 32) | 3},
      {1011, 11, 2, f15Bits, fm2Bits},
      {1012, 12, 1, d01Bits, d01Bits},
      {1013, 13, 1, 8, 8},
  };
  const std::vector<uint8_t> file = b.build();
  RavZByteView view(file.data(), file.size());
  const RavZByteOrder o = GetParam();
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "tag " << c.tag);
    const uint64_t entry = b.entryOffset(ifd, c.tag);
    ASSERT_NE(entry, RavTestTiffBuilder::kNone);
    uint16_t tag = 0, type = 0;
    uint32_t count = 0;
    ASSERT_TRUE(view.readAt(entry, o, tag));
    ASSERT_TRUE(view.readAt(entry + 2, o, type));
    ASSERT_TRUE(view.readAt(entry + 4, o, count));
    EXPECT_EQ(tag, c.tag);
    EXPECT_EQ(type, c.type);
    EXPECT_EQ(count, c.count);
    const uint32_t size = RavTestTiffTypeSize(type);
    const uint64_t values = b.valueOffset(ifd, c.tag);
    // An entry is tag, type, count and then 4 bytes at +8, which hold the values themselves if
    // they fit: two shorts do, five bytes do not and leave an offset, which TIFF wants even.
    if (size * count <= 4) {
      EXPECT_EQ(values, entry + 8);
    } else {
      uint32_t offset = 0;
      ASSERT_TRUE(view.readAt(entry + 8, o, offset));
      EXPECT_EQ(offset, values);
      EXPECT_EQ(values % 2, 0u);
    }
    auto valueAt = [&](uint64_t at) -> uint64_t {
      // The halves are read apart because byte order applies to each 32-bit number; one 64-bit
      // read of a little-endian file would swap numerator and denominator.
      if (type == 5 || type == 10) {
        uint32_t num = 0, den = 0;
        EXPECT_TRUE(view.readAt(at, o, num) && view.readAt(at + 4, o, den));
        return (uint64_t{num} << 32) | den;
      }
      uint64_t v = 0;
      switch (size) {
        case 1: { uint8_t x = 0; EXPECT_TRUE(view.readAt(at, o, x)); v = x; break; }
        case 2: { uint16_t x = 0; EXPECT_TRUE(view.readAt(at, o, x)); v = x; break; }
        case 4: { uint32_t x = 0; EXPECT_TRUE(view.readAt(at, o, x)); v = x; break; }
        default: { EXPECT_TRUE(view.readAt(at, o, v)); break; }
      }
      return v;
    };
    EXPECT_EQ(valueAt(values), c.first);
    EXPECT_EQ(valueAt(values + uint64_t{size} * (count - 1)), c.last);
  }
  // Entries are sorted by tag.
  EXPECT_LT(b.entryOffset(ifd, 1001), b.entryOffset(ifd, 1013));
}

INSTANTIATE_TEST_SUITE_P(ByteOrders, RavTestTiffBuilderOrder,
                         ::testing::Values(RavZByteOrder::Little, RavZByteOrder::Big),
                         [](const ::testing::TestParamInfo<RavZByteOrder>& info) {
                           // Names the runs Big and Little instead of by index.
                           return info.param == RavZByteOrder::Big ? std::string("Big") : std::string("Little");
                         });

TEST(RavTestTiffBuilder, HostileVariantsKeepTheLayout) {
  RavTestTiffBuilder b(RavZByteOrder::Big);
  const auto ifd0 = b.addIfd();
  AddGreyImage(b, ifd0, 8, 2, 2, 1);
  const auto blob = b.addBlob({0xFF, 0xD8, 0xFF, 0xD9});
  b.setBlobOffsetTag(ifd0, 513, blob);
  const std::vector<uint8_t> clean = b.build();
  // The strip is 8 x 2 = 16 bytes, and the blob must start after it.
  ASSERT_GE(b.blobOffset(blob), b.stripOffset(ifd0, 0) + 16);
  RavZByteView view(clean.data(), clean.size());
  uint32_t blobAt = 0;
  ASSERT_TRUE(view.readAt(b.valueOffset(ifd0, 513), RavZByteOrder::Big, blobAt));
  EXPECT_EQ(blobAt, b.blobOffset(blob));
  uint32_t stripAt = 0;
  ASSERT_TRUE(view.readAt(b.valueOffset(ifd0, 273), RavZByteOrder::Big, stripAt));
  EXPECT_EQ(stripAt, b.stripOffset(ifd0, 0));

  // A next-IFD link pointing at itself, a count patched huge, bytes far out,
  // then the file cut short.
  const uint64_t link = b.nextLinkOffset(ifd0);
  // Patches go in by file offset, so the offsets come from the layout already built, and the next
  // build must not move it.
  b.patchU32(link, static_cast<uint32_t>(b.ifdOffset(ifd0)));
  // Bytes 4 to 7 of an entry are its count; tag 279 holds the strip byte counts.
  b.patchU32(b.entryOffset(ifd0, 279) + 4, 0xFFFFFFFF);
  // One byte placed 10 past the end makes the file 11 bytes longer.
  b.putBytes(clean.size() + 10, {0xAB});
  std::vector<uint8_t> hostile = b.build();
  ASSERT_EQ(hostile.size(), clean.size() + 11);
  EXPECT_EQ(hostile.back(), 0xAB);
  RavZByteView h(hostile.data(), hostile.size());
  uint32_t v = 0;
  ASSERT_TRUE(h.readAt(link, RavZByteOrder::Big, v));
  EXPECT_EQ(v, b.ifdOffset(ifd0));
  ASSERT_TRUE(h.readAt(b.entryOffset(ifd0, 279) + 4, RavZByteOrder::Big, v));
  EXPECT_EQ(v, 0xFFFFFFFFu);
  EXPECT_TRUE(std::equal(clean.begin(), clean.begin() + 8, hostile.begin()));

  // The cut lies before the byte added past the end, and the size shows that the cut wins.
  b.cutAt(b.stripOffset(ifd0, 0) + 3);
  EXPECT_EQ(b.build().size(), b.stripOffset(ifd0, 0) + 3);

  // Unsorted entries keep the order they were set in.
  RavTestTiffBuilder u;
  const auto i = u.addIfd();
  u.setShorts(i, 300, {1});
  u.setShorts(i, 100, {1});
  // Called after the entries are in, it still governs the build that follows.
  u.setSortTags(false);
  u.build();
  EXPECT_LT(u.entryOffset(i, 300), u.entryOffset(i, 100));
}

TEST(RavTestTempDir, MadeUniqueAndRemovedWithItsContents) {
  std::string kept;
  {
    RavTestTempDir a, b;
    ASSERT_FALSE(a.path().empty());
    EXPECT_NE(a.path(), b.path());
    EXPECT_TRUE(std::filesystem::is_directory(a.path()));
    const uint8_t bytes[3] = {1, 2, 3};
    a.writeFile("x.bin", bytes, sizeof(bytes));
    std::filesystem::create_directory(a.file("sub"));
    a.writeFile("sub/y.bin", bytes, sizeof(bytes));
    EXPECT_EQ(std::filesystem::file_size(a.file("sub/y.bin")), 3u);
    // The path is copied because both directories are destroyed at the closing brace, after which
    // it must be gone together with its nested file.
    kept = a.path();
  }
  EXPECT_FALSE(std::filesystem::exists(kept));
}

}  // namespace
