#include "RavE/inputs/RavEISInputBayerDNG.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <limits>
#include <string>
#include <vector>

#include "RavE/pipeline/RavEImageInfo.h"
#include "RavZ/color/RavZColorCIE.h"
#include "RavZ/foundation/RavZProgress.h"
#include "RavZ/tiffexif/RavZTiffExifDNG.h"
#include "input_test_support.h"
#include "support/RavTestExiftool.h"
#include "support/RavTestImageFiles.h"
#include "support/RavTestRawPeers.h"
#include "support/RavTestTempDir.h"
#include "support/dng_builder.h"
#include "support/kvr_builder.h"
#include "support/lossless_jpeg_encoder.h"

namespace {

using Ifd = RavTestTiffBuilder::IfdId;

struct Dng {
  explicit Dng(const DngBuilder& builder, int32_t format = -2) : file(builder.Build()) {
    status = input.OpenInternalProfiled(&file.storage, format);
  }
  explicit Dng(const std::vector<uint8_t>& bytes) : file(bytes) {
    status = input.OpenInternalProfiled(&file.storage, -2);
  }
  const RavERawInfo& Raw() { return *input.GetImageInfo()->GetRawInfo(); }
  MemoryFile file;
  RavEISInputBayerDNG input;
  int16_t status = -1;
};

DngBuilderOptions Edit(DngBuilderOptions o, std::function<void(RavTestTiffBuilder&, Ifd, Ifd)> f) {
  o.edit = std::move(f);
  return o;
}

// Every line of a pass over rect (null: the whole image), channels samples
// per pixel.
std::vector<uint16_t> ReadPass(RavEImageServer& stage, const RavZRect* rect, int channels, int16_t* status,
                               RavZProgress* progress = nullptr) {
  RavZRect r;
  if (rect) {
    r = *rect;
  } else {
    stage.GetImageRect(&r);
  }
  const size_t row = static_cast<size_t>(r.Width()) * channels;
  std::vector<uint16_t> out(row * r.Height());
  *status = stage.OpenSequentialRead(&r, progress);
  if (*status != 0) return {};
  for (int32_t y = 0; y < r.Height() && *status == 0; ++y) *status = stage.GetLine(out.data() + y * row);
  stage.CloseSequentialRead();
  return out;
}

// The sample a table without LinearizationTable makes of v: v scaled from
// the white level to 4095, truncated.
uint16_t Scaled(uint32_t v, uint32_t white) { return static_cast<uint16_t>(std::min<uint64_t>(uint64_t{v} * 4095 / white, 65535)); }

// Every delivered sample is the written one through the scale; LinearRaw in
// blue-green-red order.
void ExpectRows(const DngBuilder& b, const std::vector<uint16_t>& got, const RavZRect& r, uint32_t white) {
  const bool linear = b.options().photometric == 34892;
  const int ch = linear ? 3 : 1;
  ASSERT_EQ(got.size(), static_cast<size_t>(r.Width()) * r.Height() * ch);
  for (int32_t y = r.top; y < r.bottom; ++y)
    for (int32_t x = r.left; x < r.right; ++x)
      for (int c = 0; c < ch; ++c) {
        const int stored = linear ? 2 - c : 0;
        ASSERT_EQ(got[(static_cast<size_t>(y - r.top) * r.Width() + (x - r.left)) * ch + c],
                  Scaled(b.Sample(x, y, stored), white))
            << "x " << x << " y " << y << " c " << c;
      }
}

// A little-endian DNG whose IFD 0 points at an Exif IFD of three entries
// placed last in the file (42 bytes).
DngBuilderOptions WithExifIFDLast(DngBuilderOptions o) {
  o.order = RavZByteOrder::Little;
  o.edit = [](RavTestTiffBuilder& t, Ifd ifd0, Ifd) {
    const RavTestTiffBuilder::BlobId exif =
        t.addBlob({3, 0, 0x22, 0x88, 3, 0, 1, 0, 0, 0, 2, 0, 0, 0, 0x27, 0x88, 3, 0, 1, 0, 0, 0, 100, 0, 0, 0,
                   0, 0x90, 7, 0, 4, 0, 0, 0, '0', '2', '3', '1', 0, 0, 0, 0});
    t.setBlobOffsetTag(ifd0, 34665, exif);
  };
  return o;
}

// That file cut in the second entry of its Exif IFD.
std::vector<uint8_t> CutInsideTheExifIFD(const DngBuilder& b) {
  std::vector<uint8_t> bytes = b.Build();
  bytes.resize(bytes.size() - 20);
  return bytes;
}

struct RowCase {
  const char* name;
  int32_t photometric;
  int32_t bits;
  int32_t compression;
  RavZByteOrder order;
  int32_t rowsPerStrip;
  int32_t tile;
  int32_t width = 40;
};

TEST(DngRows, EveryStoredFormMatchesTheWrittenSamples) {
  const RowCase cases[] = {
      {"cfa8", 32803, 8, 1, RavZByteOrder::Little, 5, 0},
      {"cfa12 II", 32803, 12, 1, RavZByteOrder::Little, 7, 0},
      {"cfa12 MM", 32803, 12, 1, RavZByteOrder::Big, 0, 0},
      {"cfa16 II", 32803, 16, 1, RavZByteOrder::Little, 5, 0},
      {"cfa16 MM", 32803, 16, 1, RavZByteOrder::Big, 0, 0},
      // Bit-packed depths, whose samples straddle bytes at every phase; at
      // 37 columns every row ends in a padded byte.
      {"cfa9", 32803, 9, 1, RavZByteOrder::Little, 5, 0, 37},
      {"cfa10 odd width", 32803, 10, 1, RavZByteOrder::Big, 5, 0, 37},
      {"cfa14 odd width", 32803, 14, 1, RavZByteOrder::Little, 0, 0, 37},
      {"linear10 odd width", 34892, 10, 1, RavZByteOrder::Little, 5, 0, 37},
      {"cfa10 II", 32803, 10, 1, RavZByteOrder::Little, 7, 0},
      {"cfa10 MM", 32803, 10, 1, RavZByteOrder::Big, 0, 0},
      {"cfa11", 32803, 11, 1, RavZByteOrder::Big, 5, 0},
      {"cfa13", 32803, 13, 1, RavZByteOrder::Little, 0, 0},
      {"cfa14 II", 32803, 14, 1, RavZByteOrder::Little, 5, 0},
      {"cfa14 MM", 32803, 14, 1, RavZByteOrder::Big, 0, 0},
      {"cfa15", 32803, 15, 1, RavZByteOrder::Little, 7, 0},
      {"linear8", 34892, 8, 1, RavZByteOrder::Little, 0, 0},
      {"linear10", 34892, 10, 1, RavZByteOrder::Little, 5, 0},
      {"linear12", 34892, 12, 1, RavZByteOrder::Big, 5, 0},
      {"linear14", 34892, 14, 1, RavZByteOrder::Big, 0, 0},
      {"linear16 MM", 34892, 16, 1, RavZByteOrder::Big, 5, 0},
      {"lossless tiles 10", 32803, 10, 7, RavZByteOrder::Little, 0, 16},
      {"lossless tiles 12", 32803, 12, 7, RavZByteOrder::Little, 0, 16},
      {"lossless tiles 14", 32803, 14, 7, RavZByteOrder::Big, 0, 16},
      {"lossless tiles 16", 32803, 16, 7, RavZByteOrder::Little, 0, 16},
      {"lossless linear tiles", 34892, 16, 7, RavZByteOrder::Big, 0, 16},
      // Three 12-bit components, as phones write them.
      {"lossless linear tiles 12", 34892, 12, 7, RavZByteOrder::Little, 0, 16},
      // 24 rows in strips of 10: the last strip holds 4.
      {"lossless strips 10", 32803, 10, 7, RavZByteOrder::Big, 10, 0},
      {"lossless strips 12", 32803, 12, 7, RavZByteOrder::Little, 10, 0},
      {"lossless strips 16", 32803, 16, 7, RavZByteOrder::Big, 10, 0},
      {"lossless linear strips", 34892, 16, 7, RavZByteOrder::Little, 10, 0},
      {"lossless linear strips 8", 34892, 8, 7, RavZByteOrder::Big, 10, 0},
  };
  for (const RowCase& c : cases) {
    SCOPED_TRACE(c.name);
    DngBuilderOptions o;
    o.photometric = c.photometric;
    o.bits = c.bits;
    o.compression = c.compression;
    o.order = c.order;
    o.rowsPerStrip = c.rowsPerStrip;
    o.tileWidth = o.tileLength = c.tile;
    o.width = c.width;
    DngBuilder b(o);
    Dng d(b);
    ASSERT_EQ(d.status, 0);
    const bool linear = c.photometric == 34892;
    EXPECT_EQ(d.input.GetPixelFormat(), linear ? 48 : 17);
    EXPECT_EQ(d.input.IsSequentialOnly(), c.compression == 7);
    const uint32_t white = (1u << c.bits) - 1;
    int16_t st = 0;
    ExpectRows(b, ReadPass(d.input, nullptr, linear ? 3 : 1, &st), RavZRect(0, 0, c.width, 24), white);
    EXPECT_EQ(st, 0);
    // Narrow requests at odd and even columns (12-bit packing starts in
    // the middle of a byte triple at odd columns), down to a row beyond the
    // first strip or tile row.
    for (const RavZRect& r : {RavZRect(7, 3, 30, 19), RavZRect(6, 0, 27, 24), RavZRect(17, 11, 18, 12)}) {
      ExpectRows(b, ReadPass(d.input, &r, linear ? 3 : 1, &st), r, white);
      EXPECT_EQ(st, 0);
    }
  }
}

TEST(DngRows, OneDecodeServesAWholeTileRowAndACancelStopsIt) {
  DngBuilderOptions o;
  o.compression = 7;
  o.tileWidth = o.tileLength = 16;  // 3 x 2 tiles over 40 x 24
  DngBuilder b(o);
  Dng d(b);
  ASSERT_EQ(d.status, 0);
  int16_t st = 0;
  ReadPass(d.input, nullptr, 1, &st);
  EXPECT_EQ(st, 0);
  EXPECT_EQ(d.input.GetDecodeCount(), 6);
  // A request inside one tile column decodes that column only, once per
  // tile row.
  const RavZRect r(18, 0, 30, 24);
  ReadPass(d.input, &r, 1, &st);
  EXPECT_EQ(d.input.GetDecodeCount(), 8);

  // A larger tile so that the decoder polls the cancel question.
  DngBuilderOptions big = o;
  big.width = 256;
  big.height = 64;
  big.tileWidth = big.tileLength = 64;
  DngBuilder bb(big);
  Dng dc(bb);
  ASSERT_EQ(dc.status, 0);
  RavZProgress progress;
  progress.SetCanceled();
  ReadPass(dc.input, nullptr, 1, &st, &progress);
  EXPECT_EQ(st, 1);
}

// Lossless blocks of every predictor, in several strips (the last one
// short) and in tiles (those of the right and bottom edges partly outside
// the image), decode to the written samples: what makes a damaged block
// fail (samples out of the precision, data that end before or run on after
// the last row) never refuses a whole one.
TEST(DngRows, LosslessBlocksOfEveryPredictorDecodeExactly) {
  for (int32_t predictor = 1; predictor <= 7; ++predictor) {
    for (int32_t bits : {10, 12, 14, 16}) {
      for (int32_t tile : {0, 16}) {
        for (int32_t photometric : {32803, 34892}) {
          if (photometric == 34892 && bits != 16 && bits != 12) continue;
          SCOPED_TRACE("predictor " + std::to_string(predictor) + ", " + std::to_string(bits) + " bits, " +
                       (tile ? "tiles" : "strips") + (photometric == 34892 ? ", linear" : ""));
          DngBuilderOptions o;
          o.photometric = photometric;
          o.bits = bits;
          o.compression = 7;
          o.predictor = predictor;
          o.rowsPerStrip = tile ? 0 : 10;
          o.tileWidth = o.tileLength = tile;
          o.seed = static_cast<uint32_t>(predictor * 31 + bits);
          const DngBuilder b(o);
          Dng d(b);
          ASSERT_EQ(d.status, 0);
          const bool linear = photometric == 34892;
          int16_t st = 0;
          ExpectRows(b, ReadPass(d.input, nullptr, linear ? 3 : 1, &st), RavZRect(0, 0, 40, 24), (1u << bits) - 1);
          EXPECT_EQ(st, 0);
        }
      }
    }
  }
}

// The scan data of every lossless block of a file: from the first byte
// after a start-of-scan header to the marker that ends the block.
std::vector<std::pair<size_t, size_t>> LosslessScans(const std::vector<uint8_t>& file) {
  std::vector<std::pair<size_t, size_t>> scans;
  for (size_t i = 0; i + 3 < file.size(); ++i) {
    if (file[i] != 0xFF || file[i + 1] != 0xD8) continue;
    const std::vector<uint8_t> block(file.begin() + static_cast<std::ptrdiff_t>(i), file.end());
    const size_t start = rav_test::ScanDataOffset(block);
    if (start == 0) continue;
    size_t end = start;
    while (end + 1 < block.size() && !(block[end] == 0xFF && block[end + 1] == 0xD9)) ++end;
    scans.push_back({i + start, i + end});
    i += end;
  }
  return scans;
}

// A 64 x 32 lossless DNG of the given depth, in strips of 16 rows or in
// tiles of tile x tile.
DngBuilderOptions LosslessBlocks(int32_t bits, int32_t tile) {
  DngBuilderOptions o;
  o.bits = bits;
  o.compression = 7;
  o.width = 64;
  o.height = 32;
  o.rowsPerStrip = tile ? 0 : 16;
  o.tileWidth = o.tileLength = tile;
  return o;
}

// A lossless DNG with one or two bytes of a block flipped (the bytes
// complemented) fails the pass as damaged (-1) where its samples tell it:
// at 12 and 14 bits the wrong bits make samples outside the precision, run
// the data out before the last row or end it elsewhere, and at least three
// quarters of the flips fail; the others changed no more than an eighth of
// the picture (the Huffman code fell back in step within a few codes and
// the samples it made lay in range).  At 16 bits every sample is in range:
// only the flips whose stream ends elsewhere fail.
TEST(DngRows, DamagedLosslessBytesFailThePass) {
  for (int32_t bits : {12, 14, 16}) {
    for (int32_t tile : {0, 16}) {
      SCOPED_TRACE(std::to_string(bits) + " bits, " + (tile ? "tiles" : "strips"));
      const std::vector<uint8_t> good = DngBuilder(LosslessBlocks(bits, tile)).Build();
      Dng whole(good);
      ASSERT_EQ(whole.status, 0);
      int16_t st = 0;
      const std::vector<uint16_t> want = ReadPass(whole.input, nullptr, 1, &st);
      ASSERT_EQ(st, 0);
      const auto scans = LosslessScans(good);
      ASSERT_GE(scans.size(), 2u);
      int32_t flips = 0, failed = 0;
      for (const auto& [first, end] : scans) {
        for (int32_t count : {1, 2}) {
          // Positions spread over the block, its first and last bytes among
          // them.
          for (size_t k = 0; k <= 16; ++k) {
            const size_t at = first + (end - first - 1) * k / 16;
            std::vector<uint8_t> bad = good;
            bad[at] ^= 0xFF;
            if (count == 2) bad[first + (at - first + (end - first) / 3) % (end - first)] ^= 0xFF;
            Dng d(bad);
            ASSERT_EQ(d.status, 0);
            const std::vector<uint16_t> got = ReadPass(d.input, nullptr, 1, &st);
            ++flips;
            if (st != 0) {
              EXPECT_EQ(st, RAVE_INPUT_DAMAGED);
              ++failed;
              continue;
            }
            if (bits == 16) continue;
            size_t changed = 0;
            for (size_t i = 0; i < got.size(); ++i) changed += got[i] != want[i];
            EXPECT_LE(changed, want.size() / 8) << "byte " << at << ", " << count << " flipped";
          }
        }
      }
      if (bits < 16) {
        EXPECT_GE(failed * 4, flips * 3) << failed << " of " << flips;
      } else {
        EXPECT_GT(failed, 0);
      }
    }
  }
}

// A stuffed 0xFF of a block's data turned into a marker (0xFF 0x00 made
// 0xFF 0x10 or 0xFF 0xE1) is damage wherever it stands before the block's
// last row: the pass fails, at 16 bits too, where every sample is in range
// (dcraw reports such data as corrupt).  Stepping over the two bytes would
// decode the rest from the wrong bits.
TEST(DngRows, AMarkerInsideTheDataFailsThePass) {
  for (int32_t tile : {0, 16}) {
    SCOPED_TRACE(tile ? "tiles" : "strips");
    const std::vector<uint8_t> good = DngBuilder(LosslessBlocks(16, tile)).Build();
    int32_t markers = 0;
    for (const auto& [first, end] : LosslessScans(good)) {
      // The stuffed bytes of the block's first two thirds.
      for (size_t at = first; at + 1 < first + (end - first) * 2 / 3; ++at) {
        if (good[at] != 0xFF || good[at + 1] != 0) continue;
        for (uint8_t marker : {0x10, 0xE1}) {
          std::vector<uint8_t> bad = good;
          bad[at + 1] = marker;
          Dng d(bad);
          ASSERT_EQ(d.status, 0);
          int16_t st = 0;
          ReadPass(d.input, nullptr, 1, &st);
          EXPECT_EQ(st, RAVE_INPUT_DAMAGED) << "0xFF at " << at << ", marker " << int{marker};
          ++markers;
        }
      }
    }
    EXPECT_GE(markers, 4);
  }
}

TEST(DngRows, TablesClampAndScaleToTheWhiteLevel) {
  // A 4-entry table: samples above its end read its last entry.
  DngBuilderOptions o = Edit({}, [](RavTestTiffBuilder& t, Ifd, Ifd raw) {
    t.setShorts(raw, 50712, {0, 100, 200, 300});
    t.setLongs(raw, 50717, {300});
  });
  o.bits = 12;
  DngBuilder b(o);
  Dng d(b);
  ASSERT_EQ(d.status, 0);
  int16_t st = 0;
  const RavZRect r(0, 0, 40, 2);
  const auto got = ReadPass(d.input, &r, 1, &st);
  ASSERT_EQ(st, 0);
  for (int32_t x = 0; x < 40; ++x) {
    const uint16_t v = b.Sample(x, 0);
    const uint16_t want = static_cast<uint16_t>(std::min<int>(v, 3) * 100 * 4095 / 300);
    ASSERT_EQ(got[x], want) << x;
  }
  // 12-bit at white level 3000: 3000 maps to 4095.
  DngBuilderOptions w = Edit({}, [](RavTestTiffBuilder& t, Ifd, Ifd raw) { t.setLongs(raw, 50717, {3000}); });
  w.bits = 12;
  Dng dw{DngBuilder(w)};
  ASSERT_EQ(dw.status, 0);
  EXPECT_EQ(dw.input.GetTable(0)[3000], 4095);
  EXPECT_EQ(dw.input.GetTable(0)[1500], 2047);
}

TEST(DngRows, TwoSamplesPerPixelFillTheFirstTwoChannels) {
  // Every depth the single-sample forms read, stored the same way.
  for (int32_t bits : {16, 12, 10, 8}) {
    SCOPED_TRACE(bits);
    DngBuilderOptions o;
    o.samplesPerPixel = 2;
    o.order = RavZByteOrder::Big;
    o.bits = bits;
    DngBuilder b(o);
    Dng d(b);
    ASSERT_EQ(d.status, 0);
    EXPECT_EQ(d.input.GetPixelFormat(), 47);
    const uint32_t white = (1u << bits) - 1;
    int16_t st = 0;
    for (const RavZRect& r : {RavZRect(3, 2, 20, 5), RavZRect(0, 0, 40, 24)}) {
      const auto got = ReadPass(d.input, &r, 3, &st);
      ASSERT_EQ(st, 0);
      for (int32_t y = r.top; y < r.bottom; ++y)
        for (int32_t x = r.left; x < r.right; ++x) {
          const size_t i = (static_cast<size_t>(y - r.top) * r.Width() + (x - r.left)) * 3;
          ASSERT_EQ(got[i], Scaled(b.Sample(x, y, 0), white)) << x << " " << y;
          ASSERT_EQ(got[i + 1], Scaled(b.Sample(x, y, 1), white)) << x << " " << y;
          ASSERT_EQ(got[i + 2], 0);
        }
    }
  }
}

// --- Opening -----------------------------------------------------------------------------------

TEST(DngOpen, RawIfdChoice) {
  // The raw image in sub-IFD 1 (sub-IFD 0 a reduced image).
  DngBuilderOptions o;
  o.rawSubIfd = 1;
  DngBuilder b(o);
  Dng d(b);
  ASSERT_EQ(d.status, 0);
  int16_t st = 0;
  ExpectRows(b, ReadPass(d.input, nullptr, 1, &st), RavZRect(0, 0, 40, 24), 65535);
  // IFD 0 full size with only reduced sub-IFDs: IFD 0 is the raw IFD.
  DngBuilderOptions zero = Edit({}, [](RavTestTiffBuilder& t, Ifd ifd0, Ifd) {
    const Ifd sub = t.addSubIfd(ifd0, 330);
    t.setLongs(sub, 254, {1});
    t.setLongs(sub, 256, {4});
    t.setLongs(sub, 257, {3});
  });
  EXPECT_EQ(Dng(DngBuilder(zero)).status, 0);
  // The same with IFD 0 reduced, or without NewSubfileType: refused.
  for (bool remove : {false, true}) {
    DngBuilderOptions bad = Edit({}, [remove](RavTestTiffBuilder& t, Ifd ifd0, Ifd) {
      const Ifd sub = t.addSubIfd(ifd0, 330);
      t.setLongs(sub, 254, {1});
      if (remove) {
        t.removeTag(ifd0, 254);
      } else {
        t.setLongs(ifd0, 254, {1});
      }
    });
    EXPECT_EQ(Dng(DngBuilder(bad)).status, -1) << remove;
  }
}

TEST(DngOpen, AFileCutInsideItsExifIFDStillOpens) {
  // The Exif IFD of IFD 0 last in the file, cut inside its entries: the TIFF
  // structure reads with that IFD dropped and counted, and the raw image
  // before it develops as in the whole file.
  DngBuilder b(WithExifIFDLast({}));
  Dng d(CutInsideTheExifIFD(b));
  ASSERT_EQ(d.status, 0);
  const RavZTiffExif* structure = d.input.GetImageInfo()->GetTiffExif();
  EXPECT_EQ(structure->GetDroppedIFDCount(RAVZ_IFDLIST_EXIF), 1);
  EXPECT_EQ(structure->GetExifIFDCount(), 0);
  int16_t st = 0;
  ExpectRows(b, ReadPass(d.input, nullptr, 1, &st), RavZRect(0, 0, 40, 24), 65535);
  EXPECT_EQ(st, 0);
}

TEST(DngOpen, RefusedFilesAndPixelTypes) {
  struct Case {
    const char* name;
    std::function<void(DngBuilderOptions&)> change;
    int32_t request;
  };
  const Case cases[] = {
      {"version of 3 bytes", [](DngBuilderOptions& o) { o.version = {1, 4, 0}; }, -2},
      {"version of 5 bytes", [](DngBuilderOptions& o) { o.version = {1, 4, 0, 0, 0}; }, -2},
      // Planes that contradict the pattern: a colour it lacks, one twice.
      {"CFAPlaneColor 0 1 3", [](DngBuilderOptions& o) {
         o.edit = [](RavTestTiffBuilder& t, Ifd, Ifd raw) { t.setBytes(raw, 50710, {0, 1, 3}); };
       }, -2},
      {"CFAPlaneColor 0 1 1", [](DngBuilderOptions& o) {
         o.edit = [](RavTestTiffBuilder& t, Ifd, Ifd raw) { t.setBytes(raw, 50710, {0, 1, 1}); };
       }, -2},
      {"CFAPlaneColor 0 1 2 1", [](DngBuilderOptions& o) {
         o.edit = [](RavTestTiffBuilder& t, Ifd, Ifd raw) { t.setBytes(raw, 50710, {0, 1, 2, 1}); };
       }, -2},
      {"BitsPerSample 0", [](DngBuilderOptions& o) {
         o.edit = [](RavTestTiffBuilder& t, Ifd, Ifd raw) { t.setShorts(raw, 258, {0}); };
       }, -2},
      {"BitsPerSample 33", [](DngBuilderOptions& o) {
         o.edit = [](RavTestTiffBuilder& t, Ifd, Ifd raw) { t.setShorts(raw, 258, {33}); };
       }, -2},
      {"CFA of three samples", [](DngBuilderOptions& o) {
         o.edit = [](RavTestTiffBuilder& t, Ifd, Ifd raw) { t.setShorts(raw, 277, {3}); };
       }, -2},
      {"type 48 of CFA", [](DngBuilderOptions&) {}, 48},
      {"type 17 of LinearRaw", [](DngBuilderOptions& o) { o.photometric = 34892; }, 17},
      {"type 47 asked", [](DngBuilderOptions&) {}, 47},
      {"no SamplesPerPixel", [](DngBuilderOptions& o) {
         o.edit = [](RavTestTiffBuilder& t, Ifd, Ifd raw) { t.removeTag(raw, 277); };
       }, -2},
      {"WhiteLevel 0", [](DngBuilderOptions& o) {
         o.edit = [](RavTestTiffBuilder& t, Ifd, Ifd raw) { t.setLongs(raw, 50717, {0}); };
       }, -2},
      {"rows per strip 0", [](DngBuilderOptions& o) {
         o.edit = [](RavTestTiffBuilder& t, Ifd, Ifd raw) { t.setLongs(raw, 278, {0}); };
       }, -2},
      {"too few strips", [](DngBuilderOptions& o) {
         o.rowsPerStrip = 8;
         o.edit = [](RavTestTiffBuilder& t, Ifd, Ifd raw) { t.setLongs(raw, 278, {4}); };
       }, -2},
      {"too few tiles", [](DngBuilderOptions& o) {
         o.compression = 7;
         o.tileWidth = o.tileLength = 16;
         o.edit = [](RavTestTiffBuilder& t, Ifd, Ifd raw) { t.setLongs(raw, 322, {8}); };
       }, -2},
      {"empty active area", [](DngBuilderOptions& o) {
         o.edit = [](RavTestTiffBuilder& t, Ifd, Ifd raw) { t.setLongs(raw, 50829, {30, 0, 40, 40}); };
       }, -2},
      // Stored strips of 5 rows whose RowsPerStrip claims more: the rows
      // past a strip's bytes would be read from the next strip's.
      {"strips shorter than their rows", [](DngBuilderOptions& o) {
         o.rowsPerStrip = 5;
         o.edit = [](RavTestTiffBuilder& t, Ifd, Ifd raw) { t.setLongs(raw, 278, {13}); };
       }, -2},
      {"not a DNG", [](DngBuilderOptions& o) {
         o.edit = [](RavTestTiffBuilder& t, Ifd ifd0, Ifd) { t.removeTag(ifd0, 50706); };
       }, -2},
  };
  for (const Case& c : cases) {
    DngBuilderOptions o;
    c.change(o);
    EXPECT_EQ(Dng(DngBuilder(o), c.request).status, -1) << c.name;
  }
  // A cut file: the strips no longer lie inside it.
  DngBuilder b({});
  std::vector<uint8_t> bytes = b.Build();
  bytes.resize(bytes.size() - 10);
  MemoryFile cut(bytes);
  RavEISInputBayerDNG input;
  EXPECT_NE(input.OpenInternalProfiled(&cut.storage, -2), 0);
  // Accepted requests keep their type; -2 chooses.
  for (int32_t request : {16, 17}) {
    Dng d(DngBuilder({}), request);
    ASSERT_EQ(d.status, 0);
    EXPECT_EQ(d.input.GetPixelFormat(), request);
  }
  DngBuilderOptions linear;
  linear.photometric = 34892;
  Dng d(DngBuilder(linear), 48);
  EXPECT_EQ(d.status, 0);
}

TEST(DngOpen, LayoutsAndCodingsItCannotDevelopAreToldFromDamage) {
  // A colour-filter layout or a coding the input does not develop is
  // refused as not supported; tags that contradict each other or no layout
  // at all as a damaged file (-1).  None is taken for RGGB.
  auto pattern = [](std::vector<uint16_t> repeat, std::vector<uint8_t> colours) {
    return [repeat, colours](DngBuilderOptions& o) {
      o.edit = [repeat, colours](RavTestTiffBuilder& t, Ifd, Ifd raw) {
        t.setShorts(raw, 33421, repeat);
        t.setBytes(raw, 33422, colours);
      };
    };
  };
  // A 6 x 6 layout of red (0), green (1) and blue (2) with five greens in
  // every nine sites.
  const std::vector<uint8_t> sixBySix = {1, 1, 0, 1, 1, 2, 1, 1, 2, 1, 1, 0, 2, 0, 1, 0, 2, 1,
                                         1, 1, 2, 1, 1, 0, 1, 1, 0, 1, 1, 2, 0, 2, 1, 2, 0, 1};
  struct Case {
    const char* name;
    std::function<void(DngBuilderOptions&)> change;
    int16_t status;
    const char* seed;  // the dng_input seed it makes, or null
  };
  const Case cases[] = {
      {"6 x 6 repeat", pattern({6, 6}, sixBySix), RAVE_INPUT_NOT_SUPPORTED, "refused_repeat6"},
      {"2 x 2, the greens in one column", pattern({2, 2}, {0, 1, 2, 1}), RAVE_INPUT_NOT_SUPPORTED, nullptr},
      {"lossy JPEG (34892)", [](DngBuilderOptions& o) {
         o.edit = [](RavTestTiffBuilder& t, Ifd, Ifd raw) { t.setShorts(raw, 259, {34892}); };
       }, RAVE_INPUT_NOT_SUPPORTED, "refused_lossy"},
      {"deflate (8)", [](DngBuilderOptions& o) {
         o.edit = [](RavTestTiffBuilder& t, Ifd, Ifd raw) { t.setShorts(raw, 259, {8}); };
       }, RAVE_INPUT_NOT_SUPPORTED, nullptr},
      // Sites in staggered rows or columns (CFALayout 2 to 9) are a layout
      // of their own, not damage; so are depths above 16 bits, floating
      // point samples and LinearRaw of other than three colours.
      {"CFALayout 2", [](DngBuilderOptions& o) {
         o.edit = [](RavTestTiffBuilder& t, Ifd, Ifd raw) { t.setShorts(raw, 50711, {2}); };
       }, RAVE_INPUT_NOT_SUPPORTED, "refused_layout2"},
      {"CFALayout 9", [](DngBuilderOptions& o) {
         o.edit = [](RavTestTiffBuilder& t, Ifd, Ifd raw) { t.setShorts(raw, 50711, {9}); };
       }, RAVE_INPUT_NOT_SUPPORTED, nullptr},
      {"24-bit CFA", [](DngBuilderOptions& o) {
         o.edit = [](RavTestTiffBuilder& t, Ifd, Ifd raw) { t.setShorts(raw, 258, {24}); };
       }, RAVE_INPUT_NOT_SUPPORTED, nullptr},
      {"32-bit lossless CFA", [](DngBuilderOptions& o) {
         o.compression = 7;
         o.rowsPerStrip = 6;
         o.edit = [](RavTestTiffBuilder& t, Ifd, Ifd raw) { t.setShorts(raw, 258, {32}); };
       }, RAVE_INPUT_NOT_SUPPORTED, nullptr},
      {"16-bit floating point", [](DngBuilderOptions& o) {
         o.edit = [](RavTestTiffBuilder& t, Ifd, Ifd raw) { t.setShorts(raw, 339, {3}); };
       }, RAVE_INPUT_NOT_SUPPORTED, "refused_float"},
      {"monochrome LinearRaw", [](DngBuilderOptions& o) {
         o.photometric = 34892;
         o.samplesPerPixel = 1;
       }, RAVE_INPUT_NOT_SUPPORTED, nullptr},
      {"LinearRaw of four colours", [](DngBuilderOptions& o) {
         o.photometric = 34892;
         o.samplesPerPixel = 4;
         o.compression = 7;
         o.rowsPerStrip = 12;
       }, RAVE_INPUT_NOT_SUPPORTED, nullptr},
      // Stored (uncompressed) tiles: a form of its own.
      {"uncompressed tiles", [](DngBuilderOptions& o) {
         o.compression = 7;
         o.tileWidth = o.tileLength = 16;
         o.edit = [](RavTestTiffBuilder& t, Ifd, Ifd raw) { t.setShorts(raw, 259, {1}); };
       }, RAVE_INPUT_NOT_SUPPORTED, "refused_stored_tiles"},
      {"colour 3 without CFAPlaneColor", pattern({2, 2}, {0, 1, 1, 3}), -1, nullptr},
      {"pattern bytes of no colour", pattern({2, 2}, {0x9C, 0x07, 0xFF, 0x41}), -1, "refused_pattern"},
      {"one colour only", pattern({2, 2}, {1, 1, 1, 1}), -1, nullptr},
      {"pattern shorter than its repeat", pattern({2, 2}, {0, 1, 1}), -1, nullptr},
      {"6 x 6 repeat of four colours", pattern({6, 6}, {0, 1, 1, 2}), -1, nullptr},
      {"repeat of no rows", pattern({0, 2}, {}), -1, nullptr},
      {"no CFAPattern", [](DngBuilderOptions& o) {
         o.edit = [](RavTestTiffBuilder& t, Ifd, Ifd raw) { t.removeTag(raw, 33422); };
       }, -1, nullptr},
      {"no CFARepeatPatternDim", [](DngBuilderOptions& o) {
         o.edit = [](RavTestTiffBuilder& t, Ifd, Ifd raw) { t.removeTag(raw, 33421); };
       }, -1, nullptr},
  };
  const char* folder = std::getenv("RAV_WRITE_DNG_SEEDS");
  for (const Case& c : cases) {
    DngBuilderOptions o;
    o.width = 20;
    o.height = 12;
    c.change(o);
    const std::vector<uint8_t> bytes = DngBuilder(o).Build();
    EXPECT_EQ(Dng(bytes).status, c.status) << c.name;
    if (folder && c.seed) {
      std::vector<uint8_t> seed = bytes;
      seed.push_back(0);
      std::ofstream(std::string(folder) + "/" + c.seed, std::ios::binary)
          .write(reinterpret_cast<const char*>(seed.data()), static_cast<std::streamsize>(seed.size()));
    }
  }
  // The four-colour layouts the input knows still open, with their code,
  // their planes in any order.
  for (const std::vector<uint8_t>& planes : {std::vector<uint8_t>{1, 4, 3, 5}, std::vector<uint8_t>{5, 3, 1, 4}}) {
    DngBuilderOptions cmyg = Edit({}, [&planes](RavTestTiffBuilder& t, Ifd, Ifd raw) {
      t.setBytes(raw, 33422, {3, 4, 5, 1});
      t.setBytes(raw, 50710, planes);
    });
    Dng known{DngBuilder(cmyg)};
    ASSERT_EQ(known.status, 0);
    EXPECT_EQ(known.input.GetBayerPattern(), 4);
  }
}

TEST(DngOpen, ActiveAreaMovesThePatternPhase) {
  const struct {
    uint32_t top, left;
    int32_t code;
  } cases[] = {{0, 0, 0}, {0, 1, 1}, {1, 0, 2}, {1, 1, 3}};
  for (const auto& c : cases) {
    DngBuilderOptions o = Edit({}, [&c](RavTestTiffBuilder& t, Ifd, Ifd raw) {
      t.setLongs(raw, 50829, {c.top, c.left, 24, 40});
    });
    Dng d{DngBuilder(o)};
    ASSERT_EQ(d.status, 0);
    EXPECT_EQ(d.input.GetBayerPattern(), c.code) << c.top << " " << c.left;
    RavZRect valid;
    d.input.GetValidRect(&valid);
    EXPECT_EQ(valid.left, static_cast<int32_t>(c.left));
    EXPECT_EQ(valid.top, static_cast<int32_t>(c.top));
  }
}

// CFAPlaneColor gives the colour of each plane; the pattern names colours,
// and AnalogBalance, AsShotNeutral and the rows of the colour matrices and
// calibrations go by plane.  A file that tells the same camera in another
// plane order (the same colours, every per-plane value moved with its
// plane) gets the same description.
TEST(DngOpen, PlaneColoursInAnyOrder) {
  // In red, green, blue order.
  const int32_t cm[9] = {812, -231, -94, -310, 1140, 190, -42, 151, 603};
  const int32_t cc[9] = {1020, 10, 0, 0, 980, 20, 10, 0, 1050};
  const uint32_t ab[3] = {1100, 1000, 900};
  const uint32_t neutral[3] = {500, 1000, 400};
  auto camera = [&](std::vector<uint8_t> planes, std::vector<uint8_t> pattern) {
    DngBuilderOptions o;
    o.cfaPattern = pattern;
    o.edit = [=](RavTestTiffBuilder& t, Ifd ifd0, Ifd raw) {
      if (!planes.empty()) t.setBytes(raw, 50710, planes);
      const std::vector<uint8_t> colourOf = planes.empty() ? std::vector<uint8_t>{0, 1, 2} : planes;
      std::vector<std::pair<int32_t, int32_t>> m, c;
      std::vector<std::pair<uint32_t, uint32_t>> a, n;
      for (int p = 0; p < 3; ++p) {
        const int r = colourOf[p];
        for (int k = 0; k < 3; ++k) m.push_back({cm[3 * r + k], 1000});
        for (int q = 0; q < 3; ++q) c.push_back({cc[3 * r + colourOf[q]], 1000});
        a.push_back({ab[r], 1000});
        n.push_back({neutral[r], 1000});
      }
      for (uint16_t tag : {uint16_t{50721}, uint16_t{50722}}) t.setSRationals(ifd0, tag, m);
      t.setSRationals(ifd0, 50723, c);
      t.setRationals(ifd0, 50727, a);
      t.setRationals(ifd0, 50728, n);
      t.setShorts(ifd0, 50778, {17});
      t.setShorts(ifd0, 50779, {21});
    };
    return o;
  };
  Dng reference{DngBuilder(camera({}, {0, 1, 1, 2}))};
  ASSERT_EQ(reference.status, 0);
  const RavERawInfo& want = reference.Raw();
  ASSERT_TRUE(want.m_matrices[RAVE_RAWINFO_MATRIX_CALIBRATION1].m_valid);
  ASSERT_TRUE(want.m_calibrationMatrix2.m_valid);
  const struct {
    std::vector<uint8_t> planes, pattern;
    int32_t code;
  } cases[] = {
      {{0, 1, 2}, {0, 1, 1, 2}, 0}, {{2, 1, 0}, {0, 1, 1, 2}, 0}, {{1, 0, 2}, {0, 1, 1, 2}, 0},
      {{0, 2, 1}, {0, 1, 1, 2}, 0}, {{1, 2, 0}, {0, 1, 1, 2}, 0}, {{2, 0, 1}, {0, 1, 1, 2}, 0},
      // The pattern's bytes are colours, whatever the planes' order.
      {{2, 1, 0}, {2, 1, 1, 0}, 3}, {{1, 0, 2}, {1, 0, 2, 1}, 1},
  };
  auto expectMatrix = [](const RavERawInfoMatrix& got, const RavERawInfoMatrix& w) {
    ASSERT_TRUE(got.m_valid);
    for (int r = 0; r < 3; ++r)
      for (int c = 0; c < 3; ++c) EXPECT_NEAR(got.m_matrix.m[r][c], w.m_matrix.m[r][c], 1e-12) << r << c;
  };
  auto expectLight = [](const RavERawInfoWB& got, const RavERawInfoWB& w) {
    ASSERT_TRUE(got.m_valid);
    EXPECT_NEAR(got.m_redGain, w.m_redGain, 1e-12);
    EXPECT_NEAR(got.m_blueGain, w.m_blueGain, 1e-12);
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.planes) + " " + testing::PrintToString(c.pattern));
    Dng d{DngBuilder(camera(c.planes, c.pattern))};
    ASSERT_EQ(d.status, 0);
    EXPECT_EQ(d.input.GetBayerPattern(), c.code);
    const RavERawInfo& got = d.Raw();
    expectMatrix(got.m_matrices[RAVE_RAWINFO_MATRIX_CALIBRATION1], want.m_matrices[RAVE_RAWINFO_MATRIX_CALIBRATION1]);
    expectMatrix(got.m_calibrationMatrix2, want.m_calibrationMatrix2);
    expectLight(got.m_calibrationIlluminant1, want.m_calibrationIlluminant1);
    expectLight(got.m_calibrationIlluminant2, want.m_calibrationIlluminant2);
    for (const RavERawInfoWB* wb : {&got.m_wbAsShot, &got.m_wbAsShot2}) {
      ASSERT_TRUE(wb->m_valid);
      EXPECT_DOUBLE_EQ(wb->m_redGain, 2.0);
      EXPECT_DOUBLE_EQ(wb->m_blueGain, 2.5);
    }
  }
}

