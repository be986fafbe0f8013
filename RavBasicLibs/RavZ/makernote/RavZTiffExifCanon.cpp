// The Canon parser: note tags of TIFF-based files, CIFF records of CRW
// files, the white-balance mode table and the camera-data end.
#include "RavZ/makernote/RavZTiffExifCanon.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <iterator>
#include <new>

#include "RavZ/foundation/RavZStorage.h"
#include <cmath>

#include "RavZ/foundation/RavZObjContainer.h"
#include "RavZ/tiffexif/RavZTiffExifTag.h"

namespace {

// The lowest 32-bit number stands for "no value", so that 0 remains a usable answer for widths,
// heights and offsets.
constexpr int32_t kCanonMissing = static_cast<int32_t>(0x80000000u);
constexpr uint16_t kCanonSliceTag = 50752;
constexpr uint16_t kCanonSRawTag = 50885;
// Counted from 0, so the raw IFD exists when GetIFDCount() is at least 4; hence the tests against
// this number with > and <=.
constexpr int32_t kCanonRawIFD = 3;

// Note tags.
constexpr uint16_t kCanonTagSettings = 0x0001;
constexpr uint16_t kCanonTagShot = 0x0004;
constexpr uint16_t kCanonTagImageType = 0x0006;
constexpr uint16_t kCanonTagFirmware = 0x0007;
constexpr uint16_t kCanonTagModel = 0x0010;
constexpr uint16_t kCanonTagRawOffset = 0x0081;
constexpr uint16_t kCanonTagDecisionDataOffset = 0x0083;
// Values of these note tags are positions in the file rather than settings. GetFileOffsetTags
// hands the list to the base class, so a further note tag that holds a file position belongs here.
constexpr uint16_t kCanonFileOffsetTags[] = {kCanonTagRawOffset, kCanonTagDecisionDataOffset};
constexpr uint16_t kCanonTagLens = 0x0095;
constexpr uint16_t kCanonTagCustom = 0x0099;
constexpr uint16_t kCanonTagProcessing = 0x00A0;
constexpr uint16_t kCanonTagWBTable = 0x00A4;
constexpr uint16_t kCanonTagMatrices = 0x00A6;
constexpr uint16_t kCanonTagColorSpace = 0x00B4;
constexpr uint16_t kCanonTagSensor = 0x00E0;
constexpr uint16_t kCanonTagColorData = 0x4001;
// CIFF record ids (without storage bits).
constexpr uint16_t kCiffImageType = 0x0815;
constexpr uint16_t kCiffFirmware = 0x080B;
constexpr uint16_t kCiffShot = 0x102A;
constexpr uint16_t kCiffSettings = 0x102D;
constexpr uint16_t kCiffWhiteSample = 0x1030;
constexpr uint16_t kCiffSensor = 0x1031;
constexpr uint16_t kCiffBalance = 0x10A9;
constexpr uint16_t kCiffColorSpace = 0x10B4;
constexpr uint16_t kCiffImageInfo = 0x1810;
constexpr uint16_t kCiffModel = 0x1834;
constexpr uint16_t kCiffDecoder = 0x1835;
constexpr uint16_t kCiffRaw = 0x2005;
constexpr uint16_t kCiffJpeg = 0x2007;
constexpr uint16_t kCiffThumbnail = 0x2008;
// Id 0 makes NoteText fail for a CRW file without searching its records.
constexpr uint16_t kCiffLens = 0x0000;  // CRW files carry no lens text

// The entry with the null name ends the table and has to stay last.
const RavZTiffExifTagName kCanonTagNames[] = {
    {0x0001, "CanonCameraSettings"}, {0x0002, "CanonFocalLength"}, {0x0004, "CanonShotInfo"},
    {0x0006, "CanonImageType"},      {0x0007, "CanonFirmwareVersion"}, {0x0008, "FileNumber"},
    {0x000C, "SerialNumber"},        {0x0010, "CanonModelID"},     {0x0081, "RawDataOffset"},
    {0x0095, "LensModel"},           {0x0099, "CustomFunctions2"}, {0x00A0, "ProcessingInfo"},
    {0x00A4, "WhiteBalanceTable"},   {0x00A6, "ColorMatrixTable"}, {0x00B4, "ColorSpace"},
    {0x00E0, "SensorInfo"},          {0x4001, "ColorData"},        {0, nullptr},
};

// The sRAW model groups: two sRAW sizes named by width, and the groups
// with a medium size.
bool CanonSRawFirstKind(uint32_t model) { return model == 0x80000218 || model == 0x80000261; }
// GetSRawKindText calls these models mRAW above a width of 3800.
bool CanonSRawSecondKind(uint32_t model) {
  return model == 0x80000250 || model == 0x80000281 || model == 0x80000287;
}

// Canon's aperture code (1/32 EV steps, thirds coded as 0x0C and 0x14) as
// an f-number.
double CanonFNumber(int32_t code) {
  // The sign is taken off first so that the mask below splits the magnitude into whole stops and
  // 32nds. Code 0x94 (148) gives 128 and 0x14; the latter becomes 21.33, so the value is 149.33 /
  // 32 = 4.67 EV and the f-number 2^(4.67 / 2), about 5.04.
  const double sign = code < 0 ? -1.0 : 1.0;
  int32_t v = code < 0 ? -code : code;
  double frac = v & 0x1F;
  v -= static_cast<int32_t>(frac);
  if (frac == 0x0C) frac = 32.0 / 3.0;
  if (frac == 0x14) frac = 64.0 / 3.0;
  const double ev = sign * (v + frac) / 32.0;
  return std::exp(ev * std::log(2.0) / 2.0);
}

// Reads a whole file range; false when a byte is missing.
bool CanonLastByteReadable(RavZStorage* storage, int64_t end) {
  // end is one past the last byte, so an end of 1000 probes byte 999. An end of 0 has no last byte
  // and fails, and the upper bound keeps the cast to LONG from cutting the position.
  if (end < 1 || end - 1 > RAVZ_STG_MAX) return false;
  if (RavZStorage::SeekTo(storage, static_cast<LONG>(end - 1), RAVZ_SEEK_SET) != 0) return false;
  uint8_t b = 0;
  return RavZStorage::ReadData(storage, &b, 1) == 0;
}

// Mode tables of RavZTiffExifCanonGetTableValue.
constexpr int8_t kCanonModesA[15] = {0, 1, 7, 4, 5, 6, 1, -1, -1, -1, -1, -1, -1, -1, 3};
constexpr int8_t kCanonModesB[15] = {8, 3, 6, 4, 5, 7, 3, -1, -1, -1, -1, -1, -1, -1, 1};
constexpr int8_t kCanonModesC[18] = {0, 1, 2, 9, 4, 3, 6, 7, 8, 9, 10, 0, 0, 0, 7, 0, 0, 8};
constexpr int8_t kCanonModesD[13] = {0, 3, 5, 6, 7, 9, 27, -1, 4, 8, 24, 25, 26};
constexpr int8_t kCanonModesE[10] = {1, 2, 4, 5, 6, 7, 8, -1, 3, 9};
constexpr int8_t kCanonModesF[10] = {1, 3, 5, 6, 7, 9, 13, -1, 4, 2};
constexpr int8_t kCanonModesOther[10] = {1, 4, 6, 7, 8, 10, 15, -1, 5, 9};

// The mode is the index into the table, and -1 inside a table marks a mode without a counterpart.
// The mode must not be negative, as just the upper end is checked here;
// RavZTiffExifCanonGetTableValue turns negative modes away before it calls.
template <size_t N>
int32_t CanonLookup(const int8_t (&table)[N], int32_t mode) {
  return mode < static_cast<int32_t>(N) ? table[mode] : -1;
}

// Position of the custom-function flag per model; -1 for none.
int32_t CustomFunctionPosition(uint32_t model) {
  // The numbers are indexes into the 32-bit values of note tag 0x0099 as NoteValues32 lists them,
  // counted from 0. CheckModelIdGroup compares them with the length of the list before use.
  switch (model) {
    case 0x80000176: return 22;
    case 0x80000252: case 0x80000270: return 25;
    case 0x80000190: case 0x80000218: case 0x80000250: case 0x80000261: case 0x80000287: return 37;
    case 0x80000169: case 0x80000215: return 76;
    case 0x80000281: return 89;
    default: return -1;
  }
}

// Where the white-balance entries of maker-note tag 16385 start.  The
// tag's length tells its version (the length of the 5120-value version
// together with its first value), and each version puts its entries (four
// levels and a colour temperature, the temperature last) at its own place:
// the first two versions at value 25 and 24, the following ones at 63, the
// latest at 71, 85 and 105; one variant of the 5120-value version spaces
// its entries eight values apart.  The version also orders the entries:
// the as-shot, auto, daylight, shade, cloudy, tungsten, fluorescent and
// flash entries stand at the indexes of its row (from the sixth version on
// unnamed entries come before daylight).  Lengths, places and orders as the
// public tag documentation of the maker's notes lists them.
struct CanonColorDataLayout {
  // Index of the first entry's first level among the tag's 16-bit values, counted from 0.
  size_t first = 0;
  // Distance from one entry to the next. The temperature is read from the last place of an entry,
  // so a wrong stride spoils both the levels and the temperature.
  size_t stride = 5;
  bool known = false;  // told by the length: the entry order is known
  // order[k] is the index of the entry that holds preset k, not the preset held by entry k.
  uint8_t order[RavZTiffExifCanon::kColorDataPresets] = {};
};

bool CanonColorDataLayoutOf(const std::vector<uint16_t>& v, CanonColorDataLayout& out) {
  using Order = std::array<uint8_t, RavZTiffExifCanon::kColorDataPresets>;
  // Read a row by preset: in k653 the as-shot preset comes first and has the number 2, so its
  // levels start at value 24 + 5 * 2 = 34, while auto (number 0) starts at value 24.
  static constexpr Order k582 = {0, 1, 2, 3, 4, 5, 6, 7};
  static constexpr Order k653 = {2, 0, 3, 4, 5, 6, 7, 9};
  static constexpr Order k796 = {0, 1, 3, 4, 5, 6, 7, 9};
  static constexpr Order kThird = {0, 1, 4, 5, 6, 7, 8, 10};  // versions 2 to 5 and 5120
  static constexpr Order kSixth = {0, 1, 8, 9, 10, 11, 12, 14};
  static constexpr Order kSeventh = {0, 1, 13, 14, 15, 16, 17, 19};  // also 71 and 85
  static constexpr Order kEighth = {0, 1, 14, 15, 16, 17, 18, 20};
  static constexpr Order kLatest = {0, 1, 20, 21, 22, 23, 24, 26};
  // first is a single byte, enough for the starts listed here; a start above 255 would need a
  // wider field. The order is held by pointer, which works because the order arrays are static.
  struct Row {
    uint16_t count;
    uint8_t first;
    const Order* order;
  };
  // Each length may stand here once, as the search stops at the first match. The length 5120 is
  // left out because it is shared by two spacings and is settled by the version before the table
  // is searched.
  static constexpr Row kRows[] = {
      {582, 25, &k582},       {653, 24, &k653},       {796, 63, &k796},       {674, 63, &kThird},
      {692, 63, &kThird},     {702, 63, &kThird},     {1227, 63, &kThird},    {1250, 63, &kThird},
      {1251, 63, &kThird},    {1337, 63, &kThird},    {1338, 63, &kThird},    {1346, 63, &kThird},
      {1273, 63, &kSixth},    {1275, 63, &kSixth},    {1312, 63, &kSeventh},  {1313, 63, &kSeventh},
      {1316, 63, &kSeventh},  {1506, 63, &kSeventh},  {1353, 63, &kEighth},   {1560, 63, &kEighth},
      {1592, 63, &kEighth},   {1602, 63, &kEighth},   {1816, 71, &kSeventh},  {1820, 71, &kSeventh},
      {1824, 71, &kSeventh},  {2024, 85, &kSeventh},  {3656, 85, &kSeventh},  {3778, 105, &kLatest},
      {3973, 105, &kLatest},
  };
  if (v.size() == 5120) {
    // Told apart by the version in value 0: -3 five values an entry, -4 eight.
    const int16_t version = static_cast<int16_t>(v[0]);
    // With any other version the spacing is unknown, so GetColorData falls back on the model or
    // the CR2 layout and GetColorDataOrder gives no order.
    if (version != -3 && version != -4) return false;
    out.first = 71;
    out.stride = version == -3 ? 5 : 8;
    out.known = true;
    std::copy(kThird.begin(), kThird.end(), out.order);
    return true;
  }
  for (const Row& r : kRows) {
    if (v.size() == r.count) {
      out.first = r.first;
      out.stride = 5;
      out.known = true;
      std::copy(r.order->begin(), r.order->end(), out.order);
      return true;
    }
  }
  return false;
}

}  // namespace

