// The Minolta parser: the MRW blocks, the note's camera settings, sizes,
// preview and lens type, the header check and the camera-data end.
#include "RavZ/makernote/RavZTiffExifMinolta.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <string>

#include "RavZ/foundation/RavZByteReader.h"
#include "RavZ/foundation/RavZStorage.h"
#include "RavZ/tiffexif/RavZTiffExifTag.h"

namespace {

// Reads the MRW blocks in front of the sensor data and answers sizes, levels, settings, preview
// and model from them and from the maker note. Read goes to ReadMRW, which fills the block members
// and hands the TTW block, or a whole file without MRM, to the base parser. The block getters
// depend on the flags set there, so Read must come first. The model code is kept after the first
// settings read and steers the size of the sensor data, which GetCameraDataEnd adds to the block
// area's length. CheckMRWHeader is separate and works on bytes alone.
constexpr uint16_t kMinoltaSettingsOld = 0x0001;
constexpr uint16_t kMinoltaSettings = 0x0003;
constexpr uint16_t kMinoltaSettingsLater = 0x0004;
// The camera's rotation in the later settings: their 16-bit value 70.
constexpr size_t kMinoltaRotationIndex = 70;
constexpr uint16_t kMinoltaRawSize = 0x0040;
constexpr uint16_t kMinoltaPreview = 0x0081;
constexpr uint16_t kMinoltaPreviewStart = 0x0088;
constexpr uint16_t kMinoltaPreviewLength = 0x0089;
constexpr uint16_t kMinoltaFileOffsetTags[] = {kMinoltaPreviewStart};
constexpr uint16_t kMinoltaLensType = 0x010C;
// A preview read from the file holds some hundred kilobytes.
constexpr int64_t kMinoltaMaxPreview = int64_t{1} << 24;

// Tag 0 is a real entry here, so only the null name can mark the end of the table.
const RavZTiffExifTagName kMinoltaTagNames[] = {
    {0x0000, "MakerNoteVersion"}, {kMinoltaSettingsOld, "MinoltaCameraSettingsOld"},
    {kMinoltaSettings, "MinoltaCameraSettings"}, {kMinoltaSettingsLater, "MinoltaCameraSettings7D"},
    {kMinoltaRawSize, "CompressedImageSize"}, {kMinoltaPreview, "PreviewImage"},
    {kMinoltaPreviewStart, "PreviewImageStart"}, {kMinoltaPreviewLength, "PreviewImageLength"},
    {0x0101, "ColorMode"}, {kMinoltaLensType, "LensType"}, {0, nullptr},
};

// The zero byte is tested apart because it would end a text at once; b must hold four bytes.
bool IsTag(const uint8_t* b, const char* letters) { return b[0] == 0 && std::memcmp(b + 1, letters, 3) == 0; }

// An MRW block's header read from the storage: its tag (a zero byte and
// three letters) and its big-endian 32-bit length.
int16_t ReadMinoltaBlockHeader(RavZStorage* storage, uint8_t tag[4], uint32_t& length) {
  uint8_t head[8];
  // After a successful read the storage stands at the block's contents, which ReadMRW relies on.
  const int16_t st = RavZStorage::ReadData(storage, head, 8);
  if (st != 0) return st;
  RavZByteReader r(head, 8, RavZByteOrder::Big);
  return r.getBytes(tag, 4) && r.tryReadBE(length) ? 0 : -1;
}
}  // namespace

std::span<const uint16_t> RavZTiffExifMinolta::GetFileOffsetTags() const { return kMinoltaFileOffsetTags; }

RavZTiffExifMinolta::RavZTiffExifMinolta() { SetTagNameTable(kMinoltaTagNames); }
RavZTiffExifMinolta::RavZTiffExifMinolta(const RavZTiffExif& plain) : RavZTiffExifMakerParser(plain) {
  SetTagNameTable(kMinoltaTagNames);
}

RavZTiffExif* RavZTiffExifMinolta::Dup() const { return new (std::nothrow) RavZTiffExifMinolta(*this); }

int16_t RavZTiffExifMinolta::Read(RavZStorage* storage) { return ReadMRW(storage); }

