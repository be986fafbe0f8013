// The facade's develop parameter and the maker note into a raw-read
// parameter record, and the record's neutral copy.
#include "codec/RavEKorvelRawReadParam.h"

#include <cmath>
#include <cstdint>
#include <vector>

#include "RavE/inputs/RavEKorvelMakerNote.h"
#include "RavE/inputs/RavEKorvelNoteValues.h"
#include "RavZ/color/RavZColorMath.h"
#include "RavZ/color/RavZWBCalc.h"
#include "RavZ/makernote/RavZTiffExifKorvel.h"
#include "codec/RavEKorvel.h"
#include "codec/RavEKorvelDevelopParameter.h"
#include "codec/RavEKorvelRawReadSteps.h"
#include "parameters/develop/RavBRawReadParam.h"

namespace {

// A list of points as the record's vector buffer.
void ToBuffer(const std::vector<RavZVector3>& points, RavZBufferRAVZVECTOR3& out) {
  out.Free();
  if (points.empty()) return;
  if (out.AllocWithRetry(static_cast<int32_t>(points.size()), true, -1) == nullptr) return;
  for (size_t i = 0; i < points.size(); ++i) out[static_cast<int32_t>(i)] = points[i];
}

// Step 3: the fine factors R and B.
void FineFactors(const RavEKorvelDevelopParameter& param, const RavZTiffExifKorvel& note, double& R, double& B) {
  RavZTiffExifKorvel::_KVR_WBADJUST_STEPS adjust;
  note.GetWBAdjustSteps0222(&adjust);
  R = B = 1.0;
  double r = 1, b = 1, g = 1;
  // As shot, the camera's own fine adjustment is taken back out.
  if (param.whiteBalanceMode == 0 && note.GetWBGains0201(r, b, g) == 0) RavEKvrCameraFineUndo(note, R, B);
  RavEKvrApplyFineSteps(adjust.f, param.wbFineSteps[0], param.wbFineSteps[1], R, B);
}

// Mode 30 (and 33's fallback) with a maker note: the calculator's gains for
// temperature and tint.  The calculator stands on the note's reference
// gains (tag 542) at their light, so its gains are the camera's own for the
// light, as a preset's are: a preset and its own temperature develop alike.
// (Divided by the reference gains once more they would be 1 and 1 at the
// reference light and tint every Kelvin development.)  -1 when the
// reference gains cannot be read or the calculator cannot be set up from
// the note: the development fails rather than develop with no balance.
int16_t NoteGainsForTemperature(const RavZTiffExifKorvel& note, double temperature, double tint, double& g1,
                                double& g2) {
  RavZWBCalc calc;
  double refR = 1, refB = 1, refG = 1;
  if (note.GetWBGains021E(refR, refB, refG) != 0 || !note.SetupWBCalc(calc)) return -1;
  return RavEClampedTempTintToGain(calc, &g1, &g2, temperature, tint) == 0 ? 0 : -1;
}

// Step 4.  -1 when mode 30 or 33 cannot read the reference gains.
int16_t WhiteBalance(RavBRawReadParam& record, const RavEKorvelDevelopParameter& param,
                     const RavZTiffExifKorvel* note, double R, double B) {
  int32_t mode = param.whiteBalanceMode;
  switch (mode) {
    case 1: {
      const double g1 = param.redRatio * R, g2 = param.blueRatio * B;
      record.SetWB(2, &g1, &g2, nullptr, nullptr);
      return 0;
    }
    case 10: case 12: case 14: case 16: case 18: case 20: case 22: case 24: {
      // The raw description keeps the maker's presets by id (daylight,
      // shade, cloudy, tungsten, ...), the method of record 2 + id: each
      // mode takes the preset of its own light.  A preset the note holds
      // but cannot give, or does not hold at all (the description stands
      // unit gains in for it), is refused, not developed with unit gains.
      const int32_t id = RavEKvrPresetIdOfMode(mode);
      if (note && (!RavEKvrPresetFault(*note, id).empty() || !RavEKvrPresetHeld(*note, id))) return -1;
      record.SetWB(11 + 2 * id, &R, &B, nullptr, nullptr);
      return 0;
    }
    case 30: {
      record.SetWB(1, nullptr, nullptr, nullptr, nullptr);
      double shifted = 0;
      if (!RavEKvrShiftedTemperature(param.colorTemperature, param.miredShift, shifted)) return 0;
      if (!note) {
        const double tint = param.tint;
        record.SetWB(6, nullptr, nullptr, &shifted, &tint);
        return 0;
      }
      double g1 = 1, g2 = 1;
      if (NoteGainsForTemperature(*note, shifted, param.tint, g1, g2) != 0) return -1;
      g1 *= R;
      g2 *= B;
      record.SetWB(2, &g1, &g2, nullptr, nullptr);
      return 0;
    }
    case 31:
    case 32:
    case 33: {
      double g1 = 1, g2 = 1;
      if (note) {
        const int32_t preset = mode == 33 ? 8 : 254;
        if (RavEKorvelGetWBPresetGains(preset, &g1, &g2, note) != 0) {
          g1 = g2 = 1.0;
          if (mode == 33 && NoteGainsForTemperature(*note, 3000.0, 0.01, g1, g2) != 0) return -1;
        }
      }
      g1 *= R;
      g2 *= B;
      record.SetWB(2, &g1, &g2, nullptr, nullptr);
      return 0;
    }
    default:
      // As shot, also for every mode without an entry.
      record.SetWB(3, &R, &B, nullptr, nullptr);
      return 0;
  }
}

// Step 14: the table index by model.
void ShadowCorrect(RavBRawReadParam& record, const RavEKorvelDevelopParameter& param,
                   const RavZTiffExifKorvel* note) {
  if (!param.shadowCorrectionFlag) {
    record.SetShadowCorrect(0, 0, 1.0);
    return;
  }
  int32_t model = 0;
  if (!note || note->GetCameraModelIndex(model) != 0) model = 0;
  int32_t index = -1;
  if (RavZTiffExifKorvel::IsModelIndexGroup10To15(model)) {
    index = 0;
  } else if (model == 8 || model == 9) {
    int32_t v = 0;
    if (note->GetTag0069(v) == 0 && v == 1) index = -2;
  }
  record.SetShadowCorrect(1, index, param.shadowCorrectionStrength);
}

}  // namespace