// Translates a camera's white-balance mode into the number used for its model, or -1 when the
// model has none for it. Models that no case names share the table of the default case.
int32_t RavZTiffExifCanonGetTableValue(int32_t mode, uint32_t modelId) {
  // Besides negative numbers this refuses modes with bit 15 set, which is how a negative 16-bit
  // value looks once it was widened without its sign.
  if (mode < 0 || (mode & 0x8000) != 0) return -1;
  switch (modelId) {
    case 0x1100000: case 0x1190000: case 0x1210000: case 0x1290000: case 0x1310000:
      return CanonLookup(kCanonModesA, mode);
    case 0x1110000: case 0x1120000:
      return CanonLookup(kCanonModesB, mode);
    case 0x1140000:
      return mode <= 6 ? mode : -1;
    case 0x1370000: case 0x80000001: case 0x80000167:
      // These models use the mode as it is, with no upper limit, so a caller that indexes by the
      // result has to check it against its own range.
      return mode;
    case 0x1380000: case 0x1390000: case 0x1400000:
      return CanonLookup(kCanonModesC, mode);
    case 0x1668000:
      return mode <= 7 ? mode : -1;
    case 0x80000168:
      // Modes 0 and 1 stay, 2 to 6 move up to 3 to 7, and the gap this leaves at 2 is filled by
      // mode 8; mode 9 becomes 8. Mode 7 and those above 9 have no counterpart.
      if (mode < 2) return mode;
      if (mode <= 6) return mode + 1;
      if (mode == 8) return 2;
      if (mode == 9) return 8;
      return -1;
    case 0x80000174: case 0x80000188:
      return CanonLookup(kCanonModesD, mode);
    case 0x80000175: case 0x80000189:
      return CanonLookup(kCanonModesE, mode);
    case 0x80000213: case 0x80000232: case 0x80000234: case 0x80000236:
      return CanonLookup(kCanonModesF, mode);
    default:
      return CanonLookup(kCanonModesOther, mode);
  }
}


