#include "RavE/inputs/RavEKorvelNoteValues.h"

#include <algorithm>
#include <bitset>
#include <cmath>
#include <cstdio>
#include <limits>
#include <vector>

#include "RavE/inputs/RavEISInputBayerKVR.h"
#include "RavE/inputs/RavEKorvelMakerNote.h"
#include "RavE/inputs/RavEKorvelMatrixTables.h"
#include "RavZ/color/RavZColorMath.h"
#include "RavZ/color/RavZWBCalc.h"
#include "RavZ/foundation/RavZMath.h"

namespace {

constexpr uint16_t kNoteValueTagExposure = 61;
constexpr uint16_t kNoteValueTagBlack = 512;
constexpr uint16_t kNoteValueTagWhite = 126;
constexpr uint16_t kNoteValueTagGains = 513;
constexpr uint16_t kNoteValueTagMatrices = 515;
constexpr uint16_t kNoteValueTagFirstPreset = 525;
constexpr uint16_t kNoteValueTagFineFactors = 546;
constexpr uint16_t kNoteValueTagReference = 542;
constexpr uint16_t kNoteValueTagPresetRecords = 557;
constexpr uint16_t kNoteValueTagToneTable = 1026;
constexpr int32_t kNoteValueToneTableBytes = 4096;

std::string NoteValueUnreadable(const std::string& what, uint16_t tag) {
  return "the maker note's " + what + " (tag " + std::to_string(tag) + ") cannot be read";
}

std::string NoteValueNumber(double v) {
  char text[32];
  std::snprintf(text, sizeof text, "%.6g", v);
  return text;
}

// The levels: each colour's black at least a quarter of the samples' scale
// below the white.
std::string NoteLevelFault(const RavZTiffExifKorvel& note, int32_t sampleWhite) {
  uint16_t black[4] = {};
  if (note.HasNoteTag(kNoteValueTagBlack) && note.GetLevels0200(black) != 0)
    return NoteValueUnreadable("black levels", kNoteValueTagBlack);
  // The white the samples are scaled from: the note's, or the samples' own.
  int32_t white = sampleWhite;
  int32_t noteWhite = 0;
  if (note.HasNoteTag(kNoteValueTagWhite) && note.GetTag007E(noteWhite) != 0)
    return NoteValueUnreadable("white level", kNoteValueTagWhite);
  const bool noted = RavZKvrScalesFromWhite(noteWhite);
  if (noted) white = noteWhite;
  // Samples scaled from a white above their own never reach the top.
  if (white > sampleWhite)
    return "the maker note's white level (tag 126) of " + std::to_string(white) + " lies above the " +
           (sampleWhite == 0x3FFF ? "14" : "12") + "-bit samples' white of " + std::to_string(sampleWhite);
  const int32_t range = static_cast<int32_t>(RavZRawWorkingRange(sampleWhite));
  static const char* const kColours[4] = {"red", "first green", "second green", "blue"};
  for (int32_t c = 0; c < 4; ++c) {
    if (RavZRawBlackUsable(black[c], white, sampleWhite)) continue;
    const std::string whiteText = noted ? "the white level (tag 126) of " + std::to_string(white)
                                        : "the samples' white of " + std::to_string(white);
    return "the maker note's " + std::string(kColours[c]) + " black level (tag 512) of " + std::to_string(black[c]) +
           " is not at least " + std::to_string(range) + " levels below " + whiteText;
  }
  return {};
}

// Red and blue gains within the spread of green's; empty when they are.
std::string GainSpreadFault(double r, double b) {
  if (RavZRawGainUsable(r) && RavZRawGainUsable(b)) return {};
  return "of red " + NoteValueNumber(r) + " and blue " + NoteValueNumber(b) + " lie beyond a factor of " +
         NoteValueNumber(kRavEKvrGainSpread) + " from green's";
}

// The as-shot gains: readable, and each within the spread of green's.
std::string NoteGainFault(const RavZTiffExifKorvel& note) {
  if (!note.HasNoteTag(kNoteValueTagGains)) return {};
  double r = 0, b = 0, g = 0;
  if (note.ReadWBGainsByTag(kNoteValueTagGains, r, b, g) != 0)
    return NoteValueUnreadable("white-balance gains", kNoteValueTagGains);
  const std::string spread = GainSpreadFault(r, b);
  return spread.empty() ? spread : "the maker note's white-balance gains (tag 513) " + spread;
}

// The gains the white-balance calculator stands on: the reference gains
// (tag 542), or on model 1, which keeps none, its daylight preset (tag
// 525): readable, every word written, within the spread.
std::string NoteReferenceFault(const RavZTiffExifKorvel& note) {
  int32_t model = 0;
  if (note.GetCameraModelIndex(model) != 0 || !RavZTiffExifKorvel::IsSupportedModelIndex(model)) return {};
  const uint16_t tag = model == 1 ? kNoteValueTagFirstPreset : kNoteValueTagReference;
  const std::string gains = std::string("reference white-balance gains ") +
                            (model == 1 ? "(on model 1 its daylight preset, tag 525)" : "(tag 542)");
  // Without them the calculator would stand on unit gains.
  if (!note.HasNoteTag(tag)) return "the maker note has no " + gains;
  const std::string name = "the maker note's " + gains;
  double r = 0, b = 0, g = 0;
  std::vector<uint16_t> words;
  if (note.ReadWBGainsByTag(tag, r, b, g) != 0 || !note.GetNoteWords(tag, words)) return name + " cannot be read";
  if (std::find(words.begin(), words.begin() + 4, 0xFFFF) != words.begin() + 4)
    return name + " hold no value (a word of 0xFFFF)";
  const std::string spread = GainSpreadFault(r, b);
  return spread.empty() ? spread : name + " " + spread;
}

// Largest absolute row sum (the maximum row sum norm).
double RowSumNorm(const RavZMatrix3& m) {
  double norm = 0;
  for (const auto& row : m.m) norm = std::max(norm, std::fabs(row[0]) + std::fabs(row[1]) + std::fabs(row[2]));
  return norm;
}

// One colour matrix: the colours it gives a neutral grey, and its
// condition.  Its elements are 16-bit words over 8192, so a singular matrix
// has a determinant of exactly 0.
std::string MatrixFault(const RavZMatrix3& m, int32_t k) {
  const std::string name = "the maker note's colour matrix " + std::to_string(k + 1) + " (tag 515)";
  RavZMatrix3 inverse;
  if (m.Inverse(&inverse) != 0) return name + " is singular";
  const RavZVector3 grey = m.MultiplyVector(RavZVector3(1.0, 1.0, 1.0));
  const double response[3] = {grey.x, grey.y, grey.z};
  static const char* const kColours[3] = {"red", "green", "blue"};
  for (int32_t c = 0; c < 3; ++c) {
    if (response[c] >= kRavEKvrGreyResponseMin && response[c] <= kRavEKvrGreyResponseMax) continue;
    return name + " gives a neutral grey a " + kColours[c] + " of " + NoteValueNumber(response[c]) +
           " times the grey (1/8 to 8 expected)";
  }
  const double condition = RowSumNorm(m) * RowSumNorm(inverse);
  if (condition <= kRavEKvrMatrixConditionMax) return {};
  return name + " is nearly singular (condition number " + NoteValueNumber(condition) + ", at most " +
         NoteValueNumber(kRavEKvrMatrixConditionMax) + " expected)";
}

// The colour matrices: each gives grey its colours in range, and is far
// from singular.
std::string NoteMatrixFault(const RavZTiffExifKorvel& note) {
  if (!note.HasNoteTag(kNoteValueTagMatrices)) return {};
  double m[2][9];
  if (note.GetMatrices0203(m[0], m[1]) != 0) return NoteValueUnreadable("colour matrices", kNoteValueTagMatrices);
  for (int32_t k = 0; k < 2; ++k) {
    const std::string fault = MatrixFault(RavEKvrMatrixFromValues(m[k]), k);
    if (!fault.empty()) return fault;
  }
  return {};
}

// The camera's tone table: it never falls and spans enough levels.
std::string NoteToneTableFault(const RavZTiffExifKorvel& note) {
  if (!note.HasNoteTag(kNoteValueTagToneTable)) return {};
  std::vector<uint8_t> t(kNoteValueToneTableBytes);
  if (note.GetTable0402(t.data()) != 0) return NoteValueUnreadable("tone table", kNoteValueTagToneTable);
  for (int32_t i = 1; i < kNoteValueToneTableBytes; ++i) {
    if (t[i] < t[i - 1])
      return "the maker note's tone table (tag 1026) falls at entry " + std::to_string(i) + " (from " +
             std::to_string(t[i - 1]) + " to " + std::to_string(t[i]) + ")";
  }
  const int32_t span = t.back() - t.front();
  if (span >= kRavEKvrToneSpanMin) return {};
  if (span == 0)
    return "the maker note's tone table (tag 1026) is flat (every entry " + std::to_string(t.front()) + ")";
  return "the maker note's tone table (tag 1026) spans only " + std::to_string(span) +
         (span == 1 ? " level" : " levels") + " (from " + std::to_string(t.front()) + " to " +
         std::to_string(t.back()) + "; at least " + std::to_string(kRavEKvrToneSpanMin) + " expected)";
}

// The exposure factor: readable and in range.
std::string NoteExposureFault(const RavZTiffExifKorvel& note) {
  if (!note.HasNoteTag(kNoteValueTagExposure)) return {};
  double factor = 0;
  if (note.ReadTag003DScaled(factor) != 0) return NoteValueUnreadable("exposure factor", kNoteValueTagExposure);
  if (RavZKvrExposureUsable(factor)) return {};
  return "the maker note's exposure factor (tag 61) of " + NoteValueNumber(factor) + " lies outside 1/16 to 16";
}

// The fine white-balance factors and the camera's steps: readable and in
// range.
std::string NoteFineFactorFault(const RavZTiffExifKorvel& note) {
  if (!note.HasNoteTag(kNoteValueTagFineFactors)) return {};
  RavZTiffExifKorvel::_KVR_WBADJUST_STEPS steps;
  if (note.ReadWBAdjustSteps0222(steps) != 0)
    return NoteValueUnreadable("fine white-balance factors", kNoteValueTagFineFactors);
  for (int32_t i = 0; i < 8; ++i) {
    const double f = steps.f[i];
    if (f >= kRavEKvrFineFactorMin && f <= kRavEKvrFineFactorMax) continue;
    return "the maker note's fine white-balance factor " + std::to_string(i + 1) + " (tag 546) of " +
           NoteValueNumber(f) + " lies outside 0.8 to 1.25 a step";
  }
  for (int32_t axis = 0; axis < 2; ++axis) {
    if (std::abs(steps.steps[axis]) <= kRavEKvrFineStepsMax) continue;
    return "the maker note's fine white-balance step " + std::to_string(axis + 1) + " (tag 546) of " +
           std::to_string(steps.steps[axis]) + " lies outside -9 to 9";
  }
  return {};
}

// --- What the values make together --------------------------------------------------

constexpr int32_t kWorkingWhite = kRavZKvrWorkingWhite;

// A sample (or a black level) on the working scale, as the input delivers it.
int64_t WorkingOf(const RavEKvrTransfer& t, int64_t v) {
  return RavZKvrWorkingSample(v, RavZKvrSampleWhite(t.white, t.bits));
}

// The 2.2 gamma that stands for the camera's curve where the note has no
// tone table.
const std::vector<double>& GammaTone() {
  static const std::vector<double> tone = [] {
    std::vector<double> t(kNoteValueToneTableBytes);
    for (size_t i = 0; i < t.size(); ++i) t[i] = std::round(255.0 * std::pow(i / 4095.0, 1 / 2.2));
    return t;
  }();
  return tone;
}

// One development the file offers: where the gains of red and blue come
// from (green's are 1) and the camera's fine steps it takes back out.
struct Development {
  std::string context;    // " as shot", " at 2500 K"; empty for a preset
  std::string gainsName;  // the tag of the gains; empty: unit gains by default
  double red = 1.0, blue = 1.0;
  std::string stepsName;  // the fine steps' tag; empty: none
  double stepRed = 1.0, stepBlue = 1.0;
};

// A value of the transfer a sentence can name, and the transfer and gain
// with that value put right (unit steps or gains, exposure 1, black 0 and
// no white level, the 2.2 gamma for the table).
struct Suspect {
  std::string name;
  // How far a factor lies from 1 (|ln f|); the levels and the tone table,
  // which are no factors, -1 and -2: the culprit is sought among the
  // factors first, the furthest from 1 first.
  double distance;
  RavEKvrTransfer transfer;
  double gain;
};

// "a, b and c".
std::string Joined(const std::vector<std::string>& names) {
  std::string out;
  for (size_t i = 0; i < names.size(); ++i) {
    if (i > 0) out += i + 1 == names.size() ? " and " : ", ";
    out += names[i];
  }
  return out;
}

std::string ShortfallOf(const RavEKvrReach& r) {
  if (r.levels < kRavEKvrOutputLevelsMin)
    return "into only " + std::to_string(r.levels) + " of the 256 output levels (at least " +
           std::to_string(kRavEKvrOutputLevelsMin) + " expected)";
  if (r.black > kRavEKvrOutputBlackMax)
    return "with its black at output level " + std::to_string(r.black) + " (at most " +
           std::to_string(kRavEKvrOutputBlackMax) + " expected)";
  return "with its white at output level " + std::to_string(r.white) + " of 255 (at least " +
         std::to_string(kRavEKvrOutputWhiteMin) + " expected)";
}

// The first colour a development leaves short of the reach, as a sentence
// naming the note's values the transfer is made of: first the one that
// alone, put right, lets the colour through, where there is one.
std::string ReachFault(const RavZTiffExifKorvel& note, const RavEKvrTransfer& t, const Development& d) {
  static const char* const kColours[4] = {"red", "the first green", "the second green", "blue"};
  for (int32_t site = 0; site < 4; ++site) {
    const bool colour = site == 0 || site == 3;
    const double gains = site == 0 ? d.red : site == 3 ? d.blue : 1.0;
    const double steps = site == 0 ? d.stepRed : site == 3 ? d.stepBlue : 1.0;
    const RavEKvrReach reach = RavEKvrReachOf(t, site, gains * steps);
    if (RavEKvrReachUsable(reach)) continue;
    // In the order the transfer takes them.
    std::vector<Suspect> suspects;
    if (colour && !d.gainsName.empty()) suspects.push_back({d.gainsName, std::fabs(std::log(gains)), t, steps});
    if (colour && !d.stepsName.empty()) suspects.push_back({d.stepsName, std::fabs(std::log(steps)), t, gains});
    if (note.HasNoteTag(kNoteValueTagExposure)) {
      RavEKvrTransfer unit = t;
      unit.exposure = 1.0;
      suspects.push_back({"exposure factor (tag 61)", std::fabs(std::log(t.exposure)), unit, gains * steps});
    }
    const bool black = note.HasNoteTag(kNoteValueTagBlack), white = note.HasNoteTag(kNoteValueTagWhite);
    if (black || white) {
      RavEKvrTransfer plain = t;
      std::fill(std::begin(plain.black), std::end(plain.black), uint16_t{0});
      plain.white = 0;
      suspects.push_back({black && white ? "black and white levels (tags 512 and 126)"
                          : black        ? "black levels (tag 512)"
                                         : "white level (tag 126)",
                          -1.0, plain, gains * steps});
    }
    if (t.tone) {
      RavEKvrTransfer gamma = t;
      gamma.tone = nullptr;
      suspects.push_back({"tone table (tag 1026)", -2.0, gamma, gains * steps});
    }
    const Suspect* culprit = nullptr;
    for (const Suspect& p : suspects) {
      // (A distance that is not a number never wins.)
      if ((!culprit || p.distance > culprit->distance) && RavEKvrReachUsable(RavEKvrReachOf(p.transfer, site, p.gain)))
        culprit = &p;
    }
    std::vector<std::string> others;
    for (const Suspect& p : suspects)
      if (&p != culprit) others.push_back(p.name);
    const std::string what = "the maker note develops " + std::string(kColours[site]) + d.context + " " +
                             ShortfallOf(reach) + " through its ";
    if (!culprit) return what + Joined(others) + " together";
    return what + culprit->name + (others.empty() ? std::string() : ", with its " + Joined(others));
  }
  return {};
}

// The transfer of the note's values for samples of the given white.
RavEKvrTransfer TransferOf(const RavZTiffExifKorvel& note, int32_t sampleWhite, std::vector<uint8_t>& tone) {
  RavEKvrTransfer t;
  t.bits = sampleWhite == 0x3FFF ? 14 : 12;
  if (note.GetTag007E(t.white) != 0) t.white = 0;
  note.GetLevels0200(t.black);
  t.exposure = note.GetTag003DScaled();
  tone.assign(kNoteValueToneTableBytes, 0);
  if (note.GetTable0402(tone.data()) == 0) t.tone = tone.data();
  return t;
}

int32_t SampleWhiteOf(const RavZTiffExifKorvel& note) { return note.GetBitsPerSample(0) == 14 ? 0x3FFF : 4095; }

// What the white-balance calculator stands on, for naming it.
std::string CalculatorName(const RavZTiffExifKorvel& note) {
  int32_t model = 0;
  const bool model1 = note.GetCameraModelIndex(model) == 0 && model == 1;
  return std::string("white-balance calculator (its ") +
         (model1 ? "daylight preset, tag 525" : "reference gains, tag 542") + ", and colour matrix, tag 541)";
}

// The development as shot: tag 513's gains, the camera's fine steps taken
// back out.
std::string AsShotReachFault(const RavZTiffExifKorvel& note, const RavEKvrTransfer& t) {
  Development asShot;
  asShot.context = " as shot";
  if (note.HasNoteTag(kNoteValueTagGains)) {
    double g = 1.0;
    note.GetWBGains0201(asShot.red, asShot.blue, g);
    asShot.gainsName = "white-balance gains (tag 513)";
  }
  if (note.HasNoteTag(kNoteValueTagFineFactors)) {
    RavEKvrCameraFineUndo(note, asShot.stepRed, asShot.stepBlue);
    asShot.stepsName = "fine white-balance steps (tag 546)";
  }
  return ReachFault(note, t, asShot);
}

// The developments the file offers whatever is chosen: as shot, and the
// calculator's gains at both ends of the temperature range.
std::string NoteReachFault(const RavZTiffExifKorvel& note, int32_t sampleWhite) {
  std::vector<uint8_t> tone;
  const RavEKvrTransfer t = TransferOf(note, sampleWhite, tone);
  std::string fault = AsShotReachFault(note, t);
  RavZWBCalc calc;
  note.SetupWBCalc(calc);
  for (const double kelvin : {kRavEKvrKelvinLow, kRavEKvrKelvinHigh}) {
    if (!fault.empty()) break;
    Development byKelvin;
    byKelvin.context = " at " + NoteValueNumber(kelvin) + " K";
    byKelvin.gainsName = CalculatorName(note);
    if (RavEClampedTempTintToGain(calc, &byKelvin.red, &byKelvin.blue, kelvin, 0.0) != 0)
      byKelvin.red = byKelvin.blue = 1.0;
    fault = ReachFault(note, t, byKelvin);
  }
  return fault;
}

// A development with a preset's gains; none while the as-shot development
// itself falls short (the file is refused, whatever preset is chosen).
std::string PresetReachFault(const RavZTiffExifKorvel& note, const std::string& name, double r, double b) {
  std::vector<uint8_t> tone;
  const RavEKvrTransfer t = TransferOf(note, SampleWhiteOf(note), tone);
  if (!AsShotReachFault(note, t).empty()) return {};
  Development preset;
  preset.gainsName = name;
  preset.red = r;
  preset.blue = b;
  return ReachFault(note, t, preset);
}

}  // namespace