// The default crop lies in the active area: without DefaultCropSize it is
// the active area from its crop origin on, a crop reaching past the active
// area ends at its edge (the pixels outside are the sensor's masked border)
// and one of no pixel in it gives the active area, the image dcraw and
// LibRaw develop from such files.  An active area that reaches past the
// image or holds no pixel is damage (the peers fail on it too).
TEST(DngOpen, DefaultCropLiesInTheActiveArea) {
  const struct {
    const char* name;
    int32_t width, height;
    std::vector<uint32_t> active, origin, size;
    RavZRect want;
  } cases[] = {
      // A D30's layout: two black rows above and below, four columns at
      // either side.
      {"active area only", 2168, 1444, {2, 4, 1442, 2164}, {}, {}, RavZRect(4, 2, 2164, 1442)},
      {"origin only", 72, 44, {2, 4, 42, 68}, {2, 1}, {}, RavZRect(6, 3, 68, 42)},
      {"size past the active area", 72, 44, {2, 4, 42, 68}, {2, 2}, {100, 10}, RavZRect(6, 4, 68, 14)},
      {"size inside", 72, 44, {2, 4, 42, 68}, {1, 1}, {60, 30}, RavZRect(5, 3, 65, 33)},
      {"no active area", 72, 44, {}, {}, {}, RavZRect(0, 0, 72, 44)},
      {"origin past the active area", 72, 44, {2, 4, 42, 68}, {70, 0}, {10, 10}, RavZRect(4, 2, 68, 42)},
      {"origin at the active area's corner", 72, 44, {2, 4, 42, 68}, {64, 40}, {10, 10}, RavZRect(4, 2, 68, 42)},
      {"size 0", 72, 44, {2, 4, 42, 68}, {4, 4}, {0, 0}, RavZRect(8, 6, 68, 42)},
      {"an active area of the whole image", 72, 44, {0, 0, 44, 72}, {}, {}, RavZRect(0, 0, 72, 44)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    DngBuilderOptions o = Edit({}, [&c](RavTestTiffBuilder& t, Ifd, Ifd raw) {
      if (!c.active.empty()) t.setLongs(raw, 50829, c.active);
      if (!c.origin.empty()) t.setLongs(raw, 50719, c.origin);
      if (!c.size.empty()) t.setLongs(raw, 50720, c.size);
    });
    o.width = c.width;
    o.height = c.height;
    o.bits = 12;
    Dng d{DngBuilder(o)};
    ASSERT_EQ(d.status, 0);
    RavZRect valid;
    d.input.GetValidRect(&valid);
    EXPECT_EQ(valid, c.want);
  }
  const struct {
    const char* name;
    std::vector<uint32_t> active;
    std::string fault;
  } refused[] = {
      {"past the bottom", {0, 0, 60, 64}, "the ActiveArea (tag 50829) of 0,0 to 64,60 reaches past the 64 x 48 image"},
      {"past the right", {2, 2, 46, 80}, "the ActiveArea (tag 50829) of 2,2 to 80,46 reaches past the 64 x 48 image"},
      {"past a far corner", {0xFFFFFFFEu, 0, 46, 62},
       "the ActiveArea (tag 50829) of 0,-2 to 62,46 reaches past the 64 x 48 image"},
      {"rows inverted", {30, 0, 10, 64}, "the ActiveArea (tag 50829) of 0,30 to 64,10 holds no pixel"},
      {"columns inverted", {0, 40, 48, 20}, "the ActiveArea (tag 50829) of 40,0 to 20,48 holds no pixel"},
      {"no row", {20, 0, 20, 64}, "the ActiveArea (tag 50829) of 0,20 to 64,20 holds no pixel"},
      {"below the image", {48, 0, 60, 64}, "the ActiveArea (tag 50829) of 0,48 to 64,60 reaches past the 64 x 48 image"},
  };
  for (const auto& c : refused) {
    SCOPED_TRACE(c.name);
    DngBuilderOptions o = Edit({}, [&c](RavTestTiffBuilder& t, Ifd, Ifd raw) { t.setLongs(raw, 50829, c.active); });
    o.width = 64;
    o.height = 48;
    o.bits = 12;
    Dng d{DngBuilder(o)};
    EXPECT_EQ(d.status, RAVE_INPUT_DAMAGED);
    EXPECT_EQ(d.input.GetOpenFault(), c.fault);
  }
}

TEST(DngOpen, CropScaleAndBlackLevels) {
  // A crop reaching outside the image is clipped.
  Dng crop{DngBuilder(Edit({}, [](RavTestTiffBuilder& t, Ifd, Ifd raw) {
    t.setLongs(raw, 50719, {10, 4});
    t.setLongs(raw, 50720, {100, 10});
  }))};
  ASSERT_EQ(crop.status, 0);
  RavZRect valid;
  crop.input.GetValidRect(&valid);
  EXPECT_EQ(valid, RavZRect(10, 4, 40, 14));
  // DefaultScale (1, 2) marks tall pixels; (2, 1) and (1, 1) do not.
  const std::pair<uint32_t, uint32_t> scales[] = {{1, 2}, {2, 1}, {1, 1}};
  for (const auto& s : scales) {
    Dng d{DngBuilder(Edit({}, [&s](RavTestTiffBuilder& t, Ifd, Ifd raw) {
      t.setRationals(raw, 50718, {{s.first, 1}, {s.second, 1}});
    }))};
    ASSERT_EQ(d.status, 0);
    EXPECT_EQ(d.input.GetSensorArrangement(), s.first == 1 && s.second == 2 ? 1 : 0);
  }
  // BlackLevel 256 at white level 4095 and output 4095 stores 256.
  DngBuilderOptions o = Edit({}, [](RavTestTiffBuilder& t, Ifd, Ifd raw) {
    t.setShorts(raw, 50714, {256});
    t.setLongs(raw, 50717, {4095});
  });
  o.bits = 12;
  Dng bl{DngBuilder(o)};
  ASSERT_EQ(bl.status, 0);
  const RavERawInfoLevel& levels = bl.Raw().m_blackLevels;
  EXPECT_TRUE(levels.m_valid);
  for (uint16_t v : levels.m_levels) EXPECT_EQ(v, 256);

  // BlackLevelDeltaV +2, -2, ... on a 12-bit GRBG file: +2 to red and the
  // green of the red rows, -2 to blue and the other green; -2 below a black
  // level of 0 is floored at 0.
  for (uint16_t base : {0, 10}) {
    DngBuilderOptions g = Edit({}, [base](RavTestTiffBuilder& t, Ifd, Ifd raw) {
      std::vector<std::pair<int32_t, int32_t>> deltas;
      for (int i = 0; i < 24; ++i) deltas.push_back({i % 2 ? -2 : 2, 1});
      t.setSRationals(raw, 50716, deltas);
      t.setShorts(raw, 50714, {base});
    });
    g.bits = 12;
    g.cfaPattern = {1, 0, 2, 1};  // GRBG
    Dng d{DngBuilder(g)};
    ASSERT_EQ(d.status, 0);
    const uint16_t* lv = d.Raw().m_blackLevels.m_levels;  // red, green red rows, green blue rows, blue
    EXPECT_EQ(lv[0], base + 2);
    EXPECT_EQ(lv[1], base + 2);
    EXPECT_EQ(lv[2], base ? base - 2 : 0);
    EXPECT_EQ(lv[3], base ? base - 2 : 0);
  }
  // A delta pushing a high level past 65535 saturates (the stage's own
  // open: the Bayer base then refuses a black above the white).
  DngBuilderOptions high = Edit({}, [](RavTestTiffBuilder& t, Ifd, Ifd raw) {
    t.setLongs(raw, 50714, {65000});
    t.setLongs(raw, 50717, {4095});
    std::vector<std::pair<int32_t, int32_t>> deltas(40, {1000, 1});
    t.setSRationals(raw, 50715, deltas);
  });
  high.bits = 12;
  MemoryFile highFile(DngBuilder(high).Build());
  RavEISInputBayerDNG highInput;
  RavEImageInfo info;
  int32_t format = 0;
  RavZRect rect;
  RavZChannelInfo black{}, maxima{};
  ASSERT_EQ(highInput.OpenInternal(&highFile.storage, -2, &format, &rect, &black, &maxima, &info), 0);
  ASSERT_NE(info.GetRawInfo(), nullptr);
  for (uint16_t v : info.GetRawInfo()->m_blackLevels.m_levels) EXPECT_EQ(v, 65535);
  Dng refused{DngBuilder(high)};
  EXPECT_EQ(refused.status, RAVE_INPUT_DAMAGED);
}

// One WhiteLevel and one BlackLevel value for the three planes of a
// LinearRaw file are every plane's, as they are a CFA file's (dcraw and
// LibRaw read them so): the samples scale from that white, and the black
// scales with them.
TEST(DngOpen, OneLevelServesEveryPlane) {
  for (int32_t photometric : {32803, 34892}) {
    SCOPED_TRACE(photometric);
    DngBuilderOptions o = Edit({}, [](RavTestTiffBuilder& t, Ifd, Ifd raw) {
      t.setLongs(raw, 50717, {3000});
      t.setShorts(raw, 50714, {300});
    });
    o.bits = 12;
    o.photometric = photometric;
    // Samples within the white, so that none clips.
    o.samples = DngSceneSamples(o.width, photometric == 34892 ? 3 : 1, [](int32_t x, int32_t y, int32_t c) {
      return static_cast<uint16_t>(300 + 40 * x + 70 * y + 9 * c);
    });
    const DngBuilder b(o);
    Dng d(b);
    ASSERT_EQ(d.status, 0);
    ASSERT_TRUE(d.Raw().m_blackLevels.m_valid);
    for (uint16_t v : d.Raw().m_blackLevels.m_levels) EXPECT_EQ(v, 410);  // 300 * 4095 / 3000
    int16_t st = 0;
    ExpectRows(b, ReadPass(d.input, nullptr, photometric == 34892 ? 3 : 1, &st), RavZRect(0, 0, 40, 24), 3000);
    EXPECT_EQ(st, 0);
  }
}

// Four BlackLevel values of a 2 x 2 pattern without BlackLevelRepeatDim
// (whose default of 1 x 1 holds one value): one black for each position of
// the pattern, as the same values with a 2 x 2 repeat give them, and as
// dcraw and LibRaw subtract them from the file with the repeat.  (Without
// the repeat dcraw takes the first value for all four and LibRaw none.)
TEST(DngOpen, FourBlackLevelsWithoutARepeatAreThePatternsBlacks) {
  struct Case {
    std::vector<uint8_t> pattern;
    uint16_t expected[4];  // red, green of the red rows, green of the blue rows, blue
  };
  const Case cases[] = {{{0, 1, 1, 2}, {400, 300, 200, 100}}, {{1, 0, 2, 1}, {300, 400, 100, 200}}};
  const bool peers = RavTestToolInstalled("dcraw") || RavTestToolInstalled("dcraw_emu");
  RavTestTempDir dir;
  for (const Case& c : cases) {
    for (bool repeat : {true, false}) {
      SCOPED_TRACE(std::string(c.pattern[0] == 0 ? "RGGB" : "GRBG") + (repeat ? ", 2 x 2 repeat" : ", no repeat"));
      DngBuilderOptions o = Edit({}, [repeat](RavTestTiffBuilder& t, Ifd, Ifd raw) {
        t.setShorts(raw, 50714, {400, 300, 200, 100});
        t.setLongs(raw, 50717, {4095});
        if (repeat) t.setShorts(raw, 50713, {2, 2});
      });
      o.bits = 12;
      o.width = 64;
      o.height = 32;
      o.cfaPattern = c.pattern;
      const DngBuilder b(o);
      Dng d(b);
      ASSERT_EQ(d.status, 0);
      ASSERT_TRUE(d.Raw().m_blackLevels.m_valid);
      EXPECT_EQ(std::vector<uint16_t>(d.Raw().m_blackLevels.m_levels, d.Raw().m_blackLevels.m_levels + 4),
                std::vector<uint16_t>(c.expected, c.expected + 4));
      if (!repeat || !peers) continue;
      for (const RavTestPeerBlacks& p : RavTestPeerBlackLevels(dir, "blacks.dng", b.Build(), b.Samples(), 64, 32)) {
        for (int i = 0; i < 4; ++i) EXPECT_NEAR(p.black[i], 400 - 100 * i, 0.5) << p.peer << " position " << i;
      }
    }
  }
}

// BlackLevelRepeatDim of any size: each position of the pattern takes the
// mean of the cells its pixels meet, a LinearRaw plane the mean of its
// values in every cell.  (dcraw and LibRaw subtract these repeats; the
// engine keeps one black for each position.)
TEST(DngOpen, BlackLevelRepeatsOfAnySize) {
  struct Case {
    const char* name;
    int32_t photometric;
    std::vector<uint8_t> pattern;
    uint16_t rows, cols;
    std::vector<uint16_t> values;
    uint16_t expected[4];  // red, green of the red rows, green of the blue rows, blue
  };
  const Case cases[] = {
      {"RGGB by column", 32803, {0, 1, 1, 2}, 1, 2, {400, 100}, {400, 100, 400, 100}},
      {"GRBG by column", 32803, {1, 0, 2, 1}, 1, 2, {400, 100}, {100, 400, 100, 400}},
      {"RGGB by row", 32803, {0, 1, 1, 2}, 2, 1, {400, 100}, {400, 400, 100, 100}},
      {"BGGR by row", 32803, {2, 1, 1, 0}, 2, 1, {400, 100}, {100, 100, 400, 400}},
      {"RGGB 4 x 4", 32803, {0, 1, 1, 2},  4, 4,
       {400, 300, 410, 310, 200, 100, 210, 110, 420, 320, 430, 330, 220, 120, 230, 130}, {415, 315, 215, 115}},
      {"RGGB 3 x 1", 32803, {0, 1, 1, 2}, 3, 1, {100, 200, 300}, {200, 200, 200, 200}},
      {"one value, 2 x 2", 32803, {0, 1, 1, 2}, 2, 2, {250}, {250, 250, 250, 250}},
      {"LinearRaw 2 x 2", 34892, {}, 2, 2, {400, 300, 200, 410, 310, 210, 420, 320, 220, 430, 330, 230},
       {415, 315, 315, 215}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DngBuilderOptions o = Edit({}, [&c](RavTestTiffBuilder& t, Ifd, Ifd raw) {
      t.setShorts(raw, 50714, c.values);
      t.setShorts(raw, 50713, {c.rows, c.cols});
      t.setLongs(raw, 50717, {4095});
    });
    o.bits = 12;
    o.photometric = c.photometric;
    if (!c.pattern.empty()) o.cfaPattern = c.pattern;
    Dng d{DngBuilder(o)};
    ASSERT_EQ(d.status, 0);
    ASSERT_TRUE(d.Raw().m_blackLevels.m_valid);
    EXPECT_EQ(std::vector<uint16_t>(d.Raw().m_blackLevels.m_levels, d.Raw().m_blackLevels.m_levels + 4),
              std::vector<uint16_t>(c.expected, c.expected + 4));
  }
  // A count that fits no repeat leaves the file without a black.
  Dng odd{DngBuilder(Edit({}, [](RavTestTiffBuilder& t, Ifd, Ifd raw) {
    t.setShorts(raw, 50714, {400, 300, 200});
    t.setShorts(raw, 50713, {2, 2});
  }))};
  ASSERT_EQ(odd.status, 0);
  for (uint16_t v : odd.Raw().m_blackLevels.m_levels) EXPECT_EQ(v, 0);
}

TEST(DngOpen, ExposureAndWhiteBalanceAsShot) {
  struct Case {
    std::string model;
    double baseline;
    double scale;
  };
  for (const Case& c : {Case{"Any Camera", 0.0, std::sqrt(2.0)}, Case{"X WB5000/HZ25W", 0.0, 1.0},
                        Case{"Any Camera", 1.5, 4.0}, Case{"Any Camera", 10.0, std::pow(2.0, 10.5)},
                        Case{"Any Camera", -10.0, std::pow(2.0, -9.5)}}) {
    DngBuilderOptions o = Edit({}, [&c](RavTestTiffBuilder& t, Ifd ifd0, Ifd) {
      t.setSRationals(ifd0, 50730, {{static_cast<int32_t>(c.baseline * 10), 10}});
    });
    o.model = c.model;
    // The stage's own open, before the Bayer base lowers the maxima by the
    // gain.
    MemoryFile f(DngBuilder(o).Build());
    RavEISInputBayerDNG input;
    RavEImageInfo info;
    int32_t format = 0;
    RavZRect rect;
    RavZChannelInfo black{}, maxima{};
    ASSERT_EQ(input.OpenInternal(&f.storage, -2, &format, &rect, &black, &maxima, &info), 0);
    ASSERT_TRUE(info.GetRawInfo());
    EXPECT_TRUE(info.GetRawInfo()->m_exposureScale.m_valid);
    EXPECT_NEAR(info.GetRawInfo()->m_exposureScale.m_value, c.scale, 1e-12) << c.model;
  }
  // A BaselineExposure no camera writes (beyond 10 EV either side, no
  // number, a zero denominator) would develop the picture white or black:
  // the open refuses it as damaged, naming it.
  const double inf = std::numeric_limits<double>::infinity();
  const struct {
    const char* name;
    std::function<void(RavTestTiffBuilder&, Ifd)> set;
    std::string fault;
  } refused[] = {
      {"100 EV", [](RavTestTiffBuilder& t, Ifd i) { t.setSRationals(i, 50730, {{100, 1}}); },
       "the BaselineExposure (tag 50730) of 100 EV lies beyond 10 EV either side of 0"},
      {"-100 EV", [](RavTestTiffBuilder& t, Ifd i) { t.setSRationals(i, 50730, {{-1000, 10}}); },
       "the BaselineExposure (tag 50730) of -100 EV lies beyond 10 EV either side of 0"},
      {"10.1 EV", [](RavTestTiffBuilder& t, Ifd i) { t.setSRationals(i, 50730, {{101, 10}}); },
       "the BaselineExposure (tag 50730) of 10.1 EV lies beyond 10 EV either side of 0"},
      {"a zero denominator", [](RavTestTiffBuilder& t, Ifd i) { t.setSRationals(i, 50730, {{3, 0}}); },
       "the BaselineExposure (tag 50730) of 3/0 has no value"},
      {"a rational of a zero denominator", [](RavTestTiffBuilder& t, Ifd i) { t.setRationals(i, 50730, {{0, 0}}); },
       "the BaselineExposure (tag 50730) of 0/0 has no value"},
      {"a double that is not a number",
       [](RavTestTiffBuilder& t, Ifd i) { t.setDoubles(i, 50730, {std::numeric_limits<double>::quiet_NaN()}); },
       "the BaselineExposure (tag 50730) of nan EV lies beyond 10 EV either side of 0"},
      {"an infinite float", [inf](RavTestTiffBuilder& t, Ifd i) { t.setFloats(i, 50730, {static_cast<float>(-inf)}); },
       "the BaselineExposure (tag 50730) of -inf EV lies beyond 10 EV either side of 0"},
  };
  for (const auto& c : refused) {
    SCOPED_TRACE(c.name);
    Dng d{DngBuilder(Edit({}, [&c](RavTestTiffBuilder& t, Ifd ifd0, Ifd) { c.set(t, ifd0); }))};
    EXPECT_EQ(d.status, RAVE_INPUT_DAMAGED);
    EXPECT_EQ(d.input.GetOpenFault(), c.fault);
  }
  // AsShotNeutral gives gains; a zero component leaves them invalid.
  for (uint32_t g : {2u, 0u}) {
    Dng d{DngBuilder(Edit({}, [g](RavTestTiffBuilder& t, Ifd ifd0, Ifd) {
      t.setRationals(ifd0, 50728, {{1, 2}, {1, 1}, {g, 4}});
    }))};
    ASSERT_EQ(d.status, 0);
    EXPECT_EQ(d.Raw().m_wbAsShot.m_valid, g != 0);
    EXPECT_EQ(d.Raw().m_wbAsShot2.m_valid, g != 0);
    if (g) {
      EXPECT_DOUBLE_EQ(d.Raw().m_wbAsShot.m_redGain, 2.0);
      EXPECT_DOUBLE_EQ(d.Raw().m_wbAsShot.m_blueGain, 2.0);
    }
  }
}

// --- Calibration -------------------------------------------------------------------------------

std::vector<double> AsValues(const RavZMatrix3& fileOrder) {
  std::vector<double> v;
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c) v.push_back(fileOrder.m[r][c]);
  return v;
}

TEST(DngCalibration, SRGBColorMatrixGivesTheIdentity) {
  RavZVector2 primaries[3], white;
  ASSERT_EQ(RavZColorCIE::GetSRGBPrimaries(primaries, &white), 0);
  RavZMatrix3 xyzToRgb;
  ASSERT_EQ(RavZColorCIE::MakeXYZToRGBMatrix(&xyzToRgb, primaries, white, true), 0);
  // The tag holds the matrix for column vectors: this library's transpose.
  const RavZMatrix3 tag = xyzToRgb.Transpose();
  for (int32_t illuminant : {21, 17}) {
    Dng d{DngBuilder(Edit({}, [&](RavTestTiffBuilder& t, Ifd ifd0, Ifd) {
      t.setDoubles(ifd0, 50721, AsValues(tag));
      t.setShorts(ifd0, 50778, {static_cast<uint16_t>(illuminant)});
    }))};
    ASSERT_EQ(d.status, 0) << illuminant;
    const RavERawInfoMatrix& m = d.Raw().m_matrices[RAVE_RAWINFO_MATRIX_CALIBRATION1];
    const RavERawInfoWB& light = d.Raw().m_calibrationIlluminant1;
    ASSERT_TRUE(m.m_valid);
    ASSERT_TRUE(light.m_valid);
    if (illuminant == 21) {
      for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) EXPECT_NEAR(m.m_matrix.m[r][c], r == c ? 1.0 : 0.0, 1e-9) << r << c;
      EXPECT_NEAR(light.m_redGain, 1.0, 1e-9);
      EXPECT_NEAR(light.m_blueGain, 1.0, 1e-9);
      EXPECT_NEAR(light.m_kelvin, 6504, 30);
    } else {
      // Under A the camera (sRGB) sees a warm white: red high, blue low.
      EXPECT_LT(light.m_redGain, 1.0);
      EXPECT_GT(light.m_blueGain, 1.0);
      EXPECT_NEAR(light.m_kelvin, 2856, 30);
    }
  }
  EXPECT_EQ(RavGLightSourceToIlluminant(23), 5);  // D50 counts as D65
  EXPECT_EQ(RavGLightSourceToIlluminant(3), 0);
  // A singular colour matrix fails the open.
  Dng bad{DngBuilder(Edit({}, [](RavTestTiffBuilder& t, Ifd ifd0, Ifd) {
    t.setSRationals(ifd0, 50721, std::vector<std::pair<int32_t, int32_t>>(9, {1, 1}));
  }))};
  EXPECT_EQ(bad.status, -1);
}

