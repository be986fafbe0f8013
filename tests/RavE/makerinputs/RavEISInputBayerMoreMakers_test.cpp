#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <optional>
#include <tuple>
#include <vector>

#include "RavE/makerinputs/RavEISInputBayerDCR.h"
#include "RavE/makerinputs/RavEISInputBayerMEF.h"
#include "RavE/makerinputs/RavEISInputBayerMOS.h"
#include "RavE/makerinputs/RavEISInputBayerORF.h"
#include "RavE/makerinputs/RavEISInputBayerPhaseOne.h"
#include "RavE/makerinputs/RavEISInputBayerRAF.h"
#include "RavE/makerinputs/RavEISInputBayerSRW.h"
#include "RavE/makerinputs/x02_fixtures.h"
#include "RavE/pipeline/RavEImageInfo.h"
#include "RavZ/makernote/RavZTiffExifFuji.h"
#include "RavZ/makernote/RavZTiffExifKodak.h"
#include "RavZ/makernote/RavZTiffExifLeaf.h"
#include "RavZ/makernote/RavZTiffExifMamiya.h"
#include "RavZ/makernote/RavZTiffExifOlympus.h"
#include "support/maker_note_values.h"
#include "RavZ/makernote/RavZTiffExifPhaseOne.h"
#include "RavZ/makernote/RavZTiffExifVerivaz.h"
#include "fastdevelop/RavFDevelopParam.h"
#include "rawread/RavBRawReadOlympusORF.h"
#include "support/RavTestRawPeers.h"
#include "support/maker_inputs_seed.h"
#include "support/maker_note_builder_second.h"
#include "support/raw_maker_encoders.h"
#include "support/raw_packings.h"

