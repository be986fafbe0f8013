// Typed getters and setters of the standard tags of RavZTiffExif, the
// colour-space decision and the APEX values of a shot.  Every getter reads
// only the bytes a tag holds; a tag of a type a getter does not take counts
// as missing.
#include <cmath>
#include <cstring>
#include <initializer_list>

#include "RavZ/foundation/RavZTime.h"
#include "RavZ/tiffexif/RavZTiffExif.h"
#include "RavZ/tiffexif/RavZTiffExifXMP.h"

namespace {

// Nearly every read follows one path: a list kind, an index and a tag number go to FindListTag,
// and the tag found is decoded by its own typed getter. Failure has several forms. Numbers that
// could be anything report kMin, codes and enumerations report -1, doubles report kUndefined,
// texts come back empty, one-byte codes use 255, and getters with an output argument return a
// nonzero status. Setters run the other way: they build a RavZTiffExifTag first and store it only
// when building succeeded. ValidateExif stands apart, since it reads a whole storage into this
// object before judging it.
constexpr int32_t kMin = RAVZ_EXIF_MISSING;
// This marker is tested with exact equality in the APEX and effective-value code, so it has to be
// passed on unchanged. Any arithmetic on it would turn a missing value into a plausible number.
constexpr double kUndefined = RAVZ_EXIF_UNDEFINED;

// Tag numbers.
enum : uint16_t {
  kNewSubfileType = 254,
  kImageWidth = 256,
  kImageLength = 257,
  kBitsPerSample = 258,
  kCompression = 259,
  kPhotometric = 262,
  kMake = 271,
  kModel = 272,
  kStripOffsets = 273,
  kOrientation = 274,
  kSamplesPerPixel = 277,
  kRowsPerStrip = 278,
  kStripByteCounts = 279,
  kMinSampleValue = 280,
  kMaxSampleValue = 281,
  kXResolution = 282,
  kYResolution = 283,
  kResolutionUnit = 296,
  kSoftware = 305,
  kDateTime = 306,
  kPredictor = 317,
  kWhitePoint = 318,
  kPrimaryChromaticities = 319,
  kJpegIF = 513,
  kJpegIFLength = 514,
  kReferenceBlackWhite = 532,
  kXmp = 700,
  kCFARepeatPatternDim = 33421,
  kSubCFAPattern = 33422,
  kExposureTime = 33434,
  kFNumber = 33437,
  kExifIFD = 34665,
  kExposureProgram = 34850,
  kISOSpeed = 34855,
  kExifVersion = 36864,
  kDateTimeOriginal = 36867,
  kDateTimeDigitized = 36868,
  kShutterSpeed = 37377,
  kAperture = 37378,
  kExposureBias = 37380,
  kSubjectDistance = 37382,
  kMeteringMode = 37383,
  kFlash = 37385,
  kFocalLength = 37386,
  kMakerNote = 37500,
  kUserComment = 37510,
  kSubSecOriginal = 37521,
  kSubSecDigitized = 37522,
  kColorSpace = 40961,
  kPixelX = 40962,
  kPixelY = 40963,
  kFocalPlaneX = 41486,
  kFocalPlaneY = 41487,
  kFocalPlaneUnit = 41488,
  kCFAPattern = 41730,
  kExposureMode = 41986,
  kWhiteBalance = 41987,
  kImageUniqueID = 42016,
  // Tag numbers are unique only within their own kind of IFD. Number 1 is kInteropIndex here and
  // kGPSLatitudeRef below, and 2 is shared in the same way, so a number must always be paired with
  // the right RAVZ_IFDLIST constant.
  kInteropIndex = 1,
  kInteropVersion = 2,
  kRelatedWidth = 4097,
  kRelatedLength = 4098,
  // Zero is a real tag number in the GPS IFD, so it cannot serve as a "no tag" value.
  kGPSVersion = 0,
  kGPSLatitudeRef = 1,
  kGPSLatitude = 2,
  kGPSLongitudeRef = 3,
  kGPSLongitude = 4,
  kGPSAltitudeRef = 5,
  kGPSAltitude = 6,
  kGPSImgDirectionRef = 16,
  kGPSImgDirection = 17,
};

// The eight header bytes of the UserComment character codes 0..3.
constexpr uint8_t kCommentCodes[4][8] = {
    {0, 0, 0, 0, 0, 0, 0, 0},
    {'A', 'S', 'C', 'I', 'I', 0, 0, 0},
    {'J', 'I', 'S', 0, 0, 0, 0, 0},
    {'U', 'N', 'I', 'C', 'O', 'D', 'E', 0},
};

// Both ends of the range are included. A NaN fails both comparisons and therefore counts as
// outside.
bool Within(double v, double centre, double tolerance) { return v >= centre - tolerance && v <= centre + tolerance; }

// Code of a 2 x 2 red-green-blue pattern, 255 for anything else.
uint8_t PatternCode(int32_t columns, int32_t rows, const RavZBufferINT8U& pattern) {
  // The count test must come before the comparison below, which reads four bytes from the buffer.
  // Bytes beyond the fourth are ignored.
  if (columns != 2 || rows != 2 || pattern.GetValidCount() < 4) return 255;
  // The row index is the returned code, so reordering the rows changes what callers receive. The
  // bytes 1, 0, 2, 1 match the second row and give 1.
  static constexpr uint8_t kPatterns[4][4] = {{0, 1, 1, 2}, {1, 0, 2, 1}, {1, 2, 0, 1}, {2, 1, 1, 0}};
  for (uint8_t code = 0; code < 4; ++code) {
    if (std::memcmp(pattern.GetAt(0), kPatterns[code], 4) == 0) return code;
  }
  return 255;
}

// First character of an ASCII reference text mapped by two letters.
uint8_t RefCode(const RavZTiffExifTag* tag, char first, char second) {
  RavZString text;
  // A missing tag, a tag that is not text and an empty text all give 255, the same answer as an
  // unexpected letter. The emptiness test also guards the read of the first character.
  if (tag == nullptr || tag->GetASCII(text) != 0 || text.IsEmpty()) return 255;
  const char c = static_cast<const char*>(text)[0];
  // Only the first character decides and case matters. With 'N' and 'S', "North" gives 0 and "n"
  // gives 255, which is why the latitude and longitude callers try again with lower-case letters.
  if (c == first) return 0;
  if (c == second) return 1;
  return 255;
}

}  // namespace

// --- Helpers ------------------------------------------------------------------------------------

const RavZTiffExifTag* RavZTiffExif::FindListTag(int32_t kind, int32_t n, uint16_t number) const {
  // An index with no IFD and an IFD without the tag both end in a null pointer, so callers need a
  // single null test before using the result.
  const RavZTiffExifIFD* ifd = ListAt(kind, n);
  return ifd != nullptr ? ifd->FindTagPointer(number) : nullptr;
}

// The fallback covers two cases, a tag that is absent and one whose first value cannot be read as
// an integer. A caller that must tell them apart has to look the tag up again, as GetImageWidth
// does. Of a tag with several values, only the first is returned.
int32_t RavZTiffExif::ListInt(int32_t kind, int32_t n, uint16_t number, int32_t missing) const {
  const RavZTiffExifTag* tag = FindListTag(kind, n, number);
  int32_t v = 0;
  if (tag == nullptr || tag->GetValue(v, 0) != 0) return missing;
  return v;
}

double RavZTiffExif::ListDouble(int32_t kind, int32_t n, uint16_t number) const {
  const RavZTiffExifTag* tag = FindListTag(kind, n, number);
  double v = 0.0;
  if (tag == nullptr || tag->GetDoubleValue(v, 0) != 0) return kUndefined;
  return v;
}

