/*
 * These tests feed small in-memory TIFF and JPEG files to the image readers and compare the
 * returned rows with values computed by formula or by a separate decoder. Fixtures come from
 * libtiff, from the tag-level TIFF builder or from the test encoders, and are wrapped in a
 * MemoryFile whose storage the reader opens. Pixels are then fetched either through Pass, which
 * runs a sequential read over a rectangle, or through GetLineInternal, which asks for one row at a
 * chosen depth and level. The later JPEG tests replace the decoder with a fake row source, so row
 * order and colour arithmetic can be checked exactly. Output pixels are blue first while RGB
 * fixtures store red first, hence the `2 - c` in the comparisons.
 */
#include <gtest/gtest.h>
#include <tiffio.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <vector>

#include "RavBH/RavBHJDIBWriter.h"
#include "RavBH/RavBHJpegReadStorage.h"
#include "RavE/inputs/RavEInputEmbedded.h"
#include "RavE/inputs/RavEImageServerInputJpeg.h"
#include "RavE/inputs/RavEImageServerInputTiff.h"
#include "RavE/pipeline/RavEImageInfo.h"
#include "RavZ/tiffexif/RavZTiffExif.h"
#include "input_test_support.h"
#include "support/RavTestImageFiles.h"
#include "support/RavTestTempDir.h"
#include "support/RavTestTiffBuilder.h"
#include "support/libjpeg_fixtures.h"
#include "support/raw_maker_encoders.h"

namespace {

using Bytes = std::vector<uint8_t>;
using Sample = std::function<uint16_t(uint32_t x, uint32_t y, uint32_t s)>;

// A file that cannot be opened gives an empty vector, because the stream iterator then equals the
// end iterator at once. Callers check for emptiness instead of catching an error.
Bytes ReadAll(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(f), {});
}

void Quiet(const char*, const char*, va_list) {}

// A TIFF written by libtiff: samples from `value`, rows per strip `rows`.
Bytes LibtiffFile(const RavTestTempDir& dir, uint32_t w, uint32_t h, uint16_t samples, uint16_t bits,
                  uint16_t photometric, uint16_t compression, bool big, const Sample& value, uint32_t rows = 2) {
  // The handler is global to the process, so it stays installed after this call. It silences
  // warnings only; libtiff errors are still printed.
  TIFFSetWarningHandler(Quiet);
  // The name is fixed, so a second call with the same directory overwrites the first file. The LZW
  // test also relies on this name to hand the file to tiffcp.
  const std::string path = dir.file("fixture.tif");
  // In libtiff's mode string the second letter forces the byte order: b writes a big-endian file
  // and l a little-endian one.
  TIFF* tif = TIFFOpen(path.c_str(), big ? "wb" : "wl");
  if (!tif) return {};
  TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, w);
  TIFFSetField(tif, TIFFTAG_IMAGELENGTH, h);
  TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, samples);
  TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, bits);
  TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, photometric);
  TIFFSetField(tif, TIFFTAG_COMPRESSION, compression);
  TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
  TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, rows);
  // RGB accounts for three samples only, so the fourth has to be declared as an extra sample, here
  // alpha that is not premultiplied.
  if (samples == 4) {
    const uint16_t extra = EXTRASAMPLE_UNASSALPHA;
    TIFFSetField(tif, TIFFTAG_EXTRASAMPLES, 1, &extra);
  }
  // The scanline size is in bytes and rounded up, so 11 one-bit pixels take 2 bytes.
  std::vector<uint8_t> row(TIFFScanlineSize(tif));
  for (uint32_t y = 0; y < h; ++y) {
    // The one-bit branch below only sets bits, so bits left from the previous row would show up in
    // this one without the clearing.
    std::fill(row.begin(), row.end(), 0);
    for (uint32_t x = 0; x < w; ++x)
      for (uint32_t s = 0; s < samples; ++s) {
        const uint16_t v = value(x, y, s);
        const size_t i = size_t{x} * samples + s;
        if (bits == 16) {
          // Samples go in with the host's byte order; libtiff swaps them when the file's order
          // differs.
          std::memcpy(&row[2 * i], &v, 2);
        } else if (bits == 8) {
          row[i] = static_cast<uint8_t>(v);
        } else if (v & 1) {
          // Bits fill each byte from the top: sample 9 lands in byte 1 under mask 0x40.
          row[i / 8] |= static_cast<uint8_t>(0x80 >> (i % 8));
        }
      }
    if (TIFFWriteScanline(tif, row.data(), y, 0) < 0) {
      TIFFClose(tif);
      return {};
    }
  }
  // Closing flushes the last strip and writes the directory, so it must come before the file is
  // read back.
  TIFFClose(tif);
  return ReadAll(path);
}

// The sum wraps at 256 and differs between neighbouring pixels and channels, so a shifted column,
// row or channel is noticed. For example x = 1, y = 0, s = 2 gives 37 + 202 + 13 = 252.
uint16_t Rgb8(uint32_t x, uint32_t y, uint32_t s) { return static_cast<uint16_t>((x * 37 + y * 71 + s * 101 + 13) & 255); }

