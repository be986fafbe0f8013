// The Nikon parser: model codes, raw SubIFD, the note's tags, decode
// parameters, gains and the camera-data end.
#include "RavZ/makernote/RavZTiffExifNikon.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>
#include <iterator>
#include <new>

#include <cstdio>
#include <string>

#include "RavZ/foundation/RavZStorage.h"
#include "RavZ/tiffexif/RavZTiffExifTag.h"

namespace {

constexpr uint16_t kNikonTagISO = 0x0002;
constexpr uint16_t kNikonTagPreview = 0x0011;
// The IFD a scanning program adds; its offset points outside the entries.
constexpr uint16_t kNikonTagScanIFD = 0x0E10;
constexpr uint16_t kNikonTagWBLevels = 0x000C;
// The D1's model code and the factors of its tag-12 levels.
constexpr int32_t kNikonModelD1 = 0;
constexpr double kNikonD1RedFactor = 256.0 / 527.0;
constexpr double kNikonD1BlueFactor = 256.0 / 317.0;
constexpr uint16_t kNikonTagSerial = 0x001D;
constexpr uint16_t kNikonTagColorSpace = 0x001E;
constexpr uint16_t kNikonTagISOInfo = 0x0025;
constexpr uint16_t kNikonTagLensType = 0x0083;
constexpr uint16_t kNikonTagLens = 0x0084;
constexpr uint16_t kNikonTagCurve = 0x008C;
constexpr uint16_t kNikonTagCompression = 0x0093;
constexpr uint16_t kNikonTagLinearization = 0x0096;
constexpr uint16_t kNikonTagShutterCount = 0x00A7;
constexpr uint16_t kNikonTagValue304 = 0x0304;
constexpr uint16_t kNikonTagCapture = 0x0E01;

// The entry with a null name ends the list, so new names go in front of it.
const RavZTiffExifTagName kNikonTagNames[] = {
    {0x0001, "MakerNoteVersion"}, {0x0002, "ISO"},           {0x0011, "PreviewIFD"},           {0x000C, "WB_RBLevels"},   {0x001D, "SerialNumber"},
    {0x001E, "ColorSpace"},       {0x0025, "ISOInfo"},       {0x0083, "LensType"},      {0x0084, "Lens"},
    {0x008C, "NEFCurve1"},        {0x0093, "NEFCompression"}, {0x0096, "NEFLinearizationTable"},
    {0x0097, "ColorBalance"},     {0x00A7, "ShutterCount"},  {0x0304, "PaddedRowLimit"},
    {0x0E01, "NikonCaptureData"}, {0, nullptr},
};

constexpr uint16_t kNikonTagColorBalance = 0x0097;
// GetSerialNumber falls back on this tag; the key for the colour balance is taken from tag 0x001D
// alone.
constexpr uint16_t kNikonTagSerialOld = 0x00A0;

// The key tables of the colour balance's scrambling: the first indexed by
// the serial key, the second by the shutter count's key.
constexpr uint8_t kNikonBalanceSerialKeys[256] = {
    0xc1, 0xbf, 0x6d, 0x0d, 0x59, 0xc5, 0x13, 0x9d, 0x83, 0x61, 0x6b, 0x4f, 0xc7, 0x7f, 0x3d, 0x3d,
    0x53, 0x59, 0xe3, 0xc7, 0xe9, 0x2f, 0x95, 0xa7, 0x95, 0x1f, 0xdf, 0x7f, 0x2b, 0x29, 0xc7, 0x0d,
    0xdf, 0x07, 0xef, 0x71, 0x89, 0x3d, 0x13, 0x3d, 0x3b, 0x13, 0xfb, 0x0d, 0x89, 0xc1, 0x65, 0x1f,
    0xb3, 0x0d, 0x6b, 0x29, 0xe3, 0xfb, 0xef, 0xa3, 0x6b, 0x47, 0x7f, 0x95, 0x35, 0xa7, 0x47, 0x4f,
    0xc7, 0xf1, 0x59, 0x95, 0x35, 0x11, 0x29, 0x61, 0xf1, 0x3d, 0xb3, 0x2b, 0x0d, 0x43, 0x89, 0xc1,
    0x9d, 0x9d, 0x89, 0x65, 0xf1, 0xe9, 0xdf, 0xbf, 0x3d, 0x7f, 0x53, 0x97, 0xe5, 0xe9, 0x95, 0x17,
    0x1d, 0x3d, 0x8b, 0xfb, 0xc7, 0xe3, 0x67, 0xa7, 0x07, 0xf1, 0x71, 0xa7, 0x53, 0xb5, 0x29, 0x89,
    0xe5, 0x2b, 0xa7, 0x17, 0x29, 0xe9, 0x4f, 0xc5, 0x65, 0x6d, 0x6b, 0xef, 0x0d, 0x89, 0x49, 0x2f,
    0xb3, 0x43, 0x53, 0x65, 0x1d, 0x49, 0xa3, 0x13, 0x89, 0x59, 0xef, 0x6b, 0xef, 0x65, 0x1d, 0x0b,
    0x59, 0x13, 0xe3, 0x4f, 0x9d, 0xb3, 0x29, 0x43, 0x2b, 0x07, 0x1d, 0x95, 0x59, 0x59, 0x47, 0xfb,
    0xe5, 0xe9, 0x61, 0x47, 0x2f, 0x35, 0x7f, 0x17, 0x7f, 0xef, 0x7f, 0x95, 0x95, 0x71, 0xd3, 0xa3,
    0x0b, 0x71, 0xa3, 0xad, 0x0b, 0x3b, 0xb5, 0xfb, 0xa3, 0xbf, 0x4f, 0x83, 0x1d, 0xad, 0xe9, 0x2f,
    0x71, 0x65, 0xa3, 0xe5, 0x07, 0x35, 0x3d, 0x0d, 0xb5, 0xe9, 0xe5, 0x47, 0x3b, 0x9d, 0xef, 0x35,
    0xa3, 0xbf, 0xb3, 0xdf, 0x53, 0xd3, 0x97, 0x53, 0x49, 0x71, 0x07, 0x35, 0x61, 0x71, 0x2f, 0x43,
    0x2f, 0x11, 0xdf, 0x17, 0x97, 0xfb, 0x95, 0x3b, 0x7f, 0x6b, 0xd3, 0x25, 0xbf, 0xad, 0xc7, 0xc5,
    0xc5, 0xb5, 0x8b, 0xef, 0x2f, 0xd3, 0x07, 0x6b, 0x25, 0x49, 0x95, 0x25, 0x49, 0x6d, 0x71, 0xc7,
};
constexpr uint8_t kNikonBalanceCountKeys[256] = {
    0xa7, 0xbc, 0xc9, 0xad, 0x91, 0xdf, 0x85, 0xe5, 0xd4, 0x78, 0xd5, 0x17, 0x46, 0x7c, 0x29, 0x4c,
    0x4d, 0x03, 0xe9, 0x25, 0x68, 0x11, 0x86, 0xb3, 0xbd, 0xf7, 0x6f, 0x61, 0x22, 0xa2, 0x26, 0x34,
    0x2a, 0xbe, 0x1e, 0x46, 0x14, 0x68, 0x9d, 0x44, 0x18, 0xc2, 0x40, 0xf4, 0x7e, 0x5f, 0x1b, 0xad,
    0x0b, 0x94, 0xb6, 0x67, 0xb4, 0x0b, 0xe1, 0xea, 0x95, 0x9c, 0x66, 0xdc, 0xe7, 0x5d, 0x6c, 0x05,
    0xda, 0xd5, 0xdf, 0x7a, 0xef, 0xf6, 0xdb, 0x1f, 0x82, 0x4c, 0xc0, 0x68, 0x47, 0xa1, 0xbd, 0xee,
    0x39, 0x50, 0x56, 0x4a, 0xdd, 0xdf, 0xa5, 0xf8, 0xc6, 0xda, 0xca, 0x90, 0xca, 0x01, 0x42, 0x9d,
    0x8b, 0x0c, 0x73, 0x43, 0x75, 0x05, 0x94, 0xde, 0x24, 0xb3, 0x80, 0x34, 0xe5, 0x2c, 0xdc, 0x9b,
    0x3f, 0xca, 0x33, 0x45, 0xd0, 0xdb, 0x5f, 0xf5, 0x52, 0xc3, 0x21, 0xda, 0xe2, 0x22, 0x72, 0x6b,
    0x3e, 0xd0, 0x5b, 0xa8, 0x87, 0x8c, 0x06, 0x5d, 0x0f, 0xdd, 0x09, 0x19, 0x93, 0xd0, 0xb9, 0xfc,
    0x8b, 0x0f, 0x84, 0x60, 0x33, 0x1c, 0x9b, 0x45, 0xf1, 0xf0, 0xa3, 0x94, 0x3a, 0x12, 0x77, 0x33,
    0x4d, 0x44, 0x78, 0x28, 0x3c, 0x9e, 0xfd, 0x65, 0x57, 0x16, 0x94, 0x6b, 0xfb, 0x59, 0xd0, 0xc8,
    0x22, 0x36, 0xdb, 0xd2, 0x63, 0x98, 0x43, 0xa1, 0x04, 0x87, 0x86, 0xf7, 0xa6, 0x26, 0xbb, 0xd6,
    0x59, 0x4d, 0xbf, 0x6a, 0x2e, 0xaa, 0x2b, 0xef, 0xe6, 0x78, 0xb6, 0x4e, 0xe0, 0x2f, 0xdc, 0x7c,
    0xbe, 0x57, 0x19, 0x32, 0x7e, 0x2a, 0xd0, 0xb8, 0xba, 0x29, 0x00, 0x3c, 0x52, 0x7d, 0xa8, 0x49,
    0x3b, 0x2d, 0xeb, 0x25, 0x49, 0xfa, 0xa3, 0xaa, 0x39, 0xa7, 0xc5, 0xa7, 0x50, 0x11, 0x36, 0xfb,
    0xc6, 0x67, 0x4a, 0xf5, 0xa5, 0x12, 0x65, 0x7e, 0xb0, 0xdf, 0xaf, 0x4e, 0xb3, 0x61, 0x7f, 0x2f,
};

// Where a colour-balance version keeps its four levels, in which order, and
// from which byte the value is scrambled (-1: stored plain).
enum class NikonLevelOrder : uint8_t { kRBGG, kRGGB, kRGBG, kGRBG };
// Both places are byte offsets from the start of the tag's value, with the four version digits
// counted in. The levels are four 16-bit words, so 8 bytes must follow levelsAt.
struct NikonBalanceLayout {
  int32_t scrambledFrom;
  int32_t levelsAt;
  NikonLevelOrder order;
};

// The versions whose layout no public description gives (0101, 0218 and
// later, the 04xx to 08xx of other camera lines): a stand-in that finds no
// balance there.
int16_t NikonColorBalance_stub() { return -1; }

// The version is four ASCII digits: "0209" gives major 2 and minor 9. When the answer is false,
// out is left as it was.
bool NikonBalanceLayoutOf(const uint8_t version[4], NikonBalanceLayout& out) {
  auto digit = [&](int i) { return version[i] >= '0' && version[i] <= '9' ? version[i] - '0' : -1; };
  if (version[0] != '0' || digit(1) < 0 || digit(2) < 0 || digit(3) < 0) return false;
  const int32_t major = digit(1), minor = digit(2) * 10 + digit(3);
  if (major == 1) {
    if (minor == 0) out = {-1, 72, NikonLevelOrder::kRBGG};
    else if (minor == 2) out = {-1, 10, NikonLevelOrder::kRGGB};
    else if (minor == 3) out = {-1, 20, NikonLevelOrder::kRGBG};
    else return false;
    return true;
  }
  if (major != 2) return false;
  // The order of these tests matters: 5 and 9 have layouts of their own and must be caught before
  // the general case below 11, which then covers 0 to 4, 6 to 8 and 10.
  if (minor == 5) out = {4, 18, NikonLevelOrder::kRGGB};
  else if (minor == 9 || minor == 12 || minor == 14) out = {284, 294, NikonLevelOrder::kGRBG};
  else if (minor < 11) out = {284, 290, NikonLevelOrder::kRGGB};
  else if (minor == 11) out = {284, 300, NikonLevelOrder::kGRBG};
  else if (minor == 13) out = {284, 294, NikonLevelOrder::kRGGB};
  else if (minor >= 15 && minor <= 17) out = {284, 288, NikonLevelOrder::kGRBG};
  else return false;
  return true;
}

// The end is exclusive, so the byte at end - 1 is read to prove that the storage really reaches
// that far. This moves the storage's position.
bool NikonLastByteReadable(RavZStorage* storage, int64_t end) {
  if (end < 1 || end - 1 > RAVZ_STG_MAX) return false;
  if (RavZStorage::SeekTo(storage, static_cast<LONG>(end - 1), RAVZ_SEEK_SET) != 0) return false;
  uint8_t b = 0;
  return RavZStorage::ReadData(storage, &b, 1) == 0;
}

struct NikonModelName {
  int32_t code;
  const char* text;
};
// The whole text must match, so the trailing blank of some names counts. The codes are compared as
// numbers and ranges further down (15 to 25 in GetExposureGainFactor, for example), so an existing
// code cannot be renumbered without changing those tests.
constexpr NikonModelName kNikonModels[] = {
    {0, "NIKON D1 "},      {1, "NIKON D1X"},     {2, "NIKON D1H"},      {3, "NIKON D2X"},   {4, "NIKON D2H"},
    {5, "NIKON D100 "},    {6, "NIKON D70"},     {7, "NIKON D2Hs"},     {8, "NIKON D50"},   {9, "NIKON D70s"},
    {10, "NIKON D200"},    {11, "NIKON D2Xs"},   {12, "NIKON D80"},     {13, "NIKON D40"},  {14, "NIKON D40X"},
    {15, "NIKON D3"},      {16, "NIKON D300"},   {17, "NIKON D60"},     {18, "NIKON D700"}, {19, "NIKON D90"},
    {20, "NIKON D3X"},     {21, "NIKON D5000"},  {22, "NIKON D300S"},   {23, "NIKON D3000"}, {24, "NIKON D3S"},
    {25, "NIKON D3100"},   {100, "E5000"},       {101, "E5700"},        {102, "E8700"},     {103, "E5400"},
    {104, "E8400"},        {105, "E8800"},       {106, "COOLPIX P6000"},
};

// Reads two bytes without a range check; the caller must have made sure that they are there.
uint32_t NikonWord(const uint8_t* p, bool bigEndian) {
  return bigEndian ? (static_cast<uint32_t>(p[0]) << 8 | p[1]) : (static_cast<uint32_t>(p[1]) << 8 | p[0]);
}

// The note's own TIFF header lies 10 bytes into the value; the short header
// is 8 bytes long.
constexpr int32_t kNikonOwnTiffHeaderAt = 10;
constexpr int32_t kNikonShortHeaderSize = 8;
constexpr uint16_t kNikonMakerNoteTag = 37500;
constexpr uint16_t kNikonTagPreviewStart = 0x0201;
constexpr uint16_t kNikonTagPreviewLength = 0x0202;

// The preview IFD's offset of tag 17: one LONG or IFD value (held in native
// order as every value), not 0.
bool NikonPreviewOffset(const RavZTiffExifTag* t, uint32_t& offset) {
  // A null tag is accepted, so the result of FindTagPointer can be passed in directly.
  if (t == nullptr || t->GetCount() != 1 || (t->GetType() != RAVZ_TIFF_LONG && t->GetType() != 13)) return false;
  return t->GetValueBytes().readAt(0, RavZByteOrderDetail::kNative, offset) && offset != 0;
}

// Stores a one-value offset tag of the given type (LONG or IFD).
int16_t NikonSetOffsetTag(RavZTiffExifIFD& ifd, uint16_t number, uint16_t type, uint32_t value) {
  // The 12 bytes of a TIFF directory entry in big-endian order: number, type, a count of 1, value.
  // Tag 17 of type 4 with value 0x1234 becomes 00 11 00 04 00 00 00 01 00 00 12 34. Building the
  // entry by hand lets the caller keep the tag's type, LONG or IFD.
  const uint8_t entry[12] = {static_cast<uint8_t>(number >> 8), static_cast<uint8_t>(number),
                             static_cast<uint8_t>(type >> 8),   static_cast<uint8_t>(type),
                             0, 0, 0, 1,
                             static_cast<uint8_t>(value >> 24), static_cast<uint8_t>(value >> 16),
                             static_cast<uint8_t>(value >> 8),  static_cast<uint8_t>(value)};
  RavZTiffExifTag tag;
  if (tag.ReadEntry(RavZByteView(entry, sizeof entry), 0, true) != 0) return -1;
  return ifd.SetTag(tag);
}

}  // namespace

