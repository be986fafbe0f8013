// The Fuji parser: the RAF header, CFA directories, the embedded JPEG's
// maker note and the Fuji raw directory.
#include "RavZ/makernote/RavZTiffExifFuji.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

#include "RavZ/foundation/RavZByteReader.h"
#include "RavZ/foundation/RavZStorage.h"

namespace {
// Read decides the path: with the RAF signature at the current position it decodes the header,
// then the CFA directories, the Fuji raw directory and last the embedded JPEG, which goes through
// the base parser; without it the base parser gets the whole file. The getters answer from what
// Read stored, so Read must come first. RAF offsets count from the header's position, kept in
// m_start, and not from the start of the storage. GetCameraDataEnd reads with a local parser and
// takes the furthest end among the parts.
constexpr char kRafSignature[] = "FUJIFILMCCD-RAW ";
constexpr uint16_t kFujiIFDPointer = 0xF000;
// Tag 0x0000 is a real entry, so the closing row is told apart only by its null name.
const RavZTiffExifTagName kFujiTagNames[] = {
    {0x0000, "Version"},          {0x1000, "Quality"},        {0x1400, "DynamicRange"},
    {0x1401, "FilmMode"},         {0x1402, "DynamicRangeSetting"}, {0x1403, "DevelopmentDynamicRange"},
    {0, nullptr},
};
// A directory longer than this is not read (the records it holds are a
// few dozen bytes).
constexpr int64_t kMaxDirectory = 1 << 20;

int32_t BE32At(const uint8_t* b) {
  // The bytes are widened to unsigned first, since shifting a byte of 0x80 or more by 24 would
  // overflow a signed int. Read casts the offsets back to unsigned before adding them.
  return static_cast<int32_t>(static_cast<uint32_t>(b[0]) << 24 | static_cast<uint32_t>(b[1]) << 16 |
                              static_cast<uint32_t>(b[2]) << 8 | b[3]);
}
}  // namespace

// The note is little-endian whatever the file's order.
RavZTiffExifFuji::RavZTiffExifFuji() {
  SetTagNameTable(kFujiTagNames);
  m_noteBigEndian = false;
}
RavZTiffExifFuji::RavZTiffExifFuji(const RavZTiffExif& plain) : RavZTiffExifMakerParser(plain) {
  SetTagNameTable(kFujiTagNames);
  m_noteBigEndian = false;
}

RavZTiffExif* RavZTiffExifFuji::Dup() const { return new (std::nothrow) RavZTiffExifFuji(*this); }

int32_t RavZTiffExifFuji::CheckMakerNoteHeader(const uint8_t* bytes, int32_t length) {
  if (!bytes || length < 14 || std::memcmp(bytes, "FUJIFILM", 8) != 0) return -1;
  const uint32_t at = static_cast<uint32_t>(bytes[8]) | static_cast<uint32_t>(bytes[9]) << 8 |
                      static_cast<uint32_t>(bytes[10]) << 16 | static_cast<uint32_t>(bytes[11]) << 24;
  // The IFD must start after the 12-byte header and leave room for its 2-byte entry count. With
  // the minimum length of 14, only offset 12 passes.
  if (at < 12 || at > static_cast<uint32_t>(length) - 2) return -1;
  // Kept as a side effect for GetMakerNoteIFDOffset; Read resets it when no usable note comes out.
  m_noteIFDOffset = static_cast<int32_t>(at);
  return static_cast<int32_t>(at);
}

int16_t RavZTiffExifFuji::MakeMakerNoteHeader(uint8_t* destination) {
  if (!destination) return -1;
  // The four bytes after the name are the little-endian offset 12, so a written IFD follows the
  // header directly.
  std::memcpy(destination, "FUJIFILM\x0c\0\0\0", 12);
  return 0;
}

int32_t RavZTiffExifFuji::GetMakerNoteOffsetBase(int32_t tiffBase, uint32_t valuePosition) const {
  // Added as unsigned because a signed sum could overflow.
  return static_cast<int32_t>(static_cast<uint32_t>(tiffBase) + valuePosition);
}

