#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <mutex>
#include <thread>
#include <tuple>
#include <vector>

#include "RavE/makerinputs/RavEISInputBayerCRW.h"
#include "RavE/makerinputs/maker_test_support.h"
#include "RavE/pipeline/RavEImageInfo.h"
#include "RavE/pipeline/RavERawInfo.h"
#include "support/RavTestRawContainers.h"
#include "support/maker_note_values.h"
#include "support/RavTestExiftool.h"
#include "support/RavTestRawPeers.h"
#include "support/RavTestTempDir.h"
#include "support/lossless_jpeg_encoder.h"
#include "support/maker_inputs_seed.h"
#include "support/raw_maker_encoders.h"
#include "support/raw_packings.h"

namespace {

using Values = rav_test::CanonValues;

// Shot information whose seventh value is the white-balance mode.
std::vector<uint16_t> Shot(uint16_t mode) { return {0, 0, 0, 0, 0, 0, mode, 0}; }

// The decoder-table record of a CRW: table number, unused, offset of the
// Huffman data from the raw data's start.
std::vector<uint8_t> DecoderTable(int32_t table, int32_t offset) {
  const int32_t record[3] = {table, 0, offset};
  std::vector<uint8_t> bytes(12);
  std::memcpy(bytes.data(), record, 12);
  return bytes;
}

Values CrwValues(uint32_t model, int w, int h) {
  Values v;
  v.modelId = model;
  v.ciffWidth = w;
  v.ciffHeight = h;
  v.shotInfo = Shot(0);
  v.ciffDecoderTable = DecoderTable(1, 514);
  return v;
}

// A CRW of the raw bytes whose heap records hold v.
std::vector<uint8_t> Crw(const std::vector<uint8_t>& raw, int w, int h, const Values& v) {
  return RavTestCanonHeapFile(raw, 1, w, h, "Canon EOS D30", &v);
}

Values Cr2Values(uint32_t model) {
  Values v;
  v.modelId = model;
  v.shotInfo = Shot(0);
  return v;
}

// Opens an input's OpenInternal with an image information of its own, to
// read the description the open builds.
int16_t OpenWithInfo(RavEISInputBayerCRW& input, MemoryFile& file, RavEImageInfo& info, RavZChannelInfo& white,
                     int32_t format = -2) {
  int32_t out = 0;
  RavZRect rect;
  RavZChannelInfo black{};
  return input.OpenInternal(&file.storage, format, &out, &rect, &black, &white, &info);
}

TEST(RavEISInputBayerCanon, CrwRowsEqualTheEncodersSamples) {
  const int w = 64, h = 32;
  const auto img = RavTestNoisyImage(w, h, 10, 71);
  MemoryFile file(Crw(rav_test::EncodeCanon(img, w, h, 1, false, 514), w, h, CrwValues(0x1234567, w, h)));
  RavEISInputBayerCRW input;
  ASSERT_EQ(input.OpenInternalProfiled(&file.storage, -2), 0);
  std::vector<uint16_t> expected;
  for (uint16_t v : img) expected.push_back(static_cast<uint16_t>(v * 4));
  int16_t st = 0;
  EXPECT_EQ(ReadInputRows(input, nullptr, &st), expected);
  EXPECT_EQ(st, 0);
  const RavZRect narrow(9, 5, 40, 20);
  EXPECT_EQ(ReadInputRows(input, &narrow, &st), Crop(expected, w, 9, 5, 31, 15));
  EXPECT_EQ(st, 0);
}

TEST(RavEISInputBayerCanon, CanonOpenGeometryLevelsAndRefusals) {
  const std::vector<uint8_t> raw(2048, 0);
  {
    // Model 0x80000001 without sensor information.
    MemoryFile file(Crw(raw, 64, 32, CrwValues(0x80000001, 2464, 1648)));
    RavEISInputBayerCRW input;
    RavEImageInfo info;
    RavZChannelInfo white{};
    // The heap holds too little data for that image: refused...
    EXPECT_EQ(OpenWithInfo(input, file, info, white), -1);
  }
  {
    MemoryFile file(Crw(std::vector<uint8_t>(2496 * 1662 / 8 + 16, 0), 64, 32, CrwValues(0x80000001, 2464, 1648)));
    RavZRect image;
    RavEISInputBayerCRW profiled;
    ASSERT_EQ(profiled.OpenInternalProfiled(&file.storage, -2), 0);
    profiled.GetImageRect(&image);
    EXPECT_EQ(image, RavZRect(0, 0, 2496, 1662));
    RavZRect valid;
    profiled.GetValidRect(&valid);
    EXPECT_EQ(valid, RavZRect(16, 6, 2480, 1654));
    EXPECT_EQ(profiled.GetBayerPattern(), 1);
  }
  // A Bayer file of model 0x80000215: white levels 16383 and its crop.
  RavTestCr2Options o;
  o.width = 96;
  o.height = 64;
  o.frame = SlicedFrame(RavTestNoisyImage(96, 64, 14, 2), 96, 64, 1, 0, 14);
  const std::vector<uint8_t> plainCr2 = RavTestCr2File(o, nullptr);
  MemoryFile cr2(rav_test::WithCanonNote(plainCr2, Cr2Values(0x80000215)));
  {
    RavEISInputBayerCR2 input;
    ASSERT_EQ(input.OpenInternalProfiled(&cr2.storage, -2), 0);
    RavZChannelInfo white{};
    input.GetChannelInfo(&white);
    EXPECT_EQ(white.ch[0], 16383);
    RavZRect crop;
    input.GetCropRect(&crop);
    EXPECT_EQ(crop, RavZRect(62, 21, 5702, 3770));
  }
  // Refused: the no-image-information open, model 0x2720000, no model id.
  {
    RavEISInputBayerCR2 input;
    int32_t format = 0;
    RavZRect rect;
    RavZChannelInfo black{}, white{};
    EXPECT_EQ(input.OpenInternal(&cr2.storage, -2, &format, &rect, &black, &white, nullptr), -1);
  }
  for (const Values& v : {Cr2Values(0x2720000), Values{}}) {
    MemoryFile refused(rav_test::WithCanonNote(plainCr2, v));
    RavEISInputBayerCR2 input;
    EXPECT_EQ(input.OpenInternalProfiled(&refused.storage, -2), -1);
  }
}

TEST(RavEISInputBayerCanon, LowIsoWhiteLevelAndDecoderTypes) {
  RavTestCr2Options o;
  o.width = 96;
  o.height = 64;
  o.iso = 50;
  o.frame = SlicedFrame(RavTestNoisyImage(96, 64, 14, 2), 96, 64, 1, 0, 14);
  for (const auto& [model, level, mode] :
       {std::tuple<uint32_t, uint16_t, int32_t>{0x80000236, 3150, 1}, {0x80000215, 16383, 2}}) {
    MemoryFile cr2(rav_test::WithCanonNote(RavTestCr2File(o, nullptr), Cr2Values(model)));
    RavEISInputBayerCR2 input;
    ASSERT_EQ(input.OpenInternalProfiled(&cr2.storage, -2), 0);
    RavZChannelInfo white{};
    input.GetChannelInfo(&white);
    EXPECT_EQ(white.ch[0], level) << std::hex << model;
    double factor = 0;
    EXPECT_EQ(input.QueryWhiteScale(&factor), mode);
    EXPECT_EQ(factor, 1.0);
  }
  EXPECT_EQ(RavEISInputBayerCR2::DecoderTypeFor(0x80000218, true, true, "Firmware Version 1.0.7"), 12);
  EXPECT_EQ(RavEISInputBayerCR2::DecoderTypeFor(0x80000218, true, true, "Firmware Version 1.0.6"), 11);
  EXPECT_EQ(RavEISInputBayerCR2::DecoderTypeFor(0x80000218, true, true, "Firmware 1.0.7"), 11);
  EXPECT_EQ(RavEISInputBayerCR2::DecoderTypeFor(0x80000175, false, true, ""), 1);
  EXPECT_EQ(RavEISInputBayerCR2::DecoderTypeFor(0x80000176, false, false, ""), -1);
}

// White balance from the colour data, the CIFF table and the tag-164 table.
TEST(RavEISInputBayerCanon, WhiteBalanceSources) {
  RavTestCr2Options o;
  o.width = 96;
  o.height = 64;
  o.frame = SlicedFrame(RavTestNoisyImage(96, 64, 14, 2), 96, 64, 1, 0, 14);
  // Colour data: 28 entries from value 63 (a CR2-layout file).
  std::vector<uint16_t> colorData(63 + 5 * 28, 0);
  auto entry = [&](int i, uint16_t r, uint16_t g1, uint16_t g2, uint16_t b, uint16_t k) {
    const size_t at = 63 + 5 * static_cast<size_t>(i);
    colorData[at] = r;
    colorData[at + 1] = g1;
    colorData[at + 2] = g2;
    colorData[at + 3] = b;
    colorData[at + 4] = k;
  };
  // Model 0x80000300 takes entry 1 for mode 0, model 0x80000261 entry 0.
  entry(0, 2048, 1000, 1048, 1024, 5200);
  entry(1, 2048, 1000, 1048, 1024, 5200);
  entry(3, 512, 1024, 1024, 2048, 3200);
  for (const bool custom : {false, true}) {
    Values v = Cr2Values(0x80000300);
    v.colorData = colorData;
    if (custom) v.customFunctions = std::vector<uint32_t>(100, 1);
    MemoryFile cr2(rav_test::WithCanonNote(RavTestCr2File(o, nullptr), v));
    RavEISInputBayerCR2 input;
    RavEImageInfo info;
    RavZChannelInfo white{};
    ASSERT_EQ(OpenWithInfo(input, cr2, info, white), 0);
    // Model 0x80000300 keeps no custom-function flag: 1.587 both times.
    EXPECT_DOUBLE_EQ(info.GetRawInfo()->m_exposureScale.m_value, 1.587);
  }
  {
    Values v = Cr2Values(0x80000261);  // custom-function flag at position 37
    v.colorData = colorData;
    v.customFunctions = std::vector<uint32_t>(38, 0);
    (*v.customFunctions)[37] = 1;
    MemoryFile cr2(rav_test::WithCanonNote(RavTestCr2File(o, nullptr), v));
    RavEISInputBayerCR2 input;
    RavEImageInfo info;
    RavZChannelInfo white{};
    ASSERT_EQ(OpenWithInfo(input, cr2, info, white), 0);
    EXPECT_DOUBLE_EQ(info.GetRawInfo()->m_exposureScale.m_value, 3.174);
  }
  {
    // sRAW: the as-shot red gain is entry 0's (2.0) times entry 3's (0.5).
    o.sRawType = 4;
    Values v = Cr2Values(0x80000300);
    colorData[63] = 2048;
    colorData[64] = colorData[65] = 1024;
    v.colorData = colorData;
    MemoryFile cr2(rav_test::WithCanonNote(RavTestCr2File(o, nullptr), v));
    RavEISInputBayerCR2 input;
    RavEImageInfo info;
    RavZChannelInfo white{};
    ASSERT_EQ(OpenWithInfo(input, cr2, info, white), 0);
    EXPECT_DOUBLE_EQ(info.GetRawInfo()->m_wbAsShot.m_redGain, 1.0);
    EXPECT_EQ(info.GetRawInfo()->m_blackLevels.m_levels[0], 0);
    o.sRawType = 0;
  }
  {
    // A CIFF table of 10 records fills presets 8, 0, 2, 1, 6, 4, 7, 9 and 10
    // and takes its black levels from the last record.
    const int w = 16, h = 8;
    Values v = CrwValues(0x80000168, w, h);
    v.ciffWB = std::vector<_RAVCIFF_WB_PARAM>();
    for (uint16_t i = 0; i < 10; ++i) v.ciffWB->push_back({static_cast<uint16_t>(1000 + i), 1000, 1000, 900});
    v.ciffWB->back() = {128, 129, 130, 131};
    MemoryFile file(Crw(std::vector<uint8_t>(600, 0), w, h, v));
    RavEISInputBayerCRW input;
    RavEImageInfo info;
    RavZChannelInfo white{};
    ASSERT_EQ(OpenWithInfo(input, file, info, white), 0);
    const RavERawInfo* raw = info.GetRawInfo();
    for (int slot = 0; slot < 11; ++slot) {
      const bool filled = slot != 3 && slot != 5;
      EXPECT_EQ(raw->m_presets[slot].m_wb.m_valid, filled) << slot;
    }
    EXPECT_DOUBLE_EQ(raw->m_presets[8].m_wb.m_redGain, 1.0);  // record 0
    EXPECT_DOUBLE_EQ(raw->m_presets[10].m_wb.m_redGain, 1.008);  // record 8
    EXPECT_EQ(raw->m_blackLevels.m_levels[3], 131);
  }
  {
    // A tag-164 table of three records with mode -1: the as-shot balance
    // and gain 1.0 and no matrix; records past the table fill nothing.
    std::vector<uint8_t> frame = SlicedFrame(RavTestNoisyImage(32, 16, 12, 3), 32, 16, 1, 0, 12);
    uint64_t at = 0;
    const std::vector<uint8_t> plain = RavTestCanonRawTiffFile(32, 16, frame, &at);
    Values v;
    v.modelId = 0x80000200;
    v.tag129 = static_cast<int32_t>(at);
    v.shotInfo = Shot(0xFFFF);
    v.wbTable = std::vector<uint16_t>(3 * 24, 1000);
    MemoryFile file(rav_test::WithCanonNote(plain, v));
    RavEISInputBayerCanonRawTiff input;
    RavEImageInfo info;
    RavZChannelInfo white{};
    ASSERT_EQ(OpenWithInfo(input, file, info, white), 0);
    const RavERawInfo* raw = info.GetRawInfo();
    EXPECT_DOUBLE_EQ(raw->m_wbAsShot.m_redGain, 1.0);
    EXPECT_DOUBLE_EQ(raw->m_exposureScale.m_value, 1.0);
    EXPECT_FALSE(raw->m_matrices[RAVE_RAWINFO_MATRIX_WORKING].m_valid);
    EXPECT_TRUE(raw->m_presets[8].m_wb.m_valid);   // record 0
    EXPECT_TRUE(raw->m_presets[0].m_wb.m_valid);   // record 1
    EXPECT_FALSE(raw->m_presets[2].m_wb.m_valid);  // record 8: none
    EXPECT_TRUE(raw->m_presets[1].m_wb.m_valid);   // record 2
    EXPECT_FALSE(raw->m_presets[6].m_wb.m_valid);  // record 3: none
  }
  // Matrix values: 4100 stands for 4100 - 8192, each over 512.
  const uint16_t values[9] = {4100, 0, 0, 0, 512, 0, 0, 0, 1024};
  const RavZMatrix3 m = RavEISInputBayerCRW::CanonMatrixFromValues(values);
  EXPECT_DOUBLE_EQ(m.m[0][0], -7.9921875);
  EXPECT_DOUBLE_EQ(m.m[1][1], 1.0);
  EXPECT_DOUBLE_EQ(m.m[2][2], 2.0);
}

// The colour data's as-shot and preset entries stand where the tag's
// version puts them (from the sixth version on unnamed entries come before
// daylight: daylight is entry 8, 13, 14 or 20), as exiftool names them, in
// a CR2 shot with any white-balance mode.
TEST(RavEISInputBayerCanon, ColorDataPresetsStandWhereTheirVersionPutsThem) {
  RavTestCr2Options o;
  o.width = 96;
  o.height = 64;
  o.frame = SlicedFrame(RavTestNoisyImage(96, 64, 14, 2), 96, 64, 1, 0, 14);
  struct Version {
    size_t count;
    size_t first;
  };
  // Preset slots of the raw description and exiftool's names.
  const std::pair<int, const char*> presets[] = {{8, "Auto"},     {0, "Daylight"},    {2, "Shade"},
                                                 {1, "Cloudy"},   {6, "Tungsten"},    {4, "Fluorescent"},
                                                 {7, "Flash"}};
  for (const Version c : {Version{582, 25}, Version{692, 63}, Version{1273, 63}, Version{1312, 63},
                          Version{1560, 63}, Version{1820, 71}, Version{3656, 85}, Version{3973, 105}}) {
    for (const uint16_t mode : {uint16_t{0}, uint16_t{1}}) {
      SCOPED_TRACE(testing::Message() << c.count << " mode " << mode);
      std::vector<uint16_t> colorData(c.count, 0);
      colorData[0] = 10;
      for (size_t i = 0; i < 28; ++i) {
        uint16_t* e = colorData.data() + c.first + 5 * i;
        e[0] = static_cast<uint16_t>(1200 + 40 * i);
        e[1] = e[2] = 1024;
        e[3] = static_cast<uint16_t>(2400 - 40 * i);
        e[4] = static_cast<uint16_t>(3000 + 100 * i);
      }
      Values v = Cr2Values(0x80000300);
      v.shotInfo = Shot(mode);
      v.colorData = colorData;
      const std::vector<uint8_t> bytes = rav_test::WithCanonNote(RavTestCr2File(o, nullptr), v);
      MemoryFile cr2(bytes);
      RavEISInputBayerCR2 input;
      RavEImageInfo info;
      RavZChannelInfo white{};
      ASSERT_EQ(OpenWithInfo(input, cr2, info, white), 0);
      const RavERawInfo* raw = info.GetRawInfo();
      RavTestTempDir dir;
      RavTestExiftoolTags t;
      ASSERT_TRUE(RavTestExiftool(dir.writeFile("canon.cr2", bytes.data(), bytes.size()), t));
      // exiftool's four levels as red and blue over the green mean.
      const auto gains = [&](const char* name, double& red, double& blue) {
        int r = 0, g1 = 0, g2 = 0, b = 0;
        const std::string levels = RavTestExiftoolValue(t, std::string("Canon:WB_RGGBLevels") + name);
        ASSERT_EQ(std::sscanf(levels.c_str(), "%d %d %d %d", &r, &g1, &g2, &b), 4) << name << ": " << levels;
        red = r / ((g1 + g2) / 2.0);
        blue = b / ((g1 + g2) / 2.0);
      };
      double red = 0, blue = 0;
      gains("AsShot", red, blue);
      EXPECT_DOUBLE_EQ(raw->m_wbAsShot.m_redGain, red);
      EXPECT_DOUBLE_EQ(raw->m_wbAsShot.m_blueGain, blue);
      for (const auto& [slot, name] : presets) {
        SCOPED_TRACE(name);
        gains(name, red, blue);
        ASSERT_TRUE(raw->m_presets[slot].m_wb.m_valid);
        EXPECT_DOUBLE_EQ(raw->m_presets[slot].m_wb.m_redGain, red);
        EXPECT_DOUBLE_EQ(raw->m_presets[slot].m_wb.m_blueGain, blue);
      }
    }
  }
}

// A CRW whose records give no black level (the D30's) takes the mean of
// its masked border, rounded down: the columns left of the active area
// along its rows, less the two at either side, or the black mask the
// sensor record gives.  Its balance stays 1/1; a record's black level
// wins over the border.
TEST(RavEISInputBayerCanon, CrwBlackFromTheMaskedBorder) {
  const int w = 64, h = 24;
  // Active area (12, 2) to (63, 21); the strip of columns 0 to 11 holds
  // 504 and 505 on alternate rows between columns 2 and 9, a far brighter
  // value elsewhere (edges and the rows above and below).
  std::vector<uint16_t> img = RavTestNoisyImage(w, h, 12, 83);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < 12; ++x) {
      const bool counted = x >= 2 && x < 10 && y >= 2 && y < 22;
      img[static_cast<size_t>(y) * w + x] = static_cast<uint16_t>(counted ? 504 + (y & 1) : 3600);
    }
  // Columns 4 to 7 of rows 4 to 11 as the black mask: 400 there.
  std::vector<uint16_t> masked = img;
  for (int y = 4; y < 12; ++y)
    for (int x = 4; x < 8; ++x) masked[static_cast<size_t>(y) * w + x] = 400;
  struct Case {
    const char* name;
    std::vector<uint16_t> samples;
    std::vector<uint16_t> borders;
    bool blackValid;
    uint16_t black;
  };
  for (const Case& c : {Case{"left strip", img, {12, 2, 63, 21, 0, 0, 0, 0}, true, 504},
                        Case{"black mask", masked, {12, 2, 63, 21, 4, 4, 7, 11}, true, 400},
                        Case{"mask over the active area", img, {12, 2, 63, 21, 10, 4, 13, 11}, true, 504},
                        Case{"no masked columns", img, {0, 2, 63, 21, 0, 0, 0, 0}, false, 0}}) {
    SCOPED_TRACE(c.name);
    MemoryFile file(RavTestD30Crw(c.samples, w, h, c.borders));
    RavEISInputBayerCRW input;
    ASSERT_EQ(input.OpenInternalProfiled(&file.storage, -2), 0);
    const RavERawInfo* raw = input.GetImageInfo()->GetRawInfo();
    ASSERT_NE(raw, nullptr);
    EXPECT_EQ(raw->m_blackLevels.m_valid != 0, c.blackValid);
    for (int i = 0; c.blackValid && i < 4; ++i) EXPECT_EQ(raw->m_blackLevels.m_levels[i], c.black) << i;
    EXPECT_TRUE(raw->m_wbAsShot.m_valid);
    EXPECT_DOUBLE_EQ(raw->m_wbAsShot.m_redGain, 1.0);
    EXPECT_DOUBLE_EQ(raw->m_wbAsShot.m_blueGain, 1.0);
    // The rows still decode from the first.
    int16_t st = 0;
    EXPECT_EQ(ReadInputRows(input, nullptr, &st), c.samples);
    EXPECT_EQ(st, 0);
  }
  // A CIFF table's black level is kept.
  rav_test::CanonValues v;
  v.modelId = 0x80000168;
  v.shotInfo = Shot(0);
  v.ciffSensorBorders = std::vector<uint16_t>{12, 2, 63, 21, 0, 0, 0, 0};
  v.ciffWB = std::vector<_RAVCIFF_WB_PARAM>(10, _RAVCIFF_WB_PARAM{1000, 1000, 1000, 900});
  v.ciffWB->back() = {128, 129, 130, 131};
  MemoryFile file(RavTestCanonHeapFile(rav_test::EncodeCanon(img, w, h, 1, true, 514), 1, w, h, "Canon EOS 10D", &v));
  RavEISInputBayerCRW input;
  ASSERT_EQ(input.OpenInternalProfiled(&file.storage, -2), 0);
  EXPECT_EQ(input.GetImageInfo()->GetRawInfo()->m_blackLevels.m_levels[0], 128);
  // Its open decodes no rows.
  EXPECT_EQ(input.GetDecodedRowCount(), 0);
}

