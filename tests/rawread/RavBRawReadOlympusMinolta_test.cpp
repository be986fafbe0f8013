// The Minolta MRW, Olympus ORF and Mamiya TIFF quick readers over
// writer-built files.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "RavZ/makernote/RavZTiffExifMamiya.h"
#include "RavZ/makernote/RavZTiffExifMinolta.h"
#include "RavZ/makernote/RavZTiffExifOlympus.h"
#include "fastdevelop/RavFDevelopParam.h"
#include "parameters/develop/RavBRawReadParam.h"
#include "rawread/RavBRawReadMakers.h"
#include "rawread/RavBRawReadMamiya.h"
#include "rawread/RavBRawReadOlympusORF.h"
#include "rawread_test_support.h"
#include "support/RavTestInputTables.h"
#include "support/RavTestTiffBuilder.h"
#include "support/maker_note_values.h"

namespace {

// An MRW file: the MRM block area with a PRD block, then width x height
// big-endian 16-bit samples 10 x + y.
std::vector<uint8_t> MrwFile(int w, int h) {
  std::vector<uint8_t> b = {0, 'M', 'R', 'M', 0, 0, 0, 32, 0, 'P', 'R', 'D', 0, 0, 0, 24};
  std::vector<uint8_t> prd(24, 0);
  RawReadPut16BE(prd, 8, uint16_t(h));
  RawReadPut16BE(prd, 10, uint16_t(w));
  b.insert(b.end(), prd.begin(), prd.end());
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      b.push_back(uint8_t((10 * x + y) >> 8));
      b.push_back(uint8_t(10 * x + y));
    }
  return b;
}

TEST(RavBRawReadMinoltaMRW, RowsInOrderEndingWithZero) {
  RawReadTestStorage storage(MrwFile(6, 3));
  RavBRawReadMinoltaMRW reader;
  int32_t w = 0, h = 0;
  ASSERT_EQ(reader.Open(&storage, &w, &h, nullptr, nullptr, nullptr), 0);
  EXPECT_EQ(w, 6);
  EXPECT_EQ(h, 3);
  EXPECT_EQ(reader.GetReaderCode(), 210);
  for (int y = 0; y < 3; ++y) {
    const uint16_t* line = reader.ReadLine();
    ASSERT_NE(line, nullptr);
    for (int x = 0; x < 5; ++x) EXPECT_EQ(line[x], 10 * x + y);
    EXPECT_EQ(line[5], 0);
  }
  EXPECT_EQ(reader.ReadLine(), nullptr);
  reader.Close();
  // A file cut inside the rows fails at the missing row.
  auto cut = MrwFile(6, 3);
  cut.resize(cut.size() - 4);
  RawReadTestStorage short3(cut);
  ASSERT_EQ(reader.Open(&short3, &w, &h, nullptr, nullptr, nullptr), 0);
  EXPECT_NE(reader.ReadLine(), nullptr);
  EXPECT_NE(reader.ReadLine(), nullptr);
  EXPECT_EQ(reader.ReadLine(), nullptr);
  reader.Close();
}

// An ORF: IFD 0 of width x height 16-bit little-endian samples (12-bit
// pairs, most significant bits first, at bits 12; even widths)
// 1000 strip + 100 row-in-strip + x, in strips of rowsPerStrip rows.
rav_test::OlympusValues OrfValues(int fields);

std::vector<uint8_t> OrfFile(int w, int h, int rowsPerStrip, uint16_t iso = 200, int declaredHeight = -1,
                             const rav_test::OlympusValues& note = OrfValues(1), int bits = 16) {
  RavTestTiffBuilder t(RavZByteOrder::Little);
  const auto ifd0 = t.addIfd();
  t.setLongs(ifd0, 256, {uint32_t(w)});
  t.setLongs(ifd0, 257, {uint32_t(declaredHeight > 0 ? declaredHeight : h)});
  t.setShorts(ifd0, 258, {uint16_t(bits)});
  t.setShorts(ifd0, 259, {1});
  t.setShorts(ifd0, 262, {32803});
  t.setShorts(ifd0, 277, {1});
  t.setLongs(ifd0, 278, {uint32_t(rowsPerStrip)});
  std::vector<std::vector<uint8_t>> strips;
  for (int s = 0; s * rowsPerStrip < h; ++s) {
    std::vector<uint8_t> strip;
    for (int r = 0; r < rowsPerStrip && s * rowsPerStrip + r < h; ++r)
      for (int x = 0; x < w; ++x) {
        const uint16_t v = uint16_t(1000 * s + 100 * r + x);
        if (bits == 12 && x % 2 == 0) {
          strip.push_back(uint8_t(v >> 4));
          strip.push_back(uint8_t(v << 4));
        } else if (bits == 12) {
          strip.back() = uint8_t(strip.back() | v >> 8);
          strip.push_back(uint8_t(v));
        } else {
          strip.push_back(uint8_t(v));
          strip.push_back(uint8_t(v >> 8));
        }
      }
    strips.push_back(strip);
  }
  t.setStrips(ifd0, strips);
  const auto exif = t.addSubIfd(ifd0, 34665);
  t.setShorts(exif, 34855, {iso});
  return rav_test::WithOlympusNote(t.build(), note);
}