bool RavZTiffExifFuji::CheckRAFHeader(const uint8_t* bytes, int64_t length) {
  return bytes && length >= 16 && std::memcmp(bytes, kRafSignature, 16) == 0;
}

int16_t RavZTiffExifFuji::Read(RavZStorage* storage) {
  if (!storage) return -1;
  m_isRAF = m_v0201 = m_hasFirst = m_hasSecond = false;
  m_first = CFARecord();
  m_second = CFARecord();
  m_noteIFDOffset = -1;
  m_fujiIFD.RemoveAllTags();
  const LONG start = storage->GetPosition();
  if (start < 0) return -1;
  m_start = start;
  uint8_t head[148] = {};
  // 108 bytes reach the end of header value 5 (84 + 6 x 4). The other ten values exist only in
  // version "0201" and take the 40 bytes read below.
  int16_t st = RavZStorage::ReadData(storage, head, 108);
  if (st != 0 || !CheckRAFHeader(head, 16)) {
    // The signature test has consumed bytes, so the position must go back before the base parser
    // starts.
    st = RavZStorage::SeekTo(storage, start, RAVZ_SEEK_SET);
    if (st != 0) return st;
    st = RavZTiffExifMakerParser::Read(storage);
    m_noteIFDOffset = -1;  // answered for RAF files only
    return st;
  }
  ClearAllIFDs();
  m_isRAF = true;
  m_v0201 = std::memcmp(head + 16, "0201", 4) == 0;
  if (m_v0201) {
    st = RavZStorage::ReadData(storage, head + 108, 40);
    if (st != 0) return st;
  }
  m_cameraId = 0;
  // Eight hex characters, highest digit first: "0000001A" gives 26. A character that is no hex
  // digit counts as 0.
  for (int i = 0; i < 8; ++i) {
    const char ch = static_cast<char>(head[20 + i]);
    uint32_t digit = 0;
    if (ch >= '0' && ch <= '9') digit = static_cast<uint32_t>(ch - '0');
    else if (ch >= 'A' && ch <= 'F') digit = static_cast<uint32_t>(ch - 'A' + 10);
    else if (ch >= 'a' && ch <= 'f') digit = static_cast<uint32_t>(ch - 'a' + 10);
    m_cameraId = m_cameraId << 4 | digit;
  }
  // Without the "0201" extension, values 6 to 15 come from the zeroed part of head and are 0.
  for (int i = 0; i < 16; ++i) m_fields[i] = BE32At(head + 84 + 4 * i);
  st = ReadCFADirectory(storage, start + int64_t{static_cast<uint32_t>(m_fields[2])},
                        static_cast<uint32_t>(m_fields[3]), m_first, m_hasFirst);
  // A damaged CFA directory fails the whole Read, while trouble in the Fuji directory or the JPEG
  // does not.
  if (st != 0) return st;
  if (m_v0201 && m_fields[9] > 0) {
    st = ReadCFADirectory(storage, start + int64_t{static_cast<uint32_t>(m_fields[9])},
                          static_cast<uint32_t>(m_fields[10]), m_second, m_hasSecond);
    if (st != 0) return st;
  }
  ReadFujiIFD(storage, start + int64_t{static_cast<uint32_t>(m_fields[4])});
  // The embedded JPEG's EXIF structure and maker note; a RAF file whose
  // JPEG cannot be read keeps its header values.
  const int64_t jpeg = start + int64_t{static_cast<uint32_t>(m_fields[0])};
  if (m_fields[0] != 0 && jpeg <= RAVZ_STG_MAX && RavZStorage::SeekTo(storage, static_cast<LONG>(jpeg), RAVZ_SEEK_SET) == 0) {
    m_parsed = false;
    if (RavZTiffExifMakerParser::Read(storage) != 0) {
      // Drops whatever the failed parse left behind, so no half-read structure is answered from.
      ClearAllIFDs();
      m_noteIFD.RemoveAllTags();
      m_noteIFDOffset = -1;
    } else if (m_noteIFD.GetTagCount() == 0) {
      // The header check may have stored an offset although the note gave no tags; it is withdrawn
      // here.
      m_noteIFDOffset = -1;
    }
  }
  return 0;
}