RavZString RavZTiffExif::ListText(int32_t kind, int32_t n, uint16_t number) const {
  RavZString text;
  const RavZTiffExifTag* tag = FindListTag(kind, n, number);
  // A failed read may have left something in the text, so it is emptied to make the empty string
  // the one sign of failure.
  if (tag == nullptr || tag->GetASCII(text) != 0) text.Empty();
  return text;
}

RavZString RavZTiffExif::ListUndefinedText(int32_t kind, int32_t n, uint16_t number) const {
  RavZString text;
  const RavZTiffExifTag* tag = FindListTag(kind, n, number);
  RavZBufferINT8U bytes;
  if (tag == nullptr || tag->GetUNDEFINED(bytes) != 0) return text;
  // The bytes are added one at a time because an UNDEFINED value carries its length in the tag and
  // need not end in a zero. The Exif version, for instance, is four characters with no terminator.
  for (int32_t i = 0; i < bytes.GetValidCount(); ++i) text += static_cast<char>(*bytes.GetAt(i));
  return text;
}

// Reads the first value of a tag in the first IFD of the given kind and keeps the fraction as
// stored, neither reduced nor divided. A zero denominator is passed through, so callers must
// expect it. On -1 both outputs keep their earlier contents.
int16_t RavZTiffExif::ListRational(int32_t kind, uint16_t number, uint32_t& numerator, uint32_t& denominator) const {
  const RavZTiffExifTag* tag = FindListTag(kind, 0, number);
  RavZBufferRavZTiffExifRational values;
  if (tag == nullptr || tag->GetRATIONAL(values) != 0 || values.GetValidCount() < 1) return -1;
  numerator = values.GetAt(0)->numerator;
  denominator = values.GetAt(0)->denominator;
  return 0;
}

// --- Main IFDs -----------------------------------------------------------------------------------

int16_t RavZTiffExif::GetTagDouble(double& out, int32_t n, uint16_t number) const {
  const RavZTiffExifTag* tag = FindListTag(RAVZ_IFDLIST_MAIN, n, number);
  return tag != nullptr ? tag->GetDoubleValue(out, 0) : -1;
}

int16_t RavZTiffExif::GetTagLong(int32_t& out, int32_t n, uint16_t number) const {
  const RavZTiffExifTag* tag = FindListTag(RAVZ_IFDLIST_MAIN, n, number);
  return tag != nullptr ? tag->GetValue(out, 0) : -1;
}

// Bit 0 of NewSubfileType marks a reduced-resolution image, and the other bits are masked off: a
// stored 1 gives 1 and a stored 2 gives 0. The second lookup separates an absent tag, reported as
// -1, from a stored value.
int32_t RavZTiffExif::IsReducedResolution(int32_t n) const {
  const int32_t v = ListInt(RAVZ_IFDLIST_MAIN, n, kNewSubfileType, -1);
  return v == -1 && FindListTag(RAVZ_IFDLIST_MAIN, n, kNewSubfileType) == nullptr ? -1 : (v & 1);
}

int32_t RavZTiffExif::GetImageWidth(int32_t n) const {
  const int32_t v = ListInt(RAVZ_IFDLIST_MAIN, n, kImageWidth, kMin);
  // The second lookup matters when the result is kMin: if the tag is present, kMin is returned as
  // it is and the JPEG frame size is not used. Only a truly absent tag may reach the fallback
  // below.
  if (v != kMin || FindListTag(RAVZ_IFDLIST_MAIN, n, kImageWidth) != nullptr) return v;
  // The size found in the JPEG frame stands in for the tag when the source was a JPEG stream and
  // not a TIFF. The index plays no part here, so every IFD lacking the tag reports the same frame
  // width.
  if (!m_tiffSource && m_jpegStart >= 0) return static_cast<int32_t>(m_jpegFrameWidth);
  return kMin;
}

int32_t RavZTiffExif::GetImageLength(int32_t n) const {
  const int32_t v = ListInt(RAVZ_IFDLIST_MAIN, n, kImageLength, kMin);
  // The same rule as in GetImageWidth: a tag that is present but unreadable blocks the fallback to
  // the JPEG frame height.
  if (v != kMin || FindListTag(RAVZ_IFDLIST_MAIN, n, kImageLength) != nullptr) return v;
  if (!m_tiffSource && m_jpegStart >= 0) return static_cast<int32_t>(m_jpegFrameHeight);
  return kMin;
}

int32_t RavZTiffExif::GetBitsPerSample(int32_t n) const { return ListInt(RAVZ_IFDLIST_MAIN, n, kBitsPerSample, kMin); }
int32_t RavZTiffExif::GetCompression(int32_t n) const { return ListInt(RAVZ_IFDLIST_MAIN, n, kCompression, -1); }
int32_t RavZTiffExif::GetPredictor(int32_t n) const { return ListInt(RAVZ_IFDLIST_MAIN, n, kPredictor, -1); }
int32_t RavZTiffExif::GetPhotometricInterpretation(int32_t n) const {
  return ListInt(RAVZ_IFDLIST_MAIN, n, kPhotometric, -1);
}

int16_t RavZTiffExif::GetMake(RavZString& out, int32_t n) const {
  const RavZTiffExifTag* tag = FindListTag(RAVZ_IFDLIST_MAIN, n, kMake);
  return tag != nullptr ? tag->GetASCII(out) : -1;
}

int16_t RavZTiffExif::GetModel(RavZString& out, int32_t n) const {
  const RavZTiffExifTag* tag = FindListTag(RAVZ_IFDLIST_MAIN, n, kModel);
  return tag != nullptr ? tag->GetASCII(out) : -1;
}

int16_t RavZTiffExif::GetStripOffsets(RavZBufferINT32U& out, int32_t n) const {
  const RavZTiffExifTag* tag = FindListTag(RAVZ_IFDLIST_MAIN, n, kStripOffsets);
  if (tag == nullptr || !tag->HasValueBytes()) return -1;
  const uint32_t type = tag->GetType();
  // SHORT, LONG and IFD are the integer types accepted as file offsets. The check is made here so
  // that another type is refused before GetLONGArray converts the values.
  if (type != RAVZ_TIFF_SHORT && type != RAVZ_TIFF_LONG && type != RAVZ_TIFF_IFD) return -1;
  return tag->GetLONGArray(out);
}

int16_t RavZTiffExif::GetRotation(int32_t& angle, bool& mirrored, int32_t n) const {
  const int32_t code = GetOrientation(n);
  // Orientation codes run from 1 to 8. This one test rejects both the -1 of a missing tag and
  // stray stored values such as 0 or 9, so RotationFromOrientation receives only valid codes.
  if (code < 1 || code > 8) return -1;
  return RotationFromOrientation(code, &angle, &mirrored);
}

int32_t RavZTiffExif::GetOrientation(int32_t n) const { return ListInt(RAVZ_IFDLIST_MAIN, n, kOrientation, -1); }

// Changes an orientation that already exists and never adds one: without the tag the result is 1,
// which differs from the -1 used for failures elsewhere. SetOrientation is the method to use when
// the tag may have to be created.
int16_t RavZTiffExif::ReplaceOrientation(int32_t code, int32_t n) {
  RavZTiffExifTag tag;
  int32_t position = -1;
  // The position found here is needed by SetTagAt below, which writes the rebuilt tag back to the
  // same place. Nothing may add or remove tags of this IFD between the two calls.
  if (GetTag(&tag, n, kOrientation, &position) != 0) return 1;
  const int16_t st = tag.SetSHORTValue(kOrientation, static_cast<uint16_t>(code));
  if (st != 0) return st;
  return SetTagAt(tag, n, position);
}