int16_t RavZTiffExifMinolta::ReadMRW(RavZStorage* storage) {
  if (!storage) return -1;
  // A parser may be read again, so the flags and the kept model code of an earlier file are
  // cleared before anything can fail.
  m_hasMRW = m_hasPRD = m_hasWBG = false;
  m_cachedModel = -3;
  const LONG start = storage->GetPosition();
  if (start < 0) return -1;
  uint8_t tag[4];
  uint32_t areaLength = 0;
  int16_t st = ReadMinoltaBlockHeader(storage, tag, areaLength);
  // A failed header read, as in a very short file, is treated like another tag: the position goes
  // back to the start and the plain TIFF reader decides.
  if (st != 0 || !IsTag(tag, "MRM")) {
    st = RavZStorage::SeekTo(storage, start, RAVZ_SEEK_SET);
    if (st != 0) return st;
    return RavZTiffExifMakerParser::Read(storage);
  }
  m_blockLength = areaLength;
  // The sum is made in 64 bits, so a length near the 32-bit limit cannot wrap and slip past the
  // size test.
  const int64_t areaEnd = int64_t{start} + 8 + m_blockLength;
  // The blocks lie inside the block area, and the area inside the storage.
  const LONG size = storage->GetSize();
  if (size < 0 || areaEnd > size) return -1;
  int64_t at = int64_t{start} + 8;
  // At most four blocks are read, and fewer than 8 bytes left in the area end the walk without an
  // error.
  for (int block = 0; block < 4 && at + 8 <= areaEnd; ++block) {
    if (at > RAVZ_STG_MAX) return -1;
    // Each pass seeks to its block anew, since reading a block may leave the storage anywhere,
    // above all after the TIFF structure.
    st = RavZStorage::SeekTo(storage, static_cast<LONG>(at), RAVZ_SEEK_SET);
    if (st != 0) return st;
    uint32_t blockLength = 0;
    st = ReadMinoltaBlockHeader(storage, tag, blockLength);
    if (st != 0) return st;
    const int64_t length = blockLength;
    const int64_t contents = at + 8;
    // Comparing with the room left, not with a sum, also rejects a header whose contents would
    // begin past the area. With 100 bytes left a length of 101 fails.
    if (length > areaEnd - contents) return -1;
    if (IsTag(tag, "PRD")) {
      // A version text, then the sensor's and the image's height and width.
      uint8_t prd[24];
      if (length < 24) return -1;
      st = RavZStorage::ReadData(storage, prd, sizeof prd);
      if (st != 0) return st;
      RavZByteReader r(prd, sizeof prd, RavZByteOrder::Big);
      // The 8 skipped bytes are the version text; the heights precede the widths, so the order of
      // these reads matters.
      r.skip(8);
      m_rawHeight = r.u16();
      m_rawWidth = r.u16();
      m_imageHeight = r.u16();
      m_imageWidth = r.u16();
      m_hasPRD = true;
    } else if (IsTag(tag, "TTW")) {
      // The storage stands at the block's contents here, so the base reader finds the TIFF header
      // in place and takes its offsets from there.
      st = RavZTiffExifMakerParser::Read(storage);
      if (st != 0) return st;
    } else if (IsTag(tag, "WBG")) {
      uint8_t wbg[12];
      if (length < 12) return -1;
      st = RavZStorage::ReadData(storage, wbg, sizeof wbg);
      if (st != 0) return st;
      RavZByteReader r(wbg, sizeof wbg, RavZByteOrder::Big);
      r.getBytes(m_wbgScales, 4);
      r.readArray(m_wbgLevels, 4);
      m_hasWBG = true;
    } else if (!IsTag(tag, "RIF")) {
      return -1;
    }
    // The next block follows from the stated length, not from the bytes read, so extra contents of
    // a PRD or WBG block are passed over.
    at = contents + length;
  }
  // Set only after the whole walk succeeded. The size getters test it along with m_hasPRD, so
  // sizes from a walk that failed later are not answered.
  m_hasMRW = true;
  return 0;
}

int32_t RavZTiffExifMinolta::GetRawWidth() const { return m_hasMRW && m_hasPRD ? m_rawWidth : -1; }
int32_t RavZTiffExifMinolta::GetRawHeight() const { return m_hasMRW && m_hasPRD ? m_rawHeight : -1; }
int32_t RavZTiffExifMinolta::GetImageWidth() const { return m_hasMRW && m_hasPRD ? m_imageWidth : -1; }
int32_t RavZTiffExifMinolta::GetImageHeight() const { return m_hasMRW && m_hasPRD ? m_imageHeight : -1; }

int64_t RavZTiffExifMinolta::GetRawDataOffset() const { return m_hasMRW ? int64_t{m_blockLength} + 8 : -1; }

int16_t RavZTiffExifMinolta::GetCameraSettings(int32_t out[50]) {
  RavZTiffExifTag tag;
  if (GetMakerNoteTag(&tag, kMinoltaSettings) != 0 && GetMakerNoteTag(&tag, kMinoltaSettingsOld) != 0) return -1;
  const RavZByteView bytes = tag.GetValueBytes();
  const uint64_t n = bytes.size();
  // A tag of another byte count still answers 0 with the record untouched;
  // its untouched entry 37 is no model code, so none is kept.
  if (n > 0 && n % 4 == 0 && out) {
    for (int i = 0; i < 50; ++i) out[i] = 0;
    RavZByteReader r(bytes, RavZByteOrder::Big);
    // A tag of 100 bytes fills entries 0 to 24 and leaves the rest 0; bytes past the 200th are
    // ignored.
    r.readArray(out, n / 4 < 50 ? n / 4 : 50);
    // Only the first settings read after ReadMRW sets the code. Entry 37 needs 152 bytes; a
    // shorter tag of whole values keeps 0 as the code.
    if (m_cachedModel == -3) m_cachedModel = out[37];
  }
  return 0;
}

