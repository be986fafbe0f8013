/*
 * Checks the table that turns an estimate into a 64 x 64 grid of red and blue gains, with a
 * conversion entry for each cell and a likelihood per element. The fixture supplies a camera
 * calculator and the built-in estimate, and each test builds tables from them with Make. The tests
 * compare cells with the calculator's own answers, then cover the shared mired cache, cancelling,
 * estimates that cannot be built and the correction curves. The last test stands apart and covers
 * the values used when a picture carries no exposure data.
 */
#include "awb/RavKAWBFactTbl.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "RavZ/foundation/RavZProgress.h"
#include "RavZ/tiffexif/RavZTiffExif.h"
#include "awb/awb_test_calc.h"

namespace {

class FactTblTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A fatal failure in SetUp makes Google Test skip the test body, so the tests may use both
    // members without checking them again.
    ASSERT_TRUE(cam.ready);
    ASSERT_EQ(estimate.MakeUpIlluminants(), 0);
  }
  AwbTestCalc cam;
  RavKAWBEstimate estimate;
};

TEST_F(FactTblTest, GridAndConversionTable) {
  auto t = std::make_unique<RavKAWBFactTbl>();
  ASSERT_EQ(t->Make(&cam.calc, &estimate, nullptr, nullptr), 0);
  EXPECT_NEAR(RavKCAWBGridGain(*t, 0, 0), t->m_WBMin[0], 1e-9);
  // Position 64 is the upper end of the range, one step past the last cell, 63. The minimum gain
  // sits exactly on cell 0.
  EXPECT_NEAR(RavKCAWBGridGain(*t, 0, 64), t->m_WBMax[0], 1e-9);
  EXPECT_NEAR(RavKCAWBGridGain(*t, 1, 0), t->m_WBMin[1], 1e-9);
  // RavKCAWBGridPosition is the inverse of RavKCAWBGridGain, so the largest gain leads back to 64.
  EXPECT_NEAR(RavKCAWBGridPosition(*t, 1, t->m_WBMax[1]), 64.0, 1e-9);
  EXPECT_LT(t->m_WBMin[0], t->m_WBMax[0]);
  EXPECT_GT(t->m_LogFact[1], 0);
  EXPECT_LT(t->m_LogFact[1], 1);

  double neutral[2];
  ASSERT_EQ(cam.calc.TempTintToGain(&neutral[0], &neutral[1], 4800, 0.003), 0);
  EXPECT_DOUBLE_EQ(t->m_WBNeutral[0], neutral[0]);
  EXPECT_DOUBLE_EQ(t->m_WBNeutral[1], neutral[1]);
  EXPECT_GT(t->m_SkinBalance[0], 0);
  EXPECT_GT(t->m_SkinBalance[1], 0);
  EXPECT_GT(t->m_FactIndex2duvX, 0);
  EXPECT_GT(t->m_FactIndex2duvY, 0);
  EXPECT_GT(t->m_Cos_AB_AC_T, 0.9);
  EXPECT_LT(t->m_Cos_AB_AC_T, 1.0);
  EXPECT_EQ(t->m_ACntMin, 10);
  EXPECT_EQ(t->m_nElementNum, 5);
  EXPECT_DOUBLE_EQ(t->m_pElm[3].bv, 1.98);

  // "ABS" without a correction table: every convertible cell holds the
  // calculator's gains for the cell's own temperature and tint, that is its
  // own grid gains up to the 1/1024 rounding.
  int converted = 0;
  for (int y = 0; y < 64; ++y) {
    for (int x = 0; x < 64; ++x) {
      double K = 0, tint = 0;
      const double gR = RavKCAWBGridGain(*t, 0, x), gB = RavKCAWBGridGain(*t, 1, y);
      // A cell counts as convertible only if its gains give a temperature and tint and these can
      // be turned back into gains. The null outputs ask only whether the way back works.
      if (cam.calc.GainToTempTint(&K, gR, gB, &tint) != 0 || cam.calc.TempTintToGain(nullptr, nullptr, K, tint)) {
        // 1024 stands for a gain of 1, so a cell without a conversion leaves red unchanged, and no
        // element may find it likely.
        EXPECT_EQ(t->m_WBCnvTbl[y][x][0], 1024) << x << "," << y;
        for (int e = 0; e < t->m_nElementNum; ++e) EXPECT_EQ(t->m_pElm[e].table[y][x], 0);
        continue;
      }
      ++converted;
      // Gains are stored as whole 1024ths, which puts them off by at most half a step. For
      // example, 1.7 * 1024 = 1740.8 is kept as 1741, which reads back as 1.7002.
      EXPECT_NEAR(t->m_WBCnvTbl[y][x][0] / 1024.0, gR, 0.5 / 1024 + 1e-6) << x << "," << y;
      EXPECT_NEAR(t->m_WBCnvTbl[y][x][1] / 1024.0, gB, 0.5 / 1024 + 1e-6) << x << "," << y;
    }
  }
  // Without this bound the loop would also pass if nearly all of the 4096 cells had been skipped.
  EXPECT_GT(converted, 2000);

  // Each element's most likely cell is 255, and the sun's corner is likely
  // in the brightest element.
  for (int e = 0; e < t->m_nElementNum; ++e) {
    int top = 0;
    for (int y = 0; y < 64; ++y)
      for (int x = 0; x < 64; ++x) top = std::max<int>(top, t->m_pElm[e].table[y][x]);
    EXPECT_EQ(top, 255) << e;
  }
  double sun[2];
  ASSERT_EQ(cam.calc.TempTintToGain(&sun[0], &sun[1], 5500, 0.004), 0);
  // Adding 0.5 before the cast picks the nearest cell instead of the one below.
  const int sx = static_cast<int>(RavKCAWBGridPosition(*t, 0, sun[0]) + 0.5);
  const int sy = static_cast<int>(RavKCAWBGridPosition(*t, 1, sun[1]) + 0.5);
  EXPECT_GT(t->m_pElm[0].table[sy][sx], 200);
}

