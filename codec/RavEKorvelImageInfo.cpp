// The maker's image information: its fields, copies and the rewrite of an
// output image's maker note and EXIF tags.
#include "codec/RavEKorvelImageInfo.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <initializer_list>
#include <new>
#include <vector>

#include "RavZ/foundation/RavZMath.h"
#include "RavZ/makernote/RavZTiffExifKorvel.h"
#include "RavZ/tiffexif/RavZTiffExif.h"
#include "RavZ/tiffexif/RavZTiffExifTag.h"

namespace {

// Keeps the settings of a development beside the general image information and turns them into
// maker-note and EXIF tags of an output image. Setters fill the fields, and copies and clones
// carry them along. WriteToTiffExif lets the base write first, then sets size and quality, calls
// WriteDevelopment if a development was applied, and last puts a stored maker note in place. The
// tables and small helpers translate sizes, levels and modes into tag codes. The order of these
// steps matters, because later ones overwrite or delete tags that earlier ones set.
constexpr int32_t kImageInfoKorvelNoteClass = 30;
constexpr uint16_t kTagOrientation = 274;
constexpr uint16_t kTagICCProfile = 34675;

// Tags removed from every output of a development, and with the drop-list
// flag.
constexpr uint16_t kDropListA[] = {56, 57, 59, 1024, 1025, 538, 539, 540, 1027, 83,   84,   85,   86,  87,
                                   88, 89, 90, 548,  81,   82,  9,   544, 545, 547,  1026, 1028, 1029};
constexpr uint16_t kDropListB[] = {31,  32,  33,  58,  79,  80,  81,  82,  83,  84,  85,  86,   87,   88,   89,  90,
                                   512, 513, 514, 515, 516, 525, 526, 527, 528, 529, 530, 531,  532,  538,  539, 540,
                                   541, 542, 1024, 1025, 1027, 1026};

struct SizeCode {
  int32_t width, height, code;
};
// Each entry is wider than it is high and no size occurs twice, so a size matches at most one
// entry, either directly or swapped.
constexpr SizeCode kSizeCodes[] = {
    {160, 120, 24},    {320, 240, 19},    {320, 212, 70},    {640, 480, 0},     {640, 424, 64},
    {800, 600, 1},     {960, 640, 32},    {1024, 768, 2},    {1024, 680, 65},   {1152, 768, 33},
    {1280, 960, 3},    {1536, 1024, 34},  {1600, 1200, 4},   {1600, 1210, 16},  {1600, 1064, 66},
    {2048, 1536, 5},   {2048, 1368, 67},  {2240, 1680, 18},  {2272, 1704, 7},   {2288, 1712, 20},
    {2304, 1712, 17},  {2304, 1728, 22},  {2400, 1600, 35},  {2560, 1920, 8},   {2592, 1944, 21},
    {2592, 1728, 68},  {3008, 2008, 36},  {3008, 2000, 37},  {3056, 2296, 23},  {3056, 2040, 69},
};

// The whole part of x held to lo..hi; NaN gives 0.  Casting a double
// outside the target range is undefined, so the range is tested first.
int64_t WholePart(double x, int64_t lo, int64_t hi) {
  // NaN has to be caught first: both comparisons below are false for it, and it would reach the
  // cast.
  if (std::isnan(x)) return 0;
  if (x <= static_cast<double>(lo)) return lo;
  if (x >= static_cast<double>(hi)) return hi;
  // The cast drops the fraction toward zero, so 3.9 gives 3 and -3.9 gives -3; callers that want
  // rounding add 0.5 and take the floor beforehand.
  return static_cast<int64_t>(x);
}

// The tag is set in the note only if it could be built; otherwise the note keeps what it had, and
// the caller is not told. The other setters below work the same way.
void SetNoteShorts(RavZTiffExifKorvel& note, uint16_t number, std::initializer_list<uint16_t> values) {
  RavZTiffExifTag tag;
  std::vector<uint16_t> v(values);
  if (tag.SetSHORT(number, v.data(), static_cast<int32_t>(v.size())) == 0) note.SetMakerNoteTag(tag, 0);
}

void SetNoteSShorts(RavZTiffExifKorvel& note, uint16_t number, const int16_t* values, int32_t count) {
  RavZTiffExifTag tag;
  if (tag.SetSSHORT(number, values, count) == 0) note.SetMakerNoteTag(tag, 0);
}

// The same bytes can be stored as type UNDEFINED or BYTE; the flag picks the type the tag is
// written with.
void SetNoteBytes(RavZTiffExifKorvel& note, uint16_t number, const uint8_t* bytes, int32_t count,
                  bool undefined) {
  RavZTiffExifTag tag;
  const int16_t st = undefined ? tag.SetUNDEFINED(number, bytes, count) : tag.SetBYTE(number, bytes, count);
  if (st == 0) note.SetMakerNoteTag(tag, 0);
}

void SetExifShort(RavZTiffExif& exif, uint16_t number, uint16_t value) {
  RavZTiffExifTag tag;
  if (tag.SetSHORTValue(number, value) == 0) exif.SetExifTag(tag, 0);
}

// The second value of a note tag, 0 when it has none.
int32_t SecondValue(const RavZTiffExifKorvel& note, uint16_t number) {
  RavZTiffExifTag tag;
  int32_t v = 0;
  if (note.GetMakerNoteTag(&tag, number) != 0 || tag.GetValue(v, 1) != 0) return 0;
  return v;
}

void DeleteNoteTags(RavZTiffExifKorvel& note, const uint16_t* list, size_t count) {
  for (size_t i = 0; i < count; ++i) note.DeleteMakerNoteTag(0, list[i]);
}

// EXIF Saturation, Contrast and Sharpness of a level.
uint16_t ExifLevel(int32_t level) { return level < 0 ? 1 : level == 0 ? 0 : 2; }

// The maker's code of a saturation, contrast or sharpness level (-4..4;
// levels beyond are held to the ends).
uint16_t MakerLevelCode(int32_t level) {
  // Indexed by level + 4: level -4 gives 7, 0 gives 1 and 2 gives 2. Level 9 is held to 4 and
  // gives 8; without the clamp it would read past the array.
  static constexpr uint16_t kCodes[9] = {7, 5, 0, 3, 1, 4, 2, 6, 8};
  return kCodes[std::clamp(level, -4, 4) + 4];
}

// Tag 25 by white-balance mode; -1 for a mode the table does not list.
int32_t WhiteBalanceTag25(int32_t mode) {
  // Mode 0, the initial value, is not listed either, so the caller falls back to the camera's own
  // tag 25.
  switch (mode) {
    case 1: return 16;
    case 10: return 1;
    case 12: return 10;
    case 14: return 2;
    case 16: return 6;
    case 18: return 8;
    case 20: return 7;
    case 22: return 4;
    case 24: return 9;
    case 30: return 17;
    case 33: return 11;
    default: return -1;
  }
}

// Tag 91 by mode-parameter index.
uint16_t ModeIndexTag91(int32_t index) {
  // Indexes 2 to 15 map to 1 to 14, and 20, 23 and 24 continue with 15 to 17. Anything else, such
  // as the initial -1, gives 0.
  if (index >= 2 && index <= 15) return static_cast<uint16_t>(index - 1);
  switch (index) {
    case 20: return 15;
    case 23: return 16;
    case 24: return 17;
    default: return 0;
  }
}

// Tag 79 by mode-parameter index.
uint16_t ModeIndexTag79(int32_t index) {
  // Several indexes share a code, so the index cannot be recovered from the tag.
  switch (index) {
    case 1: case 5: case 7: case 8: case 9: case 10: case 12: case 13: case 15: return 1;
    case 2: case 6: case 11: case 16: return 2;
    case 3: case 17: return 3;
    case 18: return 4;
    case 19: return 5;
    case 20: return 6;
    case 23: return 7;
    case 24: return 8;
    default: return 0;
  }
}

// EXIF SceneCaptureType by mode-parameter index.
uint16_t ModeIndexSceneCapture(int32_t index) {
  // In EXIF, 0 is standard, 1 landscape, 2 portrait and 3 night scene.
  switch (index) {
    case 2: case 11: case 16: return 2;
    case 3: case 8: case 10: case 17: return 1;
    case 6: case 7: return 3;
    default: return 0;
  }
}

}  // namespace