namespace {

using x02::KdcFile;
using x02::OrfFile;
using x02::PhaseOneFile;
using x02::RafFile;
using x02::RafSpec;

// --- Leaf -------------------------------------------------------------------------

TEST(RavEISInputBayerMOS, PatternByModelAndAngle) {
  EXPECT_EQ(RavEISInputBayerMOS::PatternOf(13, 90, 0), 0);
  EXPECT_EQ(RavEISInputBayerMOS::PatternOf(13, 0, 0), 2);
  EXPECT_EQ(RavEISInputBayerMOS::PatternOf(7, 270, 0), 2);
  EXPECT_EQ(RavEISInputBayerMOS::PatternOf(7, 45, 3), 3);
  EXPECT_EQ(RavEISInputBayerMOS::PatternOf(5, 90, 0), 1);
  EXPECT_EQ(RavEISInputBayerMOS::OrientationOf(-90), 8);
}

// A big-endian file delivers byte-swapped samples; 16 opens as 17; every
// channel's white level is 8191.
TEST(RavEISInputBayerMOS, RowsLevelsAndFormat) {
  const int w = 6, h = 2;
  const std::vector<uint16_t> image = RavTestNoisyImage(w, h, 14, 91);
  for (RavZByteOrder order : {RavZByteOrder::Big, RavZByteOrder::Little}) {
    x02::TiffSpec s;
    s.order = order;
    s.width = w;
    s.height = h;
    s.data = rav_test::PackWords(image, order == RavZByteOrder::Big);
    const bool big = order == RavZByteOrder::Big;
    s.ifd0Tags = [big](RavTestTiffBuilder& b, RavTestTiffBuilder::IfdId ifd0) {
      b.setBytes(ifd0, 0x8606,
                 rav_test::LeafRecords({{"CameraObj", "", {{"CamProf_back_type", "13"}}},
                                        {"CaptProf_raw_data_rotation", "90"},
                                        {"ImgProf_rotation_angle", "0"}},
                                       big));
    };
    MemoryFile file(x02::BuildTiff(s));
    RavEISInputBayerMOS input;
    ASSERT_EQ(input.OpenInternalProfiled(&file.storage, 16), 0);
    EXPECT_EQ(input.GetPixelFormat(), 17);
    EXPECT_EQ(input.GetBayerPattern(), 0);
    RavZChannelInfo white{};
    input.GetChannelInfo(&white);
    EXPECT_EQ(white.ch[0], 8191);
    EXPECT_EQ(white.ch[3], 8191);
    int16_t st = 0;
    EXPECT_EQ(ReadInputRows(input, nullptr, &st), image);
    EXPECT_EQ(input.GetImageInfo()->GetOrientation(), 8);
  }
}

// --- Fuji ---------------------------------------------------------------------------


TEST(RavEISInputBayerRAF, GroupsLayoutsAndPlanes) {
  const std::vector<uint16_t> plane = RavTestNoisyImage(8, 4, 14, 92);
  {
    RafSpec r;
    r.id = "FF394402";
    MemoryFile file(RafFile(r, plane));
    RavEISInputBayerRAF input;
    EXPECT_EQ(input.OpenInternalProfiled(&file.storage, -2), -1);
  }
  {
    // One byte short of the plane: bzip2 data.
    RafSpec r;
    r.id = "FF392000";
    r.planeLength = 8 * 4 * 2 - 1;
    MemoryFile file(RafFile(r, plane));
    RavEISInputBayerRAF input;
    ASSERT_EQ(input.OpenInternalProfiled(&file.storage, -2), 0);
    EXPECT_EQ(input.GetStorageKind(), 1);
  }
  {
    // Directory offset 12: layout 0 (sensor layout 3) whatever the bytes;
    // a turned sensor reports orientation 6; raw samples delivered.  (The
    // group's active area starts at row 7.)
    RafSpec r;
    r.id = "FF383501";
    r.h = 8;
    r.layout = {9, 9, 9, 9};
    MemoryFile file(RafFile(r, RavTestNoisyImage(8, 8, 14, 92)));
    RavEISInputBayerRAF input;
    ASSERT_EQ(input.OpenInternalProfiled(&file.storage, -2), 0);
    EXPECT_EQ(input.GetLayoutCode(), 0);
    EXPECT_EQ(input.GetCfaLayout(), 3);
    EXPECT_EQ(input.GetImageInfo()->GetOrientation(), 6);
  }
  {
    // Two planes: format 47, the third sample written as 0.
    RafSpec r;
    r.second = true;
    MemoryFile file(RafFile(r, plane));
    RavEISInputBayerRAF input;
    ASSERT_EQ(input.OpenInternalProfiled(&file.storage, -2), 0);
    EXPECT_EQ(input.GetPixelFormat(), 47);
    int16_t st = 0;
    const std::vector<uint16_t> rows = ReadInputRows(input, nullptr, &st, nullptr, 3, 0xFFFF);
    ASSERT_EQ(st, 0);
    ASSERT_EQ(rows.size(), plane.size() * 3);
    for (size_t i = 0; i < plane.size(); ++i) {
      EXPECT_EQ(rows[3 * i], plane[i]);
      EXPECT_EQ(rows[3 * i + 1], plane[i] ^ 0x0F0F);
      EXPECT_EQ(rows[3 * i + 2], 0);
    }
  }
}

// Dynamic range: mode 3 gives gain 1.0; mode 0 gives 4.0 without a second
// plane (the white scale then lowers it by 0.85), 1.0 with one.
TEST(RavEISInputBayerRAF, DynamicRangeGain) {
  const std::vector<uint16_t> plane = RavTestNoisyImage(8, 4, 14, 93);
  for (const auto& [mode5122, second, gain] :
       {std::tuple<int, bool, double>{0x100, false, 1.0}, {0, false, 4.0 * 0.85}, {0, true, 1.0}}) {
    RafSpec r;
    r.second = second;
    r.mode5122 = static_cast<uint16_t>(mode5122);
    MemoryFile file(RafFile(r, plane));
    RavEISInputBayerRAF input;
    ASSERT_EQ(input.OpenInternalProfiled(&file.storage, -2), 0);
    EXPECT_DOUBLE_EQ(input.GetImageInfo()->GetRawInfo()->m_exposureScale.m_value, gain) << mode5122 << second;
  }
}

// --- Olympus ------------------------------------------------------------------------

TEST(RavEISInputBayerORF, FieldsAndDistortion) {
  int32_t strip = 0, row = 0;
  RavEISInputBayerORF::FieldStrip(7, 12, 100, 3, &strip, &row);
  EXPECT_EQ(strip, 4);
  EXPECT_EQ(row, 2);
  RavZCurve curve;
  RavEISInputBayerORF::MakeDistortionCurve(-5000.0, 0, 0, 1.0, &curve);
  EXPECT_LT(curve.GetCount(), 2);
  RavEISInputBayerORF::MakeDistortionCurve(0.01, 0, 0, 1.0, &curve);
  EXPECT_EQ(curve.GetCount(), 101);
}


// Crop corner by camera type; the 16-byte packing by the exact strip size;
// the second camera type of a group carries the first's name.
TEST(RavEISInputBayerORF, CameraTypesPlaceAndPack) {
  {
    rav_test::OlympusValues note;
    note.crop = std::make_pair<uint16_t, uint16_t>(10, 12);
    MemoryFile file(OrfFile("E-620           ", 100, 80, 12, std::vector<uint8_t>(12000, 0), note));
    RavEISInputBayerORF input;
    ASSERT_EQ(input.OpenInternalProfiled(&file.storage, -2), 0);
    RavZRect valid;
    input.GetValidRect(&valid);
    EXPECT_EQ(valid.left, 10);
    EXPECT_EQ(valid.top, 12);
    EXPECT_TRUE(input.HasReducedLevels());
    EXPECT_TRUE(input.IsSequentialOnly());
  }
  {
    MemoryFile file(OrfFile("E-620           ", 100, 80, 12, std::vector<uint8_t>(12000, 0), {}));
    RavEISInputBayerORF input;
    ASSERT_EQ(input.OpenInternalProfiled(&file.storage, -2), 0);
    RavZRect valid;
    input.GetValidRect(&valid);
    EXPECT_EQ(valid.left, 36);
    EXPECT_EQ(valid.top, 24);
  }
  {
    MemoryFile file(OrfFile("E-P2            ", 100, 80, 12, std::vector<uint8_t>(12000, 0), {}));
    RavEISInputBayerORF input;
    ASSERT_EQ(input.OpenInternalProfiled(&file.storage, -2), 0);
    EXPECT_STREQ(input.GetImageInfo()->GetRawInfo()->m_modelText, "E-P1");
  }
  const int w = 43, h = 42, groups = (w + 9) / 10;
  const std::vector<uint16_t> image = RavTestNoisyImage(w, h, 12, 94);
  std::vector<uint8_t> packed;
  for (int y = 0; y < h; ++y) {
    std::vector<uint16_t> row(image.begin() + y * w, image.begin() + (y + 1) * w);
    row.resize(static_cast<size_t>(groups) * 10, 0);
    for (int g = 0; g < groups; ++g) {
      for (int j = 0; j < 5; ++j) {
        const uint16_t a = row[static_cast<size_t>(g * 10 + 2 * j)], b = row[static_cast<size_t>(g * 10 + 2 * j + 1)];
        packed.push_back(static_cast<uint8_t>(a));
        packed.push_back(static_cast<uint8_t>((a >> 8) | ((b & 15) << 4)));
        packed.push_back(static_cast<uint8_t>(b >> 4));
      }
      packed.push_back(0);
    }
  }
  // The older note of a "D4041" camera with its output size (placed at the
  // type's 37, 40).
  rav_test::OlympusValues d4041;
  d4041.newer = false;
  d4041.cameraType = "D4041";
  d4041.outputSize = std::make_pair<uint32_t, uint32_t>(16, 2);
  MemoryFile file(OrfFile("C5050Z", w, h, 12, packed, d4041));
  RavEISInputBayerORF input;
  ASSERT_EQ(input.OpenInternalProfiled(&file.storage, -2), 0);
  EXPECT_TRUE(input.UsesTenIn16());
  int16_t st = 0;
  EXPECT_EQ(ReadInputRows(input, nullptr, &st), image);
  EXPECT_EQ(st, 0);
  std::vector<uint8_t> longer = packed;
  longer.push_back(0);
  MemoryFile plain(OrfFile("C5050Z", w, h, 12, longer, d4041));
  RavEISInputBayerORF other;
  ASSERT_EQ(other.OpenInternalProfiled(&plain.storage, -2), 0);
  EXPECT_FALSE(other.UsesTenIn16());
}

// The note's distortion coefficients: a rising polynomial gives the raw
// description a curve scaled by the active area's diagonal; one that does
// not rise at the first step gives none.
TEST(RavEISInputBayerORF, DistortionCurveOnlyWhenItRises) {
  for (const auto& [a, curved] : {std::pair<float, bool>{0.01f, true}, {-5000.0f, false}}) {
    SCOPED_TRACE(a);
    rav_test::OlympusValues note;
    note.distortionMode = 3;
    note.distortion = std::vector<float>{a, 0.0f, 0.0f, 1.0f};
    MemoryFile file(OrfFile("E-620           ", 100, 80, 12, std::vector<uint8_t>(12000, 0), note));
    RavEISInputBayerORF input;
    ASSERT_EQ(input.OpenInternalProfiled(&file.storage, -2), 0);
    const RavERawInfo* raw = input.GetImageInfo()->GetRawInfo();
    ASSERT_NE(raw, nullptr);
    EXPECT_EQ(raw->m_distortion.m_valid != 0, curved);
    if (!curved) continue;
    EXPECT_EQ(raw->m_distortion.m_curve.GetCount(), 101);
    RavZRect valid;
    input.GetValidRect(&valid);
    EXPECT_DOUBLE_EQ(raw->m_distortion.m_scale, std::hypot(double(valid.Width()), double(valid.Height())));
  }
}

// The note's blacks are levels on its valid bits: the input lifts (or
// lowers) them to the 12-bit scale it develops on, and the quick reader,
// which keeps the valid bits' scale, stands in the same proportion.  A
// camera whose dark patch sits at 256 and grey patch at 2048 on 12 bits
// (16-bit words: 16 times that) writes a black of 64 on 10 valid bits, 256
// on 12 (or none) and 4096 on 16: each develops the dark patch to 0 and the
// grey one to the same level on both roads.  (The peer developers read no
// valid bits: they take the note's blacks as 12-bit levels whatever the
// note says, so they subtract only a quarter of the black on 10 valid
// bits and take a black above their white on 16.)
TEST(RavEISInputBayerORF, BlacksOnTheValidBitsDevelopAlikeOnBothRoads) {
  const struct {
    const char* name;
    int bits;
    std::optional<uint16_t> validBits;
    uint16_t black;
  } cases[] = {
      {"12-bit samples, 10 valid bits", 12, 10, 64},   {"12-bit samples, 12 valid bits", 12, 12, 256},
      {"12-bit samples, unset", 12, std::nullopt, 256}, {"16-bit words, 10 valid bits", 16, 10, 64},
      {"16-bit words, 12 valid bits", 16, 12, 256},     {"16-bit words, 16 valid bits", 16, 16, 4096},
  };
  // The note gives no output size: the active area is the image less 16.
  constexpr int w = 32, h = 20;
  const double grey = (2048.0 - 256.0) / (4095.0 - 256.0);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<uint16_t> image(static_cast<size_t>(w * h));
    for (int i = 0; i < w * h; ++i) image[static_cast<size_t>(i)] = i % w < w / 2 ? 256 : 2048;
    std::vector<uint8_t> data;
    if (c.bits == 12) {
      data = rav_test::PackTwelve(image, w, h, true);
    } else {
      for (const uint16_t v : image) {
        data.push_back(static_cast<uint8_t>(v << 4));
        data.push_back(static_cast<uint8_t>(v >> 4));
      }
    }
    rav_test::OlympusValues note;
    note.newer = false;
    note.wbGains = std::make_pair(1.0, 1.0);
    note.matrix = std::vector<double>{1, 0, 0, 0, 1, 0, 0, 0, 1};
    note.black = std::vector<uint16_t>(4, c.black);
    note.tone = 1;
    note.validBits = c.validBits;
    const auto bytes = OrfFile("E-1", w, h, c.bits, data, note);

    MemoryFile file(bytes);
    RavEISInputBayerORF input;
    ASSERT_EQ(input.OpenInternalProfiled(&file.storage, -2), 0);
    const RavERawInfo* raw = input.GetImageInfo()->GetRawInfo();
    ASSERT_NE(raw, nullptr);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(raw->m_blackLevels.m_levels[i], 256) << i;
    int16_t st = 0;
    const auto rows = ReadInputRows(input, nullptr, &st);
    ASSERT_EQ(st, 0);
    ASSERT_EQ(rows.size(), image.size());
    EXPECT_EQ(rows[0], 256);
    EXPECT_EQ(rows[w - 1], 2048);

    MemoryFile quickFile(bytes);
    RavBRawReadOlympusORF quick;
    ASSERT_EQ(quick.Open(&quickFile.storage, nullptr, nullptr, nullptr, nullptr, nullptr), 0);
    auto out = std::make_unique<RavFDevelopParam>();
    ASSERT_EQ(quick.GetDevelopSettings(out.get(), nullptr, nullptr), 0);
    const uint16_t* line = quick.ReadLine();
    ASSERT_NE(line, nullptr);
    RavZVector3 dark, lit;
    out->inputCurve.Apply(&dark, RavZVector3(line[0], line[0], line[0]));
    out->inputCurve.Apply(&lit, RavZVector3(line[w - 1], line[w - 1], line[w - 1]));
    EXPECT_NEAR(dark.y, 0.0, 1e-9);
    EXPECT_NEAR(lit.y / out->clipLevel[1], grey, 2e-3);
  }
}