// The older note: gains 2.0 and 1.5, a matrix, black levels, tone 2, the
// fields and 16 valid bits.
rav_test::OlympusValues OrfValues(int fields) {
  rav_test::OlympusValues v;
  v.newer = false;
  v.wbGains = std::make_pair(2.0, 1.5);
  v.matrix = std::vector<double>{1, 0, 0, 0, 1, 0, 0, 0.5, 0.5};
  v.black = std::vector<uint16_t>{64, 65, 66, 67};
  v.tone = 2;
  v.fields = static_cast<uint16_t>(fields);
  v.validBits = 16;
  return v;
}

TEST(RavBRawReadOlympusORF, InterlacedStripsCropAndRefusals) {
  // Two fields, four strips of two rows: stored row 5 is row 0 of strip 3.
  RawReadTestStorage storage(OrfFile(8, 8, 2, 200, -1, OrfValues(2)));
  RavBRawReadOlympusORF reader;
  int32_t strip = -1, row = -1;
  int32_t w = 0, h = 0, ox = 0, oy = 0;
  ASSERT_EQ(reader.Open(&storage, &w, &h, nullptr, &ox, &oy), 0);
  EXPECT_EQ(reader.GetInterlace(), 2);
  ASSERT_TRUE(reader.LocateRow(5, strip, row));
  EXPECT_EQ(strip, 3);
  EXPECT_EQ(row, 0);
  ASSERT_EQ(reader.SkipLines(5), 0);
  const uint16_t* line = reader.ReadLine();
  ASSERT_NE(line, nullptr);
  for (int x = 0; x < 8; ++x) EXPECT_EQ(line[x], 3000 + x);
  reader.Close();

  // A crop from column 2: the left offset counts in the stored line.
  const RavZRect crop(2, 1, 6, 3);
  ASSERT_EQ(reader.Open(&storage, &w, &h, &crop, &ox, &oy), 0);
  EXPECT_EQ(w, 4);
  EXPECT_EQ(ox, 2);
  line = reader.ReadLine();
  ASSERT_NE(line, nullptr);
  EXPECT_EQ(line[0], 2000 + 2);  // stored row 1: row 0 of strip 2
  reader.Close();

  const RavZRect odd(11, 0, 20, 4);
  EXPECT_EQ(reader.Open(&storage, &w, &h, &odd, &ox, &oy), -1);
  const RavZRect oddInside(1, 0, 6, 4);
  EXPECT_EQ(reader.Open(&storage, &w, &h, &oddInside, &ox, &oy), -1);
  // Interlaced rows whose strip index passes the strip table: 16 rows
  // declared over four strips of two (stored row 15 would be in strip 5).
  RawReadTestStorage few(OrfFile(8, 8, 2, 200, 16, OrfValues(2)));
  EXPECT_EQ(reader.Open(&few, &w, &h, nullptr, &ox, &oy), -1);
  const RavZRect top(0, 0, 8, 8);
  EXPECT_EQ(reader.Open(&few, &w, &h, &top, &ox, &oy), 0);
  reader.Close();
}

// As-shot gains beyond 16 of green's (the bound every raw input shares)
// are refused; 16 opens.
TEST(RavBRawReadOlympusORF, GainsFarFromGreensAreRefused) {
  for (const auto& [red, status] : {std::pair<double, int16_t>{16.0, 0}, {16.5, -1}}) {
    SCOPED_TRACE(red);
    rav_test::OlympusValues note = OrfValues(1);
    note.wbGains = std::make_pair(red, 1.5);
    RawReadTestStorage storage(OrfFile(8, 8, 8, 200, -1, note));
    RavBRawReadOlympusORF reader;
    int32_t w = 0, h = 0, ox = 0, oy = 0;
    EXPECT_EQ(reader.Open(&storage, &w, &h, nullptr, &ox, &oy), status);
    reader.Close();
  }
}

