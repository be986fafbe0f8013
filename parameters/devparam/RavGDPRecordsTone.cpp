#include "parameters/devparam/RavGDPRecordsTone.h"

#include "RavZ/foundation/RavZIniFileIO.h"
#include "RavZ/foundation/RavZStatus.h"
#include "parameters/devparam/RavGDPKeywordTables.h"
#include "parameters/devparam/RavGDPTextHelpers.h"
#include "parameters/devparam/RavGSettings.h"

// --- RavGDPTmc --------------------------------------------------------------

RavGDPTmc::RavGDPTmc(const RavGDPTmc& other) : RavGDPBase(other) { Set(other.FactGrB, other.FactGbR); }

RavGDPTmc& RavGDPTmc::operator=(const RavGDPTmc& other) {
  Assign(other);
  return *this;
}

int16_t RavGDPTmc::Assign(const RavGDPTmc& other) {
  RavGDPBase::operator=(other);
  return Set(other.FactGrB, other.FactGbR);
}

int16_t RavGDPTmc::Set(int32_t factGrB, int32_t factGbR) {
  if (!InRange(factGrB, -999, 999) || !InRange(factGbR, -999, 999)) return -1;
  FactGrB = factGrB;
  FactGbR = factGbR;
  return 0;
}

bool RavGDPTmc::IsEqual(const RavGDPTmc& other) const {
  return bSet == other.bSet && FactGrB == other.FactGrB && FactGbR == other.FactGbR;
}

int16_t RavGDPTmc::ReadIni(RavZIniFileIO* ini, const char* section) {
  RavZIniFileIOSection* s = nullptr;
  const int16_t st = RavGDPBeginRecordRead(this, ini, section, &s);
  if (st != 0) return st;
  int32_t a = 0;
  int32_t b = 0;
  if (!RavGDPGetInt(s, "FactGrB", &a) || !RavGDPGetInt(s, "FactGbR", &b) || Set(a, b) != 0) Set(0, 0);
  bSet = true;
  return 0;
}

int16_t RavGDPTmc::WriteIni(RavZIniFileIO* ini, const char* section) const {
  if (!bSet) return 0;
  RavZIniFileIOSection s;
  int16_t st = RavGDPNewSection(&s, section);
  if (st == 0) st = s.SetInt("FactGrB", FactGrB);
  if (st == 0) st = s.SetInt("FactGbR", FactGbR);
  if (st == 0) st = RavGDPAddSection(ini, s);
  return st;
}

// --- RavGDPDA ---------------------------------------------------------------

RavGDPDA::RavGDPDA(const RavGDPDA& other) : RavGDPBase(other) { Assign(other); }

RavGDPDA& RavGDPDA::operator=(const RavGDPDA& other) {
  Assign(other);
  return *this;
}

int16_t RavGDPDA::Assign(const RavGDPDA& other) {
  RavGDPBase::operator=(other);
  return Set(other.DemosaicPrecision, other.RawNRLevel, other.LowpassLevel, other.LPFLevel, other.BandNRLevel,
             other.RapplicateRate, other.CromaNRVTMode, other.NR2Mode, other.CromaNRVer5Mode);
}

namespace {

bool RavGDPDAIsValidRate(int32_t rate) { return rate == -1 || (rate >= 0 && rate <= 256); }

}  // namespace

int16_t RavGDPDA::Set(int32_t demosaicPrecision, int32_t rawNRLevel, int32_t lowpassLevel, int32_t lpfLevel,
                      int32_t bandNRLevel, int32_t rapplicateRate, bool cromaNRVTMode, bool nr2Mode,
                      bool cromaNRVer5Mode) {
  if (!InRange(demosaicPrecision, 0, 999) || !InRange(rawNRLevel, 0, 200) || !InRange(lowpassLevel, 1, 3) ||
      !InRange(bandNRLevel, 0, 100) || !RavGDPDAIsValidRate(rapplicateRate))
    return -1;
  DemosaicPrecision = demosaicPrecision;
  RawNRLevel = rawNRLevel;
  LowpassLevel = lowpassLevel;
  LPFLevel = lpfLevel;
  BandNRLevel = bandNRLevel;
  RapplicateRate = rapplicateRate;
  CromaNRVTMode = cromaNRVTMode;
  NR2Mode = nr2Mode;
  CromaNRVer5Mode = cromaNRVer5Mode;
  return 0;
}

