// Parameter records: validation before storing, the records that keep parts
// of refused input on purpose, equality without titles, and the colour-mode
// record's shared reference arrays.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "RavGDPTestSupport.h"
#include "RavZ/foundation/RavZIniFileIO.h"
#include "parameters/devparam/RavGDPCM.h"
#include "parameters/devparam/RavGDPRecordsColor.h"
#include "parameters/devparam/RavGDPRecordsTone.h"

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

RavZMatrix3 Matrix(double a, double b, double c, double d, double e, double f, double g, double h, double i) {
  return RavZMatrix3(RavZVector3(a, b, c), RavZVector3(d, e, f), RavZVector3(g, h, i));
}

TEST(RavGDPRecords, RefusedValuesChangeNothing) {
  RavGDPTmc tmc;
  // Only the first value is out of range, yet both fields keep the -999 of a fresh record: a valid
  // second value is not stored on its own.
  EXPECT_EQ(tmc.Set(-1000, 0), -1);
  EXPECT_EQ(tmc.FactGrB, -999);
  EXPECT_EQ(tmc.FactGbR, -999);
  EXPECT_EQ(tmc.Set(999, -999), 0);
  EXPECT_EQ(tmc.FactGrB, 999);

  RavGDPDA da;
  EXPECT_EQ(da.Set(800, 0, 1, 5000, 0, -1, false, false, false), 0);  // LPF level is not checked
  EXPECT_EQ(da.LPFLevel, 5000);
  // The accepted call above had a rate of -1, so -2 lies just below it. These calls also carry an
  // LPF level of 0; the 5000 still standing afterwards shows that a refused rate stores nothing
  // else.
  for (int32_t rate : {-2, 257}) EXPECT_EQ(da.Set(800, 0, 1, 0, 0, rate, false, false, false), -1) << rate;
  EXPECT_EQ(da.LPFLevel, 5000);

  RavGDPCL cl;
  for (double x : {-1.0, 6300.0}) EXPECT_EQ(cl.SetExpandDynamicRange(x), 0) << x;
  for (double x : {-0.5, 6300.5, kNaN, kInf}) EXPECT_EQ(cl.SetExpandDynamicRange(x), -1) << x;
  EXPECT_EQ(cl.ExpandDynamicRange, 6300.0);

  RavGDPSharp sharp;
  // On a limit of 50 a relative 1e-10 allows an excess of 5e-9. This value is over by 1e-12 and
  // passes, while 50.1 is over by 0.1.
  EXPECT_EQ(sharp.SetNoiseLevel(50.000000000001), 0);  // relative 1e-10
  for (double x : {50.1, kNaN, kInf}) EXPECT_EQ(sharp.SetNoiseLevel(x), -1) << x;
  EXPECT_EQ(sharp.SetSharpFactor(1025), -1);
  {
    // The setter refuses 1025 without this host object and takes 4096 while it exists. The braces
    // end its lifetime, so the later checks run without it.
    RavGDPTestHost host(30);
    EXPECT_EQ(sharp.SetSharpFactor(4096), 0);
  }

  RavGDPSat sat;
  EXPECT_EQ(sat.Set(nullptr, -1), 0);
  EXPECT_TRUE(sat.Matrix.IsIdentity());
  EXPECT_EQ(sat.ManualSet, 1.0);
  // The second triple is twice the first, so the determinant is 0. The 0.5 passed along with the
  // refused matrix must not reach ManualSet.
  const RavZMatrix3 singular = Matrix(1, 2, 3, 2, 4, 6, 0, 0, 1);
  const RavZMatrix3 withNaN = Matrix(1, 0, 0, 0, kNaN, 0, 0, 0, 1);
  EXPECT_EQ(sat.Set(&singular, 0.5), -1);
  EXPECT_EQ(sat.Set(&withNaN, 0.5), -1);
  EXPECT_EQ(sat.ManualSet, 1.0);

  RavGDPShad shad;
  EXPECT_EQ(shad.Set(1, 1, nullptr, nullptr, nullptr, 0.0, 0, RAVG_DP_ANGLE_47), -1);
  EXPECT_EQ(shad.SetShadAng(0.0), 0);
  EXPECT_EQ(shad.ShadAng, RAVG_DP_ANGLE_5);
  // Unlike the setters above, this one does not refuse NaN: it returns 0 and stores a definite
  // angle code.
  EXPECT_EQ(shad.SetShadAng(kNaN), 0);
  EXPECT_EQ(shad.ShadAng, RAVG_DP_ANGLE_47);
}

