#include "RavE/inputs/RavEKorvelNoteValues.h"

#include <cstdio>
#include <vector>

#include "RavE/inputs/RavEKorvelMatrixTables.h"

namespace {

constexpr uint16_t kNoteValueTagBlack = 512;
constexpr uint16_t kNoteValueTagWhite = 126;
constexpr uint16_t kNoteValueTagGains = 513;
constexpr uint16_t kNoteValueTagMatrices = 515;
constexpr uint16_t kNoteValueTagToneTable = 1026;
constexpr int32_t kNoteValueToneTableBytes = 4096;

std::string NoteValueUnreadable(const char* what, uint16_t tag) {
  return std::string("the maker note's ") + what + " (tag " + std::to_string(tag) + ") cannot be read";
}

std::string NoteValueNumber(double v) {
  char text[32];
  std::snprintf(text, sizeof text, "%.6g", v);
  return text;
}

// The levels: the white above each colour's black.
std::string NoteLevelFault(const RavZTiffExifKorvel& note, int32_t sampleWhite) {
  uint16_t black[4] = {};
  if (note.HasNoteTag(kNoteValueTagBlack) && note.GetLevels0200(black) != 0)
    return NoteValueUnreadable("black levels", kNoteValueTagBlack);
  // The white the samples are scaled from: the note's, or the samples' own.
  int32_t white = sampleWhite;
  int32_t noteWhite = 0;
  if (note.HasNoteTag(kNoteValueTagWhite) && note.GetTag007E(noteWhite) != 0)
    return NoteValueUnreadable("white level", kNoteValueTagWhite);
  const bool noted = RavEKvrScalesFromWhite(noteWhite);
  if (noted) white = noteWhite;
  struct Colour {
    const char* name;
    double black;
  };
  const Colour colours[3] = {{"red", static_cast<double>(black[0])},
                             {"green", (black[1] + black[2]) / 2.0},
                             {"blue", static_cast<double>(black[3])}};
  for (const Colour& c : colours) {
    if (c.black < white) continue;
    const std::string whiteText = noted ? "the white level (tag 126) of " + std::to_string(white)
                                        : "the samples' white of " + std::to_string(white);
    return "the maker note's " + std::string(c.name) + " black level (tag 512) of " + NoteValueNumber(c.black) +
           " is not below " + whiteText;
  }
  return {};
}

// The as-shot gains: readable, and each within the spread of green's.
std::string NoteGainFault(const RavZTiffExifKorvel& note) {
  if (!note.HasNoteTag(kNoteValueTagGains)) return {};
  double r = 0, b = 0, g = 0;
  if (note.ReadWBGainsByTag(kNoteValueTagGains, r, b, g) != 0)
    return NoteValueUnreadable("white-balance gains", kNoteValueTagGains);
  auto inside = [](double v) { return v >= 1.0 / kRavEKvrGainSpread && v <= kRavEKvrGainSpread; };
  if (inside(r) && inside(b)) return {};
  return "the maker note's white-balance gains (tag 513) of red " + NoteValueNumber(r) + " and blue " +
         NoteValueNumber(b) + " lie beyond a factor of " + NoteValueNumber(kRavEKvrGainSpread) + " from green's";
}

// The colour matrices: neither singular.  Their elements are 16-bit words
// over 8192, so the determinant in doubles is exact and 0 only for a
// singular matrix.
std::string NoteMatrixFault(const RavZTiffExifKorvel& note) {
  if (!note.HasNoteTag(kNoteValueTagMatrices)) return {};
  double m[2][9];
  if (note.GetMatrices0203(m[0], m[1]) != 0) return NoteValueUnreadable("colour matrices", kNoteValueTagMatrices);
  for (int k = 0; k < 2; ++k) {
    if (RavEKvrMatrixFromValues(m[k]).Determinant() == 0.0)
      return "the maker note's colour matrix " + std::to_string(k + 1) + " (tag 515) is singular";
  }
  return {};
}

// The camera's tone table: it never falls and ends above where it starts.
std::string NoteToneTableFault(const RavZTiffExifKorvel& note) {
  if (!note.HasNoteTag(kNoteValueTagToneTable)) return {};
  std::vector<uint8_t> t(kNoteValueToneTableBytes);
  if (note.GetTable0402(t.data()) != 0) return NoteValueUnreadable("tone table", kNoteValueTagToneTable);
  for (int32_t i = 1; i < kNoteValueToneTableBytes; ++i) {
    if (t[i] < t[i - 1])
      return "the maker note's tone table (tag 1026) falls at entry " + std::to_string(i) + " (from " +
             std::to_string(t[i - 1]) + " to " + std::to_string(t[i]) + ")";
  }
  if (t.back() > t.front()) return {};
  return "the maker note's tone table (tag 1026) is flat (every entry " + std::to_string(t.front()) + ")";
}

}  // namespace

std::string RavEKvrNoteValueFault(const RavZTiffExifKorvel& note, int32_t sampleWhite) {
  std::string fault = NoteLevelFault(note, sampleWhite);
  if (fault.empty()) fault = NoteGainFault(note);
  if (fault.empty()) fault = NoteMatrixFault(note);
  if (fault.empty()) fault = NoteToneTableFault(note);
  return fault;
}
