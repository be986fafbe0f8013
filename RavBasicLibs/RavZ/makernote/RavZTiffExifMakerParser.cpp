// Shared reads of the makers' parsers.
#include "RavZ/makernote/RavZTiffExifMakerParser.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <cmath>

#include "RavZ/foundation/RavZStorage.h"
#include "RavZ/tiffexif/RavZTiffExifIFD.h"
#include "RavZ/tiffexif/RavZTiffExifTag.h"

// Gives the makers' parsers typed reads of TIFF tags, reads of a note IFD and the search for the
// end of the camera data. The Note readers look a tag up in m_noteIFD and pass the pointer to the
// static Tag readers, which treat null as missing; the note IFD must therefore be read first. For
// the data end, LocatedDataEnd widens the result of StructureEnd, and EndIfReadable tests a
// candidate against the storage.
bool RavZMakerTextEquals(const std::string& a, const char* b) {
  if (!b) return false;
  const size_t n = std::strlen(b);
  if (a.size() != n) return false;
  for (size_t i = 0; i < n; ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
  return true;
}

int32_t RavZTiffExifMakerParser::CheckMakerNoteHeader(const uint8_t* bytes, int32_t length) {
  // Zero accepts the value as a note without a header; two bytes are the size of an IFD's entry
  // count.
  return bytes && length >= 2 ? 0 : -1;
}

std::string RavZTiffExifMakerParser::ModelText() const {
  RavZString model;
  if (GetModel(model, 0) != 0) return {};
  std::string text(static_cast<const char*>(model));
  while (!text.empty() && text.back() == '\0') text.pop_back();
  return text;
}

int64_t RavZTiffExifMakerParser::FirstStripOffset(int32_t n) const {
  if (GetIFDCount() <= n) return -1;
  RavZBufferINT32U strips;
  if (GetStripOffsets(strips, n) != 0 || strips.GetValidCount() < 1) return -1;
  // The sum is formed in 64 bits, so base 4294967280 plus offset 32 gives 4294967312 instead of
  // wrapping.
  return static_cast<int64_t>(static_cast<uint32_t>(GetTiffBaseOffset())) + strips[0];
}

bool RavZTiffExifMakerParser::TagInts(const RavZTiffExifTag* t, std::vector<int64_t>& out) {
  if (!t || !t->HasValueBytes() || t->GetCount() == 0) return false;
  switch (t->GetType()) {
    // These types are refused before out is cleared, so the caller's vector stays as it was.
    case RAVZ_TIFF_FLOAT:
    case RAVZ_TIFF_DOUBLE:
    case RAVZ_TIFF_ASCII:
      return false;
    default:
      break;
  }
  out.clear();
  for (uint32_t i = 0; i < t->GetCount(); ++i) {
    double d = 0.0;
    // One unreadable or non-finite value fails the whole tag, and out then holds the values before
    // it. The finite test must precede the cast, which is undefined for infinity or NaN.
    if (t->GetDoubleValue(d, i) != 0 || !std::isfinite(d)) return false;
    out.push_back(static_cast<int64_t>(d));
  }
  return true;
}

bool RavZTiffExifMakerParser::TagDoubles(const RavZTiffExifTag* t, std::vector<double>& out) {
  if (!t || !t->HasValueBytes() || t->GetCount() == 0 || t->GetType() == RAVZ_TIFF_ASCII) return false;
  out.clear();
  for (uint32_t i = 0; i < t->GetCount(); ++i) {
    double d = 0.0;
    // A float value of a damaged tag can be no number.
    if (t->GetDoubleValue(d, i) != 0 || !std::isfinite(d)) return false;
    out.push_back(d);
  }
  return true;
}

bool RavZTiffExifMakerParser::TagBytes(const RavZTiffExifTag* t, std::vector<uint8_t>& out) {
  if (!t || !t->HasValueBytes()) return false;
  const RavZByteView v = t->GetValueBytes();
  out.assign(v.data(), v.data() + v.size());
  return true;
}

bool RavZTiffExifMakerParser::TagText(const RavZTiffExifTag* t, std::string& out) {
  if (!t || !t->HasValueBytes()) return false;
  const RavZByteView v = t->GetValueBytes();
  // Without a zero byte, find returns the end and the whole value becomes the text.
  out.assign(v.data(), std::find(v.data(), v.data() + v.size(), uint8_t{0}));
  return true;
}

bool RavZTiffExifMakerParser::NoteInts(uint16_t tag, std::vector<int64_t>& out) const {
  return TagInts(m_noteIFD.FindTagPointer(tag), out);
}

bool RavZTiffExifMakerParser::NoteDoubles(uint16_t tag, std::vector<double>& out) const {
  return TagDoubles(m_noteIFD.FindTagPointer(tag), out);
}

bool RavZTiffExifMakerParser::NoteBytes(uint16_t tag, std::vector<uint8_t>& out) const {
  return TagBytes(m_noteIFD.FindTagPointer(tag), out);
}

bool RavZTiffExifMakerParser::NoteText(uint16_t tag, std::string& out) const {
  return TagText(m_noteIFD.FindTagPointer(tag), out);
}

int64_t RavZTiffExifMakerParser::NoteInt(uint16_t tag, int64_t fallback) const {
  std::vector<int64_t> v;
  // front() has an element here because TagInts fails on a tag with a zero count.
  return NoteInts(tag, v) ? v.front() : fallback;
}

// Reading the last byte proves the end, as a seek alone may not. In a file of 1000 bytes,
// candidate 1000 probes byte 999 and passes, while 1001 probes byte 1000 and fails. The call moves
// the storage position.
int16_t RavZTiffExifMakerParser::EndIfReadable(RavZStorage* storage, int64_t candidate, int64_t& end) {
  end = 0;
  if (!storage || candidate < 1 || candidate - 1 > RAVZ_STG_MAX) return -1;
  if (RavZStorage::SeekTo(storage, static_cast<LONG>(candidate - 1), RAVZ_SEEK_SET) != 0) return -1;
  BYTE probe = 0;
  if (storage->ReadByte(probe) != 0) return -1;
  end = candidate;
  return 0;
}

int64_t RavZTiffExifMakerParser::StructureEnd() const {
  // A structure whose values or IFDs lay past the end of the file is cut:
  // its end is not known.
  if (GetDroppedEntryCount() > 0 || GetDroppedIFDCount() > 0) return -1;
  int64_t e = 0;
  if (GetDataEndOffset(e) != 0 || e < 1) return -1;
  // The structure's end counts from the TIFF header: with base 12, an end of 500 becomes file
  // position 512.
  return e + static_cast<uint32_t>(GetTiffBaseOffset());
}

// Starts from the structure's end and only ever raises it. With base 0 and a structure end of
// 1200, a strip at 1000 with 500 bytes moves the result to 1500. Nothing is checked against the
// file's size here; that is left to EndIfReadable.
int64_t RavZTiffExifMakerParser::LocatedDataEnd() const {
  int64_t largest = StructureEnd();
  if (largest < 0) return -1;
  const int64_t base = static_cast<uint32_t>(GetTiffBaseOffset());
  auto blocks = [&](const RavZTiffExifIFD& ifd) {
    RavZBufferINT32U offsets;
    RavZBufferINT32U counts;
    if (ifd.GetStripOffsets(offsets) == 0 && ifd.GetStripByteCounts(counts) == 0) {
      // The two lists can differ in length, and only an offset with a matching count describes a
      // strip.
      const int32_t n = std::min(offsets.GetValidCount(), counts.GetValidCount());
      for (int32_t i = 0; i < n; ++i) largest = std::max<int64_t>(largest, base + offsets[i] + counts[i]);
    }
    const int32_t jpeg = ifd.GetJPEGInterchangeFormat();
    const int32_t length = ifd.GetJPEGInterchangeFormatLength();
    // Starting each sum from the 64-bit base avoids overflow of the 32-bit offset and length.
    if (jpeg > 0 && length > 0) largest = std::max<int64_t>(largest, base + jpeg + length);
  };
  RavZTiffExifIFD ifd;
  for (int32_t n = 0; n < GetIFDCount(); ++n)
    if (GetIFD(ifd, n) == 0) blocks(ifd);
  for (int32_t n = 0; n < GetSubIFDCount(); ++n)
    if (GetSubIFD(ifd, n) == 0) blocks(ifd);
  return largest;
}

int32_t RavZTiffExifMakerParser::ExifColorSpaceRule() const {
  int32_t v = -1;
  if (GetExifTagLong(v, 0, 0xA001) != 0) return -1;
  if (v == 1) return 1;
  if (v == 0xFFFF) return 2;
  return -1;
}

int16_t RavZTiffExifMakerParser::ReadNoteIFDAt(RavZStorage* storage, int64_t position, bool bigEndian, int32_t base) {
  // Emptying the note before the checks means that a rejected position also leaves no tags of an
  // earlier note.
  m_noteIFD.RemoveAllTags();
  if (!storage || position < 0 || position > RAVZ_STG_MAX) return -1;
  int16_t st = RavZStorage::SeekTo(storage, static_cast<LONG>(position), RAVZ_SEEK_SET);
  if (st == 0) st = ReadMakerNoteIFD(storage, bigEndian, base, true, 0, true);
  // A read that fails partway may have added tags, so they are dropped.
  if (st != 0) m_noteIFD.RemoveAllTags();
  return st;
}

int16_t RavZTiffExifMakerParser::ReadNoteIFDOfTag(RavZStorage* storage, uint16_t tag) {
  int32_t offset = 0;
  if (GetTagLong(offset, 0, tag) != 0 || offset <= 0) return -1;
  const int64_t base = static_cast<uint32_t>(GetTiffBaseOffset());
  // The base is used twice: it turns the offset into a file position, and it is the origin for
  // offsets inside the note. Base 12 and offset 300 read the IFD at 312.
  return ReadNoteIFDAt(storage, base + static_cast<uint32_t>(offset), IsBigEndian(), GetTiffBaseOffset());
}