RavZTiffExifNikon::RavZTiffExifNikon() { SetTagNameTable(nullptr); }
RavZTiffExifNikon::RavZTiffExifNikon(const RavZTiffExif& plain) : RavZTiffExifWithMakerNote(plain) {
  SetTagNameTable(nullptr);
}
RavZTiffExifNikon::RavZTiffExifNikon(const RavZTiffExifNikon& other) = default;

// Null stands for this class's own names, which is how the constructors install them.
int16_t RavZTiffExifNikon::SetTagNameTable(const RavZTiffExifTagName* table) {
  return RavZTiffExifWithMakerNote::SetTagNameTable(table != nullptr ? table : kNikonTagNames);
}

// Needs m_form, so CheckMakerNoteHeader has to have run on the note before. In the own-header form
// offsets count from the TIFF header inside the value: a value at 1000 with a TIFF base of 0 gives
// 1010. The other forms count from the file's TIFF base. A sum beyond the 32-bit range is held at
// the largest value instead of turning negative.
int32_t RavZTiffExifNikon::GetMakerNoteOffsetBase(int32_t tiffBase, uint32_t valuePosition) const {
  if (m_form != NoteForm::kOwnHeader) return tiffBase;
  const int64_t base = static_cast<int64_t>(tiffBase) + valuePosition + kNikonOwnTiffHeaderAt;
  return base > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<int32_t>(base);
}

