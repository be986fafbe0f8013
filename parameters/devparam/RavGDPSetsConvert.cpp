// The conversion of the value and curve sets into their groups of the
// raw-read parameter.  Each set takes the record of its current method
// (for the camera methods: the record the camera's own setting names),
// calls its group's setter with the method code the chain builder knows and
// feeds the same values, in the same order, into the set's slot of the
// development cache key, so that two parameters that develop alike give
// equal keys.  Titles are never fed.
#include <cmath>

#include "RavE/manager/RavEDevelopRawItems.h"
#include "RavE/pipeline/RavERawInfo.h"
#include "RavZ/foundation/RavZCacheManKey.h"
#include "RavZ/foundation/RavZDebugAssert.h"
#include "RavZ/foundation/RavZMath.h"
#include "parameters/develop/RavBRawReadParam.h"
#include "parameters/devparam/RavGDPSets.h"
#include "parameters/devparam/RavGDevelopParamUI.h"

namespace {

// The key feeds; every one does nothing without a key.
void RavGDPFeedInts(RavZCacheManKey* key, std::initializer_list<int32_t> values) {
  if (!key) return;
  // The cast keeps the bit pattern, so a negative value stays distinct in the key: -1 is fed as
  // 0xFFFFFFFF.
  for (const int32_t v : values) key->AddInt32(static_cast<uint32_t>(v));
}

void RavGDPFeedDoubles(RavZCacheManKey* key, std::initializer_list<double> values) {
  if (!key) return;
  for (const double v : values) key->AddDouble(v);
}

void RavGDPFeedCurve(RavZCacheManKey* key, const RavZCurve& curve) {
  if (key) key->AddCurve(curve);
}

void RavGDPFeedFlag(RavZCacheManKey* key, bool flag) {
  if (key) key->AddFlag(flag);
}

// Guards every conversion below: the method is used to pick a record or index a table, so an
// out-of-range one must return -1 before the parameter or the key is touched.
template <class Set>
bool RavGDPMethodInRange(const Set& set) {
  const int32_t m = set.GetMethod();
  return m >= 0 && m < Set::kCount;
}

}  // namespace

// --- Two-green balance, demosaic, direction correction ------------------------------------

int16_t RavGDPSetTmc::MakeUpRawReadParam(RavBRawReadParam* param, const RavERawInfo* /*rawInfo*/,
                                         RavZCacheManKey* key) const {
  if (!param || !RavGDPMethodInRange(*this)) return -1;
  const int32_t m = GetMethod();
  // An unused group still calls its setter with code 0, so the parameter states the group as off,
  // but it feeds nothing. Most sets below follow this pattern, and the active path must therefore
  // feed at least its code to tell itself from the off state.
  if (m == TMC_NONE) return param->SetTmc(0, nullptr, nullptr, nullptr);
  const RavGDPTmc& r = *GetCurrentRecord();
  // A named local because the setter takes the mode by address; the same value goes into the key.
  const int32_t mode = 4;
  const int16_t st = param->SetTmc(2, &mode, &r.FactGrB, &r.FactGbR);
  RavGDPFeedInts(key, {2, mode, r.FactGrB, r.FactGbR});
  return st;
}