TEST(RavGDPRecords, DistortionAndLateralColourKeepPartsOfRefusedInput) {
  const _RAVZVECTOR2 pts[2] = {{0, 0}, {1, 0.9}};
  RavZCurve curve;
  ASSERT_EQ(curve.SetPoints(pts, 2, false), 0);
  RavGDPDist dist;
  EXPECT_EQ(dist.Set(2, 0.5, &curve, 0), 0);  // factors refused, curve taken
  EXPECT_EQ(dist.DistFactor, 1.0);
  EXPECT_EQ(dist.DistCNVPOLY.GetCount(), 2);
  // The same refused factors without a curve leave nothing to take, so the call fails. A result of
  // 0 means that some part was accepted, not that all of it was.
  EXPECT_EQ(dist.Set(2, 0.5, nullptr, 0), -1);

  RavGDPRB rb;
  // Set below returns 0 although it does not store the 3. The field starts at 0.25, unlike both 3
  // and 0, so that being left alone can be told from being reset.
  rb.RBFactorMan_R = 0.25;
  EXPECT_EQ(rb.Set(0.5, 0.5, nullptr, nullptr, 3, 0), 0);
  EXPECT_EQ(rb.RBFactor_R, 0.5);
  EXPECT_EQ(rb.RBFactorMan_R, 0.25);
  EXPECT_EQ(rb.Set(2, 0.5, nullptr, nullptr, 0, 0), -1);
}

TEST(RavGDPRecords, WhiteBalanceGainsAndTemperature) {
  RavGDPWB wb;
  wb.Kelvin = 5000;
  wb.DeltaBlackBody = 0.01;
  ASSERT_EQ(wb.SetGains(2.0, 1.5), 0);
  // The old temperature and tint described other gains, so new gains reset them to -1 and 0.
  EXPECT_EQ(wb.Kelvin, -1.0);
  EXPECT_EQ(wb.DeltaBlackBody, 0.0);
  wb.Kelvin = 4000;
  ASSERT_EQ(wb.SetGains(2.0, 1.5), 0);  // the same gains keep the temperature
  EXPECT_EQ(wb.Kelvin, 4000.0);
  EXPECT_EQ(wb.SetGains(10, 1), -1);
  {
    RavGDPTestHost host(40, true);
    EXPECT_EQ(wb.SetGains(10, 1), 0);
  }

  // Two records without valid gains compare without them.
  RavGDPWB a;
  RavGDPWB b;
  a.bGainSet = b.bGainSet = false;
  // WBR differs from here on. With both flags off IsEqual passes over it; switching them on makes
  // the same difference count.
  a.WBR = 3;
  EXPECT_TRUE(a.IsEqual(b));
  a.bGainSet = b.bGainSet = true;
  EXPECT_FALSE(a.IsEqual(b));
}

