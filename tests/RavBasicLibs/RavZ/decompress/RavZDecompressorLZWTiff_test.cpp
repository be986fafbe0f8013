/*
 * Checks the TIFF LZW strip decoder against three sources: strips written by libtiff and tiffcp,
 * strips from the tests' own encoder, and code sequences packed by hand to reach one table state
 * each. A test describes the image with SetDescription, passes a compressed strip and its index to
 * DecodeStrip, and on status 0 compares GetOutput over GetOutputSize bytes; -1 means the strip was
 * refused. One decoder may take many strips and several descriptions in turn, and a new
 * description applies to the strips decoded after it.
 */
#include "RavZ/decompress/RavZDecompressorLZWTiff.h"

#include <gtest/gtest.h>
#include <tiffio.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "support/RavTestImageFiles.h"
#include "support/RavTestTempDir.h"
#include "support/lzw_encoder.h"

namespace {

using Desc = RavZDecompressorLZWTiff::Description;

// The defaults mean interleaved samples (planar 1) and no differencing (predictor 1). Byte order
// is not a parameter: a caller whose file is big-endian sets bigEndian on the result before
// SetDescription.
Desc MakeDesc(int32_t width, int32_t length, int32_t bits, int32_t spp, int32_t rps, int32_t planar = 1,
              int32_t predictor = 1) {
  Desc d;
  d.width = width;
  d.length = length;
  d.bitsPerSample = bits;
  d.samplesPerPixel = spp;
  d.rowsPerStrip = rps;
  d.planar = planar;
  d.predictor = predictor;
  return d;
}

// Image bytes with runs (long strings, repeated codes) and noise.
std::vector<uint8_t> Pattern(size_t n, uint32_t seed) {
  // The result depends only on n and seed, so a failure repeats exactly. Of every three 97-byte
  // blocks the first is a slow ramp holding each value for up to 11 bytes (bytes 0 to 10 are 0, 11
  // to 21 are 1), and the other two are noise limited to 0..15.
  std::vector<uint8_t> v(n);
  uint32_t x = seed;
  for (size_t i = 0; i < n; ++i) {
    x = x * 1664525u + 1013904223u;
    v[i] = (i / 97) % 3 == 0 ? static_cast<uint8_t>(i / 11) : static_cast<uint8_t>(x >> 24 & 0x0F);
  }
  return v;
}

// One file layout. Planar 2 stores each sample in its own plane, and predictor 2 stores each
// sample as its difference from the same sample of the pixel to its left.
struct LibtiffCase {
  int bits, spp, planar, predictor;
  bool big = false;  // written "MM"
};

// libtiff hands decoded samples out in the machine's order (little-endian
// here); the decompressor keeps the file's order.  Swaps every sample of a
// big-endian file's rows so the two can be compared.
void ToFileOrder(std::vector<uint8_t>& bytes, int bits, bool big) {
  const size_t n = static_cast<size_t>(bits / 8);
  if (!big || n < 2) return;
  // The step is one whole sample, so the 16-bit bytes 34 12 become 12 34. The bound leaves a
  // trailing part of a sample alone.
  for (size_t i = 0; i + n <= bytes.size(); i += n) std::reverse(bytes.begin() + i, bytes.begin() + i + n);
}

class LzwAgainstLibtiff : public ::testing::TestWithParam<LibtiffCase> {};

TEST_P(LzwAgainstLibtiff, DecodesWhatLibtiffWrote) {
  const LibtiffCase c = GetParam();
  // 20 rows in strips of 7 give strips of 7, 7 and 6 rows, so each layout also decodes a short
  // last strip. The odd width keeps rows off round sizes.
  const int width = 37, length = 20, rps = 7;
  RavTestTempDir dir;
  const std::string path = dir.file("lzw.tif");
  // With separate planes a strip holds one sample per pixel, so the strip count grows by the
  // number of planes and the row shrinks. For 16-bit RGB a row is 37 x 3 x 2 = 222 bytes
  // interleaved, or 74 bytes in each of three planes.
  const int planes = c.planar == 2 ? c.spp : 1;
  const int perPixel = c.planar == 2 ? 1 : c.spp;
  const size_t scan = static_cast<size_t>(width) * perPixel * (c.bits / 8);
  const int stripsPerPlane = (length + rps - 1) / rps;
  {
    // In libtiff's mode string "b" forces a big-endian file and "l" a little-endian one, whatever
    // the machine's own order.
    TIFF* t = TIFFOpen(path.c_str(), c.big ? "wb" : "wl");
    ASSERT_NE(t, nullptr);
    TIFFSetField(t, TIFFTAG_IMAGEWIDTH, width);
    TIFFSetField(t, TIFFTAG_IMAGELENGTH, length);
    TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, c.bits);
    TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, c.spp);
    TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, rps);
    TIFFSetField(t, TIFFTAG_PLANARCONFIG, c.planar);
    TIFFSetField(t, TIFFTAG_PHOTOMETRIC, c.spp >= 3 ? PHOTOMETRIC_RGB : PHOTOMETRIC_MINISBLACK);
    // RGB accounts for three samples and grey for one; the rest must be declared as extra samples.
    // Five samples leave two extras, two samples leave one.
    const int colours = c.spp >= 3 ? 3 : 1;
    if (c.spp > colours) {
      const std::vector<uint16_t> extra(static_cast<size_t>(c.spp - colours), EXTRASAMPLE_UNASSALPHA);
      TIFFSetField(t, TIFFTAG_EXTRASAMPLES, static_cast<uint16_t>(extra.size()), extra.data());
    }
    TIFFSetField(t, TIFFTAG_COMPRESSION, COMPRESSION_LZW);
    // The predictor tag belongs to the LZW codec, so libtiff accepts it only once the compression
    // has been set.
    TIFFSetField(t, TIFFTAG_PREDICTOR, c.predictor);
    for (int p = 0; p < planes; ++p) {
      for (int s = 0; s < stripsPerPlane; ++s) {
        const int rows = std::min(rps, length - s * rps);
        // Each strip gets its own seed, so decoding the wrong strip or plane shows up as different
        // bytes.
        std::vector<uint8_t> data = Pattern(scan * rows, static_cast<uint32_t>(p * 100 + s));
        ASSERT_GE(TIFFWriteEncodedStrip(t, p * stripsPerPlane + s, data.data(), static_cast<tmsize_t>(data.size())),
                  0);
      }
    }
    // Closing writes the directory to the file, which the reopening below depends on.
    TIFFClose(t);
  }
  TIFF* t = TIFFOpen(path.c_str(), "r");
  ASSERT_NE(t, nullptr);
  RavZDecompressorLZWTiff lzw;
  Desc d = MakeDesc(width, length, c.bits, c.spp, rps, c.planar, c.predictor);
  d.bigEndian = c.big;
  lzw.SetDescription(d);
  for (int p = 0; p < planes; ++p) {
    for (int s = 0; s < stripsPerPlane; ++s) {
      const uint32_t strip = static_cast<uint32_t>(p * stripsPerPlane + s);
      const tmsize_t rawSize = TIFFRawStripSize(t, strip);
      std::vector<uint8_t> raw(static_cast<size_t>(rawSize));
      // Reads the strip as stored, still compressed and differenced: this is the decoder's input.
      // The read further down lets libtiff decode the same strip for the expected bytes.
      ASSERT_EQ(TIFFReadRawStrip(t, strip, raw.data(), rawSize), rawSize);
      std::vector<uint8_t> expected(scan * rps);
      const tmsize_t got = TIFFReadEncodedStrip(t, strip, expected.data(), static_cast<tmsize_t>(expected.size()));
      ASSERT_GT(got, 0);
      // The buffer was sized for a full strip. The last strip of a plane returns only 6 rows, and
      // the size check below needs that exact count.
      expected.resize(static_cast<size_t>(got));
      ToFileOrder(expected, c.bits, c.big);
      // The strip's index in the file (planes after planes), as the TIFF input passes it.
      ASSERT_EQ(lzw.DecodeStrip(raw.data(), static_cast<int32_t>(raw.size()), static_cast<int32_t>(strip)), 0)
          << "strip " << strip;
      // The size is checked first, so that the memcmp cannot read past the end of the output.
      ASSERT_EQ(lzw.GetOutputSize(), static_cast<int32_t>(expected.size()));
      EXPECT_EQ(std::memcmp(lzw.GetOutput(), expected.data(), expected.size()), 0) << "strip " << strip;
    }
  }
  TIFFClose(t);
}