int32_t RavEKorvelImageSizeCode(int32_t width, int32_t height) {
  for (const SizeCode& s : kSizeCodes) {
    if (s.width == width && s.height == height) return s.code;
    // A 1024 by 1536 picture matches the entry 1536 by 1024 with code 34 and gives 34 + 32768 =
    // 32802.
    if (s.width == height && s.height == width) return s.code + 0x8000;
  }
  // The initial size of -1 by -1 also ends here.
  return 0xFFFF;
}

RavEKorvelImageInfo::RavEKorvelImageInfo(const RavEKorvelImageInfo& other) : RavEImageInfo(other) {
  CopyMakerFields(other);
}

void RavEKorvelImageInfo::Assign(const RavEImageInfo& other) {
  // Assigning an object to itself would otherwise copy the stored buffer onto itself.
  if (&other == this) return;
  RavEImageInfo::Assign(other);
  // From an object of another kind only the base part is taken; the maker fields here keep their
  // present values.
  if (other.GetInfoKind() == RAVE_INFOKIND_KORVEL) {
    if (const auto* maker = dynamic_cast<const RavEKorvelImageInfo*>(&other)) CopyMakerFields(*maker);
  }
}

// Copy constructor, Assign and Clone all rely on this list. A field added to the class must be
// added here too, or it silently falls back to its default in each clone.
void RavEKorvelImageInfo::CopyMakerFields(const RavEKorvelImageInfo& o) {
  m_developApplied = o.m_developApplied;
  m_saturationApplicable = o.m_saturationApplicable;
  m_saturationLevel = o.m_saturationLevel;
  m_contrastLevel = o.m_contrastLevel;
  m_sharpnessLevel = o.m_sharpnessLevel;
  m_tag103 = o.m_tag103;
  m_tag116 = o.m_tag116;
  m_tag127 = o.m_tag127;
  m_wbMode = o.m_wbMode;
  m_exposure = o.m_exposure;
  m_temperature = o.m_temperature;
  m_miredShift = o.m_miredShift;
  m_tint = o.m_tint;
  m_outputVariant = o.m_outputVariant;
  m_dropList = o.m_dropList;
  m_modeParamIndex = o.m_modeParamIndex;
  m_modeParamSub = o.m_modeParamSub;
  m_quality = o.m_quality;
  m_sizeVariant = o.m_sizeVariant;
  std::copy_n(o.m_developedSize, 2, m_developedSize);
  std::copy_n(o.m_secondSize, 2, m_secondSize);
  m_skipSize = o.m_skipSize;
  m_qualitySub = o.m_qualitySub;
  m_storedNote = o.m_storedNote;
  m_storedBytes.Assign(o.m_storedBytes);
  m_storedIFD = o.m_storedIFD;
  std::copy_n(o.m_wbFineSteps, 2, m_wbFineSteps);
  m_shadowFlag = o.m_shadowFlag;
  m_shadowInteger = o.m_shadowInteger;
  m_shadowStrength = o.m_shadowStrength;
  m_toneMix1 = o.m_toneMix1;
  m_toneMix2 = o.m_toneMix2;
  m_toneMix3 = o.m_toneMix3;
  m_toneMix4 = o.m_toneMix4;
}