int16_t RavGDPDA::SetRapplicateRate(int32_t rate) {
  if (!RavGDPDAIsValidRate(rate)) return -1;
  RapplicateRate = rate;
  return 0;
}

void RavGDPDA::Reset() { Set(800, 0, 1, 0, 0, -1, false, false, false); }

int16_t RavGDPDA::AssignMasked(const RavGDPDA& other, bool mPrecision, bool mNoise, bool mLowpass, bool mLPF,
                               bool mBand, bool useOtherRate) {
  AssignKeepTitle(other);
  const bool takeRate = useOtherRate && RapplicateRate != -1 && other.RapplicateRate != -1;
  return Set(mPrecision ? other.DemosaicPrecision : DemosaicPrecision, mNoise ? other.RawNRLevel : RawNRLevel,
             mLowpass ? other.LowpassLevel : LowpassLevel, mLPF ? other.LPFLevel : LPFLevel,
             mBand ? other.BandNRLevel : BandNRLevel, takeRate ? other.RapplicateRate : RapplicateRate,
             mLPF ? other.CromaNRVTMode : CromaNRVTMode, mNoise ? other.NR2Mode : NR2Mode,
             mNoise ? other.CromaNRVer5Mode : CromaNRVer5Mode);
}

bool RavGDPDA::IsEqual(const RavGDPDA& other) const {
  return bSet == other.bSet && DemosaicPrecision == other.DemosaicPrecision && RawNRLevel == other.RawNRLevel &&
         LowpassLevel == other.LowpassLevel && LPFLevel == other.LPFLevel && BandNRLevel == other.BandNRLevel &&
         RapplicateRate == other.RapplicateRate && CromaNRVTMode == other.CromaNRVTMode &&
         NR2Mode == other.NR2Mode && CromaNRVer5Mode == other.CromaNRVer5Mode;
}

int16_t RavGDPDA::ReadIni(RavZIniFileIO* ini, const char* section) {
  RavZIniFileIOSection* s = nullptr;
  const int16_t st = RavGDPBeginRecordRead(this, ini, section, &s);
  if (st != 0) return st;
  // Each key on its own: missing, short or out of range takes its default.
  auto readInt = [s](const char* key, int32_t fallback, bool (*valid)(int32_t)) {
    int32_t v = 0;
    return RavGDPGetInt(s, key, &v) && valid(v) ? v : fallback;
  };
  auto readBool = [s](const char* key) {
    bool v = false;
    return RavGDPGetBool(s, key, &v) && v;
  };
  DemosaicPrecision = readInt("DemosaicPrecision", 800, [](int32_t v) { return v >= 0 && v <= 999; });
  RawNRLevel = readInt("RawNRLevel", 0, [](int32_t v) { return v >= 0 && v <= 200; });
  LowpassLevel = readInt("LowpassLevel", 1, [](int32_t v) { return v >= 1 && v <= 3; });
  LPFLevel = readInt("LPFLevel", 0, [](int32_t v) { return v >= 0 && v <= 256; });
  BandNRLevel = readInt("BandNRLevel", 0, [](int32_t v) { return v >= 0 && v <= 100; });
  RapplicateRate = readInt("RapplicateRate", -1, RavGDPDAIsValidRate);
  CromaNRVTMode = readBool("CromaNRVTMode");
  NR2Mode = readBool("NR2Mode");
  CromaNRVer5Mode = readBool("CromaNRVer5Mode");
  bSet = true;
  return 0;
}

