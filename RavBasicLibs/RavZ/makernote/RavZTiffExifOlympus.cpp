// The Olympus parser: note forms and further IFDs, camera types, the
// note's values, the thumbnail, tone curves, headers and the camera-data
// end.
#include "RavZ/makernote/RavZTiffExifOlympus.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include <string>

#include "RavZ/color/RavZCurve.h"
#include "RavZ/foundation/RavZStorage.h"
#include "RavZ/tiffexif/RavZTiffExifTag.h"

namespace {

// Reads the maker's note and turns its tags into camera values. CheckMakerNoteHeader settles the
// note form first; the byte order, header size and version it stores decide where offsets count
// from, whether further IFDs are sought and how the header is written again. AttachMakerNote and
// ReadMakerNoteIFD then load the note IFD and refill m_sub from it. The value queries look in the
// note IFD, in m_sub or in both, so they find note values only after such a read. The static
// header checks need no parser, and GetCameraDataEnd runs one of its own.
constexpr uint32_t kOlympusIfdType = 13;
// The names of the newer note form: the older cameras' and the newest
// cameras' (its zero bytes included).
constexpr char kOlympusNewName[] = "OLYMPUS";
// Seven letters and the literal's own terminating zero, so a comparison over this length also
// checks the zero byte.
constexpr int32_t kOlympusNameLength = 8;
// Nine characters, the two zeros written here and the terminator make the 12 bytes that are
// compared and copied.
constexpr char kOmSystemName[] = "OM SYSTEM\0\0";
constexpr int32_t kOmSystemNameLength = 12;
// The order must match the SubIFD enum: entry k fills m_sub[k], so 0x2040 at index 3 lands in
// kImageProcessing.
constexpr uint16_t kOlympusFurtherTags[4] = {0x2010, 0x2020, 0x2030, 0x2040};
constexpr uint16_t kOlympusFileOffsetTags[] = {0x0088};
constexpr uint16_t kOlympusThumbnailTag = 0x0100;
constexpr uint16_t kOlympusCameraTypeTag = 0x0207;
constexpr uint16_t kOlympusMatrixTag = 0x1011;
constexpr uint16_t kOlympusBlackTag = 0x1012;
constexpr uint16_t kOlympusRedTag = 0x1017;
constexpr uint16_t kOlympusBlueTag = 0x1018;
constexpr uint16_t kOlympusToneTag = 0x1029;
constexpr uint16_t kOlympusValidBitsTag = 0x102C;
constexpr uint16_t kOlympusWidthTag = 0x102E;
constexpr uint16_t kOlympusHeightTag = 0x102F;
constexpr uint16_t kOlympusFieldsTag = 0x103F;
constexpr uint16_t kIPLevels = 0x0100;
constexpr uint16_t kIPMatrix = 0x0200;
constexpr uint16_t kIPBlack = 0x0600;
constexpr uint16_t kIPGainBase = 0x0610;
constexpr uint16_t kIPValidBits = 0x0611;
constexpr uint16_t kIPCropLeft = 0x0612;
constexpr uint16_t kIPCropTop = 0x0613;
constexpr uint16_t kIPCropWidth = 0x0614;
constexpr uint16_t kIPCropHeight = 0x0615;
constexpr uint16_t kIPGainCorrection = 0x0804;
constexpr uint16_t kIPCalibration = 0x0805;
constexpr uint16_t kIPDistortionMode = 0x1502;
constexpr uint16_t kIPDistortion = 0x150A;
constexpr uint16_t kCSPreviewStart = 0x0101;
constexpr uint16_t kCSPreviewLength = 0x0102;
constexpr uint16_t kEquipmentLensType = 0x0201;
constexpr uint16_t kEquipmentLensModel = 0x0203;
constexpr uint16_t kExifGainControl = 0xA407;
// A thumbnail read from the file holds a few tens of kilobytes.
constexpr int64_t kOlympusMaxThumbnail = int64_t{1} << 24;

// The first and the last entry both have number 0; only the null name tells the end from a real
// tag.
const RavZTiffExifTagName kOlympusTagNames[] = {
    {0x0000, "MakerNoteVersion"},   {0x0100, "ThumbnailImage"}, {0x0200, "SpecialMode"},
    {0x0207, "CameraType"},         {0x1011, "ColorMatrix"},    {0x1012, "BlackLevel"},
    {0x1017, "RedBalance"},         {0x1018, "BlueBalance"},    {0x1029, "Contrast"},
    {0x102C, "ValidBits"},          {0x102E, "OlympusImageWidth"}, {0x102F, "OlympusImageHeight"},
    {0x103F, "FieldCount"},         {0x2010, "Equipment"},      {0x2020, "CameraSettings"},
    {0x2030, "RawDevelopment"},     {0x2040, "ImageProcessing"}, {0, nullptr},
};

struct OlympusModelType {
  const char* model;
  const char* type;
};
constexpr OlympusModelType kOlympusTypes[] = {
    {"E-410", "TYPE#1_E410"}, {"E-420", "TYPE#1_E420"}, {"E-510", "TYPE#1_E510"}, {"E-520", "TYPE#1_E520"},
    {"E-3", "TYPE#1_E3"},     {"E-30", "TYPE#1_E30"},   {"E-620", "TYPE#1_E620"}, {"E-450", "TYPE#1_E450"},
    {"E-P1", "TYPE#1_EP1"},   {"E-P2", "TYPE#1_EP2"},   {"E-PL1", "TYPE#1_EPL1"},
};

// The first value of a tag as a 32-bit number; -1 when missing.
int32_t OlympusFirst(const RavZTiffExifTag* t) {
  std::vector<int64_t> v;
  // front() is reached only after TagInts has succeeded. A value outside the signed 32-bit range,
  // such as 3000000000, answers -1 instead of wrapping; a stored -1 can't be told from a missing
  // tag.
  if (!RavZTiffExifMakerParser::TagInts(t, v) || v.front() < INT32_MIN || v.front() > INT32_MAX) return -1;
  return static_cast<int32_t>(v.front());
}

}  // namespace