int32_t RavZTiffExifMinolta::GetOrientation(int32_t n) const {
  if (!m_hasMRW) return RavZTiffExifMakerParser::GetOrientation(n);
  if (n != 0) return -1;
  // The settings are 16-bit values: SHORTs, or bytes in the MRW's
  // big-endian order.
  RavZTiffExifTag tag;
  if (GetMakerNoteTag(&tag, kMinoltaSettingsLater) != 0) return 1;
  int64_t rotation = -1;
  std::vector<int64_t> values;
  std::vector<uint8_t> bytes;
  // SHORT values are already decoded in the file's byte order, while any other type is taken as
  // raw bytes and read as big-endian below.
  if (tag.GetType() == 3) {
    if (TagInts(&tag, values) && values.size() > kMinoltaRotationIndex) rotation = values[kMinoltaRotationIndex];
  } else if (TagBytes(&tag, bytes)) {
    RavZByteReader r(bytes.data(), bytes.size(), RavZByteOrder::Big);
    // Value 70 lies at bytes 140 and 141, so fewer than 142 bytes fail the reader and end in
    // orientation 1.
    r.skip(2 * kMinoltaRotationIndex);
    rotation = r.u16be();
    if (r.failed()) rotation = -1;
  }
  switch (rotation) {
    case 76: return 6;
    case 82: return 8;
    default: return 1;
  }
}

int32_t RavZTiffExifMinolta::GetModelCode() {
  if (m_cachedModel != -3) return m_cachedModel;
  int32_t settings[50];
  // The settings call can answer 0 without keeping a code, hence the second test before the Model
  // text is tried.
  if (GetCameraSettings(settings) == 0 && m_cachedModel != -3) return m_cachedModel;
  // Codes found by text are not kept, so a later call compares the text again. The comparison is
  // exact, including case.
  const std::string m = ModelText();
  if (m == "DiMAGE A200") return 100;
  if (m == "ALPHA-7 DIGITAL" || m == "MAXXUM 7D" || m == "DYNAX 7D") return 101;
  if (m == "ALPHA SWEET DIGITAL" || m == "MAXXUM 5D" || m == "DYNAX 5D") return 102;
  return -2;
}

int16_t RavZTiffExifMinolta::GetWBGScales(uint8_t out[4]) const {
  if (!m_hasWBG) return -1;
  std::memcpy(out, m_wbgScales, 4);
  return 0;
}

int16_t RavZTiffExifMinolta::GetWBGLevels(uint16_t out[4]) const {
  if (!m_hasWBG) return -1;
  std::memcpy(out, m_wbgLevels, sizeof m_wbgLevels);
  return 0;
}

int64_t RavZTiffExifMinolta::GetRawBitsAndSize(int32_t& bits) {
  const int64_t w = GetRawWidth(), h = GetRawHeight();
  if (w <= 0 || h <= 0) return -1;
  const int32_t model = GetModelCode();
  // Models 6 and 7 never consult the size tag. For the others a missing tag gives 0, which selects
  // the 12-bit calculation below.
  const int64_t size16 = model != 6 && model != 7 ? NoteInt(kMinoltaRawSize, 0) : 0;
  if (size16 != 0) {
    bits = 16;
    return size16;
  }
  bits = 12;
  return w * ((12 * h + 7) / 8);
}

int64_t RavZTiffExifMinolta::GetScreenNailOffset() const {
  std::vector<int64_t> v;
  if (!NoteInts(kMinoltaPreviewStart, v)) return -1;
  // The tag counts from the TIFF header, which inside an MRW file is not the file's start: a value
  // of 1000 with the header at 48 gives 1048.
  return v.front() + static_cast<uint32_t>(GetTiffBaseOffset());
}