// The rows the open decodes for the masked border's black serve the first
// pass, which decodes on from there: an open and a pass decode the image
// once, whatever rows and columns the pass asks for; a later pass decodes
// it again.
TEST(RavEISInputBayerCanon, CrwMaskedBlackDecodesTheImageOnce) {
  const int w = 64, h = 24;
  std::vector<uint16_t> img = RavTestNoisyImage(w, h, 12, 19);
  const struct {
    const char* name;
    std::vector<uint16_t> borders;
    int32_t openRows;  // the rows down to the masked area's last
  } cases[] = {{"left strip", {12, 2, 63, 21, 0, 0, 0, 0}, 22}, {"black mask", {12, 2, 63, 21, 4, 4, 7, 11}, 12}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<uint8_t> bytes = RavTestD30Crw(img, w, h, c.borders);
    for (const RavZRect& r : {RavZRect(0, 0, w, h), RavZRect(3, 5, 41, 20), RavZRect(0, 14, w, h)}) {
      MemoryFile file(bytes);
      RavEISInputBayerCRW input;
      ASSERT_EQ(input.OpenInternalProfiled(&file.storage, -2), 0);
      ASSERT_TRUE(input.GetImageInfo()->GetRawInfo()->m_blackLevels.m_valid);
      EXPECT_EQ(input.GetDecodedRowCount(), c.openRows);
      int16_t st = 0;
      EXPECT_EQ(ReadInputRows(input, &r, &st), Crop(img, w, r.left, r.top, r.Width(), r.Height()));
      EXPECT_EQ(st, 0);
      EXPECT_EQ(input.GetDecodedRowCount(), std::max(c.openRows, r.bottom));
      const int64_t before = input.GetDecodedRowCount();
      EXPECT_EQ(ReadInputRows(input, nullptr, &st), img);
      EXPECT_EQ(st, 0);
      EXPECT_EQ(input.GetDecodedRowCount(), before + h);
    }
  }
}

