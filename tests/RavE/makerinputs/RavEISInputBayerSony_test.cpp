/*
 * Checks the two Sony raw inputs against files built in memory. Samples go through a test encoder
 * into an ARW or SR2 container, the input opens its storage, and ReadInputRows must give the
 * samples back, first whole and then over a narrow rectangle compared with Crop. Other cases call
 * the static DecodeBlock and BuildCurveTable directly with hand-made bits and records, or expect
 * an open to fail. The storage stays in use after the open, so a file is declared before the input
 * that reads it.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include <cstring>
#include <memory>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "RavE/makerinputs/RavEISInputBayerARW.h"
#include "RavE/makerinputs/RavEISInputBayerSR2.h"
#include "RavE/makerinputs/maker_test_support.h"
#include "RavE/pipeline/RavEImageInfo.h"
#include "RavE/pipeline/RavERawInfo.h"
#include "support/RavTestRawContainers.h"
#include "support/RavTestRawPeers.h"
#include "support/raw_maker_encoders.h"
#include "support/raw_packings.h"

namespace {

// The four codings of the rows, read whole and from a column inside a
// group (odd, or inside a 32-pixel block).
TEST(RavEISInputBayerARW, RowsOfEveryKindEqualTheEncodersSamples) {
  const int w = 80, h = 24;
  const std::vector<uint16_t> tone = {1000, 3000, 8000, 12000, 500, 1200, 4500, 9000};
  uint16_t curve[2048];
  // The expected rows of kind 2 use the same curve builder as the input, so this test ties codes
  // to rows and not the curve to outside numbers; the curve's own values are checked in
  // BlockGroupsUseTheirShiftAndPositions.
  RavEISInputBayerARW::BuildCurveTable(tone.data(), curve);
  for (int kind : {0, 1, 2, 3}) {
    SCOPED_TRACE(kind);
    RavTestArwOptions o;
    o.width = w;
    o.height = h;
    std::vector<uint16_t> expected;
    if (kind == 0) {
      expected = RavTestNoisyImage(w, h, 12, 31);
      o.coding = 3;
      o.data = rav_test::EncodeSony(expected, w, h, nullptr);
    } else if (kind == 1) {
      expected = RavTestNoisyImage(w, h, 12, 32);
      o.coding = 1;
      o.data = rav_test::PackTwelve(expected, w, h, false);
    } else if (kind == 2) {
      const auto codes = RavTestNoisyImage(w, h, 11, 33);
      std::vector<uint16_t> recon;
      o.coding = 2;
      // Seven-bit steps cannot hold every 11-bit code exactly, so the encoder hands back in recon
      // the codes that its blocks really decode to. The expectation maps those through the curve,
      // not the noisy codes that went in.
      o.data = rav_test::EncodeSonyBlocks(codes, w, h, &recon);
      o.toneCurve = tone;
      for (uint16_t c : recon) expected.push_back(curve[c]);
    } else {
      expected = RavTestNoisyImage(w, h, 14, 34);
      std::vector<uint16_t> words;
      // The 14-bit sample sits in the top bits and the lowest bit is set on purpose: 0x0FFF is
      // stored as 0x3FFD, and a reader that kept the low bits would not match.
      for (uint16_t v : expected) words.push_back(static_cast<uint16_t>(v << 2 | 1));
      o.coding = 0;
      o.bits = 16;
      o.compression = 1;
      o.data = rav_test::PackWords(words, true);
    }
    MemoryFile file(RavTestArwFile(o, nullptr));
    RavEISInputBayerARW input;
    ASSERT_EQ(input.OpenInternalProfiled(&file.storage, -2), 0);
    EXPECT_EQ(input.GetRawKind(), kind);
    EXPECT_EQ(input.IsSequentialOnly(), kind == 0);
    int16_t st = 0;
    EXPECT_EQ(ReadInputRows(input, nullptr, &st), expected);
    EXPECT_EQ(st, 0);
    // Column 37 is odd and also five columns into the second 32-pixel block, so one rectangle
    // covers both unaligned starts. It is 70 - 37 = 33 wide and 9 - 2 = 7 high, the last two
    // arguments of Crop.
    const RavZRect narrow(37, 2, 70, 9);
    EXPECT_EQ(ReadInputRows(input, &narrow, &st), Crop(expected, w, 37, 2, 33, 7));
    EXPECT_EQ(st, 0);
  }
}

// A 16-bit sample stored as 3F FC is 0x0FFF.  (The model's active area
// starts at 4, 4.)
TEST(RavEISInputBayerARW, SixteenBitWordsKeepTheirTopFourteenBits) {
  RavTestArwOptions o;
  o.width = 6;
  o.height = 5;
  o.coding = 0;
  o.compression = 1;
  o.bits = 16;
  o.data.assign(6 * 5 * 2, 0);
  // Big-endian words: 0x3FFC >> 2 is 0x0FFF, and 0x0007 >> 2 is 1, its two low bits dropped.
  const uint8_t words[4] = {0x3F, 0xFC, 0x00, 0x07};
  std::copy(words, words + 4, o.data.begin());
  MemoryFile file(RavTestArwFile(o, nullptr));
  RavEISInputBayerARW input;
  ASSERT_EQ(input.OpenInternalProfiled(&file.storage, -2), 0);
  int16_t st = 0;
  const std::vector<uint16_t> rows = ReadInputRows(input, nullptr, &st);
  ASSERT_EQ(rows.size(), 30u);
  EXPECT_EQ(rows[0], 0x0FFF);
  EXPECT_EQ(rows[1], 0x0001);
}

// One group of a block: max and min at their positions, seven-bit steps
// from bit 30 shifted by the range's shift.
TEST(RavEISInputBayerARW, BlockGroupsUseTheirShiftAndPositions) {
  struct Case {
    int32_t max, min, shift;
  };
  // Each shift is the smallest that lets a seven-bit step span the range. For 1300 - 1000 = 300,
  // 127 << 1 is 254 and falls short, while 127 << 2 is 508; a range of 2000 needs 127 << 4 = 2032,
  // and 100 fits unshifted.
  for (const Case c : {Case{1300, 1000, 2}, Case{2047, 47, 4}, Case{200, 100, 0}}) {
    SCOPED_TRACE(c.shift);
    uint8_t block[32] = {};
    // Writes the lowest bit first, from bit 0 of byte 0 upwards. The fields take 11 + 11 + 4 + 4 +
    // 14 * 7 = 128 bits, so they fill the first 16 bytes, the group of the even columns; the other
    // half stays zero and is not checked.
    auto put = [&](int bit, uint32_t value, int count) {
      for (int i = 0; i < count; ++i)
        if ((value >> i) & 1) block[(bit + i) >> 3] |= static_cast<uint8_t>(1 << ((bit + i) & 7));
    };
    put(0, static_cast<uint32_t>(c.max), 11);
    put(11, static_cast<uint32_t>(c.min), 11);
    put(22, 3, 4);
    put(26, 9, 4);
    for (int k = 0; k < 14; ++k) put(30 + 7 * k, static_cast<uint32_t>(k * 9), 7);
    uint16_t pixels[32];
    RavEISInputBayerARW::DecodeBlock(block, pixels);
    int k = 0;
    for (int i = 0; i < 16; ++i) {
      const uint16_t p = pixels[2 * i];
      if (i == 3) {
        EXPECT_EQ(p, c.max);
      } else if (i == 9) {
        EXPECT_EQ(p, c.min);
      } else {
        // k advances only at positions that hold a step, since 3 and 9 take none. The limit is
        // 2047 and not the group's max: in the first case k = 13 gives (117 << 2) + 1000 = 1468,
        // above 1300.
        EXPECT_EQ(p, std::min(2047, (k++ * 9 << c.shift) + c.min)) << i;
      }
    }
    EXPECT_EQ(k, 14);
  }
  // K0 = 16383: every code c maps to c / 2.
  const uint16_t record[8] = {16383, 16383, 16383, 16383, 0, 0, 0, 0};
  uint16_t table[2048];
  RavEISInputBayerARW::BuildCurveTable(record, table);
  for (int c = 0; c < 2048; c += 97) EXPECT_EQ(table[c], c / 2) << c;
}

// Per-model values and the presets of the private data.
TEST(RavEISInputBayerARW, ModelGainsPresetsAndRefusals) {
  auto rawInfo = [](RavEISInputBayerARW& input, MemoryFile& file, RavEImageInfo& info) {
    int32_t format = 0;
    RavZRect rect;
    RavZChannelInfo black{}, white{};
    return input.OpenInternal(&file.storage, -2, &format, &rect, &black, &white, &info);
  };
  RavTestArwOptions o;
  o.width = 16;
  o.height = 8;
  o.data = rav_test::PackTwelve(RavTestNoisyImage(16, 8, 12, 1), 16, 8, false);
  // The ISO picks the gain and, further down, whether the fourth private tag exists. The
  // comparison allows only a few units in the last place, so 1.41421356 must keep exactly these
  // digits; the full square root of 2 would fail.
  for (const auto& [iso, gain] : {std::pair<uint16_t, double>{200, 2.24492401935756}, {199, 1.41421356}}) {
    o.iso = iso;
    o.sony = rav_test::SonyModel(258);
    // The first record gives the gains checked for preset 0: red 200 / 100 = 2.0 and blue 150 /
    // 100 = 1.5.
    o.sony.privateTags = {{0x7820, {200, 100, 100, 150}}, {0x782B, {210, 100, 100, 140}},
                          {0x782A, {220, 100, 100, 130}}, {0x782D, {120, 100, 100, 250}}};
    if (iso == 199) o.sony.privateTags.erase(0x782D);
    MemoryFile file(RavTestArwFile(o, nullptr));
    RavEISInputBayerARW input;
    RavEImageInfo info;
    ASSERT_EQ(rawInfo(input, file, info), 0);
    const RavERawInfo* raw = info.GetRawInfo();
    ASSERT_NE(raw, nullptr);
    EXPECT_DOUBLE_EQ(raw->m_exposureScale.m_value, gain);
    EXPECT_EQ(raw->m_blackLevels.m_levels[0], 128);
    // All four private tags give the presets; three give none.
    EXPECT_EQ(raw->m_presets[0].m_wb.m_valid, iso == 200);
    if (iso == 200) {
      EXPECT_DOUBLE_EQ(raw->m_presets[0].m_wb.m_redGain, 2.0);
      EXPECT_DOUBLE_EQ(raw->m_presets[0].m_wb.m_blueGain, 1.5);
      EXPECT_EQ(raw->m_presets[6].m_wb.m_kelvin, 2500);
      EXPECT_DOUBLE_EQ(raw->m_presets[2].m_value.m_value, gain);
    }
    RavZRect valid;
    input.GetValidRect(&valid);
    // The area starts at the model's 4, 4 and ends at the image's own right and bottom edges, 16
    // and 8.
    EXPECT_EQ(valid, RavZRect(4, 4, 16, 8));
  }
  // Codings that cannot be decoded, an unknown model, a non-Bayer format.
  o.iso = 200;
  // Each row changes one value of a combination that opens (coding 1, model 256, format -2), so a
  // refusal points to that value.
  for (const auto& [coding, model, format] : {std::tuple<int, int32_t, int32_t>{9, 256, -2}, {1, 300, -2}, {1, 256, 48}}) {
    o.coding = coding;
    o.sony = rav_test::SonyModel(static_cast<uint16_t>(model));
    MemoryFile file(RavTestArwFile(o, nullptr));
    RavEISInputBayerARW input;
    EXPECT_EQ(input.OpenInternalProfiled(&file.storage, format), -1) << coding << " " << model;
  }
  // Without the coding tag the raw kind is 255: refused as well.
  o.coding = -1;
  o.sony = rav_test::SonyModel(256);
  MemoryFile noTag(RavTestArwFile(o, nullptr));
  RavEISInputBayerARW input;
  EXPECT_EQ(input.OpenInternalProfiled(&noTag.storage, -2), -1);
}

// Blocks without their eight-value tone-curve record have no curve: the
// pass is refused.
TEST(RavEISInputBayerARW, BlocksWithoutTheirCurveFailThePass) {
  RavTestArwOptions o;
  o.width = 32;
  o.height = 2;
  o.coding = 2;
  // A block spends 32 bytes on 32 pixels, so 32 x 2 pixels need 64 bytes; the data is complete and
  // only the curve is lacking.
  o.data.assign(64, 0);
  o.toneCurve = {1, 2, 3};  // not eight values: no record
  MemoryFile file(RavTestArwFile(o, nullptr));
  RavEISInputBayerARW input;
  EXPECT_NE(input.OpenInternalProfiled(&file.storage, -2), 0);
}

// SR2 rows are big-endian words addressed as row x W whatever RowsPerStrip
// says (2^32 - 1, the TIFF default, or fewer rows than the image).
TEST(RavEISInputBayerSR2, RowsAreSwappedWordsAtRowTimesWidth) {
  const int w = 32, h = 10;
  const auto img = RavTestNoisyImage(w, h, 14, 9);
  for (const uint32_t rows : {0xFFFFFFFFu, 2u, 8u}) {
    SCOPED_TRACE(rows);
    MemoryFile file(RavTestSr2File(w, h, rav_test::PackWords(img, true), rows, nullptr));
    RavEISInputBayerSR2 input;
    ASSERT_EQ(input.OpenInternalProfiled(&file.storage, -2), 0);
    // A RowsPerStrip of 2^32 - 1 is the parser's "all rows".
    EXPECT_EQ(input.GetRowsPerStrip(), rows == 0xFFFFFFFFu ? static_cast<uint32_t>(h) : rows);
    EXPECT_EQ(input.GetBayerPattern(), 1);
    int16_t st = 0;
    EXPECT_EQ(ReadInputRows(input, nullptr, &st), img);
    // Row 5 lies in the third strip when a strip has two rows, yet its first sample is still word
    // 5 * 32 + 10 = 170 of the data.
    const RavZRect narrow(10, 5, 20, 6);
    EXPECT_EQ(ReadInputRows(input, &narrow, &st), Crop(img, w, 10, 5, 10, 1));
    EXPECT_EQ(st, 0);
  }
  // Zero rows per strip is refused at the open, although the other values do not change where a
  // row is read.
  MemoryFile zero(RavTestSr2File(w, h, rav_test::PackWords(img, true), 0, nullptr));
  RavEISInputBayerSR2 input;
  EXPECT_EQ(input.OpenInternalProfiled(&zero.storage, -2), -1);
}

}  // namespace