// Copies the tag's value bytes. The vector is emptied first, so after false it holds nothing from
// an earlier call.
bool RavZTiffExifNikon::NoteBytes(uint16_t tag, std::vector<uint8_t>& out) const {
  out.clear();
  RavZTiffExifTag t;
  if (GetMakerNoteTag(&t, tag) != 0 || !t.HasValueBytes()) return false;
  const RavZByteView bytes = t.GetValueBytes();
  out.assign(bytes.data(), bytes.data() + bytes.size());
  return true;
}

// Returns null when the memory cannot be had.
RavZTiffExif* RavZTiffExifNikon::Dup() const { return new (std::nothrow) RavZTiffExifNikon(*this); }

RavZTiffExifNikon* RavZTiffExifNikon::Cast(RavZTiffExif* exif) {
  if (!exif || exif->GetClassType() != kClassType) return nullptr;
  return dynamic_cast<RavZTiffExifNikon*>(exif);
}

// Returns where the note's IFD starts within the value, or -1. On success it also records the form
// and byte order that the offset base, the header writer and the preview code work with; a failed
// check leaves them unchanged.
int32_t RavZTiffExifNikon::CheckMakerNoteHeader(const uint8_t* bytes, int32_t length) {
  if (!bytes || length < 2) return -1;
  const RavZByteView value(bytes, static_cast<uint64_t>(length));
  // Six bytes are compared, so the zero behind the name has to be there too. The byte after it
  // tells the forms apart: 1 means the short header, any other value the note's own TIFF header.
  const bool nikon = length >= 8 && std::memcmp(bytes, "Nikon", 6) == 0;
  if (nikon && bytes[6] != 1) {
    // 10 bytes up to the TIFF header, 8 for that header and 2 for an entry count.
    if (length < 20) return -1;
    const bool big = bytes[10] == 'M' && bytes[11] == 'M';
    if (!big && !(bytes[10] == 'I' && bytes[11] == 'I')) return -1;
    uint32_t at = 0;
    if (!value.readAt(14, big ? RavZByteOrder::Big : RavZByteOrder::Little, at)) return -1;
    // The length is at least 20 here, so the subtraction cannot wrap. With the usual IFD offset of
    // 8 the result is 10 + 8 = 18.
    if (at > static_cast<uint32_t>(length) - kNikonOwnTiffHeaderAt) return -1;
    m_form = NoteForm::kOwnHeader;
    m_noteBigEndian = big;
    m_version[0] = bytes[6];
    m_version[1] = bytes[7];
    return static_cast<int32_t>(kNikonOwnTiffHeaderAt + at);
  }
  // The short header and the bare IFD: no order is written, the IFD's is
  // the file's, or the other one when only that one reads.
  const int32_t at = nikon ? kNikonShortHeaderSize : 0;
  // The file's own order comes first, so it wins when the IFD looks plausible in both.
  for (const bool big : {IsBigEndian(), !IsBigEndian()}) {
    if (!PlausibleNoteIFD(value, static_cast<uint64_t>(at), big)) continue;
    m_form = nikon ? NoteForm::kShortHeader : NoteForm::kBare;
    m_noteBigEndian = big;
    return at;
  }
  return -1;
}

// The size of the header as it is written, not as it was read: the own-header form gets 18 bytes
// even if the note read had its IFD further back.
int32_t RavZTiffExifNikon::GetMakerNoteHeaderSize() const {
  switch (m_form) {
    case NoteForm::kOwnHeader: return kNikonOwnTiffHeaderAt + 8;
    case NoteForm::kShortHeader: return kNikonShortHeaderSize;
    case NoteForm::kBare: break;
  }
  return 0;
}

