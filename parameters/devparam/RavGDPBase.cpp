/*
 * Supplies the tests and the first reading steps that parameter records share. A record's reader
 * calls RavGDPBeginRecordRead, which marks the record absent, takes the title through
 * RavGDPReadTitle and hands back the section. The reader then loads its values and marks the
 * record present.
 */
#include "parameters/devparam/RavGDPBase.h"

#include "RavZ/foundation/RavZIniFileIO.h"
#include "RavZ/foundation/RavZStatus.h"
#include "parameters/devparam/RavGSettings.h"

bool RavGDPBasicFunctions::IsFinite(const RavZMatrix3& m) {
  for (const auto& row : m.m)
    for (double v : row)
      if (!std::isfinite(v)) return false;
  return true;
}

bool RavGDPBasicFunctions::IsInvertible(const RavZMatrix3& m) {
  if (!IsFinite(m)) return false;
  // Finite elements can still overflow here: a diagonal of three 1e200 gives 1e600, which is
  // infinite, so the matrix is refused.
  const double det = m.Determinant();
  if (!std::isfinite(det)) return false;
  RavZMatrix3 inverse;
  return m.Inverse(&inverse) == 0 && IsFinite(inverse);
}

int16_t RavGDPBase::SetTitle(const char* text) {
  if (text) {
    Title = text;
  } else {
    Title.Empty();
  }
  return 0;
}

int16_t RavGDPBase::MergeFrom(const RavGDPBase& other) {
  const RavZString title = other.GetTitle();
  return SetTitle(title);
}

int16_t RavGDPReadTitle(RavGDPBase* record, RavZIniFileIO* ini, const char* section) {
  if (!record || !ini || !section) return 0;
  const RavZIniFileIOSection* s = ini->FindSection(section, nullptr, false, true);
  RavZString text;
  if (!s || s->GetString("Title", &text) != 0) return 0;
  if (RavGGetSwitch(RavGSwitch::TitleTranslation)) {
    record->SetTitle(RavGTranslateText(text));
  } else {
    record->SetTitle(text);
  }
  return 0;
}

int16_t RavGDPBeginRecordRead(RavGDPBase* record, RavZIniFileIO* ini, const char* section,
                              RavZIniFileIOSection** found) {
  *found = nullptr;
  // Cleared first, so that a missing section leaves the record absent; the caller sets it after
  // reading the values.
  record->bSet = false;
  RavGDPReadTitle(record, ini, section);
  if (ini && section) *found = ini->FindSection(section, nullptr, false, true);
  return *found ? 0 : RAVZ_ST_DP_METHOD_MISSING;
}
