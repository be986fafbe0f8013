// The mode-parameter conversion of the develop-by-maker-note path: the
// camera's own presets for the newer models, built-in tables for the rest.
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "RavE/inputs/RavEKorvelMakerNote.h"
#include "RavE/inputs/RavEKorvelToneCurves.h"
#include "RavZ/color/RavZColorCIE.h"
#include "RavZ/color/RavZColorMath.h"
#include "RavZ/color/RavZCurve.h"
#include "RavZ/color/RavZWBCalc.h"
#include "RavZ/makernote/RavZTiffExifKorvel.h"
#include "codec/RavEKorvel.h"
#include "codec/RavEKorvelDevelopParameter.h"
#include "codec/RavEKorvelRawReadParam.h"
#include "codec/RavEKorvelRawReadSteps.h"
#include "parameters/develop/RavBRawReadParam.h"

namespace {

// Builds a raw-read record for development by maker note along one of two routes, once this
// process-wide option is on. Models whose matrices and mode parameters can be read go through
// RavEKorvelMakeUpRawReadParam with adjusted white-balance ratios, and two groups of the result
// are then set again. The rest go through GenericBranch, which builds tone, sharpness and white
// balance from constants and the working matrix. Both routes fill a local record and assign it to
// the output only after the steps that can refuse the development.
std::atomic<uint8_t> g_makerNoteDevelopOption{0};

constexpr int32_t kPoints = 4087;
// Kept as a double so that i / kLast is a floating-point division: index 2043 gives 0.5 and index
// 4086 gives exactly 1.0.
constexpr double kLast = kPoints - 1;

// The sRGB-to-XYZ matrix with its elements reversed, or the camera's matrix
// for the note's colour space.
RavZMatrix3 WorkingMatrix(RavZTiffExifKorvel& note) {
  RavZVector2 primaries[3], white;
  RavZMatrix3 xyz;
  // The identity stays in use when the primaries cannot be read, so the reversal below still has a
  // defined input.
  xyz.SetIdentity();
  if (RavZColorCIE::GetSRGBPrimaries(primaries, &white) == 0) {
    RavZColorCIE::MakeRGBToXYZMatrix(&xyz, primaries, white, true);
  }
  RavZMatrix3 working;
  xyz.Reverse(&working);
  RavZMatrix3 first, second;
  RavZCurve curve;
  // The camera's matrices replace the sRGB one only when this call succeeds; the curve is required
  // by the call but not used here.
  if (RavEKorvelMakerNoteDefaults(&note, &first, &second, &curve) == 0) {
    working = note.GetColorSpaceKind() == 2 ? second : first;
  }
  return working;
}

// A calculator for the built-in presets: reference gains 1.0 at 6500 K and
// tint 0.003, with the primaries of the working matrix (its rows, back in
// red-green-blue order, taken as tristimulus values).
bool SetUpPresetCalc(RavZWBCalc& calc, const RavZMatrix3& working) {
  RavZMatrix3 m;
  working.Reverse(&m);
  RavZVector2 primaries[3];
  for (int k = 0; k < 3; ++k) {
    if (RavZColorCIE::XYZToXY(&primaries[k], RavZVector3(m.m[k][2], m.m[k][1], m.m[k][0])) != 0) return false;
  }
  const double reference[2] = {1.0, 1.0};
  return calc.Setup(reference, 6500.0, 0.003, primaries, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 0,
                    nullptr, nullptr, nullptr) == 0;
}

// The base tone curve of a contrast level (the maker's contrast factor of
// level + 3).
bool ToneCurveOfLevel(RavZCurve& out, int32_t level) {
  return out.MakeToneCurve(kPoints, RavEKvrLevelFactor(level), 0.461, 1.0) == 0;
}

// Weight of a shadow or highlight value: a quarter per step up to 1.0.
double StepWeight(int32_t v) {
  // Works on the size of the step alone: 1 or -1 gives 0.25, 3 gives 0.75, and 4 or more stays at
  // 1.0. The sign is used by ShadowHighlight to choose the curve.
  const int32_t a = std::abs(v);
  return a >= 4 ? 1.0 : a * 0.25;
}

// Step 3: the mix curve D of tone-mix value m (the identity for other m).
bool MixCurve(RavZCurve& D, int32_t m) {
  RavZCurve negative, positive;
  const RavZCurve* C = nullptr;
  double w1 = 1.0, w2 = 0.0;
  // The two weights add up to 1.0 and the built-in curve's share grows with the distance from 0: m
  // = 3 mixes 0.25 identity with 0.75 positive curve, m = -3 does the same with the negative one.
  // At 4 or -4 the built-in curve is taken whole.
  if (m >= 1 && m <= 4) {
    if (RavEKvrMakeToneCurves(&negative, &positive) != 0) return false;
    C = &positive;
    w2 = m * 0.25;
    w1 = 1.0 - w2;
  } else if (m >= -4 && m <= -1) {
    if (RavEKvrMakeToneCurves(&negative, &positive) != 0) return false;
    C = &negative;
    w1 = (m + 4) * 0.25;
    w2 = 1.0 - w1;
  }
  std::vector<_RAVZVECTOR2> p(kPoints);
  RavZCurve c = C ? *C : RavZCurve();
  for (int32_t i = 0; i < kPoints; ++i) {
    const double x = i / kLast;
    p[static_cast<size_t>(i)] = _RAVZVECTOR2{x, C ? w1 * x + w2 * c.EvaluateLinear(x, true) : x};
  }
  return D.SetPoints(p.data(), kPoints, false) == 0;
}

// Step 4: shadows and highlights bent towards the curves of two contrast
// levels up and down.
void ShadowHighlight(RavZCurve& B, int32_t level, int32_t highlight, int32_t shadow) {
  // B is changed only at the very end. If a neighbouring curve or the inverse cannot be made, the
  // function returns early and the plain contrast curve stays in force.
  RavZCurve Bp, Bm, inverse;
  // The caller builds B from level + 3, so these two lie two steps above and two steps below it.
  if (!ToneCurveOfLevel(Bp, level + 5) || !ToneCurveOfLevel(Bm, level + 1)) return;
  if (inverse.AssignInverse(B) != 0) return;
  // The split is the input index at which B reaches the output 0.4627, found through the inverse
  // curve. The clamp keeps it a valid point index.
  const int32_t s = std::clamp(RavZFloorSat32(kLast * inverse.EvaluateLinear(0.4627450980392157, true)), 0,
                               kPoints - 1);
  const double ws = StepWeight(shadow);
  const double wh = std::abs(highlight) > 4 ? ws : StepWeight(highlight);
  // Logarithmic ramps from the split outwards; a split within one step of
  // an end leaves that side's ramp at 0 (its logarithm would be 0).
  const double lowSpan = s > 1 ? std::log(static_cast<double>(s)) : 0.0;
  const double highSpan = kLast - s > 1 ? std::log(kLast - s) : 0.0;
  std::vector<_RAVZVECTOR2> p(kPoints);
  for (int32_t i = 0; i < kPoints; ++i) {
    const double x = i / kLast;
    const double b = B.EvaluateLinear(x, true);
    double y = b;
    if (i < s && shadow != 0) {
      // The ramp is ws at index 0 and falls to 0 at s - 1, where the logarithm of 1 is taken, so
      // the bent part joins B without a jump. With s = 1000, index 900 gives log 100 / log 1000,
      // or two thirds of ws. Index s itself enters neither branch and keeps B's value.
      const double r = lowSpan > 0 ? ws * std::log(static_cast<double>(s - i)) / lowSpan : 0.0;
      y = (shadow < 0 ? Bp : Bm).EvaluateLinear(x, true) * r + b * (1.0 - r);
    } else if (i > s && highlight != 0) {
      const double r = highSpan > 0 ? wh * std::log(static_cast<double>(i - s)) / highSpan : 0.0;
      // The signs work the opposite way to the shadows: a negative highlight bends towards the
      // lower level, a negative shadow towards the higher one.
      y = (highlight < 0 ? Bm : Bp).EvaluateLinear(x, true) * r + b * (1.0 - r);
    }
    p[static_cast<size_t>(i)] = _RAVZVECTOR2{x, y};
  }
  // Replaced only after the loop, because each point is computed from the unbent B.
  B.SetPoints(p.data(), kPoints, false);
}

// Step 6: the user tone.
void UserTone(RavBRawReadParam& work, const RavEKorvelDevelopParameter& param, const RavZCurve& B) {
  const int32_t n = param.GetCurveLength();
  const int32_t M = param.GetCurveMaximum();
  const uint16_t* tables[3] = {param.GetToneCurve(0), param.GetToneCurve(1), param.GetToneCurve(2)};
  const int32_t zero = 0, one = 1;
  // M divides both coordinates below and so must be above 0. A missing table or an unusable length
  // or maximum falls back to B alone for all channels.
  if (tables[0] && tables[1] && tables[2] && n >= 2 && M > 0) {
    RavZCurve composed[3];
    std::vector<_RAVZVECTOR2> p(static_cast<size_t>(n));
    for (int k = 0; k < 3; ++k) {
      for (int32_t i = 0; i < n; ++i) {
        // Index and table value are both scaled by M: with M = 100, entry 50 holding 60 becomes
        // the point (0.5, 0.6).
        p[static_cast<size_t>(i)] = _RAVZVECTOR2{static_cast<double>(i) / M, static_cast<double>(tables[k][i]) / M};
      }
      RavZCurve c;
      c.SetPoints(p.data(), n, false);
      composed[k] = c.Compose(B);
    }
    // In both calls the flag behind a curve is 1 where the pointer is null and 0 where a curve is
    // given; keep the pairs in step.
    work.SetUserTone(1, 0, nullptr, one, &composed[0], zero, &composed[1], zero, &composed[2], zero);
  } else {
    work.SetUserTone(1, 0, &B, zero, nullptr, one, nullptr, one, nullptr, one);
  }
}

// Step 10: the built-in fine factors, the maker note's defaults.
void BuiltinFineFactors(const RavEKorvelDevelopParameter& param, double& R, double& B) {
  R = B = 1.0;
  // A default-constructed step table stands in for the note's own, and the camera's fine
  // adjustment is not taken back out as it is in the other conversion.
  const RavZTiffExifKorvel::_KVR_WBADJUST_STEPS defaults;
  RavEKvrApplyFineSteps(defaults.f, param.wbFineSteps[0], param.wbFineSteps[1], R, B);
}

// Preset light of a white-balance mode: false for modes without one.
bool PresetLight(int32_t mode, double& kelvin, double& tint) {
  // The modes are the same as in RavEKvrPresetIdOfMode, so a preset added to one table needs an
  // entry in the other. The outputs are left untouched when false is returned.
  switch (mode) {
    case 10: kelvin = 5200; tint = 0.003; return true;
    case 12: kelvin = 6000; tint = 0.003; return true;
    case 14: kelvin = 7000; tint = 0.003; return true;
    case 16: kelvin = 6500; tint = 0.019; return true;
    case 18: kelvin = 4500; tint = 0.015; return true;
    case 20: kelvin = 5000; tint = 0.014; return true;
    case 22: kelvin = 3000; tint = 0.0; return true;
    case 24: kelvin = 5400; tint = 0.005; return true;
    case 33: kelvin = 3000; tint = 0.01; return true;
    default: return false;
  }
}

// Step 11.  False when a preset's light or a temperature has no gains (the
// calculator cannot be set up from the working matrix): the development
// fails rather than develop with no balance.
bool GenericWhiteBalance(RavBRawReadParam& work, const RavEKorvelDevelopParameter& p, const RavZMatrix3& working,
                         double R, double B) {
  const int32_t mode = p.whiteBalanceMode;
  double kelvin = 0, tint = 0;
  const bool preset = PresetLight(mode, kelvin, tint);
  if (mode == 1) {
    const double g1 = p.redRatio * R, g2 = p.blueRatio * B;
    work.SetWB(2, &g1, &g2, nullptr, nullptr);
    return true;
  }
  if (!preset && mode != 30) {
    work.SetWB(3, &R, &B, nullptr, nullptr);
    return true;
  }
  if (mode == 30) {
    // Set first as the fallback: a temperature that cannot be shifted returns with this method in
    // place and counts as success. Otherwise it is overwritten below. For example, 5000 K with a
    // shift of 50 is 200 + 50 = 250 mired, or 4000 K.
    work.SetWB(1, nullptr, nullptr, nullptr, nullptr);
    if (!RavEKvrShiftedTemperature(p.colorTemperature, p.miredShift, kelvin)) return true;
    tint = p.tint;
  }
  RavZWBCalc calc;
  double g1 = 1, g2 = 1;
  if (!SetUpPresetCalc(calc, working) || RavEClampedTempTintToGain(calc, &g1, &g2, kelvin, tint) != 0) return false;
  g1 *= R;
  g2 *= B;
  work.SetWB(2, &g1, &g2, nullptr, nullptr);
  return true;
}

// Step 4 of the mode-parameter conversion: everything from built-in tables.
int16_t GenericBranch(RavBRawReadParam* out, const RavEKorvelDevelopParameter& p, RavBRawReadParam* linear,
                      RavZTiffExifKorvel& note, const RavZMatrix3& working) {
  RavBRawReadParam work;
  RavEKvrSetBrightness(work, p);
  // The contrast level is already worked into tone curve B, so the record's own contrast stays
  // off.
  work.SetContrast(0, nullptr, nullptr, nullptr, nullptr);

  RavZCurve B;
  if (!ToneCurveOfLevel(B, p.contrastLevel + 3)) return -1;
  const int32_t m = p.toneMix1;
  RavZCurve D;
  if (m != 0 && !MixCurve(D, m)) return -1;
  // Must run before the mix curve is composed in, since it blends B with plain contrast curves of
  // other levels.
  if (p.toneMix2) ShadowHighlight(B, p.contrastLevel, p.toneMix3, p.toneMix4);
  if (m != 0) B = B.Compose(D);
  UserTone(work, p, B);

  RavZCurve G;
  if (p.colorSpaceFlag) {
    G.MakeGammaToneCurve(1.15, 1.5, 0.461);
  } else {
    G.MakeSRGBGammaToneCurve(1.15, 1.5, 0.461);
  }
  work.SetTone(2, &G, nullptr, nullptr, nullptr);

  if (p.saturationLevel != 0) {
    // Each level is a factor of 1.1 on 100, rounded down: level -1 gives 90.9 and so 90.
    work.SetSat(2, RavZFloorSat32(std::pow(1.1, p.saturationLevel) * 100.0), nullptr, 0);
  }

  static constexpr int32_t kSharpness[9] = {0, 122, 286, 409, 573, 696, 860, 1024, 1146};
  const int32_t level = p.sharpnessLevel;
  // Levels outside -4 to 4 take 0, which makes both k and q 0 and keeps the table index in range.
  const int32_t value = level >= -4 && level <= 4 ? kSharpness[level + 4] : 0;
  const int32_t k = value * 972 / 1024;
  // Level 0 gives 573, k = 543 and q = 271. Levels 1 to 3 reach the cap of 325. Level 4 gives k =
  // 1087, past 1024, and q = 543.
  const int32_t q = k <= 1024 ? std::min(k / 2, 325) : std::min(k / 2, (k - 1024) * 300 / 3072 + 1000);
  const int32_t five = 5, sixty = 60, level2 = 256, level3 = -128, level4 = 1, curve = 64;
  const double radius = 0.0;
  const bool flag = false;
  work.SetSharp2(11, &k, &five, &radius, &sixty, &level2, &level3, &level4, &flag, &q, &curve, nullptr);

  double R = 1, Bf = 1;
  BuiltinFineFactors(p, R, Bf);
  // A refusal here returns before the output is assigned, so the caller's record keeps its old
  // content.
  if (!GenericWhiteBalance(work, p, working, R, Bf)) return -1;

  work.SetModeParamIndex(static_cast<int16_t>(p.modeParamIndex));
  work.SetModeParamSub(static_cast<int16_t>(p.modeParamSub));
  RavZMatrix3 identity;
  identity.SetIdentity();
  const double gamma = 2.2;
  if (p.colorSpaceFlag == 0) {
    const int32_t i1 = 0, i2 = 0;
    work.SetCM(101, &identity, &gamma, &i1, &i2, nullptr);
  } else if (p.colorSpaceFlag == 1) {
    const int32_t i1 = 1, i2 = 0;
    work.SetCM(102, &identity, &gamma, &i1, &i2, nullptr);
  }

  work.SetShrink(p.reductionFactor);
  RavEKvrSetDemosaic203(work, p);
  RavEKvrSetHighlightAndLens(work, p, false);
  RavEKvrSetShadowCorrectByGroup8(work, p, &note);
  RavEKvrSetPixelCopy(work, p);
  RavEKvrSetFineColor(work, p);

  *out = work;
  if (linear) return RavEKorvelMakeUpLinearRawReadParam(linear, &work);
  return 0;
}

}  // namespace