int16_t RavEKorvelMakeUpRawReadParam(RavBRawReadParam* out, const RavEKorvelDevelopParameter* param,
                                     bool fixedDemosaic, bool cmVariant, bool full, RavZTiffExifKorvel* note,
                                     RavBRawReadParam* linear) {
  if (!out || !param) return -1;
  const RavEKorvelDevelopParameter& p = *param;
  RavBRawReadParam work;

  // 1. Brightness.
  RavEKvrSetBrightness(work, p);

  // 2. The maker's colour matrix and fine-colour points, only together.
  if (note) {
    const int32_t set = p.modeParamIndex != 0 ? 1 : 0;
    std::vector<RavZVector3> source, target;
    if (note->GetFineColorPoints0223(set, source, target) == 0) {
      double values[9] = {};
      if (note->GetColorMatrix021D(values) == 0) {
        RavZMatrix3 m;
        for (int i = 0; i < 9; ++i) m.m[i / 3][i % 3] = values[i];
        work.SetCMMatrix(&m);
        RavZBufferRAVZVECTOR3 s, t;
        ToBuffer(source, s);
        ToBuffer(target, t);
        work.SetFineColorControl(1, &s, &t);
      }
    }
  }

  // 3. Fine factors (neutral without a maker note).
  double R = 1.0, B = 1.0;
  if (note) FineFactors(p, *note, R, B);

  // 4. White balance.
  if (WhiteBalance(work, p, note, R, B) != 0) return -1;

  // 5. Mode parameters and tone mix.
  work.SetModeParamIndex(static_cast<int16_t>(p.modeParamIndex));
  work.SetModeParamSub(static_cast<int16_t>(p.modeParamSub));
  work.SetToneAdjust(p.toneMix1, p.toneMix2 != 0, static_cast<uint16_t>(p.toneMix3), p.toneMix4);

  // 6. Contrast.
  const int32_t contrast = p.contrastLevel;
  work.SetContrast(10, nullptr, nullptr, nullptr, &contrast);

  // 7. Tone table: the slots last to first, which is the order the tables
  // were given to SetToneTable.
  const uint16_t* t0 = p.GetToneCurve(0);
  const uint16_t* t1 = p.GetToneCurve(1);
  const uint16_t* t2 = p.GetToneCurve(2);
  const int32_t n = p.GetCurveLength();
  if (t0 && t1 && t2 && n >= 1) {
    const auto size = static_cast<size_t>(n);
    work.SetToneCurveTable(11999, {t2, size}, {t1, size}, {t0, size},
                           static_cast<uint16_t>(p.GetCurveMaximum()), n);
  }

  // 8. Reduction.
  work.SetShrink(p.reductionFactor);

  // 9. Saturation.
  if (p.saturationLevel != 0) work.SetSat(40, 0, nullptr, p.saturationLevel);

  // 10. Sharpness.
  const int32_t sharpness = p.sharpnessLevel;
  work.SetSharp(20, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                &sharpness);

  // 11. The deferred colour limit of the maker's input.
  work.SetDeferredCL(true, 24, 8);

  // 12. Colour mode.
  const double gamma = p.outputGamma;
  if (p.colorSpaceFlag == 0) {
    work.SetCM(cmVariant ? 101 : 10, nullptr, &gamma, nullptr, nullptr, nullptr);
  } else if (p.colorSpaceFlag == 1) {
    work.SetCM(cmVariant ? 102 : 11, nullptr, &gamma, nullptr, nullptr, nullptr);
  }

  // 13. Highlight and lens corrections.
  if (full) RavEKvrSetHighlightAndLens(work, p, true);

  // 14. Shadow correction.
  ShadowCorrect(work, p, note);

  // 15. Pixel copy.
  RavEKvrSetPixelCopy(work, p);

  // 16. Fixed demosaic.
  if (fixedDemosaic) work.SetDA(200, nullptr, nullptr, nullptr, 0, 0, 0, 128, false, 0, false);

  // 17. Demosaic levels.
  if (full) RavEKvrSetDemosaic203(work, p);

  // 18. The parameter's own fine colour.
  RavEKvrSetFineColor(work, p);

  // 19, 20.
  *out = work;
  if (linear) return RavEKorvelMakeUpLinearRawReadParam(linear, &work);
  return 0;
}

