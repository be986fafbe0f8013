// The colour-mode set and its records: text, mode twins, parent chains,
// matrices for a white balance, the white-balance calculator and the camera
// update.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "RavE/pipeline/RavERawInfo.h"
#include "RavGDPTestSupport.h"
#include "RavZ/color/RavZColorCIE.h"
#include "parameters/develop/RavBRawReadParam.h"
#include "parameters/devparam/RavGDPSetCM.h"
#include "parameters/devparam/RavGDPSetWB.h"

namespace {

// Hands back the set's own result instead of checking it, because some texts are meant to give an
// error code and still fill the records.
int16_t CmImport(RavGDPSetCM* cm, const std::string& text) {
  RavZIniFileIO ini;
  RavGDPTestReadText(&ini, text);
  return cm->Import(&ini);
}

std::string CmExport(const RavGDPSetCM& cm) {
  RavZIniFileIO ini;
  // EXPECT and not ASSERT: a fatal googletest assertion returns without a value, which does not
  // compile in a function that returns a string.
  EXPECT_EQ(cm.Export(&ini), 0);
  return RavGDPTestWriteText(&ini);
}

RavZMatrix3 CmMatrix(double a, double b, double c, double d, double e, double f, double g, double h, double i) {
  return RavZMatrix3(RavZVector3(a, b, c), RavZVector3(d, e, f), RavZVector3(g, h, i));
}

// A record with every part filled: matrix, references, base references.
RavGDPCM CmFullRecord(int32_t parent, int32_t id3d) {
  RavGDPCM r;
  // The elements are multiples of 1/16, which a double holds exactly, so exact comparisons after a
  // trip through text are not disturbed by rounding.
  const RavZMatrix3 m = CmMatrix(1.5, -0.25, -0.25, -0.125, 1.375, -0.25, 0.0625, -0.3125, 1.25);
  const RavZMatrix3 refs[2] = {CmMatrix(1.25, -0.125, -0.125, 0, 1, 0, 0.125, 0, 0.875), m};
  const RavZVector2 gains[2] = {RavZVector2(2.0, 1.25), RavZVector2(1.5, 2.25)};
  const double estimates[2] = {0.5, -1.0};
  EXPECT_EQ(r.Set(&m, 2.0, 1, id3d, 0.75, 2, refs, gains, estimates, parent, true, 1), 0);
  const RavZVector2 base(1.75, 1.5);
  const RavZVector2 baseRefs[2] = {RavZVector2(2.0, 1.25), RavZVector2(1.5, 2.25)};
  const double kelvins[2] = {3200.0, 6500.0};
  // One reference has a tint and the other has -10 for none, so an export has to write both a line
  // with four values and one with three.
  const double tints[2] = {0.002, -10.0};
  EXPECT_EQ(r.SetBaseWB(&base, 5000.0, 0.001, 2, baseRefs, kelvins, tints), 0);
  r.bSet = true;
  return r;
}

TEST(RavGDPSetCM, TextRoundTripsEveryPart) {
  RavGDPSetCM a;
  RavGDPCM three = CmFullRecord(0, 231);
  three.SetTitle("standard");
  ASSERT_EQ(a.SetRecord(3, &three, false), 0);
  const RavGDPCM child = CmFullRecord(3, 0);
  ASSERT_EQ(a.SetRecord(12, &child, false), 0);
  ASSERT_EQ(a.SetMethod(12), 0);
  a.InputCS = 100;
  a.TitleCount = 3;
  a.Titles[0].Title = "s";
  a.Titles[1].Title = "a";
  a.Titles[2].Title = "profile";
  a.InputCSAutoTitle = "auto";
  // Filled only to show that it does not travel: the exported text must not name it, and the set
  // read back must have it absent.
  a.WBCALC = CmFullRecord(0, 0);

  const std::string text = CmExport(a);
  EXPECT_EQ(text.find("WBCALC"), std::string::npos);
  // The parent is written as a mode name, not as its number 3, and comes first in the section of
  // mode 12.
  EXPECT_NE(text.find("[CM_PRESET_adobeRGB_FC1]\r\nParentMethod=PRESET_sRGB\r\n"), std::string::npos);
  EXPECT_NE(text.find("BaseWBReference01=1.5,2.25,6500\r\n"), std::string::npos);

  RavGDPSetCM b;
  ASSERT_EQ(CmImport(&b, text), 0);
  EXPECT_EQ(b.GetMethod(), 12);
  EXPECT_EQ(b.InputCS, 100);
  EXPECT_EQ(b.TitleCount, 3);
  EXPECT_STREQ(b.Titles[2].Title, "profile");
  EXPECT_EQ(b.Titles[2].Value, 100);
  EXPECT_STREQ(b.InputCSAutoTitle, "auto");
  for (uint32_t i = 0; i < 53; ++i) EXPECT_TRUE(b.GetRecord(i)->IsEqual(*a.GetRecord(i))) << i;
  // Equal although one set has a present WBCALC record and the other has none, so this comparison
  // leaves that record out.
  EXPECT_TRUE(b.IsEffectiveEqual(&a));
  EXPECT_FALSE(b.WBCALC.bSet);
  // Exporting again also catches what the comparisons may pass over, such as a record's title.
  EXPECT_EQ(CmExport(b), text);
}

TEST(RavGDPSetCM, TextFallbacks) {
  RavGDPSetCM cm;
  // Mode names are matched without regard to case.
  EXPECT_EQ(CmImport(&cm, "[CM_METHOD]\nMETHOD=dng_srgb\n"), 0);
  EXPECT_EQ(cm.GetMethod(), 31);
  // Without "METHOD": -25002 and mode 0, but the records are still read.
  EXPECT_EQ(CmImport(&cm, "[CM_METHOD]\nInputCS=adobeRGB\n[CM_PRESET_sRGB]\nGamma=1.8\nCS=EmbededICCProfile\n"),
            RAVZ_ST_DP_METHOD_MISSING);
  // The set was at mode 31 from the text before, so the 0 shows that a missing METHOD resets the
  // mode and does not keep the old one.
  EXPECT_EQ(cm.GetMethod(), 0);
  EXPECT_EQ(cm.InputCS, 1);
  const RavGDPCM& three = *cm.GetRecord(3);
  EXPECT_TRUE(three.bSet);
  EXPECT_EQ(three.Gamma, 1.8);
  EXPECT_EQ(three.CS, -1);  // 100 is no record colour space
  EXPECT_TRUE(cm.GetRecord(0)->bSet);  // made present when the text lacks it

  // The matrix lines hold the columns, last column first.
  CmImport(&cm, "[CM_SET]\nParentMethod=PRESET_sRGB\nMatrixR=1,2,3\nMatrixG=4,5,6\nMatrixB=7,8,10\n");
  const RavGDPCM& set = *cm.GetRecord(2);
  // Within a line the values run from the bottom row up: MatrixR=1,2,3 gives m[2][2] = 1, m[1][2]
  // = 2 and m[0][2] = 3. The 10 instead of 9 keeps the determinant at -3, so the matrix is
  // accepted.
  const double expected[9] = {10, 6, 3, 8, 5, 2, 7, 4, 1};
  for (int k = 0; k < 9; ++k) EXPECT_EQ(set.Matrix.m[k / 3][k % 3], expected[k]) << k;
  EXPECT_EQ(set.ParentMethod, 3);
  // Singular (9, 6, 3, 8, 5, 2, 7, 4, 1): the identity, and the parent goes.
  CmImport(&cm, "[CM_SET]\nParentMethod=PRESET_sRGB\nMatrixR=1,2,3\nMatrixG=4,5,6\nMatrixB=7,8,9\n");
  // With 9 in the corner the determinant is 9 * (-3) - 6 * (-6) + 3 * (-3) = 0. A parent does not
  // outlive a refused matrix, which matters to any text that sets up a parent chain.
  EXPECT_TRUE(cm.GetRecord(2)->Matrix.IsIdentity());
  EXPECT_EQ(cm.GetRecord(2)->ParentMethod, 0);
}

TEST(RavGDPSetCM, WhiteBalanceDataOfTheText) {
  // Ends with a line break inside [CM_SET], so the lines each case appends still belong to that
  // section.
  const std::string base = "[CM_METHOD]\nMETHOD=SET\n[CM_SET]\nBaseWBR=2\nBaseWBB=1.5\nBaseKelvin=5500\n";
  struct Case {
    const char* extra;
    double kelvin;      // BaseKelvin after the read
    int32_t bases;      // base references
    double firstTint;   // tint of base reference 0
    double estimate;    // MatrixEstimateVal
  };
  // How much is lost depends on which value is bad. A bad DeltaBlackBody costs the base values and
  // all references: 1.5 squared is 2.25, above 2, and BaseKelvin reads 0 instead of 5500. A
  // reference's bad temperature costs that reference alone, and its bad tint only the tint, which
  // becomes -10.
  const Case cases[] = {
      {"DeltaBlackBody=0.001\nBaseWBReference00=1.5,1.2,5000\n", 5500, 1, -10.0, -1.0},
      // A tint whose square exceeds 2 refuses the whole white-balance data.
      {"DeltaBlackBody=1.5\nBaseWBReference00=1.5,1.2,5000\n", 0, 0, 0, -1.0},
      // Values that are not numbers count as missing.
      {"DeltaBlackBody=nan\n", 0, 0, 0, -1.0},
      {"DeltaBlackBody=0\nBaseWBReference00=1.5,1.2,5000,nan\nMatrixEstimateVal=inf\n", 5500, 1, -10.0, -1.0},
      {"DeltaBlackBody=0\nBaseWBReference00=1.5,1.2,inf,0.001\nMatrixEstimateVal=0.25\n", 5500, 0, 0, 0.25},
  };
  for (const Case& c : cases) {
    RavGDPSetCM cm;
    CmImport(&cm, base + c.extra);
    const RavGDPCM& r = *cm.GetRecord(2);
    EXPECT_EQ(r.BaseKelvin, c.kelvin) << c.extra;
    EXPECT_EQ(r.BaseWBReferenceCount, c.bases) << c.extra;
    // Entry 0 is read only when a reference was stored.
    if (c.bases > 0) {
      EXPECT_EQ(r.BaseWBReferenceTint[0], c.firstTint) << c.extra;
    }
    EXPECT_EQ(r.MatrixEstimateVal, c.estimate) << c.extra;
  }

  // A base reference without tint is written back with three values.
  RavGDPSetCM cm;
  CmImport(&cm, base + "DeltaBlackBody=0.001\nBaseWBReference00=1.5,1.2,5000\n");
  // The line break directly after 5000 is part of the search text; without it a line with -10 as a
  // fourth value would match too.
  EXPECT_NE(CmExport(cm).find("BaseWBReference00=1.5,1.2,5000\r\n"), std::string::npos);

  // BaseKelvin 0 leaves out the base values but keeps the base references.
  RavGDPCM r;
  const RavZVector2 gains(2.0, 1.5), refGains(1.5, 1.2);
  const double refKelvin = 5000.0, refTint = 0.002;
  // A base temperature of 0 is accepted by the setter and then decides what Export writes, so the
  // record itself is valid here.
  ASSERT_EQ(r.SetBaseWB(&gains, 0.0, 0.0, 1, &refGains, &refKelvin, &refTint), 0);
  r.bSet = true;
  RavZIniFileIO ini;
  ASSERT_EQ(r.Export(&ini, "CM_SET"), 0);
  EXPECT_EQ(RavGDPTestValue(&ini, "CM_SET", "BaseWBR"), "<missing>");
  EXPECT_EQ(RavGDPTestValue(&ini, "CM_SET", "DeltaBlackBody"), "<missing>");
  EXPECT_EQ(RavGDPTestValue(&ini, "CM_SET", "BaseWBReference00"), "1.5,1.2,5000,0.002");
}

TEST(RavGDPSetCM, ColorSpaceTwins) {
  struct Case {
    int32_t mode;
    int32_t space;
    int32_t expected;
  };
  // The look stays and the space changes: modes 7 and 14 lead to each other. Where that is not
  // possible the result is mode 3, as for mode 7 in space 5, so the call can return 0 and still
  // lose the look.
  const Case cases[] = {{30, 1, 10}, {7, 1, 14}, {14, 0, 7}, {7, 5, 3}, {47, 1, 52}, {28, 1, 29}, {0, 0, 3}};
  for (const Case& c : cases) {
    RavGDPSetCM cm;
    ASSERT_EQ(cm.SetMethod(static_cast<uint32_t>(c.mode)), 0);
    EXPECT_EQ(cm.SetColorSpace(c.space), 0);
    EXPECT_EQ(cm.GetMethod(), c.expected) << c.mode << " in " << c.space;
  }
  RavGDPSetCM cm;
  // Records run from 0 to 52, so 53 is the first mode out of range. The refused call leaves the
  // new set at mode 0, which the next line relies on.
  EXPECT_EQ(cm.SetMethod(53), RAVZ_ST_DP_METHOD_RANGE);
  EXPECT_EQ(cm.GetCurrentCS(), -1);  // record 0 has no colour space
}

TEST(RavGDPSetCM, ParentChains) {
  RavGDPSetCM cm;
  const RavZMatrix3 parentMatrix = CmMatrix(1.25, -0.125, -0.125, 0, 1, 0, 0, -0.25, 1.25);
  const RavZMatrix3 ownMatrix = CmMatrix(1, 0.5, 0, 0, 1, 0, 0, 0, 2);
  RavGDPCM parent;
  // The parent carries the only table code and the child the only tone space, so the results below
  // show which record each value came from.
  ASSERT_EQ(parent.Set(&parentMatrix, 2.2, 0, 231, -1, 0, nullptr, nullptr, nullptr, 0, false, 0), 0);
  parent.bSet = true;
  cm.SetRecord(20, &parent, false);
  RavGDPCM child;
  ASSERT_EQ(child.Set(&ownMatrix, 2.2, 0, 0, -1, 0, nullptr, nullptr, nullptr, 20, false, 1), 0);
  child.bSet = true;
  cm.SetRecord(12, &child, false);

  RavGDPCM3DTableList list;
  int32_t toneSpace = -1;
  RavZMatrix3 m;
  ASSERT_EQ(cm.CalcMatrix(&m, *cm.GetRecord(12), nullptr, &list, &toneSpace), 0);
  // The child's code 0 adds no entry; the single one comes from the parent.
  EXPECT_EQ(list.Count(), 1);
  EXPECT_EQ(list.Codes[0], 231);
  EXPECT_EQ(toneSpace, 1);
  // The child's matrix is the left factor. These two matrices do not commute, so swapping the
  // factors would fail here.
  EXPECT_TRUE(m.NearlyEquals(ownMatrix.Multiply(parentMatrix)));

  // An absent parent fails.
  RavGDPCM orphan(child);
  orphan.ParentMethod = 21;
  EXPECT_EQ(cm.CalcMatrix(&m, orphan, nullptr, nullptr, nullptr), -1);

  // A loop (here from text) fails instead of recursing for ever.
  RavGDPSetCM loop;
  // The matrices are written out because a refused matrix takes the parent with it, and then no
  // loop would be left to test.
  const std::string identity = "MatrixR=1,0,0\nMatrixG=0,1,0\nMatrixB=0,0,1\n";
  CmImport(&loop, "[CM_METHOD]\nMETHOD=SET\n[CM_SET]\nParentMethod=PRESET_sRGB\n" + identity +
                      "[CM_PRESET_sRGB]\nParentMethod=SET\n" + identity);
  // Makes sure the loop survived the reading: record 2 points to 3 and 3 back to 2. Otherwise the
  // failures below could have another cause.
  ASSERT_EQ(loop.GetRecord(2)->ParentMethod, 3);
  EXPECT_EQ(loop.CalcMatrixOf(&m, 2, nullptr), -1);
  RavBRawReadParam param;
  EXPECT_EQ(loop.MakeUpRawReadParam(&param, nullptr, nullptr, nullptr), -1);

  // The longest chain the records allow (51 links) is followed.
  RavGDPSetCM chain;
  for (uint32_t i = 1; i <= 52; ++i) {
    RavGDPCM r;
    // Record i names i + 1 as its parent, and record 52 ends the chain with 0 for no parent. A
    // depth limit that stops loops must still let these 51 links through.
    r.Set(nullptr, 2.2, 0, 0, -1, 0, nullptr, nullptr, nullptr, i < 52 ? static_cast<int32_t>(i + 1) : 0, false, 0);
    r.bSet = true;
    chain.SetRecord(i, &r, false);
  }
  EXPECT_EQ(chain.CalcMatrixOf(&m, 1, nullptr), 0);
  EXPECT_EQ(chain.CalcMatrixOf(&m, 53, nullptr), -1);
}

TEST(RavGDPSetCM, MatrixForAWhiteBalance) {
  const RavGDPCM r = CmFullRecord(0, 0);
  RavZMatrix3 m;
  // At a reference's gains: its matrix, unblended.
  const RavZVector2 atFirst(2.0, 1.25);
  ASSERT_EQ(r.GetMatrix(&m, &atFirst), 0);
  EXPECT_TRUE(m == r.MatrixReference[0]);
  // Between the references: a blend, neither matrix.
  const RavZVector2 between(1.75, 1.75);
  // (1.75, 1.75) is the midpoint of the two reference gains (2.0, 1.25) and (1.5, 2.25), so
  // neither reference can win outright.
  r.GetMatrix(&m, &between);
  EXPECT_FALSE(m.NearlyEquals(r.MatrixReference[0]));
  EXPECT_FALSE(m.NearlyEquals(r.MatrixReference[1]));
  // Without a white balance: the record's own matrix.
  r.GetMatrix(&m, nullptr);
  EXPECT_TRUE(m == r.Matrix);
}

TEST(RavGDPSetCM, IdentityMatrixGivesTheStandardPrimaries) {
  RavZMatrix3 identity;
  // With the identity each triple is one pure sRGB primary, so the computed points must be the
  // standard ones; 1e-9 leaves room for rounding.
  identity.SetIdentity();
  RavZVector2 primaries[3], standard[3], white;
  ASSERT_EQ(RavZColorCIE::SRGBRatio3ToXY(primaries, identity), 0);
  ASSERT_EQ(RavZColorCIE::GetSRGBPrimaries(standard, &white), 0);
  for (int i = 0; i < 3; ++i) {
    EXPECT_NEAR(primaries[i].x, standard[i].x, 1e-9) << i;
    EXPECT_NEAR(primaries[i].y, standard[i].y, 1e-9) << i;
  }
}

// A set whose record 3 holds the fallback camera data.
RavGDPSetCM CmCameraSet() {
  RavGDPSetCM cm;
  RavERawInfo raw;
  EXPECT_EQ(cm.UpdateFromCameraInfo(&raw), 0);
  return cm;
}

TEST(RavGDPSetCM, WhiteBalanceCalculator) {
  RavGDPSetCM cm;
  double r = 0, b = 0;
  EXPECT_EQ(cm.TempTintToGain(&r, &b, 5000, 0), -1);
  EXPECT_EQ(cm.GetWBCalcRecord(), nullptr);

  const RavGDPSetCM camera = CmCameraSet();
  RavGDPCM dng(*camera.GetRecord(3));
  // The records are added in rising order of preference: first only 31, then 3, which wins over
  // 31, and last WBCALC, which wins over both. Adding them in another order would not show the
  // ranking.
  cm.SetRecord(31, &dng, false);
  EXPECT_EQ(cm.GetWBCalcRecord(), cm.GetRecord(31));
  cm.SetRecord(3, &dng, false);
  EXPECT_EQ(cm.GetWBCalcRecord(), cm.GetRecord(3));
  cm.WBCALC = dng;
  // The result is the address of a record inside the set, not a copy, so it must not be used after
  // the set is gone.
  EXPECT_EQ(cm.GetWBCalcRecord(), &cm.WBCALC);

  // Temperature and tint to gains and back.
  ASSERT_EQ(camera.TempTintToGain(&r, &b, 5000.0, 0.002), 0);
  // There and back, a relative error of 1e-6 is allowed: 0.005 on the temperature and 2e-9 on the
  // tint.
  double kelvin = 0, tint = 0;
  ASSERT_EQ(camera.GainToTempTint(r, b, &kelvin, &tint), 0);
  EXPECT_NEAR(kelvin, 5000.0, 5000.0 * 1e-6);
  EXPECT_NEAR(tint, 0.002, 0.002 * 1e-6);

  // Built once: every hand-out is the same calculator, also through a copy.
  RavZObjContainer<RavZWBCalc> first, second;
  ASSERT_EQ(camera.GetRecord(3)->CopyWBCalc(&first), 0);
  const RavGDPCM copy(*camera.GetRecord(3));
  ASSERT_EQ(copy.CopyWBCalc(&second), 0);
  // Compares addresses, not values: copying a record passes on its calculator and does not build a
  // second one.
  EXPECT_EQ(first.GetObject(), second.GetObject());
  RavZMatrix3 matrix;
  RavZObjContainer<RavZWBCalc> third;
  ASSERT_EQ(camera.GetWBCalcAndMatrix(&third, &matrix), 0);
  EXPECT_EQ(third.GetObject(), first.GetObject());
  // Setting the base values drops it.
  RavGDPCM changed(*camera.GetRecord(3));
  const RavZVector2 gains(1.5, 1.5);
  // The calculator depends on the base values, so one kept past this call would answer for the old
  // ones.
  changed.SetBaseWB(&gains, 5200, 0, 0, nullptr, nullptr, nullptr);
  EXPECT_FALSE(changed.WBCalc);
}

TEST(RavGDPSetCM, WhiteBalanceSetTransfersThroughTheCalculators) {
  const RavGDPSetCM cm = CmCameraSet();
  RavGDPSetWB src, dst;
  RavGDPWB record(*src.GetRecord(RavGDPTypeDefine::WB_SET));
  record.bSet = true;
  ASSERT_EQ(record.SetGains(2.0, 1.5), 0);
  src.SetRecord(RavGDPTypeDefine::WB_SET, &record, false);
  src.SetMethod(RavGDPTypeDefine::WB_SET);
  RavGDPWB mine(*dst.GetRecord(RavGDPTypeDefine::WB_SET));
  mine.bSet = true;
  dst.SetRecord(RavGDPTypeDefine::WB_SET, &mine, false);
  // The same colour-mode set serves as source and destination camera, so the gains must come out
  // as they went in, apart from rounding on the way.
  ASSERT_EQ(dst.Import(&src, &cm, &cm, true, false, false, false), 0);
  EXPECT_NEAR(dst.GetRecord(RavGDPTypeDefine::WB_SET)->WBR, 2.0, 1e-6);
  EXPECT_NEAR(dst.GetRecord(RavGDPTypeDefine::WB_SET)->WBB, 1.5, 1e-6);
}

TEST(RavGDPSetCM, TakeMethodAndRecords) {
  RavGDPSetCM mine = CmCameraSet();
  RavGDPSetCM theirs = CmCameraSet();
  RavGDPCM adobe(*mine.GetRecord(3));
  adobe.CS = 1;
  // Both sets get record 12, because taking over a mode fails when its record is absent here, as
  // the last TakeMethod case shows.
  mine.SetRecord(12, &adobe, false);  // memory colour 1 in Adobe RGB
  theirs.SetRecord(12, &adobe, false);
  theirs.SetMethod(12);
  theirs.InputCS = 1;
  mine.SetMethod(7);  // portrait 1, sRGB

  RavGDPSetCM a(mine);
  EXPECT_EQ(a.TakeMethod(&theirs, false, false), 0);
  EXPECT_EQ(a.GetMethod(), 7);
  EXPECT_EQ(a.TakeMethod(&theirs, true, true), 0);
  EXPECT_EQ(a.GetMethod(), 12);
  EXPECT_EQ(a.InputCS, 1);
  RavGDPSetCM b(mine);
  // Mode 7 keeps its look and moves to the other set's space, which makes it 14, the same twin
  // SetColorSpace finds.
  EXPECT_EQ(b.TakeMethod(&theirs, true, false), 0);  // their space for our look
  EXPECT_EQ(b.GetMethod(), 14);
  RavGDPSetCM c(mine);
  c.SetMethod(3);
  // The other way round: the look of mode 12 in the space of mode 3 is mode 5. InputCS stays at
  // -1, since the space was not asked for.
  EXPECT_EQ(c.TakeMethod(&theirs, false, true), 0);  // their look in our space
  EXPECT_EQ(c.GetMethod(), 5);
  EXPECT_EQ(c.InputCS, -1);
  // Their mode's record is absent here: -1.
  RavGDPSetCM d;
  EXPECT_EQ(d.TakeMethod(&theirs, true, true), -1);

  // TakeRecords copies the records present on both sides.
  RavGDPCM changed(*theirs.GetRecord(3));
  changed.Gamma = 1.9;
  theirs.SetRecord(3, &changed, false);
  RavGDPSetCM e(mine);
  EXPECT_EQ(e.TakeRecords(&theirs, nullptr, true, true), 0);
  EXPECT_EQ(e.GetRecord(3)->Gamma, 1.9);
  EXPECT_FALSE(e.GetRecord(4)->bSet);
}

RavZMatrix3 CmCalibrationMatrix(double scale) {
  // The scale serves as a fingerprint: 0.25 gives 1.25 in the first and last diagonal elements and
  // 0.5 gives 1.5, which tells from which calibration a record took its matrix.
  return CmMatrix(1.0 + scale, -scale, 0, -0.125, 1.25, -0.125, 0, -scale, 1.0 + scale);
}

void CmSetDNG(RavERawInfo* raw, double kelvin1, double kelvin2) {
  raw->m_matrices[RAVE_RAWINFO_MATRIX_CALIBRATION1].Set(CmCalibrationMatrix(0.25));
  raw->m_calibrationIlluminant1.Set(2.0, 1.25, kelvin1, RavERawInfoWB::kNoTint);
  raw->m_calibrationMatrix2.Set(CmCalibrationMatrix(0.5));
  raw->m_calibrationIlluminant2.Set(1.5, 2.0, kelvin2, 0.001);
}

TEST(RavGDPSetCM, CameraUpdateWithoutColourData) {
  RavGDPSetCM cm;
  RavGDPCM dng;
  dng.bSet = true;
  // Present beforehand so that the loop over records 31 to 52 below has something to find if the
  // update fails to clear them.
  cm.SetRecord(40, &dng, false);
  RavERawInfo raw;
  ASSERT_EQ(cm.UpdateFromCameraInfo(&raw), 0);
  const RavGDPCM& three = *cm.GetRecord(3);
  EXPECT_TRUE(three.bSet);
  EXPECT_EQ(three.Matrix.m[0][0], 1.23533713676264);
  EXPECT_EQ(three.Matrix.m[2][2], 1.6111536368287);
  EXPECT_EQ(three.BaseWB.x, 1.40386728112865);
  EXPECT_EQ(three.BaseKelvin, 4860.0);
  EXPECT_EQ(three.DeltaBlackBody, 0.003);
  EXPECT_STREQ(three.Title, "標準色(未対応カメラ)");
  EXPECT_STREQ(cm.GetRecord(10)->Title, "標準色(未対応カメラ)");
  EXPECT_STREQ(cm.GetRecord(27)->Title, "フィルム調Ｋ(未対応カメラ)");
  int32_t titled = 0;
  for (uint32_t i = 0; i < 53; ++i) titled += cm.GetRecord(i)->Title.IsEmpty() ? 0 : 1;
  EXPECT_EQ(titled, 24);
  for (uint32_t i = 31; i <= 52; ++i) EXPECT_FALSE(cm.GetRecord(i)->bSet) << i;

  // Another language: the English titles.
  RavGSetLanguage(1);
  RavGDPSetCM english;
  english.UpdateFromCameraInfo(&raw);
  // The language is global state. It has to go back to Japanese, because other tests in this
  // program compare Japanese titles.
  RavGSetLanguage(RAVG_LANGUAGE_JAPANESE);
  EXPECT_STREQ(english.GetRecord(18)->Title, "Film color V1 (Unsupported camera)");
}

TEST(RavGDPSetCM, CameraUpdateTakesTheLightSourceReferences) {
  RavGDPSetCM cm = CmCameraSet();
  // A present WBCALC record receives the same references as record 3, so the loop below checks
  // both.
  cm.WBCALC = *cm.GetRecord(3);
  RavERawInfo raw;
  raw.m_presets[0].m_wb.Set(2.0, 1.5, 5295, RavERawInfoWB::kNoTint);
  raw.m_presets[1].m_wb.Set(2.5, 1.25, 7593, -0.004);
  raw.m_presets[2].m_wb.Set(2.25, 1.4, 0, 0);  // no colour temperature: no reference
  raw.m_presets[3].m_wb.Set(1.5, 3.0, 2785, 0.0047);
  ASSERT_EQ(cm.UpdateFromCameraInfo(&raw), 0);
  // The cast gives both list entries one pointer type; without it the loop's initializer list
  // could not be deduced.
  for (const RavGDPCM* r : {cm.GetRecord(3), static_cast<const RavGDPCM*>(&cm.WBCALC)}) {
    EXPECT_EQ(r->BaseKelvin, 5295.0);
    EXPECT_EQ(r->DeltaBlackBody, 0.003);  // the first one's missing tint
    EXPECT_EQ(r->BaseWB.x, 2.0);
    ASSERT_EQ(r->BaseWBReferenceCount, 3);
    // The skipped third light source leaves no gap: the fourth one moves up to index 2.
    EXPECT_EQ(r->BaseWBReferenceKelvin[2], 2785.0);
    EXPECT_EQ(r->BaseWBReferenceTint[1], -0.004);
  }
  // The references calibrate the calculator.
  double red = 0, blue = 0;
  EXPECT_EQ(cm.TempTintToGain(&red, &blue, 5295, 0.003), 0);
}

TEST(RavGDPSetCM, CameraUpdateWithCameraMatrix) {
  RavGDPSetCM cm;
  RavERawInfo raw;
  raw.m_calibrationMatrix3.Set(CmCalibrationMatrix(0.25));
  // The gains 2.0 and 1.5 come with a temperature of 0. The record must not take them, and ends up
  // with 1.0 and 1.0 instead.
  raw.m_calibrationIlluminant3.Set(2.0, 1.5, 0.0, RavERawInfoWB::kNoTint);
  ASSERT_EQ(cm.UpdateFromCameraInfo(&raw), 0);
  const RavGDPCM& three = *cm.GetRecord(3);
  EXPECT_TRUE(three.Matrix == CmCalibrationMatrix(0.25));
  // Without a colour temperature: daylight and neutral gains.
  EXPECT_EQ(three.BaseKelvin, 6500.0);
  EXPECT_EQ(three.DeltaBlackBody, 0.003);
  EXPECT_EQ(three.BaseWB.x, 1.0);
  EXPECT_EQ(three.BaseWB.y, 1.0);
  EXPECT_TRUE(three.Title.IsEmpty());  // the camera's own data: no fallback title
}

TEST(RavGDPSetCM, CameraUpdateWithDNGCalibrations) {
  struct Case {
    double kelvin1, kelvin2;
    int32_t main;  // the calibration record 31 takes its matrix from
  };
  // In these cases the calibration with the higher temperature becomes the main one, whichever
  // slot it is in: 6500 wins over 2850 from either place, and 8000 over 5000.
  const Case cases[] = {{2850, 6500, 1}, {6500, 2850, 0}, {5000, 8000, 1}};
  for (const Case& c : cases) {
    RavGDPSetCM cm;
    RavERawInfo raw;
    CmSetDNG(&raw, c.kelvin1, c.kelvin2);
    ASSERT_EQ(cm.UpdateFromCameraInfo(&raw), 0);
    const RavGDPCM& r = *cm.GetRecord(31);
    EXPECT_TRUE(r.Matrix == CmCalibrationMatrix(c.main == 0 ? 0.25 : 0.5)) << c.kelvin1;
    EXPECT_EQ(r.BaseKelvin, c.main == 0 ? c.kelvin1 : c.kelvin2);
    // Both calibrations become references, including the one that already supplied the record's
    // own matrix.
    EXPECT_EQ(r.ReferenceCount, 2);
    EXPECT_EQ(r.BaseWBReferenceCount, 2);
    EXPECT_EQ(r.BaseWBReferenceTint[0], 0.0);  // -10 becomes 0
    // Without camera data the camera and preset records go; mode 0's record
    // stays, so the mode stays.
    EXPECT_FALSE(cm.GetRecord(3)->bSet);
    EXPECT_EQ(cm.GetMethod(), 0);
  }

  // With record 3 present the DNG records and the mode are left alone.
  RavGDPSetCM cm = CmCameraSet();
  // Mode 3 and record 45 do not come from the calibration data, so finding them afterwards shows
  // that the update did not rebuild that part.
  cm.SetMethod(3);
  RavGDPCM extra;
  extra.bSet = true;
  cm.SetRecord(45, &extra, false);
  RavERawInfo raw;
  CmSetDNG(&raw, 2850, 6500);
  ASSERT_EQ(cm.UpdateFromCameraInfo(&raw), 0);
  EXPECT_TRUE(cm.GetRecord(45)->bSet);
  EXPECT_EQ(cm.GetMethod(), 3);

  // A calibration without a positive colour temperature: -1 after the
  // titles are matched.
  RavGDPSetCM bad;
  // Starts at 3 so that the drop to 2 shows the titles were matched before the failure. A failed
  // update is therefore not without effect, and a later one will not match the titles again.
  bad.TitleCount = 3;
  RavERawInfo negative;
  CmSetDNG(&negative, -5000, 6500);
  EXPECT_EQ(bad.UpdateFromCameraInfo(&negative), -1);
  EXPECT_FALSE(bad.TitlesPending);
  EXPECT_EQ(bad.TitleCount, 2);
  EXPECT_EQ(bad.UpdateFromCameraInfo(nullptr), -1);
}

TEST(RavGDPSetCM, CameraUpdateMatchesTheTitlesOnce) {
  struct Case {
    int32_t profileSpace;  // -1: no profile
    int32_t titles;
    int32_t cameraInputCS;
  };
  // The third title stays only in the case where the profile's space is 100. With a profile in
  // space 1, or with none, it is dropped and the camera's input space becomes 1.
  const Case cases[] = {{100, 3, 100}, {1, 2, 1}, {-1, 2, 1}};
  for (const Case& c : cases) {
    RavGDPSetCM cm;
    cm.TitleCount = 3;
    RavERawInfo raw;
    raw.m_codeTexts[0].SetCodeText(1, nullptr);  // the shot declares Adobe RGB
    if (c.profileSpace >= 0) raw.m_codeTexts[2].SetCodeText(c.profileSpace, "Studio profile");
    ASSERT_EQ(cm.UpdateFromCameraInfo(&raw), 0);
    EXPECT_EQ(cm.TitleCount, c.titles) << c.profileSpace;
    EXPECT_EQ(cm.CameraInputCS, c.cameraInputCS) << c.profileSpace;
    // A second update leaves the titles.
    RavERawInfo other;
    // Space 0 differs from each expected result above, so a second matching would show in
    // CameraInputCS.
    other.m_codeTexts[2].SetCodeText(0, "other");
    cm.UpdateFromCameraInfo(&other);
    EXPECT_EQ(cm.TitleCount, c.titles);
    EXPECT_EQ(cm.CameraInputCS, c.cameraInputCS);
  }
}

TEST(RavGDPSetCM, CompletionAndComparison) {
  RavGDPSetCM defaults = CmCameraSet();
  defaults.TitleCount = 2;
  defaults.Titles[0].Title = "s";
  defaults.Titles[1].Title = "a";
  defaults.InputCSAutoTitle = "auto";
  defaults.WBCALC = *defaults.GetRecord(3);

  RavGDPSetCM cm;
  RavGDPCM three;
  // Present but without base white balance or title, so completion has to fill gaps inside an
  // existing record, not only replace absent ones.
  three.bSet = true;
  three.ID3D = 0;
  cm.SetRecord(3, &three, false);
  ASSERT_EQ(cm.CompleteFrom(&defaults), 0);
  EXPECT_EQ(cm.TitleCount, 2);
  EXPECT_STREQ(cm.InputCSAutoTitle, "auto");
  EXPECT_TRUE(cm.WBCALC.bSet);
  // Record 3 had no base white balance: it takes the defaults', and their
  // title; its own matrix stays.
  EXPECT_EQ(cm.GetRecord(3)->BaseKelvin, 4860.0);
  EXPECT_STREQ(cm.GetRecord(3)->Title, "標準色(未対応カメラ)");
  // The defaults' matrix starts with about 1.235, so the identity proves that it was not taken
  // over.
  EXPECT_TRUE(cm.GetRecord(3)->Matrix.IsIdentity());
  // Absent records are taken whole.
  EXPECT_TRUE(cm.GetRecord(4)->IsEqual(*defaults.GetRecord(4)));

  RavGDPSetCM copy(cm);
  EXPECT_TRUE(copy.IsEffectiveEqual(&cm));
  EXPECT_TRUE(copy.IsEqualForCompare(&cm));
  // This one field is enough to break both comparisons, with every record still the same.
  copy.InputCS = 0;
  EXPECT_FALSE(copy.IsEffectiveEqual(&cm));
  EXPECT_FALSE(copy.IsEqualForCompare(&cm));
}

}  // namespace