RavZTiffExifOlympus::RavZTiffExifOlympus() { SetTagNameTable(kOlympusTagNames); }
RavZTiffExifOlympus::RavZTiffExifOlympus(const RavZTiffExif& plain) : RavZTiffExifMakerParser(plain) {
  SetTagNameTable(kOlympusTagNames);
}

// The defaulted copy constructor takes the note form, version bytes and further IFDs along. The
// caller owns the result, which is null when memory runs out.
RavZTiffExif* RavZTiffExifOlympus::Dup() const { return new (std::nothrow) RavZTiffExifOlympus(*this); }

// --- Note form --------------------------------------------------------------------------------

int32_t RavZTiffExifOlympus::CheckMakerNoteHeader(const uint8_t* bytes, int32_t length) {
  if (!bytes) return -1;
  // The newer form under either of its names: the byte order mark, two
  // version bytes and the IFD follow the name.
  int32_t mark = -1;
  // The 6 bytes after the name are the order mark, the version and the IFD's entry count, so the
  // shortest note accepted here has 14 bytes.
  if (length >= kOlympusNameLength + 6 && std::memcmp(bytes, kOlympusNewName, kOlympusNameLength) == 0) {
    mark = kOlympusNameLength;
  } else if (length >= kOmSystemNameLength + 6 && std::memcmp(bytes, kOmSystemName, kOmSystemNameLength) == 0) {
    mark = kOmSystemNameLength;
  }
  if (mark >= 0) {
    const bool big = bytes[mark] == 'M' && bytes[mark + 1] == 'M';
    // A mixed mark such as "IM" is refused before a member changes, so the state of an earlier
    // check stays.
    if (!big && !(bytes[mark] == 'I' && bytes[mark + 1] == 'I')) return -1;
    m_newForm = true;
    m_noteBigEndian = big;
    // 12 for the first name, 16 for the second. MakeMakerNoteHeader later tells the two names
    // apart by this size alone.
    m_headerSize = mark + 4;
    m_version[0] = bytes[mark + 2];
    m_version[1] = bytes[mark + 3];
    return m_headerSize;
  }
  // The sixth byte must be zero, so "OLYMPUS" can't pass as the older form. Ten bytes cover the
  // header and the entry count.
  if (length >= 10 && std::memcmp(bytes, "OLYMP\0", 6) == 0) {
    m_newForm = false;
    m_headerSize = 8;
    return 8;
  }
  return -1;
}