int16_t RavGDPDA::WriteIni(RavZIniFileIO* ini, const char* section) const {
  if (!bSet) return 0;
  RavZIniFileIOSection s;
  int16_t st = RavGDPNewSection(&s, section);
  if (st == 0) st = s.SetInt("DemosaicPrecision", DemosaicPrecision);
  if (st == 0) st = s.SetInt("RawNRLevel", RawNRLevel);
  if (st == 0) st = s.SetInt("LowpassLevel", LowpassLevel);
  if (st == 0) st = s.SetInt("LPFLevel", LPFLevel);
  if (st == 0) st = s.SetInt("BandNRLevel", BandNRLevel);
  if (st == 0) st = s.SetInt("RapplicateRate", RapplicateRate);
  if (st == 0 && CromaNRVTMode) st = s.SetBool("CromaNRVTMode", 1);
  if (st == 0 && NR2Mode) st = s.SetBool("NR2Mode", 1);
  if (st == 0 && CromaNRVer5Mode) st = s.SetBool("CromaNRVer5Mode", 1);
  if (st == 0) st = RavGDPAddSection(ini, s);
  return st;
}

// --- RavGDPDC ---------------------------------------------------------------

int16_t RavGDPDC::ReadIni(RavZIniFileIO* ini, const char* section) {
  RavZIniFileIOSection* s = nullptr;
  const int16_t st = RavGDPBeginRecordRead(this, ini, section, &s);
  if (st != 0) return st;
  bSet = true;
  return 0;
}

int16_t RavGDPDC::WriteIni(RavZIniFileIO* ini, const char* section) const {
  if (!bSet) return 0;
  RavZIniFileIOSection s;
  int16_t st = RavGDPNewSection(&s, section);
  if (st == 0) st = RavGDPAddSection(ini, s);
  return st;
}

// --- RavGDPNonLinear --------------------------------------------------------

bool RavGDPNonLinear::IsEqual(const RavGDPNonLinear& other) const {
  return bSet == other.bSet && Curves.Equals(other.Curves);
}

namespace {

// The keys of the non-linear curves, in the record's order (blue, green,
// red) and in the order they are written (red, green, blue).
struct RavGDPNonLinearKeys {
  const char* count;
  const char* points;
};
const RavGDPNonLinearKeys kRavGDPNonLinearKeys[3] = {{"BNum", "BPoints"}, {"GNum", "GPoints"}, {"RNum", "RPoints"}};

}  // namespace

int16_t RavGDPNonLinear::ReadIni(RavZIniFileIO* ini, const char* section) {
  RavZIniFileIOSection* s = nullptr;
  const int16_t st = RavGDPBeginRecordRead(this, ini, section, &s);
  if (st != 0) return st;
  RavZCurve read[3];
  bool any = false;
  for (int c = 0; c < 3; ++c) {
    if (read[c].ReadIni(ini, section, kRavGDPNonLinearKeys[c].count, kRavGDPNonLinearKeys[c].points) != 0)
      read[c].Clear();
    any = any || read[c].GetCount() >= 2;
  }
  if (any) Curves.Set(&read[0], &read[1], &read[2]);
  bSet = true;
  return 0;
}

int16_t RavGDPNonLinear::WriteIni(RavZIniFileIO* ini, const char* section) const {
  if (!bSet) return 0;
  RavZIniFileIOSection s;
  int16_t st = RavGDPNewSection(&s, section);
  if (st == 0) st = RavGDPAddSection(ini, s);
  for (int c = 2; c >= 0 && st == 0; --c) {
    const RavZCurve& curve = Curves.GetCurve(c);
    if (curve.GetCount() >= 2)
      st = curve.WriteIni(ini, section, kRavGDPNonLinearKeys[c].count, kRavGDPNonLinearKeys[c].points);
  }
  return st;
}

// --- RavGDPBrightness -------------------------------------------------------

RavGDPBrightness::RavGDPBrightness() { RavGDPUpdateBiasEVBounds(); }

void RavGDPBrightness::InitBiasRange() { RavGDPUpdateBiasEVBounds(); }

RavGDPBrightness::RavGDPBrightness(const RavGDPBrightness& other) : RavGDPBase(other) {
  RavGDPUpdateBiasEVBounds();
  Set(other.BiasEV, other.BiasEVAdjust, other.FactPIPEC, other.MethodPIPEC);
}

RavGDPBrightness& RavGDPBrightness::operator=(const RavGDPBrightness& other) {
  Assign(other);
  return *this;
}