// A CRW whose coded rows reconstruct a sample outside the coder's range
// (damaged data) opens, without the masked border's black when the damage
// lies in the border's rows, and its pass delivers the rows before the
// damaged group only.
TEST(RavEISInputBayerCanon, CrwSampleOutsideTheRangeFailsItsRows) {
  const int w = 64, h = 24;
  const std::vector<uint16_t> img = RavTestNoisyImage(w, h, 12, 23);
  for (int32_t damagedRow : {13, 23}) {
    SCOPED_TRACE(damagedRow);
    std::vector<int32_t> values(img.begin(), img.end());
    values[static_cast<size_t>(damagedRow) * w + 40] = 1024 * 4;
    rav_test::CanonValues v;
    v.modelId = 0x1140000;
    v.shotInfo = std::vector<uint16_t>(8, 0);
    v.ciffSensorBorders = std::vector<uint16_t>{12, 2, 63, 13, 0, 0, 0, 0};
    const std::vector<uint8_t> bytes =
        RavTestCanonHeapFile(rav_test::EncodeCanonValues(values, w, h, 1, true, 514), 1, w, h, "Canon EOS D30", &v);
    // With RAV_WRITE_MAKER_SEEDS=folder the file is written there as a seed
    // of maker_inputs.
    if (const char* folder = std::getenv("RAV_WRITE_MAKER_SEEDS"); folder && damagedRow == 13) {
      const std::vector<uint8_t> seed = rav_test::MakerInputsSeed(0, bytes);
      std::ofstream(std::string(folder) + "/crw_sample_out_of_range.bin", std::ios::binary)
          .write(reinterpret_cast<const char*>(seed.data()), static_cast<std::streamsize>(seed.size()));
    }
    MemoryFile file(bytes);
    RavEISInputBayerCRW input;
    ASSERT_EQ(input.OpenInternalProfiled(&file.storage, -2), 0);
    // The border's rows end at row 13: group 1 (rows 8 to 15) holds them.
    EXPECT_EQ(input.GetImageInfo()->GetRawInfo()->m_blackLevels.m_valid != 0, damagedRow >= 16);
    const int32_t goodRows = damagedRow / 8 * 8;
    int16_t st = 0;
    const std::vector<uint16_t> rows = ReadInputRows(input, nullptr, &st);
    EXPECT_NE(st, 0);
    ASSERT_EQ(rows.size(), img.size());
    EXPECT_TRUE(std::equal(img.begin(), img.begin() + goodRows * w, rows.begin()));
  }
}

