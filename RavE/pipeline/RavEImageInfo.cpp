// Image information: construction with the engine's defaults, copies, tone
// curves and the exchange with EXIF objects.
#include "RavE/pipeline/RavEImageInfo.h"

#include <cstring>
#include <new>

#include "RavE/pipeline/RavEEngineServices.h"
#include "RavZ/tiffexif/RavZTiffExif.h"
#include "RavZ/tiffexif/RavZTiffExifIFD.h"

namespace {

constexpr uint16_t kTagSoftware = 305;
// Class type of the TIFF/EXIF structure of the maker note that carries a
// tone curve of its own.
constexpr int32_t kMakerNoteWithToneCurve = 20;

void DefaultSaveOptions(RavESaveOptions& o) {
  // Zeroing first gives the bytes in rest a defined value, since the record is later copied whole.
  std::memset(&o, 0, sizeof(o));
  o.qualitySet = 1;
  o.quality = 95;
}

void DefaultColorMatch(RavZColorMatch& m) {
  m.SetDefaults();
  m.SetToneParams(2.2, 255.0, nullptr, 100.0, 1.0, 1.0, 1.0);
}

}  // namespace

RavEImageInfo::RavEImageInfo() {
  DefaultSaveOptions(m_saveOptions);
  DefaultColorMatch(m_colorMatch);
  m_software = RavEGetProductString();
}

// The member initializer leaves m_tiffExif null, so the delete inside CopyFields does nothing on
// this path.
RavEImageInfo::RavEImageInfo(const RavEImageInfo& other)
    : RavZObjContents(other), RavEImageTypeDefine(other), RavZColor3DTypeDefine(other) {
  DefaultSaveOptions(m_saveOptions);
  CopyFields(other);
}

RavEImageInfo::~RavEImageInfo() {
  delete m_tiffExif;
  m_tiffExif = nullptr;
}

// The copy constructor and Assign both depend on this list, so a field added to the class has to
// be added here or clones will silently keep its default.
void RavEImageInfo::CopyFields(const RavEImageInfo& other) {
  // The duplicate is made before the old object is deleted, so an exception from Dup leaves the
  // held one in place.
  RavZTiffExif* exif = other.m_tiffExif ? other.m_tiffExif->Dup() : nullptr;
  delete m_tiffExif;
  m_tiffExif = exif;
  m_saveOptions = other.m_saveOptions;
  m_orientation = other.m_orientation;
  m_recordedOrientation = other.m_recordedOrientation;
  m_orientation3 = other.m_orientation3;
  m_sourceFormat = other.m_sourceFormat;
  m_factorX = other.m_factorX;
  m_factorY = other.m_factorY;
  m_factor = other.m_factor;
  m_colorMatch = other.m_colorMatch;
  m_curveA = other.m_curveA;
  m_curveB = other.m_curveB;
  m_curveC = other.m_curveC;
  m_curveD = other.m_curveD;
  m_curveE = other.m_curveE;
  for (int i = 0; i < 3; ++i) m_values[i] = other.m_values[i];
  m_colorSpace = other.m_colorSpace;
  m_code2 = other.m_code2;
  m_iccProfile.Assign(other.m_iccProfile);
  m_rawInfo = other.m_rawInfo;
  m_software = other.m_software;
  m_dateText = other.m_dateText;
  m_exportOrientation = other.m_exportOrientation;
  m_value4 = other.m_value4;
  for (int i = 0; i < 3; ++i) m_flags[i] = other.m_flags[i];
}

void RavEImageInfo::Assign(const RavEImageInfo& other) {
  if (&other != this) CopyFields(other);
}

RavEImageInfo* RavEImageInfo::Clone() const {
  // The copy allocates in several members; turning an exception into null lets callers test a
  // single result.
  try {
    return new RavEImageInfo(*this);
  } catch (...) {
    return nullptr;
  }
}

int16_t RavEImageInfo::SetTiffExif(const RavZTiffExif* exif) {
  if (exif == m_tiffExif) return 0;
  RavZTiffExif* copy = exif ? exif->Dup() : nullptr;
  delete m_tiffExif;
  m_tiffExif = copy;
  return 0;
}