// Black levels of the note less than a quarter of the valid bits' range
// below their white (the bound every raw input shares) are refused, at or
// above the white among them; the valid bits unset take 12.
TEST(RavBRawReadOlympusORF, BlacksAtOrNearTheWhiteAreRefused) {
  const struct {
    const char* name;
    std::optional<uint16_t> validBits;
    uint16_t black;
    int16_t status;
  } cases[] = {
      {"12 bits, a working range below", 12, 3071, 0}, {"12 bits, a level closer", 12, 3072, -1},
      {"12 bits, at the white", 12, 4095, -1},           {"12 bits, above the white", 12, 9000, -1},
      {"10 bits, a working range below", 10, 767, 0},   {"10 bits, a level closer", 10, 768, -1},
      {"unset, a working range below", std::nullopt, 3071, 0}, {"unset, a level closer", std::nullopt, 3072, -1},
      {"0, above the white", 0, 4100, -1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    rav_test::OlympusValues note = OrfValues(1);
    note.validBits = c.validBits;
    note.black = std::vector<uint16_t>{64, 65, c.black, 67};
    RawReadTestStorage storage(OrfFile(8, 8, 8, 200, -1, note));
    RavBRawReadOlympusORF reader;
    int32_t w = 0, h = 0, ox = 0, oy = 0;
    EXPECT_EQ(reader.Open(&storage, &w, &h, nullptr, &ox, &oy), c.status);
    reader.Close();
  }
}

// The note's valid bits set the white and the shift of the samples (their
// top bits, at either depth); a note without them holds 12-bit levels, as
// the maker's raw input takes them (12-bit samples as stored, 16-bit words
// less their low four bits, white 4095), whatever the samples' depth.
TEST(RavBRawReadOlympusORF, ValidBitsSetTheWhiteTwelveWhenUnset) {
  const struct {
    const char* name;
    int bits;
    std::optional<uint16_t> validBits;
    uint16_t first;  // the second sample of stored row 1 as it is read
    int32_t white;
  } cases[] = {
      {"16 bits, unset", 16, std::nullopt, 101 >> 4, 4095}, {"16 bits, 0", 16, 0, 101 >> 4, 4095},
      {"16 bits, 12", 16, 12, 101 >> 4, 4095},             {"16 bits, 10", 16, 10, 101 >> 6, 1023},
      {"16 bits, 16", 16, 16, 101, 65535},                  {"12 bits, unset", 12, std::nullopt, 101, 4095},
      {"12 bits, 12", 12, 12, 101, 4095},                   {"12 bits, 10", 12, 10, 101 >> 2, 1023},
      {"12 bits, 16", 12, 16, 101, 4095},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    rav_test::OlympusValues note = OrfValues(1);
    note.validBits = c.validBits;
    RawReadTestStorage storage(OrfFile(8, 8, 8, 200, -1, note, c.bits));
    RavBRawReadOlympusORF reader;
    ASSERT_EQ(reader.Open(&storage, nullptr, nullptr, nullptr, nullptr, nullptr), 0);
    auto out = std::make_unique<RavFDevelopParam>();
    ASSERT_EQ(reader.GetDevelopSettings(out.get(), nullptr, nullptr), 0);
    EXPECT_EQ(out->clipLevel[1], c.white);
    ASSERT_NE(reader.ReadLine(), nullptr);
    const uint16_t* line = reader.ReadLine();
    ASSERT_NE(line, nullptr);
    EXPECT_EQ(line[1], c.first);
    reader.Close();
  }
}

// The first stored line of an ORF of ten-pixel lines replaced by the
// packed layout of the samples: pairs little-endian in three bytes, a
// padding byte after the fifth pair.
std::vector<uint8_t> WithPackedFirstLine(std::vector<uint8_t> bytes, const uint16_t (&samples)[10]) {
  RawReadTestStorage probe(bytes);
  RavZTiffExifOlympus exif;
  RavZBufferINT32U offsets;
  if (exif.Read(&probe) != 0 || exif.GetStripOffsets(offsets, 0) != 0) return {};
  std::vector<uint8_t> packed;
  for (int k = 0; k < 10; k += 2) {
    const uint16_t a = samples[k], b = samples[k + 1];
    packed.push_back(uint8_t(a));
    packed.push_back(uint8_t((a >> 8) | (b & 15) << 4));
    packed.push_back(uint8_t(b >> 4));
    if (k == 8) packed.push_back(0xEE);
  }
  std::copy(packed.begin(), packed.end(), bytes.begin() + static_cast<std::ptrdiff_t>(offsets[0]));
  return bytes;
}

TEST(RavBRawReadOlympusORF, SettingsProfileToneAndPackedLayout) {
  // One strip of ten-pixel lines; for the packed layout the first line of
  // the strip holds samples 100 k + 7 packed little-endian, a padding byte
  // after the fifth pair.
  uint16_t samples[10];
  for (int k = 0; k < 10; ++k) samples[k] = uint16_t(100 * k + 7);
  const auto bytes = WithPackedFirstLine(OrfFile(10, 2, 2, 400), samples);
  ASSERT_FALSE(bytes.empty());
  RawReadTestStorage storage(bytes);
  RavBRawReadOlympusORF reader;
  ASSERT_EQ(reader.Open(&storage, nullptr, nullptr, nullptr, nullptr, nullptr), 0);
  auto out = std::make_unique<RavFDevelopParam>();
  RavBRawReadParam p;
  p.SetCM(103, nullptr, nullptr, nullptr, nullptr, nullptr);
  p.SetModeParamIndex(2);
  const int32_t level = 8, threshold = 100;
  const bool flag = true;
  p.SetSharp(10, nullptr, nullptr, &level, &threshold, nullptr, nullptr, nullptr, &flag, nullptr, nullptr, nullptr);
  int32_t slot = -9;
  ASSERT_EQ(reader.GetDevelopSettings(out.get(), &p, &slot), 0);
  EXPECT_EQ(slot, 2);
  EXPECT_EQ(reader.GetLayout(), 2);
  EXPECT_DOUBLE_EQ(out->wbGainR, 2.0);
  EXPECT_DOUBLE_EQ(out->wbGainB, 1.5);
  // The note's 16 valid bits over the layout's 12-bit samples: white 4095.
  EXPECT_EQ(out->clipLevel[0], 4095);
  EXPECT_DOUBLE_EQ(out->colorMatrix[0].m[2][1], 0.5);
  EXPECT_TRUE(out->toneTableValid);
  EXPECT_EQ(out->toneTable[0][4087], 4087);
  const uint16_t* line = reader.ReadLine();
  ASSERT_NE(line, nullptr);
  for (int k = 0; k < 10; ++k) EXPECT_EQ(line[k], 100 * k + 7) << k;
  reader.Close();

  EXPECT_EQ(RavBRawReadOlympusORF::ToneIndexOf(10003, 2), 2);
  EXPECT_EQ(RavBRawReadOlympusORF::ToneIndexOf(10003, 7), 1);
  EXPECT_EQ(RavBRawReadOlympusORF::ToneIndexOf(20001, 2), 0);
  EXPECT_EQ(RavBRawReadOlympusORF::ToneIndexOf(11002, 0), 2);
}

// The packed layout holds 12-bit samples whatever the note's valid bits,
// as the maker's raw input reads it (white 4095, the note's blacks shifted
// from the valid bits to 12): a camera's dark patch at 256 and grey patch
// at 2048 develop to 0 and the same level for every valid-bits note that
// gives the black consistently (4096 on 16 bits, 256 on 12, 64 on 10).
TEST(RavBRawReadOlympusORF, PackedLayoutHoldsTwelveBitLevels) {
  const struct {
    const char* name;
    std::optional<uint16_t> validBits;
    uint16_t black;
    int32_t white;
  } cases[] = {
      {"16 valid bits", 16, 4096, 4095},
      {"12 valid bits", 12, 256, 4095},
      {"unset", std::nullopt, 256, 4095},
      {"10 valid bits", 10, 64, 1023},
  };
  const uint16_t samples[10] = {256, 256, 256, 256, 256, 2048, 2048, 2048, 2048, 2048};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    rav_test::OlympusValues note = OrfValues(1);
    note.validBits = c.validBits;
    note.black = std::vector<uint16_t>(4, c.black);
    const auto bytes = WithPackedFirstLine(OrfFile(10, 2, 2, 200, -1, note), samples);
    ASSERT_FALSE(bytes.empty());
    RawReadTestStorage storage(bytes);
    RavBRawReadOlympusORF reader;
    ASSERT_EQ(reader.Open(&storage, nullptr, nullptr, nullptr, nullptr, nullptr), 0);
    auto out = std::make_unique<RavFDevelopParam>();
    RavBRawReadParam p;
    p.SetModeParamIndex(2);
    ASSERT_EQ(reader.GetDevelopSettings(out.get(), &p, nullptr), 0);
    EXPECT_EQ(out->clipLevel[1], c.white);
    const uint16_t* line = reader.ReadLine();
    ASSERT_NE(line, nullptr);
    RavZVector3 dark, grey;
    out->inputCurve.Apply(&dark, RavZVector3(line[0], line[0], line[0]));
    out->inputCurve.Apply(&grey, RavZVector3(line[9], line[9], line[9]));
    EXPECT_NEAR(dark.y / c.white, 0.0, 1e-9);
    EXPECT_NEAR(grey.y / c.white, (2048.0 - 256.0) / (4095.0 - 256.0), 2e-3);
    reader.Close();
  }
}