RavEKvrReach RavEKvrReachOf(const RavEKvrTransfer& t, int32_t site, double gain) {
  RavEKvrReach out;
  if (site < 0 || site > 3) return out;
  std::vector<double> table;
  const std::vector<double>* tone = &GammaTone();
  if (t.tone) {
    table.assign(t.tone, t.tone + kNoteValueToneTableBytes);
    tone = &table;
  }
  const std::vector<double>& y = *tone;
  // The development subtracts from each green site the two greens' mean.
  const bool green = site == 1 || site == 2;
  const double black = green ? (WorkingOf(t, t.black[1]) + WorkingOf(t, t.black[2])) / 2.0
                             : static_cast<double>(WorkingOf(t, t.black[site]));
  const double factor = t.exposure * gain;
  auto level = [&](int64_t sample) {
    double x = (static_cast<double>(WorkingOf(t, sample)) - black) * factor;
    if (!(x > 0)) x = 0;  // NaN too
    if (x > kWorkingWhite) x = kWorkingWhite;
    const auto i = static_cast<int32_t>(x);
    const int32_t next = std::min(i + 1, kWorkingWhite);
    const double v = y[static_cast<size_t>(i)] + (y[static_cast<size_t>(next)] - y[static_cast<size_t>(i)]) * (x - i);
    return static_cast<int32_t>(std::clamp(std::lround(v), 0L, 255L));
  };
  // The sensor's range ends at the white the samples are scaled from (no
  // sample lies above it), and never beyond their depth.
  const int64_t top = std::min(RavZKvrSampleWhite(t.white, t.bits), RavZKvrDepthWhite(t.bits));
  std::bitset<256> seen;
  for (int64_t s = 0; s <= top; ++s) seen.set(static_cast<size_t>(level(s)));
  out.levels = static_cast<int32_t>(seen.count());
  out.black = level(t.black[site]);
  out.white = level(top);
  return out;
}