int16_t RavGDPBrightness::Assign(const RavGDPBrightness& other) {
  RavGDPBase::operator=(other);
  return Set(other.BiasEV, other.BiasEVAdjust, other.FactPIPEC, other.MethodPIPEC);
}

int16_t RavGDPBrightness::Set(double biasEV, double biasEVAdjust, double factPIPEC, int32_t methodPIPEC) {
  if (!InRange(biasEV, -10.0, 10.0) || !InRange(biasEVAdjust, -1.0, 1.0) || !InRange(factPIPEC, 0.0, 1.0) ||
      !InRange(methodPIPEC, 0, 1))
    return -1;
  BiasEV = biasEV;
  BiasEVAdjust = biasEVAdjust;
  FactPIPEC = factPIPEC;
  MethodPIPEC = methodPIPEC;
  return 0;
}

void RavGDPBrightness::SetBiasEVAdjust(double x) {
  if (InRange(x, -1.0, 1.0)) BiasEVAdjust = x;
}

int16_t RavGDPBrightness::AssignMasked(const RavGDPBrightness& other, bool mBiasEV, bool mAdjust, bool mFact,
                                       bool mMethod) {
  AssignKeepTitle(other);
  return Set(mBiasEV ? other.BiasEV : BiasEV, mAdjust ? other.BiasEVAdjust : BiasEVAdjust,
             mFact ? other.FactPIPEC : FactPIPEC, mMethod ? other.MethodPIPEC : MethodPIPEC);
}

bool RavGDPBrightness::IsEqual(const RavGDPBrightness& other) const {
  return bSet == other.bSet && Near(BiasEV, other.BiasEV) && Near(BiasEVAdjust, other.BiasEVAdjust) &&
         Near(FactPIPEC, other.FactPIPEC) && Near(MethodPIPEC, other.MethodPIPEC);
}

int16_t RavGDPBrightness::ReadIni(RavZIniFileIO* ini, const char* section) {
  RavZIniFileIOSection* s = nullptr;
  const int16_t st = RavGDPBeginRecordRead(this, ini, section, &s);
  if (st != 0) return st;
  double bias = 0.0;
  double adjust = 0.0;
  double fact = 0.0;
  int32_t method = 0;
  const bool hasBias = RavGDPGetDouble(s, "BiasEV", &bias);
  if (!hasBias) bias = 0.0;
  if (!RavGDPGetDouble(s, "BiasEVAdjust", &adjust)) adjust = 0.0;
  if (!RavGDPGetDouble(s, "FactPIPEC", &fact)) fact = 0.0;
  if (!RavGDPGetInt(s, "MethodPIPEC", &method)) method = 0;
  if (Set(bias, adjust, fact, method) != 0) Set(0, 0, 0, 0);
  bSet = hasBias;
  return 0;
}

int16_t RavGDPBrightness::WriteIni(RavZIniFileIO* ini, const char* section) const {
  RavZIniFileIOSection s;
  int16_t st = RavGDPNewSection(&s, section);
  if (st == 0 && bSet) st = s.SetDouble("BiasEV", BiasEV);
  if (st == 0) st = s.SetDouble("BiasEVAdjust", BiasEVAdjust);
  if (st == 0) st = s.SetDouble("FactPIPEC", FactPIPEC);
  if (st == 0) st = s.SetInt("MethodPIPEC", MethodPIPEC);
  if (st == 0) st = RavGDPAddSection(ini, s);
  return st;
}

// --- RavGDPTone -------------------------------------------------------------

RavGDPTone::RavGDPTone(const RavGDPTone& other) : RavGDPBase(other) { Assign(other); }

RavGDPTone& RavGDPTone::operator=(const RavGDPTone& other) {
  Assign(other);
  return *this;
}

int16_t RavGDPTone::Assign(const RavGDPTone& other) {
  RavGDPBase::operator=(other);
  return Set(other.Contrast, other.ContrastCenter, other.ContrastGamma, other.BaseCurve, other.bNewToneMode,
             other.bUseCameraTone);
}

