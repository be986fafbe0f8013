/*
 * Holds the shooting conditions and the user's EXIF edits of a development parameter, moves them
 * to and from ini text, and carries EXIF edits from one parameter to another. Shooting numbers
 * pass through one filter on the way in, so 0 means "none" alike in the getters, the comparison
 * and the text. An EXIF edit is a named ini item whose value may start with a delete marker; one
 * pair of methods splits and rejoins marker and text, so callers handle a plain text and a flag.
 * The parameter operations prepare their items in temporary sets first, because the import step
 * empties ExifEditInfo before it fills it.
 */
#include "parameters/devparam/RavGDevelopParamAppendix.h"

#include <cmath>
#include <cstring>

#include "RavZ/foundation/RavZMath.h"
#include "RavZ/foundation/RavZStringList.h"
#include "parameters/devparam/RavGDevelopParam.h"

namespace {

constexpr const char* kRavGAppendixSection = "APPENDIX";

// A positive finite value, else 0.
double RavGAppendixPositiveOrZero(double x) { return (x > 0 && x < HUGE_VAL) ? x : 0.0; }

}  // namespace

// --- Appendix -----------------------------------------------------------------------

bool RavGDevelopParamAppendix::IsEqual(const RavGDevelopParamAppendix& o) const {
  return m_cameraName.Compare(o.m_cameraName) == 0 && RavZEqualRel(m_iso, o.m_iso, -1) &&
         RavZEqualRel(m_exposureTime, o.m_exposureTime, -1) && RavZEqualRel(m_fNumber, o.m_fNumber, -1) &&
         RavZEqualRel(m_focalLength, o.m_focalLength, -1) && m_tiffJpeg == o.m_tiffJpeg;
}

int16_t RavGDevelopParamAppendix::GetCameraName(RavZString* out) const {
  if (!out || m_cameraName.IsEmpty()) return -1;
  *out = m_cameraName;
  return 0;
}

int16_t RavGDevelopParamAppendix::SetCameraName(const char* text) {
  m_cameraName = text ? text : "";
  return 0;
}

// Written as !(v > 0) rather than v <= 0 so that NaN is refused as well. On refusal the caller's
// variable keeps its old value.
int16_t RavGDevelopParamAppendix::GetPositive(double v, double* out) {
  if (!out || !(v > 0)) return -1;
  *out = v;
  return 0;
}

int16_t RavGDevelopParamAppendix::SetISO(double x) {
  m_iso = RavGAppendixPositiveOrZero(x);
  return 0;
}
int16_t RavGDevelopParamAppendix::SetExposureTime(double x) {
  m_exposureTime = RavGAppendixPositiveOrZero(x);
  return 0;
}
int16_t RavGDevelopParamAppendix::SetFNumber(double x) {
  m_fNumber = RavGAppendixPositiveOrZero(x);
  return 0;
}
int16_t RavGDevelopParamAppendix::SetFocalLength(double x) {
  m_focalLength = RavGAppendixPositiveOrZero(x);
  return 0;
}

int16_t RavGDevelopParamAppendix::ImportText(RavZIniFileIO* ini) {
  // A null ini is treated like a missing section: the object goes back to its defaults and the
  // result is still 0.
  const RavZIniFileIOSection* s = ini ? ini->FindSection(kRavGAppendixSection, nullptr, false, true) : nullptr;
  if (!s) {
    *this = RavGDevelopParamAppendix();
    return 0;
  }
  RavZString name;
  s->GetString("CAMERA_NAME", &name);  // absent: empty
  int16_t st = SetCameraName(name);
  if (st != 0) return st;
  // An item counts when GetDouble reports exactly the one value asked for. A missing item gives 0,
  // and so does a stored -5 or infinity, since the text goes through the same filter as the
  // setters.
  auto readPositive = [s](const char* key) {
    double v = 0;
    return s->GetDouble(key, &v, 1) == 1 ? RavGAppendixPositiveOrZero(v) : 0.0;
  };
  m_iso = readPositive("ISOASA");
  m_exposureTime = readPositive("EXPOSURE_TIME");
  m_fNumber = readPositive("FNO");
  m_focalLength = readPositive("FOCAL_LENGTH");
  uint8_t flag = 0;
  m_tiffJpeg = s->GetBool("TIFFJPEGDEVELOP", &flag, 1) == 1 && flag != 0;
  return 0;
}