// The destination must have room for GetMakerNoteHeaderSize bytes. The bare form has no header, so
// nothing is written and the call still succeeds.
int16_t RavZTiffExifNikon::MakeMakerNoteHeader(uint8_t* destination) {
  if (!destination) return -1;
  if (m_form == NoteForm::kShortHeader) {
    const uint8_t head[kNikonShortHeaderSize] = {'N', 'i', 'k', 'o', 'n', 0, 1, 0};
    std::memcpy(destination, head, sizeof head);
    return 0;
  }
  if (m_form != NoteForm::kOwnHeader) return 0;
  // The note's own TIFF header in the order its entries are written: the
  // note IFD right behind it.
  const bool big = m_noteBigEndian;
  // The last eight bytes are 4D 4D 00 2A 00 00 00 08 in big-endian order and 49 49 2A 00 08 00 00
  // 00 in little-endian order. The offset 8 is what puts the IFD right behind the header, as the
  // size of 18 promises.
  const uint8_t head[kNikonOwnTiffHeaderAt + 8] = {'N', 'i', 'k', 'o', 'n', 0, m_version[0], m_version[1], 0, 0,
                                                   static_cast<uint8_t>(big ? 'M' : 'I'),
                                                   static_cast<uint8_t>(big ? 'M' : 'I'),
                                                   static_cast<uint8_t>(big ? 0 : 42),
                                                   static_cast<uint8_t>(big ? 42 : 0),
                                                   static_cast<uint8_t>(big ? 0 : 8), 0, 0,
                                                   static_cast<uint8_t>(big ? 8 : 0)};
  std::memcpy(destination, head, sizeof head);
  return 0;
}

// --- Attaching, the preview IFD and writing -------------------------------------------------------

int16_t RavZTiffExifNikon::AttachMakerNote(RavZStorage* storage) {
  // The preview is taken again whatever the status, from the note that is held now, and the base
  // class's status is passed on unchanged.
  const int16_t st = RavZTiffExifWithMakerNote::AttachMakerNote(storage);
  TakePreview();
  return st;
}

int16_t RavZTiffExifNikon::ReadMakerNoteIFD(RavZStorage* storage, bool bigEndian, int32_t offsetBase, bool tolerant,
                                            uint32_t displacement, bool loadValues) {
  const int16_t st =
      RavZTiffExifWithMakerNote::ReadMakerNoteIFD(storage, bigEndian, offsetBase, tolerant, displacement, loadValues);
  if (st == 0) TakePreview();
  return st;
}

// Fills the preview IFD and its JPEG from the note value's bytes in memory, without going back to
// the storage. Both are emptied first and stay empty at every early return, which
// SerializeMakerNote takes as a note without a preview.
void RavZTiffExifNikon::TakePreview() {
  m_previewIFD.RemoveAllTags();
  m_previewJpeg.clear();
  // Only the own-header form's offsets count from a place inside the value;
  // the older forms carry no preview.
  const RavZTiffExifTag* note = FindListTag(RAVZ_IFDLIST_EXIF, 0, kNikonMakerNoteTag);
  uint32_t offset = 0;
  if (m_form != NoteForm::kOwnHeader || note == nullptr || !note->HasValueBytes() ||
      !NikonPreviewOffset(m_noteIFD.FindTagPointer(kNikonTagPreview), offset))
    return;
  const RavZByteView value = note->GetValueBytes();
  // An offset of 200 means byte 210 of the value. The two bytes added in the test below are the
  // IFD's entry count.
  const uint64_t at = kNikonOwnTiffHeaderAt + static_cast<uint64_t>(offset);
  if (value.size() > 0x7FFFFFFFu || at + 2 > value.size()) return;
  RavZStorageMemBrowse memory(value.data(), static_cast<LONG>(value.size()));
  RavZTiffExifIFD ifd;
  // The base of 10 makes offsets inside the preview IFD count from the note's TIFF header too,
  // just like the offset that led here.
  if (RavZTiffExifIFD::SeekAbsolute(&memory, at) != 0 ||
      ifd.Read(&memory, m_noteBigEndian, kNikonOwnTiffHeaderAt, true, 0, true, 256) != 0)
    return;
  // The JPEG the IFD locates, when it lies inside the note.
  int32_t start = 0, length = 0;
  const RavZTiffExifTag* s = ifd.FindTagPointer(kNikonTagPreviewStart);
  const RavZTiffExifTag* n = ifd.FindTagPointer(kNikonTagPreviewLength);
  RavZByteView jpeg;
  // The start goes through uint32_t before it is widened. A negative int32_t would otherwise be
  // sign-extended and could wrap back into range when 10 is added; this way trySub sees a large
  // offset and refuses it.
  if (s != nullptr && n != nullptr && s->GetValue(start, 0) == 0 && n->GetValue(length, 0) == 0 && length > 0 &&
      value.trySub(kNikonOwnTiffHeaderAt + static_cast<uint64_t>(static_cast<uint32_t>(start)),
                   static_cast<uint32_t>(length), jpeg)) {
    m_previewJpeg.assign(jpeg.data(), jpeg.data() + jpeg.size());
  } else {
    // Without its JPEG the IFD must not keep these tags, since the written note would then carry
    // an offset and a length for bytes it does not hold.
    ifd.DeleteEveryTag(kNikonTagPreviewStart);
    ifd.DeleteEveryTag(kNikonTagPreviewLength);
  }
  CopyWrittenIFD(ifd, m_previewIFD);
}

// Writes the note as header, note IFD, preview IFD and JPEG, in that order. The sizes are worked
// out first because the offsets have to be stored in the tags before anything is serialized; the
// real sizes are then checked against them.
int16_t RavZTiffExifNikon::SerializeMakerNote(RavZBufferINT8U& out, int32_t delta) {
  const int32_t h = GetMakerNoteHeaderSize();
  RavZTiffExifIFD note;
  CopyWrittenNoteIFD(note);
  // The scan IFD is not carried (its entries are not kept), so its offset
  // would lead to bytes the written note does not hold.
  note.DeleteEveryTag(kNikonTagScanIFD);
  // Positions within the note; each offset written is one minus delta.
  const int64_t previewAt = h + note.GetWrittenSize();
  RavZTiffExifIFD preview;
  int64_t jpegAt = 0;
  const RavZTiffExifTag* previewTag = note.FindTagPointer(kNikonTagPreview);
  if (previewTag != nullptr && m_previewIFD.GetTagCount() > 0) {
    const uint16_t type = static_cast<uint16_t>(previewTag->GetType());
    // Replacing the value of a tag that is already there does not change the IFD's size, so
    // previewAt stays valid. With an 18-byte header, a 500-byte note IFD and a delta of 10, the
    // preview lies at 518 and 508 is stored.
    if (NikonSetOffsetTag(note, kNikonTagPreview, type, static_cast<uint32_t>(previewAt) - static_cast<uint32_t>(delta)) != 0)
      return -1;
    // Works on a copy, so the offsets made for this output do not end up in the object's own
    // preview IFD.
    preview.Assign(m_previewIFD);
    jpegAt = previewAt + preview.GetWrittenSize();
    if (!m_previewJpeg.empty()) {
      RavZTiffExifTag tag;
      // A JPEG is kept only when TakePreview found both tags, so these calls replace entries
      // rather than add them, and jpegAt, measured just before, still holds.
      if (tag.SetLONGValue(kNikonTagPreviewStart, static_cast<uint32_t>(jpegAt) - static_cast<uint32_t>(delta)) != 0 ||
          preview.SetTag(tag) != 0 ||
          tag.SetLONGValue(kNikonTagPreviewLength, static_cast<uint32_t>(m_previewJpeg.size())) != 0 ||
          preview.SetTag(tag) != 0)
        return -1;
    }
  } else {
    // Without the preview IFD its offset would lead into the note's own bytes.
    note.DeleteEveryTag(kNikonTagPreview);
  }
  RavZBufferINT8U noteBytes, previewBytes;
  // The subtraction is meant modulo 2^32: a delta of 10 and a header of 18 give 0xFFFFFFF8, that
  // is minus 8. It accounts for the IFD's bytes starting h bytes into the note.
  int16_t st = note.Serialize(noteBytes, m_noteBigEndian, static_cast<uint32_t>(delta) - static_cast<uint32_t>(h), true, 0);
  if (st != 0) return st;
  if (preview.GetTagCount() > 0) {
    // The preview's offset is already stored in the note, so a size other than the one predicted
    // would make it point to the wrong place. The write fails instead.
    if (h + static_cast<int64_t>(noteBytes.GetValidCount()) != previewAt) return -1;
    st = preview.Serialize(previewBytes, m_noteBigEndian,
                           static_cast<uint32_t>(delta) - static_cast<uint32_t>(previewAt), true, 0);
    if (st != 0) return st;
    if (previewAt + static_cast<int64_t>(previewBytes.GetValidCount()) != jpegAt) return -1;
  }
  // The JPEG is written only along with the IFD that locates it.
  const size_t jpegBytes = preview.GetTagCount() > 0 ? m_previewJpeg.size() : 0;
  const int64_t total = h + static_cast<int64_t>(noteBytes.GetValidCount()) + previewBytes.GetValidCount() +
                        static_cast<int64_t>(jpegBytes);
  // Alloc takes a 32-bit count, so the total is tested before it is narrowed.
  if (total <= 0 || total > 0x7FFFFFFF) return -1;
  if (out.Alloc(static_cast<int32_t>(total), true) == nullptr) return -1;
  st = MakeMakerNoteHeader(out.GetAt(0));
  if (st != 0) return st;
  // The bare form has h = 0, and the IFD then starts at the first byte.
  uint8_t* p = out.GetAt(0) + h;
  p = std::copy_n(noteBytes.GetAt(0), noteBytes.GetValidCount(), p);
  if (previewBytes.GetValidCount() > 0) p = std::copy_n(previewBytes.GetAt(0), previewBytes.GetValidCount(), p);
  if (jpegBytes > 0) std::copy_n(m_previewJpeg.data(), jpegBytes, p);
  return 0;
}