// A Mamiya TIFF: 16-bit little-endian rows in strips.
TEST(RavBRawReadMamiya1, MovesToTheNextStripAfterItsRows) {
  RavTestTiffBuilder t(RavZByteOrder::Little);
  const auto ifd0 = t.addIfd();
  t.setLongs(ifd0, 256, {4});
  t.setLongs(ifd0, 257, {4});
  t.setShorts(ifd0, 258, {16});
  t.setShorts(ifd0, 277, {1});
  t.setLongs(ifd0, 278, {2});
  std::vector<std::vector<uint8_t>> strips(2);
  for (int s = 0; s < 2; ++s)
    for (int i = 0; i < 8; ++i) {
      strips[size_t(s)].push_back(uint8_t(10 * s + i));
      strips[size_t(s)].push_back(uint8_t(s));
    }
  // A gap between the strips shows the seek.
  t.setStrips(ifd0, strips);
  RawReadTestStorage storage(t.build());
  RavBRawReadMamiya1 reader;
  int32_t w = 0, h = 0;
  const RavZRect crop(0, 0, 2, 2);
  EXPECT_EQ(reader.Open(&storage, &w, &h, &crop, nullptr, nullptr), -1);
  ASSERT_EQ(reader.Open(&storage, &w, &h, nullptr, nullptr, nullptr), 0);
  EXPECT_EQ(reader.GetReaderCode(), 51);
  ASSERT_NE(reader.ReadLine(), nullptr);
  ASSERT_NE(reader.ReadLine(), nullptr);
  EXPECT_EQ(reader.GetCurrentStrip(), 0);
  const uint16_t* line = reader.ReadLine();
  ASSERT_NE(line, nullptr);
  EXPECT_EQ(reader.GetCurrentStrip(), 1);
  EXPECT_EQ(line[0], 256 + 10);
  EXPECT_NE(reader.ReadLine(), nullptr);
  EXPECT_EQ(reader.ReadLine(), nullptr);
  reader.Close();
}

