// The maker-note conversion: validation, white balance, picture mode, colour
// matrices, saturation, sharpness, colour limit and black level.  Contrast
// and tones are in RavEKorvelContrastTones.cpp.
//
// Every value is read from a working copy of the record taken after the
// validation, so the conversion's own writes never change what it reads.
#include <algorithm>
#include <array>
#include <climits>
#include <cmath>
#include <memory>
#include <new>

#include "RavE/inputs/RavEKorvelMakerNote.h"
#include "RavE/inputs/RavEKorvelMatrixTables.h"
#include "RavE/inputs/RavEKorvelNoteSteps.h"
#include "RavE/inputs/RavEKorvelNoteValues.h"
#include "RavZ/color/RavZColorMath.h"
#include "RavZ/foundation/RavZMath.h"
#include "RavZ/makernote/RavZKorvelSampleScale.h"

namespace {

// The last fraction of a path from 0 (given) to 1 (not given) that is
// given, to within 2^-40 of the path.
template <class Given>
double LastGiven(const Given& given) {
  double low = 0.0, high = 1.0;
  for (int i = 0; i < 40; ++i) {
    const double mid = (low + high) / 2;
    (given(mid) ? low : high) = mid;
  }
  return low;
}

}  // namespace

int16_t RavEClampedTempTintToGain(RavZWBCalc& calc, double* gain1, double* gain2, double kelvin, double tint) {
  if (!std::isfinite(kelvin) || !std::isfinite(tint)) return -1;
  const double* t = calc.GetTemperatureRange();
  const double* d = calc.GetTintRange();
  const double T = RavZClamp(t[0], t[1], kelvin), D = RavZClamp(d[0], d[1], tint);
  if (calc.TempTintToGain(gain1, gain2, T, D) == 0) return 0;
  // A light whose gains the camera cannot have: its colour lies beyond the
  // camera's primaries, or its gains beyond the calculator's limits (a low
  // or a high temperature with a strong tint).  It develops with the
  // nearest light it can have on the way to the reference light (which it
  // always can, once set up): first the temperature (in mired) at the
  // reference tint, then the tint at that temperature.  So every
  // temperature and tint develops a balance of its own temperature where
  // the camera has one, and none falls back to no balance at all.
  const auto given = [&calc](double temperature, double tintValue) {
    return calc.TempTintToGain(nullptr, nullptr, temperature, tintValue) == 0;
  };
  const double T0 = calc.GetReferenceTemperature(), D0 = calc.GetReferenceTint();
  if (!(T0 > 0) || !given(T0, D0)) return -1;
  double reached = T;
  if (!given(T, D0)) {
    const double m0 = 1e6 / T0, m = 1e6 / T;
    const double f = LastGiven([&](double x) { return given(1e6 / (m0 + x * (m - m0)), D0); });
    reached = 1e6 / (m0 + f * (m - m0));
  }
  const double f = LastGiven([&](double x) { return given(reached, D0 + x * (D - D0)); });
  return calc.TempTintToGain(gain1, gain2, reached, D0 + f * (D - D0));
}