void RavZTiffExifFuji::ReadFujiIFD(RavZStorage* storage, int64_t base) {
  m_fujiIFD.RemoveAllTags();
  const int64_t size = storage->GetSize();
  // Comparing with size - 8 also rejects storages shorter than 8 bytes, where the difference is
  // negative.
  if (base <= 0 || base > size - 8 || base > RAVZ_STG_MAX) return;
  uint8_t head[8];
  if (RavZStorage::SeekTo(storage, static_cast<LONG>(base), RAVZ_SEEK_SET) != 0 ||
      RavZStorage::ReadData(storage, head, 8) != 0)
    return;
  bool big = false;
  if (head[0] == 'M' && head[1] == 'M') big = true;
  else if (head[0] != 'I' || head[1] != 'I') return;
  RavZByteReader h(head, 8, big ? RavZByteOrder::Big : RavZByteOrder::Little);
  h.skip(4);
  // Bytes 2 and 3 were skipped unchecked. With the base at 1000 and a stored offset of 8, IFD 0 is
  // at 1008.
  const int64_t first = base + h.u32();
  if (first > size || first > RAVZ_STG_MAX) return;
  RavZTiffExifIFD ifd0;
  if (RavZStorage::SeekTo(storage, static_cast<LONG>(first), RAVZ_SEEK_SET) != 0 ||
      ifd0.Read(storage, big, static_cast<uint32_t>(base), true, 0, true, 4096) != 0)
    return;
  int32_t pointer = 0;
  const RavZTiffExifTag* tag = ifd0.FindTagPointer(kFujiIFDPointer);
  if (!tag || tag->GetValue(pointer, 0) != 0) return;
  const int64_t at = base + static_cast<uint32_t>(pointer);
  if (at > size || at > RAVZ_STG_MAX) return;
  RavZTiffExifIFD directory;
  if (RavZStorage::SeekTo(storage, static_cast<LONG>(at), RAVZ_SEEK_SET) != 0 ||
      directory.Read(storage, big, static_cast<uint32_t>(base), true, 0, true, 4096) != 0)
    return;
  // Assigned only after a complete read, so m_fujiIFD is either whole or empty.
  m_fujiIFD = directory;
}

int16_t RavZTiffExifFuji::ReadCFADirectory(RavZStorage* storage, int64_t offset, int64_t length, CFARecord& out,
                                          bool& present) {
  present = false;
  // An absent directory is no error: the result is 0 with present false, and -1 is kept for a
  // malformed one.
  if (offset <= 0 || length < 4) return 0;
  const int64_t size = storage->GetSize();
  // The length is compared with what remains after offset, which avoids forming a sum past the
  // end.
  if (length > kMaxDirectory || offset > size || length > size - offset) return -1;
  std::vector<uint8_t> bytes(static_cast<size_t>(length));
  int16_t st = RavZStorage::SeekTo(storage, static_cast<LONG>(offset), RAVZ_SEEK_SET);
  if (st == 0) st = RavZStorage::ReadData(storage, bytes.data(), static_cast<LONG>(length));
  if (st != 0) return st;
  RavZByteReader r(bytes.data(), bytes.size(), RavZByteOrder::Big);
  // The count is bounded before the loop: a 12-byte directory can hold at most (12 - 4) / 4 = 2
  // entries.
  const uint32_t count = r.u32be();
  // Every entry takes at least 4 bytes.
  if (r.failed() || count > (bytes.size() - 4) / 4) return -1;
  for (uint32_t i = 0; i < count; ++i) {
    const uint16_t tag = r.u16be();
    const uint16_t n = r.u16be();
    if (r.failed() || n > r.remaining()) return -1;
    // Gives the entry a reader of its own, limited to its n bytes. The main reader then skips all
    // n, so unknown tags and overlong values do not upset the next entry.
    RavZByteReader v(bytes.data() + r.position(), n, RavZByteOrder::Big);
    r.skip(n);
    switch (tag) {
      case 0x100:
        if (n >= 4) {
          // Height is stored before width: bytes 0F 00 14 00 give 3840 rows and 5120 columns.
          out.rawHeight = v.u16be();
          out.rawWidth = v.u16be();
        }
        break;
      case 0x110:
        if (n >= 4) {
          out.a = v.u16be();
          out.b = v.u16be();
          out.hasArea = true;
        }
        break;
      case 0x111:
        if (n >= 4) {
          out.c = v.u16be();
          out.d = v.u16be();
        }
        break;
      case 0x130:
        if (n >= 4) {
          v.readArray(out.layout, 4);
          out.hasLayout = true;
        }
        break;
      case 0x2ff0:
      case 0x2100:
        if (n >= 8) {
          uint16_t* w = tag == 0x2ff0 ? out.wb : out.wb2;
          for (int k = 0; k < 4; ++k) w[k] = v.u16be();
          (tag == 0x2ff0 ? out.hasWB : out.hasWB2) = true;
        }
        break;
      case 0x9650:
        if (n >= 4) {
          const int16_t a = v.i16be();
          const int16_t b = v.i16be();
          // A zero divisor leaves the default exposure of 1.0 and the flag false. With a = -3 and
          // b = 2 the factor is 2^1.5, about 2.83.
          if (b != 0) {
            out.exposure = std::pow(2.0, -static_cast<double>(a) / b);
            out.hasExposure = true;
          }
        }
        break;
      default:
        break;
    }
  }
  // Set last: after a failure out may be partly filled, but the record getters still answer null.
  present = true;
  return 0;
}