// Lines of a pass over the stage's image, bytesPerPixel each.
Bytes Pass(RavEImageServer& stage, int32_t bytesPerPixel, int16_t* status, const RavZRect* rect = nullptr) {
  // Without a rectangle the whole image is read. The outcome is reported through `status`: a
  // failed open returns an empty vector, while a failed row ends the loop but still returns the
  // full-sized buffer, so callers must check the status before looking at pixels.
  RavZRect r;
  if (rect) {
    r = *rect;
  } else {
    stage.GetImageRect(&r);
  }
  Bytes out(static_cast<size_t>(r.Width()) * r.Height() * bytesPerPixel);
  *status = stage.OpenSequentialRead(&r, nullptr);
  if (*status != 0) return {};
  // Rows are packed without padding and counted from the rectangle's top, so a caller indexes the
  // result relative to r.top and r.left.
  for (int32_t y = 0; y < r.Height() && *status == 0; ++y)
    *status = stage.GetLine(out.data() + static_cast<size_t>(y) * r.Width() * bytesPerPixel);
  stage.CloseSequentialRead();
  return out;
}

// --- TIFF ------------------------------------------------------------------------------

TEST(TiffReader, GreyWithoutPhotometricIsWhiteIsZero) {
  RavTestTiffBuilder tiff(RavZByteOrder::Little);
  // Tag 262, the photometric interpretation, is deliberately not set, so the reader has to fall
  // back on its default.
  const auto ifd = tiff.addIfd();
  tiff.setLongs(ifd, 256, {4});
  tiff.setLongs(ifd, 257, {2});
  tiff.setShorts(ifd, 258, {8});
  tiff.setShorts(ifd, 277, {1});
  tiff.setStrips(ifd, {{0, 10, 200, 255, 1, 2, 3, 4}});
  MemoryFile file(tiff.build());
  RavEImageServerInputTiff input;
  ASSERT_EQ(input.OpenInternalProfiled(&file.storage, -2), 0);
  EXPECT_EQ(input.GetFormatCode(), RAVE_TIFF_GREY8);
  int16_t st = 0;
  const Bytes out = Pass(input, 4, &st);
  ASSERT_EQ(st, 0);
  // Grey is inverted: sample 0 becomes 255, 10 becomes 245 and 255 becomes 0. The fourth byte of a
  // pixel is filled with 255.
  EXPECT_EQ(out[0], 255);
  EXPECT_EQ(out[4 + 1], 245);
  EXPECT_EQ(out[12 + 2], 0);
  EXPECT_EQ(out[3], 255);
  EXPECT_NE(input.GetImageInfo()->GetTiffExif(), nullptr);
}

TEST(TiffReader, SixteenBitBigEndianRgbAs32And48) {
  RavTestTempDir dir;
  // The top left pixel is full scale in all three samples, which makes scaling to a level easy to
  // check. The largest other value is 4 * 4099 + 2 * 9001 + 2 * 13007 = 60412, so nothing wraps.
  auto value = [](uint32_t x, uint32_t y, uint32_t s) {
    return static_cast<uint16_t>(x == 0 && y == 0 ? 65535 : x * 4099 + y * 9001 + s * 13007);
  };
  MemoryFile file(LibtiffFile(dir, 5, 3, 3, 16, PHOTOMETRIC_RGB, COMPRESSION_NONE, true, value));
  ASSERT_FALSE(file.bytes.empty());
  {
    RavEImageServerInputTiff refused;
    EXPECT_EQ(refused.OpenInternalProfiled(&file.storage, 48), -1);
  }
  RavEImageServerInputTiff input;
  // The refused open may have moved the storage position, so the next one starts from the
  // beginning again.
  file.storage.Seek(0, RAVZ_SEEK_SET);
  ASSERT_EQ(input.OpenInternalProfiled(&file.storage, 32), 0);
  int16_t st = 0;
  const Bytes out = Pass(input, 4, &st);
  ASSERT_EQ(st, 0);
  // At 32 bits per pixel each channel keeps the high byte of its sample: blue at (1, 0) is 4099 +
  // 26014 = 30113, which comes out as 117.
  for (uint32_t y = 0; y < 3; ++y)
    for (uint32_t x = 0; x < 5; ++x)
      for (uint32_t c = 0; c < 3; ++c)
        EXPECT_EQ(out[(y * 5 + x) * 4 + c], value(x, y, 2 - c) >> 8) << x << "," << y;

  // As the TIFF development input reads it: 48 at level 4095.
  RavZRect image;
  input.GetImageRect(&image);
  RavZChannelInfo black{}, levels{};
  levels.SetAll(4095);
  std::vector<uint16_t> line(15);
  ASSERT_EQ(input.GetLineInternal(&file.storage, line.data(), 48, image, image, black, levels, 0), 0);
  EXPECT_EQ(line[0], 4095);
  // Samples are scaled from 65535 to the level and truncated: red at (1, 0) is 4099, and 4099 *
  // 4095 / 65535 gives 256. Index 3 + 2 is the red word of the second pixel.
  EXPECT_EQ(line[3 + 2], value(1, 0, 0) * 4095u / 65535u);
  std::vector<uint16_t> wide(20);
  ASSERT_EQ(input.GetLineInternal(&file.storage, wide.data(), 64, image, image, black, levels, 2), 0);
  // At 64 bits the colour words are not scaled: this sample is 44016, far above the level of 4095.
  // Only the fourth word takes the level.
  EXPECT_EQ(wide[0], value(0, 2, 2));
  EXPECT_EQ(wide[3], 4095);
}