// A refused white-balance or underwater Set leaves the record as it was:
// every value is checked before any is stored.
TEST(RavGDPRecords, FailedSetLeavesTheRecordAsBefore) {
  RavGDPWB wb;
  ASSERT_EQ(wb.Set(2, 1.5, 1.1, 0.9, 0.05, 3), 0);
  wb.Kelvin = 4500;
  const RavGDPWB before(wb);
  // Each refused call also passes values unlike the stored ones, such as 1.2 against 2 and 7
  // against 3, so anything stored ahead of the failing check would show.
  EXPECT_EQ(wb.Set(1.2, 1.3, 1, 1, 0.5, 7), -1);   // OB shift refused
  EXPECT_EQ(wb.Set(1.2, 1.3, 9, 1, 0, 7), -1);     // adjustment refused
  EXPECT_EQ(wb.Set(kNaN, 1.3, 1, 1, 0, 7), -1);    // gain refused
  EXPECT_TRUE(wb.IsEqual(before));
  EXPECT_EQ(wb.WBR, 2.0);
  EXPECT_EQ(wb.Kelvin, 4500.0);
  EXPECT_EQ(wb.HueValue, 3.0);

  RavGDPMarine marine;
  ASSERT_EQ(marine.Set(100, 1, 1, 0.5), 0);
  EXPECT_EQ(marine.Set(200, 1.5, 1.5, 2), -1);
  EXPECT_EQ(marine.Set(3500, 1, 1, 0.5), -1);
  EXPECT_EQ(marine.WD, 100.0);
  EXPECT_EQ(marine.GF, 1.0);
  // 3000 times 1e-10 is 3e-7, and the excess of 1e-7 lies within it.
  EXPECT_EQ(marine.Set(3000.0000001, 2, 2, 1), 0);  // relative 1e-10
}

TEST(RavGDPRecords, TitlesAndMasks) {
  RavGDPTone a;
  RavGDPTone b;
  a.SetTitle("A");
  b.SetTitle("B");
  EXPECT_TRUE(a.IsEqual(b));
  a.bSet = true;
  b.AssignKeepTitle(a);
  EXPECT_TRUE(b.bSet);
  EXPECT_STREQ(static_cast<const char*>(b.GetTitle()), "B");

  // The replicate rate crosses only when neither side has -1.
  RavGDPDA mine;
  RavGDPDA theirs;
  ASSERT_EQ(mine.SetRapplicateRate(10), 0);
  // The other record is fresh and still has -1, so the 10 stays whether the flag is on or off.
  for (bool useOtherRate : {false, true}) {
    ASSERT_EQ(mine.AssignMasked(theirs, true, true, true, true, true, useOtherRate), 0);
    EXPECT_EQ(mine.RapplicateRate, 10);
  }
  ASSERT_EQ(theirs.SetRapplicateRate(20), 0);
  ASSERT_EQ(mine.AssignMasked(theirs, false, false, false, false, false, true), 0);
  EXPECT_EQ(mine.RapplicateRate, 20);

  RavGDPUserTone tone;
  RavZCurve rgb;
  ASSERT_EQ(tone.Set(5, &rgb, 0, &rgb, 1, &rgb, 1, nullptr, 1), 0);
  // The curves passed in are empty, yet CNVPOLY_R ends up with two points, the last at y = 1,
  // while CNVPOLY_RGB stays at none.
  ASSERT_EQ(tone.CNVPOLY_R.GetCount(), 2);
  EXPECT_EQ(tone.CNVPOLY_R.GetPoints()[1].y, 1.0);
  EXPECT_EQ(tone.CNVPOLY_RGB.GetCount(), 0);
  EXPECT_EQ(tone.Set(101, nullptr, 1, nullptr, 1, nullptr, 1, nullptr, 1), -1);
  EXPECT_EQ(tone.BkLevel, 5);

  RavGDPRotAffine r1;
  RavGDPRotAffine r2;
  r1.RotateAng = 0.3;
  EXPECT_TRUE(r1.IsEqual(r2));  // angle switched off on both sides
  EXPECT_FALSE(r1.IsAllEqual(r2));

  // Presence after construction differs by type, so a test that needs an absent unsharp-mask
  // record has to clear bSet itself.
  EXPECT_TRUE(RavGDPUSM().bSet);
  EXPECT_FALSE(RavGDPOF().bSet);
}