// The preview, the form and the version are taken over only from another object of this class.
// With any other source the base part is copied and these members keep their values.
int16_t RavZTiffExifNikon::Copy(const RavZTiffExifWithMakerNote& other) {
  if (this == &other) return 0;
  const int16_t st = RavZTiffExifWithMakerNote::Copy(other);
  if (st != 0) return st;
  if (const auto* nikon = dynamic_cast<const RavZTiffExifNikon*>(&other)) {
    m_form = nikon->m_form;
    m_version[0] = nikon->m_version[0];
    m_version[1] = nikon->m_version[1];
    m_previewIFD.Assign(nikon->m_previewIFD);
    m_previewJpeg = nikon->m_previewJpeg;
  }
  return 0;
}

// --- Model and raw image ------------------------------------------------------------------------

int32_t RavZTiffExifNikon::ModelCodeOf(const char* model) {
  if (!model) return -1;
  for (const NikonModelName& m : kNikonModels)
    if (std::strcmp(model, m.text) == 0) return m.code;
  return -1;
}

// -1 stands for a missing or unknown model. It lies outside the codes and ranges tested in this
// class, so such a camera gets the general treatment.
int32_t RavZTiffExifNikon::GetModelCode() const {
  RavZString model;
  if (GetModel(model, 0) != 0) return -1;
  return ModelCodeOf(model);
}

// Searches from the last SubIFD to the first for one whose data is uncompressed (1) or in Nikon's
// own compression (34713), so the later one wins when several qualify. With fewer than two SubIFDs
// there is nothing to choose and the index is 0.
int32_t RavZTiffExifNikon::GetRawSubIFDIndex() const {
  const int32_t count = GetSubIFDCount();
  if (count < 2) return 0;
  for (int32_t i = count - 1; i >= 0; --i) {
    const int32_t c = GetSubIFDCompression(i);
    if (c == 1 || c == 34713) return i;
  }
  // No SubIFD has a known compression: model code 6 uses the second, the others the first.
  return GetModelCode() == 6 ? 1 : 0;
}

// Uncompressed data gives 0 for 12 bits and 4 for 14. Compressed data gives 3 or 6 for type 3 and
// 2 or 5 for type 4, the higher number being the 14-bit one; type 1 gives 1 when its rows are
// padded and 2 otherwise. -1 means a form that is not known, -2 the special case of three models
// below.
int32_t RavZTiffExifNikon::GetRawDataKind() const {
  const int32_t n = GetRawSubIFDIndex();
  const int32_t bits = GetSubIFDBitsPerSample(n);
  const int32_t compression = GetSubIFDCompression(n);
  // A compression of -1 is treated like uncompressed data.
  if (compression == 1 || compression == -1) {
    if (bits == 12) return 0;
    if (bits == 14) return 4;
    return -1;
  }
  if (compression != 34713) return -1;
  RavZBufferINT32U strips;
  if (GetSubIFDStripOffsets(strips, n) != 0 || strips.GetValidCount() != 1) return -1;
  int32_t type = -1;
  if (GetMakerNoteTagLong(type, 0, kNikonTagCompression) != 0) type = -1;
  // The type is missing or is none of the three known ones. It then counts as type 1, except for
  // model codes 15, 16 and 22 when the note has no capture tag, which end with -2.
  if (type != 1 && type != 3 && type != 4) {
    const int32_t model = GetModelCode();
    RavZTiffExifTag capture;
    if ((model == 15 || model == 16 || model == 22) && GetMakerNoteTag(&capture, kNikonTagCapture) != 0) return -2;
    type = 1;
  }
  if (type == 3) return bits == 14 ? 6 : 3;
  if (type == 4) return bits == 14 ? 5 : 2;
  // Type 1: rows padded to 16-byte groups of ten samples when the strip
  // holds exactly that many bytes and the camera's limit value allows.
  RavZBufferINT32U counts;
  const int32_t width = GetSubIFDImageWidth(n), height = GetSubIFDImageLength(n);
  // GetValue304 answers -1 for a missing tag, so a note without it fails this test and its data is
  // not taken as padded.
  if (GetValue304() > 199 && width > 0 && height > 0 && GetSubIFDStripByteCounts(counts, n) == 0 &&
      counts.GetValidCount() == 1) {
    // Ten 12-bit samples fill 15 bytes and the 16th is padding. A width of 3040 gives a line of
    // 4560 bytes, 304 groups and 4864 padded bytes; with 2014 rows the strip must hold exactly
    // 9796096 bytes.
    const int64_t line = (static_cast<int64_t>(width) * 12 + 7) / 8;
    const int64_t padded = static_cast<int64_t>(height) * ((line + 14) / 15) * 16;
    if (padded == static_cast<int64_t>(counts[0])) return 1;
  }
  return 2;
}

// The product of a gain fixed by the model and a factor for the ISO expansion. Models outside
// codes 15 to 25, unknown ones included, have a gain of 1.
double RavZTiffExifNikon::GetExposureGainFactor() const {
  const int32_t model = GetModelCode();
  double gain = 1.0;
  if (model >= 15 && model <= 25) {
    gain = 2.0;
    if (model == 17) gain = 1.0;
    if (model == 23) gain = std::sqrt(2.0);
    if (model == 24) gain = std::pow(2.0, 0.67);
  }
  // The ISO expansion of the ISO information (tag 37, bytes 4 and 5,
  // big-endian in notes of either order) lowers the exposure for the "Hi"
  // settings; bytes 1 and 2 must be zero (no other layout is known).
  double factor = 1.0;
  std::vector<uint8_t> info;
  if (NoteBytes(kNikonTagISOInfo, info) && info.size() >= 6 && info[1] == 0 && info[2] == 0) {
    const uint32_t expansion = NikonWord(info.data() + 4, true);
    // The factors are about a third, a half, two thirds and a whole stop down. Code 23 with 0x102
    // comes to 1.4142 * 0.7071, which is close to 1. Other expansion values leave the gain alone.
    switch (expansion) {
      case 0x101: factor = 0.7937; break;
      case 0x102: factor = 0.7071; break;
      case 0x103: factor = 0.627; break;
      case 0x104: factor = 0.5; break;
      default: break;
    }
  }
  return gain * factor;
}