RavZTiffExifCanon::RavZTiffExifCanon() { SetTagNameTable(nullptr); }

// Takes over an already read plain TIFF object. No CIFF records come with it, so the methods for
// CRW files have nothing to find until Read is called.
RavZTiffExifCanon::RavZTiffExifCanon(const RavZTiffExif& plain) : RavZTiffExifWithMakerNote(plain) {
  SetTagNameTable(nullptr);
}

RavZTiffExifCanon::RavZTiffExifCanon(const RavZTiffExifCanon& other)
    : RavZTiffExifWithMakerNote(other), m_isCRW(other.m_isCRW), m_crHeader(other.m_crHeader), m_ciff(other.m_ciff) {}

RavZTiffExifCanon::~RavZTiffExifCanon() = default;

// The caller owns the copy; null means that there was no memory for the object.
RavZTiffExif* RavZTiffExifCanon::Dup() const { return new (std::nothrow) RavZTiffExifCanon(*this); }

// Null selects Canon's names instead of clearing the table, which is what the constructors above
// rely on.
int16_t RavZTiffExifCanon::SetTagNameTable(const RavZTiffExifTagName* table) {
  return RavZTiffExifWithMakerNote::SetTagNameTable(table != nullptr ? table : kCanonTagNames);
}

bool RavZTiffExifCanon::CheckCIFFHeader(const uint8_t* bytes, int64_t length) {
  return RavZCRW::CheckHeader(bytes, length);
}