int32_t RavZTiffExif::GetSamplesPerPixel(int32_t n) const {
  return ListInt(RAVZ_IFDLIST_MAIN, n, kSamplesPerPixel, kMin);
}
int32_t RavZTiffExif::GetRowsPerStrip(int32_t n) const { return ListInt(RAVZ_IFDLIST_MAIN, n, kRowsPerStrip, kMin); }

int16_t RavZTiffExif::GetStripByteCounts(RavZBufferINT32U& out, int32_t n) const {
  const RavZTiffExifTag* tag = FindListTag(RAVZ_IFDLIST_MAIN, n, kStripByteCounts);
  return tag != nullptr ? tag->GetLONGArray(out) : -1;
}

int16_t RavZTiffExif::GetMinSampleValue(RavZBufferINT16U& out, int32_t n) const {
  const RavZTiffExifTag* tag = FindListTag(RAVZ_IFDLIST_MAIN, n, kMinSampleValue);
  return tag != nullptr ? tag->GetSHORT(out) : -1;
}

int16_t RavZTiffExif::GetMaxSampleValue(RavZBufferINT16U& out, int32_t n) const {
  const RavZTiffExifTag* tag = FindListTag(RAVZ_IFDLIST_MAIN, n, kMaxSampleValue);
  return tag != nullptr ? tag->GetSHORT(out) : -1;
}

double RavZTiffExif::GetXResolution(int32_t n) const { return ListDouble(RAVZ_IFDLIST_MAIN, n, kXResolution); }
double RavZTiffExif::GetYResolution(int32_t n) const { return ListDouble(RAVZ_IFDLIST_MAIN, n, kYResolution); }
int32_t RavZTiffExif::GetResolutionUnit(int32_t n) const {
  return ListInt(RAVZ_IFDLIST_MAIN, n, kResolutionUnit, -1);
}
RavZString RavZTiffExif::GetSoftware(int32_t n) const { return ListText(RAVZ_IFDLIST_MAIN, n, kSoftware); }

int16_t RavZTiffExif::SetSoftware(const char* text, int32_t n) {
  RavZTiffExifTag tag;
  const int16_t st = tag.SetASCII(kSoftware, text);
  return st != 0 ? st : SetTag(tag, n);
}

RavZString RavZTiffExif::GetDateTime(int32_t n) const { return ListText(RAVZ_IFDLIST_MAIN, n, kDateTime); }

int16_t RavZTiffExif::SetDateTime(const char* text, int32_t n) {
  RavZTiffExifTag tag;
  // A null text means "use the current local time" and is not an error. The status is checked
  // before SetTag, so a tag that could not be built never reaches the IFD.
  const int16_t st = text != nullptr ? tag.SetASCII(kDateTime, text) : tag.SetDateTimeNow(kDateTime);
  return st != 0 ? st : SetTag(tag, n);
}

int32_t RavZTiffExif::GetJPEGInterchangeFormat(int32_t n) const { return ListInt(RAVZ_IFDLIST_MAIN, n, kJpegIF, kMin); }
int32_t RavZTiffExif::GetJPEGInterchangeFormatLength(int32_t n) const {
  return ListInt(RAVZ_IFDLIST_MAIN, n, kJpegIFLength, kMin);
}

int16_t RavZTiffExif::GetReferenceBlackWhite(RavZBufferINT32U& out, int32_t n) const {
  const RavZTiffExifTag* tag = FindListTag(RAVZ_IFDLIST_MAIN, n, kReferenceBlackWhite);
  return tag != nullptr ? tag->GetLONG(out) : -1;
}

int32_t RavZTiffExif::GetExifIFDOffset(int32_t n) const { return ListInt(RAVZ_IFDLIST_MAIN, n, kExifIFD, kMin); }
// This getter sits among those of the main IFDs but looks in the Exif list, so its index counts
// Exif IFDs.
int32_t RavZTiffExif::GetWhiteBalance(int32_t n) const { return ListInt(RAVZ_IFDLIST_EXIF, n, kWhiteBalance, -1); }

// Tries the maker note first, since that object may know the lens by name, and otherwise formats
// the four numbers of m_lensSpecification. The identifier flag matters only to the maker note and
// has no effect on the fallback.
int16_t RavZTiffExif::GetLensName(RavZString& out, bool identifier) {
  RavZObjContainerLock lock(&m_makerNote, false);
  RavZTiffExif* maker = lock.Get<RavZTiffExif>();
  // The comparison with this stops the call from recursing without end if the maker note object is
  // the same object. A maker note that fails to name the lens is not an error, and control goes on
  // to the fallback.
  if (maker != nullptr && maker != this && maker->GetLensName(out, identifier) == 0) return 0;
  // The maker note is no longer needed from here on, so the lock is given up before the fallback,
  // which uses only members of this object.
  lock.Unlock();
  return FormatLensSpecification(out, m_lensSpecification[0], m_lensSpecification[1], m_lensSpecification[2],
                                 m_lensSpecification[3]);
}

int16_t RavZTiffExif::GetLensNameFromXMP(RavZString& out) {
  RavZBufferINT8U packet;
  int16_t st = GetXMPPacket(packet);
  if (st != 0) return st;
  // Without the host's XMP components the packet cannot be read: -1.
  RavZTiffExifXMP xmp;
  st = xmp.ReadFromBuffer(packet);
  if (st != 0) return st;
  RavZString lens;
  st = xmp.GetProperty(RAVZ_XMP_NS_EXIF_AUX, "Lens", lens);
  if (st != 0) return st;
  // An empty Lens property counts as a failure, so callers do not take a blank for a name. The
  // caller's string is assigned only after this test and stays unchanged on every failure.
  if (lens.GetLength() == 0) return -1;
  out = lens;
  return 0;
}

int16_t RavZTiffExif::GetXMPPacket(RavZBufferINT8U& out) const {
  // A packet held in m_xmp takes precedence over the XMP tag of the first main IFD. An empty m_xmp
  // therefore means "look at the tag" and cannot express "there is no packet".
  if (m_xmp.GetValidCount() > 0) {
    out.Assign(m_xmp);
    // The lengths are compared to notice a copy that did not succeed, because the result of Assign
    // is not examined here.
    return out.GetValidCount() == m_xmp.GetValidCount() ? 0 : -1;
  }
  // BYTE by the TIFF rules, UNDEFINED or ASCII from some writers: the
  // packet is the bytes the file holds, whatever the type.
  const RavZTiffExifTag* tag = FindListTag(RAVZ_IFDLIST_MAIN, 0, kXmp);
  return tag != nullptr ? tag->GetFileBytes(out, m_bigEndian) : -1;
}

// Stores the packet in the member only and leaves the XMP tag in the IFD as it was. GetXMPPacket
// returns this packet from then on, as long as it is not empty.
void RavZTiffExif::SetXMPPacket(const RavZBufferINT8U& packet) { m_xmp.Assign(packet); }

int16_t RavZTiffExif::SetMake(const char* text, int32_t n) {
  RavZTiffExifTag tag;
  const int16_t st = tag.SetASCII(kMake, text);
  return st != 0 ? st : SetTag(tag, n);
}

int16_t RavZTiffExif::SetModel(const char* text, int32_t n) {
  RavZTiffExifTag tag;
  const int16_t st = tag.SetASCII(kModel, text);
  return st != 0 ? st : SetTag(tag, n);
}

