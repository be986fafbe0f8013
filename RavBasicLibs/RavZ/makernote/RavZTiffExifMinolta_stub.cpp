// The Minolta parser: the MRW blocks, camera settings and header for real;
// tags 64 and 136 from the stand-in record.
#include "RavZ/makernote/RavZTiffExifMinolta_stub.h"

#include <cstring>
#include <new>

#include "RavZ/foundation/RavZByteReader.h"
#include "RavZ/foundation/RavZStorage.h"
#include "RavZ/tiffexif/RavZTiffExifTag.h"

namespace {
using MinoltaStub = RavZMakerNoteStubValues_stub<RavZTiffExifMinolta::StubValues>;

// The upper bytes are widened to uint32_t before the shift, because a byte promoted to int would
// reach the sign bit when shifted by 24 if it is 0x80 or more.
uint32_t BE32(const uint8_t* b) {
  return static_cast<uint32_t>(b[0]) << 24 | static_cast<uint32_t>(b[1]) << 16 | static_cast<uint32_t>(b[2]) << 8 | b[3];
}
uint16_t BE16(const uint8_t* b) { return static_cast<uint16_t>(b[0] << 8 | b[1]); }
// A block tag is four bytes, a zero and three letters, so callers must have four bytes at hand.
bool IsTag(const uint8_t* b, const char* letters) { return b[0] == 0 && std::memcmp(b + 1, letters, 3) == 0; }
}  // namespace

void RavZTiffExifMinolta::SetStubValues(const StubValues* values) { MinoltaStub::Set(values); }

RavZTiffExif* RavZTiffExifMinolta::Dup() const { return new (std::nothrow) RavZTiffExifMinolta(*this); }

int16_t RavZTiffExifMinolta::Read(RavZStorage* storage) { return ReadMRW(storage); }

int16_t RavZTiffExifMinolta::ReadMRW(RavZStorage* storage) {
  if (!storage) return -1;
  // The flags and the cached model are reset before the first read, so an object used for a second
  // storage does not answer with the earlier one's blocks.
  m_hasMRW = m_hasPRD = m_hasWBG = false;
  m_cachedModel = -3;
  const LONG start = storage->GetPosition();
  if (start < 0) return -1;
  uint8_t head[8];
  int16_t st = RavZStorage::ReadData(storage, head, 8);
  if (st != 0 || !IsTag(head, "MRM")) {
    // The eight bytes of the test have moved the position, so it goes back to the start before the
    // plain TIFF read.
    st = RavZStorage::SeekTo(storage, start, RAVZ_SEEK_SET);
    if (st != 0) return st;
    return RavZTiffExifWithMakerNote::Read(storage);
  }
  m_blockLength = BE32(head + 4);
  // The sum is made in 64 bits, since a block length near 4 GiB would wrap in 32.
  const int64_t areaEnd = int64_t{start} + 8 + m_blockLength;
  int64_t at = int64_t{start} + 8;
  for (int block = 0; block < 4 && at + 8 <= areaEnd; ++block) {
    if (at > RAVZ_STG_MAX) return -1;
    // Each round seeks to the block's computed place, so it does not matter where the TIFF read of
    // a TTW block or a partly read block left the position.
    st = RavZStorage::SeekTo(storage, static_cast<LONG>(at), RAVZ_SEEK_SET);
    if (st != 0) return st;
    uint8_t tag[8];
    st = RavZStorage::ReadData(storage, tag, 8);
    if (st != 0) return st;
    const int64_t length = BE32(tag + 4);
    const int64_t contents = at + 8;
    if (IsTag(tag, "PRD")) {
      if (length < 24) return -1;
      st = RavZStorage::ReadData(storage, m_prd, 24);
      if (st != 0) return st;
      m_hasPRD = true;
    } else if (IsTag(tag, "TTW")) {
      // The position is just behind the block's 8-byte head, where the TIFF structure begins.
      st = RavZTiffExifWithMakerNote::Read(storage);
      if (st != 0) return st;
    } else if (IsTag(tag, "WBG")) {
      uint8_t wbg[12];
      if (length < 12) return -1;
      st = RavZStorage::ReadData(storage, wbg, 12);
      if (st != 0) return st;
      std::memcpy(m_wbgScales, wbg, 4);
      for (int i = 0; i < 4; ++i) m_wbgLevels[i] = BE16(wbg + 4 + 2 * i);
      m_hasWBG = true;
    } else if (!IsTag(tag, "RIF")) {
      return -1;
    }
    at = contents + length;
  }
  // Set last: after a failure the size getters still answer -1, even if a PRD block was already
  // stored.
  m_hasMRW = true;
  return 0;
}

