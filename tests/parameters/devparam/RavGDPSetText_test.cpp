// Parameter text of the sets: method keywords, record keys with their
// ranges, group rules and written-when rules, and byte-equal round trips.
#include <gtest/gtest.h>

#include <string>

#include "RavGDPTestSupport.h"
#include "RavZ/foundation/RavZBuffer.h"
#include "parameters/devparam/RavGDPKeywordTables.h"
#include "parameters/devparam/RavGDPSetSharp.h"
#include "parameters/devparam/RavGDPSetWB.h"
#include "parameters/devparam/RavGDPSets.h"

namespace {

// Reads text into a fresh set with ReadIni; answers the status.
template <class Set>
int16_t ReadSet(Set* set, const std::string& text) {
  RavZIniFileIO ini;
  RavGDPTestReadText(&ini, text);
  // A text without the method section answers RAVZ_ST_DP_METHOD_MISSING although its records are
  // read, so tests that look only at records ignore the status. The set need not be new: values
  // already in it can survive a read, as the curve tests show.
  return set->ReadIni(&ini);
}

// The text a set writes on its own.
template <class Set>
std::string WriteSet(const Set& set) {
  RavZIniFileIO ini;
  EXPECT_EQ(set.WriteIni(&ini), 0);
  return RavGDPTestWriteText(&ini);
}

// Read, write, read into a fresh set, write: the two texts are equal and
// the two sets equal.
template <class Set>
void ExpectRoundTrip(const std::string& text, const char* name) {
  Set first;
  ReadSet(&first, text);
  // The given text is not compared itself, since writing changes its form: line ends become CRLF
  // and a written section may hold keys the text left out. What must be stable is the written
  // form.
  const std::string once = WriteSet(first);
  Set second;
  ReadSet(&second, once);
  EXPECT_EQ(WriteSet(second), once) << name;
  // Equal texts alone would not notice a value that is never written out, so the sets are compared
  // too.
  EXPECT_TRUE(second.IsEqual(&first)) << name;
}

// The sharpness, fine colour control and marine sets are read, written and compared in their own
// tests.
TEST(RavGDPSetText, EverySetRoundTripsByteEqual) {
  ExpectRoundTrip<RavGDPSetTmc>("[TMC_METHOD]\nMETHOD=SET\n[TMC_SET]\nFactGrB=12\nFactGbR=-7\n", "Tmc");
  ExpectRoundTrip<RavGDPSetDA>(
      "[DA_METHOD]\nMETHOD=TELMORAN18\n[DA_TELMORAN18]\nDemosaicPrecision=700\nRawNRLevel=40\nLowpassLevel=2\n"
      "LPFLevel=17\nBandNRLevel=5\nRapplicateRate=128\nNR2Mode=true\n",
      "DA");
  ExpectRoundTrip<RavGDPSetDC>("[ZC_METHOD]\nMETHOD=FIX\n[ZC_FIX]\n[ZC_AVG]\n", "DC");
  ExpectRoundTrip<RavGDPSetNonLinear>("[NL_METHOD]\nMETHOD=SET\n[NL_SET]\nRNum=3\nRPoints=0,0,0.5,0.4,1,1\n",
                                      "NonLinear");
  ExpectRoundTrip<RavGDPSetBrightness>(
      "[DG_METHOD]\nMETHOD=RELATIVE_CAMERA_AUTO\n[DG_RELATIVE_CAMERA]\nBiasEV=0.7\nBiasEVAdjust=-0.25\n"
      "[DG_RELATIVE_CAMERA_AUTO]\nFactPIPEC=0.5\nMethodPIPEC=1\n",
      "Brightness");
  ExpectRoundTrip<RavGDPSetTone>(
      "[TONE_METHOD]\nMETHOD=PRESET_HIGH\n[TONE_PRESET_HIGH]\nContrast=1.3\nContrastCenter=0.4\n"
      "ContrastGamma=0.9\nBaseCurve=CS_CURVE\nbUseCameraTone=TRUE\n",
      "Tone");
  ExpectRoundTrip<RavGDPSetSat>(
      "[SAT_METHOD]\nMETHOD=SET_MATRIX\n[SAT_SET_MATRIX]\nMatrixR=1.2,-0.1,-0.1\nMatrixG=-0.2,1.3,-0.1\n"
      "MatrixB=0,-0.3,1.3\nManualSet=0.8\n",
      "Sat");
  ExpectRoundTrip<RavGDPSetShad>(
      "[SHAD_METHOD]\nMETHOD=COS4ANG\n[SHAD_COS4ANG]\nShadFactor=1.5\nCNVPOLYNUM_G=2\nCNVPOLY_G=0,1,1,0.8\n"
      "ShadAng=1\n[SHAD_CAMERA]\nShadCos4=0.5\n",
      "Shad");
  ExpectRoundTrip<RavGDPSetDist>(
      "[DIST_METHOD]\nMETHOD=MANUAL\n[DIST_MANUAL]\nDistFactor=0.8\nDistPow5=-0.2\nDistCNVPOLYNUM=2\n"
      "DistCNVPOLY=0,0,1,1.02\n",
      "Dist");
  ExpectRoundTrip<RavGDPSetUserTone>(
      "[UTONE_METHOD]\nMETHOD=MANUAL\n[UTONE_MANUAL]\nBkLevel=12\nBkMode=VER4\nCNVPOLYNUM_R=3\n"
      "CNVPOLY_R=0,0,0.5,0.6,1,1\nCNVPOLYTYPE_R=0\n",
      "UserTone");
  ExpectRoundTrip<RavGDPSetCL>(
      "[CL_METHOD]\nMethod=SET\n[CL_SET]\nLuminanceFact=100\nExpandDynamicRange=-1\nbHilightColorRecover=TRUE\n",
      "CL");
  ExpectRoundTrip<RavGDPSetRB>(
      "[RB_METHOD]\nMETHOD=MANUAL\n[RB_MANUAL]\nRBFactor_R=0.5\nRBCNVPOLYNUM_B=2\nRBCNVPOLY_B=0,1,1,1.001\n"
      "RBFactorMan_B=-0.3\n",
      "RB");
  ExpectRoundTrip<RavGDPSetHotPixel>("[HOTPIXEL_METHOD]\nMETHOD=L23\n[HOTPIXEL_L23]\nWhiteTh=0.9\nBlackTh=0.1\n",
                                     "HotPixel");
  ExpectRoundTrip<RavGDPSetRotAffine>(
      "[ROTAFFINE_METHOD]\nMETHOD=MANUAL\n[ROTAFFINE_MANUAL]\nbRotateAng=TRUE\nRotateAng=0.1\nbAffine=FALSE\n"
      "ShiftAng=0.5\n",
      "RotAffine");
  ExpectRoundTrip<RavGDPSetUSM>("[USM_METHOD]\nMETHOD=MANUAL\n[USM_MANUAL]\nFACTOR=120\nRADIUS=1.5\n", "USM");
  ExpectRoundTrip<RavGDPSetOF>(
      "[OF_METHOD]\nMETHOD=TWILIGHT_RED\n[OF_TWILIGHT_RED]\nMatrixR=1,0,0\nMatrixG=0.1,0.9,0\nMatrixB=0,0,1\n", "OF");
}

TEST(RavGDPSetText, MethodKeywords) {
  struct Case {
    const char* value;
    int16_t status;
    int32_t method;
  };
  // Keywords match in any letter case, and of a list only the first counts. A numeric code is no
  // keyword: "2" is treated like an empty value, with an error status and method 0, although 2 is
  // the code of MANUAL.
  const Case cases[] = {{"camera", 0, 1},
                        {"Camera,MANUAL", 0, 1},
                        {"MANUAL", 0, 2},
                        {"2", RAVZ_ST_DP_METHOD_MISSING, 0},
                        {"", RAVZ_ST_DP_METHOD_MISSING, 0}};
  for (const Case& c : cases) {
    RavGDPSetDist dist;
    // Starting from 3 shows that a failed read resets the method to 0 instead of leaving the old
    // one.
    ASSERT_EQ(dist.SetMethod(3), 0);
    EXPECT_EQ(ReadSet(&dist, std::string("[dist_method]\nMETHOD=") + c.value + "\n"), c.status) << c.value;
    EXPECT_EQ(dist.GetMethod(), c.method) << c.value;
    EXPECT_TRUE(dist.GetRecord(0)->bSet);  // the fix-up makes the default usable
  }
  // Without their method sections: the default methods and default records.
  RavGDPSetCL cl;
  EXPECT_EQ(ReadSet(&cl, "[OTHER]\nX=1\n"), RAVZ_ST_DP_METHOD_MISSING);
  EXPECT_EQ(cl.GetMethod(), 3);
  EXPECT_TRUE(cl.GetRecord(3)->bSet);
  EXPECT_EQ(cl.GetRecord(3)->LuminanceFact, 64);
  RavGDPSetDA da;
  EXPECT_EQ(ReadSet(&da, "[OTHER]\n"), RAVZ_ST_DP_METHOD_MISSING);
  EXPECT_EQ(da.GetMethod(), 6);
  // The colour limit's key is "Method".
  EXPECT_EQ(ReadSet(&cl, "[CL_METHOD]\nMETHOD=SET\n"), RAVZ_ST_DP_METHOD_MISSING);
  // Section names are found in any letter case, but the key must be spelled exactly.
  ASSERT_EQ(ReadSet(&cl, "[CL_METHOD]\nMethod=SET\n"), 0);
  RavZIniFileIO out;
  ASSERT_EQ(cl.WriteIni(&out), 0);
  EXPECT_EQ(RavGDPTestValue(&out, "CL_METHOD", "Method"), "SET");
  EXPECT_EQ(RavGDPTestValue(&out, "CL_METHOD", "METHOD"), "<missing>");
}

TEST(RavGDPSetText, ExportLayout) {
  RavGDPSetOF of;
  // The default OF set writes nothing, not even its method, while the default TMC set below writes
  // both its method and its record.
  EXPECT_EQ(WriteSet(of), "");
  ASSERT_EQ(of.SetMethod(2), 0);
  EXPECT_EQ(WriteSet(of), "[OF_METHOD]\r\nMETHOD=GREEN_ENHANCER\r\n");  // record 2 absent
  RavGDPOF identity;
  identity.bSet = true;
  ASSERT_EQ(of.SetRecord(2, &identity, false), 0);
  // Record 4 is present but not current, so it does not appear in the text below; record 2 does,
  // as a bare section header, since it holds nothing beyond the default values.
  ASSERT_EQ(of.SetRecord(4, &identity, false), 0);
  EXPECT_EQ(WriteSet(of), "[OF_METHOD]\r\nMETHOD=GREEN_ENHANCER\r\n[OF_GREEN_ENHANCER]\r\n");

  // Re-export replaces a method section where it stands.
  RavZIniFileIO ini;
  // Two sections differ only in letter case. Reading ignores case, but the write replaces just the
  // exact name: [tmc_method] keeps SET, [TMC_METHOD] changes from CAMERA to NONE in its place, and
  // the new [TMC_NONE] goes to the end.
  RavGDPTestReadText(&ini, "[A]\nx=1\n[tmc_method]\nMETHOD=SET\n[TMC_METHOD]\nMETHOD=CAMERA\n[B]\ny=2\n");
  RavGDPSetTmc tmc;
  ASSERT_EQ(tmc.WriteIni(&ini), 0);
  EXPECT_EQ(RavGDPTestWriteText(&ini),
            "[A]\r\nx=1\r\n[tmc_method]\r\nMETHOD=SET\r\n[TMC_METHOD]\r\nMETHOD=NONE\r\n[B]\r\ny=2\r\n"
            "[TMC_NONE]\r\nFactGrB=-999\r\nFactGbR=-999\r\n");

  // Shading and distortion records follow their tables: MANUAL first.
  RavGDPSetShad shad;
  RavGDPShad present;
  present.bSet = true;
  // Neither record is the current one (the method is 0); this set writes its present records
  // anyway, unlike the OF set above.
  ASSERT_EQ(shad.SetRecord(1, &present, false), 0);
  ASSERT_EQ(shad.SetRecord(2, &present, false), 0);
  const std::string text = WriteSet(shad);
  // Checked first because a section that is missing gives npos, the largest size_t, and the
  // comparison after it would then pass.
  ASSERT_NE(text.find("[SHAD_CAMERA]"), std::string::npos);
  EXPECT_LT(text.find("[SHAD_MANUAL]"), text.find("[SHAD_CAMERA]"));
}

TEST(RavGDPSetText, ValueRecords) {
  RavGDPSetTmc tmc;
  // The two factors are one group: with FactGbR missing, the valid FactGrB=5 is dropped as well
  // and both read 0.
  ReadSet(&tmc, "[TMC_METHOD]\nMETHOD=SET\n[TMC_SET]\nFactGrB=5\n");
  EXPECT_EQ(tmc.GetRecord(3)->FactGrB, 0);
  EXPECT_EQ(tmc.GetRecord(3)->FactGbR, 0);

  RavGDPSetDA da;
  ReadSet(&da, "[DA_LOWPASS]\nRapplicateRate=-2\nLowpassLevel=0\nDemosaicPrecision=1000\n[DA_BAYER]\n"
               "RapplicateRate=-1\n");
  EXPECT_EQ(da.GetRecord(3)->RapplicateRate, -1);
  EXPECT_EQ(da.GetRecord(3)->LowpassLevel, 1);
  EXPECT_EQ(da.GetRecord(3)->DemosaicPrecision, 800);
  EXPECT_TRUE(da.GetRecord(0)->bSet);

  RavGDPSetHotPixel hot;
  ReadSet(&hot, "[HOTPIXEL_L22]\nWhiteTh=0.9\nBlackTh=1.5\n");
  const RavGDPHotPixel& l22 = *hot.GetRecord(3);
  // BlackTh=1.5 is out of range and takes the valid WhiteTh=0.9 down with it, back to 1.0 and 0.0.
  EXPECT_EQ(l22.WhiteTh, 1.0);
  EXPECT_EQ(l22.BlackTh, 0.0);
  EXPECT_EQ(l22.AllowanceFact, 0.0);
  EXPECT_TRUE(hot.GetRecord(5)->bSet);  // L33 has no section
  EXPECT_EQ(hot.GetRecord(5)->WhiteTh, 1.0);

  RavGDPSetBrightness bright;
  ReadSet(&bright, "[DG_RELATIVE_CAMERA]\nBiasEV=11\nBiasEVAdjust=0.5\n"
                   "[DG_RELATIVE_CAMERA_AUTO]\nBiasEVAdjust=0.25\nFactPIPEC=0.5\n");
  EXPECT_TRUE(bright.GetRecord(0)->bSet);
  EXPECT_EQ(bright.GetRecord(0)->BiasEVAdjust, 0.0);  // the group fell back
  // The section exists, yet the automatic record stays absent. Its values are kept all the same,
  // and the second set shows that they are written out and read back while the record is absent.
  EXPECT_FALSE(bright.GetRecord(1)->bSet);
  RavGDPSetBrightness back;
  ReadSet(&back, WriteSet(bright));
  EXPECT_FALSE(back.GetRecord(1)->bSet);
  EXPECT_EQ(back.GetRecord(1)->BiasEVAdjust, 0.25);
  EXPECT_EQ(back.GetRecord(1)->FactPIPEC, 0.5);

  RavGDPSetTone tone;
  ReadSet(&tone, "[TONE_SET]\nBaseCurve=itu_r_bt709\n[TONE_CAMERA]\nBaseCurve=5\nContrast=nan\n");
  EXPECT_EQ(tone.GetRecord(2)->BaseCurve, 2);
  EXPECT_EQ(tone.GetRecord(1)->BaseCurve, 0);
  EXPECT_EQ(tone.GetRecord(1)->Contrast, 1.0);

  RavGDPSetCL cl;
  ReadSet(&cl, "[CL_NONE]\nExpandDynamicRange=6300\n[CL_SET]\nExpandDynamicRange=6300.5\n"
               "[CL_PRESET_HUESAVE_LOW]\nExpandDynamicRange=-inf\n");
  // 6300 itself is still accepted; 6300.5 is not clamped to it but gives 0.0, as does -inf.
  EXPECT_EQ(cl.GetRecord(0)->ExpandDynamicRange, 6300.0);
  EXPECT_EQ(cl.GetRecord(1)->ExpandDynamicRange, 0.0);
  EXPECT_EQ(cl.GetRecord(2)->ExpandDynamicRange, 0.0);

  RavGDPSetRotAffine rot;
  ReadSet(&rot, "[ROTAFFINE_NONE]\nShiftAng=3\nShiftAngDef=0\n[ROTAFFINE_MANUAL]\nShiftAng=nan\n");
  // For the same key, the number 3 and nan end differently: RAVG_DP_ANGLE_125 for the one,
  // RAVG_DP_ANGLE_47 for the other.
  EXPECT_EQ(rot.GetRecord(0)->ShiftAng, RAVG_DP_ANGLE_125);
  EXPECT_EQ(rot.GetRecord(0)->ShiftAngDef, RAVG_DP_ANGLE_20);
  EXPECT_TRUE(rot.GetRecord(0)->bRotateAng);  // missing switches read as on
  EXPECT_EQ(rot.GetRecord(1)->ShiftAng, RAVG_DP_ANGLE_47);

  RavGDPSetSat sat;
  // The last value is 10 and not 9 because a singular matrix is replaced by the identity: with 10
  // the determinant is -3, with 9 it would be 0.
  ReadSet(&sat, "[SAT_MANUAL]\nMatrixR=1,2,3\nMatrixG=4,5,6\nMatrixB=7,8,10\nManualSet=-3\n"
                "[SAT_MONO]\nMatrixR=0,0,0\nMatrixG=0,0,0\nMatrixB=0,0,0\n");
  const RavZMatrix3& m = sat.GetRecord(3)->Matrix;
  // "MatrixR" is m8, m5, m2; "MatrixG" m7, m4, m1; "MatrixB" m6, m3, m0.
  EXPECT_EQ(m.m[2][2], 1.0);
  EXPECT_EQ(m.m[1][2], 2.0);
  EXPECT_EQ(m.m[0][2], 3.0);
  EXPECT_EQ(m.m[2][1], 4.0);
  EXPECT_EQ(m.m[0][1], 6.0);
  EXPECT_EQ(m.m[2][0], 7.0);
  EXPECT_EQ(m.m[0][0], 10.0);
  // A ManualSet of -3 reads as 1.0, but a missing one reads as -1.0, which is left out again on
  // writing.
  EXPECT_EQ(sat.GetRecord(3)->ManualSet, 1.0);
  EXPECT_TRUE(sat.GetRecord(4)->Matrix.IsIdentity());  // singular
  EXPECT_EQ(sat.GetRecord(4)->ManualSet, -1.0);
  RavZIniFileIO out;
  ASSERT_EQ(sat.WriteIni(&out), 0);
  EXPECT_EQ(RavGDPTestValue(&out, "SAT_MANUAL", "ManualSet"), "1");
  EXPECT_EQ(RavGDPTestValue(&out, "SAT_MANUAL", "MatrixB"), "7,8,10");
  EXPECT_EQ(RavGDPTestValue(&out, "SAT_MONO", "ManualSet"), "<missing>");
}

TEST(RavGDPSetText, CurveRecords) {
  RavGDPSetNonLinear nl;
  // Each colour stands alone: red's single point makes no curve, blue has no keys, and green still
  // gets its two points.
  ReadSet(&nl, "[NL_SET]\nGNum=2\nGPoints=0,0,1,1\nRNum=1\nRPoints=0,0\n");
  const RavZCurveRGB& curves = nl.GetRecord(1)->Curves;
  EXPECT_EQ(curves.GetCurve(1).GetCount(), 2);  // green
  EXPECT_EQ(curves.GetCurve(0).GetCount(), 0);
  EXPECT_EQ(curves.GetCurve(2).GetCount(), 0);
  RavGDPSetNonLinear kept(nl);
  ReadSet(&kept, "[NL_SET]\nX=1\n");
  EXPECT_TRUE(kept.GetRecord(1)->bSet);
  EXPECT_EQ(kept.GetRecord(1)->Curves.GetCurve(1).GetCount(), 2);

  RavGDPSetUserTone ut;
  // Three points need six numbers and blue has five. The types 7 and -4 both read as 1, while 0 is
  // valid and stays.
  ReadSet(&ut, "[UTONE_MANUAL]\nCNVPOLYTYPE_G=7\nCNVPOLYTYPE_B=-4\nCNVPOLYTYPE_R=0\nCNVPOLYNUM_B=3\n"
               "CNVPOLY_B=0,0,0.5,0.5,1\nBkMode=VER23\n[UTONE_NONE]\nBkMode=ver4\n");
  const RavGDPUserTone& manual = *ut.GetRecord(1);
  EXPECT_EQ(manual.CNVPOLYTYPE_G, 1);
  EXPECT_EQ(manual.CNVPOLYTYPE_B, 1);
  EXPECT_EQ(manual.CNVPOLYTYPE_R, 0);
  ASSERT_EQ(manual.CNVPOLY_B.GetCount(), 2);  // a short list gives the identity
  EXPECT_EQ(manual.CNVPOLY_B.GetPoints()[1].x, 1.0);
  RavZIniFileIO out;
  ASSERT_EQ(ut.WriteIni(&out), 0);
  EXPECT_EQ(RavGDPTestValue(&out, "UTONE_NONE", "BkMode"), "VER4");
  EXPECT_EQ(RavGDPTestValue(&out, "UTONE_MANUAL", "BkMode"), "<missing>");

  RavGDPSetShad shad;
  RavGDPShad withCurve;
  const _RAVZVECTOR2 pts[2] = {{0, 1}, {1, 0.7}};
  ASSERT_EQ(withCurve.CNVPOLY_B.SetPoints(pts, 2, false), 0);
  ASSERT_EQ(shad.SetRecord(0, &withCurve, false), 0);
  // The same short list as for the user tone set, with another outcome: here the existing curve
  // stays, there the identity took its place.
  ReadSet(&shad, "[SHAD_NONE]\nCNVPOLYNUM_B=3\nCNVPOLY_B=0,0,0.5,0.5,1\nShadAng=0.01\nShadFactorAng=3\n");
  ASSERT_EQ(shad.GetRecord(0)->CNVPOLY_B.GetCount(), 2);  // a short list leaves the curve
  EXPECT_EQ(shad.GetRecord(0)->CNVPOLY_B.GetPoints()[1].y, 0.7);
  EXPECT_EQ(shad.GetRecord(0)->ShadAng, RAVG_DP_ANGLE_5);
  EXPECT_EQ(shad.GetRecord(0)->ShadFactorAng, 0.0);
}

// A count of 2^31 (or any count the values cannot back) is a short read:
// nothing is allocated for it and the curve is left as it was.
size_t g_ravGDPLargestRequest = 0;

bool RavGDPRecordRequest(size_t bytes) {
  if (bytes > g_ravGDPLargestRequest) g_ravGDPLargestRequest = bytes;
  // Returning false lets the allocation go ahead; the hook only notes the largest request.
  return false;
}

TEST(RavGDPSetText, HugeCurveCountsAllocateNothing) {
  g_ravGDPLargestRequest = 0;
  RavZBufferSetAllocFailHook(RavGDPRecordRequest);
  RavGDPSetUserTone ut;
  // 2147483648 is one more than an int32_t can hold. The 1073741824 below does fit, but at two
  // numbers a point it asks for 2147483648 of them, again one too many.
  ReadSet(&ut, "[UTONE_MANUAL]\nCNVPOLYNUM_B=2147483648\nCNVPOLY_B=0,0,1,1\nCNVPOLYNUM_G=-5\nCNVPOLY_G=0,0,1,1\n");
  RavGDPSetShad shad;
  ReadSet(&shad, "[SHAD_NONE]\nCNVPOLYNUM_R=1073741824\nCNVPOLY_R=0,0,1,1\n");
  // The hook is removed before the checks; left in place, it would go on seeing the requests of
  // later tests.
  RavZBufferSetAllocFailHook(nullptr);
  EXPECT_LT(g_ravGDPLargestRequest, 1u << 16);  // the read buffers, nothing sized by a count
  // Bad counts end as a short list does: the user tone curves have two points, while the shading
  // curve, empty before, stays empty.
  EXPECT_EQ(ut.GetRecord(1)->CNVPOLY_B.GetCount(), 2);
  EXPECT_EQ(ut.GetRecord(1)->CNVPOLY_G.GetCount(), 2);
  EXPECT_EQ(shad.GetRecord(0)->CNVPOLY_R.GetCount(), 0);
}

TEST(RavGDPSetText, KeywordTablesWriteAndReadEveryCode) {
  // The counts are written out by hand, so a keyword added to or removed from a table needs its
  // number changed here.
  struct Table {
    const RavZKeywordTable* table;
    int32_t count;
  };
  const Table tables[] = {{RavGKeywordTmcMethod, 4},        {RavGKeywordDAMethod, 11},       {RavGKeywordDCMethod, 4},
                          {RavGKeywordNLMethod, 2},         {RavGKeywordBrightnessMethod, 2}, {RavGKeywordWBMethod, 48},
                          {RavGKeywordSharpMethod, 15},     {RavGKeywordToneMethod, 22},     {RavGKeywordSatMethod, 13},
                          {RavGKeywordShadMethod, 5},       {RavGKeywordDistMethod, 4},      {RavGKeywordUserToneMethod, 2},
                          {RavGKeywordCLMethod, 5},         {RavGKeywordRBMethod, 4},        {RavGKeywordHotPixelMethod, 7},
                          {RavGKeywordRotAffineMethod, 2},  {RavGKeywordFCCMethod, 2},       {RavGKeywordUSMMethod, 2},
                          {RavGKeywordOFMethod, 7}};
  for (const Table& t : tables) {
    int32_t rows = 0;
    while (t.table[rows].name) ++rows;
    EXPECT_EQ(rows, t.count);
    EXPECT_EQ(t.table[rows].value, -1);
    // The codes 0 to count - 1 must each have a name and read back as themselves, which also rules
    // out one name for two codes.
    for (int32_t code = 0; code < t.count; ++code) {
      RavZIniFileIOSection s;
      ASSERT_EQ(s.SetKeyword("K", &code, 1, t.table), 0) << code;
      int32_t back = -1;
      ASSERT_EQ(s.GetKeyword("K", &back, t.table, 1), 1);
      EXPECT_EQ(back, code);
    }
  }
  RavZIniFileIOSection s;
  const int32_t code20 = 20;
  ASSERT_EQ(s.SetKeyword("K", &code20, 1, RavGKeywordWBMethod), 0);
  RavZString text;
  ASSERT_EQ(s.GetString("K", &text), 0);
  EXPECT_STREQ(static_cast<const char*>(text), "L_FLUORESCENT_DAYTIMEWHITE");
  const int32_t codes[2] = {1, 9};
  // One code without a name fails the whole call, although 1 has one, and the text stored under K
  // stays as it was.
  EXPECT_EQ(s.SetKeyword("K", codes, 2, RavGKeywordShadMethod), -1);  // 9 has no name
  ASSERT_EQ(s.GetString("K", &text), 0);
  EXPECT_STREQ(static_cast<const char*>(text), "L_FLUORESCENT_DAYTIMEWHITE");
}

}  // namespace