// --- Exif IFD --------------------------------------------------------------------------------

int16_t RavZTiffExif::GetExifTagDouble(double& out, int32_t n, uint16_t number) const {
  const RavZTiffExifTag* tag = FindListTag(RAVZ_IFDLIST_EXIF, n, number);
  return tag != nullptr ? tag->GetDoubleValue(out, 0) : -1;
}

int16_t RavZTiffExif::GetExifTagLong(int32_t& out, int32_t n, uint16_t number) const {
  const RavZTiffExifTag* tag = FindListTag(RAVZ_IFDLIST_EXIF, n, number);
  return tag != nullptr ? tag->GetValue(out, 0) : -1;
}

int16_t RavZTiffExif::GetExposureTimeRational(uint32_t& numerator, uint32_t& denominator) const {
  return ListRational(RAVZ_IFDLIST_EXIF, kExposureTime, numerator, denominator);
}

double RavZTiffExif::GetExposureTime() const { return ListDouble(RAVZ_IFDLIST_EXIF, 0, kExposureTime); }
double RavZTiffExif::GetFNumber() const { return ListDouble(RAVZ_IFDLIST_EXIF, 0, kFNumber); }
int32_t RavZTiffExif::GetExposureProgram() const { return ListInt(RAVZ_IFDLIST_EXIF, 0, kExposureProgram, -1); }
int32_t RavZTiffExif::GetPixelXDimension() const { return ListInt(RAVZ_IFDLIST_EXIF, 0, kPixelX, kMin); }
int32_t RavZTiffExif::GetPixelYDimension() const { return ListInt(RAVZ_IFDLIST_EXIF, 0, kPixelY, kMin); }

int32_t RavZTiffExif::GetISOSpeedRatings() const {
  const int32_t v = ListInt(RAVZ_IFDLIST_EXIF, 0, kISOSpeed, kMin);
  // A speed of zero or below is treated as missing. GetApexValues relies on this, because it takes
  // the logarithm of any value other than kMin.
  return v > 0 ? v : kMin;
}

RavZString RavZTiffExif::GetExifVersion() const { return ListUndefinedText(RAVZ_IFDLIST_EXIF, 0, kExifVersion); }
RavZString RavZTiffExif::GetDateTimeOriginal() const { return ListText(RAVZ_IFDLIST_EXIF, 0, kDateTimeOriginal); }
RavZString RavZTiffExif::GetDateTimeDigitized() const { return ListText(RAVZ_IFDLIST_EXIF, 0, kDateTimeDigitized); }

int16_t RavZTiffExif::GetShutterSpeedRational(int32_t& numerator, int32_t& denominator) const {
  const RavZTiffExifTag* tag = FindListTag(RAVZ_IFDLIST_EXIF, 0, kShutterSpeed);
  RavZBufferRavZTiffExifSrational values;
  // The shutter speed is an APEX value, negative for exposures longer than one second, hence the
  // signed rational. That is why ListRational, which reads unsigned fractions, is not used here.
  if (tag == nullptr || tag->GetSRATIONAL(values) != 0 || values.GetValidCount() < 1) return -1;
  numerator = values.GetAt(0)->numerator;
  denominator = values.GetAt(0)->denominator;
  return 0;
}

double RavZTiffExif::GetShutterSpeedValue() const { return ListDouble(RAVZ_IFDLIST_EXIF, 0, kShutterSpeed); }
double RavZTiffExif::GetApertureValue() const { return ListDouble(RAVZ_IFDLIST_EXIF, 0, kAperture); }
double RavZTiffExif::GetExposureBiasValue() const { return ListDouble(RAVZ_IFDLIST_EXIF, 0, kExposureBias); }
double RavZTiffExif::GetSubjectDistance() const { return ListDouble(RAVZ_IFDLIST_EXIF, 0, kSubjectDistance); }
int32_t RavZTiffExif::GetMeteringMode() const { return ListInt(RAVZ_IFDLIST_EXIF, 0, kMeteringMode, -1); }

// Splits the Flash value into its bit fields: bits 0 to 2 are returned, bits 3 and 4 are the mode,
// bit 5 is noFunction and bit 6 is redEye. A stored 89 returns 1 with mode 3, noFunction 0 and
// redEye 1. Null outputs are skipped, and on -1 none of them is written.
int32_t RavZTiffExif::GetFlash(int32_t* mode, int32_t* noFunction, int32_t* redEye) const {
  const RavZTiffExifTag* tag = FindListTag(RAVZ_IFDLIST_EXIF, 0, kFlash);
  int32_t v = 0;
  if (tag == nullptr || tag->GetValue(v, 0) != 0) return -1;
  if (mode != nullptr) *mode = (v >> 3) & 3;
  if (noFunction != nullptr) *noFunction = (v >> 5) & 1;
  if (redEye != nullptr) *redEye = (v >> 6) & 1;
  return v & 7;
}

int32_t RavZTiffExif::GetColorSpace() const { return ListInt(RAVZ_IFDLIST_EXIF, 0, kColorSpace, -1); }
double RavZTiffExif::GetFocalLength() const { return ListDouble(RAVZ_IFDLIST_EXIF, 0, kFocalLength); }

int16_t RavZTiffExif::GetUserCommentBytes(RavZBufferINT8U& out) const {
  const RavZTiffExifTag* tag = FindListTag(RAVZ_IFDLIST_EXIF, 0, kUserComment);
  return tag != nullptr ? tag->GetUNDEFINED(out) : -1;
}

// Returns the index of the character code, 0 to 3, and puts the text after the eight header bytes
// into the output. The text is handed over as raw bytes without any conversion, so the caller
// needs the returned code to interpret it. An unknown header or fewer than eight bytes gives -1.
int32_t RavZTiffExif::GetUserComment(RavZString& out) const {
  RavZBufferINT8U bytes;
  if (GetUserCommentBytes(bytes) != 0) return -1;
  const int32_t count = bytes.GetValidCount();
  // The header comparison reads eight bytes, so a shorter value has to be refused first. Exactly
  // eight bytes is valid and means an empty comment.
  if (count < 8) return -1;
  int32_t code = -1;
  for (int32_t c = 0; c < 4; ++c) {
    if (std::memcmp(bytes.GetAt(0), kCommentCodes[c], 8) == 0) code = c;
  }
  if (code < 0) return -1;
  const char* text = reinterpret_cast<const char*>(bytes.GetAt(0)) + 8;
  const int32_t available = count - 8;
  // Comments are often padded to a fixed size, so the text ends at the first zero byte or, failing
  // that, at the end of the value. With 12 bytes, of which the last four are 'H', 'i', 0, 0,
  // available is 4 and length is 2.
  const void* zero = std::memchr(text, 0, static_cast<size_t>(available));
  const int32_t length = zero != nullptr ? static_cast<int32_t>(static_cast<const char*>(zero) - text) : available;
  out = RavZString(text, length);
  if (length == 0) out.Empty();
  return code;
}