int16_t RavEImageInfo::SetQuality(int32_t quality) {
  if (quality > 100) return -1;
  m_saveOptions.qualitySet = 1;
  m_saveOptions.quality = quality;
  return 0;
}

void RavEImageInfo::GetFactors(double* x, double* y) const {
  if (x) *x = m_factorX;
  if (y) *y = m_factorY;
}

void RavEImageInfo::SetFactors(double x, double y) {
  m_factorX = x;
  m_factorY = y;
}

int16_t RavEImageInfo::SetColorMatch(const RavZColorMatch* match) {
  if (match) {
    // GetColorMatch hands out the member's own address, so a caller may pass it straight back;
    // that case needs no copy.
    if (match != &m_colorMatch) m_colorMatch = *match;
  } else {
    m_colorMatch.SetDefaults();
  }
  return 0;
}

// The result points to a member, not a copy: the next call with x of 0 or more rebuilds curve B
// under any pointer returned earlier.
RavZCurve* RavEImageInfo::GetToneCurve(double x) {
  if (x < 0) return &m_curveA;
  // The strength is zero at x = 0.5 and changes sign there. For x = 1.0, a is 0.2, giving 0.05 at
  // t = 0.5 and 0.2 at t = 1.0; for x = 0, a is -0.2 and the same points are negated.
  const double a = (x - 0.5) * 0.4;
  _RAVZVECTOR2 points[10];
  for (int i = 0; i < 10; ++i) {
    const double t = (i + 1) / 10.0;
    points[i] = _RAVZVECTOR2{t, a * t * t};
  }
  if (m_curveB.SetPoints(points, 10, false) == 0) {
    m_curveB.PrepareSpline();
  } else {
    // Rejected points leave an empty curve rather than the one built for an earlier x.
    m_curveB.Clear();
  }
  return &m_curveB;
}

int16_t RavEImageInfo::SetToneCurve(const RavZCurve* curve) {
  if (curve) {
    if (curve != &m_curveA) m_curveA = *curve;
  } else {
    m_curveA.Clear();
  }
  return 0;
}

int16_t RavEImageInfo::SetCurves(const RavZCurve* c, const RavZCurve* d, const RavZCurve* e) {
  RavZCurve* targets[3] = {&m_curveC, &m_curveD, &m_curveE};
  const RavZCurve* given[3] = {c, d, e};
  // Slots are filled in order, so passing this object's own curve C as d copies what C holds after
  // its own update, not before.
  for (int i = 0; i < 3; ++i) {
    if (!given[i]) {
      targets[i]->Clear();
    } else if (given[i] != targets[i]) {
      *targets[i] = *given[i];
    }
  }
  return 0;
}

int16_t RavEImageInfo::SetValues(double v1, double v2, double v3) {
  m_values[0] = v1;
  m_values[1] = v2;
  m_values[2] = v3;
  return 0;
}

RavZBufferINT8U* RavEImageInfo::GetIccProfile() {
  // The count of valid bytes decides whether a profile exists, so an empty buffer reads as none
  // and the export passes null on.
  return m_iccProfile.GetValidCount() > 0 ? &m_iccProfile : nullptr;
}

void RavEImageInfo::SetIccProfile(const RavZBufferINT8U* profile) {
  // An empty profile is treated like null and frees the held bytes.
  if (profile && profile->GetValidCount() > 0) {
    if (profile != &m_iccProfile) m_iccProfile.Assign(*profile);
  } else {
    m_iccProfile.Free();
  }
}

// A partial reset: orientations, curves, colour conversion, ICC profile, raw description and date
// text all keep their values.
void RavEImageInfo::Reset() {
  delete m_tiffExif;
  m_tiffExif = nullptr;
  m_sourceFormat = RAVE_SOURCEFORMAT_NONE;
  m_saveOptions.quality = 95;
  m_software = RavEGetProductString();
}

const char* RavEImageInfo::GetSoftware() const {
  if (m_software.IsEmpty()) return nullptr;
  return static_cast<const char*>(m_software);
}