INSTANTIATE_TEST_SUITE_P(Layouts, LzwAgainstLibtiff,
                         ::testing::Values(LibtiffCase{8, 1, 1, 1}, LibtiffCase{8, 1, 1, 2}, LibtiffCase{8, 3, 1, 1},
                                           LibtiffCase{8, 3, 1, 2}, LibtiffCase{8, 3, 2, 2}, LibtiffCase{16, 1, 1, 1},
                                           LibtiffCase{16, 1, 1, 2}, LibtiffCase{16, 3, 1, 2},
                                           LibtiffCase{16, 3, 2, 1}, LibtiffCase{16, 3, 2, 2},
                                           // Both byte orders: the predictor adds samples in the file's.
                                           LibtiffCase{16, 1, 1, 2, true}, LibtiffCase{16, 3, 1, 2, true},
                                           LibtiffCase{16, 4, 1, 2, true}, LibtiffCase{16, 4, 1, 2, false},
                                           LibtiffCase{16, 3, 2, 2, true}, LibtiffCase{32, 1, 1, 2, false},
                                           LibtiffCase{32, 3, 1, 2, true}, LibtiffCase{64, 1, 1, 2, false},
                                           LibtiffCase{64, 2, 1, 2, true}, LibtiffCase{8, 3, 1, 2, true},
                                           // Two and five samples per pixel: the predictor keeps a sum
                                           // per sample up to four, and adds at any other distance.
                                           LibtiffCase{16, 2, 1, 2}, LibtiffCase{8, 5, 1, 2},
                                           LibtiffCase{16, 5, 1, 2, true}));