int16_t RavZTiffExifOlympus::MakeMakerNoteHeader(uint8_t* destination) {
  if (!destination) return -1;
  // The destination must hold GetMakerNoteHeaderSize() bytes: 8 here, 12 or 16 below. The older
  // form gets fixed version bytes, not m_version.
  if (!m_newForm) {
    std::memcpy(destination, "OLYMP\0\1\0", 8);
    return 0;
  }
  const bool omSystem = m_headerSize == kOmSystemNameLength + 4;
  const int32_t mark = omSystem ? kOmSystemNameLength : kOlympusNameLength;
  std::memcpy(destination, omSystem ? kOmSystemName : kOlympusNewName, static_cast<size_t>(mark));
  const char order = m_noteBigEndian ? 'M' : 'I';
  destination[mark] = static_cast<uint8_t>(order);
  destination[mark + 1] = static_cast<uint8_t>(order);
  destination[mark + 2] = m_version[0];
  destination[mark + 3] = m_version[1];
  return 0;
}

int32_t RavZTiffExifOlympus::GetMakerNoteOffsetBase(int32_t tiffBase, uint32_t valuePosition) const {
  if (!m_newForm) return tiffBase;
  // The sum is made in 64 bits and held at the largest int32_t, so a huge value position can't
  // turn into a negative base. A TIFF base of 12 and a value position of 900 give 912.
  const int64_t base = static_cast<int64_t>(tiffBase) + valuePosition;
  return base > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<int32_t>(base);
}

int16_t RavZTiffExifOlympus::AttachMakerNote(RavZStorage* storage) {
  const int16_t st = RavZTiffExifMakerParser::AttachMakerNote(storage);
  // After a failed read the null storage only empties m_sub, so further IFDs of an earlier note
  // don't survive beside the new state.
  LoadFurtherIFDs(st == 0 ? storage : nullptr);
  return st;
}

int16_t RavZTiffExifOlympus::ReadMakerNoteIFD(RavZStorage* storage, bool bigEndian, int32_t offsetBase, bool tolerant,
                                              uint32_t displacement, bool loadValues) {
  const int16_t st =
      RavZTiffExifMakerParser::ReadMakerNoteIFD(storage, bigEndian, offsetBase, tolerant, displacement, loadValues);
  LoadFurtherIFDs(st == 0 ? storage : nullptr);
  return st;
}