int16_t RavZTiffExif::SetUserComment(int32_t code, const char* text) {
  // Code 32 is not a stored code but a request to choose one. Text made only of characters 32 to
  // 126 becomes code 1, and one other byte, even a line feed, makes it 0. A null or empty text
  // also ends up with code 1.
  if (code == 32) {
    code = 1;
    for (const char* p = text; p != nullptr && *p != 0; ++p) {
      const uint8_t c = static_cast<uint8_t>(*p);
      if (c < 32 || c > 126) {
        code = 0;
        break;
      }
    }
  }
  if (code < 0 || code > 3) return -1;
  const size_t length = text != nullptr ? std::strlen(text) : 0;
  // The header adds eight bytes and the buffer size is a signed 32-bit number. Without this limit
  // the cast in the allocation below could give a negative or wrong size.
  if (length > 0x7FFFFFFFu - 8) return -1;
  RavZBufferINT8U value;
  if (value.Alloc(static_cast<int32_t>(length + 8), true) == nullptr) return -1;
  std::memcpy(value.GetAt(0), kCommentCodes[code], 8);
  // No terminating zero is written, because the tag's count gives the length. GetUserComment
  // accepts a text that runs to the end of the value.
  if (length > 0) std::memcpy(value.GetAt(8), text, length);
  RavZTiffExifTag tag;
  const int16_t st = tag.SetUNDEFINED(kUserComment, value);
  return st != 0 ? st : SetExifTag(tag, 0);
}

RavZString RavZTiffExif::GetSubSecTimeOriginal() const { return ListText(RAVZ_IFDLIST_EXIF, 0, kSubSecOriginal); }
RavZString RavZTiffExif::GetSubSecTimeDigitized() const { return ListText(RAVZ_IFDLIST_EXIF, 0, kSubSecDigitized); }

// The value starts with two 16-bit repeat counts, columns and then rows, followed by one byte for
// each cell. Both counts follow the byte order of the file, with one exception handled further
// down.
int16_t RavZTiffExif::GetCFAPattern(int32_t* columns, int32_t* rows, RavZBufferINT8U& out) const {
  const RavZTiffExifTag* tag = FindListTag(RAVZ_IFDLIST_EXIF, 0, kCFAPattern);
  RavZBufferINT8U bytes;
  if (tag == nullptr || tag->GetUNDEFINED(bytes) != 0) return -1;
  const int64_t count = bytes.GetValidCount();
  if (count < 4) return -1;
  const uint8_t* b = bytes.GetAt(0);
  const uint32_t c = ReadUInt16(b, m_bigEndian);
  const uint32_t r = ReadUInt16(b + 2, m_bigEndian);
  // Both repeats are 16-bit, so their product fits 64 bits without wrapping.
  const uint64_t cells = static_cast<uint64_t>(c) * r;
  // Bytes after the last cell are tolerated. Since the byte count fits 32 bits, passing this test
  // also proves that the cell count does, which makes the narrowing cast below lossless.
  if (static_cast<uint64_t>(count) >= 4 + cells) {
    // A null result is an error only when there are cells to store. A pattern without cells is a
    // success that leaves the caller's buffer freed.
    if (out.Alloc(static_cast<int32_t>(cells), true) == nullptr && cells > 0) return -1;
    if (cells == 0) out.Free();
    if (cells > 0) std::memcpy(out.GetAt(0), b + 4, cells);
    if (columns != nullptr) *columns = static_cast<int32_t>(c);
    if (rows != nullptr) *rows = static_cast<int32_t>(r);
    return 0;
  }
  // Dimensions written big-endian in a little-endian file.
  if (!m_bigEndian && c == 512 && r == 512 && count == 8) {
    if (out.Alloc(4, true) == nullptr) return -1;
    std::memcpy(out.GetAt(0), b + 4, 4);
    if (columns != nullptr) *columns = 2;
    if (rows != nullptr) *rows = 2;
    return 0;
  }
  return -1;
}

uint8_t RavZTiffExif::GetCFAPatternCode() const {
  int32_t c = 0, r = 0;
  RavZBufferINT8U pattern;
  if (GetCFAPattern(&c, &r, pattern) != 0) return 255;
  return PatternCode(c, r, pattern);
}

uint8_t RavZTiffExif::GetExposureMode() const {
  const RavZTiffExifTag* tag = FindListTag(RAVZ_IFDLIST_EXIF, 0, kExposureMode);
  RavZBufferINT16U values;
  if (tag == nullptr || tag->GetSHORT(values) != 0 || values.GetValidCount() < 1) return 255;
  const uint16_t v = *values.GetAt(0);
  // Modes 0 to 2 are returned as stored, and any larger number is folded to 3. That keeps an
  // unknown mode apart from 255, which means the tag is missing.
  return v <= 2 ? static_cast<uint8_t>(v) : 3;
}

int16_t RavZTiffExif::GetFocalPlaneXResolutionRational(uint32_t& numerator, uint32_t& denominator) const {
  return ListRational(RAVZ_IFDLIST_EXIF, kFocalPlaneX, numerator, denominator);
}

// Goes through the rational getter and not through ListDouble, so only a tag of type RATIONAL
// counts, whereas the main resolution getters leave the choice of type to GetDoubleValue.
double RavZTiffExif::GetFocalPlaneXResolution() const {
  uint32_t n = 0, d = 0;
  if (GetFocalPlaneXResolutionRational(n, d) != 0) return kUndefined;
  return RavZTiffExifRational{n, d}.GetValue();
}

int16_t RavZTiffExif::GetFocalPlaneYResolutionRational(uint32_t& numerator, uint32_t& denominator) const {
  return ListRational(RAVZ_IFDLIST_EXIF, kFocalPlaneY, numerator, denominator);
}

double RavZTiffExif::GetFocalPlaneYResolution() const {
  uint32_t n = 0, d = 0;
  if (GetFocalPlaneYResolutionRational(n, d) != 0) return kUndefined;
  return RavZTiffExifRational{n, d}.GetValue();
}

int32_t RavZTiffExif::GetFocalPlaneResolutionUnit() const {
  return ListInt(RAVZ_IFDLIST_EXIF, 0, kFocalPlaneUnit, -1);
}

double RavZTiffExif::GetEffectiveExposureTime() const {
  double t = GetExposureTime();
  // A stored time outside 0.00001 to 10000 seconds is treated as unusable, and the shutter speed
  // is tried in its place.
  if (t >= 0.00001 && t <= 10000.0) return t;
  const double v = GetShutterSpeedValue();
  if (v == kUndefined) return kUndefined;
  // The APEX shutter speed is the negative base-2 logarithm of the time, so a value of 7 gives
  // 1/128 or 0.0078125 seconds. The result must pass the same range test as a stored time.
  t = std::pow(2.0, -v);
  return t >= 0.00001 && t <= 10000.0 ? t : kUndefined;
}

double RavZTiffExif::GetEffectiveFNumber() const {
  double f = GetFNumber();
  if (f >= 0.1 && f <= 100.0) return f;
  // Without a usable f-number in the range 0.1 to 100, the aperture value is converted by
  // RoundApexThirds. The result is tested against the same range, so an unusable one ends as
  // kUndefined.
  f = RoundApexThirds(GetApertureValue());
  return f >= 0.1 && f <= 100.0 ? f : kUndefined;
}

// --- Interoperability IFD ---------------------------------------------------------------------

RavZString RavZTiffExif::GetInteroperabilityIndex() const { return ListText(RAVZ_IFDLIST_INTEROP, 0, kInteropIndex); }
RavZString RavZTiffExif::GetInteroperabilityVersion() const {
  return ListUndefinedText(RAVZ_IFDLIST_INTEROP, 0, kInteropVersion);
}
int32_t RavZTiffExif::GetRelatedImageWidth() const { return ListInt(RAVZ_IFDLIST_INTEROP, 0, kRelatedWidth, -1); }
int32_t RavZTiffExif::GetRelatedImageLength() const { return ListInt(RAVZ_IFDLIST_INTEROP, 0, kRelatedLength, -1); }