// Gives multipliers relative to a green of 1, from tag 151 or else from tag 12. The three outputs
// are set only when the result is 0.
int16_t RavZTiffExifNikon::GetWBScales(double& red, double& blue, double& green) const {
  // The colour balance of tag 151 first: where a note has both, its levels
  // are the ones the camera developed with (the peer decoders take them too).
  std::vector<uint8_t> balance;
  uint16_t levels[3] = {};
  const bool hasBalance = NoteBytes(kNikonTagColorBalance, balance);
  if (hasBalance && ColorBalanceLevels(balance.data(), balance.size(), GetMakerNoteByteOrder(),
                                       GetColorBalanceSerialKey(), GetShutterCount(), levels)) {
    // ColorBalanceLevels refuses a green of zero, so the division is defined. Levels of 512, 256
    // and 384 give red 2.0 and blue 1.5.
    red = static_cast<double>(levels[0]) / levels[1];
    blue = static_cast<double>(levels[2]) / levels[1];
    green = 1.0;
    return 0;
  }
  RavZTiffExifTag t;
  double r = 0, b = 0;
  // Tag 12 holds red and then blue, already as ratios to green. The finite test drops infinities,
  // which pass the test for being positive.
  if (GetMakerNoteTag(&t, kNikonTagWBLevels) == 0 && t.GetCount() >= 2 && t.GetDoubleValue(r, 0) == 0 &&
      t.GetDoubleValue(b, 1) == 0 && r > 0 && b > 0 && std::isfinite(r) && std::isfinite(b)) {
    red = r;
    blue = b;
    // The D1 stores its levels before the model's channel factors: the
    // multipliers are red x 256/527 and blue x 256/317.
    if (GetModelCode() == kNikonModelD1) {
      // A stored red of 2.0 becomes about 0.97 here.
      red *= kNikonD1RedFactor;
      blue *= kNikonD1BlueFactor;
    }
    green = 1.0;
    return 0;
  }
  NikonBalanceLayout layout{};
  if (!hasBalance) return -1;
  if (balance.size() >= 4 && !NikonBalanceLayoutOf(balance.data(), layout)) return NikonColorBalance_stub();
  return -1;
}

// The key is the serial number's low byte. -1 means that the tag is missing, and
// ColorBalanceLevels then refuses a scrambled balance; a serial that is no plain number gets a
// fixed key instead.
int32_t RavZTiffExifNikon::GetColorBalanceSerialKey() const {
  RavZTiffExifTag t;
  RavZString text;
  if (GetMakerNoteTag(&t, kNikonTagSerial) != 0) return -1;
  if (t.GetASCII(text) != 0) return 0x60;
  const char* p = text;
  uint32_t low = 0;
  bool digits = p != nullptr && *p != 0;
  for (; digits && *p; ++p) {
    if (*p < '0' || *p > '9') digits = false;
    // Masking at every step gives the same low byte as the whole number would, so a serial of any
    // length cannot overflow. "3001234" gives 146.
    low = (low * 10 + static_cast<uint32_t>(*p - '0')) & 0xFF;
  }
  if (digits) return static_cast<int32_t>(low);
  // A serial that is no number: the D50's key, else the common one.
  RavZString model;
  if (GetModel(model, 0) == 0) {
    // "D50" at the text's end, as a word of its own.
    const std::string m(static_cast<const char*>(model));
    const size_t n = m.size();
    if (n >= 3 && m.compare(n - 3, 3, "D50") == 0) {
      // The cast to unsigned char is needed because isalnum is undefined for negative char values.
      // A text of just three letters counts as having a blank in front. "NIKON D50" matches,
      // "XD50" does not.
      const unsigned char before = n > 3 ? static_cast<unsigned char>(m[n - 4]) : ' ';
      if (!std::isalnum(before) && before != '_') return 0x22;
    }
  }
  return 0x60;
}

// XORs the bytes with a key stream made from the two keys, so the same call scrambles and
// unscrambles. The stream depends on the position: the first byte passed must be the first byte of
// the scrambled block, or the result is meaningless.
void RavZTiffExifNikon::ScrambleColorBalance(uint8_t* bytes, size_t size, int32_t serialKey, uint32_t shutterCount) {
  if (bytes == nullptr) return;
  // Folds the four bytes of the count into one; the shifts bind tighter than the XORs. A count of
  // 0x1234 gives 0x12 ^ 0x34 = 0x26.
  const uint8_t countKey = static_cast<uint8_t>(shutterCount ^ shutterCount >> 8 ^ shutterCount >> 16 ^ shutterCount >> 24);
  // Both tables have 256 entries, so an index cut down to one byte is within range.
  const uint32_t ci = kNikonBalanceSerialKeys[static_cast<uint32_t>(serialKey) & 0xFF];
  uint32_t cj = kNikonBalanceCountKeys[countKey];
  uint32_t ck = 0x60;
  for (size_t i = 0; i < size; ++i) {
    cj = (cj + ci * ck) & 0xFF;
    ck = (ck + 1) & 0xFF;
    bytes[i] ^= static_cast<uint8_t>(cj);
  }
}

// Gives red, green and blue levels, with the two greens merged. The levels array is written only
// when all checks have passed, and the input bytes are not changed.
bool RavZTiffExifNikon::ColorBalanceLevels(const uint8_t* bytes, size_t size, bool bigEndian, int32_t serialKey,
                                           int64_t shutterCount, uint16_t levels[3]) {
  NikonBalanceLayout layout{};
  if (bytes == nullptr || size < 4 || !NikonBalanceLayoutOf(bytes, layout)) return false;
  const RavZByteView value(bytes, size);
  RavZByteView stored;
  // Takes the levels as stored and at the same time checks that the value is long enough. For a
  // plain version these eight bytes are the final ones; for a scrambled version they are replaced
  // below.
  if (!value.trySub(static_cast<uint64_t>(layout.levelsAt), 8, stored)) return false;
  uint8_t raw[8];
  std::memcpy(raw, stored.data(), sizeof raw);
  if (layout.scrambledFrom >= 0) {
    // The key stream runs from the scrambled block's first byte: the bytes
    // before the levels are run through it too.
    // Both keys must be there: a key stream of a missing one gives levels
    // of no meaning.
    if (serialKey < 0 || shutterCount < 0 || shutterCount > 0xFFFFFFFFLL) return false;
    RavZByteView scrambled;
    // For version 0209 the block starts at 284 and the levels at 294, so 18 bytes are run through
    // the stream and the last 8 are the levels.
    if (!value.trySub(static_cast<uint64_t>(layout.scrambledFrom),
                      static_cast<uint64_t>(layout.levelsAt - layout.scrambledFrom) + 8, scrambled))
      return false;
    std::vector<uint8_t> block(scrambled.data(), scrambled.data() + scrambled.size());
    ScrambleColorBalance(block.data(), block.size(), serialKey, static_cast<uint32_t>(shutterCount));
    std::memcpy(raw, block.data() + (layout.levelsAt - layout.scrambledFrom), sizeof raw);
  }
  const RavZByteView four(raw, sizeof raw);
  const RavZByteOrder order = bigEndian ? RavZByteOrder::Big : RavZByteOrder::Little;
  uint16_t v[4] = {};
  for (int i = 0; i < 4; ++i)
    if (!four.readAt(2 * static_cast<uint64_t>(i), order, v[i])) return false;
  uint32_t r = 0, g1 = 0, g2 = 0, b = 0;
  // The order's name spells the sequence of the four words as stored.
  switch (layout.order) {
    case NikonLevelOrder::kRBGG: r = v[0], b = v[1], g1 = v[2], g2 = v[3]; break;
    case NikonLevelOrder::kRGGB: r = v[0], g1 = v[1], g2 = v[2], b = v[3]; break;
    case NikonLevelOrder::kRGBG: r = v[0], g1 = v[1], b = v[2], g2 = v[3]; break;
    case NikonLevelOrder::kGRBG: g1 = v[0], r = v[1], b = v[2], g2 = v[3]; break;
  }
  // The camera writes the two greens alike: scrambled levels whose greens
  // differ were unscrambled with a wrong key.
  if (layout.scrambledFrom >= 0 && g1 != g2) return false;
  // The mean of the greens, rounded up: 256 and 257 give 257. Only plain versions can get here
  // with different greens.
  const uint32_t g = (g1 + g2 + 1u) / 2;
  // Levels whose red or blue lies more than 16 times off green are no
  // balance (a wrong key gives such bytes).
  if (g == 0 || r == 0 || b == 0 || r > 16 * g || b > 16 * g || 16 * r < g || 16 * b < g) return false;
  levels[0] = static_cast<uint16_t>(r);
  levels[1] = static_cast<uint16_t>(g);
  levels[2] = static_cast<uint16_t>(b);
  return true;
}