void RavZTiffExifOlympus::LoadFurtherIFDs(RavZStorage* storage) {
  // Emptied before the early returns below, so whichever way the method ends, m_sub holds nothing
  // from an earlier note.
  for (RavZTiffExifIFD& sub : m_sub) sub = RavZTiffExifIFD();
  if (!storage || !m_newForm || m_noteIFD.GetTagCount() == 0) return;
  // Where the note lies in the file.
  RavZTiffExifTag note;
  bool found = false;
  // Tag 37500 is the EXIF MakerNote. The search ends at the first one of type UNDEFINED, and the
  // loop test keeps a later IFD from overwriting it.
  for (int32_t i = 0; !found && i < GetExifIFDCount(); ++i)
    found = GetExifTag(&note, i, 37500, nullptr) == 0 && note.GetType() == RAVZ_TIFF_UNDEFINED;
  if (!found) return;
  // The detour through uint32_t reads the base as unsigned, so the note's start can't become
  // negative.
  const int64_t noteStart = static_cast<int64_t>(static_cast<uint32_t>(GetTiffBaseOffset())) + note.GetValuePosition();
  const int64_t noteEnd = noteStart + static_cast<int64_t>(note.GetValueByteSize());
  const int64_t base = m_offsetBase;
  // The note IFD's own position is entered first, so a pointer back to it counts as a duplicate
  // and is skipped.
  std::vector<int64_t> starts = {base + m_noteIFD.GetIFDOffset()};
  for (int32_t k = 0; k < 4; ++k) {
    const RavZTiffExifTag* t = m_noteIFD.FindTagPointer(kOlympusFurtherTags[k]);
    if (!t || t->GetCount() == 0) continue;
    int64_t offset = -1;
    // TIFF type 13 is an IFD offset and is read like a LONG. A count above 1 is not taken as a
    // pointer.
    if ((t->GetType() == RAVZ_TIFF_LONG || t->GetType() == kOlympusIfdType) && t->GetCount() == 1) {
      // Held in native order, as every tag's values.
      uint32_t v = 0;
      if (t->GetValueBytes().readAt(0, RavZByteOrderDetail::kNative, v)) offset = v;
    } else if (t->GetType() == RAVZ_TIFF_UNDEFINED && t->GetValueByteSize() > 4) {
      offset = t->GetValuePosition();
    }
    const int64_t start = base + offset;
    // The two bytes of the entry count must fit in the note. For a note from 1000 to 1500 the last
    // start accepted is 1498.
    if (offset < 0 || start < noteStart || start + 2 > noteEnd) continue;
    if (std::find(starts.begin(), starts.end(), start) != starts.end()) continue;
    // Entered before the read, so a position whose read fails is not tried again for another tag.
    starts.push_back(start);
    RavZTiffExifIFD ifd;
    if (RavZTiffExifIFD::SeekAbsolute(storage, static_cast<uint64_t>(start)) != 0 ||
        ifd.Read(storage, m_noteBigEndian, static_cast<uint32_t>(base), true, 0, true, 4096) != 0)
      continue;
    // The entry table lies inside the note too.
    if (start + 2 + 12 * static_cast<int64_t>(ifd.GetFileEntryCount()) > noteEnd) continue;
    // Stored only after the read and the range checks, so a rejected IFD leaves its slot empty.
    m_sub[k] = ifd;
  }
}

std::span<const uint16_t> RavZTiffExifOlympus::GetFileOffsetTags() const { return kOlympusFileOffsetTags; }

int16_t RavZTiffExifOlympus::SerializeMakerNote(RavZBufferINT8U& out, int32_t delta) {
  // The pointers are deleted from the live IFD because the base method serializes that one; the
  // copy is put back whatever status comes out, so the loaded note keeps its tags.
  const RavZTiffExifIFD kept = m_noteIFD;
  for (uint16_t tag : kOlympusFurtherTags) m_noteIFD.DeleteEveryTag(tag);
  const int16_t st = RavZTiffExifMakerParser::SerializeMakerNote(out, delta);
  m_noteIFD = kept;
  return st;
}

// --- Tags ------------------------------------------------------------------------------------------

const RavZTiffExifTag* RavZTiffExifOlympus::SubTag(SubIFD which, uint16_t number) const {
  return m_sub[which].FindTagPointer(number);
}

const RavZTiffExifTag* RavZTiffExifOlympus::NoteOrIP(uint16_t note, uint16_t ip) const {
  // The note's tag wins by being present, not by being usable: a black-level tag with two values
  // makes GetBlackLevels fail without trying the image-processing one.
  if (const RavZTiffExifTag* t = m_noteIFD.FindTagPointer(note)) return t;
  return SubTag(kImageProcessing, ip);
}

std::string RavZTiffExifOlympus::CameraTypeOfModel(const std::string& model) {
  for (const OlympusModelType& t : kOlympusTypes) {
    // The Model text must be blank-padded to 16 characters to match: "E-3" is compared with 13
    // blanks after it, so neither "E-3" alone nor "E-30" fits that entry.
    std::string padded(t.model);
    padded.resize(16, ' ');
    if (model == padded) return t.type;
  }
  return {};
}

int16_t RavZTiffExifOlympus::GetCameraType(std::string& out) const {
  if (NoteText(kOlympusCameraTypeTag, out)) return 0;
  // An older note without the tag gets no derived type; the text is emptied and the status is -2.
  out = m_newForm ? CameraTypeOfModel(ModelText()) : std::string();
  return out.empty() ? -2 : 0;
}