int16_t RavGDPTone::Set(double contrast, double contrastCenter, double contrastGamma, int32_t baseCurve,
                        bool newToneMode, bool useCameraTone) {
  if (!InRange(contrast, 0.2, 5.0) || !InRange(contrastCenter, 0.0, 1.0) || !InRange(contrastGamma, 0.2, 5.0) ||
      !InRange(baseCurve, 0, 3))
    return -1;
  Contrast = contrast;
  ContrastCenter = contrastCenter;
  ContrastGamma = contrastGamma;
  BaseCurve = baseCurve;
  bNewToneMode = newToneMode;
  bUseCameraTone = useCameraTone;
  return 0;
}

bool RavGDPTone::IsEqual(const RavGDPTone& other) const {
  return bSet == other.bSet && Near(Contrast, other.Contrast) && Near(ContrastCenter, other.ContrastCenter) &&
         Near(ContrastGamma, other.ContrastGamma) && BaseCurve == other.BaseCurve &&
         bNewToneMode == other.bNewToneMode && bUseCameraTone == other.bUseCameraTone;
}

int16_t RavGDPTone::ReadIni(RavZIniFileIO* ini, const char* section) {
  RavZIniFileIOSection* s = nullptr;
  const int16_t st = RavGDPBeginRecordRead(this, ini, section, &s);
  if (st != 0) return st;
  auto readDouble = [s](const char* key, double lo, double hi, double fallback) {
    double v = 0;
    return RavGDPGetDouble(s, key, &v) && InRange(v, lo, hi) ? v : fallback;
  };
  Contrast = readDouble("Contrast", 0.2, 5.0, 1.0);
  ContrastCenter = readDouble("ContrastCenter", 0.0, 1.0, 0.461);
  ContrastGamma = readDouble("ContrastGamma", 0.2, 5.0, 1.0);
  int32_t curve = 0;
  BaseCurve = RavGDPGetKeyword(s, "BaseCurve", RavGKeywordBaseCurve, &curve) && InRange(curve, 0, 3) ? curve : 0;
  bool flag = false;
  bNewToneMode = RavGDPGetBool(s, "bNewToneMode", &flag) && flag;
  bUseCameraTone = RavGDPGetBool(s, "bUseCameraTone", &flag) && flag;
  bSet = true;
  return 0;
}

int16_t RavGDPTone::WriteIni(RavZIniFileIO* ini, const char* section) const {
  if (!bSet) return 0;
  RavZIniFileIOSection s;
  int16_t st = RavGDPNewSection(&s, section);
  if (st == 0) st = s.SetDouble("Contrast", Contrast);
  if (st == 0) st = s.SetDouble("ContrastCenter", ContrastCenter);
  if (st == 0) st = s.SetDouble("ContrastGamma", ContrastGamma);
  if (st == 0) st = s.SetKeyword("BaseCurve", &BaseCurve, 1, RavGKeywordBaseCurve);
  if (st == 0 && bNewToneMode) st = s.SetBool("bNewToneMode", 1);
  if (st == 0 && bUseCameraTone) st = s.SetBool("bUseCameraTone", 1);
  if (st == 0) st = RavGDPAddSection(ini, s);
  return st;
}

// --- RavGDPUserTone ---------------------------------------------------------

RavGDPUserTone::RavGDPUserTone() { Reset(); }

RavGDPUserTone::RavGDPUserTone(const RavGDPUserTone& other) : RavGDPBase(other) { Assign(other); }

RavGDPUserTone& RavGDPUserTone::operator=(const RavGDPUserTone& other) {
  Assign(other);
  return *this;
}

int16_t RavGDPUserTone::Assign(const RavGDPUserTone& other) {
  if (this == &other) return 0;
  RavGDPBase::operator=(other);
  BkMode = other.BkMode;
  CurveExtra = other.CurveExtra;
  return Set(other.BkLevel, &other.CNVPOLY_RGB, other.CNVPOLYTYPE_RGB, &other.CNVPOLY_B, other.CNVPOLYTYPE_B,
             &other.CNVPOLY_G, other.CNVPOLYTYPE_G, &other.CNVPOLY_R, other.CNVPOLYTYPE_R);
}