bool RavEKvrReachUsable(const RavEKvrReach& r) {
  return r.levels >= kRavEKvrOutputLevelsMin && r.black <= kRavEKvrOutputBlackMax && r.white >= kRavEKvrOutputWhiteMin;
}

double RavEKvrStepPower(double factor, int32_t steps) {
  const int32_t magnitude =
      steps == std::numeric_limits<int32_t>::min() ? std::numeric_limits<int32_t>::max() : (steps < 0 ? -steps : steps);
  return RavZPowInt(factor, magnitude);
}

void RavEKvrApplyFineSteps(const double f[8], int32_t s1, int32_t s2, double& R, double& B) {
  if (s1 > 0) {
    R *= RavEKvrStepPower(f[2], s1);
    B *= RavEKvrStepPower(f[3], s1);
  } else if (s1 < 0) {
    R *= RavEKvrStepPower(f[0], s1);
    B *= RavEKvrStepPower(f[1], s1);
  }
  if (s2 > 0) {
    R *= RavEKvrStepPower(f[6], s2);
    B *= RavEKvrStepPower(f[7], s2);
  } else if (s2 < 0) {
    R *= RavEKvrStepPower(f[4], s2);
    B *= RavEKvrStepPower(f[5], s2);
  }
}

void RavEKvrCameraFineUndo(const RavZTiffExifKorvel& note, double& R, double& B) {
  RavZTiffExifKorvel::_KVR_WBADJUST_STEPS adjust;
  note.GetWBAdjustSteps0222(&adjust);
  double camR = 1.0, camB = 1.0;
  RavEKvrApplyFineSteps(adjust.f, adjust.steps[0], adjust.steps[1], camR, camB);
  auto inverse = [](double p) { return p > 0 && std::isfinite(p) ? 1.0 / p : 1.0; };
  R = inverse(camR);
  B = inverse(camB);
}