TEST(TiffReader, SixteenBitLzwWithPredictorInBothByteOrders) {
  // tiffcp re-encodes a plain 16-bit RGB file with LZW and horizontal
  // differencing, "MM" and "II".  Samples near a byte boundary make the
  // carry from the low byte matter.
  RavTestTempDir dir;
  // One column to the right adds 0x1F7, so 0x00F0 becomes 0x02E7 with a carry out of the low byte.
  // Undoing the differences byte by byte, or before swapping to host order, would lose it.
  auto value = [](uint32_t x, uint32_t y, uint32_t s) {
    return static_cast<uint16_t>(0x00F0 + x * 0x1F7 + y * 0x3301 + s * 0x0711);
  };
  const Bytes plain = LibtiffFile(dir, 7, 5, 3, 16, PHOTOMETRIC_RGB, COMPRESSION_NONE, false, value);
  ASSERT_FALSE(plain.empty());
  const std::string source = dir.file("fixture.tif");
  for (const char* order : {"-B", "-L"}) {
    const std::string coded = dir.file("lzw.tif");
    // This needs the tiffcp tool on the path. The ":2" selects horizontal differencing, and -B or
    // -L sets the byte order of the output.
    ASSERT_EQ(RavTestRun("tiffcp -c lzw:2 " + std::string(order) + " '" + source + "' '" + coded + "'"), 0);
    MemoryFile file(ReadAll(coded));
    RavEImageServerInputTiff input;
    ASSERT_EQ(input.OpenInternalProfiled(&file.storage, 32), 0) << order;
    RavZRect image;
    input.GetImageRect(&image);
    RavZChannelInfo black{}, levels{};
    levels.SetAll(65535);
    std::vector<uint16_t> line(7 * 4);
    for (uint32_t y = 0; y < 5; ++y) {
      ASSERT_EQ(input.GetLineInternal(&file.storage, line.data(), 64, image, image, black, levels,
                                      static_cast<int32_t>(y)),
                0)
          << order;
      for (uint32_t x = 0; x < 7; ++x)
        for (uint32_t c = 0; c < 3; ++c)
          ASSERT_EQ(line[x * 4 + c], value(x, y, 2 - c)) << order << " at " << x << "," << y;
    }
  }
}

TEST(TiffReader, ReductionKeepsEveryThirdColumnAndRow) {
  RavTestTempDir dir;
  MemoryFile rgb(LibtiffFile(dir, 10, 7, 3, 8, PHOTOMETRIC_RGB, COMPRESSION_NONE, false, Rgb8));
  RavEImageServerInputTiff input;
  // The reduction is set before the open, so that the image rectangle already has the reduced
  // size.
  ASSERT_EQ(input.SetReduction(3), 0);
  ASSERT_EQ(input.OpenInternalProfiled(&rgb.storage, -2), 0);
  RavZRect image;
  input.GetImageRect(&image);
  // Both sizes are rounded down: 10 / 3 gives 3 columns (source 0, 3 and 6) and 7 / 3 gives 2 rows
  // (source 0 and 3). Source column 9 and row 6 are dropped.
  EXPECT_EQ(image, RavZRect(0, 0, 3, 2));
  int16_t st = 0;
  const Bytes out = Pass(input, 4, &st);
  ASSERT_EQ(st, 0);
  for (uint32_t y = 0; y < 2; ++y)
    for (uint32_t x = 0; x < 3; ++x)
      for (uint32_t c = 0; c < 3; ++c) EXPECT_EQ(out[(y * 3 + x) * 4 + c], Rgb8(3 * x, 3 * y, 2 - c));

  MemoryFile grey(LibtiffFile(dir, 10, 7, 1, 8, PHOTOMETRIC_MINISBLACK, COMPRESSION_NONE, false, Rgb8));
  // The base reader does not parse the file itself here, so the directory is read with
  // RavZTiffExif and passed in by SetIFD before the open. For grey data with a reduction the open
  // still succeeds, and the -1 appears only in the pass.
  RavEImageServerInputTiffBase reader;
  ASSERT_EQ(reader.SetReduction(3), 0);
  RavZTiffExif tiff;
  ASSERT_EQ(tiff.Read(&grey.storage), 0);
  ASSERT_EQ(reader.SetIFD(*tiff.GetIFDPointer(nullptr, 0), 0, false), 0);
  ASSERT_EQ(reader.OpenInternalProfiled(&grey.storage, -2), 0);
  Pass(reader, 4, &st);
  EXPECT_EQ(st, -1);
}