// Decides between the two containers by the first 16 bytes: a CIFF header sends the file to
// m_ciff, anything else to the TIFF reader of the base class. The choice, kept in m_isCRW, steers
// nearly every getter below.
int16_t RavZTiffExifCanon::Read(RavZStorage* storage) {
  if (!storage) return -1;
  // Reset before anything can fail, so an object used for a second file does not answer with the
  // kind or the records of the first.
  m_isCRW = false;
  m_crHeader = false;
  m_ciff.Clear();
  const LONG start = storage->GetPosition();
  uint8_t head[16] = {};
  LONG count = sizeof head;
  if (storage->Read(head, count) == 0 && count == static_cast<LONG>(sizeof head)) {
    if (CheckCIFFHeader(head, count)) {
      // The base class does not read on this path, so the IFDs and note tags of an earlier file
      // have to be dropped here.
      ClearAllIFDs();
      m_noteIFD.RemoveAllTags();
      m_isCRW = true;
      // Both readers start at the position the storage had on entry, so the 16 probed bytes are
      // given back first.
      int16_t st = RavZStorage::SeekTo(storage, start, RAVZ_SEEK_SET);
      if (st == 0) st = m_ciff.Read(storage);
      return st;
    }
    // A CR2 file has the letters CR at bytes 8 and 9, right after the 8-byte TIFF header. The mark
    // alone is not enough for IsCR2Layout, which also asks for the fourth IFD.
    m_crHeader = head[8] == 'C' && head[9] == 'R';
  }
  const int16_t st = RavZStorage::SeekTo(storage, start, RAVZ_SEEK_SET);
  if (st != 0) return st;
  return RavZTiffExifWithMakerNote::Read(storage);
}

// Canon's note has no signature before its IFD, so the check just asks for the two bytes of the
// IFD's entry count, and MakeMakerNoteHeader writes nothing.
int32_t RavZTiffExifCanon::CheckMakerNoteHeader(const uint8_t* bytes, int32_t length) {
  return bytes && length >= 2 ? 0 : -1;
}

int16_t RavZTiffExifCanon::MakeMakerNoteHeader(uint8_t* /*destination*/) { return 0; }

// --- Note and heap values ---------------------------------------------------------------------

bool RavZTiffExifCanon::RecordsCheck() const {
  if (m_isCRW) return true;
  // The camera-settings and shot-information records begin with their own
  // size in bytes: a note moved without its offsets mended reads them from
  // other bytes, whose first value is no such size.
  for (const uint16_t tag : {kCanonTagSettings, kCanonTagShot}) {
    RavZTiffExifTag t;
    // A missing record is no sign of damage, so a note with neither of the two tags passes.
    if (GetMakerNoteTag(&t, tag) != 0) continue;
    int32_t size = 0;
    // The values are 16 bits wide, so a record of 46 values must begin with 92. The product is
    // formed in 64 bits so that a huge count cannot wrap into a match.
    if (t.GetCount() == 0 || t.GetValue(size, 0) != 0 || static_cast<int64_t>(size) != 2 * int64_t{t.GetCount()})
      return false;
  }
  return true;
}

std::span<const uint16_t> RavZTiffExifCanon::GetFileOffsetTags() const { return kCanonFileOffsetTags; }

int16_t RavZTiffExifCanon::SerializeMakerNote(RavZBufferINT8U& out, int32_t delta) {
  // A note whose records do not check is not written on: the export leaves
  // it out and reports it dropped.
  if (!RecordsCheck()) return -1;
  return RavZTiffExifWithMakerNote::SerializeMakerNote(out, delta);
}

// Collects 16-bit values from whichever container was read: the CIFF record ciffId of a CRW file
// (0 for none) or the note tag of a TIFF-based one. Values before index first are left out;
// callers pass 1 to drop a record's leading size value, so their index 0 is value 1 of the record.
// Success may still leave out empty, so callers check its size before indexing.
bool RavZTiffExifCanon::NoteValues16(uint16_t tag, uint16_t ciffId, std::vector<uint16_t>& out, size_t first) const {
  out.clear();
  if (m_isCRW) {
    const RavZCRW::Record* rec = ciffId ? m_ciff.Find(ciffId) : nullptr;
    if (!rec || !rec->loaded) return false;
    // CRW data is read as little-endian here whatever the machine. An odd last byte makes no value
    // and is left over.
    RavZByteReader r(rec->data.data(), rec->data.size(), RavZByteOrder::Little);
    for (size_t i = 0; r.remaining() >= 2; ++i) {
      const uint16_t v = r.u16le();
      if (i >= first) out.push_back(v);
    }
    return true;
  }
  RavZTiffExifTag t;
  if (!RecordsCheck() || GetMakerNoteTag(&t, tag) != 0) return false;
  for (uint32_t i = static_cast<uint32_t>(first); i < t.GetCount(); ++i) {
    int32_t v = 0;
    if (t.GetValue(v, i) != 0) return false;
    // The cast keeps the low 16 bits, so a signed value of -3 arrives as 0xFFFD; readers of signed
    // fields cast back to int16_t, as the colour-data version and the lens aperture do.
    out.push_back(static_cast<uint16_t>(v));
  }
  return true;
}

// The 32-bit counterpart for note tags. It has no CIFF side, so GetModelIdRecord reads its CRW
// record itself and CheckModelIdGroup is false for CRW files.
bool RavZTiffExifCanon::NoteValues32(uint16_t tag, std::vector<uint32_t>& out) const {
  out.clear();
  if (m_isCRW || !RecordsCheck()) return false;
  RavZTiffExifTag t;
  if (GetMakerNoteTag(&t, tag) != 0) return false;
  for (uint32_t i = 0; i < t.GetCount(); ++i) {
    int32_t v = 0;
    if (t.GetValue(v, i) != 0) return false;
    out.push_back(static_cast<uint32_t>(v));
  }
  return true;
}

bool RavZTiffExifCanon::NoteText(uint16_t tag, uint16_t ciffId, RavZString& out) const {
  if (m_isCRW) {
    const RavZCRW::Record* rec = ciffId ? m_ciff.Find(ciffId) : nullptr;
    if (!rec || !rec->loaded) return false;
    // The text ends at the first zero byte or, if there is none, at the end of the record, so an
    // unterminated record is not read past its end.
    size_t n = 0;
    while (n < rec->data.size() && rec->data[n] != 0) ++n;
    out = std::string(reinterpret_cast<const char*>(rec->data.data()), n).c_str();
    return true;
  }
  RavZTiffExifTag t;
  if (!RecordsCheck() || GetMakerNoteTag(&t, tag) != 0 || t.GetASCII(out) != 0) return false;
  return true;
}