TEST(RavEISInputBayerCanon, LosslessRowsOfTheRawTiffAndTheCr2RowModels) {
  const int w = 48, h = 20;
  const auto img = RavTestNoisyImage(w, h, 12, 41);
  {
    uint64_t at = 0;
    const std::vector<uint8_t> plain = RavTestCanonRawTiffFile(w, h, SlicedFrame(img, w, h, 1, 0, 12), &at);
    Values v;
    v.modelId = 0x80000001;
    v.tag129 = static_cast<int32_t>(at);
    v.shotInfo = Shot(0);
    v.sensorInfo = std::vector<uint16_t>{static_cast<uint16_t>(w), static_cast<uint16_t>(h), 0, 0, 2, 2, 45, 17,
                                         0, 0, 0, 0, 0, 0, 0, 0};
    MemoryFile file(rav_test::WithCanonNote(plain, v));
    RavEISInputBayerCanonRawTiff input;
    ASSERT_EQ(input.OpenInternalProfiled(&file.storage, -2), 0);
    EXPECT_TRUE(input.IsSequentialOnly());
    int16_t st = 0;
    EXPECT_EQ(ReadInputRows(input, nullptr, &st), img);
    const RavZRect narrow(3, 4, 30, 19);
    EXPECT_EQ(ReadInputRows(input, &narrow, &st), Crop(img, w, 3, 4, 27, 15));
    EXPECT_EQ(st, 0);
  }
  {
    RavTestCr2Options o;
    o.width = w;
    o.height = h;
    o.frame = SlicedFrame(img, w, h, 1, 0, 12);
    MemoryFile file(rav_test::WithCanonNote(RavTestCr2File(o, nullptr), Cr2Values(0x80000175)));
    RavEISInputBayerCR2 input;
    ASSERT_EQ(input.OpenInternalProfiled(&file.storage, -2), 0);
    EXPECT_EQ(input.GetDecoderType(), 1);
    EXPECT_TRUE(input.IsSequentialOnly());
    int16_t st = 0;
    EXPECT_EQ(ReadInputRows(input, nullptr, &st), img);
    EXPECT_EQ(st, 0);
    EXPECT_FALSE(input.HasDecodedImage());
  }
}