// Derives the shared levels first, then hands them to one of the setter forms according to the
// method. Each form feeds just the values that differ between two developments using that form.
int16_t RavGDPSetDA::MakeUpRawReadParam(RavBRawReadParam* param, const RavERawInfo* /*rawInfo*/,
                                        RavZCacheManKey* key) const {
  if (!param || !RavGDPMethodInRange(*this)) return -1;
  const RavGDPDA& r = *GetCurrentRecord();
  // The precision is inverted, so a higher precision gives a lower level. Integer arithmetic
  // truncates the second one: precision 600 gives l1 = 399 and l2 = 1197 / 4 = 299.
  const int32_t l1 = 999 - r.DemosaicPrecision;
  const int32_t l2 = l1 * 3 / 4;
  int32_t a = r.RawNRLevel;
  int32_t n = 0;
  // The noise level travels in one of two arguments, never in both. With RawNRLevel 40, NR2Mode
  // off gives a = 40 and n = 0, while NR2Mode on gives a = 0 and n = 40.
  if (r.NR2Mode) {
    n = a;
    a = 0;
  }
  const bool flag = true;
  // The methods without values pass none and the neutral replicate rate.
  auto plain = [&](int32_t code) {
    // The code alone identifies this form in the key, because the other arguments are constants.
    // If one of them ever came from the record, it would have to be fed too.
    param->SetDA(code, nullptr, nullptr, nullptr, 0, 0, 0, 128, false, 0, false);
    RavGDPFeedInts(key, {code});
  };
  // The full group (TELMORAN16 and later); the replicate rate is part of the
  // key only for the method that uses it.
  auto full = [&](int32_t code, bool keyRate) {
    param->SetDA(code, &l1, &flag, &l2, a, r.LPFLevel, r.BandNRLevel, r.RapplicateRate, r.CromaNRVTMode, n,
                 r.CromaNRVer5Mode);
    RavGDPFeedInts(key, {code, l1, 1, l2, a, r.LPFLevel, r.BandNRLevel});
    // The setter above receives the rate in either case. With keyRate false, two records that
    // differ only in the rate therefore give equal keys. When fed, the rate sits between the band
    // level and the first flag.
    if (keyRate) RavGDPFeedInts(key, {r.RapplicateRate});
    RavGDPFeedFlag(key, r.CromaNRVTMode);
    RavGDPFeedInts(key, {n});
    RavGDPFeedFlag(key, r.CromaNRVer5Mode);
  };
  switch (GetMethod()) {
    case DA_BAYER:
      plain(9);
      break;
    case DA_NEAREST:
      plain(10);
      break;
    case DA_BILINEAR:
      plain(0);
      break;
    case DA_LOWPASS:
      // Level 1 selects code 1 and level 3 selects code 5; any other level, 2 included, selects
      // code 3.
      plain(r.LowpassLevel == 1 ? 1 : (r.LowpassLevel == 3 ? 5 : 3));
      break;
    case DA_TELMORAN10:
      param->SetDA(101, &l1, &flag, nullptr, 0, 0, 0, 128, false, 0, false);
      // This form feeds its levels as doubles, unlike the full group, and 1.0 stands for the
      // constant flag. Changing the type or the order changes the key for the same settings.
      RavGDPFeedInts(key, {101});
      RavGDPFeedDoubles(key, {static_cast<double>(l1), 1.0});
      break;
    case DA_TELMORAN15:
      // Only a is passed here, not n. With NR2Mode on, a is 0, so RawNRLevel then reaches neither
      // the setter nor the key of this method.
      param->SetDA(201, &l1, &flag, &l2, a, 0, 0, 128, false, 0, false);
      RavGDPFeedInts(key, {201});
      RavGDPFeedDoubles(key, {static_cast<double>(l1), 1.0, static_cast<double>(l2), static_cast<double>(a)});
      break;
    // Both methods use code 203, so a JPEG record and a TELMORAN16 record with the same fed values
    // give equal keys.
    case DA_TELMORAN16:
    case DA_JPEG:
      full(203, false);
      break;
    case DA_TELMORAN17:
      full(205, false);
      break;
    case DA_TELMORAN18:
      full(207, true);
      break;
    default:  // TELMORAN20
      plain(300);
      break;
  }
  return 0;
}

int16_t RavGDPSetDC::MakeUpRawReadParam(RavBRawReadParam* param, const RavERawInfo* /*rawInfo*/,
                                        RavZCacheManKey* key) const {
  if (!param || !RavGDPMethodInRange(*this)) return -1;
  // Indexed by the method number, so the entries must stay in the order of the method enumeration:
  // method 1 gives code 2, method 3 gives code 1. A further method needs an entry here before the
  // range check may let it through.
  static constexpr int32_t kCodes[4] = {0, 2, 3, 1};  // NONE, AVG, FIXAVG, FIX
  const int32_t code = kCodes[GetMethod()];
  if (code != 0) RavGDPFeedInts(key, {code});
  return param->SetDC(code);
}