// An exception while allocating or copying becomes a null result. The caller owns the object
// returned.
RavEImageInfo* RavEKorvelImageInfo::Clone() const {
  try {
    return new RavEKorvelImageInfo(*this);
  } catch (...) {
    return nullptr;
  }
}

uint8_t RavEKorvelImageInfo::GetShadowCorrection(int32_t* integer, double* strength) const {
  if (integer) *integer = m_shadowInteger;
  if (strength) *strength = m_shadowStrength;
  return m_shadowFlag;
}

int16_t RavEKorvelImageInfo::SetShadowCorrection(uint8_t flag, int32_t integer, double strength) {
  m_shadowFlag = flag;
  m_shadowInteger = integer;
  m_shadowStrength = strength;
  return 0;
}

void RavEKorvelImageInfo::GetToneMix(int16_t* v1, uint8_t* v2, int16_t* v3, int16_t* v4) const {
  if (v1) *v1 = m_toneMix1;
  if (v2) *v2 = m_toneMix2;
  if (v3) *v3 = m_toneMix3;
  if (v4) *v4 = m_toneMix4;
}

// The four values end up in tags 108, 111, 109 and 110, in that order.
int16_t RavEKorvelImageInfo::SetToneMix(int16_t v1, uint8_t v2, int16_t v3, int16_t v4) {
  m_toneMix1 = v1;
  m_toneMix2 = v2;
  m_toneMix3 = v3;
  m_toneMix4 = v4;
  return 0;
}