namespace {

// Step 4: the white-balance presets must be readable.  The newer models'
// records (tag 557) are judged one by one when a development chooses one
// (RavEKvrPresetFault): an unreadable tag, or a record missing, is damage
// the as-shot picture does not need, never a refusal of every development.
bool PresetsUsable(const RavZTiffExifKorvel& note, int32_t M) {
  if (RavZTiffExifKorvel::IsModelIndexGroup11To15(M)) return true;
  double r = 0, b = 0, g = 0, kelvin = 0, tint = 0;
  if (M == 2) {
    return note.GetWBPresetGains020D(r, b, g, kelvin, tint) == 0 && note.GetWBPresetGains020F(r, b, g, kelvin, tint) == 0 &&
           note.GetWBPresetGains020E(r, b, g, kelvin, tint) == 0 && note.GetWBPresetGains0211(r, b, g, kelvin, tint) == 0 &&
           note.GetWBPresetGains0213(r, b, g, kelvin, tint) == 0 && note.GetWBPresetGains0212(r, b, g, kelvin, tint) == 0 &&
           note.GetWBPresetGains0210(r, b, g, kelvin, tint) == 0 && note.GetWBPresetGains0214(r, b, g, kelvin, tint) == 0;
  }
  return note.GetWBGains020D(r, b, g) == 0 && note.GetWBGains020F(r, b, g) == 0 && note.GetWBGains020E(r, b, g) == 0 &&
         note.GetWBGains0211(r, b, g) == 0 && note.GetWBGains0213(r, b, g) == 0 && note.GetWBGains0212(r, b, g) == 0 &&
         note.GetWBGains0210(r, b, g) == 0 && note.GetWBGains0214(r, b, g) == 0;
}

// Step 7: a mode index given by the caller in the camera's numbering of
// older models.
int32_t TranslateMode(int32_t o) {
  switch (o) {
    case 2: case 6: case 11: return 16;
    case 3: case 21: return 17;
    case 4: case 14: return 0;
    case 5: case 7: case 8: case 9: case 10: case 12: case 13: case 15: case 22: return 1;
    default: return o;
  }
}

// Step 11: the sharpening radius for the model and ISO speed.
double SharpRadius(int32_t M, int32_t iso) {
  auto common = [&] {
    if (iso >= 1600) return 20.0;
    if (iso >= 1000) return 15.0;
    if (iso >= 800) return 10.0;
    if (iso >= 500) return 7.5;
    if (iso >= 400) return 2.5;
    if (iso >= 250) return 1.5;
    if (iso >= 200) return 1.0;
    if (iso >= 125) return 0.5;
    return 0.0;
  };
  auto model12 = [&] {
    if (iso >= 6400) return 27.5;
    if (iso >= 3200) return 20.0;
    if (iso >= 1600) return 15.0;
    if (iso >= 1000) return 10.0;
    if (iso >= 800) return 7.5;
    if (iso >= 500) return 2.5;
    if (iso >= 400) return 1.5;
    if (iso >= 250) return 1.0;
    if (iso >= 200) return 0.5;
    return 0.0;
  };
  auto model14 = [&] { return iso >= 25600 ? 35.0 : model12(); };
  switch (M) {
    case 8:
      if (iso >= 6400) return 30.0;
      if (iso >= 3200) return 25.0;
      return common();
    case 9: case 10: case 11:
      return iso >= 3200 ? 27.5 : common();
    case 12:
      return model12();
    case 13:
      if (iso >= 1600) return 15.0;
      if (iso >= 1000) return 10.0;
      if (iso >= 800) return 7.5;
      if (iso >= 500) return 5.0;
      if (iso >= 400) return 2.5;
      if (iso >= 250) return 1.0;
      return 0.0;
    case 14:
      return model14();
    case 15:
      return iso >= 51200 ? 42.5 : model14();
    default:
      return common();
  }
}

// x truncated toward zero into the 32-bit range (NaN gives 0).
int32_t TruncSat32(double x) {
  if (!(x == x)) return 0;
  if (x >= 2147483647.0) return INT32_MAX;
  if (x <= -2147483648.0) return INT32_MIN;
  return static_cast<int32_t>(x);
}

RavZMatrix3 FromList(const std::vector<double>& values) {
  double v[9] = {};
  for (size_t i = 0; i < 9 && i < values.size(); ++i) v[i] = values[i];
  return RavEKvrMatrixFromValues(v);
}

RavZMatrix3 MonochromeMix(int32_t sub) {
  double v[9];
  RavZTiffExifKorvel::GetMonochromeMixMatrix(0, sub, v);
  return RavEKvrMatrixFromValues(v);
}

}  // namespace