// Reports zero for all four channels, without consulting the note.
int16_t RavZTiffExifNikon::GetBlackLevels(uint16_t out[4]) const {
  if (!out) return -1;
  std::memset(out, 0, 4 * sizeof(uint16_t));
  return 0;
}

int16_t RavZTiffExifNikon::GetDefaultColorParam(RavZMatrix3& out) const {
  out.SetIdentity();
  return 0;
}

int32_t RavZTiffExifNikon::GetValue304() const {
  int32_t v = 0;
  return GetMakerNoteTagLong(v, 0, kNikonTagValue304) == 0 ? v : -1;
}

// Reads the preview IFD from the storage, unlike TakePreview, which works on the note's bytes. The
// base tells the caller where the IFD's offsets count from. Both outputs are set only on success,
// and an IFD without tags counts as a failure.
int16_t RavZTiffExifNikon::GetPreviewIFD(RavZStorage* storage, RavZTiffExifIFD& ifd, int32_t& base) const {
  uint32_t offset = 0;
  if (!storage || !NikonPreviewOffset(m_noteIFD.FindTagPointer(kNikonTagPreview), offset)) return -1;
  const int64_t at = static_cast<int64_t>(m_offsetBase) + offset;
  const int64_t size = storage->GetSize();
  if (size < 0 || at + 2 > size) return -1;
  RavZTiffExifIFD preview;
  if (RavZTiffExifIFD::SeekAbsolute(storage, static_cast<uint64_t>(at)) != 0 ||
      preview.Read(storage, GetMakerNoteByteOrder(), static_cast<uint32_t>(m_offsetBase), true, 0, true, 256) != 0 ||
      preview.GetTagCount() == 0)
    return -1;
  ifd = preview;
  base = m_offsetBase;
  return 0;
}

// Takes the first of the two tags whose text has digits at its start. Reading stops at the first
// other character, so "NO= 0012ab" in the older tag gives 12.
int64_t RavZTiffExifNikon::GetSerialNumber() const {
  for (const uint16_t tag : {kNikonTagSerial, kNikonTagSerialOld}) {
    RavZTiffExifTag t;
    RavZString text;
    if (GetMakerNoteTag(&t, tag) != 0 || t.GetASCII(text) != 0) continue;
    const char* p = text;
    // The older tag writes "NO=" and blanks before the number.
    if (tag == kNikonTagSerialOld && p && std::strncmp(p, "NO=", 3) == 0) p += 3;
    while (tag == kNikonTagSerialOld && p && *p == ' ') ++p;
    int64_t v = 0;
    bool digits = false;
    for (; p && *p >= '0' && *p <= '9'; ++p) {
      // Tested before the multiplication, so v cannot overflow; a number that long ends the search
      // with -1.
      if (v > (INT64_MAX - 9) / 10) return -1;
      v = v * 10 + (*p - '0');
      digits = true;
    }
    if (digits) return v;
  }
  return -1;
}

int64_t RavZTiffExifNikon::GetShutterCount() const {
  RavZTiffExifTag t;
  int32_t v = 0;
  if (GetMakerNoteTag(&t, kNikonTagShutterCount) != 0 || t.GetCount() < 1 || t.GetValue(v, 0) != 0) return -1;
  // Going through uint32_t keeps counts of 2^31 and more positive, so -1 is left to mean a missing
  // count.
  return static_cast<uint32_t>(v);
}

int32_t RavZTiffExifNikon::GetISOSpeedRatings() const {
  const int32_t iso = RavZTiffExifWithMakerNote::GetISOSpeedRatings();
  if (iso > 0) return iso;
  RavZTiffExifTag t;
  int32_t v = 0;
  // The speed is the second value of the tag; the first is not used. If this fails too, the base
  // class's answer is returned as it was.
  if (GetMakerNoteTag(&t, kNikonTagISO) == 0 && t.GetCount() >= 2 && t.GetValue(v, 1) == 0 && v > 0) return v;
  return iso;
}

// With identifier set, gives the lens type number as text; otherwise builds a name from the tag's
// four values. Either way the base class answers when the note has nothing usable.
int16_t RavZTiffExifNikon::GetLensName(RavZString& out, bool identifier) {
  RavZTiffExifTag t;
  if (identifier) {
    int32_t type = 0;
    if (GetMakerNoteTag(&t, kNikonTagLensType) == 0 && t.GetValue(type, 0) == 0) {
      out = std::to_string(type).c_str();
      return 0;
    }
    return RavZTiffExifWithMakerNote::GetLensName(out, identifier);
  }
  double v[4] = {};
  // The values are the shortest and longest focal length and the aperture at each. 18, 70, 3.5 and
  // 4.5 give "18-70mm f/3.5-4.5"; 50, 50, 1.8 and 1.8 give "50mm f/1.8". Testing the sum is
  // enough, as one infinity or NaN among the four makes it non-finite.
  if (GetMakerNoteTag(&t, kNikonTagLens) == 0 && t.GetCount() >= 4 && t.GetDoubleValue(v[0], 0) == 0 &&
      t.GetDoubleValue(v[1], 1) == 0 && t.GetDoubleValue(v[2], 2) == 0 && t.GetDoubleValue(v[3], 3) == 0 &&
      v[0] > 0 && v[2] > 0 && std::isfinite(v[0] + v[1] + v[2] + v[3])) {
    char text[96];
    if (v[1] > v[0]) {
      std::snprintf(text, sizeof text, "%g-%gmm f/%g", v[0], v[1], v[2]);
      if (v[3] > v[2]) std::snprintf(text, sizeof text, "%g-%gmm f/%g-%g", v[0], v[1], v[2], v[3]);
    } else {
      std::snprintf(text, sizeof text, "%gmm f/%g", v[0], v[2]);
    }
    out = text;
    return 0;
  }
  return RavZTiffExifWithMakerNote::GetLensName(out, identifier);
}