// Two slices decoded once per open; a second pass reads the decoded image,
// CloseInternal drops it.
TEST(RavEISInputBayerCanon, Cr2SlicesDecodeOncePerOpen) {
  const int w = 64, h = 24;
  const auto img = RavTestNoisyImage(w, h, 14, 43);
  RavTestCr2Options o;
  o.width = w;
  o.height = h;
  o.frame = SlicedFrame(img, w, h, 2, 40, 14);
  o.slices = {1, 40, 24};
  MemoryFile file(rav_test::WithCanonNote(RavTestCr2File(o, nullptr), Cr2Values(0x80000218)));
  RavEISInputBayerCR2 input;
  ASSERT_EQ(input.OpenInternalProfiled(&file.storage, -2), 0);
  EXPECT_EQ(input.GetDecoderType(), 9);
  EXPECT_FALSE(input.IsRandomAccess());
  int16_t st = 0;
  EXPECT_EQ(ReadInputRows(input, nullptr, &st), img);
  EXPECT_EQ(input.GetDecodeCount(), 1);
  EXPECT_TRUE(input.IsRandomAccess());
  const RavZRect narrow(30, 7, 50, 20);
  EXPECT_EQ(ReadInputRows(input, &narrow, &st), Crop(img, w, 30, 7, 20, 13));
  EXPECT_EQ(st, 0);
  EXPECT_EQ(input.GetDecodeCount(), 1);
  // Rows only in order within a pass.
  const RavZRect image(0, 0, w, h);
  RavZChannelInfo levels{};
  std::vector<uint16_t> line(w);
  ASSERT_EQ(input.OpenSequentialRead(nullptr, nullptr), 0);
  EXPECT_EQ(input.GetLineInternal(&file.storage, line.data(), 17, image, image, levels, levels, 3), -1);
  input.CloseSequentialRead();
  input.CloseInternal();
  EXPECT_FALSE(input.HasDecodedImage());
  EXPECT_EQ(ReadInputRows(input, nullptr, &st), img);
  EXPECT_EQ(input.GetDecodeCount(), 2);
  // A frame that does not fill the image is refused before decoding.
  o.slices = {};
  o.frame = SlicedFrame(RavTestNoisyImage(w, h - 2, 14, 1), w, h - 2, 1, 0, 14);
  MemoryFile shortFrame(rav_test::WithCanonNote(RavTestCr2File(o, nullptr), Cr2Values(0x80000218)));
  RavEISInputBayerCR2 refused;
  ASSERT_EQ(refused.OpenInternalProfiled(&shortFrame.storage, -2), 0);
  EXPECT_EQ(refused.OpenSequentialRead(nullptr, nullptr), -1);
}