TEST(DngFormat, HeaderAndProbe) {
  RavEISInputBayerDNG input;
  const uint8_t ii[8] = {0x49, 0x49, 0x2A, 0, 8, 0, 0, 0};
  const uint8_t mm[8] = {0x4D, 0x4D, 0, 0x2A, 0, 0, 0, 8};
  EXPECT_TRUE(input.CheckHeader(ii, 8));
  EXPECT_TRUE(input.CheckHeader(mm, 8));
  EXPECT_FALSE(input.CheckHeader(ii, 7));
  const std::vector<uint8_t> bytes = DngBuilder({}).Build();
  MemoryFile f(bytes);
  int64_t end = 0;
  EXPECT_TRUE(input.Probe(&f.storage, &end));
  EXPECT_GT(end, 0);
  EXPECT_LE(end, static_cast<int64_t>(bytes.size()) + 1);
  int32_t kind = -1;
  RavZTiffExifDNG exif;
  ASSERT_EQ(RavZStorage::SeekTo(&f.storage, 0, RAVZ_SEEK_SET), 0);
  ASSERT_EQ(exif.Read(&f.storage), 0);
  ASSERT_EQ(RavEISInputBayerDNG::GetRawKind(&exif, &kind), 0);
  EXPECT_EQ(kind, 0);
}

}  // namespace