// --- Non-linear curves, brightness, tone ----------------------------------------------------

int16_t RavGDPSetNonLinear::MakeUpRawReadParam(RavBRawReadParam* param, const RavERawInfo* /*rawInfo*/,
                                               RavZCacheManKey* key) const {
  if (!param || !RavGDPMethodInRange(*this)) return -1;
  const RavGDPNonLinear& r = *GetCurrentRecord();
  // Inactive curves count as no curves: the setter gets null and the key stays untouched, so a
  // record of this kind and NL_NONE give equal keys.
  if (GetMethod() == NL_NONE || !r.Curves.IsActive()) return param->SetNonLinear(nullptr);
  const int16_t st = param->SetNonLinear(&r.Curves);
  if (key) {
    key->AddInt32(1);
    key->AddCurveRGB(r.Curves);
  }
  return st;
}

// Turns the two EV values into one linear gain, which the setter gets for every method; only the
// key depends on which method is current.
int16_t RavGDPSetBrightness::MakeUpRawReadParam(RavBRawReadParam* param, const RavERawInfo* /*rawInfo*/,
                                                RavZCacheManKey* key) const {
  if (!param || !RavGDPMethodInRange(*this)) return -1;
  const RavGDPBrightness& r = *GetCurrentRecord();
  // One EV doubles the gain: a bias of 1.0 with an adjustment of -0.5 gives 2^0.5, about 1.414,
  // and a sum of 0 gives 1.
  const double gain = std::pow(2.0, r.BiasEV + r.BiasEVAdjust);
  param->SetBrightness(3, &gain, &r.FactPIPEC, r.MethodPIPEC);
  if (GetMethod() == BRIGHTNESS_RELATIVE_CAMERA) {
    // The sum decides here, not its parts: 1.0 + 0.0 and 0.5 + 0.5 both give gain 2 and equal
    // keys.
    RavGDPFeedDoubles(key, {gain});
  } else {
    // The automatic bias follows the image: only the user's adjustment
    // tells two developments apart.
    RavGDPFeedInts(key, {1});
    RavGDPFeedDoubles(key, {r.BiasEVAdjust});
  }
  // A zero factor is left out of the key, while the method value that follows is fed either way.
  if (!RavZIsZero(r.FactPIPEC, -1)) RavGDPFeedDoubles(key, {r.FactPIPEC});
  RavGDPFeedInts(key, {r.MethodPIPEC});
  return 0;
}

int16_t RavGDPSetTone::MakeUpRawReadParam(RavBRawReadParam* param, const RavERawInfo* rawInfo,
                                          RavZCacheManKey* key) const {
  if (!param || !RavGDPMethodInRange(*this)) return -1;
  // A local copy, because the camera method is replaced below by the preset it stands for; the set
  // itself is const and keeps its method.
  int32_t m = GetMethod();
  if (m == TONE_NONE) {
    param->SetToneCurveTable(20000, {}, {}, {}, RavBRawReadParam::kToneTableMax, RavBRawReadParam::kToneTableSize);
    param->SetTone(0, nullptr, nullptr, nullptr, nullptr);
    param->SetContrast(0, nullptr, nullptr, nullptr, nullptr);
    return 0;
  }
  if (m == TONE_CAMERA) {
    // The camera's contrast setting 0 .. 6 names LOWLOW .. HIGHHIGH.
    int32_t setting = -1;
    // The sum relies on the camera presets being numbered without gaps from LOWLOW upward: setting
    // 5 picks the sixth of them. An unreadable setting or one outside the range, such as 7, ends
    // at TONE_PRESET_MID instead.
    if (RavERawContrastSetting(rawInfo, &setting) && setting >= 0 && setting <= 6)
      m = TONE_CAMERA_PRESET_LOWLOW + setting;
    else
      m = TONE_PRESET_MID;
  }
  // Fetched by the resolved m. GetCurrentRecord() would return the record of TONE_CAMERA itself
  // rather than the preset the camera's setting names.
  const RavGDPTone& r = *GetRecord(static_cast<uint32_t>(m));
  param->SetContrast(2, &r.Contrast, &r.ContrastCenter, &r.ContrastGamma, nullptr);
  RavGDPFeedInts(key, {2});
  RavGDPFeedDoubles(key, {r.Contrast, r.ContrastCenter, r.ContrastGamma});
  RavGDPFeedFlag(key, r.bNewToneMode);
  RavGDPFeedFlag(key, r.bUseCameraTone);
  static constexpr int32_t kBaseCodes[4] = {0, 1, 3, 4};  // NONE, CAMERA, ITU_R_BT709, CS_CURVE
  // BaseCurve 2 gives code 3 and 3 gives code 4; a value outside 0 to 3 gives code 0, so the table
  // is never read past its end.
  const int32_t code = r.BaseCurve >= 0 && r.BaseCurve <= 3 ? kBaseCodes[r.BaseCurve] : 0;
  param->SetTone(code, nullptr, nullptr, &r.bNewToneMode, &r.bUseCameraTone);
  RavGDPFeedInts(key, {code});
  return 0;
}

