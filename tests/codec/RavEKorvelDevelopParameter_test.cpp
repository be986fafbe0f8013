/*
 * Checks that a develop parameter object starts from fixed defaults, owns its three tone tables
 * and passes them on intact. Tables enter through SetToneTable, sit in numbered slots in reverse
 * order, and come out through GetToneCurve or, rescaled, through a raw-read record. The same
 * setter copies, frees or leaves the tables depending on which pointers are null and on the
 * length. Calls within a test therefore build on the state left by the calls before them, and
 * their order matters.
 */
#include "codec/RavEKorvelDevelopParameter.h"

#include <gtest/gtest.h>

#include <vector>

#include "codec/RavEKorvelRawReadParam.h"
#include "parameters/develop/RavBRawReadParam.h"

namespace {

std::vector<uint16_t> Table(uint16_t value, size_t n = 4096) { return std::vector<uint16_t>(n, value); }

TEST(RavEKorvelDevelopParameter, ResetValuesWithoutPath) {
  RavEKorvelDevelopParameter p;
  EXPECT_EQ(p.angleOfView, 47);
  EXPECT_EQ(p.correctionAngleOfView, 47);
  EXPECT_EQ(p.reductionFactor, 1);
  EXPECT_EQ(p.modeParamIndex, -1);
  EXPECT_DOUBLE_EQ(p.outputGamma, 2.2);
  EXPECT_EQ(p.GetToneCurve(0), nullptr);

  // Reset puts back what the setters changed.
  const auto t = Table(7);
  p.SetExposure(1, 0.5);
  p.SetWhiteBalanceKelvin(5000, 3, 0.01);
  ASSERT_EQ(p.SetToneTable(1.0, t.data(), t.data(), t.data(), 4095, 4096), 0);
  p.Reset(nullptr);
  EXPECT_EQ(p.exposureMode, 0);
  EXPECT_EQ(p.whiteBalanceMode, 0);
  EXPECT_DOUBLE_EQ(p.colorTemperature, 0.0);
  EXPECT_EQ(p.GetToneCurve(0), nullptr);
  EXPECT_EQ(p.GetCurveLength(), 0);
}

TEST(RavEKorvelDevelopParameter, ToneTableSetterFreesCopiesOrOnlySetsTheGamma) {
  const auto t1 = Table(1), t2 = Table(2), t3 = Table(3);
  RavEKorvelDevelopParameter p;
  ASSERT_EQ(p.SetToneTable(1.0, t1.data(), t2.data(), t3.data(), 4095, 4096), 0);
  // The slots hold the tables last to first.
  EXPECT_EQ(p.GetToneCurve(0)[0], 3);
  EXPECT_EQ(p.GetToneCurve(1)[0], 2);
  // Entry 4095 is the last of 4096, so this also shows that the copy runs to the end of the table.
  EXPECT_EQ(p.GetToneCurve(2)[4095], 1);
  EXPECT_EQ(p.GetCurveMaximum(), 4095);

  // Two tables: only the gamma.
  EXPECT_EQ(p.SetToneTable(1.8, t1.data(), t2.data(), nullptr, 4095, 4096), 0);
  // With one pointer null, the tables from the first call stay in place at their full length, so
  // the gamma can change alone. The freeing call below passes three nulls together with length 0.
  EXPECT_DOUBLE_EQ(p.outputGamma, 1.8);
  ASSERT_NE(p.GetToneCurve(0), nullptr);
  EXPECT_EQ(p.GetCurveLength(), 4096);

  // None and length 0: freed.
  EXPECT_EQ(p.SetToneTable(1.0, nullptr, nullptr, nullptr, 0, 0), 0);
  EXPECT_DOUBLE_EQ(p.outputGamma, 1.0);
  EXPECT_EQ(p.GetToneCurve(0), nullptr);
  EXPECT_EQ(p.GetCurveLength(), 0);
  EXPECT_EQ(p.GetCurveMaximum(), 0);

  // A bad length fails and leaves no tables.
  EXPECT_EQ(p.CopyToneCurves(t1.data(), t2.data(), t3.data(), 4095, 0), -1);
  EXPECT_EQ(p.GetToneCurve(0), nullptr);
}

TEST(RavEKorvelDevelopParameter, TablesReachTheRecordInTheOrderGiven) {
  const auto t1 = Table(1000), t2 = Table(2000), t3 = Table(3000);
  RavEKorvelDevelopParameter p;
  ASSERT_EQ(p.SetToneTable(1.0, t1.data(), t2.data(), t3.data(), 4095, 4096), 0);
  RavBRawReadParam record;
  // The slots hold the tables last to first, so the conversion has to undo that reversal for a, b
  // and c to come out as t1, t2 and t3.
  ASSERT_EQ(RavEKorvelMakeUpRawReadParam(&record, &p, false, true, true, nullptr, nullptr), 0);
  std::vector<uint16_t> a(RavBRawReadParam::kToneTableSize), b(a.size()), c(a.size());
  EXPECT_EQ(record.GetToneCurveTable(a.data(), b.data(), c.data()), 11999);
  // The tables are rescaled to the record's 0..4087; their order stays.
  EXPECT_LT(a[2000], b[2000]);
  EXPECT_LT(b[2000], c[2000]);
  // 1000 * 4087 / 4095 is about 998.05, and the 3000 below gives about 2994.14; the tolerance of 1
  // leaves room for rounding either way.
  EXPECT_NEAR(a[2000], 1000 * 4087.0 / 4095, 1);
  EXPECT_NEAR(c[2000], 3000 * 4087.0 / 4095, 1);
}

TEST(RavEKorvelDevelopParameter, CopiesHoldEqualButSeparateTables) {
  std::vector<uint16_t> t1(16), t2(16), t3(16);
  // The ramps start at 0, 100 and 200, so a swapped slot or a shifted entry shows up in the
  // comparison.
  for (uint16_t i = 0; i < 16; ++i) {
    t1[i] = i;
    t2[i] = static_cast<uint16_t>(100 + i);
    t3[i] = static_cast<uint16_t>(200 + i);
  }
  RavEKorvelDevelopParameter p;
  ASSERT_EQ(p.SetToneTable(1.0, t1.data(), t2.data(), t3.data(), 255, 16), 0);
  p.SetSharpness(2);
  // The temporary vector dies at the end of this statement, so the later check for z == 3 relies
  // on the source holding its own copy.
  p.GetFineColorSource().SetData(std::vector<_RAVZVECTOR3>{{1, 2, 3}}.data(), 1);

  RavEKorvelDevelopParameter assigned;
  assigned.Assign(p);
  const RavEKorvelDevelopParameter copied(p);
  // The cast gives both list entries the same pointer-to-const type; without it the type of the
  // braced list could not be deduced.
  for (const RavEKorvelDevelopParameter* q : {static_cast<const RavEKorvelDevelopParameter*>(&assigned), &copied}) {
    EXPECT_EQ(q->sharpnessLevel, 2);
    EXPECT_EQ(q->GetCurveLength(), 16);
    EXPECT_EQ(q->GetCurveMaximum(), 255);
    for (int s = 0; s < 3; ++s) {
      ASSERT_NE(q->GetToneCurve(s), nullptr);
      EXPECT_NE(q->GetToneCurve(s), p.GetToneCurve(s));
      EXPECT_TRUE(std::equal(p.GetToneCurve(s), p.GetToneCurve(s) + 16, q->GetToneCurve(s))) << s;
    }
    ASSERT_EQ(q->GetFineColorSource().GetValidCount(), 1);
    EXPECT_NE(q->GetFineColorSource().GetData(), p.GetFineColorSource().GetData());
    EXPECT_EQ(q->GetFineColorSource()[0].z, 3);
  }
}

}  // namespace
