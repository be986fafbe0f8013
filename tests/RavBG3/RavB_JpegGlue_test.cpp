// The libjpeg glue: decompression into bitmap rows, compression from bitmap
// rows, the lossless rewrite with an extra APP0 segment, and the failures
// libjpeg reports through the glue.
#include <gtest/gtest.h>

#include <jpeglib.h>

#include <jerror.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "RavBG3/RavB_JpegCompress.h"
#include "RavBG3/RavB_JpegDecompress.h"
#include "RavBG3/RavB_JpegTranscode.h"
#include "support/libjpeg_fixtures.h"

namespace {

using rav_test::JpegSpace;
using rav_test::LibjpegOptions;
using rav_test::MakeLibjpegFile;

// Reads from and writes into memory; a write limit makes short writes.
class MemoryFIO : public RavB_JpegFIO {
 public:
  // The object owns its bytes, so a test can damage the input without changing the caller's
  // vector.
  explicit MemoryFIO(std::vector<uint8_t> in = {}) : input(std::move(in)) {}
  int32_t Open() override {
    ++opens;
    // Rewinding lets the same object be opened again after a failed attempt, as the oversized
    // frame test does.
    position = 0;
    return 0;
  }
  int32_t Close() override {
    ++closes;
    return 0;
  }
  int32_t Read(void* buffer, int32_t count) override {
    // The position stays within the input, so the subtraction cannot wrap; at the end it gives 0,
    // which tells the glue that the input is used up.
    const size_t n = std::min(static_cast<size_t>(count), input.size() - position);
    if (n > 0) std::memcpy(buffer, input.data() + position, n);
    position += n;
    return static_cast<int32_t>(n);
  }
  int32_t Write(const void* buffer, int32_t count) override {
    size_t n = static_cast<size_t>(count);
    // The stored size is capped at the limit before the unsigned subtraction, which would
    // otherwise wrap. With a limit of 100 and 80 bytes held, a write of 50 stores 20 and reports
    // 20.
    if (writeLimit >= 0) n = std::min(n, static_cast<size_t>(writeLimit) - std::min(output.size(), size_t(writeLimit)));
    const auto* b = static_cast<const uint8_t*>(buffer);
    output.insert(output.end(), b, b + n);
    return static_cast<int32_t>(n);
  }
  int32_t OpenWrite() override {
    output.clear();
    return 0;
  }
  // A size of -1 means unknown, and the decompressor then cannot weigh the claimed frame size
  // against the length of the source.
  int64_t GetSourceSize() override { return knowsSize ? static_cast<int64_t>(input.size()) : -1; }

