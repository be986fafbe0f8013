// The raw-read contributions of the value and curve sets: the group each
// set writes for its methods (read from parameter text, with and without a
// camera description) and the development cache key they feed.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "RavE/pipeline/RavERawInfo.h"
#include "RavGDPTestSupport.h"
#include "RavZ/foundation/RavZCacheManKey.h"
#include "parameters/develop/RavBRawReadParam.h"
#include "parameters/devparam/RavGDPSets.h"
#include "parameters/devparam/RavGDevelopParam.h"

namespace {

constexpr double kConvDeg = 3.14159265358979323846 / 180.0;

template <class Set>
Set ConvRead(const std::string& text) {
  Set set;
  RavZIniFileIO ini;
  RavGDPTestReadText(&ini, text);
  set.ReadIni(&ini);
  return set;
}

// The set read from text converted into a default record.
template <class Set>
RavBRawReadParam ConvMake(const std::string& text, const RavERawInfo* raw = nullptr, int16_t expect = 0) {
  const Set set = ConvRead<Set>(text);
  RavBRawReadParam p;
  EXPECT_EQ(set.MakeUpRawReadParam(&p, raw, nullptr), expect) << text;
  return p;
}

TEST(RavGDPSetsConvert, DemosaicDirectionAndGreenBalance) {
  struct DA {
    const char* text;
    int32_t code;
    int32_t level1, level2, raw, raw2;
  };
  const DA cases[] = {
      {"[DA_METHOD]\nMETHOD=LOWPASS\n[DA_LOWPASS]\nLowpassLevel=2\n", 3, 100, 150, 0, 0},
      {"[DA_METHOD]\nMETHOD=LOWPASS\n[DA_LOWPASS]\nLowpassLevel=3\n", 5, 100, 150, 0, 0},
      {"[DA_METHOD]\nMETHOD=BAYER\n", 9, 100, 150, 0, 0},
      {"[DA_METHOD]\nMETHOD=TELMORAN15\n[DA_TELMORAN15]\nDemosaicPrecision=800\nRawNRLevel=7\n", 201, 199, 149, 7,
       0},
      // The second raw noise mode moves the raw level into the second one.
      {"[DA_METHOD]\nMETHOD=TELMORAN16\n[DA_TELMORAN16]\nRawNRLevel=40\nNR2Mode=TRUE\n", 203, 199, 149, 0, 40},
      {"[DA_METHOD]\nMETHOD=JPEG\n[DA_JPEG]\nDemosaicPrecision=999\n", 203, 0, 0, 0, 0},
      {"[DA_METHOD]\nMETHOD=TELMORAN18\n[DA_TELMORAN18]\nDemosaicPrecision=0\nRapplicateRate=64\n", 207, 999, 749,
       0, 0},
      {"[DA_METHOD]\nMETHOD=TELMORAN20\n", 300, 100, 150, 0, 0},
  };
  for (const DA& c : cases) {
    const RavBRawReadParam p = ConvMake<RavGDPSetDA>(c.text);
    int32_t l1 = -5, l2 = -5, raw = -5, raw2 = -5, rate = -5;
    EXPECT_EQ(p.GetDA(&l1, nullptr, &l2, &raw, nullptr, nullptr, &rate, nullptr, &raw2, nullptr), c.code) << c.text;
    EXPECT_EQ(l1, c.level1) << c.text;
    EXPECT_EQ(l2, c.level2) << c.text;
    EXPECT_EQ(raw, c.raw) << c.text;
    EXPECT_EQ(raw2, c.raw2) << c.text;
    EXPECT_EQ(rate, c.code == 207 ? 64 : (c.code == 203 ? -1 : 128)) << c.text;
  }
  // FIX passes 1; without a method section FIXAVG passes 3.
  EXPECT_EQ(ConvMake<RavGDPSetDC>("[ZC_METHOD]\nMETHOD=FIX\n").GetDC(), 1);
  EXPECT_EQ(ConvMake<RavGDPSetDC>("[OTHER]\n").GetDC(), 3);
  EXPECT_EQ(ConvMake<RavGDPSetDC>("[ZC_METHOD]\nMETHOD=NONE\n").GetDC(), 0);
  // Tmc: (4, G(r)B, G(b)R) for the methods with values; NONE switches off.
  int32_t mode = 0, a = 0, b = 0;
  EXPECT_EQ(ConvMake<RavGDPSetTmc>("[TMC_METHOD]\nMETHOD=SET\n[TMC_SET]\nFactGrB=12\nFactGbR=-7\n")
                .GetTmc(&mode, &a, &b),
            2);
  EXPECT_EQ(mode, 4);
  EXPECT_EQ(a, 12);
  EXPECT_EQ(b, -7);
  EXPECT_EQ(ConvMake<RavGDPSetTmc>("[TMC_METHOD]\nMETHOD=NONE\n").GetTmc(nullptr, nullptr, nullptr), 0);
}

TEST(RavGDPSetsConvert, BrightnessToneAndUserTone) {
  // Gain 2^(bias + adjustment) with method 3, for either brightness method.
  for (const char* method : {"RELATIVE_CAMERA", "RELATIVE_CAMERA_AUTO"}) {
    const std::string text = std::string("[DG_METHOD]\nMETHOD=") + method + "\n[DG_" + method +
                             "]\nBiasEV=1\nBiasEVAdjust=-0.5\nFactPIPEC=0.25\nMethodPIPEC=1\n";
    double gain = 0, fact = 0;
    int32_t pipec = 0;
    EXPECT_EQ(ConvMake<RavGDPSetBrightness>(text).GetBrightness(&gain, &fact, &pipec), 3) << method;
    EXPECT_NEAR(gain, std::sqrt(2.0), 1e-12);
    EXPECT_EQ(fact, 0.25);
    EXPECT_EQ(pipec, 1);
  }
  // Tone CAMERA follows the camera's contrast setting (2: LOWMID; none or
  // 9: PRESET_MID); the base curve BT.709 passes 3.
  const std::string tone =
      "[TONE_METHOD]\nMETHOD=CAMERA\n[TONE_CAMERA_PRESET_LOWMID]\nContrast=1.5\nBaseCurve=ITU_R_BT709\n"
      "[TONE_PRESET_MID]\nContrast=0.8\nbNewToneMode=TRUE\n";
  RavERawInfo raw;
  raw.m_contrastLevel.SetInt(2);
  double contrast = 0;
  bool newMode = false;
  RavBRawReadParam p = ConvMake<RavGDPSetTone>(tone, &raw);
  EXPECT_EQ(p.GetContrast(&contrast, nullptr, nullptr, nullptr), 2);
  EXPECT_EQ(contrast, 1.5);
  EXPECT_EQ(p.GetTone(nullptr, nullptr, &newMode, nullptr), 3);
  raw.m_contrastLevel.SetInt(9);
  p = ConvMake<RavGDPSetTone>(tone, &raw);
  p.GetContrast(&contrast, nullptr, nullptr, nullptr);
  EXPECT_EQ(contrast, 0.8);
  EXPECT_EQ(p.GetTone(nullptr, nullptr, &newMode, nullptr), 0);
  EXPECT_TRUE(newMode);
  p = ConvMake<RavGDPSetTone>(tone, nullptr);
  p.GetContrast(&contrast, nullptr, nullptr, nullptr);
  EXPECT_EQ(contrast, 0.8);
  // NONE switches tone, contrast and the tone tables off.
  p = ConvMake<RavGDPSetTone>("[TONE_METHOD]\nMETHOD=NONE\n");
  EXPECT_EQ(p.GetContrast(nullptr, nullptr, nullptr, nullptr), 0);
  EXPECT_EQ(p.GetToneCurveTable(nullptr, nullptr, nullptr), 20000);

  // User tone NONE with a pure correction of 0.123: level 12 from record 0.
  RavGDPSetMarine marine;
  RavGDPMarine m;
  m.bSet = true;
  ASSERT_EQ(m.Set(0, 0, 0, 0.123), 0);
  marine.SetRecord(1, &m, false);
  marine.SetMethod(1);
  const RavGDPSetUserTone none = ConvRead<RavGDPSetUserTone>("[UTONE_METHOD]\nMETHOD=NONE\n");
  RavBRawReadParam q;
  int16_t level = -1;
  ASSERT_EQ(none.MakeUpRawReadParam(&q, &marine, nullptr, nullptr), 0);
  EXPECT_EQ(q.GetUserTone(&level, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr), 1);
  EXPECT_EQ(level, 12);
  ASSERT_EQ(none.MakeUpRawReadParam(&q, nullptr, nullptr, nullptr), 0);
  EXPECT_EQ(q.GetUserTone(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr), 0);
  // VER4 keeps the black level apart as the extra level.
  const RavGDPSetUserTone ver4 =
      ConvRead<RavGDPSetUserTone>("[UTONE_METHOD]\nMETHOD=MANUAL\n[UTONE_MANUAL]\nBkLevel=20\nBkMode=VER4\n");
  ASSERT_EQ(ver4.MakeUpRawReadParam(&q, &marine, nullptr, nullptr), 0);
  q.GetUserTone(&level, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
  EXPECT_EQ(level, 12);
  EXPECT_EQ(q.GetUserToneExtra(), 20);
}

TEST(RavGDPSetsConvert, LensSets) {
  // Distortion MANUAL builds its curve from the MN factor.
  RavZCurve curve;
  double factor = 0;
  RavBRawReadParam p =
      ConvMake<RavGDPSetDist>("[DIST_METHOD]\nMETHOD=MANUAL\n[DIST_MANUAL]\nDistFactor=0.5\nDistMNFactor=1.0\n");
  EXPECT_EQ(p.GetDist(&factor, &curve, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr), 2);
  EXPECT_EQ(factor, 0.5);
  ASSERT_EQ(curve.GetCount(), 20);
  EXPECT_NEAR(curve.GetPoints()[19].x, 2.0, 1e-12);
  EXPECT_NEAR(curve.GetPoints()[19].y, 0.8, 1e-12);
  ASSERT_EQ(RavGDPSetDist::MakeMNCurve(&curve, 0.5), 0);
  for (int32_t i = 0; i < 20; ++i) EXPECT_EQ(curve.GetPoints()[i].y, 0.0);
  EXPECT_EQ(RavGDPSetDist::MakeMNCurve(&curve, -0.1), -1);
  EXPECT_EQ(RavGDPSetDist::MakeMNCurve(&curve, std::nan("")), -1);
  // POW3 at MN 0.5 is off; at 0.7 it passes the MN factor and fifth power.
  EXPECT_EQ(ConvMake<RavGDPSetDist>("[DIST_METHOD]\nMETHOD=POW3\n[DIST_POW3]\nDistMNFactor=0.5\n")
                .GetDist(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr),
            0);
  double mn = 0, pow5 = 0;
  EXPECT_EQ(ConvMake<RavGDPSetDist>("[DIST_METHOD]\nMETHOD=POW3\n[DIST_POW3]\nDistMNFactor=0.7\nDistPow5=-0.2\n")
                .GetDist(nullptr, nullptr, nullptr, nullptr, &mn, &pow5, nullptr, nullptr),
            3);
  EXPECT_EQ(mn, 0.7);
  EXPECT_EQ(pow5, -0.2);
  // RB LINEAR is off with both manual factors 0, method 3 with one set.
  EXPECT_EQ(ConvMake<RavGDPSetRB>("[RB_METHOD]\nMETHOD=LINEAR\n[RB_LINEAR]\n")
                .GetRB(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr),
            0);
  double manR = 0;
  EXPECT_EQ(ConvMake<RavGDPSetRB>("[RB_METHOD]\nMETHOD=LINEAR\n[RB_LINEAR]\nRBFactorMan_R=0.1\n")
                .GetRB(nullptr, nullptr, nullptr, nullptr, &manR, nullptr, nullptr, nullptr),
            3);
  EXPECT_EQ(manR, 0.1);
  // Shading: COS4ANG without an angle factor is off; SET passes its curves.
  EXPECT_EQ(ConvMake<RavGDPSetShad>("[SHAD_METHOD]\nMETHOD=COS4ANG\n[SHAD_COS4ANG]\nShadFactorAng=0\n")
                .GetShad(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr),
            0);
  double angle = 0;
  EXPECT_EQ(ConvMake<RavGDPSetShad>("[SHAD_METHOD]\nMETHOD=COS4ANG\n[SHAD_COS4ANG]\nShadFactorAng=0.5\n")
                .GetShad(&factor, nullptr, nullptr, nullptr, &angle, nullptr, nullptr),
            4);
  EXPECT_EQ(factor, 0.5);
  EXPECT_NEAR(angle, 47 * kConvDeg, 1e-12);
  RavZCurve red;
  EXPECT_EQ(ConvMake<RavGDPSetShad>("[SHAD_METHOD]\nMETHOD=SET\n[SHAD_SET]\nShadFactor=1.5\nCNVPOLYNUM_R=2\n"
                                    "CNVPOLY_R=0,1,1,0.5\n")
                .GetShad(&factor, nullptr, nullptr, &red, nullptr, nullptr, nullptr),
            2);
  EXPECT_EQ(factor, 1.5);
  EXPECT_EQ(red.GetCount(), 2);

  // Rotation: angle 0.1, affine off; orientation 3 leaves the angle, 2
  // negates it; the shift angle is 47 degrees while affine is off.
  const std::string rot =
      "[ROTAFFINE_METHOD]\nMETHOD=MANUAL\n[ROTAFFINE_MANUAL]\nbRotateAng=TRUE\nRotateAng=0.1\nbAffine=FALSE\n"
      "VirticalAffineFactor=0.3\n";
  struct Orient {
    int32_t code;
    double angle;
  };
  for (const Orient& o : {Orient{3, 0.1}, Orient{2, -0.1}, Orient{1, 0.1}}) {
    RavERawInfo raw;
    raw.m_int32a.SetInt(o.code);
    double a = 0, v = -1, h = -1, shift = 0;
    EXPECT_EQ(ConvMake<RavGDPSetRotAffine>(rot, &raw).GetRotAffine(&a, &v, &h, &shift), 1) << o.code;
    EXPECT_EQ(a, o.angle) << o.code;
    EXPECT_EQ(v, 0.0);
    EXPECT_EQ(h, 0.0);
    EXPECT_NEAR(shift, 47 * kConvDeg, 1e-12);
  }
  // Nothing to turn: off.
  EXPECT_EQ(ConvMake<RavGDPSetRotAffine>("[ROTAFFINE_METHOD]\nMETHOD=MANUAL\n[ROTAFFINE_MANUAL]\n")
                .GetRotAffine(nullptr, nullptr, nullptr, nullptr),
            0);
}

TEST(RavGDPSetsConvert, DetailColourLimitSaturationAndEffect) {
  double white = 0;
  EXPECT_EQ(ConvMake<RavGDPSetHotPixel>("[HOTPIXEL_METHOD]\nMETHOD=CAMERA\n[HOTPIXEL_CAMERA]\nWhiteTh=0.5\n")
                .GetHotPixel(&white, nullptr, nullptr),
            10);
  EXPECT_EQ(white, 0.5);
  EXPECT_EQ(ConvMake<RavGDPSetHotPixel>("[HOTPIXEL_METHOD]\nMETHOD=L22\n").GetHotPixel(nullptr, nullptr, nullptr), 3);
  // The automatic expansion passes as 0.
  double expand = -5;
  int32_t lum = 0;
  EXPECT_EQ(ConvMake<RavGDPSetCL>("[CL_METHOD]\nMethod=SET\n[CL_SET]\nExpandDynamicRange=-1\nLuminanceFact=10\n")
                .GetCL(&lum, nullptr, nullptr, &expand, nullptr),
            2);
  EXPECT_EQ(expand, 0.0);
  EXPECT_EQ(lum, 10);
  EXPECT_EQ(ConvMake<RavGDPSetCL>("[CL_METHOD]\nMethod=NONE\n").GetCL(nullptr, nullptr, nullptr, nullptr, nullptr),
            0);
  int32_t amount = 0;
  double radius = 0;
  EXPECT_EQ(ConvMake<RavGDPSetUSM>("[USM_METHOD]\nMETHOD=MANUAL\n[USM_MANUAL]\nFACTOR=120\nRADIUS=1.5\n")
                .GetUSM(&amount, &radius, nullptr),
            1);
  EXPECT_EQ(amount, 120);
  EXPECT_EQ(radius, 1.5);

  // Saturation CAMERA follows the camera's setting (3: PRESET_MID).
  const std::string sat =
      "[SAT_METHOD]\nMETHOD=CAMERA\n[SAT_CAMERA]\n[SAT_PRESET_MID]\nMatrixR=0,0,2\nMatrixG=0,2,0\nMatrixB=2,0,0\n";
  RavERawInfo raw;
  raw.m_saturationLevel.SetLevel06(3);
  RavZMatrix3 m;
  EXPECT_EQ(ConvMake<RavGDPSetSat>(sat, &raw).GetSat(nullptr, &m, nullptr), 3);
  EXPECT_EQ(m.m[1][1], 2.0);
  // MANUAL 1.0 is the identity, 0 a grey matrix of thirds.
  struct Manual {
    const char* value;
    double diag, off;
  };
  for (const Manual& c : {Manual{"1.0", 1.0, 0.0}, Manual{"0", 1.0 / 3, 1.0 / 3}, Manual{"0.4", 0.6, 0.2}}) {
    const RavGDPSetSat s =
        ConvRead<RavGDPSetSat>(std::string("[SAT_METHOD]\nMETHOD=MANUAL\n[SAT_MANUAL]\nManualSet=") + c.value + "\n");
    ASSERT_EQ(s.GetMatrix(&m, nullptr), 0);
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 3; ++j) EXPECT_NEAR(m.m[i][j], i == j ? c.diag : c.off, 1e-12) << c.value;
  }
  // MONO: every output mixes the channels by the text's (0.1, 0.6, 0.3).
  ASSERT_EQ(ConvRead<RavGDPSetSat>("[SAT_METHOD]\nMETHOD=MONO\n").GetMatrix(&m, nullptr), 0);
  EXPECT_EQ(m.m[0][2], 0.3);
  EXPECT_EQ(m.m[1][0], 0.6);
  EXPECT_EQ(m.m[2][1], 0.1);
  EXPECT_EQ(ConvMake<RavGDPSetSat>("[SAT_METHOD]\nMETHOD=NONE\n").GetSat(nullptr, nullptr, nullptr), 0);
  // OF NONE passes method 2 with record 0's matrix.
  EXPECT_EQ(ConvMake<RavGDPSetOF>("[OTHER]\n").GetOF(&m), 2);
  EXPECT_TRUE(m.IsIdentity());
}

TEST(RavGDPSetsConvert, OutOfRangeMethodAnswersMinusOneWithoutCall) {
  // A method only a foreign table could give (the setter never stores it;
  // the text reader guards it): the conversion refuses it.
  struct RavGDPSetDAOpen : RavGDPSetDA {
    void Force(int32_t m) { StoreMethod(m); }
  };
  RavGDPSetDAOpen da = ConvRead<RavGDPSetDAOpen>("[OTHER]\n");
  da.Force(11);
  RavBRawReadParam p;
  EXPECT_EQ(da.MakeUpRawReadParam(&p, nullptr, nullptr), -1);
  EXPECT_EQ(p.GetDA(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr), 1000);
}

// --- The development cache key ------------------------------------------------------------

const char* const kConvKeyText =
    "[COMMON]\nRAW=TRUE\nUSER_ORIENTATION=TOPLEFT_TO_TOPRIGHT\nUSER_MARK=0\n"
    "[TMC_METHOD]\nMETHOD=SET\n[TMC_SET]\nFactGrB=3\nFactGbR=4\n"
    "[DA_METHOD]\nMETHOD=TELMORAN18\n[DA_TELMORAN18]\nRawNRLevel=5\n"
    "[NL_METHOD]\nMETHOD=SET\n[NL_SET]\nRNum=2\nRPoints=0,0,1,0.9\n"
    "[DG_METHOD]\nMETHOD=RELATIVE_CAMERA_AUTO\n[DG_RELATIVE_CAMERA_AUTO]\nBiasEV=0.5\nBiasEVAdjust=0.25\n"
    "[TONE_METHOD]\nMETHOD=PRESET_HIGH\n[TONE_PRESET_HIGH]\nContrast=1.2\nTitle=High\n"
    "[SAT_METHOD]\nMETHOD=MANUAL\n[SAT_MANUAL]\nManualSet=0.5\n"
    "[SHAD_METHOD]\nMETHOD=MANUAL\n[SHAD_MANUAL]\nShadCos4=0.5\n"
    "[DIST_METHOD]\nMETHOD=MANUAL\n[DIST_MANUAL]\nDistMNFactor=0.6\n"
    "[UTONE_METHOD]\nMETHOD=MANUAL\n[UTONE_MANUAL]\nBkLevel=3\n"
    "[CL_METHOD]\nMethod=SET\n[CL_SET]\nHueFact=100\n"
    "[RB_METHOD]\nMETHOD=MANUAL\n[RB_MANUAL]\nRBFactor_R=0.5\n"
    "[HOTPIXEL_METHOD]\nMETHOD=L11\n"
    "[ROTAFFINE_METHOD]\nMETHOD=MANUAL\n[ROTAFFINE_MANUAL]\nRotateAng=0.05\n"
    "[USM_METHOD]\nMETHOD=MANUAL\n[USM_MANUAL]\nFACTOR=50\n"
    "[OF_METHOD]\nMETHOD=RETRO_SEPIA\n[OF_RETRO_SEPIA]\nMatrixR=1,0,0\nMatrixG=0,1,0\nMatrixB=0.2,0,0.8\n";

// The slots of every set's key feed (the development cache key proper
// leaves some out; each slot is what its set feeds).
RavGDevelopParamCacheKey ConvKeyOf(const std::string& text) {
  RavGDevelopParam p;
  RavZIniFileIO ini;
  RavGDPTestReadText(&ini, text);
  EXPECT_EQ(p.ImportText(&ini), 0);
  RavGDevelopParamCacheKey key;
  RavBRawReadParam rr;
  EXPECT_EQ(p.MakeUpRawReadParam(&rr, nullptr, &key), 0);
  return key;
}

bool ConvSameKey(const RavGDevelopParamCacheKey& a, const RavGDevelopParamCacheKey& b) {
  for (int32_t i = 0; i < RavGDevelopParamCacheKey::kSlotCount; ++i)
    if (a.Slots[i].m_first.m_state != b.Slots[i].m_first.m_state ||
        a.Slots[i].m_second.m_state != b.Slots[i].m_second.m_state)
      return false;
  return true;
}

// Replaces the first occurrence of from (which must be there).
std::string ConvWith(const std::string& text, const std::string& from, const std::string& to) {
  std::string s = text;
  const size_t at = s.find(from);
  EXPECT_NE(at, std::string::npos) << from;
  if (at != std::string::npos) s.replace(at, from.size(), to);
  return s;
}

TEST(RavGDPSetsConvert, CacheKeyFollowsEveryFedValueAndNothingElse) {
  const std::string base = kConvKeyText;
  const RavGDevelopParamCacheKey k = ConvKeyOf(base);
  for (const int32_t slot : {0, 1, 3, 4, 7, 9, 10, 11, 12, 13, 14, 15, 16, 18, 20})
    EXPECT_TRUE(k.Slots[slot].IsSet()) << slot;
  EXPECT_TRUE(ConvSameKey(k, ConvKeyOf(base)));
  // Titles are not fed; neither is the automatic method's bias.
  EXPECT_TRUE(ConvSameKey(k, ConvKeyOf(ConvWith(base, "Title=High", "Title=Other"))));
  EXPECT_TRUE(ConvSameKey(k, ConvKeyOf(ConvWith(base, "BiasEV=0.5", "BiasEV=-2"))));
  // Every value a set feeds changes the key.
  const std::pair<const char*, const char*> changes[] = {
      {"FactGrB=3", "FactGrB=2"},
      {"RawNRLevel=5", "RawNRLevel=6"},
      {"RPoints=0,0,1,0.9", "RPoints=0,0,1,0.8"},
      {"BiasEVAdjust=0.25", "BiasEVAdjust=0.5"},
      {"Contrast=1.2", "Contrast=1.3"},
      {"ManualSet=0.5", "ManualSet=0.6"},
      {"ShadCos4=0.5", "ShadCos4=0.4"},
      {"DistMNFactor=0.6", "DistMNFactor=0.7"},
      {"BkLevel=3", "BkLevel=4"},
      {"HueFact=100", "HueFact=101"},
      {"RBFactor_R=0.5", "RBFactor_R=0.6"},
      {"METHOD=L11", "METHOD=L12"},
      {"RotateAng=0.05", "RotateAng=0.06"},
      {"FACTOR=50", "FACTOR=51"},
      {"MatrixB=0.2,0,0.8", "MatrixB=0.3,0,0.7"},
  };
  for (const auto& [from, to] : changes) EXPECT_FALSE(ConvSameKey(k, ConvKeyOf(ConvWith(base, from, to)))) << to;
}


// Puts "Title=<title>" into every record section of the text (the method
// sections have none).
std::string ConvWithTitles(const std::string& text, const std::string& title) {
  std::string out;
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size() - 1;
    const std::string line = text.substr(at, end - at + 1);
    at = end + 1;
    if (line.rfind("Title=", 0) == 0) continue;
    out += line;
    if (line.size() > 2 && line[0] == '[' && line.find("_METHOD]") == std::string::npos && line != "[COMMON]\n")
      out += "Title=" + title + "\n";
  }
  return out;
}