TEST(RavGDPRecords, UnsharpMaskKeysInTheCallersSection) {
  // The presets keep the three keys in sections of their own.
  RavGDPUSM usm;
  ASSERT_EQ(usm.Set(120, 1.5, 0.25), 0);
  RavZIniFileIOSection s;
  ASSERT_EQ(s.SetName("USMPreset_0001"), 0);
  ASSERT_EQ(usm.WriteIniKeys(&s), 0);
  RavGDPUSM back;
  back.bSet = false;
  ASSERT_EQ(back.ReadIniKeys(&s), 0);
  EXPECT_FALSE(back.bSet);  // the keys alone say nothing of presence
  back.bSet = true;
  EXPECT_TRUE(back.IsEqual(usm));
  // Out of range or missing: the defaults.
  RavZIniFileIOSection bad;
  ASSERT_EQ(bad.SetName("USMPreset_0002"), 0);
  // The record still holds 120, 1.5 and 0.25 from the first section. FACTOR and RADIUS are out of
  // range here and THRESHOLD is not written, so each of the three must be replaced, not kept.
  ASSERT_EQ(bad.SetInt("FACTOR", 501), 0);
  ASSERT_EQ(bad.SetDouble("RADIUS", 0.1), 0);
  ASSERT_EQ(back.ReadIniKeys(&bad), 0);
  EXPECT_EQ(back.FACTOR, 0);
  EXPECT_EQ(back.RADIUS, 0.6);
  EXPECT_EQ(back.THRESHOLD, 1.0 / 255.0);
  EXPECT_EQ(back.ReadIniKeys(nullptr), -1);
}

TEST(RavGDPRecords, FineColourControlListsFallBackToTheDefault) {
  RavGDPFineColorControl fcc;
  RavZBufferRAVZVECTOR3 list;
  ASSERT_NE(list.Alloc(2, true), nullptr);
  list[0] = {1, 2, 3};
  list[1] = {4, 5, 6};
  EXPECT_EQ(fcc.Set(&list, nullptr), -1);
  ASSERT_EQ(fcc.FCC_SRC.GetValidCount(), 8);
  ASSERT_EQ(fcc.FCC_DST.GetValidCount(), 8);
  // (40, 0, 50) turned by -45 degrees at a time.
  EXPECT_NEAR(fcc.FCC_SRC[2].x, 0.0, 1e-12);
  // Point 2 is two turns, -90 degrees, which takes (40, 0) to (0, -40). Point 1 is a single turn,
  // so its x is 40 times the cosine of 45 degrees, about 28.28.
  EXPECT_NEAR(fcc.FCC_SRC[2].y, -40.0, 1e-12);
  EXPECT_NEAR(fcc.FCC_SRC[1].x, 40.0 * std::sqrt(0.5), 1e-12);
  EXPECT_EQ(fcc.FCC_SRC[5].z, 50.0);
  ASSERT_EQ(fcc.Set(&list, &list), 0);
  const RavGDPFineColorControl copy(fcc);
  EXPECT_TRUE(copy.IsEqual(fcc));
  EXPECT_NE(copy.FCC_SRC.GetData(), fcc.FCC_SRC.GetData());  // the copy owns its points
}

TEST(RavGDPCM, SettersAndTints) {
  RavGDPCM cm;
  EXPECT_EQ(cm.SetID3D(35), -1);
  EXPECT_EQ(cm.SetID3D(1002), -1);
  EXPECT_EQ(cm.SetID3D(2001), 0);
  EXPECT_EQ(cm.SetGamma(0.1), -1);
  const RavZMatrix3 singular = Matrix(0, 0, 0, 0, 0, 0, 0, 0, 0);
  EXPECT_EQ(cm.SetMatrix(&singular, 3), -1);
  EXPECT_EQ(cm.ParentMethod, 0);

  // A calculator is put in place so that its loss can be seen: SetBaseWB drops it even when it
  // refuses the values.
  cm.WBCalc.CreateObject();
  EXPECT_EQ(cm.SetBaseWB(nullptr, 5000, -10, 0, nullptr, nullptr, nullptr), -1);  // -10 is no base tint
  EXPECT_FALSE(cm.WBCalc);

  const RavZVector2 base(1.8, 1.4);
  const RavZVector2 gains[3] = {{2, 1.2}, {1.5, 1.6}, {1.7, 1.3}};
  const double kelvins[3] = {3000, -1, 6500};
  const double tints[3] = {0.01, -10, 2.0};
  // The middle temperature of -1 refuses the references, but the base values from the same call
  // stay. A result of -1 therefore does not mean an unchanged record.
  EXPECT_EQ(cm.SetBaseWB(&base, 5200, 0.002, 3, gains, kelvins, tints), -1);
  EXPECT_EQ(cm.BaseWBReferenceCount, 0);
  EXPECT_EQ(cm.BaseKelvin, 5200.0);
  EXPECT_EQ(cm.BaseWB.x, 1.8);
  const double good[3] = {3000, 4000, 6500};
  ASSERT_EQ(cm.SetBaseWB(&base, 5200, 0.002, 3, gains, good, tints), 0);
  EXPECT_EQ(cm.BaseWBReferenceCount, 3);
  // In a reference, -10 stands for a missing tint and is accepted, although the same number is
  // refused as the base tint.
  EXPECT_EQ(cm.BaseWBReferenceTint[1], -10.0);
  EXPECT_EQ(cm.BaseWBReferenceTint[2], -10.0);  // 2.0 squared exceeds 2
  EXPECT_FALSE(RavGDPCMIsValidDeltaBlackBody(kNaN));
}