int16_t RavEKorvelMakeUpLinearRawReadParam(RavBRawReadParam* target, const RavBRawReadParam* source) {
  if (!target || !source) return -1;
  if (target != source) *target = *source;
  target->SetBrightness(1, nullptr, nullptr, 0);
  const double one = 1.0;
  target->SetWB(2, &one, &one, nullptr, nullptr);
  target->SetToneCurveTable(20000, {}, {}, {}, RavBRawReadParam::kToneTableMax, RavBRawReadParam::kToneTableSize);
  target->SetTone(0, nullptr, nullptr, nullptr, nullptr);
  target->SetContrast(0, nullptr, nullptr, nullptr, nullptr);
  target->SetSat(0, 100, nullptr, 0);
  target->SetSharp(0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                   nullptr);
  target->SetCM(0, nullptr, &one, nullptr, nullptr, nullptr);
  return 0;
}

// --- Shared steps ------------------------------------------------------------------------

void RavEKvrSetBrightness(RavBRawReadParam& record, const RavEKorvelDevelopParameter& param) {
  const double second = param.brightnessAdjustment >= 1 ? param.brightnessAdjustment / 100.0 : 0.0;
  if (param.exposureMode == 1) {
    const double factor = std::pow(2.0, param.exposureCompensation);
    record.SetBrightness(3, &factor, &second, 0);
  } else {
    record.SetBrightness(1, nullptr, nullptr, 0);
  }
}

int32_t RavEKvrPresetIdOfMode(int32_t mode) {
  static constexpr struct {
    int32_t mode, id;
  } kPresets[] = {{10, 0}, {12, 2}, {14, 1}, {16, 4}, {18, 6}, {20, 5}, {22, 3}, {24, 7}, {33, 8}};
  for (const auto& e : kPresets) {
    if (e.mode == mode) return e.id;
  }
  return -1;
}

bool RavEKvrShiftedTemperature(double temperature, double miredShift, double& shifted) {
  if (!(temperature > 0)) return false;
  const double mired = 1e6 / temperature + miredShift;
  if (!(mired > 0)) return false;
  shifted = 1e6 / mired;
  return true;
}