TEST(RavZDecompressorLZWTiff, PredictorsItCannotUndoFail) {
  // Floating-point predictor strips written by libtiff (32- and 64-bit
  // floats): a failure, never rows that are still differenced.
  for (int bits : {32, 64}) {
    RavTestTempDir dir;
    const std::string path = dir.file("float.tif");
    const int width = 9, length = 4;
    TIFF* t = TIFFOpen(path.c_str(), "wb");
    ASSERT_NE(t, nullptr);
    TIFFSetField(t, TIFFTAG_IMAGEWIDTH, width);
    TIFFSetField(t, TIFFTAG_IMAGELENGTH, length);
    TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, bits);
    TIFFSetField(t, TIFFTAG_SAMPLEFORMAT, SAMPLEFORMAT_IEEEFP);
    TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, 1);
    TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, length);
    TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK);
    TIFFSetField(t, TIFFTAG_COMPRESSION, COMPRESSION_LZW);
    TIFFSetField(t, TIFFTAG_PREDICTOR, PREDICTOR_FLOATINGPOINT);
    // The bytes need not be meaningful floats: only the predictor decides the result. 9 x 4
    // samples make 144 bytes at 32 bits and 288 at 64.
    std::vector<uint8_t> data = Pattern(static_cast<size_t>(width * length * bits / 8), 5);
    ASSERT_GE(TIFFWriteEncodedStrip(t, 0, data.data(), static_cast<tmsize_t>(data.size())), 0);
    TIFFClose(t);
    t = TIFFOpen(path.c_str(), "r");
    ASSERT_NE(t, nullptr);
    std::vector<uint8_t> raw(static_cast<size_t>(TIFFRawStripSize(t, 0)));
    ASSERT_EQ(TIFFReadRawStrip(t, 0, raw.data(), static_cast<tmsize_t>(raw.size())), static_cast<tmsize_t>(raw.size()));
    TIFFClose(t);
    RavZDecompressorLZWTiff lzw;
    Desc d = MakeDesc(width, length, bits, 1, length, 1, PREDICTOR_FLOATINGPOINT);
    // Matches the "wb" the file was written with.
    d.bigEndian = true;
    lzw.SetDescription(d);
    EXPECT_EQ(lzw.DecodeStrip(raw.data(), static_cast<int32_t>(raw.size()), 0), -1) << bits;
    EXPECT_EQ(lzw.GetStripIndex(), 0);
    // The same strip without the predictor decodes.
    d.predictor = 1;
    lzw.SetDescription(d);
    EXPECT_EQ(lzw.DecodeStrip(raw.data(), static_cast<int32_t>(raw.size()), 0), 0) << bits;
  }
  // Horizontal differencing of sample sizes it does not add, and unknown
  // predictors.
  const std::vector<uint8_t> data = Pattern(120, 2);
  const std::vector<uint8_t> strip = RavTestLzwEncode(data.data(), data.size(), false);
  struct Case {
    int bits, predictor;
  };
  // The first three pair horizontal differencing with sample sizes of 12, 4 and 24 bits. The last
  // two use 8-bit samples, so only the predictor values 0 and 5 can be the reason for failing.
  for (const Case c : {Case{12, 2}, Case{4, 2}, Case{24, 2}, Case{8, 0}, Case{8, 5}}) {
    RavZDecompressorLZWTiff lzw;
    // 12 bits give 6 samples a row, which is 72 bits. The strip's 120 bytes are enough for 12 rows
    // in every case, so a lack of data is not what makes these fail.
    const int width = 8 * 10 / c.bits;  // rows of 10 bytes
    lzw.SetDescription(MakeDesc(width, 12, c.bits, 1, 12, 1, c.predictor));
    EXPECT_EQ(lzw.DecodeStrip(strip.data(), static_cast<int32_t>(strip.size()), 0), -1)
        << c.bits << " bits, predictor " << c.predictor;
  }
}