int16_t RavGDPUserTone::Set(int32_t bkLevel, const RavZCurve* curveRGB, int32_t typeRGB, const RavZCurve* curveB,
                            int32_t typeB, const RavZCurve* curveG, int32_t typeG, const RavZCurve* curveR,
                            int32_t typeR) {
  if (!InRange(bkLevel, 0, 100)) return -1;
  BkLevel = static_cast<uint16_t>(bkLevel);
  auto take = [](RavZCurve& dst, const RavZCurve* src) {
    if (!src) {
      SetIdentity(&dst);
    } else if (src != &dst) {
      dst = *src;
    }
  };
  take(CNVPOLY_RGB, curveRGB);
  take(CNVPOLY_B, curveB);
  take(CNVPOLY_G, curveG);
  take(CNVPOLY_R, curveR);
  CNVPOLYTYPE_RGB = typeRGB;
  CNVPOLYTYPE_B = typeB;
  CNVPOLYTYPE_G = typeG;
  CNVPOLYTYPE_R = typeR;
  return 0;
}

int16_t RavGDPUserTone::SetBkLevel(int32_t level) {
  if (!InRange(level, 0, 100)) return -1;
  BkLevel = static_cast<uint16_t>(level);
  return 0;
}

int16_t RavGDPUserTone::SetIdentity(RavZCurve* curve) {
  if (!curve) return -1;
  static const _RAVZVECTOR2 kIdentity[2] = {{0.0, 0.0}, {1.0, 1.0}};
  return curve->SetPoints(kIdentity, 2, false);
}

void RavGDPUserTone::Reset() { Set(0, nullptr, 1, nullptr, 1, nullptr, 1, nullptr, 1); }

bool RavGDPUserTone::IsEqual(const RavGDPUserTone& other) const {
  return bSet == other.bSet && BkLevel == other.BkLevel && CNVPOLY_RGB.Equals(other.CNVPOLY_RGB) &&
         CNVPOLYTYPE_RGB == other.CNVPOLYTYPE_RGB && CNVPOLY_B.Equals(other.CNVPOLY_B) &&
         CNVPOLYTYPE_B == other.CNVPOLYTYPE_B && CNVPOLY_G.Equals(other.CNVPOLY_G) &&
         CNVPOLYTYPE_G == other.CNVPOLYTYPE_G && CNVPOLY_R.Equals(other.CNVPOLY_R) &&
         CNVPOLYTYPE_R == other.CNVPOLYTYPE_R && BkMode == other.BkMode;
}

namespace {

// One curve of the user-tone record with its keys, in written order.
struct RavGDPUserToneCurveKeys {
  const char* count;
  const char* points;
  const char* type;
};
const RavGDPUserToneCurveKeys kRavGDPUserToneKeys[4] = {{"CNVPOLYNUM_RGB", "CNVPOLY_RGB", "CNVPOLYTYPE_RGB"},
                                                       {"CNVPOLYNUM_B", "CNVPOLY_B", "CNVPOLYTYPE_B"},
                                                       {"CNVPOLYNUM_G", "CNVPOLY_G", "CNVPOLYTYPE_G"},
                                                       {"CNVPOLYNUM_R", "CNVPOLY_R", "CNVPOLYTYPE_R"}};

}  // namespace

int16_t RavGDPUserTone::ReadIni(RavZIniFileIO* ini, const char* section) {
  RavZIniFileIOSection* s = nullptr;
  const int16_t st = RavGDPBeginRecordRead(this, ini, section, &s);
  if (st != 0) return st;
  int32_t level = 0;
  BkLevel = RavGDPGetInt(s, "BkLevel", &level) && InRange(level, 0, 100) ? static_cast<uint16_t>(level) : 0;
  int32_t mode = 0;
  BkMode = RavGDPGetKeyword(s, "BkMode", RavGKeywordBkMode, &mode) ? mode : 0;
  RavZCurve* curves[4] = {&CNVPOLY_RGB, &CNVPOLY_B, &CNVPOLY_G, &CNVPOLY_R};
  int32_t* types[4] = {&CNVPOLYTYPE_RGB, &CNVPOLYTYPE_B, &CNVPOLYTYPE_G, &CNVPOLYTYPE_R};
  for (int c = 0; c < 4; ++c) {
    curves[c]->Clear();
    RavGDPReadCurveInline(s, kRavGDPUserToneKeys[c].count, kRavGDPUserToneKeys[c].points, curves[c]);
    if (curves[c]->GetCount() < 2) SetIdentity(curves[c]);
    int32_t type = 0;
    if (RavGDPGetInt(s, kRavGDPUserToneKeys[c].type, &type)) *types[c] = type == 0 ? 0 : 1;
  }
  bSet = true;
  return 0;
}