// --- Mamiya ---------------------------------------------------------------------------

TEST(RavEISInputBayerMEF, TablesIndicesAndArea) {
  EXPECT_EQ(RavEISInputBayerMEF::WBTableIndex(52, 0), 87);
  EXPECT_EQ(RavEISInputBayerMEF::WBTableIndex(3, -1), 23);
  const int w = 40, h = 20;
  std::vector<uint16_t> image(static_cast<size_t>(w * h), 1500);
  image[1] = 3000;
  image[2] = 3100;
  x02::TiffSpec s;
  s.width = w;
  s.height = h;
  s.bits = 12;
  s.subIfds = 3;
  s.data = rav_test::PackTwelve(image, w, h, true);
  rav_test::MakerNote note = rav_test::BareNote(RavZByteOrder::Little);
  note.ifd.setShorts(156, {3000});
  MemoryFile file(rav_test::WithMakerNote(x02::BuildTiff(s), note));
  RavEISInputBayerMEF input;
  ASSERT_EQ(input.OpenInternalProfiled(&file.storage, -2), 0);
  RavZRect valid;
  input.GetValidRect(&valid);
  EXPECT_EQ(valid, RavZRect(8, 8, 32, 12));
  int16_t st = 0;
  const std::vector<uint16_t> rows = ReadInputRows(input, nullptr, &st);
  ASSERT_EQ(st, 0);
  EXPECT_EQ(rows[0], 2047);
  EXPECT_EQ(rows[1], 4095);
  EXPECT_EQ(rows[2], 4095);
  const RavZRect odd(1, 0, 5, 1);
  EXPECT_EQ(ReadInputRows(input, &odd, &st), (std::vector<uint16_t>{4095, 4095, 2047, 2047}));
}