void RavEKorvelSetMakerNoteDevelopOption(uint8_t on) { g_makerNoteDevelopOption.store(on); }
uint8_t RavEKorvelGetMakerNoteDevelopOption() { return g_makerNoteDevelopOption.load(); }

int16_t RavEKorvelMakeUpRawReadParam2(RavBRawReadParam* out, const RavEKorvelDevelopParameter* param,
                                      const RavYPathSpecA* path, RavBRawReadParam* linear,
                                      RavZTiffExifKorvel* note) {
  if (!g_makerNoteDevelopOption.load() || !out || !param || !path || !note) return -1;
  int32_t model = 0;
  if (note->GetCameraModelIndex(model) != 0) return -1;
  const RavZMatrix3 working = WorkingMatrix(*note);

  // The newer models with their own matrices and mode parameters.
  int32_t count = 0;
  std::vector<std::vector<double>> matrices;
  double matrix[9];
  std::vector<RavZTiffExifKorvel::KVR_MODEPRM_SET> sets;
  // The getters run only for matching models, and one failure sends the note to the generic
  // branch. The values they read serve purely as this test and are not used further down.
  if (RavZTiffExifKorvel::IsModelIndexGroup11To15(model) && RavZTiffExifKorvel::IsSupportedModelIndexAbove1(model) &&
      note->GetColorMatrixList021B(count, matrices) == 0 && note->GetColorMatrix021C(matrix) == 0 &&
      note->GetModeParamSets021A(sets) == 0) {
    // The caller's parameter is const, so the new ratios go into a copy.
    RavEKorvelDevelopParameter copy(*param);
    double Ra = 1, Ba = 1, Ga = 1;
    // Without as-shot gains the divisors are 1.0 and the ratios below equal the gains themselves.
    if (note->GetWBGains0201(Ra, Ba, Ga) != 0) Ra = Ba = 1.0;
    RavZWBCalc calc;
    note->SetupWBCalc(calc);
    double g1 = 1, g2 = 1;
    bool found = false;
    const int32_t preset = RavEKvrPresetIdOfMode(param->whiteBalanceMode);
    if (preset >= 0) found = RavEKorvelGetWBPresetGains(preset, &g1, &g2, note) == 0;
    if (param->whiteBalanceMode == 30) {
      double shifted = 0;
      found = RavEKvrShiftedTemperature(param->colorTemperature, param->miredShift, shifted) &&
              RavEClampedTempTintToGain(calc, &g1, &g2, shifted, param->tint) == 0;
    }
    // Ratios to the as-shot gains (a gain of 0 is not divided by).
    if (found && Ra != 0 && Ba != 0) copy.SetWhiteBalanceRatios(g1 / Ra, g2 / Ba);
    const int16_t status = RavEKorvelMakeUpRawReadParam(out, &copy, false, true, true, note, linear);
    if (status == 0) {
      double m[9];
      // The conversion sets this matrix only if the fine-colour points can be read too; here the
      // matrix alone is enough. It has to follow the conversion, which overwrites the whole
      // record.
      if (note->GetColorMatrix021D(m) == 0) {
        RavZMatrix3 cm;
        for (int i = 0; i < 9; ++i) cm.m[i / 3][i % 3] = m[i];
        out->SetCMMatrix(&cm);
      }
      // Replaces the index chosen inside the conversion, which can be 0; with the correction on,
      // this step gives only -1 or -2.
      RavEKvrSetShadowCorrectByGroup8(*out, *param, note);
    }
    return status;
  }
  return GenericBranch(out, *param, linear, *note, working);
}