// --- Fuzz seeds --------------------------------------------------------------------------------

// Every builder form and the maker's DNG form, each opened and read once;
// with RAV_WRITE_DNG_SEEDS=folder they are written there as fuzz seeds (the
// file and a last byte choosing the pixel type).
TEST(DngFuzzSeeds, EveryFormOpensAndReads) {
  std::vector<std::pair<std::string, std::vector<uint8_t>>> seeds;
  auto add = [&](const std::string& name, DngBuilderOptions o) {
    o.width = 20;
    o.height = 12;
    seeds.push_back({name, DngBuilder(o).Build()});
  };
  DngBuilderOptions o;
  o.rowsPerStrip = 5;
  for (int bits : {8, 12, 16}) {
    o.bits = bits;
    o.photometric = 32803;
    o.order = RavZByteOrder::Little;
    add("cfa" + std::to_string(bits), o);
    o.photometric = 34892;
    o.order = RavZByteOrder::Big;
    add("linear" + std::to_string(bits), o);
  }
  DngBuilderOptions l;
  l.compression = 7;
  l.tileWidth = l.tileLength = 8;
  l.bits = 14;
  add("tiles14", l);
  l.photometric = 34892;
  l.bits = 16;
  add("tiles_linear", l);
  DngBuilderOptions s;
  s.compression = 7;
  s.rowsPerStrip = 5;
  s.bits = 12;
  add("strips12", s);
  DngBuilderOptions two;
  two.samplesPerPixel = 2;
  two.rawSubIfd = 1;
  two.edit = [](RavTestTiffBuilder& t, Ifd ifd0, Ifd raw) {
    t.setShorts(raw, 50714, {16});
    t.setSRationals(raw, 50715, std::vector<std::pair<int32_t, int32_t>>(20, {1, 2}));
    t.setShorts(raw, 50712, {0, 10, 4000, 65535});
    t.setSRationals(ifd0, 50721, {{1, 1}, {0, 1}, {0, 1}, {0, 1}, {1, 1}, {0, 1}, {0, 1}, {0, 1}, {1, 1}});
    t.setRationals(ifd0, 50728, {{1, 2}, {1, 1}, {1, 2}});
  };
  add("two_samples", two);
  // The bit-packed depths, a 10-bit lossless CFA, three 12-bit lossless
  // components, the planes in another order, a crop from the active area.
  DngBuilderOptions packed;
  packed.rowsPerStrip = 5;
  packed.bits = 10;
  add("cfa10", packed);
  packed.bits = 14;
  packed.order = RavZByteOrder::Big;
  add("cfa14", packed);
  packed.samplesPerPixel = 2;
  packed.bits = 12;
  add("two_samples12", packed);
  DngBuilderOptions tiles10;
  tiles10.compression = 7;
  tiles10.tileWidth = tiles10.tileLength = 8;
  tiles10.bits = 10;
  add("tiles10", tiles10);
  tiles10.photometric = 34892;
  tiles10.bits = 12;
  add("tiles_linear12", tiles10);
  DngBuilderOptions planes;
  planes.cfaPattern = {2, 1, 1, 0};
  planes.edit = [](RavTestTiffBuilder& t, Ifd ifd0, Ifd raw) {
    t.setBytes(raw, 50710, {2, 1, 0});
    t.setRationals(ifd0, 50728, {{1, 4}, {1, 1}, {1, 2}});
    t.setRationals(ifd0, 50727, {{1, 1}, {1, 1}, {1, 1}});
    t.setSRationals(ifd0, 50721, {{0, 1}, {0, 1}, {1, 1}, {0, 1}, {1, 1}, {0, 1}, {1, 1}, {0, 1}, {0, 1}});
  };
  add("planes210", planes);
  DngBuilderOptions active;
  active.bits = 12;
  active.edit = [](RavTestTiffBuilder& t, Ifd, Ifd raw) {
    t.setLongs(raw, 50829, {1, 2, 11, 18});
    t.setLongs(raw, 50719, {1, 1});
  };
  add("active_no_crop_size", active);
  // The levels' forms: four black levels without a repeat, repeats of 1 x 2,
  // 2 x 1 and 4 x 4 (a value each cell), one white for every plane; an
  // as-shot white point (no as-shot neutral) over two calibrations.
  auto levels = [&](const std::string& name, std::vector<uint16_t> dim, std::vector<uint16_t> black, int bits) {
    DngBuilderOptions b;
    b.bits = bits;
    b.rowsPerStrip = 4;
    b.edit = [dim, black](RavTestTiffBuilder& t, Ifd, Ifd raw) {
      if (!dim.empty()) t.setShorts(raw, 50713, dim);
      t.setShorts(raw, 50714, black);
      t.setShorts(raw, 50717, {4000});
    };
    add(name, b);
  };
  levels("black4_no_repeat", {}, {60, 64, 66, 70}, 12);
  levels("black_repeat1x2", {1, 2}, {60, 70}, 12);
  levels("black_repeat2x1", {2, 1}, {60, 70}, 12);
  std::vector<uint16_t> sixteen(16);
  for (size_t i = 0; i < sixteen.size(); ++i) sixteen[i] = static_cast<uint16_t>(50 + 3 * i);
  levels("black_repeat4x4", {4, 4}, sixteen, 16);
  DngBuilderOptions whiteXY;
  whiteXY.bits = 12;
  whiteXY.edit = [](RavTestTiffBuilder& t, Ifd ifd0, Ifd) {
    t.setSRationals(ifd0, 50721, {{8, 10}, {-2, 10}, {-1, 10}, {-3, 10}, {11, 10}, {2, 10}, {0, 10}, {2, 10}, {6, 10}});
    t.setSRationals(ifd0, 50722, {{9, 10}, {-3, 10}, {-1, 10}, {-4, 10}, {12, 10}, {2, 10}, {-1, 10}, {2, 10}, {7, 10}});
    t.setShorts(ifd0, 50778, {17});
    t.setShorts(ifd0, 50779, {21});
    t.setRationals(ifd0, 50729, {{3457, 10000}, {3585, 10000}});
  };
  add("as_shot_white_xy", whiteXY);
  {
    KvrBuilderOptions k;
    k.compression = 1;
    k.dngForm = true;
    seeds.push_back({"kvr_dng_form", KvrBuilder(k).Build()});
  }
  {
    DngBuilderOptions e;
    e.width = 20;
    e.height = 12;
    seeds.push_back({"exif_cut", CutInsideTheExifIFD(DngBuilder(WithExifIFDLast(e)))});
  }
  const char* folder = std::getenv("RAV_WRITE_DNG_SEEDS");
  for (const auto& [name, bytes] : seeds) {
    Dng d{bytes};
    ASSERT_EQ(d.status, 0) << name;
    int16_t st = 0;
    ReadPass(d.input, nullptr, d.input.GetPixelFormat() == 17 || d.input.GetPixelFormat() == 16 ? 1 : 3, &st);
    EXPECT_EQ(st, 0) << name;
    if (folder) {
      std::vector<uint8_t> seed = bytes;
      seed.push_back(0);
      std::ofstream(std::string(folder) + "/" + name, std::ios::binary)
          .write(reinterpret_cast<const char*>(seed.data()), static_cast<std::streamsize>(seed.size()));
    }
  }
}