// Reduced-size raw: three samples a pixel with the black offset taken off;
// a sample below the offset gives 0.
TEST(RavEISInputBayerCanon, ReducedSizeRowsTakeOffTheirBlackOffset) {
  const int w = 16, h = 6;
  std::vector<uint16_t> luma(w * h), cb(w / 2 * h), cr(w / 2 * h);
  for (int i = 0; i < w * h; ++i) luma[i] = static_cast<uint16_t>(300 + 37 * i);
  for (size_t i = 0; i < cb.size(); ++i) {
    cb[i] = static_cast<uint16_t>(16384 + 20 * static_cast<int>(i) - 40);
    cr[i] = static_cast<uint16_t>(16384 - 10 * static_cast<int>(i));
  }
  RavTestCr2Options o;
  o.width = w;
  o.height = h;
  o.sRawType = 4;
  o.frame = rav_test::EncodeLosslessJpegReducedSize(luma, cb, cr, w, h, 2, 1, 15);
  MemoryFile file(rav_test::WithCanonNote(RavTestCr2File(o, nullptr), Cr2Values(0x80000215)));
  RavEISInputBayerCR2 input;
  ASSERT_EQ(input.OpenInternalProfiled(&file.storage, -2), 0);
  EXPECT_EQ(input.GetPixelFormat(), 48);
  EXPECT_EQ(input.GetSRawBlackOffset(), 512);
  int16_t st = 0;
  const auto rows = ReadInputRows(input, nullptr, &st, nullptr, 3);
  ASSERT_EQ(st, 0);
  int zeros = 0;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const int64_t yy = luma[y * w + x];
      const int64_t b = cb[y * (w / 2) + x / 2] - 16384, r = cr[y * (w / 2) + x / 2] - 16384;
      const int64_t rgb[3] = {yy + 22970 * r / 16384, yy - (5638 * b + 11700 * r) / 16384, yy + 29032 * b / 16384};
      for (int c = 0; c < 3; ++c) {
        const int64_t expected = std::max<int64_t>(0, rgb[c] - 512);
        zeros += expected == 0;
        EXPECT_EQ(rows[(static_cast<size_t>(y) * w + x) * 3 + c], expected) << x << "," << y << "," << c;
      }
    }
  EXPECT_GT(zeros, 0);
  // Reduced-size data is delivered only as pixel format 48.
  RavEISInputBayerCR2 bayer;
  EXPECT_EQ(bayer.OpenInternalProfiled(&file.storage, 17), -1);
}