int16_t RavEImageInfo::SetSoftware(const char* text) {
  m_software = text;
  return 0;
}

const char* RavEImageInfo::GetDateText() const {
  if (m_dateText.IsEmpty()) return nullptr;
  return static_cast<const char*>(m_dateText);
}

int16_t RavEImageInfo::SetDateText(const char* text) {
  m_dateText = text;
  return 0;
}

// The base class keeps no path and reports success; an override can make use of it.
int16_t RavEImageInfo::SetSourcePath(const char* /*path*/) { return 0; }

int16_t RavEImageInfo::ImportFromTiffExif() {
  RavZTiffExif* exif = m_tiffExif;
  if (!exif) return 0;
  const int32_t orientation = exif->GetOrientation(0);
  // Only codes 1 to 8 are taken; with 0 or 9, both orientations keep their earlier values.
  if (orientation >= 1 && orientation <= 8) {
    m_orientation = orientation;
    m_recordedOrientation = orientation;
  }
  // Both setters treat null as a reset, so an EXIF object that yields no conversion or profile
  // clears what was held instead of leaving it.
  SetColorMatch(exif->GetColorMatch());
  SetIccProfile(exif->GetICCProfile());
  // A colour space set earlier wins over the EXIF one. Otherwise kind 1 becomes sRGB, kind 2 Adobe
  // RGB, and other kinds leave it unknown.
  if (m_colorSpace == RAVE_COLORSPACE_UNKNOWN) {
    const int32_t kind = exif->GetColorSpaceKind();
    m_colorSpace = kind == 1 ? RAVE_COLORSPACE_SRGB : kind == 2 ? RAVE_COLORSPACE_ADOBERGB : RAVE_COLORSPACE_UNKNOWN;
  }
  if (exif->GetClassType() == kMakerNoteWithToneCurve) {
    // Reading into a local curve keeps curve A unchanged when the maker note's curve cannot be
    // read.
    RavZCurve curve;
    if (exif->GetMakerToneCurve(curve) == 0) SetToneCurve(&curve);
  }
  return 0;
}

int16_t RavEImageInfo::WriteToTiffExif(RavZTiffExif* exif) {
  if (!exif) return -1;
  // The tags below go into directory 0, so an object without directories is given an empty one
  // first.
  if (exif->GetIFDCount() == 0) exif->InsertIFD(RavZTiffExifIFD(), -1);
  if (!m_software.IsEmpty()) {
    exif->SetSoftware(static_cast<const char*>(m_software), 0);
  } else {
    // An empty text removes the tag, so a software name carried over from the source file does not
    // survive the export.
    exif->DeleteTag(0, kTagSoftware);
  }
  exif->SetDateTime(m_dateText.IsEmpty() ? nullptr : static_cast<const char*>(m_dateText), 0);
  // This is the separate export code, not m_orientation, so changing the image's orientation alone
  // does not alter what is written.
  exif->SetOrientation(m_exportOrientation, 0);
  exif->SetICCProfile(GetIccProfile());
  return 0;
}

int16_t RavEImageInfo::MakeExportExif(RavZObjContainer<RavZTiffExif>& out) {
  if (!m_tiffExif) return -1;
  // The work is done on a duplicate, so the held EXIF object stays as read and out changes only
  // after the write succeeds.
  RavZObjContainer<RavZTiffExif> copy;
  if (!copy.SetObject(m_tiffExif->Dup())) return -1;
  const int16_t st = WriteToTiffExif(copy.GetObject());
  if (st == 0) out = copy;
  return st;
}

int16_t RavEImageInfo::SetRawInfo(const RavERawInfo* raw) {
  if (!raw) {
    m_rawInfo.SetObject(nullptr);
    return 0;
  }
  // Cloning before replacing keeps the old description if the copy fails. Storing a new object
  // also leaves other records that share the old one unaffected.
  RavERawInfo* copy = raw->Clone();
  if (!copy) return -1;
  m_rawInfo.SetObject(copy);
  return 0;
}