TEST(RavGDPSetsConvert, DevelopmentCacheKeyIgnoresTitles) {
  const std::string base = kConvKeyText;
  {
    // The titles do reach the records.
    RavGDevelopParam p;
    RavZIniFileIO ini;
    RavGDPTestReadText(&ini, ConvWithTitles(base, "First"));
    ASSERT_EQ(p.ImportText(&ini), 0);
    ASSERT_NE(p.Tone.GetCurrentRecord(), nullptr);
    EXPECT_STREQ(p.Tone.GetCurrentRecord()->GetTitle(), "First");
    ASSERT_NE(p.Sat.GetCurrentRecord(), nullptr);
    EXPECT_STREQ(p.Sat.GetCurrentRecord()->GetTitle(), "First");
  }
  const RavGDevelopParamCacheKey k = ConvKeyOf(base);
  ASSERT_TRUE(k.Valid);
  for (const bool geometry : {false, true}) {
    const RavZCacheManKey key = k.GetKey(geometry);
    EXPECT_TRUE(key.IsEqual(ConvKeyOf(base).GetKey(geometry))) << geometry;
    // Every record titled, then titled otherwise: the key stays.
    const RavGDevelopParamCacheKey a = ConvKeyOf(ConvWithTitles(base, "First"));
    const RavGDevelopParamCacheKey b = ConvKeyOf(ConvWithTitles(base, "Second"));
    EXPECT_TRUE(ConvSameKey(k, a));
    EXPECT_TRUE(ConvSameKey(a, b));
    EXPECT_TRUE(key.IsEqual(a.GetKey(geometry))) << geometry;
    EXPECT_TRUE(key.IsEqual(b.GetKey(geometry))) << geometry;
    // A value of a step the key holds does change it.
    EXPECT_FALSE(key.IsEqual(ConvKeyOf(ConvWith(base, "Contrast=1.2", "Contrast=1.3")).GetKey(geometry)));
    EXPECT_FALSE(key.IsEqual(ConvKeyOf(ConvWith(base, "MatrixB=0.2,0,0.8", "MatrixB=0.3,0,0.7")).GetKey(geometry)));
  }
}

}  // namespace