int32_t RavZTiffExifOlympus::GetOutputWidth() const { return OlympusFirst(NoteOrIP(kOlympusWidthTag, kIPCropWidth)); }
int32_t RavZTiffExifOlympus::GetOutputHeight() const {
  return OlympusFirst(NoteOrIP(kOlympusHeightTag, kIPCropHeight));
}
// The crop corner has no counterpart in the note IFD, so an older note answers -1 here and in
// GetCropTop.
int32_t RavZTiffExifOlympus::GetCropLeft() const { return OlympusFirst(SubTag(kImageProcessing, kIPCropLeft)); }
int32_t RavZTiffExifOlympus::GetCropTop() const { return OlympusFirst(SubTag(kImageProcessing, kIPCropTop)); }
int32_t RavZTiffExifOlympus::GetTag103F() const { return OlympusFirst(m_noteIFD.FindTagPointer(kOlympusFieldsTag)); }
int32_t RavZTiffExifOlympus::GetValue317() const {
  return OlympusFirst(NoteOrIP(kOlympusValidBitsTag, kIPValidBits));
}

int16_t RavZTiffExifOlympus::GetTag1029(int32_t& out) const {
  std::vector<int64_t> v;
  if (!NoteInts(kOlympusToneTag, v)) return -1;
  // Clamped, not refused as in OlympusFirst. The status is apart from the value, so a tone of -1
  // differs from a missing tag.
  out = static_cast<int32_t>(std::clamp<int64_t>(v.front(), INT32_MIN, INT32_MAX));
  return 0;
}

int16_t RavZTiffExifOlympus::GetExposureGain(double& out) const {
  std::vector<double> base;
  if (!TagDoubles(SubTag(kImageProcessing, kIPGainBase), base)) return -1;
  double gain = base.front() / 256.0;
  std::vector<int64_t> correction;
  int32_t control = 0;
  // A missing GainControl counts like 0 and leaves the gain uncorrected. With a base of 384, a
  // correction of {1, 160} and GainControl 1, the result is 1.5 x 1.25 = 1.875.
  if (TagInts(SubTag(kImageProcessing, kIPGainCorrection), correction) && correction.size() >= 2 &&
      correction[0] == 1 && GetExifTagLong(control, 0, kExifGainControl) == 0 && control != 0)
    gain *= static_cast<double>(correction[1]) / 128.0;
  out = gain;
  return 0;
}

int16_t RavZTiffExifOlympus::GetWBGains(double& red, double& blue) const {
  std::vector<double> r, b;
  // Both tags are needed; with only one of them the pair comes from the image-processing levels,
  // so red and blue never mix sources. A stored 448 gives 1.75.
  if (NoteDoubles(kOlympusRedTag, r) && NoteDoubles(kOlympusBlueTag, b)) {
    red = r.front() / 256.0;
    blue = b.front() / 256.0;
    return 0;
  }
  if (TagDoubles(SubTag(kImageProcessing, kIPLevels), r) && r.size() >= 2) {
    red = r[0] / 256.0;
    blue = r[1] / 256.0;
    return 0;
  }
  return -1;
}

int16_t RavZTiffExifOlympus::GetBlackLevels(int32_t out[4]) const {
  std::vector<int64_t> v;
  // With fewer than four values the caller's array stays untouched; values beyond the fourth are
  // ignored.
  if (!TagInts(NoteOrIP(kOlympusBlackTag, kIPBlack), v) || v.size() < 4) return -1;
  for (size_t i = 0; i < 4; ++i) out[i] = static_cast<int32_t>(std::clamp<int64_t>(v[i], INT32_MIN, INT32_MAX));
  return 0;
}