// Combines the user's curves with a correction taken from the marine set, so the group can be
// active although no user tone is chosen.
int16_t RavGDPSetUserTone::MakeUpRawReadParam(RavBRawReadParam* param, const RavGDPSetMarine* marine,
                                              const RavERawInfo* /*rawInfo*/, RavZCacheManKey* key) const {
  if (!param || !RavGDPMethodInRange(*this)) return -1;
  // The factor becomes a whole percentage: 0.25 gives 25. Without a marine set the correction is
  // 0.
  const int32_t m = marine ? RavZRound(marine->GetFactPureCorrect() * 100.0) : 0;
  // Both conditions are needed. With UTONE_NONE and a nonzero m the code goes on, using the curves
  // of the UTONE_NONE record to carry the correction.
  if (GetMethod() == UTONE_NONE && m == 0) {
    param->SetUserTone(0, 0, nullptr, 1, nullptr, 1, nullptr, 1, nullptr, 1);
    return 0;
  }
  const RavGDPUserTone& r = *GetCurrentRecord();
  int32_t level = m;
  int32_t extra = r.BkLevel;
  // With m = 25 and BkLevel = 10, mode 1 keeps them apart as level 25 and extra 10; any other mode
  // adds them to level 35 with extra 0.
  if (r.BkMode != 1) {  // VER23: one level
    level = m + r.BkLevel;
    extra = 0;
  }
  param->SetUserTone(1, static_cast<int16_t>(level), &r.CNVPOLY_RGB, r.CNVPOLYTYPE_RGB, &r.CNVPOLY_R, r.CNVPOLYTYPE_R,
                     &r.CNVPOLY_G, r.CNVPOLYTYPE_G, &r.CNVPOLY_B, r.CNVPOLYTYPE_B);
  param->SetUserToneExtra(static_cast<int16_t>(extra));
  RavGDPFeedInts(key, {1, level});
  // The pairs hold pointers, so the curves are not copied. The order RGB, R, G, B is that of the
  // setter call, and each curve is followed by its type.
  for (const auto& [curve, type] : {std::pair{&r.CNVPOLY_RGB, r.CNVPOLYTYPE_RGB}, std::pair{&r.CNVPOLY_R, r.CNVPOLYTYPE_R},
                                    std::pair{&r.CNVPOLY_G, r.CNVPOLYTYPE_G}, std::pair{&r.CNVPOLY_B, r.CNVPOLYTYPE_B}}) {
    RavGDPFeedCurve(key, *curve);
    RavGDPFeedInts(key, {type});
  }
  // Fed only when nonzero, so mode 1 with BkLevel 0 gives the same key as the one-level form with
  // the same level and curves.
  if (extra != 0) RavGDPFeedInts(key, {extra});
  return 0;
}

// --- Saturation --------------------------------------------------------------------------------