TEST(TiffReader, LzwStripsAndFourSamples) {
  RavTestTempDir dir;
  for (uint16_t samples : {uint16_t{3}, uint16_t{4}}) {
    MemoryFile file(LibtiffFile(dir, 9, 7, samples, 8, PHOTOMETRIC_RGB, COMPRESSION_LZW, false, Rgb8, 3));
    RavEImageServerInputTiff input;
    ASSERT_EQ(input.OpenInternalProfiled(&file.storage, -2), 0) << samples;
    int16_t st = 0;
    // The corners are left, top, right and bottom, with the last two exclusive, so this is 7 by 6
    // pixels. Strips hold three rows, so row 1 lies inside the first strip and row 0 must be
    // decoded and skipped.
    const RavZRect r(2, 1, 9, 7);
    const Bytes out = Pass(input, 4, &st, &r);
    ASSERT_EQ(st, 0);
    for (uint32_t y = 1; y < 7; ++y)
      for (uint32_t x = 2; x < 9; ++x) {
        const uint8_t* p = &out[((y - 1) * 7 + (x - 2)) * 4];
        EXPECT_EQ(p[0], Rgb8(x, y, 2));
        EXPECT_EQ(p[2], Rgb8(x, y, 0));
        // A fourth sample is passed through as the fourth byte; with three samples that byte is
        // 255.
        EXPECT_EQ(p[3], samples == 4 ? Rgb8(x, y, 3) : 255);
      }
  }
}

TEST(TiffReader, BilevelAndRowsWithoutStrip) {
  RavTestTempDir dir;
  auto bit = [](uint32_t x, uint32_t y, uint32_t) { return static_cast<uint16_t>((x + y) & 1); };
  MemoryFile file(LibtiffFile(dir, 11, 3, 1, 1, PHOTOMETRIC_MINISBLACK, COMPRESSION_NONE, false, bit));
  RavEImageServerInputTiff input;
  file.storage.Seek(0, RAVZ_SEEK_SET);
  ASSERT_EQ(input.OpenInternalProfiled(&file.storage, 32), 0);
  int16_t st = 0;
  const Bytes out = Pass(input, 4, &st);
  ASSERT_EQ(st, 0);
  EXPECT_EQ(out[0], 0);     // (0, 0): clear bit, the black-level colour
  EXPECT_EQ(out[4], 255);   // (1, 0): set bit, the level colour
  EXPECT_EQ(out[11 * 4], 255);

  // Four rows of one row per strip but two strip offsets: rows 2 and 3
  // have no strip.
  RavTestTiffBuilder tiff(RavZByteOrder::Big);
  const auto ifd = tiff.addIfd();
  tiff.setLongs(ifd, 256, {3});
  tiff.setLongs(ifd, 257, {4});
  tiff.setShorts(ifd, 258, {8, 8, 8});
  tiff.setShorts(ifd, 262, {2});
  tiff.setShorts(ifd, 277, {3});
  tiff.setLongs(ifd, 278, {1});
  tiff.setStrips(ifd, {Bytes(9, 40), Bytes(9, 80)});
  MemoryFile cut(tiff.build());
  RavEImageServerInputTiff reader;
  // The open accepts the short strip list. The error comes only when a row without a strip is
  // asked for, so row 1 still reads as 80.
  ASSERT_EQ(reader.OpenInternalProfiled(&cut.storage, -2), 0);
  RavZRect image;
  reader.GetImageRect(&image);
  RavZChannelInfo black{}, levels{};
  levels.SetAll(255);
  std::vector<uint8_t> line(12);
  EXPECT_EQ(reader.GetLineInternal(&cut.storage, line.data(), 32, image, image, black, levels, 1), 0);
  EXPECT_EQ(line[0], 80);
  EXPECT_EQ(reader.GetLineInternal(&cut.storage, line.data(), 32, image, image, black, levels, 3), -1);
}