int16_t RavGDPUserTone::WriteIni(RavZIniFileIO* ini, const char* section) const {
  if (!bSet) return 0;
  RavZIniFileIOSection s;
  int16_t st = RavGDPNewSection(&s, section);
  if (st == 0) st = s.SetInt("BkLevel", BkLevel);
  if (st == 0 && BkMode == 1) st = s.SetKeyword("BkMode", &BkMode, 1, RavGKeywordBkMode);
  const RavZCurve* curves[4] = {&CNVPOLY_RGB, &CNVPOLY_B, &CNVPOLY_G, &CNVPOLY_R};
  const int32_t types[4] = {CNVPOLYTYPE_RGB, CNVPOLYTYPE_B, CNVPOLYTYPE_G, CNVPOLYTYPE_R};
  for (int c = 0; c < 4 && st == 0; ++c) {
    st = RavGDPWriteCurveInline(&s, kRavGDPUserToneKeys[c].count, kRavGDPUserToneKeys[c].points, *curves[c]);
    if (st == 0) st = s.SetInt(kRavGDPUserToneKeys[c].type, types[c]);
  }
  if (st == 0) st = RavGDPAddSection(ini, s);
  return st;
}

// --- RavGDPCL ---------------------------------------------------------------

RavGDPCL::RavGDPCL(const RavGDPCL& other) : RavGDPBase(other) { Assign(other); }

RavGDPCL& RavGDPCL::operator=(const RavGDPCL& other) {
  Assign(other);
  return *this;
}

int16_t RavGDPCL::Assign(const RavGDPCL& other) {
  RavGDPBase::operator=(other);
  return Set(other.LuminanceFact, other.HueFact, other.HighestFact, other.ExpandDynamicRange,
             other.bHilightColorRecover);
}

bool RavGDPCL::IsValidExpandDynamicRange(double x) { return InRange(x, 0.0, 6300.0) || Near(x, -1.0); }

int16_t RavGDPCL::Set(int32_t luminanceFact, int32_t hueFact, int32_t highestFact, double expandDynamicRange,
                      bool hilightColorRecover) {
  if (!InRange(luminanceFact, 0, 256) || !InRange(hueFact, 0, 256) || !InRange(highestFact, 0, 256) ||
      !IsValidExpandDynamicRange(expandDynamicRange))
    return -1;
  LuminanceFact = luminanceFact;
  HueFact = hueFact;
  HighestFact = highestFact;
  ExpandDynamicRange = expandDynamicRange;
  bHilightColorRecover = hilightColorRecover;
  return 0;
}

int16_t RavGDPCL::SetExpandDynamicRange(double x) {
  if (!IsValidExpandDynamicRange(x)) return -1;
  ExpandDynamicRange = x;
  return 0;
}

void RavGDPCL::Reset() { Set(64, 128, 0, 0.0, false); }

bool RavGDPCL::IsEqual(const RavGDPCL& other) const {
  return bSet == other.bSet && LuminanceFact == other.LuminanceFact && HueFact == other.HueFact &&
         HighestFact == other.HighestFact && Near(ExpandDynamicRange, other.ExpandDynamicRange) &&
         bHilightColorRecover == other.bHilightColorRecover;
}

