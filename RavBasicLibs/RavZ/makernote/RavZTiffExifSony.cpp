// The Sony parsers: note form, private data, model table, SubIFD tags,
// embedded JPEGs, headers and the camera-data end.
#include "RavZ/makernote/RavZTiffExifSony.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <string>
#include <utility>

#include "RavZ/foundation/RavZStorage.h"
#include "RavZ/tiffexif/RavZTiffExifIFD.h"
#include "RavZ/tiffexif/RavZTiffExifTag.h"

namespace {

// Parses the private side of these files in two steps: the inherited parser reads the IFDs and the
// maker note, then LoadPrivateData follows IFD 0's private tag to a second IFD and from there to a
// scrambled block. The results land in protected members of the shared base, and the getters of
// both parsers answer from those members, the note and the SubIFDs without touching the storage
// again. Read or ReadMakerNoteIFD must therefore succeed before a getter has private data to
// report. The header checks are static and work on raw bytes alone, and the camera-data-end calls
// build their own temporary parser.
constexpr uint16_t kSonyFileFormatTag = 0xB000;
constexpr uint16_t kSonyModelIdTag = 0xB001;
constexpr uint16_t kSonyLensTypeTag = 0xB027;
constexpr uint16_t kSonyPrivateDataTag = 0xC634;
constexpr uint16_t kSonyBlockOffsetTag = 0x7200;
constexpr uint16_t kSonyBlockLengthTag = 0x7201;
constexpr uint16_t kSonyBlockKeyTag = 0x7221;
constexpr uint16_t kSonyRawInfoTag = 0x7250;
constexpr uint16_t kSonyLevelsRGGBTag = 0x7313;
constexpr uint16_t kSonyLevelsGRBGTag = 0x7303;
// The scrambled block is read whole; real ones hold a few kilobytes.
constexpr int64_t kSonyMaxBlock = int64_t{1} << 24;

// The entry with number 0 and a null name ends the table, so new tags go before it.
const RavZTiffExifTagName kSonyTagNames[] = {
    {0x0102, "Quality"},   {0x0115, "WhiteBalance"}, {0x2001, "PreviewImage"}, {kSonyFileFormatTag, "FileFormat"},
    {kSonyModelIdTag, "SonyModelID"}, {0xB020, "CreativeStyle"}, {kSonyLensTypeTag, "LensType"},
    {0xB02A, "LensSpec"},  {0, nullptr},
};

// The three zeros are part of the header, so the array is compared and copied by its size of 12,
// not as a C string.
constexpr uint8_t kSonyNoteHeader[12] = {'S', 'O', 'N', 'Y', ' ', 'D', 'S', 'C', ' ', 0, 0, 0};

// Model ids of tag 0xB001 in index order.
constexpr int32_t kSonyModelIds[17] = {256, 258, 259, 261, 260, 257, 262, 265, 264,
                                       263, 269, 270, 274, 273, 275, 279, 278};

// "II*\0" and both texts beginning at offsets 2..505 of the first 512
// bytes, in either order.
bool SonyHeader(const uint8_t* bytes, int64_t length, const char* second) {
  // All 512 bytes must be present, because the search below runs up to that bound without looking
  // at length again.
  if (!bytes || length < 512) return false;
  if (bytes[0] != 0x49 || bytes[1] != 0x49 || bytes[2] != 0x2A || bytes[3] != 0x00) return false;
  auto found = [&](const char* text) {
    const size_t n = std::strlen(text);
    // Both limits apply: a text may begin at 505 at the latest and must also end within the 512
    // bytes. "DSLR-A" at 505 covers bytes 505 to 510 and is found; at 506 it would fit but is not
    // tried.
    for (size_t at = 2; at <= 505 && at + n <= 512; ++at)
      if (std::memcmp(bytes + at, text, n) == 0) return true;
    return false;
  };
  return found("SONY") && found(second);
}

// The first value of a tag of an IFD as unsigned 32 bits: a LONG (or
// similar) value, or four bytes of a BYTE / UNDEFINED value in the file's
// order.
bool SonyWord(const RavZTiffExifIFD& ifd, uint16_t number, bool bigEndian, uint32_t& out) {
  // Every offset, length and key of the private data comes through here, so a missing tag or one
  // without loaded bytes stops the caller before it seeks anywhere.
  const RavZTiffExifTag* tag = ifd.FindTagPointer(number);
  if (!tag || !tag->HasValueBytes()) return false;
  // Byte-typed values carry no word order of their own, so the file's order is applied here: the
  // bytes 10 20 00 00 (hex) in a little-endian file give 0x2010, or 8208.
  if (tag->GetType() == RAVZ_TIFF_BYTE || tag->GetType() == RAVZ_TIFF_UNDEFINED) {
    const RavZByteView v = tag->GetValueBytes();
    return v.readAt(0, bigEndian ? RavZByteOrder::Big : RavZByteOrder::Little, out);
  }
  int32_t value = 0;
  if (tag->GetValue(value, 0) != 0) return false;
  // GetValue delivers a signed number; the cast brings an offset of 2^31 or more back to its
  // unsigned value.
  out = static_cast<uint32_t>(value);
  return true;
}

// The "PRD" block of a Minolta-style raw information block: an optional
// header (a zero byte, "MR" and "M" or "I" for the byte order of what
// follows, big-endian without it) and its length, then tagged blocks; the
// sensor height at content offset 8, the width at 10.
bool SonyRawInfoSize(RavZByteView info, int32_t& width, int32_t& height) {
  RavZByteReader r(info, RavZByteOrder::Big);
  uint8_t head[4];
  // memcmp compares the leading zero byte as well, which a string comparison would stop at.
  if (info.size() >= 8 && info.copyAt(0, head, 4) && std::memcmp(head, "\0MR", 3) == 0 &&
      (head[3] == 'M' || head[3] == 'I')) {
    // The order chosen here holds for the block lengths as well as for the two sizes, so it must
    // be set before the loop reads anything.
    r.setOrder(head[3] == 'I' ? RavZByteOrder::Little : RavZByteOrder::Big);
    // Skips the four header bytes and the four-byte length; that length is not used, as the loop
    // is bounded by the bytes that remain.
    r.skip(8);
  }
  // Each block is a four-byte tag, a four-byte length and the contents; fewer than eight bytes
  // cannot hold another block head.
  while (r.remaining() >= 8) {
    uint8_t tag[4];
    if (!r.getBytes(tag, 4)) return false;
    const uint32_t length = r.u32();
    RavZByteView contents;
    // Taking the contents also moves the reader to the next block, so blocks of other tags are
    // passed over by their length. A length beyond the data ends the search without a size.
    if (!r.getBytes(length, contents)) return false;
    if (tag[0] == 0 && std::memcmp(tag + 1, "PRD", 3) == 0) {
      uint16_t h = 0, w = 0;
      // The contents must reach 12 bytes. In big-endian order, 0A 20 0F 20 at offset 8 gives a
      // height of 2592 and a width of 3872.
      if (!contents.readAt(8, r.order(), h) || !contents.readAt(10, r.order(), w)) return false;
      width = w;
      height = h;
      return w > 0 && h > 0;
    }
  }
  return false;
}

// Compares only the first four characters and ignores case, so a Make of "Sony" with more text
// after it passes too.
bool SonyStartsWithMake(const RavZTiffExif& exif) {
  RavZString make;
  return exif.GetMake(make, 0) == 0 && RavZStringNCompareNoCase(make, "SONY", 4) == 0;
}

}  // namespace

