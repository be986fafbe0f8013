#include "RavE/awb/RavEAutoWBCalc.h"

#include <gtest/gtest.h>

#include <cmath>

#include "RavE/awb/awb_scan_result.h"
#include "RavZ/foundation/RavZProgress.h"
#include "awb/awb_test_calc.h"

namespace {

class AutoWBCalcTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(cam.ready);
    calc.SetObject(new RavZWBCalc(cam.calc));
  }
  // Gains of a light.
  void Light(double kelvin, double tint, double out[2]) {
    ASSERT_EQ(cam.calc.TempTintToGain(&out[0], &out[1], kelvin, tint), 0) << kelvin;
  }
  template <class Calc>
  RavZObjContainer<Calc> Make() {
    RavZObjContainer<Calc> c(new Calc);
    c->SetCalcObject(calc);
    c->SetAsShotWB(1.9, 1.4);
    return c;
  }
  AwbTestCalc cam;
  RavZObjContainer<RavZWBCalc> calc;
};

TEST_F(AutoWBCalcTest, HighlightStepsGiveTheLight) {
  double light[2];
  Light(5800, 0.003, light);
  AwbTestScan scan;
  for (int i = 0; i < 5; ++i) scan.SetCell(i, 3, light[0], light[1]);
  auto c0 = Make<RavEAutoWBCalc0>();
  double red = 0, blue = 0;
  RavEAWBEstimateRecord record;
  ASSERT_EQ(c0->CalcAWB(&red, &blue, &scan.r(), &record, 0.1, 9.9, nullptr), 0);
  EXPECT_NEAR(red, light[0], 1e-9);
  EXPECT_NEAR(blue, light[1], 1e-9);
  EXPECT_EQ(record.valid, 1);

  // Flat highlights (a step below the thresholds) give the as-shot pair,
  // clamped; the record keeps it unclamped.
  AwbTestScan flat;
  for (int i = 0; i < 5; ++i) flat.SetCell(i, 3, light[0], light[1], 2000, 20);
  ASSERT_EQ(c0->CalcAWB(&red, &blue, &flat.r(), &record, 1.5, 1.8, nullptr), 0);
  EXPECT_DOUBLE_EQ(red, 1.8);
  EXPECT_DOUBLE_EQ(blue, 1.5);
  EXPECT_DOUBLE_EQ(record.red, 1.9);
  EXPECT_DOUBLE_EQ(record.blue, 1.4);
  // The fallback given as a light.
  c0->SetAsShotWBSource(4000, 0.001);
  double warm[2];
  Light(4000, 0.001, warm);
  ASSERT_EQ(c0->CalcAWB(&red, &blue, &flat.r(), nullptr, 0.1, 9.9, nullptr), 0);
  EXPECT_NEAR(red, warm[0], 1e-9);

  // Without a converter, and on a cancel: -1.
  RavEAutoWBCalc0 bare;
  EXPECT_EQ(bare.CalcAWB(&red, &blue, &scan.r(), nullptr, 0.1, 9.9, nullptr), -1);
  RavZProgress cancel;
  cancel.SetCanceled();
  EXPECT_EQ(c0->CalcAWB(&red, &blue, &scan.r(), nullptr, 0.1, 9.9, &cancel), -1);
}

TEST_F(AutoWBCalcTest, BrightnessSwitchesWindowsOff) {
  // A 7500 K light falls only into the seven-window table's windows that
  // scale with c8 and c5; a 3000 K light only into those that scale with c4.
  struct Case {
    double kelvin, tint, bv;
    bool fallback;
  };
  const Case cases[] = {
      {7500, 0.004, 8.0, true}, {7500, 0.004, 7.8, false}, {3000, 0.0, 4.0, true},
      {3000, 0.0, 3.8, false},  {3000, 0.0, -1e10, false},
  };
  for (const Case& c : cases) {
    double light[2];
    Light(c.kelvin, c.tint, light);
    AwbTestScan scan;
    scan.r().m_modeFlag = 1;
    scan.r().m_bv = c.bv;
    for (int i = 0; i < 4; ++i) scan.SetCell(i, i, light[0], light[1]);
    auto c0 = Make<RavEAutoWBCalc0>();
    double red = 0, blue = 0;
    ASSERT_EQ(c0->CalcAWB(&red, &blue, &scan.r(), nullptr, 0.1, 9.9, nullptr), 0);
    EXPECT_NEAR(red, c.fallback ? 1.9 : light[0], 1e-9) << c.kelvin << " Bv " << c.bv;
  }
  // Without a brightness value the mode flag alone keeps the four windows,
  // which do not reach 7500 K.
  double cool[2];
  Light(7500, 0.004, cool);
  AwbTestScan scan;
  scan.r().m_modeFlag = 1;
  for (int i = 0; i < 4; ++i) scan.SetCell(i, 0, cool[0], cool[1]);
  auto c0 = Make<RavEAutoWBCalc0>();
  double red = 0, blue = 0;
  ASSERT_EQ(c0->CalcAWB(&red, &blue, &scan.r(), nullptr, 0.1, 9.9, nullptr), 0);
  EXPECT_NE(red, 1.9);
}