TEST(RavZDecompressorLZWTiff, OldStyleAndStandardStripsFromOwnEncoder) {
  // Long enough to pass every width step and a table reset.
  const std::vector<uint8_t> data = Pattern(60000, 7);
  for (bool lsb : {true, false}) {
    const std::vector<uint8_t> strip = RavTestLzwEncode(data.data(), data.size(), lsb);
    RavZDecompressorLZWTiff lzw;
    // 600 x 100 one-byte samples take exactly the 60000 bytes encoded. The description is the same
    // for both bit orders, so the decoder has to tell them apart from the strip itself.
    lzw.SetDescription(MakeDesc(600, 100, 8, 1, 100));
    ASSERT_EQ(lzw.DecodeStrip(strip.data(), static_cast<int32_t>(strip.size()), 0), 0) << lsb;
    EXPECT_EQ(std::memcmp(lzw.GetOutput(), data.data(), data.size()), 0) << lsb;
  }
}

TEST(RavZDecompressorLZWTiff, RowsPerStrip) {
  RavZDecompressorLZWTiff lzw;
  lzw.SetDescription(MakeDesc(10, 1000, 8, 1, 256));
  EXPECT_EQ(lzw.RowsInStrip(0), 256);
  EXPECT_EQ(lzw.RowsInStrip(2), 256);
  // Strips 0 to 2 cover 768 rows, leaving 1000 - 768 = 232. Strip 4 would begin at row 1024, past
  // the image, and so has no rows.
  EXPECT_EQ(lzw.RowsInStrip(3), 232);
  EXPECT_EQ(lzw.RowsInStrip(4), 0);
  lzw.SetDescription(MakeDesc(10, 1024, 8, 1, 256));
  // When the height is a multiple of the strip height, the last strip is full: the remainder of 0
  // must not be taken as its row count.
  EXPECT_EQ(lzw.RowsInStrip(3), 256);
  // Rows per strip 0 or past the image: the image is one strip.
  for (int32_t rps : {0, -3, 5000}) {
    lzw.SetDescription(MakeDesc(10, 1000, 8, 1, rps));
    EXPECT_EQ(lzw.RowsInStrip(0), 1000) << rps;
  }
  const std::vector<uint8_t> data = Pattern(30, 1);
  const std::vector<uint8_t> strip = RavTestLzwEncode(data.data(), data.size(), false);
  // Decoding follows the same rule as RowsInStrip: with 0 rows per strip the single strip yields
  // all 3 rows, 30 bytes.
  lzw.SetDescription(MakeDesc(10, 3, 8, 1, 0));
  ASSERT_EQ(lzw.DecodeStrip(strip.data(), static_cast<int32_t>(strip.size()), 0), 0);
  EXPECT_EQ(std::memcmp(lzw.GetOutput(), data.data(), 30), 0);
}

