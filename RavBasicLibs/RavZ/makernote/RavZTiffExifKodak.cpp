// The Kodak parsers: the Kodak and KDC IFDs, model table, headers and the
// KDC camera-data end.
#include "RavZ/makernote/RavZTiffExifKodak.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <new>

#include "RavZ/foundation/RavZStorage.h"

namespace {

constexpr uint16_t kKodakIFDTag = 0x8290;
constexpr uint16_t kKdcIFDTag = 0xFE00;
constexpr uint16_t kKodakCurveTag = 2317;
constexpr uint16_t kKdcRawInfoTag = 64772;

// KodakTextAt compares these names byte for byte, so case matters: "KODAK" matches the first entry
// and "Kodak" matches none.
constexpr const char* kOtherMakers[12] = {"KODAK",     "Canon", "Nikon",   "Korvel", "Olympus", "Panasonic",
                                          "Leica",     "Verivaz", "Leaf",  "Fujifilm", "Minolta", "Sigma"};

const RavZTiffExifTagName kKodakTagNames[] = {
    {0x03E9, "OriginalFileName"}, {0x03EA, "KodakTag"},          {0x03EB, "SensorLeftBorder"},
    {0x03EC, "SensorTopBorder"},  {0x03ED, "SensorImageWidth"},  {0x03EE, "SensorImageHeight"},
    {kKodakCurveTag, "ImageExpansionTable"}, {0xFA00, "SerialNumber"}, {0xFA0D, "WhiteBalance"},
    {kKdcRawInfoTag, "KDCRawInfo"}, {0, nullptr},
};

bool KodakTiffStart(const uint8_t* b) { return b[0] == 'I' && b[1] == 'I' && b[2] == '*' && b[3] == 0; }

// Tries every offset from first to last, both included. No buffer length is checked here, so the
// caller must keep last + strlen(text) inside the buffer.
bool KodakTextAt(const uint8_t* bytes, size_t first, size_t last, const char* text) {
  const size_t n = std::strlen(text);
  for (size_t at = first; at <= last; ++at)
    if (std::memcmp(bytes + at, text, n) == 0) return true;
  return false;
}

// Compares without regard to case but needs equal lengths, so "DCS Pro 14N" cannot pass for "DCS
// Pro 14nx".
bool KodakSameText(const std::string& a, const char* b) {
  const size_t n = std::strlen(b);
  if (a.size() != n) return false;
  for (size_t i = 0; i < n; ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
  return true;
}

}  // namespace

RavZTiffExifKodak::RavZTiffExifKodak() { SetTagNameTable(kKodakTagNames); }
RavZTiffExifKodak::RavZTiffExifKodak(const RavZTiffExif& plain) : RavZTiffExifMakerParser(plain) {
  SetTagNameTable(kKodakTagNames);
}

// The caller owns the copy; null means the memory for the object could not be allocated.
RavZTiffExif* RavZTiffExifKodak::Dup() const { return new (std::nothrow) RavZTiffExifKodak(*this); }

int16_t RavZTiffExifKodak::Read(RavZStorage* storage) {
  const int16_t st = RavZTiffExifMakerParser::Read(storage);
  if (st != 0) return st;
  // ReadKodakNote is virtual: this one Read also serves the KDC class, whose override looks for
  // its own IFD first.
  ReadKodakNote(storage);  // a file without the IFD has no note values
  return 0;
}

int16_t RavZTiffExifKodak::ReadKodakNote(RavZStorage* storage) { return ReadNoteIFDOfTag(storage, kKodakIFDTag); }

// Indices 0, 1, 5, 7 and 8 need the exact case, while 2, 3 and 4 are matched in any case. No text
// gives 6.
int32_t RavZTiffExifKodak::ModelIndexOf(const std::string& m) {
  if (m == "DCS Pro 14N") return 0;
  if (m == "DCS Pro SLR/n") return 1;
  if (KodakSameText(m, "DCS Pro 14nx")) return 2;
  if (KodakSameText(m, "KODAK P850 ZOOM DIGITAL CAMERA")) return 3;
  if (KodakSameText(m, "KODAK P880 ZOOM DIGITAL CAMERA")) return 4;
  if (m == "DCS Pro SLR/c") return 5;
  if (m == "ProBack") return 7;
  if (m == "Camerz ZDS 14") return 8;
  return -2;
}

int32_t RavZTiffExifKodak::GetModelIndex() const {
  RavZString model;
  // This call only tells whether a Model text exists; the text that is compared comes from
  // ModelText().
  if (GetModel(model, 0) != 0) return -3;
  return ModelIndexOf(ModelText());
}

int16_t RavZTiffExifKodak::GetNoteInt(uint16_t tag, int32_t& out) const {
  // The fallback INT64_MIN lies below INT32_MIN, so one range test catches both a missing tag and
  // a value too large for out, which then stays unchanged.
  const int64_t v = NoteInt(tag, INT64_MIN);
  if (v < INT32_MIN || v > INT32_MAX) return -1;
  out = static_cast<int32_t>(v);
  return 0;
}

int16_t RavZTiffExifKodak::GetCurveTable(std::vector<uint16_t>& out) const {
  std::vector<int64_t> v;
  if (!NoteInts(kKodakCurveTag, v) || v.size() > 65536) return -1;
  out.clear();
  // Each value keeps its low 16 bits, so -1 becomes 65535. The checks come before the clear, so a
  // failed call leaves out as it was.
  for (int64_t x : v) out.push_back(static_cast<uint16_t>(x));
  return 0;
}

bool RavZTiffExifKodak::CheckDCRHeader(const uint8_t* bytes, int64_t length) {
  if (!bytes || length < 512 || !KodakTiffStart(bytes)) return false;
  for (const char* maker : kOtherMakers) {
    const size_t n = std::strlen(maker);
    // The longest name has 9 letters, for which 512 - 9 = 503, so 501 is the limit for every name
    // and the last compare ends at byte 510, inside the 512 checked above.
    if (KodakTextAt(bytes, 2, std::min<size_t>(501, 512 - n), maker)) return false;
  }
  return true;
}

int16_t RavZTiffExifKodak::GetCameraDataEnd(RavZStorage* /*storage*/, int64_t& end) {
  end = 0;
  return -1;
}

RavZTiffExif* RavZTiffExifKodakKDC::Dup() const { return new (std::nothrow) RavZTiffExifKodakKDC(*this); }

int16_t RavZTiffExifKodakKDC::ReadKodakNote(RavZStorage* storage) {
  // A file without a readable KDC IFD falls back to the Kodak IFD, so the inherited getters then
  // answer from that one.
  if (ReadNoteIFDOfTag(storage, kKdcIFDTag) == 0) return 0;
  return RavZTiffExifKodak::ReadKodakNote(storage);
}

int16_t RavZTiffExifKodakKDC::GetRawDataOffset(int64_t& out) const {
  std::vector<int64_t> v;
  if (!NoteInts(kKdcRawInfoTag, v) && !Ifd0RawInfo(v)) return -1;
  // Index 12 is used below, so 13 entries are the least. The sum is made in 64 bits: entries 1000
  // and 24 give 1024.
  if (v.size() < 13) return -1;
  out = v[4] + v[12];
  return 0;
}

bool RavZTiffExifKodakKDC::Ifd0RawInfo(std::vector<int64_t>& out) const {
  RavZTiffExifTag t;
  return GetTag(&t, 0, kKdcRawInfoTag, nullptr) == 0 && TagInts(&t, out);
}

bool RavZTiffExifKodakKDC::CheckKDCHeader(const uint8_t* bytes, int64_t length) {
  if (!bytes || length < 512 || !KodakTiffStart(bytes)) return false;
  static constexpr char kText[] = "EASTMAN KODAK COMPANY";
  // sizeof counts the closing zero, hence the - 1: 21 letters give a last offset of 490, and the
  // compare there ends at byte 511.
  return KodakTextAt(bytes, 2, 511 - (sizeof kText - 1), kText);
}

int16_t RavZTiffExifKodakKDC::GetCameraDataEnd(RavZStorage* storage, int64_t& end) {
  // Cleared first, so the early failures below leave 0 and no old value in end.
  end = 0;
  if (!storage || RavZStorage::SeekTo(storage, 0, RAVZ_SEEK_SET) != 0) return -1;
  RavZTiffExifKodakKDC parser;
  if (parser.Read(storage) != 0) return -1;
  int64_t last = parser.StructureEnd();
  int64_t raw = 0;
  // The raw data's length is not recorded: its first byte is the end the
  // record locates.
  if (parser.GetRawDataOffset(raw) == 0 && raw >= 0) last = std::max(last, raw + 1);
  return EndIfReadable(storage, last, end);
}