// --- Shared part ---------------------------------------------------------------------------------

int32_t RavZTiffExifSonyBase::CheckMakerNoteHeader(const uint8_t* bytes, int32_t length) {
  if (!bytes || length < 2) return -1;
  // Twelve header bytes plus the two-byte entry count of an IFD make the minimum of 14.
  if (length >= 14 && (std::memcmp(bytes, "SONY DSC ", 9) == 0 || std::memcmp(bytes, "SONY CAM ", 9) == 0) &&
      bytes[9] == 0 && bytes[10] == 0 && bytes[11] == 0)
    return 12;
  // Without a known header only an IFD at the start, in the file's order, is
  // the note: another header's text ("SONY MOBILE", a phone's) read as
  // entries would give garbage.
  return PlausibleNoteIFD(RavZByteView(bytes, static_cast<uint64_t>(length)), 0, IsBigEndian()) ? 0 : -1;
}

// Writes the "DSC" form, whichever of the accepted forms the note was read with. The destination
// must have room for the 12 bytes that GetMakerNoteHeaderSize reports.
int16_t RavZTiffExifSonyBase::MakeMakerNoteHeader(uint8_t* destination) {
  if (!destination) return -1;
  std::memcpy(destination, kSonyNoteHeader, sizeof kSonyNoteHeader);
  return 0;
}