TEST(RavZDecompressorLZWTiff, SeparatePlanesFromTiffcpDecodeWhole) {
  // A contiguous RGB file made separate and LZW-coded by tiffcp: every strip,
  // by its index in the file, decodes; the planes put together give the
  // samples libtiff was given.
  RavTestTempDir dir;
  RavTestTiffLayout layout;
  layout.width = 45;
  layout.height = 31;
  layout.samples = 3;
  layout.bits = 8;
  layout.photometric = PHOTOMETRIC_RGB;
  const std::vector<uint8_t> source = RavTestWriteTiff(dir.file("contig.tif"), layout);
  ASSERT_FALSE(source.empty());
  const std::string path = dir.file("separate.tif");
  // lzw:2 asks for LZW with horizontal differencing, and -r 4 for four rows per strip. The
  // description below has to state the same values.
  ASSERT_EQ(RavTestRun("tiffcp -c lzw:2 -p separate -r 4 '" + dir.file("contig.tif") + "' '" + path + "'"), 0);
  TIFF* t = TIFFOpen(path.c_str(), "r");
  ASSERT_NE(t, nullptr);
  // libtiff stores this tag through a pointer to 16 bits, so the variable must have that width.
  uint16_t planar = 0;
  TIFFGetField(t, TIFFTAG_PLANARCONFIG, &planar);
  ASSERT_EQ(planar, PLANARCONFIG_SEPARATE);
  const uint32_t strips = TIFFNumberOfStrips(t);
  // Rounded up: 31 rows in fours make 8 strips per plane, 24 in the file, and the last strip of
  // each plane has 3 rows.
  const uint32_t perPlane = (31 + 3) / 4;
  ASSERT_EQ(strips, 3 * perPlane);
  RavZDecompressorLZWTiff lzw;
  Desc d = MakeDesc(45, 31, 8, 3, 4, 2, 2);
  lzw.SetDescription(d);
  std::vector<uint8_t> whole(source.size(), 0);
  for (uint32_t strip = 0; strip < strips; ++strip) {
    const tmsize_t rawSize = TIFFRawStripSize(t, strip);
    std::vector<uint8_t> raw(static_cast<size_t>(rawSize));
    ASSERT_EQ(TIFFReadRawStrip(t, strip, raw.data(), rawSize), rawSize);
    ASSERT_EQ(lzw.DecodeStrip(raw.data(), static_cast<int32_t>(raw.size()), static_cast<int32_t>(strip)), 0)
        << "strip " << strip;
    // Strips run plane after plane. Strip 10 is in plane 1 (10 / 8), third in that plane, so it
    // begins at row 8.
    const uint32_t plane = strip / perPlane;
    const uint32_t firstRow = (strip % perPlane) * 4;
    // Decoded rows hold one plane only, 45 bytes each, not 135.
    const int32_t rows = lzw.GetOutputSize() / 45;
    ASSERT_EQ(rows, static_cast<int32_t>(std::min<uint32_t>(4, 31 - firstRow)));
    for (int32_t r = 0; r < rows; ++r) {
      for (int32_t x = 0; x < 45; ++x) {
        // Puts the plane's byte back into its interleaved place. For strip 10, r = 1 and x = 2
        // that is (9 x 45 + 2) x 3 + 1 = 1222.
        whole[(static_cast<size_t>(firstRow + r) * 45 + x) * 3 + plane] = lzw.GetOutput()[r * 45 + x];
      }
    }
  }
  TIFFClose(t);
  EXPECT_EQ(whole, source);
  // Index 24 is one past the last strip of the last plane.
  EXPECT_EQ(lzw.RowsInStrip(static_cast<int32_t>(strips)), 0);
}