TEST_F(FactTblTest, SharedGridCacheAndCancel) {
  auto a = std::make_unique<RavKAWBFactTbl>();
  ASSERT_EQ(a->Make(&cam.calc, &estimate, nullptr, nullptr), 0);
  // The cache is shared by all tables in the program and may already hold entries from other
  // tests, so the count is compared with this value and not with a fixed number.
  const int32_t entries = RavKAWBFactTbl::GetMiredCache().GetCount();
  // Another build for the same grid, and one for an estimate with other
  // weights over the same lights, add no entry.
  RavKAWBEstimate other(estimate);
  other.m_elements[0].m_weights[1] = 3.0;
  auto b = std::make_unique<RavKAWBFactTbl>();
  ASSERT_EQ(b->Make(&cam.calc, &other, nullptr, nullptr), 0);
  EXPECT_EQ(RavKAWBFactTbl::GetMiredCache().GetCount(), entries);
  // Weights affect the elements' likelihoods only; the conversion depends on the grid and must
  // match byte for byte.
  EXPECT_EQ(std::memcmp(a->m_WBCnvTbl, b->m_WBCnvTbl, sizeof(a->m_WBCnvTbl)), 0);

  RavZProgress cancel;
  cancel.SetCanceled();
  auto c = std::make_unique<RavKAWBFactTbl>();
  // Cancelling returns 1, which callers can tell apart from the -1 of a failed build.
  EXPECT_EQ(c->Make(&cam.calc, &estimate, nullptr, &cancel), 1);
}

TEST_F(FactTblTest, RefusedEstimates) {
  // Every light weighing 0: no gain range, so no grid.
  RavKAWBEstimate zero(estimate);
  for (RavKAWBEstimateElement& e : zero.m_elements)
    for (int32_t i = 0; i < e.GetCount(); ++i) e.m_weights[i] = 0;
  auto t = std::make_unique<RavKAWBFactTbl>();
  EXPECT_EQ(t->Make(&cam.calc, &zero, nullptr, nullptr), -1);
  EXPECT_EQ(t->Make(nullptr, &estimate, nullptr, nullptr), -1);

  // One element weighs nothing: it gets an all-zero table, the others build.
  RavKAWBEstimate oneEmpty(estimate);
  for (int32_t i = 0; i < oneEmpty.m_elements[1].GetCount(); ++i) oneEmpty.m_elements[1].m_weights[i] = 0;
  // The same object has just been through two refused builds, so this also shows that a failed
  // Make does not stop a later one.
  ASSERT_EQ(t->Make(&cam.calc, &oneEmpty, nullptr, nullptr), 0);
  int sum = 0;
  for (int y = 0; y < 64; ++y)
    for (int x = 0; x < 64; ++x) sum += t->m_pElm[1].table[y][x];
  EXPECT_EQ(sum, 0);
}