int16_t RavEKorvelMakerNoteToRawReadParam(RavBRawReadParam& record, const RavEImageInfo* /*info*/,
                                          const RavZTiffExifKorvel& note, RavZWBCalc& calc, bool developedSource,
                                          std::string* fault) {
  const auto refuse = [fault](const char* why) -> int16_t {
    if (fault) *fault = why;
    return -1;
  };
  // 1. Model.
  RavEKvrNoteLists lists;
  if (note.GetCameraModelIndex(lists.modelIndex) != 0) lists.modelIndex = 0;
  const int32_t u = lists.modelIndex;
  lists.effectiveModel = u;
  if (!RavZTiffExifKorvel::IsSupportedModelIndex(u)) return refuse("the maker note's camera model is unknown or not supported");

  // 2. Required note data.
  int32_t tag79 = 0;
  if (note.GetTag004F(tag79, 0) != 0) return refuse("the maker note has no picture-mode flag (tag 79)");
  const int32_t iso = note.GetISOSpeedRatings();
  if (iso < 0) return refuse("the Exif IFD has no ISO speed (tag 34855)");
  const int32_t tag55 = note.GetTag0037();
  if (tag55 == -1) return refuse("the maker note has no colour space (tag 55)");
  RavZMatrix3 M0, M1;
  M0.SetIdentity();
  M1.SetIdentity();
  {
    double a[9], b[9];
    if (note.GetMatrices0203(a, b) == 0) {
      M0 = RavEKvrMatrixFromValues(a);
      M1 = RavEKvrMatrixFromValues(b);
    }
  }
  std::array<uint8_t, 4096> toneBytes{};
  const uint8_t* toneTable = note.GetTable0402(toneBytes.data()) == 0 ? toneBytes.data() : nullptr;

  // 3. Lists (a developed source whose lists are unusable is treated as
  // model 1).
  RavEKvrReadNoteLists(note, lists, developedSource);
  const int32_t M = lists.effectiveModel;
  const RavZMatrix3& C = lists.conversion;

  // 4. White-balance presets.
  if (!PresetsUsable(note, M)) return refuse("the maker note's white-balance presets cannot be read");

  // 5. Working copy.
  std::unique_ptr<RavBRawReadParam> copy(new (std::nothrow) RavBRawReadParam);
  if (!copy) return refuse("out of memory for the settings");
  *copy = record;
  const RavBRawReadParam& work = *copy;
  int16_t status = 0;

  // 6. White balance by colour temperature becomes the calculator's fixed
  // gains for it.  The calculator stands on the note's reference gains at
  // their light, so these are the camera's own gains, as a preset's are;
  // they are not divided by the reference gains once more (that would give
  // 1 and 1 at the reference light).
  {
    double g1 = 1.0, g2 = 1.0, kelvin = 5500.0, tint = 0.0;
    if (work.GetWB(&g1, &g2, &kelvin, &tint) == 6) {
      if (RavEClampedTempTintToGain(calc, &g1, &g2, kelvin, tint) != 0)
        return refuse("the maker note's white-balance calculator cannot give a colour temperature's gains");
      record.SetWB(2, &g1, &g2, nullptr, nullptr);
    }
  }

  // 7. Mode index and its parameter sets.
  int32_t modeByte0 = -1, modeByte = -1, modeByte2 = -1;
  note.GetModeBytes0033(modeByte0, modeByte, modeByte2);
  int32_t o = record.GetModeParamIndex();
  if (o == -1) {
    o = tag79 == 0 ? 0 : RavEKvrModeFromByte(modeByte);
  } else {
    if ((M >= 1 && M <= 7) || (developedSource && M >= 8 && M <= 10)) o = TranslateMode(o);
    if (M >= 8 && M <= 11) {
      if (o == 21) o = 17;
      if (o == 22) o = 1;
    }
  }
  const RavEKvrModeSet* selected = nullptr;
  const RavEKvrModeSet* defaultSet = nullptr;
  RavEKvrFindModeSets(lists.sets, o, selected, defaultSet);
  int32_t sub = selected ? selected->subValue : 0;
  const int16_t givenSub = record.GetModeParamSub();
  if (o == 19 && givenSub >= 0 && givenSub <= 8) sub = givenSub;

  // 8. The camera's matrix for the mode.
  RavZMatrix3 cmMatrix;
  cmMatrix.SetIdentity();
  double gamma = 1.0;
  const int32_t cmMethod = work.GetCM(&cmMatrix, &gamma, nullptr, nullptr, nullptr);
  bool newM0 = false;   // a case chose a new M0
  bool listed = false;  // modes 18, 20, 23, 24 of the no-set rules
  auto table = [&](int32_t t, int32_t model) {
    if (RavEKvrTableMatrixForModel(t, model, M0)) newM0 = true;
  };
  if (developedSource && RavZTiffExifKorvel::IsModelIndex1To10(u)) {
    // 8a. Developed pixels of models 1..10: the built-in tables.
    RavZMatrix3 B;
    if (RavEKvrTableMatrixForModel(kRavEKvrBaseTable, u, B)) {
      switch (o) {
        case 0: M0 = B; newM0 = true; break;
        case 19: M0 = MonochromeMix(sub).Multiply(B); newM0 = true; break;
        case 1: case 16: case 17: case 18: case 20: case 23: case 24: table(o, u); break;
        default: break;
      }
    }
  } else if (selected) {
    // 8b. The set's entry of the note's matrix list (16-bit arithmetic).
    const int16_t i = static_cast<int16_t>(selected->matrixIndex + (o == 19 ? sub + 1 : 0));
    if (i >= 0 && static_cast<size_t>(i) < lists.matrices.size()) {
      M0 = FromList(lists.matrices[static_cast<size_t>(i)]);
      newM0 = true;
    }
  } else if (developedSource && ((o == 23 && (u == 11 || u == 12)) || (o == 24 && u >= 11 && u <= 13))) {
    // 8c. Developed pixels of the newer models.
    table(o, u);
  } else {
    // 8d. No set for the mode.
    switch (o) {
      case 19: {
        RavZMatrix3 B;  // all zero unless found
        if (M == 1) {
          B = M0;
        } else if (M >= 2 && M <= 7) {
          double found[9];
          int32_t position = -1;
          if (RavZTiffExifKorvel::FindModeMatrix(lists.sets, 0, lists.matrices, found, position) == 0) {
            B = RavEKvrMatrixFromValues(found);
            selected = &lists.sets[static_cast<size_t>(position)];
          }
        }
        M0 = MonochromeMix(sub).Multiply(B);
        newM0 = true;
        break;
      }
      case 16: case 17: case 18:
        if (M >= 1 && M <= 7) table(o, M);
        if (M >= 2 && M <= 7) selected = RavEKvrFirstSet(lists.sets, selected);
        listed = o == 18;
        break;
      case 1:
        if (M == 1) table(1, 1);
        break;
      case 20:
        if (M >= 1 && M <= 10) table(20, M);
        if (M != 1) selected = RavEKvrFirstSet(lists.sets, selected);
        listed = true;
        break;
      case 23: case 24:
        if (u >= 1 && u <= (o == 23 ? 12 : 13)) table(o, u);
        if (M != 1) selected = RavEKvrFirstSet(lists.sets, selected);
        listed = true;
        break;
      default:
        break;
    }
  }
  // 8e. The second colour space follows a new first-space matrix.
  if (cmMethod == 102 && (newM0 || listed)) M1 = C.Multiply(M0);

  // 9. Colour mode.
  {
    const int32_t s = tag55 == 0 ? 0 : 1;
    const RavZMatrix3& chosen = s == 0 ? M0 : M1;
    int32_t index = s;
    bool write = true;
    if (cmMethod == 1 || (cmMethod >= 103 && cmMethod <= 199)) {
      cmMatrix = chosen;
    } else if (cmMethod == 100) {
      cmMatrix = cmMatrix.Multiply(chosen);
    } else if (cmMethod == 101) {
      cmMatrix = cmMatrix.Multiply(M0);
      index = 0;
    } else if (cmMethod == 102) {
      cmMatrix = cmMatrix.Multiply(M1);
      index = 1;
    } else {
      write = false;
    }
    const int32_t code = work.GetToneCurveTable(nullptr, nullptr, nullptr);
    if (code < 20000 || code > 20002) gamma /= 2.2;
    if (write) record.SetCM(2, &cmMatrix, &gamma, &index, nullptr, nullptr);
  }

  // 10. Saturation step v: level 100 x 1.1^v.
  {
    int32_t level = 100, v = 0;
    if (work.GetSat(&level, nullptr, &v) == 40) {
      level = TruncSat32(RavZPowInt(1.1, v) * 100.0);
      record.SetSat(2, level, nullptr, 0);
    }
  }

  // 11. Sharpness step.
  {
    int32_t value20 = 0;
    if (work.GetSharp(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                      &value20) == 20) {
      static constexpr int32_t kWeights[9] = {0, 122, 286, 409, 573, 696, 860, 1024, 1146};
      const int32_t w = (value20 >= -4 && value20 <= 4) ? kWeights[value20 + 4] : 0;
      const int32_t A = w * 972 / 1024;
      const double r = SharpRadius(M, iso);
      const int32_t limit = A > 1024 ? 1000 + (A - 1024) * 300 / 3072 : 325;
      const int32_t H = std::min(A / 2, limit);
      const int32_t B = 5, level1 = RavZRound(r) + 60, level2 = 256, level3 = -128, level4 = 1, curve = 64;
      const bool flag = false;
      record.SetSharp2(11, &A, &B, &r, &level1, &level2, &level3, &level4, &flag, &H, &curve, nullptr);
    }
  }

  // 12. Contrast and tones.
  {
    int32_t c = 0;
    if (work.GetContrast(nullptr, nullptr, nullptr, &c) == 10) {
      const int16_t before = status;
      RavEKvrContrastAndTones(record, work, note, lists, o, selected, defaultSet, toneTable, c, status);
      if (fault && before == 0 && status != 0)
        *fault = toneTable ? "the camera's tone curve cannot be made from the maker note"
                           : "the maker note has no tone table (tag 1026) for the picture's mode";
    }
  }

  // 13. Deferred colour limit.
  {
    int32_t luminance = 0, hue = 0;
    if (work.GetDeferredCL(&luminance, &hue)) record.SetCL(2, &luminance, &hue, nullptr, nullptr, nullptr);
  }

  // 14. Black level: the exposure gain shrinks by the headroom the largest
  // black level takes.  A level at or above the white point would give no
  // or a negative gain, so it changes nothing.  The levels are in the
  // samples' units, so the white point is the one the input scales those
  // samples from: the note's white level where it scales them, else the
  // samples' own (against 4095 a 14-bit file's black would take four times
  // its headroom, and a 12-bit file's of a lower white too little).
  {
    uint16_t levels[4] = {};
    if (note.GetLevels0200(levels) == 0) {
      const int32_t L = *std::max_element(levels, levels + 4);
      const int32_t white = RavZKvrSampleWhite(note, note.GetBitsPerSample(0));
      if (L > 0 && L < white) {
        double f = 1.0;
        record.GetBrightness(&f, nullptr, nullptr);
        const double scaled = f * (white - L) / white;
        record.SetBrightness(3, &scaled, nullptr, 0);
      }
    }
  }
  return status;
}