TEST(RavZDecompressorLZWTiff, BrokenStripsFail) {
  const std::vector<uint8_t> data = Pattern(4000, 3);
  const std::vector<uint8_t> good = RavTestLzwEncode(data.data(), data.size(), false);
  RavZDecompressorLZWTiff lzw;
  lzw.SetDescription(MakeDesc(40, 100, 8, 1, 100));
  // Truncated strip, empty and one-byte strips.
  EXPECT_EQ(lzw.DecodeStrip(good.data(), static_cast<int32_t>(good.size() / 2), 0), -1);
  EXPECT_EQ(lzw.GetStripIndex(), 0);
  // A clear code is 9 bits, and one byte holds only its first 8.
  const uint8_t one[1] = {0x80};
  EXPECT_EQ(lzw.DecodeStrip(one, 1, 0), -1);
  EXPECT_EQ(lzw.DecodeStrip(one, 0, 0), -1);
  lzw.SetDescription(MakeDesc(4, 1, 8, 1, 1));
  struct Case {
    const char* what;
    std::vector<int> codes;
  };
  // All of these want 4 bytes. The first sequence would give enough (A, AA, B, B) if it were
  // accepted, so it fails for its missing clear alone. In the second, 300 arrives while 258 is the
  // next free entry. The third yields 2 bytes and the fourth none.
  const Case cases[] = {
      {"no clear first", {65, 258, 66, 66, 257}},
      {"code past the free entry", {256, 65, 300, 66, 257}},
      {"end before the output", {256, 65, 66, 257}},
      {"clear then end", {256, 257}},
  };
  for (const Case& c : cases) {
    for (bool lsb : {false, true}) {
      std::vector<int> codes = c.codes;
      // The low-bit-first form is recognised by its beginning, and a sequence without a leading
      // clear does not have that beginning.
      if (lsb && codes.front() != 256) continue;
      // Every code is 9 bits wide because such short sequences never fill the table far enough to
      // widen them.
      std::vector<uint8_t> strip = RavTestLzwPack(codes, std::vector<int>(codes.size(), 9), lsb);
      if (lsb) {
        // Low bits first, the clear code 256 puts its eight zero bits in byte 0 and its top bit in
        // byte 1. High bits first, the strip would begin with 0x80.
        ASSERT_EQ(strip[0], 0);
      }
      EXPECT_EQ(lzw.DecodeStrip(strip.data(), static_cast<int32_t>(strip.size()), 0), -1) << c.what << lsb;
    }
  }
  // After a second clear, entry 259 ("BC", from before it) is above the free
  // entry and must not decode as if it were still in the table.
  lzw.SetDescription(MakeDesc(6, 1, 8, 1, 1));
  for (bool lsb : {false, true}) {
    // A, B, C and D give 4 of the 6 bytes. A leftover "BC" would supply exactly the 2 still wanted
    // and the strip would pass, so the output size is chosen to expose it.
    const std::vector<int> stale = {256, 65, 66, 67, 256, 68, 259, 257};
    const std::vector<uint8_t> strip = RavTestLzwPack(stale, std::vector<int>(stale.size(), 9), lsb);
    EXPECT_EQ(lzw.DecodeStrip(strip.data(), static_cast<int32_t>(strip.size()), 0), -1) << lsb;
  }
  lzw.SetDescription(MakeDesc(4, 1, 8, 1, 1));
  // KwKwK: code 258 right after 65 is "AA".
  const std::vector<uint8_t> kw = RavTestLzwPack({256, 65, 258, 66, 257}, {9, 9, 9, 9, 9}, false);
  ASSERT_EQ(lzw.DecodeStrip(kw.data(), static_cast<int32_t>(kw.size()), 0), 0);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(lzw.GetOutput()), 4), "AAAB");
  // A string longer than the output is cut to its first bytes.
  const std::vector<uint8_t> cut = RavTestLzwPack({256, 65, 66, 258, 258, 257}, {9, 9, 9, 9, 9, 9}, false);
  lzw.SetDescription(MakeDesc(5, 1, 8, 1, 1));
  ASSERT_EQ(lzw.DecodeStrip(cut.data(), static_cast<int32_t>(cut.size()), 0), 0);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(lzw.GetOutput()), 5), "ABABA");
}