int16_t RavZTiffExifMinolta::GetPreviewImage(RavZStorage* storage, std::vector<uint8_t>& jpeg) const {
  std::vector<uint8_t> bytes;
  // The embedded bytes win when the tag is present; if they are no JPEG the call fails below
  // without trying the offset tags.
  if (!NoteBytes(kMinoltaPreview, bytes)) {
    const int64_t at = GetScreenNailOffset();
    const int64_t length = NoteInt(kMinoltaPreviewLength, -1);
    if (!storage || at < 0 || length < 4 || length > kMinoltaMaxPreview) return -1;
    const int64_t size = storage->GetSize();
    // Subtracting the length avoids a sum that could overflow. With 1000 bytes and a length of 200
    // the last start allowed is 800.
    if (size < 0 || at > size - length) return -1;
    bytes.resize(static_cast<size_t>(length));
    if (RavZStorage::SeekTo(storage, static_cast<LONG>(at), RAVZ_SEEK_SET) != 0 ||
        RavZStorage::ReadData(storage, bytes.data(), static_cast<LONG>(length)) != 0)
      return -1;
  }
  // The start marker is tested before jpeg is assigned, so a failure leaves the caller's bytes
  // unchanged.
  if (bytes.size() < 4 || bytes[0] != 0xFF || bytes[1] != 0xD8) return -1;
  jpeg = std::move(bytes);
  return 0;
}

int16_t RavZTiffExifMinolta::GetLensName(RavZString& out, bool identifier) {
  if (identifier) {
    std::vector<int64_t> v;
    // Without the tag the identifier request falls through to the base rule instead of failing.
    if (NoteInts(kMinoltaLensType, v)) {
      out = std::to_string(v.front()).c_str();
      return 0;
    }
  }
  return RavZTiffExifMakerParser::GetLensName(out, identifier);
}

int16_t RavZTiffExifMinolta::CheckMRWHeader(const uint8_t* bytes, int64_t length) {
  if (!bytes || length < 256) return -1;
  RavZByteReader r(bytes, 256, RavZByteOrder::Big);
  uint8_t tag[4];
  if (!r.readArray(tag, 4)) return -4;
  if (IsTag(tag, "MRM")) {
    // The area length is skipped unread. Bytes that begin directly with a block are accepted as
    // well.
    if (!r.skip(4)) return -1;
  }
  for (int block = 0; block < 4; ++block) {
    const uint64_t blockStart = r.position();
    if (!r.readArray(tag, 4)) return -4;
    if (IsTag(tag, "PRD")) {
      // The length field and 24 bytes of contents are passed by a fixed step; WBG below likewise
      // takes 4 + 12. Only RIF is followed by its stated length.
      if (!r.skip(28)) return -1;
    } else if (IsTag(tag, "WBG")) {
      if (!r.skip(16)) return -1;
    } else if (IsTag(tag, "RIF")) {
      // Its length, then at least 60 bytes of contents.
      uint32_t rifLength = 0;
      if (!r.tryReadBE(rifLength) || !r.skip(60)) return -1;
      const uint64_t next = blockStart + 8 + rifLength;
      // A second reader starts from 0 because the first has already gone past the 60 tested bytes.
      // With the block at 8 and a length of 128 the next tag is expected at 144.
      RavZByteReader again(bytes, 256, RavZByteOrder::Big);
      if (next > 256 || !again.skip(next)) return -1;
      r = again;
    } else if (IsTag(tag, "TTW")) {
      if (!r.skip(4)) return -1;
      const uint64_t p = r.position();
      if (!(p > 0 && p < 252)) return -2;
      uint8_t tiff[4];
      // Only a big-endian TIFF header passes. The signature holds a zero byte, so it is compared
      // as memory and not as text.
      return r.getBytes(tiff, 4) && std::memcmp(tiff, "MM\0*", 4) == 0 ? 0 : -1;
    } else {
      return -3;
    }
  }
  // Four known blocks without a TTW among them also pass.
  return 0;
}

int16_t RavZTiffExifMinolta::GetCameraDataEnd(RavZStorage* storage, int64_t& end) {
  end = 0;
  if (!storage || RavZStorage::SeekTo(storage, 0, RAVZ_SEEK_SET) != 0) return -1;
  RavZTiffExifMinolta parser;
  if (parser.Read(storage) != 0) return -1;
  RavZString make;
  const bool maker = parser.GetMake(make, 0) == 0 && (RavZStringNCompareNoCase(make, "Minolta Co., Ltd.", 17) == 0 ||
                                                     RavZStringNCompareNoCase(make, "KONICA MINOLTA", 14) == 0);
  // The Make matters only without MRW blocks, and is compared as a prefix without regard to case,
  // so longer texts pass.
  if (!parser.HasMRW() && !maker) return -1;
  int64_t largest = parser.LocatedDataEnd();
  if (largest < 0) return -1;
  if (parser.HasMRW()) {
    int32_t bits = 0;
    const int64_t raw = parser.GetRawBitsAndSize(bits);
    if (raw <= 0) return -1;
    // The parser was read from position 0, so the block area's length plus 8 is a position in the
    // storage and can be compared with the TIFF structure's end.
    largest = std::max(largest, parser.GetRawDataOffset() + raw);
  }
  return EndIfReadable(storage, largest, end);
}