// A Kodak-compressed YCbCr TIFF (12 bits, 3 samples, compression 65000)
// around the test encoder's stream.  The decoder aligns its blocks on
// storage positions that are multiples of 4, so the strip is moved to one.
Bytes KodakTiff(const std::vector<rav_test::KodakPixel>& px, int w, int h, bool withCounts = true,
                int strips = 1) {
  const Bytes stream = rav_test::EncodeKodakYCbCr(px, w, h);
  // Builds the file with `pad` zero bytes in front of the stream and reports where the first strip
  // begins, padding included.
  auto make = [&](size_t pad, uint64_t* stripAt) {
    RavTestTiffBuilder tiff(RavZByteOrder::Little);
    const auto ifd = tiff.addIfd();
    tiff.setLongs(ifd, 256, {static_cast<uint32_t>(w)});
    tiff.setLongs(ifd, 257, {static_cast<uint32_t>(h)});
    tiff.setShorts(ifd, 258, {12, 12, 12});
    tiff.setShorts(ifd, 259, {static_cast<uint16_t>(65000)});
    tiff.setShorts(ifd, 262, {6});
    tiff.setShorts(ifd, 277, {3});
    Bytes strip(pad, 0);
    strip.insert(strip.end(), stream.begin(), stream.end());
    tiff.setStrips(ifd, std::vector<Bytes>(static_cast<size_t>(strips), strip));
    // Tag 279 holds the strip byte counts.
    if (!withCounts) tiff.removeTag(ifd, 279);
    Bytes file = tiff.build();
    *stripAt = tiff.stripOffset(ifd, 0);
    // The padding is part of the stored strip, so the offset is moved past it and the byte count
    // cut back to the stream alone. The value positions are known only after a build, hence the
    // second one.
    if (pad != 0) {
      tiff.patchU32(tiff.valueOffset(ifd, 273), static_cast<uint32_t>(*stripAt + pad));
      tiff.patchU32(tiff.valueOffset(ifd, 279), static_cast<uint32_t>(stream.size()));
      file = tiff.build();
    }
    return file;
  };
  // The first build only finds out where the strip lands. An offset of 138, for example, leaves 2
  // over a multiple of 4, so 2 bytes of padding move the stream to 140. This relies on the strip
  // starting at the same place whatever its length.
  uint64_t at = 0;
  Bytes file = make(0, &at);
  if (at % 4 != 0) file = make(4 - at % 4, &at);
  return file;
}

TEST(TiffReader, KodakYCbCrIsGreyFromLumaInAnyRowOrder) {
  constexpr int w = 7, h = 6;  // odd width: the last column of each pair stands alone
  std::vector<rav_test::KodakPixel> px(static_cast<size_t>(w * h));
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      auto& p = px[static_cast<size_t>(y * w + x)];
      // Luma stays within 0 to 2039, which divided by 8 gives 0 to 254, so only the two pixels
      // overwritten below reach the clamp.
      p.y = (x * 263 + y * 411 + 17) % 2040;
      // Chroma is shared by each 2 by 2 block. Its top left pixel comes first in this loop order,
      // so its values are already set when the other three copy them.
      const auto& g = px[static_cast<size_t>((y & ~1) * w + (x & ~1))];
      p.cb = (x & 1) || (y & 1) ? g.cb : x * 9 - 30;
      p.cr = (x & 1) || (y & 1) ? g.cr : 25 - y * 7;
    }
  px[1].y = -40;    // below black: 0
  px[w + 3].y = 4095;  // above the byte: 255
  auto grey = [&](int x, int y) {
    return static_cast<uint8_t>(std::clamp(px[static_cast<size_t>(y * w + x)].y / 8, 0, 255));
  };
  MemoryFile file(KodakTiff(px, w, h));
  RavEImageServerInputTiff input;
  ASSERT_EQ(input.OpenInternalProfiled(&file.storage, -2), 0);
  EXPECT_EQ(input.GetFormatCode(), RAVE_TIFF_KODAK);
  // A whole pass, then one starting at an odd row (the second of a decoded
  // pair, so the decoder starts again and skips ahead), then the whole image
  // once more: the same pixels each time.
  const RavZRect whole(0, 0, w, h), tail(2, 3, w, h);
  for (const RavZRect* r : {&whole, &tail, &whole}) {
    int16_t st = 0;
    const Bytes out = Pass(input, 4, &st, r);
    ASSERT_EQ(st, 0);
    for (int y = r->top; y < r->bottom; ++y)
      for (int x = r->left; x < r->right; ++x) {
        const uint8_t* p = &out[static_cast<size_t>(((y - r->top) * r->Width() + (x - r->left)) * 4)];
        ASSERT_EQ(p[0], grey(x, y)) << x << "," << y;
        ASSERT_EQ(p[1], p[0]);
        ASSERT_EQ(p[2], p[0]);
        ASSERT_EQ(p[3], 255);
      }
  }
  // These two check the fixture itself, making sure that both ends of the clamp were really
  // exercised above.
  EXPECT_EQ(grey(1, 0), 0);
  EXPECT_EQ(grey(3, 1), 255);

  // Refused: another type, no byte counts, two strips.
  RavEImageServerInputTiff typed;
  EXPECT_EQ(typed.OpenInternalProfiled(&file.storage, RAVE_PIXEL_RGB48), -1);
  for (const auto& [counts, strips] : {std::pair{false, 1}, std::pair{true, 2}}) {
    MemoryFile bad(KodakTiff(px, w, h, counts, strips));
    RavEImageServerInputTiff refused;
    EXPECT_EQ(refused.OpenInternalProfiled(&bad.storage, -2), -1) << counts << strips;
  }

  // A stream cut inside its last row pair: the rows before it come, the
  // rows of the cut pair fail, and a row asked again fails again.
  Bytes cut = file.bytes;
  cut.resize(cut.size() - 6);
  MemoryFile shortFile(cut);
  RavEImageServerInputTiff reader;
  ASSERT_EQ(reader.OpenInternalProfiled(&shortFile.storage, -2), 0);
  RavZChannelInfo black{}, levels{};
  levels.SetAll(255);
  std::vector<uint8_t> line(w * 4);
  // Rows 4 and 5 form the cut pair. Row 1 comes last to show that after a failure the reader can
  // still go back and deliver earlier rows.
  for (int32_t y : {0, 3, 4, 4, 1})
    EXPECT_EQ(reader.GetLineInternal(&shortFile.storage, line.data(), 32, whole, whole, black, levels, y),
              y < 4 ? 0 : -1)
        << y;
}