TEST(RavZDecompressorLZWTiff, CodeAfterAClearGivesItsLowByte) {
  // Kept on purpose: the code right after a clear is output as its low 8
  // bits even when it is 256 or more (0x141 gives 'A', 0x143 'C').
  RavZDecompressorLZWTiff lzw;
  lzw.SetDescription(MakeDesc(3, 1, 8, 1, 1));
  // Both codes of 256 or more directly follow a clear. 66 between them is an ordinary code, and
  // the second clear shows that the rule holds in mid-strip too.
  const std::vector<int> codes = {256, 0x141, 66, 256, 0x143, 257};
  for (bool lsb : {false, true}) {
    const std::vector<uint8_t> strip = RavTestLzwPack(codes, std::vector<int>(codes.size(), 9), lsb);
    ASSERT_EQ(lzw.DecodeStrip(strip.data(), static_cast<int32_t>(strip.size()), 0), 0) << lsb;
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(lzw.GetOutput()), 3), "ABC") << lsb;
  }
}

TEST(RavZDecompressorLZWTiff, FullTableTakesOnlyClearOrEnd) {
  // "A" after "A" adds an entry per code until the table's last entry is
  // taken; the widths follow the table as the decoder grows it.
  std::vector<int> codes = {256, 65};
  std::vector<int> widths = {9, 9};
  // 258 is the first entry after the clear and end codes. The first 65 after the clear adds no
  // entry, having no code before it to extend, and so is not counted here.
  int freeEntry = 258, width = 9, growAt = 510;
  while (freeEntry < RavZDecompressorLZWTiff::kTableSize) {
    codes.push_back(65);
    widths.push_back(width);
    // When the free entry reaches 511 the next code is 10 bits wide, at 1023 it is 11 and at 2047
    // it is 12. Beyond that the width stays at 12. These steps must match the decoder's, or every
    // later code is read from the wrong bits.
    if (++freeEntry > growAt) {
      if (width < 12) ++width;
      growAt = (1 << width) - 2;
    }
  }
  const size_t filled = codes.size() - 1;  // one "A" per code after the clear
  struct Case {
    const char* what;
    std::vector<int> tail;
    std::vector<int> tailWidths;
    std::string tailBytes;  // empty: the strip fails
  };
  // With the table full, a further 65 is refused although it would supply the one byte still
  // wanted. The end code fails because that byte is missing. The clear is itself 12 bits wide, and
  // the codes after it return to 9.
  const Case cases[] = {
      {"another code", {65, 257}, {12, 12}, ""},
      {"a clear", {256, 66, 66, 257}, {12, 9, 9, 9}, "BB"},
      {"the end", {257}, {12}, ""},
  };
  for (const Case& c : cases) {
    std::vector<int> all = codes, allWidths = widths;
    all.insert(all.end(), c.tail.begin(), c.tail.end());
    allWidths.insert(allWidths.end(), c.tailWidths.begin(), c.tailWidths.end());
    const std::vector<uint8_t> strip = RavTestLzwPack(all, allWidths, false);
    RavZDecompressorLZWTiff lzw;
    // A failing strip is asked for one byte more than the filled part gives. With an output of
    // exactly that size, the decoder could finish before it ever read the tail.
    const size_t size = filled + (c.tailBytes.empty() ? 1 : c.tailBytes.size());
    lzw.SetDescription(MakeDesc(static_cast<int32_t>(size), 1, 8, 1, 1));
    const int16_t status = lzw.DecodeStrip(strip.data(), static_cast<int32_t>(strip.size()), 0);
    if (c.tailBytes.empty()) {
      EXPECT_EQ(status, -1) << c.what;
      continue;
    }
    ASSERT_EQ(status, 0) << c.what;
    const std::string got(reinterpret_cast<const char*>(lzw.GetOutput()), size);
    EXPECT_EQ(got, std::string(filled, 'A') + c.tailBytes) << c.what;
  }
}