  std::vector<uint8_t> input;
  std::vector<uint8_t> output;
  size_t position = 0;
  // Counts the total over all writes, not the size of one; a negative value means no limit.
  int64_t writeLimit = -1;
  bool knowsSize = true;
  int opens = 0;
  int closes = 0;
};

struct GlueDecoded {
  int32_t status = -1;
  std::vector<uint8_t> info;
  std::vector<uint8_t> rows;  // unpadded
  int32_t width = 0;
  int32_t height = 0;
  int32_t components = 0;
  int32_t rowsRead = 0;
};

// Runs the calls in the order the decompressor needs: Open, the header copy, PrepareRows, the
// rows, Finish, Close. A failed Open returns its status at once with the other fields unset, and a
// null row ends the loop early, so rowsRead tells how far decoding came.
GlueDecoded DecodeAll(const std::vector<uint8_t>& jpeg, bool strict = false) {
  GlueDecoded d;
  MemoryFIO fio(jpeg);
  RavB_JpegDecompress decompress(&fio);
  decompress.SetStrictWarnings(strict ? 1 : 0);
  d.status = decompress.Open();
  if (d.status != 0) return d;
  d.info.resize(static_cast<size_t>(decompress.GetInfoSize()));
  decompress.CopyInfo(d.info.data());
  d.width = decompress.GetWidth();
  d.height = decompress.GetHeight();
  d.components = decompress.GetComponents();
  EXPECT_EQ(decompress.PrepareRows(), 0);
  std::vector<uint8_t> row(static_cast<size_t>(decompress.GetRowBytes()));
  for (int32_t y = 0; y < d.height; ++y) {
    if (decompress.ReadRow(row.data()) == nullptr) break;
    // The row buffer may include padding, so only width times components bytes are kept for the
    // comparison with libjpeg's unpadded rows.
    d.rows.insert(d.rows.end(), row.begin(), row.begin() + d.width * d.components);
    ++d.rowsRead;
  }
  d.status = decompress.Finish();
  EXPECT_EQ(decompress.Close(), 0);
  return d;
}

int32_t Get32(const std::vector<uint8_t>& b, size_t at) {
  // Building the little-endian value unsigned and converting at the end brings negative fields
  // back: EB FF FF FF becomes -21.
  uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = v << 8 | b[at + i];
  return static_cast<int32_t>(v);
}

int32_t Get16(const std::vector<uint8_t>& b, size_t at) { return b[at] | b[at + 1] << 8; }

// A 24-bit image written through the compressor.
std::vector<uint8_t> Compress(int32_t width, int32_t height, int32_t quality, int32_t bits, int32_t dx = 0,
                              int32_t dy = 0, int32_t unit = 0) {
  MemoryFIO fio;
  RavB_JpegCompress compress(&fio);
  // Image, quality and density are set before Start, and the output is complete only after Finish
  // has flushed what libjpeg still buffers.
  EXPECT_EQ(compress.Open(), 0);
  EXPECT_EQ(compress.SetImage(width, height, bits), 0);
  compress.SetQuality(quality);
  compress.SetDensity(dx, dy, unit);
  EXPECT_EQ(compress.Start(), 0);
  const int32_t step = bits / 8;
  std::vector<uint8_t> row(static_cast<size_t>(width) * step);
  for (int32_t y = 0; y < height; ++y) {
    for (int32_t x = 0; x < width; ++x) {
      uint8_t* p = row.data() + x * step;
      // The pixels depend on position alone, so two calls of the same size compress the same
      // picture and their files can be compared byte for byte.
      p[0] = static_cast<uint8_t>(x * 7 + y);
      p[1] = static_cast<uint8_t>(x * y);
      p[2] = static_cast<uint8_t>(255 - y * 3);
      if (step == 4) p[3] = static_cast<uint8_t>(x * 31);  // never read
    }
    EXPECT_EQ(compress.WriteRow(row.data()), 0);
  }
  EXPECT_EQ(compress.Finish(), 0);
  EXPECT_EQ(compress.Close(), 0);
  return fio.output;
}

TEST(RavB_JpegDecompress, DeliversTheRowsLibjpegDecodesWithTheirHeader) {
  struct Case {
    const char* name;
    JpegSpace space;
    int32_t bits;
    uint32_t compression;
    int32_t entries;
  };
  const Case cases[] = {
      {"colour", JpegSpace::YCbCr, 24, 0, 0},
      {"rgb", JpegSpace::RGB, 24, 0, 0},
      {"grey", JpegSpace::Grey, 8, 0, 256},
      {"cmyk", JpegSpace::CMYK, 32, 4, 0},
      {"ycck", JpegSpace::YCCK, 32, 4, 0},
  };
  for (const Case& c : cases) {
    LibjpegOptions options;
    options.space = c.space;
    const std::vector<uint8_t> jpeg = MakeLibjpegFile(37, 21, options);
    std::vector<uint8_t> expected;
    int w = 0, h = 0, n = 0;
    // The fixture's decoding of the same file sets the expected rows, in the file's own
    // components, so no reference picture has to be stored.
    ASSERT_TRUE(rav_test::DecodeLibjpegNative(jpeg, expected, w, h, n)) << c.name;
    const GlueDecoded d = DecodeAll(jpeg);
    ASSERT_EQ(d.status, 0) << c.name;
    EXPECT_EQ(d.rowsRead, 21) << c.name;
    EXPECT_EQ(d.rows, expected) << c.name;
    // A 40-byte header is followed by four bytes per palette entry: 40 in all for colour, 40 + 4 x
    // 256 = 1064 for grey.
    ASSERT_EQ(d.info.size(), size_t(40 + 4 * c.entries)) << c.name;
    EXPECT_EQ(Get32(d.info, 0), 40);
    EXPECT_EQ(Get32(d.info, 4), 37);
    // A negative height marks a top-down bitmap, matching the order in which ReadRow delivers the
    // rows.
    EXPECT_EQ(Get32(d.info, 8), -21) << c.name;
    EXPECT_EQ(Get16(d.info, 14), c.bits) << c.name;
    EXPECT_EQ(static_cast<uint32_t>(Get32(d.info, 16)), c.compression) << c.name;
    // Rows are rounded up to four bytes: at 24 bits, 37 x 3 = 111 becomes 112, and 21 rows make
    // 2352; at 8 bits, 37 becomes 40 and the total 840.
    EXPECT_EQ(Get32(d.info, 20), (37 * c.bits / 8 + 3) / 4 * 4 * 21) << c.name;
    EXPECT_EQ(Get32(d.info, 32), c.entries) << c.name;
    for (int32_t i = 0; i < c.entries; ++i) {
      // The palette is a grey ramp with the index in all three colour bytes, so entry 5 is
      // 0x050505.
      ASSERT_EQ(Get32(d.info, 40 + 4 * i), i * 0x010101) << c.name << " entry " << i;
    }
  }
}

TEST(RavB_JpegGlue, DensityTravelsAsPixelsPerMetre) {
  struct Case {
    int32_t x, y, unit, expectX, expectY;
  };
  // 72 dots per inch; 2800 pixels per metre stored as 28 dots per
  // centimetre; no unit.
  const Case cases[] = {{72, 150, 1, 2834, 5905}, {2800, 2800, 2, 2800, 2800}, {300, 300, 0, 0, 0}};
  for (const Case& c : cases) {
    // The density goes into the file on compression and comes out in the bitmap header on
    // decoding, so one round trip checks both conversions.
    const GlueDecoded d = DecodeAll(Compress(16, 8, 75, 24, c.x, c.y, c.unit));
    ASSERT_EQ(d.status, 0);
    // Fractions are cut off: 72 / 0.0254 = 2834.6 gives 2834, and 150 / 0.0254 = 5905.5 gives
    // 5905. Without a unit there is no scale to convert, so the result is 0.
    EXPECT_EQ(Get32(d.info, 24), c.expectX) << c.unit;
    EXPECT_EQ(Get32(d.info, 28), c.expectY) << c.unit;
  }
}

TEST(RavB_JpegCompress, ClampsQualityAndTakes32BitPixels) {
  EXPECT_EQ(Compress(40, 24, 0, 24), Compress(40, 24, 1, 24));
  EXPECT_EQ(Compress(40, 24, 150, 24), Compress(40, 24, 100, 24));
  // Shows that quality changes the file at all; without this the two equalities above would prove
  // nothing about clamping.
  EXPECT_NE(Compress(40, 24, 1, 24), Compress(40, 24, 100, 24));
  // The fourth byte of a 32-bit pixel is not part of the image.
  EXPECT_EQ(Compress(40, 24, 90, 32), Compress(40, 24, 90, 24));

  MemoryFIO fio;
  RavB_JpegCompress compress(&fio);
  ASSERT_EQ(compress.Open(), 0);
  // A depth of 16 bits is refused, and Start then fails because no image has been accepted.
  EXPECT_EQ(compress.SetImage(4, 4, 16), -1);
  EXPECT_EQ(compress.Start(), -1);
}

TEST(RavB_JpegGlue, ReportsEmptyInputAndShortWritesAsLibjpegErrors) {
  {
    MemoryFIO fio;
    RavB_JpegDecompress decompress(&fio);
    EXPECT_EQ(decompress.Open(), -1);
    EXPECT_EQ(decompress.GetMessageCode(), JERR_INPUT_EMPTY);
    // The temporary vector lives until the end of the statement, long enough for the call.
    EXPECT_EQ(decompress.ReadRow(std::vector<uint8_t>(64).data()), nullptr);
    // Close has to work after a failed Open as well, and closes the source just once.
    EXPECT_EQ(decompress.Close(), 0);
    EXPECT_EQ(fio.closes, 1);
  }
  {
    MemoryFIO fio;
    fio.writeLimit = 100;
    RavB_JpegCompress compress(&fio);
    ASSERT_EQ(compress.Open(), 0);
    ASSERT_EQ(compress.SetImage(64, 64, 24), 0);
    compress.SetQuality(90);
    // The header fits; the first full buffer does not.
    ASSERT_EQ(compress.Start(), 0);
    std::vector<uint8_t> row(64 * 3, 0x5A);
    int32_t status = 0;
    // A short write shows only when libjpeg empties its buffer, which may happen during a row or
    // not until Finish, so the status is taken from whichever fails first.
    for (int32_t y = 0; y < 64 && status == 0; ++y) status = compress.WriteRow(row.data());
    if (status == 0) status = compress.Finish();
    EXPECT_EQ(status, -1);
    EXPECT_EQ(compress.GetMessageCode(), JERR_FILE_WRITE);
    // The failure lasts: a row offered after it is refused too.
    EXPECT_EQ(compress.WriteRow(row.data()), -1);
  }
}

TEST(RavB_JpegDecompress, TruncatedDataDecodesToTheEndUnlessWarningsAreStrict) {
  const std::vector<uint8_t> whole = MakeLibjpegFile(64, 64, LibjpegOptions{});
  // The first half still holds the headers, as Open succeeds on it below, but only part of the
  // scan data.
  const std::vector<uint8_t> cut(whole.begin(), whole.begin() + static_cast<long>(whole.size() / 2));
  const GlueDecoded lenient = DecodeAll(cut);
  // By default libjpeg only warns about the missing data and fills in the rest, so the full 64
  // rows arrive.
  EXPECT_EQ(lenient.rowsRead, 64);

  MemoryFIO fio(cut);
  RavB_JpegDecompress decompress(&fio);
  decompress.SetStrictWarnings(1);
  ASSERT_EQ(decompress.Open(), 0);
  ASSERT_EQ(decompress.PrepareRows(), 0);
  std::vector<uint8_t> row(static_cast<size_t>(decompress.GetRowBytes()));
  int32_t rows = 0;
  while (rows < 64 && decompress.ReadRow(row.data()) != nullptr) ++rows;
  EXPECT_GT(rows, 0);
  // Under strict warnings the rows stop once the missing data is noticed, after some rows but
  // before the last.
  EXPECT_LT(rows, 64);
  EXPECT_GT(decompress.GetWarningCount(), 0);
}

TEST(RavB_JpegDecompress, FinishBeforeTheLastRowFinishesNothing) {
  const std::vector<uint8_t> jpeg = MakeLibjpegFile(16, 16, LibjpegOptions{});
  MemoryFIO fio(jpeg);
  RavB_JpegDecompress decompress(&fio);
  ASSERT_EQ(decompress.Open(), 0);
  ASSERT_EQ(decompress.PrepareRows(), 0);
  std::vector<uint8_t> row(static_cast<size_t>(decompress.GetRowBytes()));
  ASSERT_NE(decompress.ReadRow(row.data()), nullptr);
  // An early Finish returns 0 yet must leave the decompression running, or the 15 rows still to
  // come would be lost.
  EXPECT_EQ(decompress.Finish(), 0);
  // Still decoding: the remaining rows come, then the real finish.
  for (int32_t y = 1; y < 16; ++y) ASSERT_NE(decompress.ReadRow(row.data()), nullptr) << y;
  // Asking for a seventeenth row gives null without spoiling the Finish that follows.
  EXPECT_EQ(decompress.ReadRow(row.data()), nullptr);
  EXPECT_EQ(decompress.Finish(), 0);
}

// A JPEG of two components, which libjpeg has no colour model for.
std::vector<uint8_t> TwoComponentJpeg() {
  // Calls libjpeg directly, because the glue's compressor refuses the 16-bit pixels that two
  // components would need.
  jpeg_compress_struct cinfo;
  jpeg_error_mgr err;
  cinfo.err = jpeg_std_error(&err);
  jpeg_create_compress(&cinfo);
  unsigned char* buffer = nullptr;
  unsigned long size = 0;
  // libjpeg allocates this buffer and may replace it as the file grows, so the pointer and size
  // are final only after jpeg_finish_compress. The caller owns the memory and must free it once
  // the bytes are copied.
  jpeg_mem_dest(&cinfo, &buffer, &size);
  cinfo.image_width = 8;
  cinfo.image_height = 8;
  cinfo.input_components = 2;
  // Has to be set before jpeg_set_defaults, which derives the file's colour space from it.
  cinfo.in_color_space = JCS_UNKNOWN;
  jpeg_set_defaults(&cinfo);
  jpeg_start_compress(&cinfo, TRUE);
  std::vector<uint8_t> row(16, 100);
  for (int y = 0; y < 8; ++y) {
    JSAMPROW p = row.data();
    jpeg_write_scanlines(&cinfo, &p, 1);
  }
  jpeg_finish_compress(&cinfo);
  std::vector<uint8_t> out(buffer, buffer + size);
  jpeg_destroy_compress(&cinfo);
  std::free(buffer);
  return out;
}

TEST(RavB_JpegDecompress, RefusesFramesItCannotDescribeOrThatOverclaim) {
  EXPECT_EQ(DecodeAll(TwoComponentJpeg()).status, -1);

  // A 64000 x 64000 frame in a few hundred bytes: refused when the source
  // knows its size, before libjpeg allocates for it.
  std::vector<uint8_t> jpeg = MakeLibjpegFile(16, 16, LibjpegOptions{});
  for (const rav_test::JpegSegment& s : rav_test::ListJpegSegments(jpeg)) {
    if (s.marker != 0xC0) continue;
    // Counted from the marker, bytes 5 and 6 hold the height and 7 and 8 the width, high byte
    // first, so FA 00 in each claims 64000.
    jpeg[s.offset + 5] = jpeg[s.offset + 7] = 0xFA;
    jpeg[s.offset + 6] = jpeg[s.offset + 8] = 0x00;
  }
  MemoryFIO fio(jpeg);
  RavB_JpegDecompress decompress(&fio);
  EXPECT_EQ(decompress.Open(), -1);
  // With the size unknown the claim cannot be checked, so the same bytes now open and report the
  // claimed width.
  fio.knowsSize = false;
  EXPECT_EQ(decompress.Open(), 0);
  EXPECT_EQ(decompress.GetWidth(), 64000);
}

TEST(RavB_JpegDecompress, StopsAScanBombAfterAThousandScans) {
  LibjpegOptions options;
  options.progressive = true;
  const std::vector<uint8_t> jpeg = MakeLibjpegFile(16, 16, options);
  // Repeat the last scan (header and data) 1100 times.
  const std::vector<rav_test::JpegSegment> segments = rav_test::ListJpegSegments(jpeg);
  size_t lastScan = 0;
  for (const rav_test::JpegSegment& s : segments) {
    // Later scans overwrite earlier ones, so the offset of the last scan header remains.
    if (s.marker == 0xDA) lastScan = s.offset;
  }
  ASSERT_GT(lastScan, 0u);
  // Leaves off the two-byte end marker, which is put back once the copies are in place.
  const size_t end = jpeg.size() - 2;
  std::vector<uint8_t> bomb(jpeg.begin(), jpeg.begin() + static_cast<long>(end));
  // Each copy runs from the scan header to the end of its data and is thus a complete scan: a few
  // bytes in the file, but another pass of work for the decoder.
  for (int i = 0; i < 1100; ++i) bomb.insert(bomb.end(), jpeg.begin() + static_cast<long>(lastScan), jpeg.begin() + static_cast<long>(end));
  bomb.push_back(0xFF);
  bomb.push_back(0xD9);
  MemoryFIO fio(bomb);
  RavB_JpegDecompress decompress(&fio);
  // The failure comes from Open itself, so the scans are counted before a row is asked for.
  EXPECT_EQ(decompress.Open(), -1);
  EXPECT_EQ(decompress.GetMessageCode(), RAVB_JPEG_MSG_TOO_MANY_SCANS);
}

TEST(RavB_JpegTranscode, KeepsTheCoefficientsAndAddsTheSegmentAfterJfif) {
  const std::vector<uint8_t> main = Compress(48, 40, 85, 24, 300, 300, 1);
  MemoryFIO input(main);
  MemoryFIO output;
  const std::vector<uint8_t> payload = {'J', 'F', 'X', 'X', 0, 0x10, 1, 2, 3};
  RavB_JpegTranscode transcode(&output, &input, payload.data(), static_cast<int32_t>(payload.size()));
  ASSERT_EQ(transcode.Rewrite(), 0);
  EXPECT_EQ(input.closes, 1);
  EXPECT_EQ(output.closes, 1);

  rav_test::LibjpegCoefficients before, after;
  // Equal coefficients prove that the picture was not decoded and compressed again, which could
  // round them differently.
  ASSERT_TRUE(rav_test::ReadLibjpegCoefficients(main, before));
  ASSERT_TRUE(rav_test::ReadLibjpegCoefficients(output.output, after));
  for (int c = 0; c < 3; ++c) EXPECT_EQ(before.blocks[c], after.blocks[c]) << c;

  const std::vector<uint8_t>& out = output.output;
  const std::vector<rav_test::JpegSegment> segments = rav_test::ListJpegSegments(out);
  // Index 0 is the start-of-image marker, so the JFIF segment belongs at 1 and the added one right
  // behind it at 2.
  ASSERT_GE(segments.size(), 3u);
  ASSERT_EQ(segments[1].marker, 0xE0);
  // Steps over the two marker bytes and the two length bytes.
  const size_t jfif = segments[1].offset + 4;
  EXPECT_EQ(std::string(out.begin() + long(jfif), out.begin() + long(jfif) + 4), "JFIF");
  // Behind the identifier and its zero byte come version 1.2, the unit and the density, high byte
  // first: 300 is 01 2C.
  EXPECT_EQ(out[jfif + 5], 1);
  EXPECT_EQ(out[jfif + 6], 2);
  EXPECT_EQ(out[jfif + 7], 1);  // dots per inch
  EXPECT_EQ(out[jfif + 8] << 8 | out[jfif + 9], 300);
  ASSERT_EQ(segments[2].marker, 0xE0);
  // The stored length counts its own two bytes, so 9 bytes of payload give 11.
  EXPECT_EQ(segments[2].length, payload.size() + 2);
  EXPECT_TRUE(std::equal(payload.begin(), payload.end(), out.begin() + long(segments[2].offset) + 4));

  // Damaged input: the rewrite fails and leaves both objects open.
  MemoryFIO bad(std::vector<uint8_t>(main.begin(), main.begin() + 20));
  // Byte 2 is the 0xFF that opens the first segment after the start marker. Clearing it hides that
  // segment, and the 20 bytes hold no frame header.
  bad.input[2] = 0x00;
  MemoryFIO sink;
  RavB_JpegTranscode broken(&sink, &bad, payload.data(), static_cast<int32_t>(payload.size()));
  EXPECT_EQ(broken.Rewrite(), -1);
  EXPECT_EQ(bad.closes, 0);
}

}  // namespace