// 8-bit renditions: 255 gives 4095 and 128 gives 2055, channels reversed.
TEST(RavEISInputBayerMEF, EightBitRendition) {
  x02::TiffSpec s;
  s.width = 2;
  s.height = 1;
  s.bits = 8;
  s.samples = 3;
  s.photometric = 2;
  s.subIfds = 3;
  s.dataIfd = 2;
  s.data = {255, 128, 0, 1, 2, 3};
  MemoryFile file(x02::BuildTiff(s));
  RavEISInputBayerMEF input;
  ASSERT_EQ(input.AcceptOption(1), 0);
  EXPECT_EQ(input.AcceptOption(3), -1);
  ASSERT_EQ(input.OpenInternalProfiled(&file.storage, -2), 0);
  EXPECT_EQ(input.GetPixelFormat(), 48);
  int16_t st = 0;
  EXPECT_EQ(ReadInputRows(input, nullptr, &st, nullptr, 3),
            (std::vector<uint16_t>{0, 2055, 4095, 3 * 4095 / 255, 2 * 4095 / 255, 1 * 4095 / 255}));
  EXPECT_EQ(input.GetDevelopPage(0x10000), 1);
  EXPECT_EQ(input.GetDevelopPage(0x100000), 2);
}

// --- Phase One ---------------------------------------------------------------------------