// --- TIFF side -------------------------------------------------------------------------------

bool RavZTiffExifCanon::IsCR2Layout() const {
  if (m_isCRW) return false;
  return m_crHeader && GetIFDCount() > kCanonRawIFD;
}

// For CRW files the rotation comes from the image-information record and is turned into the EXIF
// orientation code. The record speaks for the whole file, so an IFD number other than 0 gives -1.
int32_t RavZTiffExifCanon::GetOrientation(int32_t n) const {
  if (!m_isCRW) return RavZTiffExifWithMakerNote::GetOrientation(n);
  const RavZCRW::Record* rec = n == 0 ? m_ciff.Find(kCiffImageInfo) : nullptr;
  if (!rec || !rec->loaded || rec->data.size() < 16) return -1;
  RavZByteReader r(rec->data.data(), rec->data.size(), RavZByteOrder::Little);
  r.skip(12);
  const int64_t degrees = static_cast<int32_t>(r.u32le());
  // Adding 360 after the first remainder brings negative angles into 0 to 359: -90 becomes 270 and
  // thus code 8. An angle that is no quarter turn counts as upright.
  switch ((degrees % 360 + 360) % 360) {
    case 90: return 6;
    case 180: return 3;
    case 270: return 8;
    default: return 1;
  }
}

int32_t RavZTiffExifCanon::GetSensorWidth() const {
  std::vector<uint16_t> v;
  // With the leading size value dropped, index 0 is the width and index 1 the height;
  // GetSensorHeight reads the same pair. A CRW file has no EXIF size to fall back on here.
  if (m_isCRW) return NoteValues16(0, kCiffSensor, v, 1) && v.size() >= 2 ? v[0] : kCanonMissing;
  if (NoteValues16(kCanonTagSensor, 0, v, 1) && v.size() >= 2) return v[0];
  return GetPixelXDimension();
}

int32_t RavZTiffExifCanon::GetSensorHeight() const {
  std::vector<uint16_t> v;
  if (m_isCRW) return NoteValues16(0, kCiffSensor, v, 1) && v.size() >= 2 ? v[1] : kCanonMissing;
  if (NoteValues16(kCanonTagSensor, 0, v, 1) && v.size() >= 2) return v[1];
  return GetPixelYDimension();
}

// Start of the raw data in the file, from one of three sources: the raw record of a CRW file, the
// strip of the raw IFD in the CR2 layout, or note tag 0x0081 for other files. Positions beyond 31
// bits count as missing for the first two.
int32_t RavZTiffExifCanon::GetTag0081Value() const {
  if (m_isCRW) {
    const RavZCRW::Record* rec = m_ciff.Find(kCiffRaw);
    return rec && rec->offset >= 0 && rec->offset <= 0x7FFFFFFF ? static_cast<int32_t>(rec->offset) : kCanonMissing;
  }
  if (IsCR2Layout()) {
    RavZBufferINT32U strips;
    // A single strip is required because one offset cannot describe several pieces.
    if (GetStripOffsets(strips, kCanonRawIFD) != 0 || strips.GetValidCount() != 1) return kCanonMissing;
    // Strip offsets count from the TIFF header, so its place in the file is added, in 64 bits to
    // keep the sum from wrapping.
    const int64_t at = static_cast<int64_t>(GetTiffBaseOffset()) + strips[0];
    return at > 0x7FFFFFFF ? kCanonMissing : static_cast<int32_t>(at);
  }
  int32_t v = 0;
  if (GetMakerNoteTagLong(v, 0, kCanonTagRawOffset) != 0) return kCanonMissing;
  return v;
}

bool RavZTiffExifCanon::IsSRawType4() const {
  if (m_isCRW || GetIFDCount() <= kCanonRawIFD) return false;
  int32_t v = 0;
  return GetTagLong(v, kCanonRawIFD, kCanonSRawTag) == 0 && v == 4;
}

// Separates a file without the slice tag (1) from one whose tag is there but unusable (-1), so a
// caller can take the first as unsliced data and the second as an error. On -1 some of out may
// already be written.
int16_t RavZTiffExifCanon::GetSliceRecord(uint16_t out[3]) const {
  if (!out) return -1;
  RavZTiffExifTag tag;
  if (m_isCRW || GetIFDCount() <= kCanonRawIFD) return 1;
  if (GetTag(&tag, kCanonRawIFD, kCanonSliceTag, nullptr) != 0) {
    // An entry whose values lie past the file's end was there all the same.
    const RavZTiffExifIFD* ifd = ListAt(RAVZ_IFDLIST_MAIN, kCanonRawIFD);
    return ifd && ifd->IsTagDropped(kCanonSliceTag) ? -1 : 1;
  }
  if (tag.GetCount() != 3) return -1;
  for (uint32_t i = 0; i < 3; ++i) {
    int32_t v = 0;
    if (tag.GetValue(v, i) != 0 || v < 0 || v > 0xFFFF) return -1;
    out[i] = static_cast<uint16_t>(v);
  }
  return 0;
}

int64_t RavZTiffExifCanon::GetIFDJpegOffset(int32_t n) const {
  if (m_isCRW || n < 0 || n >= GetIFDCount()) return -1;
  const int32_t at = GetJPEGInterchangeFormat(n);
  // An offset of 0 would point at the TIFF header itself, so it counts as no JPEG, just as a
  // negative result does.
  if (at <= 0) return -1;
  return static_cast<int64_t>(GetTiffBaseOffset()) + at;
}