// Used for the size code in tag 9, where either orientation is recognised.
int16_t RavEKorvelImageInfo::SetDevelopedSize(int32_t width, int32_t height) {
  m_developedSize[0] = width;
  m_developedSize[1] = height;
  return 0;
}

void RavEKorvelImageInfo::GetDevelopedSize(int32_t* width, int32_t* height) const {
  if (width) *width = m_developedSize[0];
  if (height) *height = m_developedSize[1];
}

int16_t RavEKorvelImageInfo::SetSecondSize(int32_t a, int32_t b) {
  m_secondSize[0] = a;
  m_secondSize[1] = b;
  return 0;
}

void RavEKorvelImageInfo::GetSecondSize(int32_t* a, int32_t* b) const {
  if (a) *a = m_secondSize[0];
  if (b) *b = m_secondSize[1];
}

// Kept unclamped here; they are held to -128..127 only when written into tag 546.
int16_t RavEKorvelImageInfo::SetWBFineSteps(int32_t step1, int32_t step2) {
  m_wbFineSteps[0] = step1;
  m_wbFineSteps[1] = step2;
  return 0;
}

int16_t RavEKorvelImageInfo::SetStoredMakerNote(uint8_t flag, const RavZBufferINT8U* bytes,
                                                const RavZTiffExifIFD* ifd) {
  // The flag alone decides whether WriteToTiffExif uses the stored note; it is not derived from
  // the pointers.
  m_storedNote = flag;
  if (bytes) {
    m_storedBytes.Assign(*bytes);
  } else {
    m_storedBytes.Free();
  }
  m_storedIFD = ifd ? *ifd : RavZTiffExifIFD();
  return 0;
}

int16_t RavEKorvelImageInfo::ImportFromTiffExif() {
  // Taken before the base's import, which may settle the colour space. A colour space already
  // known before the call is therefore never turned into 255.
  const bool undetermined = GetColorSpace() == RAVE_COLORSPACE_UNKNOWN;
  const int16_t st = RavEImageInfo::ImportFromTiffExif();
  // The maker's kind marks a colour space the EXIF does not name as 255.
  if (undetermined && GetTiffExif() && GetColorSpace() == RAVE_COLORSPACE_UNKNOWN) SetColorSpace(255);
  return st;
}