std::string RavEKvrNoteValueFault(const RavZTiffExifKorvel& note, int32_t sampleWhite) {
  std::string fault = NoteLevelFault(note, sampleWhite);
  if (fault.empty()) fault = NoteGainFault(note);
  if (fault.empty()) fault = NoteReferenceFault(note);
  if (fault.empty()) fault = NoteMatrixFault(note);
  if (fault.empty()) fault = NoteToneTableFault(note);
  if (fault.empty()) fault = NoteExposureFault(note);
  if (fault.empty()) fault = NoteFineFactorFault(note);
  if (fault.empty()) fault = NoteReachFault(note, sampleWhite);
  return fault;
}

const char* RavEKvrPresetName(int32_t id) {
  static const char* const kNames[kRavEKvrPresetCount] = {
      "daylight",          "shade", "cloudy", "tungsten", "fluorescent daylight", "fluorescent daytime white",
      "fluorescent white", "flash"};
  return id >= 0 && id < kRavEKvrPresetCount ? kNames[id] : "unknown";
}

bool RavEKvrKelvinBalanceUsable(const RavZTiffExifKorvel& note) {
  RavZWBCalc calc;
  double r = 1, b = 1, g = 1;
  return note.GetWBGains021E(r, b, g) == 0 && note.SetupWBCalc(calc);
}