int16_t RavGDPSetSat::GetMatrix(RavZMatrix3* out, const RavERawInfo* rawInfo) const {
  // Resolves the current method to one matrix, which lets the conversion below pass and feed a
  // matrix without knowing where it came from. On -1 the output is left unchanged.
  if (!out || !RavGDPMethodInRange(*this)) return -1;
  switch (GetMethod()) {
    case SAT_NONE:
      out->SetIdentity();
      return 0;
    case SAT_CAMERA: {
      // The camera's setting 0 .. 6 names LOWLOW .. HIGHHIGH; its middle
      // setting (3) and anything else is PRESET_MID.
      int32_t setting = -1;
      uint32_t index = SAT_PRESET_MID;
      if (RavERawSaturationSetting(rawInfo, &setting) && setting >= 0 && setting <= 6)
        index = static_cast<uint32_t>(SAT_PRESET_LOWLOW + setting);
      *out = GetRecord(index)->Matrix;
      return 0;
    }
    case SAT_MANUAL: {
      // Negative saturation is clamped to 0. With s = 1 the result is the identity; with s = 0 all
      // entries are 1/3, which is grey; with s = 1.6 the diagonal is 1.4 and the rest -0.2. Each
      // row sums to 1, so neutral colours keep their level.
      const double s = std::max(GetCurrentRecord()->ManualSet, 0.0);
      const double off = (1.0 - s) / 3.0;
      const double diag = 1.0 - 2.0 * (1.0 - s) / 3.0;
      *out = RavZMatrix3(RavZVector3(diag, off, off), RavZVector3(off, diag, off), RavZVector3(off, off, diag));
      return 0;
    }
    case SAT_MONO:
      // The text keys "MatrixR", "MatrixG", "MatrixB" all (0.1, 0.6, 0.3):
      // every output channel mixes 0.3 of channel 0, 0.6 of channel 1 and
      // 0.1 of channel 2.
      *out = RavZMatrix3(RavZVector3(0.3, 0.3, 0.3), RavZVector3(0.6, 0.6, 0.6), RavZVector3(0.1, 0.1, 0.1));
      return 0;
    // The remaining methods are presets that carry their matrix in their own record.
    default:
      *out = GetCurrentRecord()->Matrix;
      return 0;
  }
}

int16_t RavGDPSetSat::MakeUpRawReadParam(RavBRawReadParam* param, const RavERawInfo* rawInfo,
                                         RavZCacheManKey* key) const {
  if (!param || !RavGDPMethodInRange(*this)) return -1;
  // Handled before GetMatrix, which would give the identity here: the group is switched off with a
  // null matrix and nothing is fed.
  if (GetMethod() == SAT_NONE) {
    param->SetSat(0, 100, nullptr, 0);
    return 0;
  }
  RavZMatrix3 m;
  const int16_t st = GetMatrix(&m, rawInfo);
  if (st != 0) return st;
  param->SetSat(3, 100, &m, 0);
  // The key gets the resolved matrix and not the method, so a camera setting and a preset chosen
  // by hand give equal keys when their matrices match.
  RavGDPFeedInts(key, {3, 100});
  if (key) key->AddMatrix3(m);
  return 0;
}

// --- Lens sets -----------------------------------------------------------------------------------