// A row narrower than eight pixels is all 16-bit absolutes; the black of
// the columns left of the split column and of the rest, with a floor of 0;
// rows in any order equal rows in order.
TEST(RavEISInputBayerPhaseOne, TailPixelsAndBlackSplit) {
  const int w = 6, h = 3;
  std::vector<uint16_t> values;
  std::vector<std::vector<uint8_t>> rows;
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) values.push_back(static_cast<uint16_t>(100 * (y + 1) + 7 * x));
    rows.push_back(rav_test::EncodePhaseOneRow(values.data() + y * w, w, false));
  }
  MemoryFile memory(PhaseOneFile(w, h, rows, std::vector<std::pair<uint16_t, uint16_t>>(h, {50, 250})));
  RavEISInputBayerPhaseOne input;
  ASSERT_EQ(input.OpenInternalProfiled(&memory.storage, -2), 0);
  int16_t st = 0;
  const std::vector<uint16_t> got = ReadInputRows(input, nullptr, &st);
  ASSERT_EQ(st, 0);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const int black = x < 3 ? 50 : 250;
      EXPECT_EQ(got[static_cast<size_t>(y * w + x)], std::max(0, values[static_cast<size_t>(y * w + x)] - black));
    }
  // Rows in any order equal rows in order.
  const RavZRect last(1, 2, 5, 3);
  EXPECT_EQ(ReadInputRows(input, &last, &st), Crop(got, w, 1, 2, 4, 1));
}

// Coded rows give the encoder's pixels: every length of the table, kept
// lengths, absolutes for jumps and the tail, in both byte orders.  A group
// that leaves a length unset and a row whose data end early fail.
TEST(RavEISInputBayerPhaseOne, CodedRowsDecodeToTheEncodersPixels) {
  for (const bool big : {false, true}) {
    for (const int w : {8, 21, 101}) {
      SCOPED_TRACE(testing::Message() << w << (big ? " MM" : " II"));
      // Each parity of a group alternates between two values S apart: the
      // first group (after predictors of 0) takes absolutes, the others
      // every length 5 to 13, the second and the last keeping the length of
      // the group before; then the tail.
      static const int kSpread[12] = {0, 15, 15, 31, 63, 127, 255, 511, 1023, 2047, 4095, 4095};
      std::vector<uint16_t> pixels(static_cast<size_t>(w));
      for (int x = 0; x < w; ++x)
        pixels[static_cast<size_t>(x)] = static_cast<uint16_t>(20000 + (x / 2 % 2 ? kSpread[x / 8 % 12] : 0));
      const std::vector<uint8_t> coded = rav_test::EncodePhaseOneRow(pixels.data(), w, big);
      std::vector<uint16_t> out(static_cast<size_t>(w), 0);
      ASSERT_TRUE(RavEISInputBayerPhaseOne::DecodeRow(coded.data(), static_cast<int64_t>(coded.size()), big, w,
                                                      out.data()));
      EXPECT_EQ(out, pixels);
      if (w >= 21) {
        std::vector<uint8_t> cut(coded.begin(), coded.end() - 4);
        EXPECT_FALSE(RavEISInputBayerPhaseOne::DecodeRow(cut.data(), static_cast<int64_t>(cut.size()), big, w,
                                                         out.data()));
      }
    }
  }
  // A one bit first: the even length stays 0.
  uint8_t unset[64] = {};
  unset[3] = 0x80;
  uint16_t out[8];
  EXPECT_FALSE(RavEISInputBayerPhaseOne::DecodeRow(unset, sizeof unset, false, 8, out));
  // Through the input: rows requested from the last to the first equal
  // the rows in order; a malformed row fails.
  const int w = 21, h = 4;
  const std::vector<uint16_t> image = RavTestNoisyImage(w, h, 14, 77);
  std::vector<std::vector<uint8_t>> rows;
  for (int y = 0; y < h; ++y) rows.push_back(rav_test::EncodePhaseOneRow(image.data() + y * w, w, false));
  rows[3].assign(unset, unset + sizeof unset);
  MemoryFile memory(PhaseOneFile(w, h, rows, std::vector<std::pair<uint16_t, uint16_t>>(h, {0, 0})));
  RavEISInputBayerPhaseOne input;
  ASSERT_EQ(input.OpenInternalProfiled(&memory.storage, -2), 0);
  int16_t st = 0;
  const RavZRect three(0, 0, w, 3);
  EXPECT_EQ(ReadInputRows(input, &three, &st), Crop(image, w, 0, 0, w, 3));
  for (int y = 2; y >= 0; --y) {
    const RavZRect one(0, y, w, y + 1);
    EXPECT_EQ(ReadInputRows(input, &one, &st), Crop(image, w, 0, y, w, 1)) << y;
  }
  const RavZRect bad(0, 3, w, 4);
  ReadInputRows(input, &bad, &st);
  EXPECT_EQ(st, -1);
}

// --- Verivaz -------------------------------------------------------------------------------