TEST(TiffReader, JpegDataByInterchangeFormatOrCompression) {
  rav_test::LibjpegOptions jo;
  const Bytes jpeg = rav_test::MakeLibjpegFile(24, 16, jo);
  // The rows the engine's decoder gives the stream on its own.
  Bytes expected(24 * 16 * 3);
  {
    RavZStorageMemBrowse alone(jpeg.data(), static_cast<LONG>(jpeg.size()));
    RavBHJpegReadStorage decoder;
    ASSERT_TRUE(decoder.Open(&alone, 1));
    // The order matters: the sink is built from the header, so the header must be read first, and
    // the sink must be attached before the first row.
    RavBHJFrameHeader h;
    ASSERT_TRUE(decoder.ReadHeader(h));
    RavBHJDIBWriter sink(h);
    ASSERT_TRUE(decoder.AttachSink(&sink));
    for (int y = 0; y < 16; ++y) ASSERT_TRUE(decoder.ReadNextRow(&expected[static_cast<size_t>(y) * 24 * 3]));
  }
  // JPEGInterchangeFormat in a TIFF that sits 12 bytes into its storage.
  RavTestTiffBuilder tiff(RavZByteOrder::Big);
  const auto ifd0 = tiff.addIfd();
  tiff.setLongs(ifd0, 256, {24});
  tiff.setLongs(ifd0, 257, {16});
  tiff.setShorts(ifd0, 259, {6});
  const auto blob = tiff.addBlob(jpeg);
  // The builder writes this offset relative to the start of the TIFF, not of the storage. The
  // directory is therefore parsed from the bare body, and the 12 is passed to RavEMakeTiffInput
  // separately.
  tiff.setBlobOffsetTag(ifd0, 513, blob);
  tiff.setLongs(ifd0, 514, {static_cast<uint32_t>(jpeg.size())});
  Bytes wrapped(12, 0xEE);
  const Bytes body = tiff.build();
  wrapped.insert(wrapped.end(), body.begin(), body.end());
  MemoryFile file(wrapped);
  RavZTiffExif parsed;
  RavZStorageMemBrowse view(body.data(), static_cast<LONG>(body.size()));
  ASSERT_EQ(parsed.Read(&view), 0);
  RavEImageHolder holder;
  RavEImageServerInputTiffBase* reader =
      RavEMakeTiffInput(&file.storage, 1, *parsed.GetIFDPointer(nullptr, 0), 12, true, -1, -2);
  holder.SetObject(reader);
  ASSERT_NE(reader, nullptr);
  EXPECT_TRUE(reader->IsJpegMode());
  // The stream's position in the storage is the sum of the TIFF's own start and the offset inside
  // it.
  EXPECT_EQ(reader->GetJpegStart(), static_cast<int32_t>(12 + tiff.blobOffset(blob)));
  int16_t st = 0;
  const Bytes out = Pass(*reader, 4, &st);
  ASSERT_EQ(st, 0);
  // No channel swap here: the decoder's rows and the reader's output have the same order and
  // differ only in the fourth byte per pixel.
  for (size_t i = 0; i < 24 * 16; ++i)
    for (int c = 0; c < 3; ++c) ASSERT_EQ(out[i * 4 + c], expected[i * 3 + c]) << i;

  // JPEG-compressed (7) strips: the base reads them, the file-level reader
  // refuses them.
  RavTestTiffBuilder seven(RavZByteOrder::Little);
  const auto i7 = seven.addIfd();
  seven.setLongs(i7, 256, {24});
  seven.setLongs(i7, 257, {16});
  seven.setShorts(i7, 258, {8, 8, 8});
  seven.setShorts(i7, 259, {7});
  seven.setShorts(i7, 262, {6});
  seven.setShorts(i7, 277, {3});
  seven.setStrips(i7, {jpeg});
  MemoryFile sevenFile(seven.build());
  RavEImageServerInputTiff fileReader;
  EXPECT_EQ(fileReader.OpenInternalProfiled(&sevenFile.storage, -2), -1);
  RavZTiffExif sevenTiff;
  sevenFile.storage.Seek(0, RAVZ_SEEK_SET);
  ASSERT_EQ(sevenTiff.Read(&sevenFile.storage), 0);
  holder.SetObject(RavEMakeTiffInput(&sevenFile.storage, 1, *sevenTiff.GetIFDPointer(nullptr, 0), 0, false, -1, -2));
  ASSERT_TRUE(holder);
  // Only the status is checked for the strip data, not the pixels.
  Pass(*holder.GetObject(), 4, &st);
  EXPECT_EQ(st, 0);
}