int16_t RavGDevelopParamAppendix::ExportText(RavZIniFileIO* ini) const {
  if (!ini) return -1;
  RavZIniFileIOSection s;
  int16_t st = s.SetName(kRavGAppendixSection);
  // Each write is guarded by st, so the first failure skips the remaining ones and the section is
  // not added to the ini.
  if (st == 0 && !m_cameraName.IsEmpty()) st = s.SetString("CAMERA_NAME", m_cameraName);
  const struct {
    const char* key;
    double value;
  } numbers[] = {{"ISOASA", m_iso}, {"EXPOSURE_TIME", m_exposureTime}, {"FNO", m_fNumber},
                 {"FOCAL_LENGTH", m_focalLength}};
  // Numbers that are 0 are left out; ImportText turns a missing item back into 0, so the round
  // trip keeps "none".
  for (const auto& n : numbers)
    if (st == 0 && n.value > 0) st = s.SetDouble(n.key, n.value);
  if (st == 0 && m_tiffJpeg) st = s.SetBool("TIFFJPEGDEVELOP", 1);
  if (st != 0) return st;
  return ini->AddSection(&s, -1, true);
}

// --- EXIF edit items -------------------------------------------------------------------

const char* const RavGTiffExifEditInfo::kFixedItems[kFixedItemCount] = {
    "DateTimeOriginal", "DateTimeOriginalDelta", "ISOSpeedRatings", "ExposureTime",
    "FNumber",          "FocalLength",           "Lens",            "UserComment"};

int16_t RavGTiffExifEditInfo::LoadFrom(const RavZIniFileIOSection* section) {
  // The set is emptied before the argument is checked, so a null section means "no items" and not
  // "no change".
  RemoveAll();
  if (!section || section == this) return 0;
  RavZString key, value;
  for (int32_t i = 0; i < section->GetItemCount(); ++i) {
    // An item that cannot be read is skipped, but one that cannot be stored ends the load, with
    // the items before it already in place.
    if (section->GetItem(&key, &value, i) != 0) continue;
    const int16_t st = SetString(key, value);
    if (st != 0) return st;
  }
  return 0;
}

int16_t RavGTiffExifEditInfo::SaveTo(RavZIniFileIOSection* section) const {
  if (!section) return -1;
  if (section == this) return 0;
  RavZString key, value;
  for (int32_t i = 0; i < GetItemCount(); ++i) {
    if (GetItem(&key, &value, i) != 0) continue;
    const int16_t st = section->SetString(key, value);
    if (st != 0) return st;
  }
  return 0;
}

// An absent item also sets deleteFlag to true, so callers must test the status before they trust
// the flag. For "!!!DELETETHISDATA!!!50" the caller gets "50" and true; for plain "50" it gets
// "50" and false.
int16_t RavGTiffExifEditInfo::GetMarkedValue(const char* name, RavZString* out, bool* deleteFlag) const {
  RavZString text;
  const int16_t st = GetString(name, &text);
  if (st != 0) {
    if (out) out->Empty();
    if (deleteFlag) *deleteFlag = true;
    return st;
  }
  if (deleteFlag) *deleteFlag = false;
  const size_t markerLength = std::strlen(kDeleteMarker);
  const char* t = text;
  if (t && std::strncmp(t, kDeleteMarker, markerLength) == 0) {
    // Without a flag the caller could not tell a delete request from a plain value, hence -1. The
    // text handed out here still has its marker.
    if (!deleteFlag) {
      if (out) *out = text;
      return -1;
    }
    *deleteFlag = true;
    if (out) *out = t + markerLength;
    return 0;
  }
  if (out) *out = text;
  return 0;
}