void RavEKvrSetHighlightAndLens(RavBRawReadParam& record, const RavEKorvelDevelopParameter& p,
                                bool withPercentage) {
  record.SetDeferredCL(false, 0, 0);
  const double percentage = std::pow(2.0, p.highlightExposure) * 100.0 - 100.0;
  record.SetCL(2, &p.highlightValues[0], &p.highlightValues[1], &p.highlightValues[2],
               withPercentage ? &percentage : nullptr, nullptr);

  const double factor = p.peripheralIlluminationStrength / 100.0;
  const double angle = p.angleOfView * kRavEKvrRadiansPerDegree;
  if (std::fabs(factor) <= 1e-10) {
    record.SetShad(0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
  } else {
    record.SetShad(4, &factor, nullptr, nullptr, nullptr, &angle, nullptr, nullptr);
  }

  const double d1 = p.distortionValues[0] * 0.01 + 0.5;
  const double d2 = p.distortionValues[1] * 0.01;
  if (std::fabs(d1 - 0.5) <= 0.5e-10) {
    record.SetDist(0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
  } else {
    const double one = 1.0;
    record.SetDist(3, &one, nullptr, nullptr, nullptr, &d1, &d2, nullptr, nullptr);
  }
  record.SetDistUseCamera(p.rawInfoCurveFlag != 0);

  const double v = p.chromaticAberrationValues[0] / 200.0;
  const double w = p.chromaticAberrationValues[1] / 200.0;
  if (std::fabs(v) <= 1e-10 && std::fabs(w) <= 1e-10) {
    record.SetRB(0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
  } else {
    const double one = 1.0;
    record.SetRB(3, &one, &one, nullptr, nullptr, &v, &w, nullptr, nullptr);
  }
  record.SetRBUseCamera(p.rawInfoNonLinearFlag != 0);

  const double a = p.rotationAngle * kRavEKvrRadiansPerDegree;
  const double h = p.affineValues[0] * 0.01;
  const double vv = p.affineValues[1] * 0.01;
  const double e = p.correctionAngleOfView * kRavEKvrRadiansPerDegree;
  if (a == 0 && h == 0 && vv == 0) {
    record.SetRotAffine(0, nullptr, nullptr, nullptr, nullptr);
  } else {
    record.SetRotAffine(1, &a, &h, &vv, &e);
  }
}

void RavEKvrSetDemosaic203(RavBRawReadParam& record, const RavEKorvelDevelopParameter& p) {
  int32_t level1 = 0, level2 = 0;
  bool flag = false;
  record.GetDA(&level1, &flag, &level2, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
  record.SetDA(203, &level1, &flag, &level2, p.noiseReductionLevel, p.demosaicValue1, p.demosaicValue2, 128, true,
               0, false);
}

void RavEKvrSetPixelCopy(RavBRawReadParam& record, const RavEKorvelDevelopParameter& p) {
  const RavZPixelCopyParam* copy = p.GetPixelCopyContainer().GetObject();
  if (copy && copy->IsValid() && p.pixelCopyEnable) record.GetPixelCopyContainer() = p.GetPixelCopyContainer();
}

void RavEKvrSetFineColor(RavBRawReadParam& record, const RavEKorvelDevelopParameter& p) {
  if (p.fineColorFlag) record.SetFineColorControl(1, &p.GetFineColorSource(), &p.GetFineColorTarget());
}

void RavEKvrSetShadowCorrectByGroup8(RavBRawReadParam& record, const RavEKorvelDevelopParameter& p,
                                     const RavZTiffExifKorvel* note) {
  if (!p.shadowCorrectionFlag) {
    record.SetShadowCorrect(0, 0, 1.0);
    return;
  }
  int32_t model = 0;
  if (!note || note->GetCameraModelIndex(model) != 0) model = 0;
  int32_t index = -1;
  int32_t v = 0;
  if (RavZTiffExifKorvel::IsModelIndexGroup8To15(model) && note->GetTag0069(v) == 0 && v == 1) index = -2;
  record.SetShadowCorrect(1, index, p.shadowCorrectionStrength);
}