int16_t RavZTiffExifOlympus::GetColorMatrix(RavZMatrix3& out) const {
  std::vector<int64_t> v;
  if (!TagInts(NoteOrIP(kOlympusMatrixTag, kIPMatrix), v) || v.size() < 9) return -1;
  // The cast through uint16_t to int16_t below restores the sign: 65408 becomes -128 and so -0.5.
  double m[9];
  // Signed 16-bit values (stored as SHORTs) in 1/256.
  for (size_t i = 0; i < 9; ++i) m[i] = static_cast<int16_t>(static_cast<uint16_t>(v[i])) / 256.0;
  out = RavZMatrix3(RavZVector3(m[0], m[1], m[2]), RavZVector3(m[3], m[4], m[5]), RavZVector3(m[6], m[7], m[8]));
  return 0;
}

int16_t RavZTiffExifOlympus::GetDistortionCoefficients(double out[4]) const {
  std::vector<int64_t> mode;
  std::vector<double> v;
  // Only the low three bits count: mode 11 passes, since 11 & 7 is 3, and mode 4 fails.
  if (!TagInts(SubTag(kImageProcessing, kIPDistortionMode), mode) || (mode.front() & 7) != 3) return -1;
  if (!TagDoubles(SubTag(kImageProcessing, kIPDistortion), v) || v.size() < 4) return -1;
  for (size_t i = 0; i < 4; ++i) out[i] = v[i];
  return 0;
}

int16_t RavZTiffExifOlympus::GetSensorCalibration(int32_t& c0, int32_t& c1) const {
  std::vector<int64_t> v;
  if (!TagInts(SubTag(kImageProcessing, kIPCalibration), v) || v.size() < 2) return -1;
  c0 = static_cast<int16_t>(static_cast<uint16_t>(v[0]));
  c1 = static_cast<int16_t>(static_cast<uint16_t>(v[1]));
  return 0;
}

int16_t RavZTiffExifOlympus::GetThumbnailImage(RavZStorage* storage, std::vector<uint8_t>& jpeg) const {
  std::vector<uint8_t> bytes;
  if (!NoteBytes(kOlympusThumbnailTag, bytes)) {
    // OlympusFirst gives -1 for a missing tag, so the range test below also catches absent start
    // or length values.
    const int32_t start = OlympusFirst(SubTag(kCameraSettings, kCSPreviewStart));
    const int32_t length = OlympusFirst(SubTag(kCameraSettings, kCSPreviewLength));
    if (!storage || start <= 0 || length < 4 || length > kOlympusMaxThumbnail) return -1;
    const int64_t at = static_cast<int64_t>(m_offsetBase) + start;
    const int64_t size = storage->GetSize();
    // The thumbnail must end within the storage: with a size of 1000 and a length of 300, the last
    // position accepted is 700.
    if (size < 0 || at > size - length) return -1;
    bytes.resize(static_cast<size_t>(length));
    if (RavZTiffExifIFD::SeekAbsolute(storage, static_cast<uint64_t>(at)) != 0 ||
        RavZStorage::ReadData(storage, bytes.data(), length) != 0)
      return -1;
  }
  // Applies to both sources. The caller's vector is replaced only after this test, so a failure
  // leaves it as it was.
  if (bytes.size() < 4 || bytes[0] != 0xFF || bytes[1] != 0xD8) return -1;
  jpeg = std::move(bytes);
  return 0;
}

int16_t RavZTiffExifOlympus::GetLensName(RavZString& out, bool identifier) {
  if (identifier) {
    std::vector<int64_t> type;
    if (TagInts(SubTag(kEquipment, kEquipmentLensType), type) && type.size() >= 4) {
      // Byte 1 is left out. The bytes {0, 1, 5, 16} give 5 x 256 + 16, the text "1296".
      const int64_t id = (type[0] & 0xFF) << 16 | (type[2] & 0xFF) << 8 | (type[3] & 0xFF);
      out = std::to_string(id).c_str();
      return 0;
    }
  } else {
    std::string text;
    if (TagText(SubTag(kEquipment, kEquipmentLensModel), text) && !text.empty()) {
      out = text.c_str();
      return 0;
    }
  }
  // Also reached when the Equipment IFD is empty, as it is for an older note.
  return RavZTiffExifMakerParser::GetLensName(out, identifier);
}

// --- Tone curves ---------------------------------------------------------------------------------