// --- SubIFDs -------------------------------------------------------------------------------------

int16_t RavZTiffExif::GetSubIFDTagDouble(double& out, int32_t n, uint16_t number) const {
  const RavZTiffExifTag* tag = FindListTag(RAVZ_IFDLIST_SUB, n, number);
  return tag != nullptr ? tag->GetDoubleValue(out, 0) : -1;
}

int16_t RavZTiffExif::GetSubIFDTagLong(int32_t& out, int32_t n, uint16_t number) const {
  const RavZTiffExifTag* tag = FindListTag(RAVZ_IFDLIST_SUB, n, number);
  return tag != nullptr ? tag->GetValue(out, 0) : -1;
}

int32_t RavZTiffExif::IsSubIFDReducedResolution(int32_t n) const {
  const RavZTiffExifTag* tag = FindListTag(RAVZ_IFDLIST_SUB, n, kNewSubfileType);
  int32_t v = 0;
  // A tag that is absent and one that cannot be read both give -1, so a result of 0 proves that a
  // value was stored with bit 0 clear.
  if (tag == nullptr || tag->GetValue(v, 0) != 0) return -1;
  return v & 1;
}

int32_t RavZTiffExif::GetSubIFDImageWidth(int32_t n) const { return ListInt(RAVZ_IFDLIST_SUB, n, kImageWidth, kMin); }
int32_t RavZTiffExif::GetSubIFDImageLength(int32_t n) const { return ListInt(RAVZ_IFDLIST_SUB, n, kImageLength, kMin); }
int32_t RavZTiffExif::GetSubIFDBitsPerSample(int32_t n) const {
  return ListInt(RAVZ_IFDLIST_SUB, n, kBitsPerSample, kMin);
}
int32_t RavZTiffExif::GetSubIFDCompression(int32_t n) const { return ListInt(RAVZ_IFDLIST_SUB, n, kCompression, -1); }
int32_t RavZTiffExif::GetSubIFDPhotometricInterpretation(int32_t n) const {
  return ListInt(RAVZ_IFDLIST_SUB, n, kPhotometric, -1);
}

int16_t RavZTiffExif::GetSubIFDStripOffsets(RavZBufferINT32U& out, int32_t n) const {
  const RavZTiffExifTag* tag = FindListTag(RAVZ_IFDLIST_SUB, n, kStripOffsets);
  return tag != nullptr ? tag->GetLONG(out) : -1;
}

int32_t RavZTiffExif::GetSubIFDSamplesPerPixel(int32_t n) const {
  return ListInt(RAVZ_IFDLIST_SUB, n, kSamplesPerPixel, kMin);
}
int32_t RavZTiffExif::GetSubIFDRowsPerStrip(int32_t n) const { return ListInt(RAVZ_IFDLIST_SUB, n, kRowsPerStrip, kMin); }

int16_t RavZTiffExif::GetSubIFDStripByteCounts(RavZBufferINT32U& out, int32_t n) const {
  const RavZTiffExifTag* tag = FindListTag(RAVZ_IFDLIST_SUB, n, kStripByteCounts);
  return tag != nullptr ? tag->GetLONG(out) : -1;
}

int32_t RavZTiffExif::GetSubIFDOrientation(int32_t n) const { return ListInt(RAVZ_IFDLIST_SUB, n, kOrientation, -1); }
int32_t RavZTiffExif::GetSubIFDJPEGInterchangeFormat(int32_t n) const {
  return ListInt(RAVZ_IFDLIST_SUB, n, kJpegIF, kMin);
}

int16_t RavZTiffExif::GetSubIFDCFARepeatPatternDim(int32_t& columns, int32_t& rows, int32_t n) const {
  const RavZTiffExifTag* tag = FindListTag(RAVZ_IFDLIST_SUB, n, kCFARepeatPatternDim);
  RavZBufferINT16U values;
  // Exactly two values are required here, since any other count could not be split into rows and
  // columns.
  if (tag == nullptr || tag->GetSHORT(values) != 0 || values.GetValidCount() != 2) return -1;
  // The tag stores rows before columns, the reverse of this method's parameters and of the Exif
  // pattern read by GetCFAPattern. Swapping these two lines would go unnoticed with square
  // patterns.
  rows = *values.GetAt(0);
  columns = *values.GetAt(1);
  return 0;
}

int16_t RavZTiffExif::GetSubIFDCFAPattern(RavZBufferINT8U& out, int32_t n) const {
  const RavZTiffExifTag* tag = FindListTag(RAVZ_IFDLIST_SUB, n, kSubCFAPattern);
  return tag != nullptr ? tag->GetBYTE(out) : -1;
}

uint8_t RavZTiffExif::GetSubIFDCFAPatternCode(int32_t n) const {
  int32_t c = 0, r = 0;
  RavZBufferINT8U pattern;
  // Unlike the Exif tag, which holds size and cells together, a SubIFD spreads them over two tags.
  // Both must be readable, and PatternCode then checks that the pattern holds enough bytes for the
  // stated size.
  if (GetSubIFDCFARepeatPatternDim(c, r, n) != 0 || GetSubIFDCFAPattern(pattern, n) != 0) return 255;
  return PatternCode(c, r, pattern);
}

// --- GPS IFD -------------------------------------------------------------------------------------

int16_t RavZTiffExif::GetGPSVersionID(uint8_t out[4]) const {
  const RavZTiffExifTag* tag = FindListTag(RAVZ_IFDLIST_GPS, 0, kGPSVersion);
  RavZBufferINT8U bytes;
  if (tag == nullptr || tag->GetBYTE(bytes) != 0 || bytes.GetValidCount() < 4) return -1;
  std::memcpy(out, bytes.GetAt(0), 4);
  return 0;
}

int16_t RavZTiffExif::GetGPSLatitudeRef(RavZString& out) const {
  const RavZTiffExifTag* tag = FindListTag(RAVZ_IFDLIST_GPS, 0, kGPSLatitudeRef);
  return tag != nullptr ? tag->GetASCII(out) : -1;
}

uint8_t RavZTiffExif::GetGPSLatitudeRefCode() const {
  const RavZTiffExifTag* tag = FindListTag(RAVZ_IFDLIST_GPS, 0, kGPSLatitudeRef);
  const uint8_t upper = RefCode(tag, 'N', 'S');
  // The lower-case pass runs only when the upper-case one found nothing, so 'N' and 'n' both give
  // 0, and 'S' and 's' both give 1. A missing tag fails both passes and stays 255.
  return upper != 255 ? upper : RefCode(tag, 'n', 's');
}

int16_t RavZTiffExif::GetGPSLatitude(RavZBufferRavZTiffExifRational& out) const {
  const RavZTiffExifTag* tag = FindListTag(RAVZ_IFDLIST_GPS, 0, kGPSLatitude);
  // The count of three is checked here because Dms reads entries 0 to 2 of the buffer without a
  // check of its own.
  if (tag == nullptr || tag->GetType() != RAVZ_TIFF_RATIONAL || tag->GetCount() < 3) return -1;
  return tag->GetRATIONAL(out);
}

namespace {

// Requires at least three entries, which the latitude and longitude getters ensure beforehand. The
// parts stay separate and unsigned: 51, 30 and 0 are not joined to 51.5, and the hemisphere has to
// come from the matching reference code.
int16_t Dms(const RavZBufferRavZTiffExifRational& values, double* degrees, double* minutes, double* seconds) {
  if (degrees != nullptr) *degrees = values.GetAt(0)->GetValue();
  if (minutes != nullptr) *minutes = values.GetAt(1)->GetValue();
  if (seconds != nullptr) *seconds = values.GetAt(2)->GetValue();
  return 0;
}

}  // namespace