// The readers whose own settings carry black levels (the Olympus note's,
// one per channel, on the 16-bit scale; the Mamiya backs' fixed black on
// their 12-bit scales) give the fast chain curves that take each black off
// before the gains, under the camera's white balance and under given gains
// of 1 and 1 and of 0.6 and 2.5.
TEST(QuickReaderSettings, BlackLevelsComeOffBeforeTheGains) {
  struct Reader {
    const char* name;
    std::function<std::unique_ptr<RavBRawReadBase>()> make;
    std::vector<uint8_t> bytes;
    int32_t black[3];  // channels 0, 1, 2
  };
  const Reader readers[] = {
      {"ORF", [] { return std::make_unique<RavBRawReadOlympusORF>(); }, OrfFile(10, 2, 2), {67, 65, 64}},
      {"Mamiya 52", [] { return std::make_unique<RavBRawReadMamiya2>(); }, std::vector<uint8_t>(16, 0), {32, 32, 32}},
      {"Mamiya 53", [] { return std::make_unique<RavBRawReadMamiya3>(); }, std::vector<uint8_t>(16, 0), {32, 32, 32}},
  };
  for (const Reader& r : readers)
    for (const int32_t wb : {1, 2, 3}) {
      SCOPED_TRACE(std::string(r.name) + ", white-balance method " + std::to_string(wb));
      RawReadTestStorage storage(r.bytes);
      const std::unique_ptr<RavBRawReadBase> reader = r.make();
      ASSERT_EQ(reader->Open(&storage, nullptr, nullptr, nullptr, nullptr, nullptr), 0);
      RavBRawReadParam param;
      const double red = wb == 2 ? 0.6 : 1.0, blue = wb == 2 ? 2.5 : 1.0;
      param.SetWB(wb, &red, &blue, nullptr, nullptr);
      auto block = std::make_unique<RavFDevelopParam>();
      ASSERT_EQ(reader->GetDevelopSettings(block.get(), &param, nullptr), 0);
      const double x = block->exposureGain;
      const double gain[3] = {block->wbGainB * x, x, block->wbGainR * x};
      if (wb == 2) {
        EXPECT_DOUBLE_EQ(block->wbGainR, 0.6);
      }
      RavTestExpectBlackOffBeforeTheGains(*block, r.black, block->clipLevel[0], gain);
      reader->Close();
    }
}

}  // namespace