// Private data is loaded only after the base read succeeds, since it is found through IFD 0. A
// failure to load it does not change the returned status.
int16_t RavZTiffExifSonyBase::Read(RavZStorage* storage) {
  const int16_t st = RavZTiffExifMakerParser::Read(storage);
  if (st == 0) LoadPrivateData(storage);
  return st;
}

// Loads the private data for callers that read just the note and never go through Read. Loading
// twice does no harm, because LoadPrivateData starts by resetting its members.
int16_t RavZTiffExifSonyBase::ReadMakerNoteIFD(RavZStorage* storage, bool bigEndian, int32_t offsetBase,
                                                bool tolerant, uint32_t displacement, bool loadValues) {
  const int16_t st =
      RavZTiffExifMakerParser::ReadMakerNoteIFD(storage, bigEndian, offsetBase, tolerant, displacement, loadValues);
  if (st == 0) LoadPrivateData(storage);
  return st;
}

void RavZTiffExifSonyBase::LoadPrivateData(RavZStorage* storage) {
  // Everything is reset before the first return, so an object used for a second file cannot report
  // the first file's block or sensor size.
  m_private.Clear();
  m_privateOffset = -1;
  m_privateLength = 0;
  m_privateIfdEnd = -1;
  m_sensorWidth = m_sensorHeight = 0;
  if (!storage || GetIFDCount() < 1) return;
  const bool big = IsBigEndian();
  const RavZByteOrder order = big ? RavZByteOrder::Big : RavZByteOrder::Little;
  // Offsets in the tags count from the TIFF header; base turns them into file positions. It is
  // widened through uint32_t so that it cannot turn negative.
  const uint64_t base = static_cast<uint32_t>(GetTiffBaseOffset());
  RavZTiffExifIFD ifd0;
  uint32_t at = 0;
  if (GetIFD(ifd0, 0) != 0 || !SonyWord(ifd0, kSonyPrivateDataTag, big, at) || at == 0) return;
  RavZTiffExifIFD privateIfd;
  if (RavZTiffExifIFD::SeekAbsolute(storage, base + at) != 0 ||
      privateIfd.Read(storage, big, static_cast<uint32_t>(base), true, 0, true, 1024) != 0)
    return;
  int64_t ifdEnd = 0;
  if (privateIfd.GetDataEnd(ifdEnd) == 0) m_privateIfdEnd = static_cast<int64_t>(base) + ifdEnd;
  // The sensor size is taken before the block tags are required, so a private IFD without a
  // scrambled block still supplies it.
  if (const RavZTiffExifTag* info = privateIfd.FindTagPointer(kSonyRawInfoTag)) {
    int32_t w = 0, h = 0;
    if (info->HasValueBytes() && SonyRawInfoSize(info->GetValueBytes(), w, h)) {
      m_sensorWidth = w;
      m_sensorHeight = h;
    }
  }
  uint32_t offset = 0, length = 0, key = 0;
  // Offset, length and key are needed together; without any one of them the block stays empty,
  // while the IFD end and sensor size found above are kept.
  if (!SonyWord(privateIfd, kSonyBlockOffsetTag, big, offset) ||
      !SonyWord(privateIfd, kSonyBlockLengthTag, big, length) || !SonyWord(privateIfd, kSonyBlockKeyTag, big, key))
    return;
  const int64_t position = static_cast<int64_t>(base) + offset;
  const int64_t size = storage->GetSize();
  // The length is bounded before the vector is allocated, so a damaged tag cannot ask for
  // gigabytes. Subtracting it from the size leaves a negative limit when the block is longer than
  // the file, and the test then fails as well.
  if (length < 2 || length > kSonyMaxBlock || size < 0 || position > size - static_cast<int64_t>(length)) return;
  std::vector<uint8_t> block(length);
  if (RavZTiffExifIFD::SeekAbsolute(storage, static_cast<uint64_t>(position)) != 0 ||
      RavZStorage::ReadData(storage, block.data(), static_cast<LONG>(length)) != 0)
    return;
  // Recorded only after the bytes were read, so a non-negative m_privateOffset means a block that
  // was really there.
  m_privateOffset = position;
  m_privateLength = length;
  RavZSonyDescramble(block.data(), block.size(), key);
  // The block must be descrambled before it is parsed. Parse receives the offset from the TIFF
  // header, not the file position, and takes over the buffer.
  m_private.Parse(std::move(block), offset, order);
}

