// A whole ".kvr" file read by the maker's parser, then the maker-note
// conversion into raw-read parameters and the maker-note defaults.  The
// input's last byte chooses the record's camera-style settings (colour
// method, picture mode, tone-table code, steps and tone adjustment, and
// whether the source is already developed).  Every curve the two operations
// write must hold only finite points.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "RavE/inputs/RavEKorvelMakerNote.h"
#include "RavZ/foundation/RavZStorage.h"

namespace {

// Aborts on the first NaN or infinite coordinate, which the fuzzer records as a crash for that
// input; a curve with no points passes.
void CheckFinite(const RavZCurve& c) {
  for (int32_t i = 0; i < c.GetCount(); ++i)
    if (!std::isfinite(c.GetPoints()[i].x) || !std::isfinite(c.GetPoints()[i].y)) std::abort();
}

void CheckRecord(const RavBRawReadParam& r) {
  RavZCurve tone, user[4];
  r.GetTone(&tone, nullptr, nullptr, nullptr);
  CheckFinite(tone);
  r.GetUserTone(nullptr, &user[0], nullptr, &user[1], nullptr, &user[2], nullptr, &user[3], nullptr);
  for (const RavZCurve& c : user) CheckFinite(c);
}

// Each setting is a different remainder or bit field of the same byte, so one seed byte always
// rebuilds the same record.
RavBRawReadParam MakeRecord(uint8_t b) {
  static constexpr int32_t kCM[5] = {1, 100, 101, 102, 103};
  static constexpr int16_t kMode[5] = {-1, 6, 19, 23, 24};
  static constexpr int32_t kCode[3] = {999, 11999, 20001};
  RavBRawReadParam r;
  // Gives 2000 to 8000 in steps of 400, and a tint of -0.02 to 0.02; byte 37 yields 4000 and 0.
  const double kelvin = 2000.0 + 400.0 * (b % 16), tint = ((b % 5) - 2) * 0.01;
  r.SetWB(6, nullptr, nullptr, &kelvin, &tint);
  r.SetCM(kCM[(b >> 1) % 5], nullptr, nullptr, nullptr, nullptr, nullptr);
  // Quotient and remainder by 10 vary independently, so bytes 0 to 49 reach every pair of index
  // and sub value; the table code below moves on every 50. Byte 173 gives mode 19, sub 3 and code
  // 999.
  r.SetModeParamIndex(kMode[(b / 10) % 5]);
  r.SetModeParamSub(static_cast<int16_t>(b % 10));
  std::vector<uint16_t> identity(RavBRawReadParam::kToneTableSize);
  for (size_t i = 0; i < identity.size(); ++i) identity[i] = static_cast<uint16_t>(i);
  r.SetToneCurveTable(kCode[(b / 50) % 3], identity, identity, identity, 4087, 4087);
  r.SetSat(40, 0, nullptr, (b % 21) - 10);
  const int32_t sharp = (b % 11) - 5;
  r.SetSharp(20, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &sharp);
  const int32_t contrast = (b % 15) - 6;
  r.SetContrast(10, nullptr, nullptr, nullptr, &contrast);
  // The third argument is unsigned, so its negative steps wrap: a remainder of 0 gives -3, passed
  // as 65533.
  r.SetToneAdjust(static_cast<int16_t>((b % 11) - 5), ((b >> 3) & 1) != 0, static_cast<uint16_t>((b % 7) - 3),
                  static_cast<int16_t>((b % 9) - 4));
  r.SetDeferredCL(((b >> 4) & 1) != 0, b, 255 - b);
  return r;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2 || size > (1u << 20)) return 0;
  // A static initialiser runs once per process, so the flags are set before the first parse and
  // not again for later inputs.
  static const bool enabled = [] {
    RavZTiffExifKorvel::SetModelEnableFlag8(1);
    RavZTiffExifKorvel::SetModelEnableFlag9(1);
    RavZTiffExifKorvel::SetModelEnableFlag10(1);
    RavZTiffExifKorvel::SetModelEnableFlag11(1);
    RavZTiffExifKorvel::SetModelEnableFlag12(1);
    RavZTiffExifKorvel::SetModelEnableFlag13(1);
    return true;
  }();
  (void)enabled;
  const uint8_t choice = data[size - 1];
  // The settings byte is kept out of the file, and the size check above leaves at least one byte
  // to parse.
  RavZStorageMemBrowse storage(data, static_cast<LONG>(size - 1));
  RavZTiffExifKorvel note;
  if (note.Read(&storage) != 0) return 0;
  RavZWBCalc calc;
  note.SetupWBCalc(calc);

  RavBRawReadParam record = MakeRecord(choice);
  RavEKorvelMakerNoteToRawReadParam(record, nullptr, note, calc, (choice & 1) != 0);
  CheckRecord(record);

  RavZMatrix3 first, second;
  RavZCurve curve;
  // The curve is examined only when the call returns 0; a refusal is an accepted outcome.
  if (RavEKorvelMakerNoteDefaults(&note, &first, &second, &curve) == 0) CheckFinite(curve);
  return 0;
}