// --- JPEG over a fake decoder -----------------------------------------------------------

// Rows of a W x H frame: 8-bit pixels (x, row, 7), or 16-bit Y, Cb, Cr
// taken from `ycc`.
class FakeRows : public RavEJpegRowSource {
 public:
  FakeRows(int32_t w, int32_t h, int32_t colour, std::vector<int32_t>* delivered, const int16_t* ycc)
      : m_w(w), m_h(h), m_colour(colour), m_delivered(delivered), m_ycc(ycc) {}
  // The comma expression resets the row counter and yields true. Any reduction other than 1 is
  // refused.
  bool Open(RavZStorage*, int32_t reduction) override { return reduction == 1 && (m_row = 0, true); }
  bool Rewind() override { return (m_row = 0, true); }
  bool ReadHeader(RavBHJFrameHeader& h) override {
    h = RavBHJFrameHeader();
    h.width = h.outputWidth = m_w;
    h.height = h.outputHeight = m_h;
    h.components = m_colour == RAVE_JPEG_GREY ? 1 : 3;
    h.colourCode = m_colour;
    return true;
  }
  bool AttachSink(RavBHJImageWriter* sink) override {
    // The sink decides the row layout, so rows read before it is attached come out as 8-bit
    // pixels.
    m_sixteen = sink->Target() == RavBHJSinkTarget::YCbCr16;
    return true;
  }
  bool ReadNextRow(void* d) override {
    if (m_row >= m_h) return false;
    // A row is logged even when the caller passes null to skip it, so the log shows every row the
    // reader pulled, not just those it used. A call past the last row is not logged.
    if (m_delivered) m_delivered->push_back(m_row);
    if (d) {
      for (int32_t x = 0; x < m_w; ++x) {
        if (m_sixteen) {
          std::memcpy(static_cast<int16_t*>(d) + 3 * x, m_ycc, 6);
        } else {
          uint8_t* p = static_cast<uint8_t*>(d) + 3 * x;
          p[0] = static_cast<uint8_t>(x);
          // The middle byte carries the row number, which lets a test tell from line[1] which row
          // it was given.
          p[1] = static_cast<uint8_t>(m_row);
          p[2] = 7;
        }
      }
    }
    ++m_row;
    return true;
  }
  void Close() override {}

 private:
  int32_t m_w, m_h, m_colour;
  // Borrowed, like m_ycc: both point into the FakeJpegInput, so a test can clear the log or read
  // it between rows.
  std::vector<int32_t>* m_delivered;
  const int16_t* m_ycc;
  int32_t m_row = 0;
  bool m_sixteen = false;
};

class FakeJpegInput : public RavEImageServerInputJpegBase {
 public:
  int32_t colour = RAVE_JPEG_YCBCR;
  std::vector<int32_t> delivered;
  int16_t ycc[3] = {0, 0, 0};

 protected:
  // The file's content never reaches a real decoder, which is why the tests can use 64 zero bytes.
  // `colour` is copied when the source is made and has to be set before that, while `ycc` and
  // `delivered` stay shared.
  std::unique_ptr<RavEJpegRowSource> CreateRowSource() override {
    return std::make_unique<FakeRows>(16, 12, colour, &delivered, ycc);
  }
};

TEST(JpegReader, RowsGoForwardOnlyInASequentialPass) {
  MemoryFile file(Bytes(64, 0));
  FakeJpegInput input;
  ASSERT_EQ(input.OpenInternalProfiled(&file.storage, -2), 0);
  EXPECT_TRUE(input.IsSequentialOnly());
  RavZRect image;
  input.GetImageRect(&image);
  ASSERT_EQ(input.OpenSequentialRead(nullptr, nullptr), 0);
  RavZChannelInfo black{}, levels{};
  levels.SetAll(255);
  std::vector<uint8_t> line(16 * 4);
  // Emptied so that the comparison below counts only the rows pulled by the following calls.
  input.delivered.clear();
  ASSERT_EQ(input.GetLineInternal(&file.storage, line.data(), 32, image, image, black, levels, 5), 0);
  EXPECT_EQ(line[1], 5);
  ASSERT_EQ(input.GetLineInternal(&file.storage, line.data(), 32, image, image, black, levels, 10), 0);
  EXPECT_EQ(line[1], 10);
  // Each row appears once: the jump from 5 to 10 goes on from row 6 without a rewind. Asking for
  // row 5 again, or for row 12 of a 12-row frame, gives -2.
  EXPECT_EQ(input.delivered, (std::vector<int32_t>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10}));
  EXPECT_EQ(input.GetLineInternal(&file.storage, line.data(), 32, image, image, black, levels, 5), -2);
  EXPECT_EQ(input.GetLineInternal(&file.storage, line.data(), 32, image, image, black, levels, 12), -2);
  EXPECT_EQ(input.CloseSequentialRead(), 0);

  // Only YCbCr frames unless any colour space is accepted.
  FakeJpegInput grey;
  grey.colour = RAVE_JPEG_GREY;
  EXPECT_EQ(grey.OpenInternalProfiled(&file.storage, -2), -1);
  grey.SetAcceptAnyColorSpace(true);
  EXPECT_EQ(grey.OpenInternalProfiled(&file.storage, -2), 0);
}