// --- Peers -------------------------------------------------------------------------------------

// Other readers of the same files: tiffinfo and exiftool read every form's
// tags; dcraw and LibRaw's unprocessed_raw give the written samples of the
// CFA forms, dcraw also those of the LinearRaw forms it reads (three to a
// pixel).
TEST(DngPeers, ToolsReadTheBuilderForms) {
  RavTestTempDir dir;
  ASSERT_FALSE(dir.path().empty());
  struct Form {
    const char* name;
    int32_t photometric, bits, compression, tile;
    RavZByteOrder order;
    bool samples;  // compared with the raw peers
    std::vector<uint8_t> planes = {};
  };
  const Form forms[] = {
      {"cfa16.dng", 32803, 16, 1, 0, RavZByteOrder::Little, true},
      {"cfa16mm.dng", 32803, 16, 1, 0, RavZByteOrder::Big, true},
      {"cfa12.dng", 32803, 12, 1, 0, RavZByteOrder::Big, true},
      {"cfa10.dng", 32803, 10, 1, 0, RavZByteOrder::Little, true},
      {"cfa14mm.dng", 32803, 14, 1, 0, RavZByteOrder::Big, true},
      {"planes210.dng", 32803, 12, 1, 0, RavZByteOrder::Little, true, {2, 1, 0}},
      {"tiles16.dng", 32803, 16, 7, 16, RavZByteOrder::Little, true},
      {"tiles12.dng", 32803, 12, 7, 16, RavZByteOrder::Big, true},
      {"tiles10.dng", 32803, 10, 7, 16, RavZByteOrder::Little, true},
      {"linear8.dng", 34892, 8, 1, 0, RavZByteOrder::Little, false},
      {"linear_tiles.dng", 34892, 16, 7, 16, RavZByteOrder::Big, false},
      {"linear_tiles12.dng", 34892, 12, 7, 16, RavZByteOrder::Little, true},
      {"linear14.dng", 34892, 14, 1, 0, RavZByteOrder::Big, true},
  };
  const bool tiffinfo = RavTestToolInstalled("tiffinfo");
  const bool exiftool = RavTestToolInstalled("exiftool");
  const bool rawPeers = RavTestRawPeersInstalled();
  if (!tiffinfo && !exiftool && !rawPeers) GTEST_SKIP() << "no peer tool installed (scripts/setup.sh installs them)";
  for (const Form& f : forms) {
    SCOPED_TRACE(f.name);
    DngBuilderOptions o;
    o.photometric = f.photometric;
    o.bits = f.bits;
    o.compression = f.compression;
    o.tileWidth = o.tileLength = f.tile;
    o.order = f.order;
    o.width = 64;
    o.height = 32;
    if (!f.planes.empty())
      o.edit = [&f](RavTestTiffBuilder& t, Ifd, Ifd raw) { t.setBytes(raw, 50710, f.planes); };
    const DngBuilder b(o);
    const std::vector<uint8_t> bytes = b.Build();
    const std::string path = dir.writeFile(f.name, bytes.data(), bytes.size());
    if (tiffinfo) {
      const std::string out = dir.file(std::string(f.name) + ".txt");
      ASSERT_EQ(std::system(("tiffinfo '" + path + "' > '" + out + "' 2>&1").c_str()), 0);
      std::ifstream in(out);
      const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
      EXPECT_NE(text.find("Image Width: 64 Image Length: 32"), std::string::npos) << text;
      EXPECT_NE(text.find(f.tile ? "Tile Width: 16 Tile Length: 16" : "Rows/Strip: 32"), std::string::npos) << text;
    }
    if (exiftool) {
      RavTestExiftoolTags tags;
      ASSERT_TRUE(RavTestExiftool(path, tags));
      EXPECT_EQ(RavTestExiftoolValue(tags, "IFD0:DNGVersion"), "1 4 0 0");
      EXPECT_EQ(RavTestExiftoolValue(tags, "IFD0:PhotometricInterpretation"), std::to_string(f.photometric));
      EXPECT_EQ(RavTestExiftoolValue(tags, "IFD0:Compression"), std::to_string(f.compression));
      EXPECT_EQ(RavTestExiftoolValue(tags, "IFD0:UniqueCameraModel"), "Test DNG Camera");
      if (f.photometric == 32803) {
        EXPECT_EQ(RavTestExiftoolValue(tags, "IFD0:CFAPattern2"), "0 1 1 2");
      }
    }
    if (rawPeers && f.samples) {
      // unprocessed_raw reads colour-filter data only.
      const bool cfa = f.photometric == 32803;
      auto peers = RavTestRunRawPeers(dir, f.name, bytes, cfa);
      if (cfa || RavTestToolInstalled("dcraw")) {
        ASSERT_FALSE(peers.empty());
      }
      RavTestExpectPeersAgree(peers, b.Samples(), 64 * b.samplesPerPixel(), 32);
    }
    // Our rows are the written samples too.
    Dng d(bytes);
    ASSERT_EQ(d.status, 0);
    int16_t st = 0;
    ExpectRows(b, ReadPass(d.input, nullptr, f.photometric == 34892 ? 3 : 1, &st), RavZRect(0, 0, 64, 32),
               (1u << f.bits) - 1);
    EXPECT_EQ(st, 0);
  }
}