int16_t RavEKorvelImageInfo::WriteToTiffExif(RavZTiffExif* exif) {
  // For a null object or another note class this stays null, and the maker's part of the rewrite
  // is skipped.
  RavZTiffExifKorvel* note = exif && exif->GetClassType() == kImageInfoKorvelNoteClass
                                 ? dynamic_cast<RavZTiffExifKorvel*>(exif)
                                 : nullptr;
  // The orientation of IFD 0 outlives the base's export orientation when a
  // stored maker note goes back into the output.
  RavZTiffExifTag orientation;
  // Must be read before the base call, which writes its own orientation into the same IFD.
  const bool hasOrientation =
      note && m_storedNote && exif->GetTag(&orientation, 0, kTagOrientation, nullptr) == 0;
  const int16_t result = RavEImageInfo::WriteToTiffExif(exif);
  if (!exif) return result;
  // Done for an EXIF object of whatever class, before the test for the maker's note.
  exif->DeleteTag(0, 50341);
  if (!note) return result;

  // Picture size (tag 9) and quality (tag 8).
  int32_t value = 0;
  // Serves as a test for presence: a note without tag 9 does not gain one, and the value read is
  // not used.
  if (note->GetTag0009(value) == 0) {
    if (m_skipSize == 1) {
      note->DeleteMakerNoteTag(0, 9);
    } else {
      int32_t second = SecondValue(*note, 9);
      // Without a development the camera's second value stays. With one, size variants 1 and 2 are
      // written as they are and others become 0.
      if (m_developApplied) second = m_sizeVariant == 1 ? 1 : m_sizeVariant == 2 ? 2 : 0;
      SetNoteShorts(*note, 9,
                    {static_cast<uint16_t>(RavEKorvelImageSizeCode(m_developedSize[0], m_developedSize[1])),
                     static_cast<uint16_t>(second)});
    }
  }
  if (m_dropList == 1) DeleteNoteTags(*note, kDropListB, std::size(kDropListB));
  if (note->GetTag0008(value) == 0) {
    // -1 means leave tag 8 as it is.
    int32_t tag8 = -1;
    if (m_skipSize == 1 || m_dropList == 1) {
      // With either flag set, qualities 1 to 5 give 2 unless the sub-quality is 2, and 6 and 7
      // give 3. Other qualities leave the tag alone, whereas the table below gives them a code in
      // every case.
      if (m_quality >= 1 && m_quality <= 5) {
        if (m_qualitySub != 2) tag8 = 2;
      } else if (m_quality == 6 || m_quality == 7) {
        tag8 = 3;
      }
    } else {
      switch (m_quality) {
        case 1: case 2: tag8 = 0; break;
        case 3: case 4: tag8 = 1; break;
        case 5: tag8 = 2; break;
        case 6: case 7: tag8 = 3; break;
        case 8: tag8 = 5; break;
        default: tag8 = 2; break;
      }
    }
    if (tag8 >= 0) SetNoteShorts(*note, 8, {static_cast<uint16_t>(tag8)});
  }

  // Skipped when the base failed, although the size and quality steps above have run by then.
  if (result == 0 && m_developApplied) WriteDevelopment(*exif, *note);

  if (m_storedNote) {
    // The stored maker note replaces the developed one.
    exif->SetExtraSubIFD(m_storedNote != 0, &m_storedBytes, &m_storedIFD);
    // Overrides the quality code chosen above, which is why this block has to come after it.
    SetNoteShorts(*note, 8, {4});
    // The profile tag is removed from the main, EXIF and sub IFDs alike, and the profile held by
    // the object is dropped as well.
    for (int32_t n = 0; n < exif->GetIFDCount(); ++n) exif->DeleteTag(n, kTagICCProfile);
    for (int32_t n = 0; n < exif->GetExifIFDCount(); ++n) exif->DeleteExifTag(n, kTagICCProfile);
    for (int32_t n = 0; n < exif->GetSubIFDCount(); ++n) exif->DeleteSubIFDTag(n, kTagICCProfile);
    exif->SetICCProfile(nullptr);
    // Puts back the orientation saved before the base call.
    if (hasOrientation) exif->SetTag(orientation, 0);
    int32_t model = 0;
    // Only model 13 gets these two extra tags, in IFD 0.
    if (note->GetCameraModelIndex(model) == 0 && model == 13) {
      RavZTiffExifTag tag;
      if (tag.SetLONGValue(50733, 2000) == 0) exif->SetTag(tag, 0);
      if (tag.SetRATIONALValue(50738, 0, 1) == 0) exif->SetTag(tag, 0);
    }
  }
  return result;
}

