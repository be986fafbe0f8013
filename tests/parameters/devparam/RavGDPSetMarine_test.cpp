// The underwater set: text with its curves, the correction matrix and the
// merges.
#include <gtest/gtest.h>

#include <string>

#include "RavGDPTestSupport.h"
#include "parameters/devparam/RavGDPSets.h"

namespace {

int16_t MarineImport(RavGDPSetMarine* set, const std::string& text) {
  RavZIniFileIO ini;
  RavGDPTestReadText(&ini, text);
  return set->Import(&ini);
}

RavGDPMarine MarineRecord(double wd, double gf, double uw, double pure) {
  RavGDPMarine r;
  EXPECT_EQ(r.Set(wd, gf, uw, pure), 0);
  r.bSet = true;
  return r;
}

void MarinePut(RavGDPSetMarine* set, uint32_t index, const RavGDPMarine& record) {
  ASSERT_EQ(set->SetRecord(index, &record, false), 0);
}

TEST(RavGDPSetMarine, Text) {
  RavGDPSetMarine set;
  EXPECT_EQ(MarineImport(&set, "[MARINE_METHOD]\nMETHOD=wb_auto\n[MARINE_UWCTBL]\nRGNum=2\nRGPoints=0,0.1,10,0.3\n"
                               "RBNum=1\nRBPoints=0,0.5\n[MARINE_SET]\nWD=12.5\nGF=9\nFactUWCorrect=0.5\n"),
            0);
  EXPECT_EQ(set.GetMethod(), 2);
  EXPECT_EQ(set.CurveRG.GetCount(), 2);
  EXPECT_EQ(set.CurveRB.GetCount(), 0);  // one point is no curve
  const RavGDPMarine& r = *set.GetRecord(1);
  EXPECT_TRUE(r.bSet);
  EXPECT_EQ(r.WD, 12.5);
  EXPECT_EQ(r.GF, 0.0);  // out of range: 0
  EXPECT_EQ(r.FactUWCorrect, 0.5);
  EXPECT_TRUE(set.GetRecord(0)->bSet);  // made present with zeros
  EXPECT_FALSE(set.GetRecord(2)->bSet);

  RavZIniFileIO ini;
  ASSERT_EQ(set.Export(&ini), 0);
  EXPECT_EQ(RavGDPTestValue(&ini, "MARINE_METHOD", "METHOD"), "WB_AUTO");
  EXPECT_EQ(RavGDPTestValue(&ini, "MARINE_UWCTBL", "RBNum"), "<missing>");
  RavGDPSetMarine back;
  ASSERT_EQ(back.Import(&ini), 0);
  EXPECT_TRUE(back.IsEqual(&set));
  EXPECT_TRUE(back.CurveRG.Equals(set.CurveRG));

  // Anything but a method keyword is NONE; a curve with a value that is no
  // number is emptied.
  EXPECT_EQ(MarineImport(&set, "[MARINE_METHOD]\nMETHOD=DEEP\n[MARINE_UWCTBL]\nRGNum=2\nRGPoints=0,nan,1,1\n"), 0);
  EXPECT_EQ(set.GetMethod(), 0);
  EXPECT_EQ(set.CurveRG.GetCount(), 0);
}

TEST(RavGDPSetMarine, CorrectionMatrix) {
  RavGDPSetMarine set;
  RavZMatrix3 m;
  // Without curves: the identity.
  ASSERT_EQ(set.CorrectionMatrix(&m, 10, 1), 0);
  EXPECT_TRUE(m.IsIdentity());
  const _RAVZVECTOR2 rg[2] = {{0, 0.1}, {100, 0.1}};
  const _RAVZVECTOR2 rb[2] = {{0, 0.0}, {20, 0.1}};
  set.CurveRG.SetPoints(rg, 2, false);
  set.CurveRB.SetPoints(rb, 2, false);
  ASSERT_EQ(set.CorrectionMatrix(&m, 20, 0.5), 0);  // x = 10: RG 0.1, RB 0.05
  EXPECT_NEAR(m.m[0][0], 0.85, 1e-15);
  EXPECT_NEAR(m.m[1][0], 0.1, 1e-15);
  EXPECT_NEAR(m.m[2][0], 0.05, 1e-15);
  EXPECT_EQ(m.m[0][1], 0.0);
  EXPECT_EQ(m.m[1][1], 1.0);
  EXPECT_EQ(m.m[2][2], 1.0);
  // A depth or factor of 0: the identity.
  set.CorrectionMatrix(&m, 20, 0);
  EXPECT_TRUE(m.IsIdentity());
  EXPECT_EQ(set.CorrectionMatrix(nullptr, 1, 1), -1);
}

TEST(RavGDPSetMarine, Merges) {
  RavGDPSetMarine mine, theirs;
  MarinePut(&mine, 1, MarineRecord(5, 0.5, 1.0, 0.5));
  const RavGDPMarine before2 = MarineRecord(7, 0.25, 0.1, 0.2);
  mine.SetRecord(2, &before2, false);
  MarinePut(&theirs, 1, MarineRecord(40, -1, 0.25, 0.75));
  MarinePut(&theirs, 2, MarineRecord(99, 1, 2, 1));
  theirs.SetMethod(1);

  EXPECT_EQ(mine.TakeFrom(&theirs, false, false, false), 0);
  EXPECT_EQ(mine.GetMethod(), 0);
  ASSERT_EQ(mine.TakeFrom(&theirs, true, false, false), 0);
  EXPECT_EQ(mine.GetMethod(), 1);
  EXPECT_EQ(mine.GetRecord(1)->WD, 40.0);
  EXPECT_EQ(mine.GetRecord(1)->GF, -1.0);
  EXPECT_EQ(mine.GetRecord(1)->FactUWCorrect, 1.0);  // not taken
  EXPECT_TRUE(mine.GetRecord(2)->IsEqual(before2));  // never touched
  // Their method's record is absent here: -1.
  RavGDPSetMarine empty;
  EXPECT_EQ(empty.TakeFrom(&theirs, true, true, true), -1);

  // The automatic record follows the camera's, with this set's corrections.
  RavGDPSetMarine noAuto;
  EXPECT_EQ(mine.UpdateWBAutoFrom(&noAuto), 1);
  EXPECT_TRUE(mine.GetRecord(2)->IsEqual(before2));
  ASSERT_EQ(mine.UpdateWBAutoFrom(&theirs), 0);
  const RavGDPMarine& r2 = *mine.GetRecord(2);
  EXPECT_EQ(r2.WD, 99.0);
  EXPECT_EQ(r2.GF, 1.0);
  EXPECT_EQ(r2.FactUWCorrect, 1.0);
  EXPECT_EQ(r2.FactPureCorrect, 0.5);

  // Completion: a curve without points takes the defaults'.
  const _RAVZVECTOR2 points[2] = {{0, 0.1}, {1, 0.2}};
  theirs.CurveRB.SetPoints(points, 2, false);
  RavGDPSetMarine completed;
  ASSERT_EQ(completed.CopyFrom(&theirs), 0);
  EXPECT_TRUE(completed.CurveRB.Equals(theirs.CurveRB));
  EXPECT_EQ(completed.CurveRG.GetCount(), 0);
}

}  // namespace