int16_t RavZTiffExif::GetGPSLatitudeDMS(double* degrees, double* minutes, double* seconds) const {
  RavZBufferRavZTiffExifRational values;
  if (GetGPSLatitude(values) != 0) return -1;
  return Dms(values, degrees, minutes, seconds);
}

int16_t RavZTiffExif::GetGPSLongitudeRef(RavZString& out) const {
  const RavZTiffExifTag* tag = FindListTag(RAVZ_IFDLIST_GPS, 0, kGPSLongitudeRef);
  return tag != nullptr ? tag->GetASCII(out) : -1;
}

uint8_t RavZTiffExif::GetGPSLongitudeRefCode() const {
  const RavZTiffExifTag* tag = FindListTag(RAVZ_IFDLIST_GPS, 0, kGPSLongitudeRef);
  const uint8_t upper = RefCode(tag, 'E', 'W');
  return upper != 255 ? upper : RefCode(tag, 'e', 'w');
}

int16_t RavZTiffExif::GetGPSLongitude(RavZBufferRavZTiffExifRational& out) const {
  const RavZTiffExifTag* tag = FindListTag(RAVZ_IFDLIST_GPS, 0, kGPSLongitude);
  if (tag == nullptr || tag->GetType() != RAVZ_TIFF_RATIONAL || tag->GetCount() < 3) return -1;
  return tag->GetRATIONAL(out);
}

int16_t RavZTiffExif::GetGPSLongitudeDMS(double* degrees, double* minutes, double* seconds) const {
  RavZBufferRavZTiffExifRational values;
  if (GetGPSLongitude(values) != 0) return -1;
  return Dms(values, degrees, minutes, seconds);
}

int32_t RavZTiffExif::GetGPSAltitudeRef() const {
  const RavZTiffExifTag* tag = FindListTag(RAVZ_IFDLIST_GPS, 0, kGPSAltitudeRef);
  RavZBufferINT8U bytes;
  if (tag == nullptr || tag->GetBYTE(bytes) != 0 || bytes.GetValidCount() < 1) return -1;
  return *bytes.GetAt(0) == 0 ? 0 : -1;
}

double RavZTiffExif::GetGPSAltitude() const {
  uint32_t n = 0, d = 0;
  if (ListRational(RAVZ_IFDLIST_GPS, kGPSAltitude, n, d) != 0) return kUndefined;
  return RavZTiffExifRational{n, d}.GetValue();
}

uint8_t RavZTiffExif::GetGPSImgDirectionRef() const {
  // Here 0 stands for 'T', true north, and 1 for 'M', magnetic north. There is no second pass for
  // lower case, so "t" gives 255.
  return RefCode(FindListTag(RAVZ_IFDLIST_GPS, 0, kGPSImgDirectionRef), 'T', 'M');
}

double RavZTiffExif::GetGPSImgDirection() const {
  uint32_t n = 0, d = 0;
  if (ListRational(RAVZ_IFDLIST_GPS, kGPSImgDirection, n, d) != 0) return kUndefined;
  return RavZTiffExifRational{n, d}.GetValue();
}

// --- Colour space ---------------------------------------------------------------------------------

int32_t RavZTiffExif::GetColorSpaceKind() {
  // The interoperability index is trusted only for a source that is not a TIFF. In a TIFF the
  // decision begins with the ColorSpace tag.
  if (!m_tiffSource) {
    const RavZString index = GetInteroperabilityIndex();
    if (index == "R98") return 1;
    if (index == "R03") return 2;
  }
  // Only the value 1 settles the matter. Any other value, or no tag at all, falls through to the
  // chromaticities, which may still show Adobe RGB.
  if (GetColorSpace() == 1) return 1;
  RavZBufferFLT64 white;
  RavZBufferFLT64 primaries;
  const RavZTiffExifTag* w = FindListTag(RAVZ_IFDLIST_MAIN, 0, kWhitePoint);
  const RavZTiffExifTag* p = FindListTag(RAVZ_IFDLIST_MAIN, 0, kPrimaryChromaticities);
  if (w == nullptr || p == nullptr || w->GetDoubleArray(white) != 0 || p->GetDoubleArray(primaries) != 0) return -1;
  if (white.GetValidCount() < 2 || primaries.GetValidCount() < 6) return -1;
  // The white point must lie within one percent of D65. For x that means 0.309573 to 0.315827, and
  // for y 0.32571 to 0.33229. The margin absorbs the rounding of the stored fractions.
  if (!Within(*white.GetAt(0), 0.3127, 0.003127) || !Within(*white.GetAt(1), 0.329, 0.00329)) return -1;
  static constexpr double kAdobe[6] = {0.64, 0.33, 0.21, 0.71, 0.15, 0.06};
  for (int i = 0; i < 6; ++i) {
    // Each tolerance is one percent of its own target, so it shrinks with the value: 0.64 may be
    // off by 0.0064 but 0.06 only by 0.0006. The six numbers are the x and y pairs of red, green
    // and blue, in the order of the tag.
    if (!Within(*primaries.GetAt(i), kAdobe[i], kAdobe[i] / 100.0)) return -1;
  }
  return 2;
}

// Reports that there is no curve and leaves the argument untouched.
int16_t RavZTiffExif::GetMakerToneCurve(RavZCurve& /*out*/) { return -1; }

// --- Non-virtual ---------------------------------------------------------------------------------

void RavZTiffExif::GetApexValues(double* avOut, double* tvOut, double* svOut, double* bvOut, double* evOut) const {
  // The stored APEX value is preferred and the plain f-number is only a substitute. Each output is
  // written before any assumed value replaces a missing one, so the caller sees kUndefined for av
  // and sv even where an assumption goes into ev and bv.
  double av = GetApertureValue();
  if (av == kUndefined) {
    const double n = GetFNumber();
    // The APEX aperture is twice the base-2 logarithm of the f-number, so f/4 gives 4 and f/8
    // gives 6. The test for a positive number keeps the logarithm defined.
    if (n > 0.0 && n != kUndefined) av = 2.0 * std::log(n) / std::log(2.0);
  }
  if (avOut != nullptr) *avOut = av;
  double tv = GetShutterSpeedValue();
  if (tv == kUndefined) {
    const double t = GetExposureTime();
    // The APEX time value is the negative base-2 logarithm of the seconds, so 1/64 gives 6 and a
    // full second gives 0.
    if (t > 0.0) tv = -std::log(t) / std::log(2.0);
  }
  if (tvOut != nullptr) *tvOut = tv;
  const int32_t iso = GetISOSpeedRatings();
  // The long constant is 1 divided by the natural logarithm of 2, which turns the natural
  // logarithm into base 2. ISO 100 gives 100 / 3.125 = 32 and so 5. Dividing by a floating-point
  // number also keeps the integer iso from being truncated.
  double sv = iso == kMin ? kUndefined : std::log(iso / 3.125) * 1.4426950408889634;
  if (svOut != nullptr) *svOut = sv;
  // An unknown speed is taken as ISO 100 for the brightness only. This must stay after the write
  // to svOut, or the assumption would be reported as a fact.
  if (sv == kUndefined) sv = 5.0;
  double bv = kUndefined;
  double ev = kUndefined;
  // Without a time value no exposure can be estimated, and both results stay kUndefined.
  if (tv != kUndefined) {
    // A missing aperture is guessed from the shutter speed: 4 up to a tv of 6, 8 from 10 on, and
    // tv - 2 in between, which meets both ends without a jump. For tv = 8 the guess is 6, so ev is
    // 14, and with sv at 5 bv is 9.
    if (av == kUndefined) av = tv <= 6.0 ? 4.0 : (tv < 10.0 ? tv - 2.0 : 8.0);
    ev = av + tv;
    bv = ev - sv;
  }
  if (bvOut != nullptr) *bvOut = bv;
  if (evOut != nullptr) *evOut = ev;
}