// A count above the arrays' six entries is refused before anything is
// written.
TEST(RavGDPCM, SetReferencesRefusesSeven) {
  RavGDPCM cm;
  RavZMatrix3 matrices[7];
  RavZVector2 gains[7];
  for (int i = 0; i < 7; ++i) {
    matrices[i].SetIdentity();
    matrices[i].m[0][1] = 0.1 * i;
    gains[i] = RavZVector2(1.0 + i, 1.5);
  }
  EXPECT_EQ(cm.SetReferences(7, matrices, gains, nullptr), -1);
  EXPECT_EQ(cm.ReferenceCount, 0);
  EXPECT_EQ(cm.WBReference.GetShareCount(), 0);  // nothing was written
  ASSERT_EQ(cm.SetReferences(6, matrices, gains, nullptr), 0);
  EXPECT_EQ(cm.MatrixEstimateValReference[5], -1.0);
  gains[2] = RavZVector2(10.0, 1.0);  // above the gain maximum
  // The third entry is the bad one, after two good ones. The count of 6 must survive, so it may
  // not be lowered before all entries have been checked.
  EXPECT_EQ(cm.SetReferences(3, matrices, gains, nullptr), -1);
  EXPECT_EQ(cm.ReferenceCount, 6);
}

TEST(RavGDPCM, CopiesShareReferenceArraysUntilAWrite) {
  RavGDPCM a;
  const RavZMatrix3 m = Matrix(1, 0.1, 0, 0, 1, 0, 0, 0, 1);
  const RavZVector2 g(2.0, 1.5);
  ASSERT_EQ(a.SetReferences(1, &m, &g, nullptr), 0);
  RavGDPCM b(a);
  EXPECT_TRUE(b.MatrixReference.SharesWith(a.MatrixReference));
  EXPECT_TRUE(b.IsEqual(a));
  const RavZVector2 g2(1.0, 1.0);
  // Only the gains differ from the shared ones. The write must give this record an array of its
  // own, or the first record's 2.0 would turn into 1.0.
  ASSERT_EQ(b.SetReferences(1, &m, &g2, nullptr), 0);
  EXPECT_FALSE(b.WBReference.SharesWith(a.WBReference));
  EXPECT_EQ(a.WBReference[0].x, 2.0);
  EXPECT_FALSE(b.IsEqual(a));

  // Records differing only in one base reference's tint differ.
  RavGDPCM c;
  RavGDPCM d;
  const double kelvin = 5000;
  const double t1 = 0.01;
  const double t2 = 0.02;
  ASSERT_EQ(c.SetBaseWB(&g, 5000, 0, 1, &g, &kelvin, &t1), 0);
  ASSERT_EQ(d.SetBaseWB(&g, 5000, 0, 1, &g, &kelvin, &t2), 0);
  EXPECT_FALSE(c.IsEqual(d));
}

}  // namespace