int16_t RavZTiffExifSonyBase::GetPrivateTagShorts(uint16_t tag, std::vector<int16_t>& out) const {
  // The local vector keeps out unchanged when the tag is missing.
  std::vector<int16_t> v;
  if (!m_private.Shorts(tag, v)) return -1;
  out = std::move(v);
  return 0;
}

bool RavZTiffExifSonyBase::GetPrivateBlock(int64_t& offset, int64_t& length) const {
  if (m_privateOffset < 0) return false;
  offset = m_privateOffset;
  length = m_privateLength;
  return true;
}

int64_t RavZTiffExifSonyBase::GetJpegOffset(int32_t which) const {
  // The numbering is crossed: thumbnail 0 lies in IFD 1 and preview 1 in IFD 0. Other values give
  // -1.
  const int32_t n = which == 0 ? 1 : which == 1 ? 0 : -1;
  if (n < 0 || n >= GetIFDCount()) return -1;
  const int32_t at = GetJPEGInterchangeFormat(n);
  if (at <= 0) return -1;
  return static_cast<int64_t>(static_cast<uint32_t>(GetTiffBaseOffset())) + at;
}

int16_t RavZTiffExifSonyBase::GetLensName(RavZString& out, bool identifier) {
  if (identifier) {
    std::vector<int64_t> v;
    if (NoteInts(kSonyLensTypeTag, v)) {
      out = std::to_string(v.front()).c_str();
      return 0;
    }
  }
  return RavZTiffExifMakerParser::GetLensName(out, identifier);
}

int64_t RavZTiffExifSonyBase::SonyDataEnd() const {
  int64_t largest = LocatedDataEnd();
  // Without a known end of the ordinary structure, the private block alone would give too small an
  // end, so nothing is reported.
  if (largest < 0) return -1;
  if (m_privateOffset >= 0) largest = std::max(largest, m_privateOffset + m_privateLength);
  // An unread private IFD leaves m_privateIfdEnd at -1, which never wins the maximum.
  return std::max(largest, m_privateIfdEnd);
}

