#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <vector>

#include "awb/RavKAWBFactTbl.h"
#include "awb/awb_test_calc.h"

namespace {

TEST(RavKCAWB_GetBv, FromAsShotValues) {
  struct Case {
    double av, tv, sv, bv, expected;
  };
  const Case cases[] = {
      {100, 100, 100, 7.25, 7.25},  // a given brightness wins
      {5, 8, 6, 100, 7},            // Av + Tv - Sv
      {5, 8, 100, 100, 8},          // Sv missing counts as 5
      {100, 6, 5, 100, 5},          // Av guessed 4 from Tv 6
      {100, 10, 5, 100, 13},        // Av guessed 8 from Tv 10
      {100, 8, 5, 100, 9},          // Av guessed Tv - 2 between
      {5, 100, 5, 100, 100},        // no Tv
      {100, 100, 5, 100, 100},
  };
  for (const Case& c : cases) {
    _RAVKCAWB_AS_SHOT_INFO s;
    s.av = c.av;
    s.tv = c.tv;
    s.sv = c.sv;
    s.bv = c.bv;
    EXPECT_DOUBLE_EQ(RavKCAWB_GetBv(&s), c.expected) << c.av << " " << c.tv << " " << c.sv;
  }
}

// A table of five elements (Bv 8, 6, 4, 2 and a flash element at 0), each
// likelihood filled with 10 x (its index + 1).
struct ElementTable {
  ElementTable() {
    const double bvs[5] = {8, 6, 4, 2, 0};
    for (int i = 0; i < 5; ++i) {
      elements[i].bv = bvs[i];
      std::memset(elements[i].table, 10 * (i + 1), sizeof(elements[i].table));
    }
    table.m_nElementNum = 5;
    table.m_pElm = elements;
    table.m_BvFlashELimit = 3;
  }
  int Choose(double bv, double flash) {
    const uint8_t* p = RavKCAWBChooseLikelihood(&table, bv, flash, work);
    return p ? p[4095] : -1;
  }
  RAVKCAWB_FACTTBL table;
  RAVKCAWB_FACTTBL_ELEMENT elements[5];
  uint8_t work[4096];
};

TEST(RavKCAWBChooseLikelihood, ElementChoice) {
  ElementTable t;
  struct Case {
    uint8_t flashElement;
    double bv, flash;
    int value;
  };
  const Case cases[] = {
      {0, 100, 100, 50},  // no brightness: the last element
      {0, 6, 100, 20},    // equal Bv: that element, unblended
      {0, 9, 100, 10},    // above the first
      {0, 5, 100, 25},    // between 6 and 4: half of each
      {0, 1, 100, 40},    // below the last searched: last - 1, not last
      {1, 1, 101, 50},    // fired: the flash element whatever the brightness
      {1, 9, 101, 50},
      {1, 2.9, 102, 50},  // state unknown, dark enough
      // State unknown, too bright: searched without the flash element, a
      // blend of Bv 4 and 2 with h = floor(1.1 * 256 / 2 + 0.5) = 141.
      {1, 3.1, 102, (141 * 30 + 115 * 40) >> 8},
      {1, 100, 102, 50},
      {1, 100, 100, -1},  // no brightness and no flash: refused
      {1, 100, -100, -1},
  };
  for (const Case& c : cases) {
    t.table.m_bLastIsFlash = c.flashElement;
    EXPECT_EQ(t.Choose(c.bv, c.flash), c.value) << int(c.flashElement) << " " << c.bv << " " << c.flash;
  }
  // A single element with a flash element serves no search.
  t.table.m_nElementNum = 1;
  t.table.m_bLastIsFlash = 1;
  EXPECT_EQ(t.Choose(5, 100), -1);
}

// A scan grid of n x n blocks, every element zeroed.
struct ZeroGrid {
  explicit ZeroGrid(int32_t n) {
    info.Alloc(n, n, 4095, nullptr);
    for (int32_t i = 0; i < n * n; ++i) info.elements[i] = RavKAWBScanInfoElement{};
  }
  RavKAWBScanInfo info;
};

TEST(RavKCAWB_Calc1, NothingUsableGivesTheNeutralGains) {
  ZeroGrid g(4);
  _RAVKCAWB_AS_SHOT_INFO shot;
  shot.bv = 8;
  const double pre[2] = {1.5, 0.5};
  double gains[2] = {0, 0}, confidence = 0;
  RAVKCAWB_DEBUG_INFO debug;
  RavKCAWB_InitDebug(&debug);
  ASSERT_EQ(RavKAWB::Calc1(gains, &confidence, &g.info, &shot, pre, nullptr, nullptr, &debug), 0);
  EXPECT_DOUBLE_EQ(gains[0], g_RavKCAWBFactTbl.m_WBNeutral[0] * 1.5);
  EXPECT_DOUBLE_EQ(gains[1], g_RavKCAWBFactTbl.m_WBNeutral[1] * 0.5);
  EXPECT_EQ(confidence, 1);
  EXPECT_EQ(debug.record.calcResult, 0);
  EXPECT_EQ(debug.record.calcMarks[0], 1);
  EXPECT_EQ(debug.record.accepted, 0);
  EXPECT_EQ(debug.record.across, 4);
  EXPECT_EQ(debug.record.spread, -1);
  EXPECT_DOUBLE_EQ(debug.record.preMultipliers[0], 1.5);
}

TEST(RavKCAWB_Calc1, RefusedArguments) {
  ZeroGrid g(2);
  _RAVKCAWB_AS_SHOT_INFO shot;
  shot.bv = 8;
  uint8_t work[4096];
  double gains[2] = {7, 7};
  RAVKCAWB_FACTTBL bad = g_RavKCAWBFactTbl;
  struct Case {
    const char* what;
    void (*change)(RAVKCAWB_FACTTBL&);
  };
  const Case cases[] = {
      {"no elements", [](RAVKCAWB_FACTTBL& t) { t.m_nElementNum = 0; }},
      {"centre 0", [](RAVKCAWB_FACTTBL& t) { t.m_WBCenter[0] = 0; }},
      {"centre infinite", [](RAVKCAWB_FACTTBL& t) { t.m_WBCenter[1] = std::numeric_limits<double>::infinity(); }},
      {"half-span 1", [](RAVKCAWB_FACTTBL& t) { t.m_LogFact[0] = 1; }},
      {"half-span NaN", [](RAVKCAWB_FACTTBL& t) { t.m_LogFact[1] = std::nan(""); }},
  };
  for (const Case& c : cases) {
    bad = g_RavKCAWBFactTbl;
    c.change(bad);
    RAVKCAWB_DEBUG_INFO debug;
    RavKCAWB_InitDebug(&debug);
    EXPECT_EQ(RavKCAWB_Calc1(gains, nullptr, &g.info, &shot, nullptr, nullptr, work, &bad, &debug),
              RAVZ_ST_AWB_BAD_ARGUMENT)
        << c.what;
    EXPECT_EQ(debug.record.calcResult, RAVZ_ST_AWB_BAD_ARGUMENT) << c.what;
  }
  EXPECT_EQ(gains[0], 7);
  // The built-in table has a flash element: without brightness the
  // estimator has no table.
  EXPECT_EQ(RavKAWB::Calc1(gains, nullptr, &g.info, nullptr, nullptr, nullptr, nullptr, nullptr),
            RAVZ_ST_AWB_BAD_ARGUMENT);
  g.info.white = 0;
  EXPECT_EQ(RavKAWB::Calc1(gains, nullptr, &g.info, &shot, nullptr, nullptr, nullptr, nullptr),
            RAVZ_ST_AWB_BAD_ARGUMENT);
  // The other calculation is not provided and changes nothing.
  g.info.white = 4095;
  EXPECT_EQ(RavKAWB::Calc0(gains, nullptr, &g.info, &shot, nullptr, nullptr, nullptr, nullptr),
            RAVZ_ST_AWB_NOT_PROVIDED);
  EXPECT_EQ(gains[0], 7);
}

TEST(RavKCAWB_Calc1, WideBlueDifferenceStaysInRange) {
  // One block whose brightest set is (R, G, B) = (1700, 3000, 1700) in
  // 12-bit units and whose second set is black: the pair's blue difference
  // (54400 in 32-times units) times the built-in Wmax.B (40460) passes 2^31.
  ZeroGrid g(1);
  RavKAWBScanInfoElement& e = g.info.elements[0];
  e.sumR1 = 1700 * 100;
  e.sumG1 = 3000 * 100;
  e.sumB1 = 1700 * 100;
  e.count1 = 100;
  e.count2 = 100;
  e.weight = 255;
  _RAVKCAWB_AS_SHOT_INFO shot;
  shot.bv = 8;
  double gains[2] = {0, 0};
  RAVKCAWB_DEBUG_INFO debug;
  RavKCAWB_InitDebug(&debug);
  ASSERT_EQ(RavKAWB::Calc1(gains, nullptr, &g.info, &shot, nullptr, nullptr, nullptr, &debug), 0);
  EXPECT_EQ(debug.record.candidates, 1);
  EXPECT_EQ(debug.record.accepted, 1);
  // The stand-in conversion table holds each cell's own gains.
  EXPECT_NEAR(gains[0], 3000.0 / 1700, 0.01);
  EXPECT_NEAR(gains[1], 3000.0 / 1700, 0.01);
  EXPECT_GT(e.accB, 0);
}

TEST(RavKCAWB_CnvGain, PositionsAreCheckedBeforeConversion) {
  double out[2];
  const double inf = std::numeric_limits<double>::infinity();
  const double bad[][2] = {{std::nan(""), 1.5}, {inf, 1.5}, {1.5, -inf}, {0, 1.5}, {-1, 1.5}, {1.5, 1e300},
                           {0.1, 1.5}};
  for (const auto& in : bad) EXPECT_EQ(RavKCAWB_CnvGain(out, in, &g_RavKCAWBFactTbl, nullptr), RAVZ_ST_AWB_OUT_OF_GRID);
  const double centre[2] = {g_RavKCAWBFactTbl.m_WBCenter[0], g_RavKCAWBFactTbl.m_WBCenter[1]};
  ASSERT_EQ(RavKCAWB_CnvGain(out, centre, &g_RavKCAWBFactTbl, nullptr), 0);
  EXPECT_NEAR(out[0], centre[0], 1.0 / 1024);
  const double divisors[2] = {2, 4};
  const double scaled[2] = {centre[0] * 2, centre[1] * 4};
  ASSERT_EQ(RavKCAWB_CnvGain(out, scaled, &g_RavKCAWBFactTbl, divisors), 0);
  EXPECT_NEAR(out[1], centre[1] * 4, 4.0 / 1024);
  EXPECT_EQ(RavKCAWB_CnvGain(out, centre, nullptr, nullptr), RAVZ_ST_AWB_BAD_ARGUMENT);
}

TEST(RavKCAWB_Calc1, GreyPatchesGiveTheLightsGains) {
  AwbTestCalc cam;
  ASSERT_TRUE(cam.ready);
  double light[2];
  ASSERT_EQ(cam.calc.TempTintToGain(&light[0], &light[1], 5500, 0.004), 0);
  RavKAWBEstimate estimate;
  ASSERT_EQ(estimate.MakeUpIlluminants(), 0);
  auto fact = std::make_unique<RavKAWBFactTbl>();
  ASSERT_EQ(fact->Make(&cam.calc, &estimate, nullptr, nullptr), 0);

  // Grey surfaces of many brightnesses under the light: the sensor sees
  // L / gain in red and blue.
  const int32_t w = 512, h = 384;
  std::vector<uint8_t> bytes(static_cast<size_t>(w) * h * 2);
  for (int32_t y = 0; y < h; ++y) {
    for (int32_t x = 0; x < w; ++x) {
      const int cx = x / 2, cy = y / 2;
      const double L = 300 + ((cx * 37 + cy * 91 + (cx * cy) % 13) % 211) * 15;
      const int site = ((y & 1) << 1) | (x & 1);
      const double v = site == 0 ? L / light[0] : (site == 3 ? L / light[1] : L);
      const uint16_t s = static_cast<uint16_t>(std::lround(v));
      bytes[(static_cast<size_t>(y) * w + x) * 2] = static_cast<uint8_t>(s);
      bytes[(static_cast<size_t>(y) * w + x) * 2 + 1] = static_cast<uint8_t>(s >> 8);
    }
  }
  RAVKCAWB_SCAN_IMAGE image;
  RavBSetImageDesc(&image, kRavKCAWBFormat16, 0, w, h, w * 2, 4095, 4000, bytes.data(), nullptr);
  RavKAWBScanInfo info;
  ASSERT_EQ(info.Alloc(32, 32, 4095, nullptr), 0);
  ASSERT_EQ(RavKCAWB_Scan(&info, &image, 32, 1, 1, 20, 7, nullptr, nullptr), 0);
  _RAVKCAWB_AS_SHOT_INFO shot;
  shot.bv = 9.5;
  double gains[2] = {0, 0}, confidence = -1;
  ASSERT_EQ(RavKAWB::Calc1(gains, &confidence, &info, &shot, nullptr, light, fact.get(), nullptr), 0);
  EXPECT_NEAR(gains[0] / light[0], 1.0, 0.01);
  EXPECT_NEAR(gains[1] / light[1], 1.0, 0.01);
  EXPECT_GT(confidence, 0.5);
  // Pre-multipliers scale the data before and the answer after; the light
  // seen through them stays in the sun's region.
  const double pre[2] = {1.05, 0.97};
  double pregains[2] = {0, 0};
  ASSERT_EQ(RavKAWB::Calc1(pregains, nullptr, &info, &shot, pre, nullptr, fact.get(), nullptr), 0);
  EXPECT_NEAR(pregains[0] / light[0], 1.0, 0.01);
  EXPECT_NEAR(pregains[1] / light[1], 1.0, 0.01);
}

}  // namespace