namespace {
// The maker's three built-in tone tables are given nowhere: a stand-in of
// three linear ramps.
void ToneCurveTable_stub(int32_t /*index*/, uint16_t out[1024]) {
  // Adding 511, half the divisor, rounds to nearest: entry 512 is 32800 and entry 1023 is 65535.
  // The largest product, 67042305, fits int32_t.
  for (int32_t i = 0; i < 1024; ++i) out[i] = static_cast<uint16_t>((i * 65535 + 511) / 1023);
}
}  // namespace

void RavZTiffExifOlympus::GetToneCurveTable(int32_t index, uint16_t out[1024]) {
  ToneCurveTable_stub(index < 0 || index > 2 ? 1 : index, out);
}

int16_t RavZTiffExifOlympus::GetMakerToneCurve(RavZCurve& out) {
  int32_t tone = 0;
  if (GetTag1029(tone) != 0) return -1;
  uint16_t table[1024];
  // The tone itself is the table index, so a tone of 5 or -1 takes curve 1.
  GetToneCurveTable(tone, table);
  std::vector<_RAVZVECTOR2> points(1024);
  for (int32_t i = 0; i < 1024; ++i) {
    // Both axes are scaled to 0 to 1, so the first point is (0, 0) for a table starting at 0, and
    // the last x is exactly 1.
    points[i].x = i / 1023.0;
    points[i].y = table[i] / 65535.0;
  }
  return out.SetPoints(points.data(), 1024, false);
}

// --- Headers and the camera-data end ---------------------------------------------------------------

bool RavZTiffExifOlympus::CheckNoteHeader(const uint8_t* bytes, int64_t length) {
  if (!bytes || length < 8) return false;
  // The second name needs 12 bytes, more than the 8 already ensured, so its length is tested
  // before the comparison.
  return std::memcmp(bytes, "OLYMP\0", 6) == 0 ||
         (length >= kOmSystemNameLength && std::memcmp(bytes, kOmSystemName, kOmSystemNameLength) == 0);
}

bool RavZTiffExifOlympus::CheckORFHeader(const uint8_t* bytes, int64_t length) {
  if (!bytes || length < 512) return false;
  if (std::memcmp(bytes, "IIRO", 4) == 0 || std::memcmp(bytes, "MMOR", 4) == 0) return true;
  if (std::memcmp(bytes, "IIRS", 4) != 0) return false;
  static constexpr char kText[] = "OLYMPUS DIGITAL CAMERA";
  const size_t n = sizeof kText - 1;
  // The text has 22 characters, so the last offset tried is 489, and the 512 bytes ensured above
  // cover each comparison.
  for (size_t at = 2; at + n <= 511; ++at)
    if (std::memcmp(bytes + at, kText, n) == 0) return true;
  return false;
}

int64_t RavZTiffExifOlympus::OlympusDataEnd() const {
  int64_t largest = LocatedDataEnd();
  if (largest < 0) return -1;
  for (const RavZTiffExifIFD& sub : m_sub) {
    int64_t e = 0;
    // A further IFD's end counts from the note's offset base, so the base is added before it is
    // compared with the file position in largest.
    if (sub.GetTagCount() > 0 && sub.GetDataEnd(e) == 0) largest = std::max(largest, m_offsetBase + e);
  }
  return largest;
}

int16_t RavZTiffExifOlympus::GetCameraDataEnd(RavZStorage* storage, int64_t& end) {
  end = 0;
  if (!storage || RavZStorage::SeekTo(storage, 0, RAVZ_SEEK_SET) != 0) return -1;
  RavZTiffExifOlympus parser;
  if (parser.Read(storage) != 0) return -1;
  RavZString make;
  // Only the beginning of the Make is compared, without regard to case, so "Olympus Imaging"
  // passes too. On refusal end stays 0.
  if (parser.GetMake(make, 0) != 0 ||
      (RavZStringNCompareNoCase(make, "OLYMPUS", 7) != 0 && RavZStringNCompareNoCase(make, "OM Digital", 10) != 0))
    return -1;
  return EndIfReadable(storage, parser.OlympusDataEnd(), end);
}