RavZString RavZTiffExif::GetImageUniqueID() const { return ListText(RAVZ_IFDLIST_EXIF, 0, kImageUniqueID); }

int16_t RavZTiffExif::SetOrientation(int32_t value, int32_t n) {
  RavZTiffExifTag tag;
  const int16_t st = tag.SetSHORTValue(kOrientation, static_cast<uint16_t>(value));
  return st != 0 ? st : SetTag(tag, n);
}

int16_t RavZTiffExif::GetMakerNoteBytes(RavZBufferINT8U& out, uint32_t* valuePosition) const {
  const RavZTiffExifTag* tag = FindListTag(RAVZ_IFDLIST_EXIF, 0, kMakerNote);
  if (tag == nullptr) return -1;
  const int16_t st = tag->GetUNDEFINED(out);
  if (st != 0) return st;
  // The position is where the value sits in the file, which matters for maker notes whose inner
  // offsets count from somewhere outside the note. It is written only once the bytes have been
  // read.
  if (valuePosition != nullptr) *valuePosition = tag->GetValuePosition();
  return 0;
}

// --- Tag ---------------------------------------------------------------------------------------------

int16_t RavZTiffExifTag::SetDateTimeNow(uint16_t number) {
  RavZTime now;
  int16_t st = now.Now();
  if (st != 0) return st;
  int32_t y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0;
  st = now.GetLocalFields(&y, &mo, &d, &h, &mi, &s);
  if (st != 0) return st;
  RavZString text;
  // Exif prescribes this layout, with colons in the date too and each field padded with zeros,
  // which always makes 19 characters before the terminator. The fields are local time, and the
  // text carries no time zone.
  text.Format("%04d:%02d:%02d %02d:%02d:%02d", y, mo, d, h, mi, s);
  return SetASCIIFromString(number, text);
}

// --- Validation of an EXIF-TIFF image ---------------------------------------------------------

namespace {

// The IFD must not be null, as the pointer is used without a test. An empty list of tags gives
// true.
bool HasNone(const RavZTiffExifIFD* ifd, std::initializer_list<uint16_t> tags) {
  for (uint16_t t : tags) {
    if (ifd->FindTagPointer(t) != nullptr) return false;
  }
  return true;
}

bool HasAll(const RavZTiffExifIFD* ifd, std::initializer_list<uint16_t> tags) {
  for (uint16_t t : tags) {
    if (ifd->FindTagPointer(t) == nullptr) return false;
  }
  return true;
}

// At namespace scope the array behind the list lives as long as the program, so the list may be
// passed around freely. The tags are those that describe a strip image: size, depth, compression,
// strips and resolution.
constexpr std::initializer_list<uint16_t> kImageTags = {256, 257, 258, 259, 262, 273, 277, 278, 279, 282, 283, 296};

}  // namespace

// Reads the image at the current position into this object, checks which tags are present, and
// then proves that the storage reaches the end of the data. The object holds the newly read
// contents even when the check fails. Only success sets length, which counts from the starting
// position, and leaves the storage just behind the last byte.
int16_t RavZTiffExif::ValidateExif(RavZStorage* storage, int64_t& length) {
  if (storage == nullptr) return -1;
  // The position has to be taken before Read moves it, because the last byte is located relative
  // to it further down.
  const LONG p0 = storage->GetPosition();
  if (p0 < 0) return -1;
  int16_t st = Read(storage);
  if (st != 0) return st;
  const RavZTiffExifIFD* ifd0 = ListAt(RAVZ_IFDLIST_MAIN, 0);
  if (ifd0 == nullptr) return -1;
  // The JPEG interchange tags 513 and 514 must be absent, so an image stored through them is
  // refused, and the whole set of strip tags must be present.
  if (!HasNone(ifd0, {513, 514, 529}) || !HasAll(ifd0, kImageTags)) return -1;
  // The Exif IFD is optional and is checked only if there is one. The same holds for the second
  // main IFD below.
  if (const RavZTiffExifIFD* exif = ListAt(RAVZ_IFDLIST_EXIF, 0)) {
    if (!HasNone(exif, {37121, 37122, 40962, 40963, 40965}) || !HasAll(exif, {36864, 40960, 40961})) return -1;
  }
  if (const RavZTiffExifIFD* ifd1 = ListAt(RAVZ_IFDLIST_MAIN, 1)) {
    if (!HasNone(ifd1, {513, 514}) || !HasAll(ifd1, kImageTags)) return -1;
  }
  int32_t subfile = 0;
  const RavZTiffExifTag* newSubfile = ifd0->FindTagPointer(kNewSubfileType);
  const bool readable = newSubfile != nullptr && newSubfile->GetValue(subfile, 0) == 0;
  if (newSubfile != nullptr && !readable) {
    // An unreadable NewSubfileType leaves the depth check passed.
  } else if (readable && subfile == 1) {
    // A NewSubfileType of 1 makes the first IFD a reduced image, so the depth that counts is that
    // of the full-size image in a SubIFD. The loop looks for the first SubIFD whose type is 0,
    // checks that one and stops. If none is found, the depth check is passed.
    for (int32_t n = 0; n < ListCount(RAVZ_IFDLIST_SUB); ++n) {
      const RavZTiffExifTag* kind = FindListTag(RAVZ_IFDLIST_SUB, n, kNewSubfileType);
      int32_t v = -1;
      if (kind == nullptr || kind->GetValue(v, 0) != 0 || v != 0) continue;
      const RavZTiffExifTag* bits = FindListTag(RAVZ_IFDLIST_SUB, n, kBitsPerSample);
      int32_t b = 0;
      // Only the first sample's depth is examined, and it must be 8 or 16. A depth that is absent
      // or unreadable is accepted at this point.
      if (bits != nullptr && bits->GetValue(b, 0) == 0 && b != 8 && b != 16) return -1;
      break;
    }
  } else {
    const RavZTiffExifTag* bits = ifd0->FindTagPointer(kBitsPerSample);
    int32_t b = 0;
    if (bits != nullptr && bits->GetValue(b, 0) == 0 && b != 8 && b != 16) return -1;
  }
  int64_t end = 0;
  st = GetDataEndOffset(end);
  if (st != 0) return st;
  // An odd length is rounded up to the next even one. With end = 1001 and a start at 10, even is
  // 1002 and the last byte lies at 1011.
  const int64_t even = end + (end & 1);
  const int64_t last = static_cast<int64_t>(p0) + even - 1;
  // Seek takes a LONG, so a position that does not fit 31 bits has to be refused before the cast.
  // A negative value arises when there is no data at the very start of the storage.
  if (last < 0 || last > 0x7FFFFFFF) return -1;
  st = storage->Seek(static_cast<LONG>(last), RAVZ_SEEK_SET);
  if (st != 0) return st;
  BYTE probe = 0;
  // Seeking alone may succeed beyond the end, so one byte is read to show that the storage really
  // extends that far. The padding byte is included, so a file cut off just before it fails here.
  st = storage->ReadByte(probe);
  if (st != 0) return st;
  length = even;
  return 0;
}