int16_t RavGDPSetShad::MakeUpRawReadParam(RavBRawReadParam* param, const RavERawInfo* /*rawInfo*/,
                                          RavZCacheManKey* key) const {
  if (!param || !RavGDPMethodInRange(*this)) return -1;
  const RavGDPShad& r = *GetCurrentRecord();
  switch (GetMethod()) {
    // Both methods pass the factor and curves stored in their own record; the camera's raw
    // information is not consulted.
    case SHAD_CAMERA:
    case SHAD_SET: {
      const int16_t st = param->SetShad(2, &r.ShadFactor, &r.CNVPOLY_B, &r.CNVPOLY_G, &r.CNVPOLY_R, nullptr, nullptr,
                                        nullptr);
      RavGDPFeedInts(key, {2});
      RavGDPFeedDoubles(key, {r.ShadFactor});
      RavGDPFeedCurve(key, r.CNVPOLY_B);
      RavGDPFeedCurve(key, r.CNVPOLY_G);
      RavGDPFeedCurve(key, r.CNVPOLY_R);
      return st;
    }
    case SHAD_MANUAL: {
      const int16_t st = param->SetShad(3, &r.ShadCos4, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
      RavGDPFeedInts(key, {3});
      RavGDPFeedDoubles(key, {r.ShadCos4});
      return st;
    }
    case SHAD_COS4ANG:
      // A zero factor falls through to the off state, whatever the angle, and so feeds nothing,
      // just like the method without shading.
      if (r.ShadFactorAng != 0.0) {
        const int16_t st =
            param->SetShad(4, &r.ShadFactorAng, nullptr, nullptr, nullptr, &r.ShadAng, nullptr, nullptr);
        RavGDPFeedInts(key, {4});
        RavGDPFeedDoubles(key, {r.ShadFactorAng, r.ShadAng});
        return st;
      }
      [[fallthrough]];
    default:  // NONE
      return param->SetShad(0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
  }
}

// Builds a parabola of 20 points that stands in for a measured distortion curve. The caller may
// use the curve only when 0 is returned.
int16_t RavGDPSetDist::MakeMNCurve(RavZCurve* curve, double mnFactor) {
  // Written as a negated comparison so that NaN is refused along with negative values; infinity
  // passes it and needs the finite test.
  if (!curve || !(mnFactor >= 0.0) || !std::isfinite(mnFactor)) return -1;
  _RAVZVECTOR2 points[20];
  for (int32_t i = 0; i < 20; ++i) {
    // x runs from 0.1 to 2.0. A factor of 0.5 gives a flat curve at 0; a factor of 1.0 gives 0.2
    // at x = 1 and 0.8 at x = 2; a factor of 0 gives -0.2 at x = 1.
    const double x = (i + 1) / 10.0;
    points[i] = {x, (mnFactor - 0.5) * 0.4 * x * x};
  }
  // The curve is cleared on failure so that no partly set points remain in it.
  if (curve->SetPoints(points, 20, false) != 0) {
    curve->Clear();
    return -1;
  }
  return curve->PrepareSpline();
}

int16_t RavGDPSetDist::MakeUpRawReadParam(RavBRawReadParam* param, const RavERawInfo* /*rawInfo*/,
                                          RavZCacheManKey* key) const {
  if (!param || !RavGDPMethodInRange(*this)) return -1;
  const RavGDPDist& r = *GetCurrentRecord();
  auto none = [param]() {
    return param->SetDist(0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
  };
  switch (GetMethod()) {
    // After the assertion this continues as the manual method, with the values of the camera
    // method's own record.
    case DIST_CAMERA:
      RavZDebugAssert(0, "RavGDPSetDist", __LINE__,
                      "RavGDPSetDist::MakeUpRawReadParam() : カメラ指定の歪曲収差補正はサポートされていません。", 0);
      [[fallthrough]];
    case DIST_MANUAL: {
      // A curve built from the MN factor; the record's own curve is not used.
      RavZCurve curve;
      // A refused factor returns before SetDist is called and before anything is fed.
      if (MakeMNCurve(&curve, r.DistMNFactor) != 0) return -1;
      const int16_t st =
          param->SetDist(2, &r.DistFactor, &curve, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
      RavGDPFeedInts(key, {2});
      RavGDPFeedDoubles(key, {r.DistFactor});
      // The MN factor is not fed by itself; it reaches the key through the points of the built
      // curve.
      RavGDPFeedCurve(key, curve);
      return st;
    }
    case DIST_POW3:
      // 0.5 is the neutral factor, as in MakeMNCurve. The group is then switched off even when
      // DistFactor or DistPow5 is set.
      if (!RavZEqualRel(r.DistMNFactor, 0.5, -1)) {
        const int16_t st = param->SetDist(3, &r.DistFactor, nullptr, nullptr, nullptr, &r.DistMNFactor, &r.DistPow5,
                                          nullptr, nullptr);
        RavGDPFeedInts(key, {3});
        RavGDPFeedDoubles(key, {r.DistFactor, r.DistMNFactor, r.DistPow5});
        return st;
      }
      return none();
    default:
      return none();
  }
}

int16_t RavGDPSetRB::MakeUpRawReadParam(RavBRawReadParam* param, const RavERawInfo* /*rawInfo*/,
                                        RavZCacheManKey* key) const {
  if (!param || !RavGDPMethodInRange(*this)) return -1;
  const RavGDPRB& r = *GetCurrentRecord();
  auto none = [param]() {
    return param->SetRB(0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
  };
  switch (GetMethod()) {
    // As with distortion, the camera method goes on as the manual one, using its own record.
    case RB_CAMERA:
      RavZDebugAssert(0, "RavGDPSetRB", __LINE__,
                      "RavGDPSetRB::MakeUpRawReadParam() : カメラ指定の倍率色収差補正はサポートされていません。", 0);
      [[fallthrough]];
    case RB_MANUAL: {
      const int16_t st = param->SetRB(2, &r.RBFactor_R, &r.RBFactor_B, &r.RBCNVPOLY_R, &r.RBCNVPOLY_B, nullptr,
                                      nullptr, nullptr, nullptr);
      RavGDPFeedInts(key, {2});
      RavGDPFeedDoubles(key, {r.RBFactor_R, r.RBFactor_B});
      RavGDPFeedCurve(key, r.RBCNVPOLY_R);
      RavGDPFeedCurve(key, r.RBCNVPOLY_B);
      return st;
    }
    case RB_LINEAR:
      // One nonzero manual factor, red or blue, is enough. When both are zero the group is off,
      // even if RBFactor_R or RBFactor_B holds a value.
      if (!RavZIsZero(r.RBFactorMan_R, -1) || !RavZIsZero(r.RBFactorMan_B, -1)) {
        const int16_t st = param->SetRB(3, &r.RBFactor_R, &r.RBFactor_B, nullptr, nullptr, &r.RBFactorMan_R,
                                        &r.RBFactorMan_B, nullptr, nullptr);
        RavGDPFeedInts(key, {3});
        RavGDPFeedDoubles(key, {r.RBFactor_R, r.RBFactor_B, r.RBFactorMan_R, r.RBFactorMan_B});
        return st;
      }
      return none();
    default:
      return none();
  }
}

// Drops the parts that are switched off, turns the rest to the image's orientation, and only then
// decides whether anything is left to do.
int16_t RavGDPSetRotAffine::MakeUpRawReadParam(RavBRawReadParam* param, const RavERawInfo* rawInfo,
                                               RavZCacheManKey* key) const {
  if (!param || !RavGDPMethodInRange(*this)) return -1;
  auto none = [param]() { return param->SetRotAffine(0, nullptr, nullptr, nullptr, nullptr); };
  if (GetMethod() == ROTAFFINE_NONE) return none();
  const RavGDPRotAffine& r = *GetCurrentRecord();
  // A switched-off part becomes 0, so a value still stored in its record influences neither the
  // parameter nor the key.
  double angle = r.bRotateAng ? r.RotateAng : 0.0;
  double vertical = r.bAffine ? r.VirticalAffineFactor : 0.0;
  double horizontal = r.bAffine ? r.HorizontalAffineFactor : 0.0;
  // The neutral shift is this constant and not 0, which is why the test for nothing to do below
  // leaves the shift out.
  const double shift = r.bAffine ? r.ShiftAng : RAVG_DP_ANGLE_47;
  int32_t orientation = 1;
  // Must come before the test and the feed, so that both see the values the setter receives.
  // Without a readable orientation the values stay as they are.
  if (RavERawOrientation(rawInfo, &orientation)) RavGOrientRotAffine(&angle, &vertical, &horizontal, orientation);
  if (angle == 0.0 && vertical == 0.0 && horizontal == 0.0) return none();
  const int16_t st = param->SetRotAffine(1, &angle, &vertical, &horizontal, &shift);
  RavGDPFeedInts(key, {1});
  RavGDPFeedDoubles(key, {angle, vertical, horizontal, shift});
  return st;
}

// --- Colour limit, hot pixels, unsharp mask, colour effect ------------------------------------------

int16_t RavGDPSetCL::MakeUpRawReadParam(RavBRawReadParam* param, const RavERawInfo* /*rawInfo*/,
                                        RavZCacheManKey* key) const {
  if (!param || !RavGDPMethodInRange(*this)) return -1;
  if (GetMethod() == CL_NONE) {
    // Unlike most sets, the off state passes the values of its own record instead of null
    // pointers; nothing is fed.
    const RavGDPCL& r0 = *GetRecord(CL_NONE);
    param->SetCL(0, &r0.LuminanceFact, &r0.HueFact, &r0.HighestFact, &r0.ExpandDynamicRange,
                 &r0.bHilightColorRecover);
    return 0;
  }
  const RavGDPCL& r = *GetCurrentRecord();
  // The automatic expansion (-1) is resolved later: the group carries 0.
  const double expansion = r.ExpandDynamicRange < 0.0 ? 0.0 : r.ExpandDynamicRange;
  param->SetCL(2, &r.LuminanceFact, &r.HueFact, &r.HighestFact, &expansion, &r.bHilightColorRecover);
  RavGDPFeedInts(key, {2, r.LuminanceFact, r.HueFact, r.HighestFact});
  RavGDPFeedDoubles(key, {expansion});
  RavGDPFeedFlag(key, r.bHilightColorRecover);
  return 0;
}

int16_t RavGDPSetHotPixel::MakeUpRawReadParam(RavBRawReadParam* param, const RavERawInfo* /*rawInfo*/,
                                              RavZCacheManKey* key) const {
  if (!param || !RavGDPMethodInRange(*this)) return -1;
  const int32_t m = GetMethod();
  if (m == HOTPIXEL_NONE) {
    param->SetHotPixel(0, nullptr, nullptr, nullptr);
    return 0;
  }
  const RavGDPHotPixel& r = *GetCurrentRecord();
  // Apart from the camera method, the method number itself is the code. Renumbering the
  // enumeration would change both the parameter and the keys.
  const int32_t code = m == HOTPIXEL_CAMERA ? 10 : m;
  param->SetHotPixel(code, &r.WhiteTh, &r.BlackTh, &r.AllowanceFact);
  RavGDPFeedInts(key, {code});
  RavGDPFeedDoubles(key, {r.WhiteTh, r.BlackTh, r.AllowanceFact});
  return 0;
}

int16_t RavGDPSetUSM::MakeUpRawReadParam(RavBRawReadParam* param, const RavERawInfo* /*rawInfo*/,
                                         RavZCacheManKey* key) const {
  if (!param || !RavGDPMethodInRange(*this)) return -1;
  if (GetMethod() == USM_NONE) {
    param->SetUSM(0, nullptr, nullptr, nullptr);
    return 0;
  }
  const RavGDPUSM& r = *GetCurrentRecord();
  // Every method but USM_NONE ends in code 1, so only the three values tell two active records
  // apart.
  param->SetUSM(1, &r.FACTOR, &r.RADIUS, &r.THRESHOLD);
  RavGDPFeedInts(key, {1, r.FACTOR});
  RavGDPFeedDoubles(key, {r.RADIUS, r.THRESHOLD});
  return 0;
}

int16_t RavGDPSetOF::MakeUpRawReadParam(RavBRawReadParam* param, const RavERawInfo* /*rawInfo*/,
                                        RavZCacheManKey* key) const {
  if (!param || !RavGDPMethodInRange(*this)) return -1;
  const RavGDPOF& r = *GetCurrentRecord();
  // This set has no off state: each method in range passes its record's matrix. The code is always
  // 2 and so is not fed; the matrix alone tells two records apart.
  param->SetOF(2, &r.Matrix);
  if (key) key->AddMatrix3(r.Matrix);
  return 0;
}