// The note's value counts first if it is 1 or 2. Exif's 1 (sRGB) stays 1, and its 65535
// (uncalibrated) is reported as 2, like the note's second colour space.
int32_t RavZTiffExifNikon::GetExifColorSpace() {
  int32_t cs = 0;
  if (GetMakerNoteTagLong(cs, 0, kNikonTagColorSpace) == 0 && (cs == 1 || cs == 2)) return cs;
  if (GetExifTagLong(cs, 0, 40961) != 0) return -1;
  return cs == 1 ? 1 : cs == 65535 ? 2 : -1;
}

// --- Decode parameters ----------------------------------------------------------------------------

int16_t RavZTiffExifNikon::GetDecodeParams(RavZDecompressorNikon::_NikonDecodeParam& out,
                                           int32_t bitsPerSample) const {
  std::vector<uint8_t> bytes;
  const bool big = GetMakerNoteByteOrder();
  // The two tags differ in where the predictors start: byte 2 here, byte 2112 in the older curve
  // tag. Once this tag is there its result is final, and a failure does not lead on to the other
  // one.
  if (NoteBytes(kNikonTagLinearization, bytes))
    return DecodeParamsFromBytes(bytes.data(), static_cast<int64_t>(bytes.size()), 2, big, bitsPerSample, out);
  if (NoteBytes(kNikonTagCurve, bytes))
    return DecodeParamsFromBytes(bytes.data(), static_cast<int64_t>(bytes.size()), 2112, big, bitsPerSample, out);
  return -1;
}

int16_t RavZTiffExifNikon::DecodeParamsFromBytes(const uint8_t* bytes, int64_t size, int64_t d, bool bigEndian,
                                                 int32_t bitsPerSample,
                                                 RavZDecompressorNikon::_NikonDecodeParam& out) {
  // From d on come four predictors of 2 bytes each, the number n of curve values at d + 8 and the
  // values themselves from d + 10.
  if (!bytes || size <= d + 10) return -1;
  for (int32_t i = 0; i < 4; ++i) out.predictors[i] = static_cast<int32_t>(NikonWord(bytes + d + 2 * i, bigEndian));
  out.curvePresent = 1;
  // Drops a curve left over from an earlier use of the same object, since the early return below
  // sets no new one.
  out.curve.Free();
  out.splitRow = 0;
  const int64_t n = NikonWord(bytes + d + 8, bigEndian);
  // The curve's values must lie inside the tag: d + 10 + 2n bytes.
  if (n < 2 || size < d + 10 + 2 * n) return 0;
  const uint8_t* values = bytes + d + 10;
  const int32_t bits = bitsPerSample < 1 || bitsPerSample > 16 ? 16 : bitsPerSample;
  // 12 bits give 4096 and 14 bits 16384, while 15 and 16 bits are masked to 0. That makes the step
  // 0 and leads to the plain table further down. The division is defined because n is at least 2:
  // 14 bits and 513 values give a step of 32.
  const int32_t max = (1 << bits) & 0x7FFF;
  const int32_t step = static_cast<int32_t>(max / (n - 1));
  // With these two leading bytes the values are points of a curve that lie step entries apart, and
  // the entries between them have to be computed. Otherwise the values are the table itself.
  if (bytes[0] == 0x44 && bytes[1] == 0x20 && step >= 1) {
    // One entry more than max, because the last point may fall exactly on max.
    if (!out.curve.Alloc(max + 1, true)) return -1;
    uint16_t* c = out.curve.GetData();
    int32_t filled = 0;
    for (int64_t k = 0; k < n; ++k) {
      const uint16_t a = static_cast<uint16_t>(NikonWord(values + 2 * k, bigEndian));
      const int64_t at = k * step;
      if (at > max) break;
      c[at] = a;
      filled = static_cast<int32_t>(at) + 1;
      if (k + 1 >= n) break;
      const uint16_t b = static_cast<uint16_t>(NikonWord(values + 2 * (k + 1), bigEndian));
      if (a == b) {
        // Two equal values hold from here to the end.
        for (int64_t e = at; e <= max; ++e) c[e] = a;
        filled = max + 1;
        break;
      }
      double v = a;
      // From 100 to 164 with a step of 32 the increment is 2, so the entries run 100, 102, 104 and
      // on to 162; the next round writes the 164. Fractions are cut off, not rounded.
      const double increment = (static_cast<double>(b) - a) / step;
      for (int32_t j = 1; j < step && at + j <= max; ++j) {
        v += increment;
        c[at + j] = static_cast<uint16_t>(static_cast<int32_t>(v));
        filled = static_cast<int32_t>(at + j) + 1;
      }
    }
    // Entries past the last value keep it.
    for (int32_t e = filled; e <= max && filled > 0; ++e) c[e] = c[filled - 1];
    // The tail matters when the step does not divide evenly: with a max of 4096 and 101 values the
    // step is 40, the last point lies at 4000, and entries 4001 to 4096 repeat its value.
    out.curve.SetValidCount(max + 1);
    // The split row is read as big-endian whatever the note's order is. The size test covers both
    // of its bytes, and a shorter tag leaves the row at 0.
    if (size >= 2 * n + 50) out.splitRow = static_cast<int32_t>(NikonWord(bytes + 2 * n + 48, true));
    return 0;
  }
  const uint16_t last = static_cast<uint16_t>(NikonWord(values + 2 * (n - 1), bigEndian));
  // A table that ends below 4095 gets one more entry of 4095, so its last entry is at least that.
  // With 683 values ending in 4000 the curve has 684 entries.
  const int32_t count = static_cast<int32_t>(n) + (last < 4095 ? 1 : 0);
  if (!out.curve.Alloc(count, true)) return -1;
  for (int64_t k = 0; k < n; ++k) out.curve[static_cast<int32_t>(k)] = static_cast<uint16_t>(NikonWord(values + 2 * k, bigEndian));
  if (last < 4095) out.curve[count - 1] = 4095;
  out.curve.SetValidCount(count);
  return 0;
}

// --- Header ---------------------------------------------------------------------------------------

bool RavZTiffExifNikon::CheckNEFHeader(const uint8_t* bytes, int64_t length) {
  // Only the byte-order letters and the maker's name are looked for. The last comparison starts at
  // 506 and ends at 510, within the 512 bytes asked for.
  if (!bytes || length < 512) return false;
  if (!((bytes[0] == 'I' && bytes[1] == 'I') || (bytes[0] == 'M' && bytes[1] == 'M'))) return false;
  for (int64_t at = 2; at <= 506; ++at)
    if (std::memcmp(bytes + at, "NIKON", 5) == 0) return true;
  return false;
}

// Parses the whole structure with an object of its own and asks for at least one note tag, so a
// plain TIFF file is turned down.
int16_t RavZTiffExifNikon::GetCameraDataEnd(RavZStorage* storage, int64_t& end) {
  if (!storage) return -1;
  RavZTiffExifNikon nikon;
  if (nikon.Read(storage) != 0 || nikon.GetMakerNoteTagCount() == 0) return -1;
  int64_t e = 0;
  if (nikon.GetDataEndOffset(e) != 0) return -1;
  // The data end counts from the TIFF base, so the base is added to get a position in the storage.
  // It is handed out only after the byte in front of it could be read; a file cut short fails
  // here.
  const int64_t largest = e + nikon.GetTiffBaseOffset();
  if (!NikonLastByteReadable(storage, largest)) return -1;
  end = largest;
  return 0;
}