void RavEKorvelImageInfo::WriteDevelopment(RavZTiffExif& exif, RavZTiffExifKorvel& note) {
  // Index 2 is the third IFD, so the first two stay.
  if (exif.GetIFDCount() >= 3) exif.DeleteIFD(2);

  // EXIF white balance and levels.
  const int32_t cameraTag25 = note.GetTag0019();
  // EXIF uses 0 for automatic and 1 for manual white balance. It is 0 only if no mode was set and
  // the camera's tag 25 is 0; a tag 25 of -1 also gives 1.
  SetExifShort(exif, 41987, (m_wbMode != 0 || cameraTag25 != 0) ? 1 : 0);
  // In EXIF 0 is normal, so a level below zero becomes 1 and one above zero becomes 2, whatever
  // its size.
  SetExifShort(exif, 41993, ExifLevel(m_saturationLevel));
  SetExifShort(exif, 41992, ExifLevel(m_contrastLevel));
  SetExifShort(exif, 41994, ExifLevel(m_sharpnessLevel));

  // Exposure compensation in tenths from -5 EV.
  SetNoteShorts(note, 64, {static_cast<uint16_t>(WholePart(std::floor((m_exposure + 5.0) * 10.0 + 0.5), 0, 65535))});

  // White-balance mode; a mode without a code keeps the camera's own.
  const int32_t code = WhiteBalanceTag25(m_wbMode);
  // Mode 12 gives 10, for example. Mode 0 keeps the camera's value, or writes 0 if that is
  // negative.
  SetNoteShorts(note, 25, {static_cast<uint16_t>(code >= 0 ? code : (cameraTag25 >= 0 ? cameraTag25 : 0))});

  // Mode 0 leaves tags 80 to 82 unwritten.
  if (m_wbMode != 0) {
    const bool kelvin = m_wbMode == 30;
    const auto temperature = static_cast<uint16_t>(WholePart(m_temperature + 12345.0, 0, 65535));
    // A temperature of 5500 becomes 5500 + 12345 = 17845 and is stored as 65535 - 17845 = 47690.
    // Modes other than 30 store 0.
    SetNoteShorts(note, 80, {static_cast<uint16_t>(kelvin ? 0xFFFF - temperature : 0)});
    // Offset by 100 so that negative shifts fit an unsigned value: -20 is stored as 80, and 100
    // means no shift.
    SetNoteShorts(note, 81, {static_cast<uint16_t>(kelvin ? WholePart(m_miredShift + 100.0, 0, 65535) : 100)});
    const auto t = static_cast<uint32_t>(static_cast<int32_t>(WholePart(m_tint * 10000.0, INT32_MIN, INT32_MAX)));
    // High byte first whatever the machine's byte order. A tint of 0.5 is 5000 and gives 00 00 13
    // 88; -0.5 gives FF FF EC 78.
    const uint8_t tint[4] = {static_cast<uint8_t>(t >> 24), static_cast<uint8_t>(t >> 16),
                             static_cast<uint8_t>(t >> 8), static_cast<uint8_t>(t)};
    SetNoteBytes(note, 82, tint, 4, true);
  }

  SetNoteShorts(note, 31, {static_cast<uint16_t>(m_saturationApplicable ? MakerLevelCode(m_saturationLevel) : 0xFFFF)});
  SetNoteShorts(note, 32, {MakerLevelCode(m_contrastLevel)});
  SetNoteShorts(note, 33, {MakerLevelCode(m_sharpnessLevel)});
  // Codes are the 16-bit patterns of the values (-1 is 0xFFFF).
  SetNoteShorts(note, 103, {static_cast<uint16_t>(m_tag103)});
  SetNoteShorts(note, 116, {static_cast<uint16_t>(m_tag116)});
  SetNoteShorts(note, 127, {static_cast<uint16_t>(m_tag127)});
  SetNoteShorts(note, 115, {static_cast<uint16_t>(m_modeParamSub)});

  // Shadow correction: on, and its strength as 3, 2 or 1 thirds.
  uint8_t shadow[2] = {0, 0};
  if (m_shadowFlag) {
    shadow[0] = 1;
    // Compared with a relative tolerance because one and two thirds have no exact binary form.
    // Another strength leaves the second byte 0 while the first still says on.
    if (RavZEqualRel(m_shadowStrength, 1.0, 1e-10)) {
      shadow[1] = 3;
    } else if (RavZEqualRel(m_shadowStrength, 2.0 / 3.0, 1e-10)) {
      shadow[1] = 2;
    } else if (RavZEqualRel(m_shadowStrength, 1.0 / 3.0, 1e-10)) {
      shadow[1] = 1;
    }
  }
  SetNoteBytes(note, 121, shadow, 2, false);

  // Tone mix, with the note's own second values.
  SetNoteShorts(note, 108, {static_cast<uint16_t>(m_toneMix1), static_cast<uint16_t>(SecondValue(note, 108))});
  SetNoteBytes(note, 111, &m_toneMix2, 1, false);
  // The old second value is read while the arguments are built, before the tag is replaced, so it
  // survives the rewrite.
  SetNoteShorts(note, 109, {static_cast<uint16_t>(m_toneMix3), static_cast<uint16_t>(SecondValue(note, 109))});
  SetNoteShorts(note, 110, {static_cast<uint16_t>(m_toneMix4), static_cast<uint16_t>(SecondValue(note, 110))});

  // The colour conversion's matrix in 1/8192, last element first by column.
  RavZColorMatch* match = GetColorMatch();
  const RavZMatrix3& m = match->GetGainMatrix();
  // Walks the columns from right to left and each from bottom to top: the first entries are
  // m[2][2], m[1][2] and m[0][2]. An identity matrix gives 8192, 0, 0, 0, 8192, 0, 0, 0, 8192.
  static constexpr int kOrder[9] = {8, 5, 2, 7, 4, 1, 6, 3, 0};
  int16_t matrix[9];
  for (int i = 0; i < 9; ++i) {
    const int k = kOrder[i];
    // A signed 16-bit value covers -4 up to just under 4, so an element of 4.0 or more is held at
    // 32767.
    matrix[i] = static_cast<int16_t>(WholePart(m.m[k / 3][k % 3] * 8192.0, INT16_MIN, INT16_MAX));
  }
  // Tag 55 names the colour space, and each of the two spaces has its own matrix tag. With output
  // variant 2 the other space's matrix is removed. In any other colour space none of these tags is
  // touched.
  if (GetColorSpace() == RAVE_COLORSPACE_SRGB) {
    SetNoteShorts(note, 55, {0});
    SetNoteSShorts(note, 515, matrix, 9);
    if (m_outputVariant == 2) note.DeleteMakerNoteTag(0, 516);
  } else if (GetColorSpace() == RAVE_COLORSPACE_ADOBERGB) {
    SetNoteShorts(note, 55, {1});
    SetNoteSShorts(note, 516, matrix, 9);
    if (m_outputVariant == 2) note.DeleteMakerNoteTag(0, 515);
  }

  // White-balance gains in 1/8192.
  double g1 = 1.0, g2 = 1.0;
  GetFactors(&g1, &g2);
  // The middle two values are fixed at 8192, a gain of 1. A gain of 2.0 is stored as 16384, and
  // 8.0 or more is held at 65535.
  SetNoteShorts(note, 513, {static_cast<uint16_t>(WholePart(g1 * 8192.0, 0, 65535)), 8192, 8192,
                            static_cast<uint16_t>(WholePart(g2 * 8192.0, 0, 65535))});

  // The conversion's tone curve as 4096 bytes.
  if (match->GetToneCurve().GetCount() >= 2) {
    RavZCurve curve = match->GetToneCurve();
    std::vector<uint8_t> bytes(4096);
    // Inputs run from 0 to 4095/4096, so 1.0 itself is not sampled; an output of 1.0 is stored as
    // 255.
    for (int i = 0; i < 4096; ++i) bytes[static_cast<size_t>(i)] = RavZRoundU8(curve.EvaluateLinear(i / 4096.0, true) * 255.0);
    SetNoteBytes(note, 1026, bytes.data(), 4096, true);
  }

  // Picture-mode tags.
  if (m_outputVariant == 2) {
    const uint16_t mode = ModeIndexTag91(m_modeParamIndex);
    // Packed by hand with the high byte first: index 20 gives code 15 and the bytes 0 and 15.
    const uint8_t tag91[2] = {static_cast<uint8_t>(mode >> 8), static_cast<uint8_t>(mode)};
    SetNoteBytes(note, 91, tag91, 2, false);
    SetNoteShorts(note, 79, {ModeIndexTag79(m_modeParamIndex)});
    // The scene type is replaced only where the EXIF already has one.
    if (exif.GetExifTag(nullptr, 0, 41990, nullptr) == 0) {
      SetExifShort(exif, 41990, ModeIndexSceneCapture(m_modeParamIndex));
    }
    // A second pass is needed because tags on this list, such as 31 to 33, 79 and 513, have been
    // written again since the first.
    if (m_dropList == 1) DeleteNoteTags(note, kDropListB, std::size(kDropListB));
  }

  // The fine-adjustment steps into tag 546.
  RavZTiffExifKorvel::_KVR_WBADJUST_STEPS steps;
  std::vector<uint8_t> raw;
  note.GetWBAdjustSteps0222(&steps, &raw);
  // Unchanged steps leave tag 546 exactly as it was.
  if (steps.steps[0] != m_wbFineSteps[0] || steps.steps[1] != m_wbFineSteps[1]) {
    // Eight 16-bit factors and two step bytes make 18. A shorter record is rebuilt from the
    // decoded factors in 1/8192, high byte first; a longer one keeps its trailing bytes.
    if (raw.size() < 18) {
      raw.assign(18, 0);
      for (int i = 0; i < 8; ++i) {
        const auto f = static_cast<uint16_t>(WholePart(steps.f[i] * 8192.0, INT16_MIN, INT16_MAX));
        raw[static_cast<size_t>(2 * i)] = static_cast<uint8_t>(f >> 8);
        raw[static_cast<size_t>(2 * i + 1)] = static_cast<uint8_t>(f);
      }
    }
    // A step of 200 is held to 127, and -3 is stored as the byte 0xFD.
    raw[16] = static_cast<uint8_t>(static_cast<int8_t>(std::clamp(m_wbFineSteps[0], -128, 127)));
    raw[17] = static_cast<uint8_t>(static_cast<int8_t>(std::clamp(m_wbFineSteps[1], -128, 127)));
    SetNoteBytes(note, 546, raw.data(), static_cast<int32_t>(raw.size()), true);
  }

  // Has to follow the writes above: tags 9, 81, 82 and 1026 are on this list and do not stay in a
  // developed output even if set earlier.
  DeleteNoteTags(note, kDropListA, std::size(kDropListA));
  // Tag 546 stays only without the drop-list flag. The matrix tags 515 and 516 can stay only with
  // it, and then only if output variant 2 has not already removed them.
  if (m_dropList == 1) {
    note.DeleteMakerNoteTag(0, 546);
  } else {
    for (uint16_t t : {514, 515, 516}) note.DeleteMakerNoteTag(0, t);
  }
}