// A second input takes the first's decoded image without decoding; while
// the first decodes, a try from another thread answers -1 at once.
TEST(RavEISInputBayerCanon, Cr2InputsShareTheirDecodedImage) {
  const int w = 64, h = 16;
  const auto img = RavTestNoisyImage(w, h, 14, 47);
  RavTestCr2Options o;
  o.width = w;
  o.height = h;
  o.frame = SlicedFrame(img, w, h, 1, 0, 14);
  MemoryFile fileA(rav_test::WithCanonNote(RavTestCr2File(o, nullptr), Cr2Values(0x80000218)));
  MemoryFile fileB(rav_test::WithCanonNote(RavTestCr2File(o, nullptr), Cr2Values(0x80000218)));
  RavEISInputBayerCR2 a, b;
  ASSERT_EQ(a.OpenInternalProfiled(&fileA.storage, -2), 0);
  ASSERT_EQ(b.OpenInternalProfiled(&fileB.storage, -2), 0);
  EXPECT_EQ(b.CompareSource(&b, 1), 0);
  EXPECT_EQ(b.CompareSource(&a, 0), -1);  // nothing decoded yet

  // The first decode waits in its progress until the other thread tried.
  struct WaitingProgress : RavZProgress {
    std::mutex lock;
    std::condition_variable changed;
    bool inDecode = false;
    bool release = false;
    bool IsCanceled() override {
      std::unique_lock<std::mutex> guard(lock);
      inDecode = true;
      changed.notify_all();
      changed.wait(guard, [&] { return release; });
      return false;
    }
  } progress;
  std::thread first([&] {
    int16_t st = 0;
    EXPECT_EQ(ReadInputRows(a, nullptr, &st, &progress), img);
  });
  int16_t tried = 0;
  {
    std::unique_lock<std::mutex> guard(progress.lock);
    progress.changed.wait(guard, [&] { return progress.inDecode; });
  }
  std::thread other([&] { tried = b.CompareSource(&a, 1); });
  other.join();
  EXPECT_EQ(tried, -1);
  {
    std::lock_guard<std::mutex> guard(progress.lock);
    progress.release = true;
  }
  progress.changed.notify_all();
  first.join();
  EXPECT_EQ(a.GetDecodeCount(), 1);
  // Afterwards the second takes a clone of the first's copy.
  EXPECT_EQ(b.CompareSource(&a, 1), 0);
  EXPECT_TRUE(b.HasDecodedImage());
  int16_t st = 0;
  EXPECT_EQ(ReadInputRows(b, nullptr, &st), img);
  EXPECT_EQ(b.GetDecodeCount(), 0);
  EXPECT_EQ(b.CompareSource(&a, 1), -1);  // it holds an image now
}

}  // namespace