TEST(RavZDecompressorLZWTiff, RefusesOutputTheStripCannotYield) {
  RavZDecompressorLZWTiff lzw;
  // High bits first this is a clear followed by two 0 codes, so the strip starts properly but can
  // yield very little.
  const uint8_t strip[4] = {0x80, 0x00, 0x00, 0x00};
  // 100000 x 100000 x 6 is 60,000,000,000 bytes, more than a 32-bit size can hold. The next
  // description needs only 2,000,000 bytes, which fits, but 4 bytes hold just three 9-bit codes.
  lzw.SetDescription(MakeDesc(100000, 100000, 16, 3, 100000));
  EXPECT_EQ(lzw.DecodeStrip(strip, 4, 0), -1);
  EXPECT_EQ(lzw.GetOutputSize(), 0);
  lzw.SetDescription(MakeDesc(200000, 10, 8, 1, 10));
  EXPECT_EQ(lzw.DecodeStrip(strip, 4, 0), -1);
  EXPECT_EQ(lzw.GetOutputSize(), 0);
  // A width of 0 and, below, null strip data are refused with -1 as well.
  lzw.SetDescription(MakeDesc(0, 10, 8, 1, 10));
  EXPECT_EQ(lzw.DecodeStrip(strip, 4, 0), -1);
  lzw.SetDescription(MakeDesc(10, 10, 8, 1, 10));
  EXPECT_EQ(lzw.DecodeStrip(nullptr, 4, 0), -1);
}

TEST(RavZDecompressorLZWTiff, ImagesAboveTheCallersLimitsFailTheirStrips) {
  const std::vector<uint8_t> data = Pattern(40 * 10, 5);
  const std::vector<uint8_t> strip = RavTestLzwEncode(data.data(), data.size(), false);
  // The image needs 40 x 30 = 1200 bytes. A limit of 1200 is still allowed and 1199 is not, though
  // the strip itself decodes to only 400.
  for (const int64_t maxBytes : {int64_t{40 * 30}, int64_t{40 * 30 - 1}}) {
    RavZDecompressorLZWTiff lzw;
    RavZDecodeLimits limits;
    limits.maxBytes = maxBytes;
    lzw.SetLimits(limits);
    // A 40 x 30 image of three 10-row strips: the image counts, not the strip.
    lzw.SetDescription(MakeDesc(40, 30, 8, 1, 10));
    EXPECT_EQ(lzw.DecodeStrip(strip.data(), static_cast<int32_t>(strip.size()), 0), maxBytes == 1200 ? 0 : -1);
  }
}

}  // namespace