// --- Note records ----------------------------------------------------------------------------

int16_t RavZTiffExifCanon::GetModelIdRecord(uint32_t& modelId, uint32_t& second) const {
  if (m_isCRW) {
    const RavZCRW::Record* rec = m_ciff.Find(kCiffModel);
    if (!rec || !rec->loaded || rec->data.size() < 4) return -1;
    RavZByteReader r(rec->data.data(), rec->data.size(), RavZByteOrder::Little);
    modelId = r.u32le();
    // The second number is optional in both containers and reads as 0 when the record ends after
    // the model id.
    second = rec->data.size() >= 8 ? r.u32le() : 0;
    return 0;
  }
  std::vector<uint32_t> v;
  if (!NoteValues32(kCanonTagModel, v) || v.empty()) return -1;
  modelId = v[0];
  second = v.size() > 1 ? v[1] : 0;
  return 0;
}

int16_t RavZTiffExifCanon::GetFirmwareText(RavZString& out) const {
  return NoteText(kCanonTagFirmware, kCiffFirmware, out) ? 0 : -1;
}

int16_t RavZTiffExifCanon::GetImageTypeText(RavZString& out) const {
  return NoteText(kCanonTagImageType, kCiffImageType, out) ? 0 : -1;
}

int16_t RavZTiffExifCanon::GetNoteTagLong(uint16_t tag, int32_t& out) const {
  if (m_isCRW) return -1;
  return GetMakerNoteTagLong(out, 0, tag) == 0 ? 0 : -1;
}

int16_t RavZTiffExifCanon::GetSensorInfo(uint16_t out[16]) const {
  std::vector<uint16_t> v;
  // Sixteen values must follow the leading size value, so a record needs at least 17. out stays
  // untouched when there are fewer.
  if (!out || !NoteValues16(kCanonTagSensor, kCiffSensor, v, 1) || v.size() < 16) return -1;
  std::copy_n(v.begin(), 16, out);
  return 0;
}

// Accepts records of any length above the size value: up to 32 values are copied, the rest of out
// is zero, and count tells how many are real. count is not written on failure.
int16_t RavZTiffExifCanon::GetShotInfo(uint16_t out[32], int32_t* count) const {
  if (out) std::fill_n(out, 32, uint16_t{0});
  std::vector<uint16_t> v;
  if (!out || !NoteValues16(kCanonTagShot, kCiffShot, v, 1) || v.empty()) return -1;
  const size_t n = std::min<size_t>(v.size(), 32);
  std::copy_n(v.begin(), n, out);
  if (count) *count = static_cast<int32_t>(n);
  return 0;
}

int16_t RavZTiffExifCanon::GetProcessingInfo(uint16_t out[11]) const {
  std::vector<uint16_t> v;
  if (!out || m_isCRW || !NoteValues16(kCanonTagProcessing, 0, v, 1) || v.size() < 11) return -1;
  std::copy_n(v.begin(), 11, out);
  return 0;
}

// Fills out with the entries in the order in which the file stores them; which entry belongs to
// which preset is told by GetColorDataOrder. modelId matters just when the tag's length is not a
// known one.
int16_t RavZTiffExifCanon::GetColorData(_RAVTIFFEXIFCANON_COLOR_DATA out[kColorDataEntries], uint32_t modelId) const {
  std::vector<uint16_t> v;
  if (!out || m_isCRW || !NoteValues16(kCanonTagColorData, 0, v, 0)) return -1;
  CanonColorDataLayout layout;
  if (!CanonColorDataLayoutOf(v, layout)) {
    // A length no version is known by: the models whose start is known, and
    // the CR2 layout, whose later versions all start at value 63; any other
    // file has no start to trust.
    if (modelId == 0x80000175 || modelId == 0x80000189) {
      layout.first = 25;
    } else if (modelId == 0x80000174 || modelId == 0x80000188) {
      layout.first = 24;
    } else if (IsCR2Layout()) {
      layout.first = 63;
    } else {
      return -1;
    }
  }
  // All entries must fit before the first is read. With a start of 63 and a stride of 5, entry 2
  // begins at value 73 and has its temperature at 77.
  if (v.size() < layout.first + layout.stride * static_cast<size_t>(kColorDataEntries)) return -1;
  for (int32_t i = 0; i < kColorDataEntries; ++i) {
    const uint16_t* e = v.data() + layout.first + layout.stride * static_cast<size_t>(i);
    // The temperature is taken from the end of the entry: e[4] at a stride of 5, e[7] at a stride
    // of 8, where e[4] to e[6] are passed over.
    out[i] = {e[0], e[1], e[2], e[3], e[layout.stride - 1]};
  }
  return 0;
}

// Succeeds just for layouts told by the tag itself. When GetColorData had to take its start from
// the model or the CR2 layout, the entries can be read but their order is unknown, and this
// returns false.
bool RavZTiffExifCanon::GetColorDataOrder(int32_t out[kColorDataPresets]) const {
  std::vector<uint16_t> v;
  CanonColorDataLayout layout;
  if (!out || m_isCRW || !NoteValues16(kCanonTagColorData, 0, v, 0) || !CanonColorDataLayoutOf(v, layout)) return false;
  for (int32_t i = 0; i < kColorDataPresets; ++i) out[i] = layout.order[i];
  return true;
}

int16_t RavZTiffExifCanon::GetWBTable(std::vector<_RAVTIFFEXIFCANON_WB_PARAM>& out) const {
  out.clear();
  std::vector<uint16_t> v;
  if (m_isCRW || !NoteValues16(kCanonTagWBTable, 0, v, 0)) return -1;
  // Rows of 24 values; an incomplete last row is dropped. A tag too short for one row still
  // returns 0 with an empty table, so callers should look at out as well.
  for (size_t at = 0; at + 24 <= v.size(); at += 24) {
    _RAVTIFFEXIFCANON_WB_PARAM r;
    std::copy_n(v.begin() + static_cast<std::ptrdiff_t>(at), 24, r.values);
    out.push_back(r);
  }
  return 0;
}