TEST_F(AutoWBCalcTest, UnderwaterCellsCountByTheirOwnWeight) {
  double water[2], tung[2];
  Light(6500, 0.003, water);
  Light(3000, 0.0, tung);
  auto uw = Make<RavEAutoWBCalcUW0>();
  double red = 0, blue = 0;
  {
    AwbTestScan scan;
    scan.SetCell(1, 1, water[0], water[1]);
    ASSERT_EQ(uw->CalcAWB(&red, &blue, &scan.r(), nullptr, 0.1, 9.9, nullptr), 0);
    EXPECT_NEAR(red, water[0], 1e-9);
  }
  // One underwater cell beside four tungsten cells: the tungsten cells reach
  // only the weakest window (weight 0.1), the underwater cell counts with
  // its own weight, so the answer stays near the underwater light.
  AwbTestScan scan;
  scan.SetCell(1, 1, water[0], water[1]);
  for (int i = 2; i < 6; ++i) scan.SetCell(i, 1, tung[0], tung[1]);
  ASSERT_EQ(uw->CalcAWB(&red, &blue, &scan.r(), nullptr, 0.1, 9.9, nullptr), 0);
  EXPECT_GT(red, tung[0]);
  EXPECT_LT(red, water[0]);
  EXPECT_LT(water[0] - red, red - tung[0]);
  // The ordinary calculator weighs the tungsten cells as it does any other.
  auto c0 = Make<RavEAutoWBCalc0>();
  double red0 = 0;
  ASSERT_EQ(c0->CalcAWB(&red0, &blue, &scan.r(), nullptr, 0.1, 9.9, nullptr), 0);
  EXPECT_LT(red0, red);
}

TEST_F(AutoWBCalcTest, AlternativeCalculators) {
  double day[2], tung[2];
  Light(5200, 0.003, day);
  Light(3000, 0.0, tung);
  // Cells whose three bands line up score; a cell whose third band is off
  // the line scores 0 and adds nothing while another cell scores.
  AwbTestScan scan;
  scan.r().m_bv = 7;
  for (int i = 0; i < 3; ++i) scan.SetCell(i, 0, day[0], day[1]);
  scan.SetCell(5, 5, tung[0], tung[1], 2000, 400, false);
  auto c1 = Make<RavEAutoWBCalc1>();
  double red = 0, blue = 0;
  ASSERT_EQ(c1->CalcAWB(&red, &blue, &scan.r(), nullptr, 0.1, 9.9, nullptr), 0);
  EXPECT_NEAR(red, day[0], 1e-9);
  EXPECT_NEAR(blue, day[1], 1e-9);
  // Only the off-line cell: the largest score is 0, so cells weigh without it.
  AwbTestScan off;
  off.r().m_bv = 3;
  off.SetCell(5, 5, tung[0], tung[1], 2000, 400, false);
  ASSERT_EQ(c1->CalcAWB(&red, &blue, &off.r(), nullptr, 0.1, 9.9, nullptr), 0);
  EXPECT_NEAR(red, tung[0], 1e-9);

  // The estimator path runs the calculation this system does not provide.
  auto k0 = Make<RavEAutoWBCalcK0>();
  EXPECT_EQ(k0->CalcAWB(&red, &blue, &scan.r(), nullptr, 0.1, 9.9, nullptr), RAVZ_ST_AWB_NOT_PROVIDED);
  RavEAutoWBCalcK0 bare;
  EXPECT_EQ(bare.CalcAWB(&red, &blue, &scan.r(), nullptr, 0.1, 9.9, nullptr), -1);
}

}  // namespace