TEST(RavEISInputBayerSRW, BlendWeightAndModels) {
  EXPECT_DOUBLE_EQ(RavEISInputBayerSRW::BlendWeight(1.5, 1.15), 0.0);
  EXPECT_DOUBLE_EQ(RavEISInputBayerSRW::BlendWeight(2.0, 1.30), 1.0);
  EXPECT_DOUBLE_EQ(RavEISInputBayerSRW::BlendWeight(2.5, 1.5), 1.0);
  const int w = 10, h = 2;
  const std::vector<uint16_t> image = RavTestNoisyImage(w, h, 12, 95);
  for (const auto& [model, status] : {std::pair<const char*, int16_t>{"WB2000 ", -1}, {"Other", 0}}) {
    x02::TiffSpec s;
    s.model = model;
    s.width = w;
    s.height = h;
    s.bits = 12;
    s.subIfds = 2;
    s.dataIfd = 1;
    s.data = rav_test::PackTwelve(image, w, h, true);
    MemoryFile file(x02::BuildTiff(s));
    RavEISInputBayerSRW input;
    ASSERT_EQ(input.OpenInternalProfiled(&file.storage, -2), status) << model;
    if (status != 0) continue;
    int16_t st = 0;
    const RavZRect odd(3, 0, 10, 2);
    EXPECT_EQ(ReadInputRows(input, &odd, &st), Crop(image, w, 3, 0, 7, 2));
  }
}

// The note's colour space picks the matrix in use and the code: 1 (and a
// missing value) sRGB, 2 Adobe RGB, another value code 255 with sRGB.
TEST(RavEISInputBayerSRW, ColourSpaceChoosesTheMatrix) {
  const int w = 10, h = 2;
  const std::vector<int32_t> srgb = {2, 0, 0, 0, 3, 0, 0, 0, 4};
  const std::vector<int32_t> adobe = {5, 0, 0, 0, 6, 0, 0, 0, 7};
  auto matrix = [](const std::vector<int32_t>& v) {
    return RavZMatrix3(RavZVector3(v[0], v[1], v[2]), RavZVector3(v[3], v[4], v[5]), RavZVector3(v[6], v[7], v[8]));
  };
  for (const auto& [space, code, inUse] :
       {std::tuple<int, int32_t, const std::vector<int32_t>*>{1, 0, &srgb}, {2, 1, &adobe}, {-1, 0, &srgb},
        {5, 255, &srgb}}) {
    SCOPED_TRACE(space);
    x02::TiffSpec s;
    s.model = "NX10           ";
    s.width = w;
    s.height = h;
    s.bits = 12;
    s.subIfds = 2;
    s.dataIfd = 1;
    s.data = rav_test::PackTwelve(RavTestNoisyImage(w, h, 12, 96), w, h, true);
    rav_test::MakerNote note = rav_test::BareNote(RavZByteOrder::Little);
    if (space >= 0) note.ifd.setShorts(40977, {static_cast<uint16_t>(space)});
    note.ifd.setSLongs(41009, srgb);
    note.ifd.setSLongs(41010, adobe);
    MemoryFile file(rav_test::WithMakerNote(x02::BuildTiff(s), note));
    RavEISInputBayerSRW input;
    ASSERT_EQ(input.OpenInternalProfiled(&file.storage, -2), 0);
    const RavERawInfo* raw = input.GetImageInfo()->GetRawInfo();
    ASSERT_NE(raw, nullptr);
    EXPECT_EQ(raw->m_codeTexts[0].m_code, code);
    EXPECT_TRUE(raw->m_matrices[RAVE_RAWINFO_MATRIX_WORKING].m_valid);
    EXPECT_EQ(raw->m_matrices[RAVE_RAWINFO_MATRIX_WORKING].m_matrix, matrix(*inUse));
    EXPECT_EQ(raw->m_matrices[RAVE_RAWINFO_MATRIX_SRGB].m_matrix, matrix(srgb));
    EXPECT_EQ(raw->m_matrices[RAVE_RAWINFO_MATRIX_ADOBERGB].m_matrix, matrix(adobe));
  }
}

// --- Kodak ---------------------------------------------------------------------------------

TEST(RavEISInputBayerDCR, CurveAndHeaders) {
  RavZBufferINT16U curve;
  std::vector<uint16_t> table(10);
  for (int i = 0; i < 10; ++i) table[static_cast<size_t>(i)] = static_cast<uint16_t>(100 * i + 5);
  ASSERT_TRUE(RavEISInputBayerDCR::FillCurve(table, curve));
  EXPECT_EQ(curve.GetCount(), 4096);
  EXPECT_EQ(curve[9], 905);
  EXPECT_EQ(curve[10], 905);
  EXPECT_EQ(curve[4095], 905);
  std::vector<uint8_t> head(512, 0);
  std::memcpy(head.data(), "II*\0", 4);
  RavEISInputBayerDCR dcr;
  EXPECT_TRUE(dcr.CheckHeader(head.data(), 512));
  std::memcpy(head.data() + 300, "Nikon", 5);
  EXPECT_FALSE(dcr.CheckHeader(head.data(), 512));
  RavEISInputBayerKDC kdc;
  std::memcpy(head.data() + 40, "EASTMAN KODAK COMPANY", 21);
  EXPECT_TRUE(kdc.CheckHeader(head.data(), 512));
  EXPECT_EQ(dcr.AcceptOption(2), 0);
  EXPECT_EQ(kdc.AcceptOption(1), -1);
}