int16_t RavZTiffExifCanon::GetColorMatrixTable(std::vector<_RAVTIFFEXIFCANON_COLOR_MATRIX_PARAM>& out) const {
  out.clear();
  std::vector<uint16_t> v;
  if (m_isCRW || !NoteValues16(kCanonTagMatrices, 0, v, 0)) return -1;
  for (size_t at = 0; at + 18 <= v.size(); at += 18) {
    _RAVTIFFEXIFCANON_COLOR_MATRIX_PARAM r;
    std::copy_n(v.begin() + static_cast<std::ptrdiff_t>(at), 18, r.values);
    out.push_back(r);
  }
  // Fewer than five matrices, that is fewer than 90 values, count as no table, and out is emptied
  // so that no partial one is used.
  if (out.size() < 5) {
    out.clear();
    return -1;
  }
  return 0;
}

bool RavZTiffExifCanon::CheckModelIdGroup(uint32_t modelId) const {
  const int32_t at = CustomFunctionPosition(modelId);
  std::vector<uint32_t> v;
  if (at < 0 || !NoteValues32(kCanonTagCustom, v) || static_cast<size_t>(at) >= v.size()) return false;
  // Just the value 1 counts as set; an unlisted model, an unreadable tag or a list too short for
  // the position all give false.
  return v[static_cast<size_t>(at)] == 1;
}

RavZString RavZTiffExifCanon::GetSRawKindText() const {
  if (!IsSRawType4()) return RavZString("");
  uint32_t model = 0, second = 0;
  if (GetModelIdRecord(model, second) != 0) return RavZString("sRAW");
  // The sRAW image's width is the EXIF pixel width.
  const int32_t width = GetPixelXDimension();
  // At a width of 3200 or less the first group is sRAW2, above it sRAW1. The second group needs
  // more than 3800 for mRAW and otherwise falls through to the plain name.
  if (CanonSRawFirstKind(model)) return RavZString(width <= 3200 ? "sRAW2" : "sRAW1");
  if (CanonSRawSecondKind(model) && width > 3800) return RavZString("mRAW");
  return RavZString("sRAW");
}

// Also sets the lens specification as a side effect, which is why it is not const. That happens
// before the name is chosen, so the focal lengths are stored whichever way the name is found.
int16_t RavZTiffExifCanon::GetLensName(RavZString& out, bool identifier) {
  std::vector<uint16_t> settings;
  const bool hasSettings = NoteValues16(kCanonTagSettings, kCiffSettings, settings, 0);
  // Value 25 is the number of units per millimetre and divides the focal lengths, so 0 has to be
  // kept out. With 1 unit, values 24 and 23 of 24 and 105 give a 24 to 105 mm lens.
  if (hasSettings && settings.size() > 26 && settings[25] > 0) {
    const double units = settings[25];
    const double shortest = settings[24] / units, longest = settings[23] / units;
    // The settings hold one f-number of the lens, its widest opening
    // (value 26); value 27 is its smallest opening, no f-number of the
    // range.  A code of 0 (or below) gives none.
    const int16_t widest = static_cast<int16_t>(settings[26]);
    const double f = widest > 0 ? CanonFNumber(widest) : 0.0;
    SetLensSpecification(shortest, longest, f, f);
  }
  if (identifier && hasSettings && settings.size() > 22) {
    // With identifier set, the caller gets the lens number (value 22) as decimal text instead of
    // the name. Without it, or when the settings are too short, the lens text is tried next and
    // then the base class.
    out = std::to_string(settings[22]).c_str();
    return 0;
  }
  if (NoteText(kCanonTagLens, kCiffLens, out) && out.GetLength() > 0) return 0;
  return RavZTiffExifWithMakerNote::GetLensName(out, identifier);
}

int32_t RavZTiffExifCanon::GetExifColorSpace() {
  std::vector<uint16_t> v;
  // The note's own value wins when it is 1 or 2; any other number falls through to EXIF instead of
  // being passed on.
  if (NoteValues16(kCanonTagColorSpace, kCiffColorSpace, v, 0) && !v.empty() && (v[0] == 1 || v[0] == 2)) return v[0];
  int32_t cs = 0;
  if (m_isCRW || GetExifTagLong(cs, 0, 40961) != 0) return -1;
  // EXIF tag 40961 codes sRGB as 1 and uncalibrated as 65535; the latter is reported as 2, to
  // match the note's numbering.
  return cs == 1 ? 1 : cs == 65535 ? 2 : -1;
}

// --- CIFF -------------------------------------------------------------------------------------

int16_t RavZTiffExifCanon::GetCIFFWBTable(std::vector<_RAVCIFF_WB_PARAM>& out) const {
  out.clear();
  std::vector<uint16_t> v;
  if (!m_isCRW || !NoteValues16(0, kCiffBalance, v, 1)) return -1;
  // Each group of four values after the leading one makes an entry; one to three left over are
  // dropped. Unlike GetWBTable, an empty result is a failure here.
  for (size_t at = 0; at + 4 <= v.size(); at += 4) out.push_back({v[at], v[at + 1], v[at + 2], v[at + 3]});
  return out.empty() ? -1 : 0;
}

