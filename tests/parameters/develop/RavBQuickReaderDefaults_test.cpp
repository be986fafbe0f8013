// The quick readers' per-family default settings: white levels from the
// family's reference value and the host's gains, the families with their
// own levels, matrices and tone tables, and the values that are refused.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <iterator>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "fastdevelop/RavFDevelopParam.h"
#include "parameters/develop/RavBQuickReaderDefaults.h"
#include "parameters/develop/RavBRawReadParam.h"
#include "support/RavTestInputTables.h"

namespace {

TEST(RavBQuickReaderDefaults, WhiteLevelsFromTheReferenceValueAndTheGains) {
  struct Case {
    int32_t code;
    double a, b, c;
    int32_t first, green, third, clip;
  };
  const Case cases[] = {
      {40, 1, 2, 4, 16383, 65535, 32767, 65535},
      {41, 1, 1, 1, 4095, 4095, 4095, 3965},
      {21, 2, 1, 1, 16383, 16383, 16383, 32767},
      {72, 1, 0.5, 2, 2048, 4096, 8192, 0},  // clip kept (the chain's 0)
      {51, 1, 1, 1, 4095, 4095, 4095, 4095},
      // Patch families: with the stand-in calibration K is the scale.
      {80, 1, 1, 1, 3967, 3967, 3967, 3711},
      {100, 1, 1, 1, 32767, 32767, 32767, 0},
      // Code 60 takes b x 1.588 and c x 0.646.
      {60, 1, 1, 1, static_cast<int32_t>(16383 / 0.646), 16383, static_cast<int32_t>(16383 / 1.588), 0},
  };
  for (const Case& c : cases) {
    RavFDevelopParam f;
    ASSERT_EQ(RavBQuickReaderDefaults(&f, c.code, c.a, c.b, c.c, nullptr), 0) << c.code;
    EXPECT_EQ(f.whiteLevel[0], c.first) << c.code;
    EXPECT_EQ(f.whiteLevel[1], c.green) << c.code;
    EXPECT_EQ(f.whiteLevel[2], c.third) << c.code;
    EXPECT_EQ(f.clipLevel[0], c.clip) << c.code;
    EXPECT_EQ(f.preSharpLevel, 0) << c.code;
    EXPECT_EQ(f.blackLevel[1], 0) << c.code;
  }
}

TEST(RavBQuickReaderDefaults, FamiliesWithTheirOwnData) {
  // Code 61: levels from the reader's black and white levels; black levels
  // off: 0; the built-in matrix's columns each sum to 256/255.
  RavBQuickReaderData d;
  d.blackLevels[0] = d.blackLevels[1] = d.blackLevels[2] = 128;
  d.blackValid = true;
  d.whiteLevel = 4095;
  RavFDevelopParam f;
  ASSERT_EQ(RavBQuickReaderDefaults(&f, 61, 1, 1, 1, &d), 0);
  for (int k = 0; k < 3; ++k) {
    EXPECT_EQ(f.whiteLevel[k], 4095);
    EXPECT_EQ(f.blackLevel[k], 128);
    EXPECT_EQ(f.clipLevel[k], 4095);
  }
  ASSERT_EQ(f.colorMatrixCount, 1);
  for (int j = 0; j < 3; ++j) {
    double column = 0;
    for (int i = 0; i < 3; ++i) column += f.colorMatrix[0].m[i][j];
    EXPECT_NEAR(column, 256.0 / 255.0, 1e-12) << j;
  }
  EXPECT_EQ(f.demosaicParam[kRavFDemosaicThreshold], 300);
  EXPECT_TRUE(f.toneTableValid);
  EXPECT_EQ(f.toneTable[0][4087], 4087);
  d.blackValid = false;
  ASSERT_EQ(RavBQuickReaderDefaults(&f, 61, 1, 2, 1, &d), 0);
  EXPECT_EQ(f.blackLevel[0], 0);
  EXPECT_EQ(f.whiteLevel[2], 2047);  // (4095 - 0) / 1 / 2
  // Tone kinds without a built-in table leave the tables off.
  for (const int32_t index : {1, -1}) {
    RavFDevelopParam t;
    d.toneIndex = index;
    ASSERT_EQ(RavBQuickReaderDefaults(&t, 61, 1, 1, 1, &d), 0);
    EXPECT_FALSE(t.toneTableValid) << index;
  }
  d.toneIndex = 0;
  // No white (0, or no data), or a black not a quarter of the white's range
  // below it: no range to develop, refused with the block unchanged.
  const struct {
    const char* name;
    int32_t white;
    uint16_t black;
    bool blackValid;
  } refused[] = {{"white 0", 0, 0, false},
                 {"negative white", -4095, 0, false},
                 {"black at the white", 4095, 4095, true},
                 {"black above the white", 1023, 2000, true},
                 {"black a level too close", 4095, 3072, true}};
  for (const auto& c : refused) {
    SCOPED_TRACE(c.name);
    RavBQuickReaderData r = d;
    r.whiteLevel = c.white;
    r.blackValid = c.blackValid;
    r.blackLevels[1] = c.black;
    RavFDevelopParam u;
    EXPECT_EQ(RavBQuickReaderDefaults(&u, 61, 1, 1, 1, &r), -1);
    EXPECT_EQ(u.clipLevel[0], 0);
    EXPECT_EQ(u.whiteLevel[0], 65535);
  }
  EXPECT_EQ(RavBQuickReaderDefaults(&f, 61, 1, 1, 1, nullptr), -1);
  RavBQuickReaderData usable = d;
  usable.blackValid = true;
  usable.blackLevels[0] = usable.blackLevels[1] = usable.blackLevels[2] = 3071;
  EXPECT_EQ(RavBQuickReaderDefaults(&f, 61, 1, 1, 1, &usable), 0);

  // Code 42: levels by curves through the black levels; the reader's first
  // tone table only when it has one; fast mode on.
  RavFDevelopParam g;
  g.toneTableValid = false;
  ASSERT_EQ(RavBQuickReaderDefaults(&g, 42, 0.5, 2, 3, nullptr), 0);
  EXPECT_FALSE(g.toneTableValid);
  EXPECT_TRUE(g.highlightCompress);
  EXPECT_EQ(g.whiteLevel[0], 65535);  // kept
  EXPECT_EQ(g.inputCurve.GetCurve(1).GetCount(), 3);
  EXPECT_EQ(g.wbGainR, 2.0);
  EXPECT_EQ(g.exposureGain, 0.5);
  EXPECT_EQ(g.gamma[0], 1.0);
  std::vector<uint16_t> table(kRavBQuickReaderToneEntries);
  for (int i = 0; i < kRavBQuickReaderToneEntries; ++i) table[i] = static_cast<uint16_t>(4095 - i);
  d.toneValid = true;
  d.toneTables = table.data();
  d.toneTableCount = 1;
  d.blackValid = true;
  ASSERT_EQ(RavBQuickReaderDefaults(&g, 42, 1, 1, 1, &d), 0);
  EXPECT_TRUE(g.toneTableValid);
  EXPECT_EQ(g.toneTable[2][10], 4085);
  EXPECT_DOUBLE_EQ(g.inputCurve.GetCurve(0).GetPoints()[1].x, 128.0 / 4095);  // at the full scale 4095

  // Codes 70 and 74: the camera matrix the index names, the built-in one
  // for an index outside the list; the tone table the index names.
  RavZMatrix3 list[2];
  list[0].SetIdentity();
  list[1].SetIdentity();
  list[1].m[0][0] = 5.0;
  d.matrixValid = true;
  d.matrices = list;
  d.matrixCount = 2;
  d.matrixIndex = 1;
  d.toneIndex = 3;  // beyond the reader's one table: none
  RavFDevelopParam h;
  ASSERT_EQ(RavBQuickReaderDefaults(&h, 74, 1, 1, 1, &d), 0);
  EXPECT_EQ(h.colorMatrix[0].m[0][0], 5.0);
  EXPECT_FALSE(h.toneTableValid);
  d.matrixIndex = 7;
  ASSERT_EQ(RavBQuickReaderDefaults(&h, 70, 1, 1, 1, &d), 0);
  EXPECT_NEAR(h.colorMatrix[0].m[0][0], 391.0 / 255.0, 1e-12);

  // Code 72 leaves no matrix; code 50 writes the first slot, count kept.
  RavFDevelopParam m;
  m.colorMatrixCount = 3;
  ASSERT_EQ(RavBQuickReaderDefaults(&m, 72, 1, 1, 1, nullptr), 0);
  EXPECT_EQ(m.colorMatrixCount, 0);
  ASSERT_EQ(RavBQuickReaderDefaults(&m, 50, 1, 1, 1, nullptr), 0);
  EXPECT_EQ(m.colorMatrixCount, 0);
  EXPECT_EQ(m.colorMatrix[0].m[1][1], 1.4);
  EXPECT_EQ(m.demosaicParam[kRavFDemosaicNRMethod], 2);
  // Codes 100/101: 32 shading points per channel and the RS factors.
  ASSERT_EQ(RavBQuickReaderDefaults(&m, 101, 1, 1, 1, nullptr), 0);
  EXPECT_EQ(m.shading.count[0], 32);
  EXPECT_EQ(m.levelPointCount, 10);
  EXPECT_EQ(m.scanResult1, 0.997);
  // Codes 52/53: the KX0 demosaic.
  ASSERT_EQ(RavBQuickReaderDefaults(&m, 53, 1, 1, 1, nullptr), 0);
  EXPECT_EQ(m.demosaicMethod, 4);
  EXPECT_EQ(m.demosaicParam[kRavFDemosaicKX0DirThreshold], 150);
}

// The families that carry the reader's black levels take them off before
// the gains, whether the host gives the gains or the record's white
// balance does: codes 42 and 200 through their curves, code 61 through its
// levels, whose white a gain brings nearer the black without moving it.
TEST(RavBQuickReaderDefaults, BlackLevelsComeOffBeforeTheGains) {
  struct Family {
    int32_t code, maximum;
    uint16_t black[3];
  };
  struct Gains {
    double red, blue;
  };
  for (const Family f : {Family{42, 4095, {256, 258, 260}}, Family{200, 1023, {64, 65, 66}},
                         Family{61, 4095, {256, 258, 260}}})
    for (const Gains g : {Gains{1.0, 1.0}, Gains{2.0, 1.5}, Gains{0.6, 2.5}})
      for (const bool byRecord : {false, true}) {
        SCOPED_TRACE("code " + std::to_string(f.code) + ", gains " + std::to_string(g.red) + "/" +
                     std::to_string(g.blue) + (byRecord ? " of the record" : " of the host"));
        RavBQuickReaderData d;
        std::copy(std::begin(f.black), std::end(f.black), d.blackLevels);
        d.blackValid = true;
        d.whiteLevel = f.maximum;
        auto block = std::make_unique<RavFDevelopParam>();
        const double hostRed = byRecord ? 1.0 : g.red, hostBlue = byRecord ? 1.0 : g.blue;
        // The host stores its gains in the block before the family set-up.
        block->wbGainR = hostRed;
        block->wbGainB = hostBlue;
        ASSERT_EQ(RavBQuickReaderDefaults(block.get(), f.code, 1.0, hostRed, hostBlue, &d), 0);
        RavBRawReadParam record;
        if (byRecord) record.SetWB(2, &g.red, &g.blue, nullptr, nullptr);
        ASSERT_EQ(record.MakeUpFastDevelopParam(block.get()), 0);
        const int32_t black[3] = {f.black[0], f.black[1], f.black[2]};
        const double gain[3] = {g.blue, 1.0, g.red};
        RavTestExpectBlackOffBeforeTheGains(*block, black, f.maximum, gain);
      }
}

TEST(RavBQuickReaderDefaults, RefusedCodesAndValuesLeaveTheBlock) {
  const double bad[] = {0.0, std::numeric_limits<double>::infinity(), std::numeric_limits<double>::quiet_NaN()};
  for (const double x : bad) {
    for (const int32_t code : {21, 30, 40, 60, 61, 100}) {
      RavFDevelopParam f;
      f.whiteLevel[0] = 1234;
      EXPECT_EQ(RavBQuickReaderDefaults(&f, code, x, 1, 1, nullptr), -1) << code;
      EXPECT_EQ(RavBQuickReaderDefaults(&f, code, 1, x, 1, nullptr), -1) << code;
      EXPECT_EQ(RavBQuickReaderDefaults(&f, code, 1, 1, x, nullptr), -1) << code;
      EXPECT_EQ(f.whiteLevel[0], 1234) << code;
      EXPECT_EQ(f.preSharpLevel, 30) << code;
    }
    // The curve families do not divide.
    RavFDevelopParam g;
    EXPECT_EQ(RavBQuickReaderDefaults(&g, 200, x, x, x, nullptr), 0);
  }
  RavFDevelopParam f;
  for (const int32_t code : {0, 22, 90, 1000, -1}) EXPECT_EQ(RavBQuickReaderDefaults(&f, code, 1, 1, 1, nullptr), -1);
  EXPECT_EQ(RavBQuickReaderDefaults(nullptr, 40, 1, 1, 1, nullptr), -1);
  // A tiny brightness saturates the levels instead of overflowing.
  ASSERT_EQ(RavBQuickReaderDefaults(&f, 40, 1e-300, 1, 1, nullptr), 0);
  EXPECT_EQ(f.whiteLevel[1], INT32_MAX);
}

}  // namespace