// A 14N 4000 wide is refused; 4500 wide takes the note's offsets and size.
TEST(RavEISInputBayerDCR, ProModelsNeedTheirWidth) {
  for (const auto& [width, status] : {std::pair<int, int16_t>{4000, -1}, {4500, 0}}) {
    x02::TiffSpec s;
    s.model = "DCS Pro 14N";
    s.width = width;
    s.height = 40;
    s.bits = 12;
    s.compression = 65000;
    s.subIfds = 2;
    s.dataIfd = 1;
    s.data = std::vector<uint8_t>(static_cast<size_t>(width) * 4, 0x11);
    s.ifd0Tags = [](RavTestTiffBuilder& b, RavTestTiffBuilder::IfdId ifd0) {
      const auto kodak = b.addSubIfd(ifd0, 0x8290);
      b.setShorts(kodak, 1003, {20});
      b.setShorts(kodak, 1004, {10});
      b.setShorts(kodak, 1005, {4400});
      b.setShorts(kodak, 1006, {30});
    };
    MemoryFile file(x02::BuildTiff(s));
    RavEISInputBayerDCR input;
    EXPECT_EQ(input.OpenInternalProfiled(&file.storage, -2), status) << width;
    if (status != 0) continue;
    RavZRect valid;
    input.GetValidRect(&valid);
    EXPECT_EQ(valid, RavZRect(20, 10, 4420, 40));
  }
}

// A Kodak file whose SubIFD 0 holds a coded YCbCr image (the first
// sub-image), SubIFD 1 a CFA image; curve: the note's expansion table.
std::vector<uint8_t> KodakYccFile(const std::vector<rav_test::KodakPixel>& px, int w, int h,
                                  const std::vector<uint16_t>& curve) {
  const std::vector<uint8_t> stream = rav_test::EncodeKodakYCbCr(px, w, h);
  // The decoder reads its blocks from storage positions that are
  // multiples of 4: a text of IFD 0 moves the strip to one.
  for (size_t pad = 0; pad < 4; ++pad) {
    x02::TiffSpec s;
    s.model = "DCS Pro 14N";
    s.width = w;
    s.height = h;
    s.bits = 12;
    s.samples = 3;
    s.compression = 65000;
    s.photometric = 6;
    s.subIfds = 2;
    s.dataIfd = 0;
    s.data = stream;
    s.ifd0Tags = [&](RavTestTiffBuilder& b, RavTestTiffBuilder::IfdId ifd0) {
      b.setAscii(ifd0, 305, std::string(8 + pad, 'k'));
      if (!curve.empty()) b.setShorts(b.addSubIfd(ifd0, 0x8290), 2317, curve);
    };
    uint64_t at = 0;
    std::vector<uint8_t> file = x02::BuildTiff(s, &at);
    if (at % 4 == 0) return file;
  }
  ADD_FAILURE() << "no aligned layout";
  return {};
}

// The first sub-image: YCbCr to the three channels (blue, green, red),
// grey for grey also through the expansion table; only as 48-bit pixels.
TEST(RavEISInputBayerDCR, YCbCrSubImage) {
  const int w = 6, h = 4;
  std::vector<rav_test::KodakPixel> px(static_cast<size_t>(w * h), rav_test::KodakPixel{1000, 0, 0});
  for (int y = 2; y < 4; ++y)
    for (int x = 2; x < 4; ++x) px[static_cast<size_t>(y * w + x)] = {1000, 100, -50};
  {
    MemoryFile file(KodakYccFile(px, w, h, {}));
    RavEISInputBayerDCR input;
    ASSERT_EQ(input.AcceptOption(1), 0);
    ASSERT_EQ(input.OpenInternalProfiled(&file.storage, -2), 0);
    EXPECT_EQ(input.GetPixelFormat(), 48);
    int16_t st = 0;
    const std::vector<uint16_t> rows = ReadInputRows(input, nullptr, &st, nullptr, 3);
    ASSERT_EQ(st, 0);
    ASSERT_EQ(rows.size(), static_cast<size_t>(w * h * 3));
    EXPECT_EQ(std::vector<uint16_t>(rows.begin(), rows.begin() + 3), (std::vector<uint16_t>{1000, 1000, 1000}));
    const size_t at = static_cast<size_t>(2 * w + 2) * 3;
    // 1000 + 1.772 x 100; 1000 - 0.34414 x 100 + 0.71414 x 50; 1000 - 1.402 x 50.
    EXPECT_EQ(std::vector<uint16_t>(rows.begin() + at, rows.begin() + at + 3),
              (std::vector<uint16_t>{1177, 1001, 929}));
    const RavZRect right(3, 2, 6, 3);
    const std::vector<uint16_t> part = ReadInputRows(input, &right, &st, nullptr, 3);
    ASSERT_EQ(st, 0);
    EXPECT_EQ(std::vector<uint16_t>(part.begin(), part.begin() + 3), (std::vector<uint16_t>{1177, 1001, 929}));
    EXPECT_EQ(std::vector<uint16_t>(part.begin() + 3, part.begin() + 6), (std::vector<uint16_t>{1000, 1000, 1000}));
  }
  {
    std::vector<uint16_t> curve(4096);
    for (int i = 0; i < 4096; ++i) curve[static_cast<size_t>(i)] = static_cast<uint16_t>(2 * i);
    MemoryFile file(KodakYccFile(std::vector<rav_test::KodakPixel>(static_cast<size_t>(w * h), {1000, 0, 0}), w, h,
                                 curve));
    RavEISInputBayerDCR input;
    ASSERT_EQ(input.AcceptOption(1), 0);
    ASSERT_EQ(input.OpenInternalProfiled(&file.storage, -2), 0);
    int16_t st = 0;
    const std::vector<uint16_t> rows = ReadInputRows(input, nullptr, &st, nullptr, 3);
    ASSERT_EQ(st, 0);
    for (const uint16_t v : rows) EXPECT_NEAR(v, 2000, 1);
  }
  {
    // A sub-image is not delivered as Bayer samples; the second sub-image
    // (SubIFD 2, absent here) does not open.
    MemoryFile file(KodakYccFile(px, w, h, {}));
    RavEISInputBayerDCR input;
    ASSERT_EQ(input.AcceptOption(1), 0);
    EXPECT_EQ(input.OpenInternalProfiled(&file.storage, 17), -1);
    RavEISInputBayerDCR second;
    ASSERT_EQ(second.AcceptOption(2), 0);
    EXPECT_EQ(second.OpenInternalProfiled(&file.storage, -2), -1);
    EXPECT_EQ(second.GetDevelopPage(0x100000), 2);
  }
}