int16_t RavZTiffExifCanon::GetCIFFWhiteValue(double& out) const {
  std::vector<uint16_t> v;
  // Value 5 is used as a bit count, so it is held to 1 to 16 before the shift: 12 gives 4096 and
  // 10 gives 1024.
  if (!m_isCRW || !NoteValues16(0, kCiffWhiteSample, v, 0) || v.size() < 6 || v[5] < 1 || v[5] > 16) return -1;
  out = static_cast<double>(1u << v[5]);
  return 0;
}

namespace {
// The compact models' colour records (CIFF 0x0032 and 0x102C) are laid
// out by no public description: a stand-in that finds no table.
int16_t CanonCompactTables_stub() { return -1; }
}  // namespace

int16_t RavZTiffExifCanon::GetCompactWBTable(std::vector<_RAVCIFF_WB_PARAM>& out) const {
  out.clear();
  return m_isCRW ? CanonCompactTables_stub() : -1;
}

int16_t RavZTiffExifCanon::GetCompactCustomRecord(_RAVCIFF_WB_PARAM& /*out*/) const {
  return m_isCRW ? CanonCompactTables_stub() : -1;
}

int16_t RavZTiffExifCanon::GetCompactBlackRecord(uint16_t /*out*/[4]) const {
  return m_isCRW ? CanonCompactTables_stub() : -1;
}

uint8_t RavZTiffExifCanon::GetCFAPatternCode() const {
  if (!m_isCRW) return RavZTiffExifWithMakerNote::GetCFAPatternCode();
  // The sensor starts with red at (0, 0); the image's corner moves it by
  // the sensor information's left and top borders.
  std::vector<uint16_t> v;
  if (!NoteValues16(0, kCiffSensor, v, 1) || v.size() < 6) return 0;
  // Bit 0 is the parity of the left border and bit 1 that of the top border. A left border of 37
  // and a top border of 18 give 1; even borders give 0, the same code as a missing record.
  return static_cast<uint8_t>((v[4] & 1) | ((v[5] & 1) << 1));
}

int16_t RavZTiffExifCanon::GetCIFFDecoderTable(RavZBufferINT8U& out) const {
  out.Free();
  // A file that is no CRW has no decoder table, which is no error: the result is 0 with out empty,
  // as for an empty record. Just a record that is missing or not loaded gives -1.
  if (!m_isCRW) return 0;
  const RavZCRW::Record* rec = m_ciff.Find(kCiffDecoder);
  if (!rec || !rec->loaded) return -1;
  if (rec->data.empty()) return 0;
  return out.SetData(rec->data.data(), static_cast<int32_t>(rec->data.size()));
}

int16_t RavZTiffExifCanon::GetCIFFRecord22580(uint32_t out[2]) const {
  if (!out || !m_isCRW) return -1;
  const RavZCRW::Record* rec = m_ciff.Find(kCiffModel);
  // The two top bits of a CIFF id tell where the data is stored; 0x4000 means inside the directory
  // entry, which has room for 8 bytes. Id 0x1834 with that bit is 0x5834, the 22580 of the name.
  if (!rec || !rec->loaded || rec->data.size() != 8 || (rec->id & 0xC000) != 0x4000) return -1;
  RavZByteReader r(rec->data.data(), 8, RavZByteOrder::Little);
  out[0] = r.u32le();
  out[1] = r.u32le();
  return 0;
}

int64_t RavZTiffExifCanon::GetCIFFJpegOffset(int32_t which) const {
  if (!m_isCRW) return -1;
  const RavZCRW::Record* rec = m_ciff.Find(which == 0 ? kCiffThumbnail : kCiffJpeg);
  return rec && rec->size > 0 ? rec->offset : -1;
}

// --- Camera-data end ----------------------------------------------------------------------------

int16_t RavZTiffExifCanon::GetCameraDataEnd(RavZStorage* storage, int64_t& end) {
  if (!storage) return -1;
  const LONG start = storage->GetPosition();
  RavZTiffExifCanon canon;
  if (canon.Read(storage) != 0) return -1;
  if (canon.m_isCRW) {
    // Read has moved the storage, and GetCameraDataEndCRW parses again from the current position,
    // so the start is restored first.
    if (RavZStorage::SeekTo(storage, start, RAVZ_SEEK_SET) != 0) return -1;
    return GetCameraDataEndCRW(storage, end);
  }
  // A Canon file carries its note; a note cut off (its value dropped by
  // the tolerant read) must not shorten the data to what is left.
  if (canon.GetMakerNoteTagCount() == 0) return -1;
  int64_t largest = 0;
  int64_t e = 0;
  // The data end counts from the TIFF header and is moved to a file position, so it can be
  // compared with the JPEG ends, which GetIFDJpegOffset already gives as file positions.
  if (canon.GetDataEndOffset(e) == 0) largest = e + canon.GetTiffBaseOffset();
  for (int32_t n = 0; n < canon.GetIFDCount(); ++n) {
    const int64_t jpeg = canon.GetIFDJpegOffset(n);
    const int32_t length = canon.GetJPEGInterchangeFormatLength(n);
    if (jpeg >= 0 && length > 0) largest = std::max(largest, jpeg + length);
  }
  if (!CanonLastByteReadable(storage, largest)) return -1;
  end = largest;
  return 0;
}

int16_t RavZTiffExifCanon::GetCameraDataEndCRW(RavZStorage* storage, int64_t& end) {
  if (!storage) return -1;
  RavZCRW crw;
  if (crw.Read(storage) != 0) return -1;
  // The heap end is the lower limit and records can just raise it. Records with a negative offset
  // add nothing.
  int64_t largest = crw.GetHeapEnd();
  for (const auto& rec : crw.Records())
    if (rec.offset >= 0) largest = std::max(largest, rec.offset + static_cast<int64_t>(rec.size));
  if (!CanonLastByteReadable(storage, largest)) return -1;
  end = largest;
  return 0;
}
