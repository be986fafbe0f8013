#include "RavE/inputs/RavEKorvelNoteValues.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

#include "RavE/inputs/RavEISInputBayerKVR.h"
#include "RavE/inputs/RavEKorvelMatrixTables.h"

namespace {

constexpr uint16_t kNoteValueTagExposure = 61;
constexpr uint16_t kNoteValueTagBlack = 512;
constexpr uint16_t kNoteValueTagWhite = 126;
constexpr uint16_t kNoteValueTagGains = 513;
constexpr uint16_t kNoteValueTagMatrices = 515;
constexpr uint16_t kNoteValueTagFirstPreset = 525;
constexpr uint16_t kNoteValueTagFineFactors = 546;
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
  if (factor >= kRavEKvrExposureMin && factor <= kRavEKvrExposureMax) return {};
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

}  // namespace

std::string RavEKvrNoteValueFault(const RavZTiffExifKorvel& note, int32_t sampleWhite) {
  std::string fault = NoteLevelFault(note, sampleWhite);
  if (fault.empty()) fault = NoteGainFault(note);
  if (fault.empty()) fault = NoteMatrixFault(note);
  if (fault.empty()) fault = NoteToneTableFault(note);
  if (fault.empty()) fault = NoteExposureFault(note);
  if (fault.empty()) fault = NoteFineFactorFault(note);
  return fault;
}

const char* RavEKvrPresetName(int32_t id) {
  static const char* const kNames[kRavEKvrPresetCount] = {
      "daylight",          "shade", "cloudy", "tungsten", "fluorescent daylight", "fluorescent daytime white",
      "fluorescent white", "flash"};
  return id >= 0 && id < kRavEKvrPresetCount ? kNames[id] : "unknown";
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
    return spread.empty() ? spread : where + " " + spread;
  }
  if (model != 1 && RavEKvrHasFixedPresets(note)) return {};
  const uint16_t tag = static_cast<uint16_t>(kNoteValueTagFirstPreset + id);
  if (!note.HasNoteTag(tag)) return {};
  double r = 0, b = 0, g = 0;
  if (note.ReadWBGainsByTag(tag, r, b, g) != 0) return NoteValueUnreadable(name, tag);
  const std::string spread = GainSpreadFault(r, b);
  return spread.empty() ? spread : "the maker note's " + name + " (tag " + std::to_string(tag) + ") " + spread;
}