// The default crop of a D30-shaped DNG (2168 x 1444, an active area two
// rows and four columns in from every edge, no crop tags) is the image the
// peers develop: 2160 x 1440.
TEST(DngPeers, TheActiveAreaIsThePeersImage) {
  const bool dcraw = RavTestToolInstalled("dcraw"), libraw = RavTestToolInstalled("raw-identify");
  if (!dcraw && !libraw) GTEST_SKIP() << "no raw peer installed (scripts/setup.sh installs them)";
  RavTestTempDir dir;
  DngBuilderOptions o = Edit({}, [](RavTestTiffBuilder& t, Ifd, Ifd raw) { t.setLongs(raw, 50829, {2, 4, 1442, 2164}); });
  o.width = 2168;
  o.height = 1444;
  o.bits = 12;
  const std::vector<uint8_t> bytes = DngBuilder(o).Build();
  const std::string path = dir.writeFile("d30.dng", bytes.data(), bytes.size());
  Dng d(bytes);
  ASSERT_EQ(d.status, 0);
  RavZRect valid;
  d.input.GetValidRect(&valid);
  for (const char* tool : {"dcraw -i -v", "raw-identify -v"}) {
    if (std::string(tool).rfind("dcraw", 0) == 0 ? !dcraw : !libraw) continue;
    std::string out;
    ASSERT_EQ(RavTestRun(std::string(tool) + " '" + path + "' 2>&1", &out), 0) << out;
    const size_t at = out.find("Image size:");
    ASSERT_NE(at, std::string::npos) << out;
    int w = 0, h = 0;
    ASSERT_EQ(std::sscanf(out.c_str() + at, "Image size: %d x %d", &w, &h), 2) << out;
    EXPECT_EQ(w, 2160) << tool;
    EXPECT_EQ(h, 1440) << tool;
    EXPECT_EQ(valid.Width(), w) << tool;
    EXPECT_EQ(valid.Height(), h) << tool;
  }
}