TEST(JpegReader, SixteenBitRowsBecomeBlueGreenRed) {
  MemoryFile file(Bytes(64, 0));
  struct Case {
    int16_t y, cb, cr;
    uint16_t level;
    int16_t blue, green, red;
  };
  // The values fit a luma of 1020 as full scale. In the second case 510 gives 2047.5 at level
  // 4095, Cb 100 adds 100 * 1.772 * 4095 / 1020, about 711, to blue, and Cr -50 takes about 281
  // from red. In the third, level 65535 does not fit the signed output, which stops at 32767.
  for (const Case& c : {Case{1020, 0, 0, 4095, 4095, 4095, 4095}, Case{510, 100, -50, 4095, 2758, 2052, 1766},
                        Case{1020, 0, 0, 65535, 32767, 32767, 32767}}) {
    FakeJpegInput input;
    input.SetDecode16(true);
    input.ycc[0] = c.y;
    input.ycc[1] = c.cb;
    input.ycc[2] = c.cr;
    ASSERT_EQ(input.OpenInternalProfiled(&file.storage, -2), 0);
    EXPECT_EQ(input.GetPixelFormat(), RAVE_PIXEL_YCBCR16);
    RavZRect image;
    input.GetImageRect(&image);
    ASSERT_EQ(input.OpenSequentialRead(nullptr, nullptr), 0);
    RavZChannelInfo black{}, levels{};
    levels.SetAll(c.level);
    std::vector<int16_t> line(16 * 3);
    ASSERT_EQ(input.GetLineInternal(&file.storage, line.data(), 48, image, image, black, levels, 0), 0);
    // Index 3 is the second pixel; the fake gives all pixels the same colour, so any of them would
    // do.
    EXPECT_EQ(line[3], c.blue);
    EXPECT_EQ(line[4], c.green);
    EXPECT_EQ(line[5], c.red);
    // Rows decoded to 16 bits can't be asked for at 32 bits per pixel; that gives -3, unlike the
    // -2 for a row out of order.
    EXPECT_EQ(input.GetLineInternal(&file.storage, line.data(), 32, image, image, black, levels, 1), -3);
    input.CloseSequentialRead();
  }
}

TEST(JpegReader, RandomAccessImageIsSharedWithAnotherReader) {
  rav_test::LibjpegOptions jo;
  MemoryFile file(rav_test::MakeLibjpegFile(20, 12, jo));
  RavEImageServerInputJpegBase first;
  first.SetRandomAccess(true);
  ASSERT_EQ(first.OpenInternalProfiled(&file.storage, -2), 0);
  // Asking for random access does not grant it at the open. The flag turns true only once a full
  // pass has been made.
  EXPECT_FALSE(first.IsRandomAccess());
  int16_t st = 0;
  const Bytes all = Pass(first, 4, &st);
  ASSERT_EQ(st, 0);
  EXPECT_TRUE(first.IsRandomAccess());
  // Rows in any order within a pass (the image is held).
  const RavZRect lower(3, 6, 15, 12);
  const Bytes part = Pass(first, 4, &st, &lower);
  ASSERT_EQ(st, 0);
  // The first pass ended at row 11, so starting again at row 6 goes backwards. The first pixel of
  // the part is (3, 6) of the 20-pixel-wide image.
  EXPECT_EQ(part[0], all[(6 * 20 + 3) * 4]);

  RavEImageServerInputJpegBase second;
  second.SetRandomAccess(true);
  // The second reader is never opened; it gets its decoded image from the first, which has to hold
  // one by now.
  EXPECT_EQ(second.CompareSource(&first, 1), 0);
  EXPECT_TRUE(second.HoldsDecodedImage());
  EXPECT_EQ(second.CompareSource(&first, 1), -1);  // it holds one already
  // Random access was not requested on this reader, so it is refused the shared image.
  RavEImageServerInputJpegBase sequential;
  EXPECT_EQ(sequential.CompareSource(&first, 1), -1);
}

}  // namespace