// In the PRD block height comes before width: raw height at byte 8 and raw width at 10, then image
// height at 12 and image width at 14.
int32_t RavZTiffExifMinolta::GetRawWidth() const { return m_hasMRW && m_hasPRD ? BE16(m_prd + 10) : -1; }
int32_t RavZTiffExifMinolta::GetRawHeight() const { return m_hasMRW && m_hasPRD ? BE16(m_prd + 8) : -1; }
int32_t RavZTiffExifMinolta::GetImageWidth() const { return m_hasMRW && m_hasPRD ? BE16(m_prd + 14) : -1; }
int32_t RavZTiffExifMinolta::GetImageHeight() const { return m_hasMRW && m_hasPRD ? BE16(m_prd + 12) : -1; }

// Counted from the MRM tag: its 8-byte head plus the block area, so a length of 1000 gives 1008.
int64_t RavZTiffExifMinolta::GetRawDataOffset() const { return m_hasMRW ? int64_t{m_blockLength} + 8 : -1; }

int16_t RavZTiffExifMinolta::GetCameraSettings(int32_t out[50]) {
  RavZTiffExifTag tag;
  if (GetMakerNoteTag(&tag, 3) != 0 && GetMakerNoteTag(&tag, 1) != 0) return -1;
  const RavZByteView bytes = tag.GetValueBytes();
  const uint64_t n = bytes.size();
  if (n > 0 && n % 4 == 0 && out) {
    for (int i = 0; i < 50; ++i) out[i] = 0;
    // A value of 160 bytes fills entries 0 to 39 and leaves 40 to 49 at zero; anything past 200
    // bytes is ignored.
    const uint64_t count = n / 4 < 50 ? n / 4 : 50;
    for (uint64_t i = 0; i < count; ++i) out[i] = static_cast<int32_t>(BE32(bytes.data() + 4 * i));
    if (m_cachedModel == -3) m_cachedModel = out[37];
  }
  return 0;
}

int32_t RavZTiffExifMinolta::GetModelCode() {
  if (m_cachedModel != -3) return m_cachedModel;
  int32_t settings[50];
  // The status alone is not enough: GetCameraSettings also returns 0 when the value's size is
  // unusable and nothing was filled in, and then the cache is still at -3.
  if (GetCameraSettings(settings) == 0 && m_cachedModel != -3) return m_cachedModel;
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
  int32_t size16 = 0;
  if (model != 6 && model != 7 && MinoltaStub::Get()->Int(64, size16) && size16 != 0) {
    bits = 16;
    return size16;
  }
  bits = 12;
  // Twelve-bit packing, with h samples rounded up to whole bytes: w = 3000 and h = 2000 give 3000
  // * 3000 = 9000000 bytes.
  return w * ((12 * h + 7) / 8);
}

int64_t RavZTiffExifMinolta::GetScreenNailOffset() const {
  int32_t v = 0;
  if (!MinoltaStub::Get()->Int(136, v)) return -1;
  return int64_t{v} + static_cast<uint32_t>(GetTiffBaseOffset());
}

int16_t RavZTiffExifMinolta::CheckMRWHeader(const uint8_t* bytes, int64_t length) {
  if (!bytes || length < 256) return -1;
  RavZByteReader r(bytes, 256, RavZByteOrder::Big);
  uint8_t tag[4];
  if (!r.readArray(tag, 4)) return -4;
  if (IsTag(tag, "MRM")) {
    if (!r.skip(4)) return -1;
  }
  for (int block = 0; block < 4; ++block) {
    const uint64_t blockStart = r.position();
    if (!r.readArray(tag, 4)) return -4;
    if (IsTag(tag, "PRD")) {
      // Steps over the 4 length bytes and the 24 content bytes; the length itself is not looked at
      // here, nor for WBG with its 4 + 12.
      if (!r.skip(28)) return -1;
    } else if (IsTag(tag, "WBG")) {
      if (!r.skip(16)) return -1;
    } else if (IsTag(tag, "RIF")) {
      uint8_t rif[64];
      if (!r.readArray(rif, 64)) return -1;
      // The first four bytes behind the tag are the length. A RIF block at 48 with length 128 puts
      // the next one at 48 + 8 + 128 = 184. A fresh reader skips there from zero, as this one has
      // already gone 64 bytes past the tag.
      const uint64_t next = blockStart + 8 + BE32(rif);
      RavZByteReader again(bytes, 256, RavZByteOrder::Big);
      if (next > 256 || !again.skip(next)) return -1;
      r = again;
    } else if (IsTag(tag, "TTW")) {
      if (!r.skip(4)) return -1;
      const uint64_t p = r.position();
      if (!(p > 0 && p < 252)) return -2;
      // The range test on p keeps p + 3 inside the 256 bytes. The contents must open with the
      // big-endian TIFF mark.
      return bytes[p] == 'M' && bytes[p + 1] == 'M' && bytes[p + 2] == 0 && bytes[p + 3] == '*' ? 0 : -1;
    } else {
      return -3;
    }
  }
  return 0;
}

int16_t RavZTiffExifMinolta::GetCameraDataEnd(RavZStorage* /*storage*/, int64_t& end) { return NoCameraDataEnd(end); }