// Widened through unsigned, so an offset of 2^31 or more stays positive and cannot be mistaken for
// -1.
int64_t RavZTiffExifFuji::GetJpegOffset() const { return m_isRAF ? int64_t{static_cast<uint32_t>(m_fields[0])} : -1; }
int32_t RavZTiffExifFuji::GetCFAOffset() const { return m_isRAF ? m_fields[4] : -1; }
int32_t RavZTiffExifFuji::GetCFALength() const { return m_isRAF ? m_fields[5] : -1; }
int32_t RavZTiffExifFuji::GetCFAFormat() const { return m_isRAF && m_v0201 ? m_fields[6] : -1; }
int32_t RavZTiffExifFuji::GetSecondCFAOffset() const { return m_isRAF && m_v0201 ? m_fields[11] : -1; }
int32_t RavZTiffExifFuji::GetSecondCFALength() const { return m_isRAF && m_v0201 ? m_fields[12] : -1; }
const RavZTiffExifFuji::CFARecord* RavZTiffExifFuji::GetCFARecord() const { return m_hasFirst ? &m_first : nullptr; }
const RavZTiffExifFuji::CFARecord* RavZTiffExifFuji::GetSecondCFARecord() const {
  return m_hasSecond ? &m_second : nullptr;
}

// Gives -1 for a missing and for an unreadable tag alike. Read empties the directory first, so a
// file without the RAF header gets -1 too.
int32_t RavZTiffExifFuji::FujiInt(uint16_t tag) const {
  const RavZTiffExifTag* t = m_fujiIFD.FindTagPointer(tag);
  int32_t v = -1;
  return t && t->GetValue(v, 0) == 0 ? v : -1;
}

int32_t RavZTiffExifFuji::GetMakerNoteIFDOffset() const { return m_isRAF ? m_noteIFDOffset : -1; }

int32_t RavZTiffExifFuji::GetDynamicRangeMode() const {
  // INT64_MIN marks a missing tag, because -1 could be a stored value. The mask drops the other
  // bits: 0x0011 becomes 1 and gives 4.
  const int64_t v = NoteInt(5122, INT64_MIN);
  if (v == INT64_MIN) return 255;
  switch (v & 0x301) {
    case 0: return 0;
    case 1: return 4;
    case 0x100: return 3;
    case 0x200: return 1;
    case 0x201: return 2;
    default: return 255;
  }
}