bool RavEKvrPresetHeld(const RavZTiffExifKorvel& note, int32_t id) {
  if (id < 0 || id >= kRavEKvrPresetCount) return false;
  int32_t model = 0;
  if (note.GetCameraModelIndex(model) != 0) return false;
  RavERawInfo raw;
  if (RavEKvrSetWBPresets(&raw, &note) != 0 || raw.m_presets[id].m_wb.m_valid == 0) return false;
  if (RavZTiffExifKorvel::IsModelIndexGroup11To15(model) || (model != 1 && RavEKvrHasFixedPresets(note))) return true;
  return note.HasNoteTag(static_cast<uint16_t>(kNoteValueTagFirstPreset + id));
}

std::string RavEKvrPresetFault(const RavZTiffExifKorvel& note, int32_t id) {
  if (id < 0 || id >= kRavEKvrPresetCount) return {};
  int32_t model = 0;
  if (note.GetCameraModelIndex(model) != 0) return {};
  const std::string name = std::string("white-balance preset for ") + RavEKvrPresetName(id);
  if (RavZTiffExifKorvel::IsModelIndexGroup11To15(model)) {
    // The newer models keep their presets as records of tag 557.
    if (!note.HasNoteTag(kNoteValueTagPresetRecords)) return {};
    std::vector<RavZTiffExifKorvel::_KVR_WBPRESET_GAIN> records;
    if (note.GetRecords022D(records) != 0)
      return NoteValueUnreadable("white-balance preset records", kNoteValueTagPresetRecords);
    const auto record = std::find_if(records.begin(), records.end(), [id](const auto& r) { return r.type == id; });
    if (record == records.end()) return {};
    const std::string where = "the maker note's " + name + " (its record of tag 557)";
    if (!record->readable) return where + " cannot be read";
    const std::string spread = GainSpreadFault(record->r, record->b);
    if (!spread.empty()) return where + " " + spread;
    return PresetReachFault(note, name + " (its record of tag 557)", record->r, record->b);
  }
  if (model != 1 && RavEKvrHasFixedPresets(note)) return {};
  const uint16_t tag = static_cast<uint16_t>(kNoteValueTagFirstPreset + id);
  if (!note.HasNoteTag(tag)) return {};
  double r = 0, b = 0, g = 0;
  if (note.ReadWBGainsByTag(tag, r, b, g) != 0) return NoteValueUnreadable(name, tag);
  const std::string where = name + " (tag " + std::to_string(tag) + ")";
  const std::string spread = GainSpreadFault(r, b);
  if (!spread.empty()) return "the maker note's " + where + " " + spread;
  return PresetReachFault(note, where, r, b);
}
