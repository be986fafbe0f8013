// The value and curve sets beyond their conversion: the masked imports of a
// paste, the completion steps of a copy, the camera updates, the lens sets'
// equalities, and the text rules of the sets checked on the readers and
// writers.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "RavE/pipeline/RavERawInfo.h"
#include "RavGDPTestSupport.h"
#include "parameters/devparam/RavGDPSets.h"

namespace {

// Radians per degree, for the angle rules further down: the texts hold angles in radians, while
// the limits they are checked against are round degrees, such as 125 degrees, about 2.18.
constexpr double kImpDeg = 3.14159265358979323846 / 180.0;

// Builds a set the way a settings file would, so defaults, limits and filled-in records all pass
// through ReadIni. Its result is not looked at here; a failed read shows up only in the
// expectations of the calling test.
template <class Set>
Set ImpRead(const std::string& text) {
  Set set;
  RavZIniFileIO ini;
  RavGDPTestReadText(&ini, text);
  set.ReadIni(&ini);
  return set;
}

// The return path of ImpRead. The check has to be an EXPECT because the fatal ASSERT form cannot
// be used in a function that returns a value; the text is handed back even after a failed write.
template <class Set>
std::string ImpWrite(const Set& set) {
  RavZIniFileIO ini;
  EXPECT_EQ(set.WriteIni(&ini), 0);
  return RavGDPTestWriteText(&ini);
}

TEST(RavGDPSetsImport, DemosaicTakesFlaggedGroupsAndTheRateOnlyWhenNeitherIsAutomatic) {
  const RavGDPSetDA other = ImpRead<RavGDPSetDA>(
      "[DA_METHOD]\nMETHOD=TELMORAN18\n[DA_TELMORAN18]\nDemosaicPrecision=500\nRawNRLevel=30\nNR2Mode=TRUE\n"
      "LowpassLevel=3\nLPFLevel=9\nCromaNRVTMode=TRUE\nBandNRLevel=4\nRapplicateRate=64\nTitle=Theirs\n"
      "[DA_TELMORAN16]\nRapplicateRate=32\n");
  // The two rates are chosen as a pair: -1 (automatic) against the other's 64 in TELMORAN18, and
  // 16 against 32 in TELMORAN16, so one import shows both outcomes of the rate rule.
  RavGDPSetDA mine = ImpRead<RavGDPSetDA>(
      "[DA_METHOD]\nMETHOD=TELMORAN16\n[DA_TELMORAN18]\nRapplicateRate=-1\n[DA_TELMORAN16]\nRapplicateRate=16\n");
  // Copied before any import. It serves as the baseline for the no-flag call and later as a fresh
  // start for the lenient import, when mine has already changed.
  const RavGDPSetDA before(mine);
  // Nothing flagged: nothing happens, whatever else.
  EXPECT_EQ(mine.Import(&other, true, false, false, false, false, false, false), 0);
  EXPECT_TRUE(mine.IsEqual(&before));
  // The strict form takes the method; noise (f2) brings the NR2 mode, LPF
  // (f4) the VT mode; the rate only where neither record's is -1.
  ASSERT_EQ(mine.Import(&other, true, false, true, false, true, false, true), 0);
  EXPECT_EQ(mine.GetMethod(), RavGDPTypeDefine::DA_TELMORAN18);
  const RavGDPDA& r8 = *mine.GetRecord(RavGDPTypeDefine::DA_TELMORAN18);
  // The other holds 500, but the first group flag is off in this call, so the 800 that mine got
  // for its missing key stays.
  EXPECT_EQ(r8.DemosaicPrecision, 800);
  EXPECT_EQ(r8.RawNRLevel, 30);
  EXPECT_TRUE(r8.NR2Mode);
  // LowpassLevel stays at 1 and BandNRLevel below at 0 although the other has 3 and 4: switching
  // on noise and LPF does not carry these neighbouring levels along.
  EXPECT_EQ(r8.LowpassLevel, 1);
  EXPECT_EQ(r8.LPFLevel, 9);
  EXPECT_TRUE(r8.CromaNRVTMode);
  EXPECT_EQ(r8.BandNRLevel, 0);
  // The other's 64 is held back because this record is automatic; one -1 on either side is enough
  // to stop the rate.
  EXPECT_EQ(r8.RapplicateRate, -1);
  EXPECT_STREQ(static_cast<const char*>(r8.GetTitle()), "Theirs");
  // The import reaches records that neither set ends up using as its method: 16 and 32 are both
  // fixed rates, so 32 is taken.
  EXPECT_EQ(mine.GetRecord(RavGDPTypeDefine::DA_TELMORAN16)->RapplicateRate, 32);
  // The lenient form keeps the method.
  RavGDPSetDA lenient(before);
  ASSERT_EQ(lenient.Import(&other, false, true, false, false, false, false, false), 0);
  EXPECT_EQ(lenient.GetMethod(), RavGDPTypeDefine::DA_TELMORAN16);
  // Values go into the record of the same method, not into the selected one: the selection is
  // still TELMORAN16 while TELMORAN18 receives the 500.
  EXPECT_EQ(lenient.GetRecord(RavGDPTypeDefine::DA_TELMORAN18)->DemosaicPrecision, 500);
  // The other's method absent here: -1, nothing changed.
  RavGDPSetDA bare;
  const RavGDPSetDA bareBefore(bare);
  // All flags are on, so the refusal comes from the absent method alone. The comparison after it
  // shows that the call fails before writing anything, so a failed paste leaves no half-changed
  // set.
  EXPECT_EQ(bare.Import(&other, true, true, true, true, true, true, true), -1);
  EXPECT_TRUE(bare.IsEqual(&bareBefore));
  EXPECT_EQ(bare.Import(nullptr, true, true, false, false, false, false, false), -1);
}

TEST(RavGDPSetsImport, BrightnessToneAndUserTone) {
  // Brightness: only the non-automatic record takes values, and only with
  // the bias or adjustment flag; the automatic method is taken even absent.
  const RavGDPSetBrightness other = ImpRead<RavGDPSetBrightness>(
      "[DG_METHOD]\nMETHOD=RELATIVE_CAMERA_AUTO\n[DG_RELATIVE_CAMERA]\nBiasEV=2\nBiasEVAdjust=0.5\nFactPIPEC=0.3\n"
      "[DG_RELATIVE_CAMERA_AUTO]\nBiasEV=1\nBiasEVAdjust=-0.5\n");
  RavGDPSetBrightness mine = ImpRead<RavGDPSetBrightness>(
      "[DG_METHOD]\nMETHOD=RELATIVE_CAMERA\n[DG_RELATIVE_CAMERA]\nBiasEV=-1\n[DG_RELATIVE_CAMERA_AUTO]\nBiasEV=0\n");
  // The last two flags alone are not enough: the call succeeds with 0, yet even the method stays
  // at 0.
  EXPECT_EQ(mine.Import(&other, false, false, true, true), 0);
  EXPECT_EQ(mine.GetMethod(), 0);
  // The adjustment flag opens the import and the PIPEC value comes along. The bias flag is off, so
  // BiasEV keeps -1 instead of the other's 2.
  ASSERT_EQ(mine.Import(&other, false, true, true, false), 0);
  EXPECT_EQ(mine.GetMethod(), 1);
  EXPECT_EQ(mine.GetRecord(0)->BiasEV, -1.0);
  EXPECT_EQ(mine.GetRecord(0)->BiasEVAdjust, 0.5);
  EXPECT_EQ(mine.GetRecord(0)->FactPIPEC, 0.3);
  // Record 1 is the automatic one: it keeps 0.0 against the other's -0.5, even though its method
  // has just become the selected one.
  EXPECT_EQ(mine.GetRecord(1)->BiasEVAdjust, 0.0);
  // No section for the automatic record here. The demosaic set answers -1 when the other's method
  // is absent; this set returns 0 and switches to method 1 anyway.
  RavGDPSetBrightness absent = ImpRead<RavGDPSetBrightness>("[DG_METHOD]\nMETHOD=RELATIVE_CAMERA\n");
  EXPECT_EQ(absent.Import(&other, true, true, true, true), 0);
  EXPECT_EQ(absent.GetMethod(), 1);

  // Tone: the camera records are never taken; the new-tone-mode flag stays
  // this record's, the use-camera-tone flag comes with the record.
  const RavGDPSetTone tone = ImpRead<RavGDPSetTone>(
      "[TONE_METHOD]\nMETHOD=PRESET_HIGH\n[TONE_PRESET_HIGH]\nContrast=2\nContrastGamma=3\nbUseCameraTone=TRUE\n"
      "[TONE_CAMERA_PRESET_LOW]\nContrast=4\n[TONE_CAMERA]\nContrast=4\n");
  // The camera sections are present but empty, so their records exist with Contrast 1.0. The later
  // checks can then tell a skipped import from a missing record.
  RavGDPSetTone t = ImpRead<RavGDPSetTone>(
      "[TONE_METHOD]\nMETHOD=NONE\n[TONE_PRESET_HIGH]\nbNewToneMode=TRUE\n[TONE_CAMERA_PRESET_LOW]\n"
      "[TONE_CAMERA]\n");
  ASSERT_EQ(t.Import(&tone, true, false, false, false), 0);
  EXPECT_EQ(t.GetMethod(), RavGDPTypeDefine::TONE_PRESET_HIGH);
  const RavGDPTone& high = *t.GetRecord(RavGDPTypeDefine::TONE_PRESET_HIGH);
  EXPECT_EQ(high.Contrast, 2.0);
  // Only the first group flag is on, so Contrast moves from the other while its ContrastGamma of 3
  // is left behind.
  EXPECT_EQ(high.ContrastGamma, 1.0);
  // TRUE comes from this set's own text; the other's text never mentions the key. A plain copy of
  // the whole record would lose it.
  EXPECT_TRUE(high.bNewToneMode);
  EXPECT_TRUE(high.bUseCameraTone);
  EXPECT_EQ(t.GetRecord(RavGDPTypeDefine::TONE_CAMERA_PRESET_LOW)->Contrast, 1.0);
  EXPECT_EQ(t.GetRecord(RavGDPTypeDefine::TONE_CAMERA)->Contrast, 1.0);

  // User tone: curves with their types; the level (and mode) only with its
  // flag.
  const RavGDPSetUserTone ut = ImpRead<RavGDPSetUserTone>(
      "[UTONE_METHOD]\nMETHOD=MANUAL\n[UTONE_MANUAL]\nBkLevel=30\nBkMode=VER4\nCNVPOLYNUM_G=3\n"
      "CNVPOLY_G=0,0,0.5,0.7,1,1\nCNVPOLYTYPE_G=0\n");
  RavGDPSetUserTone u = ImpRead<RavGDPSetUserTone>("[UTONE_METHOD]\nMETHOD=NONE\n[UTONE_MANUAL]\nBkLevel=5\n");
  // Taken before u is changed, so both flags can be tried separately from the same starting state.
  RavGDPSetUserTone v(u);
  // The values that travel with the curves (never in the text).
  RavGDPSetUserTone withExtra(ut);
  // CurveExtra has to be set in memory, since reading a text cannot supply it. The write accessor
  // is used on a copy because ut is const.
  withExtra.GetRecordForWrite(1)->CurveExtra = {7, 8, 9, 10};
  ASSERT_EQ(u.Import(&withExtra, true, false), 0);
  EXPECT_EQ(u.GetRecord(1)->CNVPOLY_G.GetCount(), 3);
  EXPECT_EQ(u.GetRecord(1)->CNVPOLYTYPE_G, 0);
  EXPECT_EQ(u.GetRecord(1)->BkLevel, 5);
  EXPECT_EQ(u.GetRecord(1)->BkMode, 0);
  EXPECT_EQ(u.GetRecord(1)->CurveExtra[3], 10);
  // The mirror case of the import into u: level 30 and mode VER4, read as 1, arrive, while the
  // curve keeps its 2 points and CurveExtra stays at -1.
  ASSERT_EQ(v.Import(&withExtra, false, true), 0);
  EXPECT_EQ(v.GetRecord(1)->CurveExtra[0], -1);
  EXPECT_EQ(v.GetRecord(1)->CNVPOLY_G.GetCount(), 2);
  EXPECT_EQ(v.GetRecord(1)->BkLevel, 30);
  EXPECT_EQ(v.GetRecord(1)->BkMode, 1);
}

TEST(RavGDPSetsImport, ColourLimitHotPixelAndUnsharpMask) {
  const RavGDPSetCL other = ImpRead<RavGDPSetCL>(
      "[CL_METHOD]\nMethod=SET\n[CL_SET]\nLuminanceFact=10\nHueFact=20\nExpandDynamicRange=-1\n"
      "bHilightColorRecover=TRUE\n");
  RavGDPSetCL mine = ImpRead<RavGDPSetCL>("[CL_METHOD]\nMethod=NONE\n[CL_SET]\nExpandDynamicRange=300\n");
  ASSERT_EQ(mine.Import(&other, true, false, false, true), 0);
  const RavGDPCL& r = *mine.GetRecord(RavGDPTypeDefine::CL_SET);
  EXPECT_EQ(r.LuminanceFact, 10);
  // The other's 20 is not taken because its group is not flagged; 128 is what this record holds
  // when the key is missing.
  EXPECT_EQ(r.HueFact, 128);
  // Without this exception a paste would replace a fixed range of 300 by the automatic marker -1.
  EXPECT_EQ(r.ExpandDynamicRange, 300.0);  // the other's is automatic
  EXPECT_TRUE(r.bHilightColorRecover);      // taken whatever the flags
  const RavGDPSetHotPixel hot = ImpRead<RavGDPSetHotPixel>(
      "[HOTPIXEL_METHOD]\nMETHOD=L22\n[HOTPIXEL_L22]\nWhiteTh=0.5\nBlackTh=0.25\nAllowanceFact=0.125\n");
  // There is no L22 section in this text, yet the import can fill record 3, because reading leaves
  // a set record even for a missing section.
  RavGDPSetHotPixel h = ImpRead<RavGDPSetHotPixel>("[HOTPIXEL_METHOD]\nMETHOD=NONE\n");
  ASSERT_EQ(h.Import(&hot, false, true, false), 0);
  EXPECT_EQ(h.GetMethod(), 3);
  EXPECT_EQ(h.GetRecord(3)->WhiteTh, 1.0);
  EXPECT_EQ(h.GetRecord(3)->BlackTh, 0.25);
  const RavGDPSetUSM usm =
      ImpRead<RavGDPSetUSM>("[USM_METHOD]\nMETHOD=MANUAL\n[USM_MANUAL]\nFACTOR=200\nRADIUS=2\nTHRESHOLD=0.5\n");
  RavGDPSetUSM u = ImpRead<RavGDPSetUSM>("[USM_METHOD]\nMETHOD=NONE\n[USM_MANUAL]\n");
  // The middle flag is off, so RADIUS stays at 0.6 instead of the other's 2, while the factor and
  // the threshold on either side of it are taken.
  ASSERT_EQ(u.Import(&usm, true, false, true), 0);
  EXPECT_EQ(u.GetRecord(1)->FACTOR, 200);
  EXPECT_EQ(u.GetRecord(1)->RADIUS, 0.6);
  EXPECT_EQ(u.GetRecord(1)->THRESHOLD, 0.5);
}

TEST(RavGDPSetsImport, LensSetsKeepTheirDefaultAnglesAndCompareEffectively) {
  const RavGDPSetShad shad = ImpRead<RavGDPSetShad>(
      "[SHAD_METHOD]\nMETHOD=COS4ANG\n[SHAD_COS4ANG]\nShadAng=0.5\nShadAngDef=0.6\nShadFactorAng=1\nTitle=T\n");
  RavGDPSetShad s = ImpRead<RavGDPSetShad>("[SHAD_METHOD]\nMETHOD=NONE\n[SHAD_COS4ANG]\nShadAngDef=1.0\n");
  // This import has no group flags: angle, factor and title all come over together, and only the
  // default angle is held back.
  ASSERT_EQ(s.Import(&shad), 0);
  EXPECT_EQ(s.GetMethod(), RavGDPTypeDefine::SHAD_COS4ANG);
  EXPECT_EQ(s.GetRecord(4)->ShadAng, 0.5);
  EXPECT_EQ(s.GetRecord(4)->ShadFactorAng, 1.0);
  // The other's default is 0.6. Each set keeps its own, so a paste changes the angle in use but
  // not the value this set treats as its default.
  EXPECT_EQ(s.GetRecord(4)->ShadAngDef, 1.0);
  EXPECT_STREQ(static_cast<const char*>(s.GetRecord(4)->GetTitle()), "T");
  // Without a COS4ANG section there is no record to receive the other's method, and the import is
  // refused.
  RavGDPSetShad noCos = ImpRead<RavGDPSetShad>("[SHAD_METHOD]\nMETHOD=NONE\n");
  EXPECT_EQ(noCos.Import(&shad), -1);

  const RavGDPSetRotAffine rot = ImpRead<RavGDPSetRotAffine>(
      "[ROTAFFINE_METHOD]\nMETHOD=MANUAL\n[ROTAFFINE_MANUAL]\nRotateAng=0.2\nShiftAng=1.0\nShiftAngDef=1.1\n");
  // The two records get different defaults, 0.5 and 0.4, so the checks notice if the other's 1.1
  // lands in either of them or if one record's default is copied to the other.
  RavGDPSetRotAffine r = ImpRead<RavGDPSetRotAffine>(
      "[ROTAFFINE_METHOD]\nMETHOD=NONE\n[ROTAFFINE_MANUAL]\nShiftAngDef=0.5\n[ROTAFFINE_NONE]\nShiftAngDef=0.4\n");
  ASSERT_EQ(r.Import(&rot), 0);
  EXPECT_EQ(r.GetRecord(1)->RotateAng, 0.2);
  EXPECT_EQ(r.GetRecord(1)->ShiftAng, 1.0);
  EXPECT_EQ(r.GetRecord(1)->ShiftAngDef, 0.5);
  EXPECT_EQ(r.GetRecord(0)->ShiftAngDef, 0.4);

  // Both on NONE and differing only in record 1: effectively equal, not
  // all-equal.  An angle differing while rotation is off is not effective.
  RavGDPSetRotAffine a = ImpRead<RavGDPSetRotAffine>("[ROTAFFINE_METHOD]\nMETHOD=NONE\n[ROTAFFINE_MANUAL]\n");
  RavGDPSetRotAffine b = ImpRead<RavGDPSetRotAffine>(
      "[ROTAFFINE_METHOD]\nMETHOD=NONE\n[ROTAFFINE_MANUAL]\nRotateAng=0.3\n");
  EXPECT_TRUE(a.IsEffectiveEqual(&b));
  EXPECT_FALSE(a.IsAllEqual(&b));
  // IsEqual sides with the strict comparison here, so code that wants to ignore unused records has
  // to call IsEffectiveEqual.
  EXPECT_FALSE(a.IsEqual(&b));
  // Both sets use MANUAL, so record 1 does count now. The angles 0.3 and 0.1 are still ignored
  // because bRotateAng is off in both.
  RavGDPSetRotAffine c = ImpRead<RavGDPSetRotAffine>(
      "[ROTAFFINE_METHOD]\nMETHOD=MANUAL\n[ROTAFFINE_MANUAL]\nbRotateAng=FALSE\nRotateAng=0.3\n");
  RavGDPSetRotAffine d = ImpRead<RavGDPSetRotAffine>(
      "[ROTAFFINE_METHOD]\nMETHOD=MANUAL\n[ROTAFFINE_MANUAL]\nbRotateAng=FALSE\nRotateAng=0.1\n");
  EXPECT_TRUE(c.IsEffectiveEqual(&d));
  EXPECT_FALSE(c.IsAllEqual(&d));

  // Completion: the template's merge, then record 0 becomes the other's.
  RavGDPSetRotAffine e = ImpRead<RavGDPSetRotAffine>(
      "[ROTAFFINE_METHOD]\nMETHOD=NONE\n[ROTAFFINE_NONE]\nbRotateAng=FALSE\nRotateAng=0.1\n");
  ASSERT_EQ(e.CopyFrom(&r), 0);
  // Record 0 of e had its own values, rotation off and angle 0.1. They are replaced completely,
  // even though the section was present in e's text.
  EXPECT_TRUE(e.GetRecord(0)->IsAllEqual(*r.GetRecord(0)));
  EXPECT_EQ(e.CopyFrom(nullptr), -1);
}

TEST(RavGDPSetsImport, DemosaicCompletionSwitchesTheNoiseModesOn) {
  const RavGDPSetDA d = ImpRead<RavGDPSetDA>(
      "[DA_METHOD]\nMETHOD=TELMORAN16\n[DA_TELMORAN16]\nCromaNRVTMode=TRUE\nNR2Mode=TRUE\nCromaNRVer5Mode=TRUE\n"
      "[DA_TELMORAN17]\nCromaNRVTMode=TRUE\nNR2Mode=TRUE\nCromaNRVer5Mode=TRUE\n");
  // Both target records lack the three mode keys. They differ in that TELMORAN17 already carries
  // levels, LPFLevel 3 and RawNRLevel 4, and is not the selected method.
  RavGDPSetDA mine = ImpRead<RavGDPSetDA>(
      "[DA_METHOD]\nMETHOD=TELMORAN16\n[DA_TELMORAN16]\n[DA_TELMORAN17]\nLPFLevel=3\nRawNRLevel=4\n");
  ASSERT_EQ(mine.CopyFrom(&d), 0);
  const RavGDPDA& r6 = *mine.GetRecord(6);
  EXPECT_TRUE(r6.CromaNRVTMode && r6.NR2Mode && r6.CromaNRVer5Mode);
  const RavGDPDA& r7 = *mine.GetRecord(7);
  // The source has all three modes on in this record too, but here none is switched on: completion
  // does not simply copy the modes across.
  EXPECT_FALSE(r7.CromaNRVTMode || r7.NR2Mode || r7.CromaNRVer5Mode);
}

TEST(RavGDPSetsImport, CameraUpdates) {
  // Tone: without the camera's setting the camera records go; a camera
  // method falls back to PRESET_MID when present, else NONE.
  const char* tone = "[TONE_METHOD]\nMETHOD=CAMERA_PRESET_LOW\n[TONE_CAMERA]\n[TONE_CAMERA_PRESET_LOW]\n";
  RavGDPSetTone t = ImpRead<RavGDPSetTone>(std::string(tone) + "[TONE_PRESET_MID]\n");
  EXPECT_EQ(t.ApplyCameraInfo(nullptr), 0);
  EXPECT_EQ(t.GetMethod(), RavGDPTypeDefine::TONE_PRESET_MID);
  // Dropping a camera record clears its bSet mark; GetRecord still returns the record, so callers
  // must test bSet and not only the pointer.
  EXPECT_FALSE(t.GetRecord(RavGDPTypeDefine::TONE_CAMERA)->bSet);
  RavGDPSetTone t0 = ImpRead<RavGDPSetTone>(tone);
  t0.ApplyCameraInfo(nullptr);
  EXPECT_EQ(t0.GetMethod(), RavGDPTypeDefine::TONE_NONE);
  RavERawInfo raw;
  raw.m_contrastLevel.SetInt(2);
  RavGDPSetTone kept = ImpRead<RavGDPSetTone>(tone);
  kept.ApplyCameraInfo(&raw);
  EXPECT_EQ(kept.GetMethod(), RavGDPTypeDefine::TONE_CAMERA_PRESET_LOW);
  EXPECT_TRUE(kept.GetRecord(RavGDPTypeDefine::TONE_CAMERA)->bSet);

  // Saturation: the same with the CAMERA record and PRESET_MID (9).
  const char* sat = "[SAT_METHOD]\nMETHOD=CAMERA\n[SAT_CAMERA]\n";
  RavGDPSetSat s = ImpRead<RavGDPSetSat>(std::string(sat) + "[SAT_PRESET_MID]\n");
  // raw carries a contrast setting by now but no saturation, so it acts like a null pointer for
  // this set. The saturation level must therefore not be set before this call.
  s.ApplyCameraInfo(&raw);  // no saturation setting
  EXPECT_EQ(s.GetMethod(), RavGDPTypeDefine::SAT_PRESET_MID);
  RavGDPSetSat s0 = ImpRead<RavGDPSetSat>(sat);
  s0.ApplyCameraInfo(nullptr);
  EXPECT_EQ(s0.GetMethod(), RavGDPTypeDefine::SAT_NONE);
  raw.m_saturationLevel.SetLevel06(4);
  RavGDPSetSat s1 = ImpRead<RavGDPSetSat>(sat);
  s1.ApplyCameraInfo(&raw);
  EXPECT_EQ(s1.GetMethod(), RavGDPTypeDefine::SAT_CAMERA);

  // Demosaic: every rate becomes automatic unless the camera gives its own.
  RavGDPSetDA da = ImpRead<RavGDPSetDA>("[DA_METHOD]\nMETHOD=TELMORAN18\n[DA_TELMORAN18]\nRapplicateRate=64\n");
  // A null camera is an error for the demosaic set, whereas the tone set above accepts it with 0
  // as a camera without settings.
  EXPECT_EQ(da.ApplyCameraInfo(nullptr), -1);
  // The non-zero case has to run first: the call with 0 overwrites the 64 that this check relies
  // on.
  raw.m_int32b.SetInt(1);
  ASSERT_EQ(da.ApplyCameraInfo(&raw), 0);
  EXPECT_EQ(da.GetRecord(8)->RapplicateRate, 64);
  raw.m_int32b.SetInt(0);
  ASSERT_EQ(da.ApplyCameraInfo(&raw), 0);
  for (uint32_t i = 0; i < 11; ++i) EXPECT_EQ(da.GetRecord(i)->RapplicateRate, -1);

  // Brightness: the automatic record takes the camera's bias and PIPEC
  // values and keeps its adjustment.
  RavGDPSetBrightness mine = ImpRead<RavGDPSetBrightness>(
      "[DG_METHOD]\nMETHOD=RELATIVE_CAMERA\n[DG_RELATIVE_CAMERA_AUTO]\nBiasEVAdjust=0.25\n");
  const RavGDPSetBrightness none = ImpRead<RavGDPSetBrightness>("[DG_METHOD]\nMETHOD=RELATIVE_CAMERA\n");
  // 1 means that the camera set has no automatic record to offer, as distinct from -1 for a null
  // argument. Callers have to tell these two from success, which is 0.
  EXPECT_EQ(mine.UpdateFromCamera(&none), 1);
  const RavGDPSetBrightness camera = ImpRead<RavGDPSetBrightness>(
      "[DG_METHOD]\nMETHOD=RELATIVE_CAMERA\n[DG_RELATIVE_CAMERA_AUTO]\nBiasEV=1.5\nBiasEVAdjust=-1\nFactPIPEC=0.5\n"
      "MethodPIPEC=1\nTitle=Cam\n");
  // The camera's selected method is RELATIVE_CAMERA, yet its automatic record is the one read: the
  // update depends on that record being present, not on the method.
  ASSERT_EQ(mine.UpdateFromCamera(&camera), 0);
  const RavGDPBrightness& r1 = *mine.GetRecord(1);
  EXPECT_TRUE(r1.bSet);
  EXPECT_EQ(r1.BiasEV, 1.5);
  EXPECT_EQ(r1.BiasEVAdjust, 0.25);
  EXPECT_EQ(r1.FactPIPEC, 0.5);
  EXPECT_EQ(r1.MethodPIPEC, 1);
  EXPECT_STREQ(static_cast<const char*>(r1.GetTitle()), "Cam");
  EXPECT_EQ(mine.UpdateFromCamera(nullptr), -1);
}

// The text rules of the sets, on the readers and writers of the sets
// themselves: one row per rule, checked on what was read or written.
TEST(RavGDPSetsImport, TextRulesOfTheSets) {
  // Each check is a function without a result, so a fatal ASSERT inside it leaves only that row
  // and the remaining rows still run.
  struct Row {
    const char* rule;
    std::function<void()> check;
  };
  const Row rows[] = {
      {"DA missing: TELMORAN16 with its defaults",
       [] {
         const RavGDPSetDA d = ImpRead<RavGDPSetDA>("[OTHER]\n");
         EXPECT_EQ(d.GetMethod(), 6);
         RavGDPDA expected;
         // A default-built record is not marked as set, while the one that reading fills in is;
         // the mark is added so the expected record matches in that respect too.
         expected.bSet = true;
         EXPECT_TRUE(d.GetRecord(6)->IsEqual(expected));
       }},
      {"precision 1000 reads 800, rate -2 reads -1",
       [] {
         const RavGDPSetDA d =
             ImpRead<RavGDPSetDA>("[DA_METHOD]\nMETHOD=BAYER\n[DA_BAYER]\nDemosaicPrecision=1000\nRapplicateRate=-2\n");
         EXPECT_EQ(d.GetRecord(0)->DemosaicPrecision, 800);
         EXPECT_EQ(d.GetRecord(0)->RapplicateRate, -1);
       }},
      {"FactGrB 1000 makes both factors 0",
       [] {
         const RavGDPSetTmc t = ImpRead<RavGDPSetTmc>("[TMC_METHOD]\nMETHOD=SET\n[TMC_SET]\nFactGrB=1000\nFactGbR=5\n");
         EXPECT_EQ(t.GetRecord(3)->FactGrB, 0);
         // FactGbR=5 was acceptable by itself; the out-of-range partner discards it, so the two
         // factors are accepted or dropped as a pair.
         EXPECT_EQ(t.GetRecord(3)->FactGbR, 0);
         EXPECT_TRUE(t.GetRecord(0)->bSet);  // TMC_NONE filled in
         EXPECT_EQ(t.GetRecord(4), nullptr);
       }},
      {"BiasEV 11 zeroes all four, record set",
       [] {
         const RavGDPSetBrightness b = ImpRead<RavGDPSetBrightness>(
             "[DG_METHOD]\nMETHOD=RELATIVE_CAMERA\n[DG_RELATIVE_CAMERA]\nBiasEV=11\nBiasEVAdjust=0.5\nFactPIPEC=0.5\n");
         const RavGDPBrightness& r = *b.GetRecord(0);
         EXPECT_TRUE(r.bSet);
         // One sum covers all four fields. Had only BiasEV been reset, the remaining 0.5 and 0.5
         // would give 1.0.
         EXPECT_EQ(r.BiasEV + r.BiasEVAdjust + r.FactPIPEC + r.MethodPIPEC, 0.0);
       }},
      {"ShadAng 3.0 reads 125 degrees, ShiftAng 0.1 reads 20 degrees, switches default on",
       [] {
         const RavGDPSetShad s = ImpRead<RavGDPSetShad>("[SHAD_METHOD]\nMETHOD=NONE\n[SHAD_SET]\nShadAng=3.0\n");
         // 3.0 radians is about 172 degrees and comes back as 125. The small tolerance absorbs
         // rounding in the degree conversion.
         EXPECT_NEAR(s.GetRecord(3)->ShadAng, 125 * kImpDeg, 1e-12);
         const RavGDPSetRotAffine r =
             ImpRead<RavGDPSetRotAffine>("[ROTAFFINE_METHOD]\nMETHOD=NONE\n[ROTAFFINE_MANUAL]\nShiftAng=0.1\n");
         // Here the value is too small: 0.1 radians is about 5.7 degrees and is read as 20.
         EXPECT_NEAR(r.GetRecord(1)->ShiftAng, 20 * kImpDeg, 1e-12);
         EXPECT_TRUE(r.GetRecord(1)->bRotateAng);
         EXPECT_TRUE(r.GetRecord(1)->bAffine);
       }},
      {"WhiteTh 1.5 makes (1, 0, 0); a missing section still gives a set record",
       [] {
         const RavGDPSetHotPixel h = ImpRead<RavGDPSetHotPixel>(
             "[HOTPIXEL_METHOD]\nMETHOD=L11\n[HOTPIXEL_L11]\nWhiteTh=1.5\nBlackTh=0.5\n");
         EXPECT_EQ(h.GetRecord(1)->WhiteTh, 1.0);
         // BlackTh=0.5 is lost as well: one bad threshold resets the whole group.
         EXPECT_EQ(h.GetRecord(1)->BlackTh, 0.0);
         EXPECT_TRUE(h.GetRecord(3)->bSet);
       }},
      {"RADIUS 0.1 reads 0.6",
       [] {
         const RavGDPSetUSM u = ImpRead<RavGDPSetUSM>("[USM_METHOD]\nMETHOD=MANUAL\n[USM_MANUAL]\nRADIUS=0.1\n");
         EXPECT_EQ(u.GetRecord(1)->RADIUS, 0.6);
       }},
      {"ManualSet -2 reads 1.0; missing stays -1 and is not written",
       [] {
         const RavGDPSetSat s = ImpRead<RavGDPSetSat>(
             "[SAT_METHOD]\nMETHOD=MANUAL\n[SAT_MANUAL]\nManualSet=-2\n[SAT_MONO]\n");
         EXPECT_EQ(s.GetRecord(3)->ManualSet, 1.0);
         // -1 marks a value that was never given, which is why the bad -2 is turned into 1.0 and
         // not into -1. Writing skips the marker, so a round trip does not invent a setting.
         EXPECT_EQ(s.GetRecord(4)->ManualSet, -1.0);
         RavZIniFileIO out;
         ASSERT_EQ(s.WriteIni(&out), 0);
         EXPECT_EQ(RavGDPTestValue(&out, "SAT_MONO", "ManualSet"), "<missing>");
       }},
      {"the colour limit's method key is Method",
       [] {
         const RavGDPSetCL c = ImpRead<RavGDPSetCL>("[CL_METHOD]\nMethod=SET\n");
         EXPECT_EQ(c.GetMethod(), 1);
         // The search is case-sensitive, so METHOD=SET, the spelling of the other sets, would not
         // pass.
         EXPECT_NE(ImpWrite(c).find("Method=SET"), std::string::npos);
       }},
      {"OF NONE writes nothing; an identity record writes an empty section",
       [] {
         EXPECT_EQ(ImpWrite(ImpRead<RavGDPSetOF>("[OF_METHOD]\nMETHOD=NONE\n")), "");
         // 1,0,0 is the first row of the identity matrix and the other rows are left out, so the
         // record holds no change to the colours.
         const std::string text =
             ImpWrite(ImpRead<RavGDPSetOF>("[OF_METHOD]\nMETHOD=EURO_SEPIA\n[OF_EURO_SEPIA]\nMatrixR=1,0,0\n"));
         // The section must survive although it has no keys, since its presence is what tells a
         // reader that the record exists.
         EXPECT_NE(text.find("[OF_EURO_SEPIA]"), std::string::npos) << text;
         EXPECT_EQ(text.find("Matrix"), std::string::npos) << text;
       }},
  };
  for (const Row& row : rows) {
    // The rule's text is attached to each failure inside this row, and the scope ends with the
    // loop pass, so it does not leak into the next one.
    SCOPED_TRACE(row.rule);
    row.check();
  }
}

}  // namespace