namespace {

// Damaged copies of 12-bit DNGs (uncompressed strips, lossless tiles in
// either byte order): cut at twelve lengths, one bit flipped at forty
// places (half of them in the tags), a stuffed byte of the lossless data
// made a marker.  Where the input answers success for every row, its
// samples are those dcraw and LibRaw read from the same copy (at 12 bits
// the input's samples are the stored ones); many copies fail.
TEST(DngPeers, DamagedCopiesFailOrGiveThePeersSamples) {
  if (!RavTestRawPeersInstalled()) GTEST_SKIP() << "no raw peer installed (scripts/setup.sh installs them)";
  RavTestTempDir dir;
  struct Base {
    const char* name;
    int32_t compression, rowsPerStrip, tile;
    RavZByteOrder order;
  };
  const Base bases[] = {{"strips", 1, 5, 0, RavZByteOrder::Little},
                        {"lossless tiles", 7, 0, 16, RavZByteOrder::Little},
                        {"lossless tiles, MM", 7, 0, 16, RavZByteOrder::Big}};
  uint32_t seed = 5;
  auto next = [&seed]() { return seed = seed * 1103515245u + 12345u; };
  int32_t copies = 0, failed = 0;
  for (const Base& base : bases) {
    DngBuilderOptions o;
    o.bits = 12;
    o.width = 64;
    o.height = 32;
    o.compression = base.compression;
    o.rowsPerStrip = base.rowsPerStrip;
    o.tileWidth = o.tileLength = base.tile;
    o.order = base.order;
    const std::vector<uint8_t> good = DngBuilder(o).Build();
    std::vector<std::pair<std::string, std::vector<uint8_t>>> damaged;
    for (size_t k = 1; k <= 12; ++k)
      damaged.push_back({"cut to " + std::to_string(good.size() * k / 13),
                         std::vector<uint8_t>(good.begin(), good.begin() + good.size() * k / 13)});
    for (int k = 0; k < 40; ++k) {
      std::vector<uint8_t> bad = good;
      const size_t at = next() % (k < 20 ? std::min<size_t>(good.size(), 400) : good.size());
      bad[at] ^= static_cast<uint8_t>(1u << (next() >> 16) % 8);
      damaged.push_back({"bit flipped at " + std::to_string(at), bad});
    }
    for (const auto& [first, end] : LosslessScans(good)) {
      for (size_t at = first; at + 1 < end; ++at) {
        if (good[at] != 0xFF || good[at + 1] != 0) continue;
        std::vector<uint8_t> bad = good;
        bad[at + 1] = 0x10;
        damaged.push_back({"marker at " + std::to_string(at), bad});
        break;
      }
    }
    for (const auto& [what, bytes] : damaged) {
      SCOPED_TRACE(std::string(base.name) + ", " + what);
      ++copies;
      Dng d(bytes);
      int16_t st = d.status;
      std::vector<uint16_t> ours;
      if (st == 0) ours = ReadPass(d.input, nullptr, 1, &st);
      if (st != 0) {
        ++failed;
        continue;
      }
      RavTestExpectPeersAgree(RavTestRunRawPeers(dir, "damaged.dng", bytes, false), ours, 64, 32, 1, 0);
    }
  }
  EXPECT_GT(failed * 4, copies) << failed << " of " << copies << " failed";
}

}  // namespace