int32_t RavZTiffExifFuji::GetDevelopmentDynamicRange() const {
  const int64_t v = NoteInt(5123, -1);
  return v < INT32_MIN || v > INT32_MAX ? -1 : static_cast<int32_t>(v);
}
int32_t RavZTiffExifFuji::GetFujiIFDWidth() const { return FujiInt(0xF001); }
int32_t RavZTiffExifFuji::GetFujiIFDHeight() const { return FujiInt(0xF002); }
int32_t RavZTiffExifFuji::GetFujiIFDWordOrder() const { return FujiInt(0xF006); }

int64_t RavZTiffExifFuji::GetFujiIFDDataOffset() const {
  const int32_t v = FujiInt(0xF007);
  // The sum counts from the RAF header, not from the storage's start. The tag is found only in RAF
  // files, so GetCFAOffset's -1 for other files never enters it.
  return v < 0 ? -1 : int64_t{v} + GetCFAOffset();
}

int32_t RavZTiffExifFuji::GetFujiIFDDataLength() const { return FujiInt(0xF008); }

int32_t RavZTiffExifFuji::GetFujiIFDCFACode() const { return FujiInt(0xF009); }

int16_t RavZTiffExifFuji::GetFujiIFDBlackLevels(uint16_t out[4]) const {
  const RavZTiffExifTag* t = m_fujiIFD.FindTagPointer(0xF00A);
  if (!t || t->GetCount() < 4) return -1;
  for (uint32_t i = 0; i < 4; ++i) {
    int32_t v = 0;
    // A failure here can leave earlier entries of out already written.
    if (t->GetValue(v, i) != 0) return -1;
    out[i] = static_cast<uint16_t>(v);
  }
  return 0;
}

int16_t RavZTiffExifFuji::GetFujiIFDDistortion(double& radius, std::vector<_RAVZVECTOR2>& points) const {
  const RavZTiffExifTag* t = m_fujiIFD.FindTagPointer(0xF00B);
  if (!t || t->GetCount() < 3) return -1;
  // All values are collected and checked first, so one unreadable or non-finite value leaves
  // radius and points unchanged.
  std::vector<double> v(t->GetCount());
  for (uint32_t i = 0; i < t->GetCount(); ++i)
    if (t->GetDoubleValue(v[i], i) != 0 || !std::isfinite(v[i])) return -1;
  radius = v[0];
  points.clear();
  // Takes whole pairs only: six values give the radius and two points, and the sixth is dropped.
  for (size_t i = 1; i + 1 < v.size(); i += 2) points.push_back({v[i], v[i + 1]});
  return 0;
}

namespace {
// Stand-in: the layout of the two correction curves of 0xF00F is not known,
// so the pair is never read.
int16_t FujiIFDCurvePair_stub() { return -1; }
}  // namespace

int16_t RavZTiffExifFuji::GetFujiIFDCurvePair(RavZCurve& /*first*/, RavZCurve& /*second*/) const {
  return FujiIFDCurvePair_stub();
}

int16_t RavZTiffExifFuji::GetCameraDataEnd(RavZStorage* storage, int64_t& end) {
  end = 0;
  if (!storage || RavZStorage::SeekTo(storage, 0, RAVZ_SEEK_SET) != 0) return -1;
  RavZTiffExifFuji parser;
  if (parser.Read(storage) != 0 || !parser.m_isRAF) return -1;
  int64_t last = parser.StructureEnd();
  auto span = [&](int32_t offset, int32_t length) {
    // Parts with a zero or negative offset or length do not count. With the header at 0, offset
    // 148 and length 1000 move the end to at least 1148.
    if (offset > 0 && length > 0)
      last = std::max(last, parser.m_start + int64_t{static_cast<uint32_t>(offset)} + static_cast<uint32_t>(length));
  };
  span(parser.m_fields[0], parser.m_fields[1]);  // the JPEG
  span(parser.m_fields[2], parser.m_fields[3]);  // the CFA directory
  span(parser.m_fields[4], parser.m_fields[5]);  // the plane
  if (parser.m_v0201) {
    span(parser.m_fields[9], parser.m_fields[10]);
    span(parser.m_fields[11], parser.m_fields[12]);
  }
  return EndIfReadable(storage, last, end);
}