int16_t RavZTiffExifSonyBase::SonyCameraDataEnd(RavZTiffExifSonyBase& parser, RavZStorage* storage, int64_t& end) {
  end = 0;
  // Rewinds first, so the position an earlier reader left behind has no effect.
  if (!storage || RavZStorage::SeekTo(storage, 0, RAVZ_SEEK_SET) != 0) return -1;
  if (parser.Read(storage) != 0 || !SonyStartsWithMake(parser)) return -1;
  return EndIfReadable(storage, parser.SonyDataEnd(), end);
}

// --- ARW -----------------------------------------------------------------------------------------

RavZTiffExifSonyARW::RavZTiffExifSonyARW() { SetTagNameTable(kSonyTagNames); }
RavZTiffExifSonyARW::RavZTiffExifSonyARW(const RavZTiffExif& plain) : RavZTiffExifSonyBase(plain) {
  SetTagNameTable(kSonyTagNames);
}

RavZTiffExif* RavZTiffExifSonyARW::Dup() const { return new (std::nothrow) RavZTiffExifSonyARW(*this); }

int32_t RavZTiffExifSonyARW::GetRowsPerStrip(int32_t /*n*/) const { return -1; }

// The index is the position in the table, not the numeric order: 261 gives 3 and 260 gives 4.
// Reordering the table changes the indices.
int32_t RavZTiffExifSonyARW::ModelIndexOfId(int32_t id) {
  for (int32_t i = 0; i < 17; ++i)
    if (kSonyModelIds[i] == id) return i;
  return -2;
}

int32_t RavZTiffExifSonyARW::GetModelIndex() const {
  std::vector<int64_t> id;
  // A model id in the note decides alone: an id outside 16 bits or the table gives -2 without a
  // look at the Model text.
  if (NoteInts(kSonyModelIdTag, id))
    return id.front() < 0 || id.front() > 0xFFFF ? -2 : ModelIndexOfId(static_cast<int32_t>(id.front()));
  return ModelText() == "DSLR-A100" ? 0 : -2;
}

bool RavZTiffExifSonyARW::IsOwnLayout() const {
  std::vector<uint8_t> format;
  return NoteBytes(kSonyFileFormatTag, format) && format.size() == 4 && format[0] == 2;
}

int32_t RavZTiffExifSonyARW::GetRawFileKind() const {
  // Tested before the SubIFDs, so a file in its own layout gets 0 even when it has none.
  if (IsOwnLayout()) return 0;
  if (GetSubIFDCount() < 1) return 255;
  int32_t v = 0;
  if (GetSubIFDTagLong(v, 0, 0x7000) != 0) return 255;
  switch (v) {
    case 0: return 3;
    case 1: return 1;
    case 2: return 2;
    case 3: return 0;
    default: return 254;
  }
}

int16_t RavZTiffExifSonyARW::GetImageSize(int32_t& width, int32_t& height) const {
  // Both sizes are set together by LoadPrivateData; zero means that no usable block was found.
  if (m_sensorWidth > 0 && m_sensorHeight > 0) {
    width = m_sensorWidth;
    height = m_sensorHeight;
    return 0;
  }
  if (GetSubIFDCount() < 1) return -1;
  width = GetSubIFDImageWidth(0);
  height = GetSubIFDImageLength(0);
  return 0;
}

int64_t RavZTiffExifSonyARW::GetDataOffset() const {
  if (GetSubIFDCount() < 1) return -1;
  RavZBufferINT32U strips;
  if (GetSubIFDStripOffsets(strips, 0) != 0 || strips.GetValidCount() < 1) return -1;
  return static_cast<int64_t>(static_cast<uint32_t>(GetTiffBaseOffset())) + strips[0];
}

int32_t RavZTiffExifSonyARW::GetPatternCode() const { return IsOwnLayout() ? 1 : 0; }