// The two known KDC models open with their active area from (8, 2); any
// other model is refused as not supported, a file without a model or its
// sizes as damaged.
TEST(RavEISInputBayerKDC, ModelsAndArea) {
  for (const auto& [model, status] : {std::pair<const char*, int16_t>{"KODAK P850 ZOOM DIGITAL CAMERA", 0},
                                      {"KODAK P880 ZOOM DIGITAL CAMERA", 0},
                                      {"KODAK P712 ZOOM DIGITAL CAMERA", RAVE_INPUT_NOT_SUPPORTED}}) {
    SCOPED_TRACE(model);
    MemoryFile file(KdcFile(model, 40, 20));
    RavEISInputBayerKDC input;
    ASSERT_EQ(input.OpenInternalProfiled(&file.storage, -2), status);
    if (status != 0) continue;
    RavZRect valid;
    input.GetValidRect(&valid);
    EXPECT_EQ(valid, RavZRect(8, 2, 40, 20));
    int16_t st = 0;
    EXPECT_EQ(ReadInputRows(input, nullptr, &st).size(), 40u * 20u);
    EXPECT_EQ(st, 0);
  }
  auto withoutSizes = [](RavTestTiffBuilder& b, RavTestTiffBuilder::IfdId, RavTestTiffBuilder::IfdId exif) {
    b.removeTag(exif, 0xA002);
    b.removeTag(exif, 0xA003);
  };
  // The older compressed form ("KDC compressed", compression 32867) of a
  // camera without the EXIF sizes: not supported, whatever else it lacks.
  const auto compressed = [&](RavTestTiffBuilder& b, RavTestTiffBuilder::IfdId ifd0, RavTestTiffBuilder::IfdId exif) {
    withoutSizes(b, ifd0, exif);
    b.setShorts(ifd0, 259, {32867});
  };
  const struct {
    const char* what;
    std::vector<uint8_t> bytes;
    int16_t status;
  } refused[] = {
      {"DC50, compressed", KdcFile("KODAK DC50 ZOOM DIGITAL CAMERA", 40, 20, compressed), RAVE_INPUT_NOT_SUPPORTED},
      {"P850 without sizes", KdcFile("KODAK P850 ZOOM DIGITAL CAMERA", 40, 20, withoutSizes), -1},
      {"no model", KdcFile("", 40, 20,
                           [](RavTestTiffBuilder& b, RavTestTiffBuilder::IfdId ifd0, RavTestTiffBuilder::IfdId) {
                             b.removeTag(ifd0, 272);
                           }),
       -1},
  };
  for (const auto& r : refused) {
    MemoryFile file(r.bytes);
    RavEISInputBayerKDC input;
    EXPECT_EQ(input.OpenInternalProfiled(&file.storage, -2), r.status) << r.what;
  }
  // With RAV_WRITE_MAKER_SEEDS=folder: maker_inputs seeds (selector 12, the
  // KDC input) of a P850 file and of the compressed form.
  if (const char* dir = std::getenv("RAV_WRITE_MAKER_SEEDS")) {
    const std::pair<const char*, std::vector<uint8_t>> seeds[] = {
        {"kdc_p850.bin", KdcFile("KODAK P850 ZOOM DIGITAL CAMERA", 40, 20)}, {"kdc_compressed.bin", refused[0].bytes}};
    for (const auto& [name, bytes] : seeds) {
      const std::vector<uint8_t> seed = rav_test::MakerInputsSeed(12, bytes);
      std::ofstream(std::string(dir) + "/" + name, std::ios::binary)
          .write(reinterpret_cast<const char*>(seed.data()), static_cast<std::streamsize>(seed.size()));
    }
  }
}

}  // namespace