TEST_F(FactTblTest, CorrectionCurvesMoveTheConversion) {
  RavZCurve curve;
  ASSERT_EQ(RavKAWB::MakeCaaCurve(&curve, 0), 0);
  ASSERT_EQ(curve.GetCount(), 6);
  const _RAVZVECTOR2* p = curve.GetPoints();
  // The x values must rise strictly for the curve to be read as a function of mired.
  for (int i = 1; i < 6; ++i) EXPECT_LT(p[i - 1].x, p[i].x);
  // The first point takes 18000 K to 10000 K, that is 55.56 mired to 100.
  EXPECT_NEAR(p[0].x, 1000000.0 / 18000, 1e-9);  // sorted by mired
  EXPECT_NEAR(p[0].y, 1000000.0 / 10000, 1e-9);
  // Only kinds 0 and 1 are accepted among those tried here; the curve is filled again with kind 1
  // before it is used.
  EXPECT_EQ(RavKAWB::MakeCaaCurve(&curve, 2), -1);
  ASSERT_EQ(RavKAWB::MakeCaaCurve(&curve, 1), 0);

  auto plain = std::make_unique<RavKAWBFactTbl>();
  auto bent = std::make_unique<RavKAWBFactTbl>();
  ASSERT_EQ(plain->Make(&cam.calc, &estimate, nullptr, nullptr), 0);
  // The two builds differ only in the curve, so a difference between their cells comes from it.
  ASSERT_EQ(bent->Make(&cam.calc, &estimate, &curve, nullptr), 0);
  // CAA1 maps 3000 K to 3300 K: warm cells get the larger red gain of a
  // cooler light.
  double warm[2];
  // 3000 K is 333.3 mired and 3300 K is 303.0, a shift large enough to show in the stored 1024ths.
  ASSERT_EQ(cam.calc.TempTintToGain(&warm[0], &warm[1], 3000, 0.002), 0);
  const int x = static_cast<int>(RavKCAWBGridPosition(*plain, 0, warm[0]));
  const int y = static_cast<int>(RavKCAWBGridPosition(*plain, 1, warm[1]));
  ASSERT_GE(x, 0);
  ASSERT_LT(y, 64);
  EXPECT_GT(bent->m_WBCnvTbl[y][x][0], plain->m_WBCnvTbl[y][x][0]);
}

TEST(RavKAWBAsShotInfo, MissingExposureValues) {
  RavZTiffExif empty;
  RavKAWBAsShotInfo info;
  ASSERT_EQ(info.SetFromImage(&empty), 0);
  // 100 marks a value that is missing. It passes through RavKCAWB_GetBv unchanged, so a brightness
  // is never worked out from missing parts.
  EXPECT_EQ(info.av, 100);
  EXPECT_EQ(info.tv, 100);
  EXPECT_EQ(info.sv, 100);
  EXPECT_EQ(info.bv, 100);
  EXPECT_EQ(info.flash, 100);
  EXPECT_EQ(RavKCAWB_GetBv(&info), 100);
  EXPECT_EQ(info.SetFromImage(nullptr), -1);
  const struct {
    int32_t mode;
    double code;
  } flash[] = {{-1, 100}, {0, 100}, {1, 101}, {7, 101}, {5, -100}, {3, 100}};
  // The code does not follow from the lowest bit alone: modes 1 and 7 give 101, 5 gives -100, and
  // 3 gives the same 100 as no flash data.
  for (const auto& f : flash) EXPECT_EQ(RavKCAWBFlashCode(f.mode), f.code) << f.mode;
}

}  // namespace