int16_t RavZTiffExifSonyARW::GetWBAsShot(double& red, double& blue) const {
  std::vector<int16_t> v;
  double r = 0, g = 0, b = 0;
  // A four-value 0x7313 is used even if 0x7303 exists too. Levels 500, 256, 256, 400 give a green
  // of 256, red 1.953125 and blue 1.5625.
  if (m_private.Shorts(kSonyLevelsRGGBTag, v) && v.size() == 4) {
    r = v[0];
    g = (v[1] + v[2]) / 2.0;
    b = v[3];
  } else if (m_private.Shorts(kSonyLevelsGRBGTag, v) && v.size() == 4) {
    r = v[1];
    g = (v[0] + v[3]) / 2.0;
    b = v[2];
  } else {
    return -1;
  }
  // The levels are signed, so this rejects negative values as well as a zero divisor, and leaves
  // red and blue unchanged.
  if (g <= 0 || r <= 0 || b <= 0) return -1;
  red = r / g;
  blue = b / g;
  return 0;
}

int16_t RavZTiffExifSonyARW::GetToneCurveRecord(RavZBufferINT16U& out) const {
  out.Free();
  if (GetSubIFDCount() < 1) return -1;
  uint16_t values[8];
  for (int32_t t = 0; t < 2; ++t) {
    RavZTiffExifTag tag;
    if (GetSubIFDTag(&tag, 0, static_cast<uint16_t>(0x7010 + t), nullptr) != 0 || tag.GetCount() != 4) return -1;
    for (uint32_t i = 0; i < 4; ++i) {
      int32_t v = 0;
      if (tag.GetValue(v, i) != 0 || v < 0 || v > 0xFFFF) return -1;
      // The first tag fills places 0 to 3 and the second 4 to 7; value 2 of tag 0x7011 goes to
      // place 6.
      values[4 * t + static_cast<int32_t>(i)] = static_cast<uint16_t>(v);
    }
  }
  // Allocated only once all eight values have passed, so a bad tag leaves out empty.
  if (!out.Alloc(8, true)) return -1;
  for (int32_t i = 0; i < 8; ++i) out[i] = values[i];
  out.SetValidCount(8);
  return 0;
}

bool RavZTiffExifSonyARW::CheckARWHeader(const uint8_t* bytes, int64_t length) {
  return SonyHeader(bytes, length, "DSLR-A");
}

int16_t RavZTiffExifSonyARW::GetCameraDataEnd(RavZStorage* storage, int64_t& end) {
  RavZTiffExifSonyARW parser;
  return SonyCameraDataEnd(parser, storage, end);
}

// --- SR2 -----------------------------------------------------------------------------------------

RavZTiffExifSony::RavZTiffExifSony() { SetTagNameTable(kSonyTagNames); }
RavZTiffExifSony::RavZTiffExifSony(const RavZTiffExif& plain) : RavZTiffExifSonyBase(plain) {
  SetTagNameTable(kSonyTagNames);
}

RavZTiffExif* RavZTiffExifSony::Dup() const { return new (std::nothrow) RavZTiffExifSony(*this); }

int32_t RavZTiffExifSony::GetRowsPerStrip(int32_t n) const {
  const int32_t rows = RavZTiffExifSonyBase::GetRowsPerStrip(n);
  // RowsPerStrip 2^32 - 1 means a single strip in TIFF and reads as -1 in a signed 32-bit value,
  // so the image length stands in for it.
  if (rows == RAVZ_EXIF_MISSING || rows == -1) return GetImageLength(n);
  return rows;
}

int16_t RavZTiffExifSony::GetWBAsShot(double& red, double& blue) const {
  red = 1.0;
  blue = 1.0;
  return 0;
}

bool RavZTiffExifSony::CheckSR2Header(const uint8_t* bytes, int64_t length) {
  return SonyHeader(bytes, length, "DSC-R1");
}

int16_t RavZTiffExifSony::GetCameraDataEnd(RavZStorage* storage, int64_t& end) {
  RavZTiffExifSony parser;
  return SonyCameraDataEnd(parser, storage, end);
}