int16_t RavGDPCL::ReadIni(RavZIniFileIO* ini, const char* section) {
  RavZIniFileIOSection* s = nullptr;
  const int16_t st = RavGDPBeginRecordRead(this, ini, section, &s);
  if (st != 0) return st;
  auto readFactor = [s](const char* key, int32_t fallback) {
    int32_t v = 0;
    return RavGDPGetInt(s, key, &v) && InRange(v, 0, 256) ? v : fallback;
  };
  LuminanceFact = readFactor("LuminanceFact", 64);
  HueFact = readFactor("HueFact", 128);
  HighestFact = readFactor("HighestFact", 0);
  double expand = 0.0;
  ExpandDynamicRange =
      RavGDPGetDouble(s, "ExpandDynamicRange", &expand) && IsValidExpandDynamicRange(expand) ? expand : 0.0;
  bool flag = false;
  bHilightColorRecover = RavGDPGetBool(s, "bHilightColorRecover", &flag) && flag;
  bSet = true;
  return 0;
}

int16_t RavGDPCL::WriteIni(RavZIniFileIO* ini, const char* section) const {
  if (!bSet) return 0;
  RavZIniFileIOSection s;
  int16_t st = RavGDPNewSection(&s, section);
  if (st == 0) st = s.SetInt("LuminanceFact", LuminanceFact);
  if (st == 0) st = s.SetInt("HueFact", HueFact);
  if (st == 0) st = s.SetInt("HighestFact", HighestFact);
  if (st == 0) st = s.SetDouble("ExpandDynamicRange", ExpandDynamicRange);
  if (st == 0) st = s.SetBool("bHilightColorRecover", bHilightColorRecover ? 1 : 0);
  if (st == 0) st = RavGDPAddSection(ini, s);
  return st;
}

// --- RavGDPHotPixel ---------------------------------------------------------

RavGDPHotPixel::RavGDPHotPixel(const RavGDPHotPixel& other) : RavGDPBase(other) { Assign(other); }

RavGDPHotPixel& RavGDPHotPixel::operator=(const RavGDPHotPixel& other) {
  Assign(other);
  return *this;
}

int16_t RavGDPHotPixel::Assign(const RavGDPHotPixel& other) {
  RavGDPBase::operator=(other);
  return Set(other.WhiteTh, other.BlackTh, other.AllowanceFact);
}

int16_t RavGDPHotPixel::Set(double whiteTh, double blackTh, double allowanceFact) {
  if (!InRange(whiteTh, 0.0, 1.0) || !InRange(blackTh, 0.0, 1.0) || !InRange(allowanceFact, 0.0, 1.0)) return -1;
  WhiteTh = whiteTh;
  BlackTh = blackTh;
  AllowanceFact = allowanceFact;
  return 0;
}

bool RavGDPHotPixel::IsEqual(const RavGDPHotPixel& other) const {
  return bSet == other.bSet && Near(WhiteTh, other.WhiteTh) && Near(BlackTh, other.BlackTh) &&
         Near(AllowanceFact, other.AllowanceFact);
}

int16_t RavGDPHotPixel::ReadIni(RavZIniFileIO* ini, const char* section) {
  RavZIniFileIOSection* s = nullptr;
  const int16_t st = RavGDPBeginRecordRead(this, ini, section, &s);
  double white = 1.0;
  double black = 0.0;
  double allowance = 0.0;
  if (st == 0) {
    if (!RavGDPGetDouble(s, "WhiteTh", &white)) white = 1.0;
    if (!RavGDPGetDouble(s, "BlackTh", &black)) black = 0.0;
    if (!RavGDPGetDouble(s, "AllowanceFact", &allowance)) allowance = 0.0;
  }
  if (Set(white, black, allowance) != 0) Set(1.0, 0.0, 0.0);
  bSet = true;
  return st;
}

int16_t RavGDPHotPixel::WriteIni(RavZIniFileIO* ini, const char* section) const {
  if (!bSet) return 0;
  RavZIniFileIOSection s;
  int16_t st = RavGDPNewSection(&s, section);
  if (st == 0) st = s.SetDouble("WhiteTh", WhiteTh);
  if (st == 0) st = s.SetDouble("BlackTh", BlackTh);
  if (st == 0) st = s.SetDouble("AllowanceFact", AllowanceFact);
  if (st == 0) st = RavGDPAddSection(ini, s);
  return st;
}