int16_t RavGTiffExifEditInfo::SetMarkedValue(const char* name, const char* text, bool deleteFlag) {
  if (!deleteFlag) return SetString(name, text ? text : "");
  RavZString marked(kDeleteMarker);
  marked += text ? text : "";
  return SetString(name, marked);
}

int16_t RavGTiffExifEditInfo::RemoveItem(const char* name) {
  int32_t index = -1;
  // The lookup is used for the index alone, because the base class removes items by position.
  const int16_t st = GetString(name, nullptr, &index);
  if (st != 0) return st;
  return RavZIniFileIOSection::RemoveItem(index);
}

void RavGTiffExifEditInfo::RemoveFixedItems() {
  // A fixed item that is not there just yields a status, which is ignored.
  for (const char* name : kFixedItems) RemoveItem(name);
}

bool RavGTiffExifEditInfo::IsEqual(const RavZIniFileIOSection& other) const {
  // With equal counts and unique names a lookup in one direction is enough. The order of the items
  // does not matter.
  if (GetItemCount() != other.GetItemCount()) return false;
  RavZString key, value, theirs;
  for (int32_t i = 0; i < GetItemCount(); ++i) {
    if (GetItem(&key, &value, i) != 0) return false;
    if (other.GetString(key, &theirs) != 0 || value.Compare(theirs) != 0) return false;
  }
  return true;
}

// --- Parameter operations on the EXIF edits ---------------------------------------------

int16_t RavGDevelopParam::ImportIniSection(const RavZIniFileIOSection* section, RavZStringList* keys) {
  // With no key list every item is taken, markers included. The section must not be ExifEditInfo
  // itself here, since LoadFrom would empty it.
  if (!keys) {
    ExifEditInfo.LoadFrom(section);
    return 0;
  }
  // The source is copied before ExifEditInfo is emptied. Marked items answer -1 to the lookup
  // below because no flag is passed, so delete requests are not taken over by key.
  RavGTiffExifEditInfo source;
  source.LoadFrom(section);
  ExifEditInfo.RemoveAll();
  RavZString text;
  for (int32_t i = 0; i < keys->GetCount(); ++i) {
    const RavZString name = keys->GetCopyAt(i);
    if (source.GetMarkedValue(name, &text, nullptr) == 0) ExifEditInfo.SetString(name, text);
  }
  return 0;
}

int16_t RavGDevelopParam::ImportTiffExifEditInfo(const RavZIniFileIOSection* section, RavZStringList* keys) {
  RavGTiffExifEditInfo reduced;
  reduced.LoadFrom(section);
  // Fixed items are taken out of the incoming copy, and this parameter's own are saved in kept,
  // since the import clears them, and put back afterwards with their markers. If both sides have
  // "Lens" and the section adds "Artist", the result has the new "Artist" and the old "Lens".
  reduced.RemoveFixedItems();
  const RavGTiffExifEditInfo kept(ExifEditInfo);
  const int16_t st = ImportIniSection(&reduced, keys);
  RavZString text;
  for (const char* name : RavGTiffExifEditInfo::kFixedItems) {
    bool marked = false;
    if (kept.GetMarkedValue(name, &text, &marked) == 0) ExifEditInfo.SetMarkedValue(name, text, marked);
  }
  return st;
}

int16_t RavGDevelopParam::MergeExifEditInfo(const RavGDevelopParam* src, RavZStringList* keys) {
  // Starts from this parameter's edits and overwrites just the named items that src has; a named
  // item absent in src keeps its present value. The work copy is needed because the import empties
  // ExifEditInfo before reading its source.
  RavGTiffExifEditInfo work(ExifEditInfo);
  if (src && keys) {
    RavZString text;
    for (int32_t i = 0; i < keys->GetCount(); ++i) {
      const RavZString name = keys->GetCopyAt(i);
      bool marked = false;
      if (src->ExifEditInfo.GetMarkedValue(name, &text, &marked) == 0) work.SetMarkedValue(name, text, marked);
    }
  }
  ImportIniSection(&work, nullptr);
  return 0;
}
