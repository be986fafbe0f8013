// The Phase One parser: the block of the MakerNote value.
#include "RavZ/makernote/RavZTiffExifPhaseOne.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "RavZ/foundation/RavZByteReader.h"
#include "RavZ/foundation/RavZStorage.h"
#include "RavZ/tiffexif/RavZTiffExifTag.h"

namespace {

constexpr uint16_t kPhaseOneMakerNoteTag = 37500;
constexpr uint32_t kPhaseOneWBTag = 263;
constexpr uint32_t kPhaseOneModelTag = 0x410;
// A directory of more entries is no Phase One block.
constexpr uint32_t kPhaseOneMaxEntries = 4096;
// Limits how much of the model text is read, whatever byte count the entry claims.
constexpr uint32_t kPhaseOneMaxText = 256;

// Twelve bytes cover the signature and the directory offset at bytes 8 to 11. In the little-endian
// form byte 4 is not compared. big is set only when a signature matches.
bool PhaseOneSignature(const uint8_t* b, int64_t length, bool& big) {
  if (!b || length < 12) return false;
  if (std::memcmp(b, "IIII", 4) == 0 && b[5] == 'w' && b[6] == 'a' && b[7] == 'R') {
    big = false;
    return true;
  }
  if (std::memcmp(b, "MMMMRaw", 7) == 0) {
    big = true;
    return true;
  }
  return false;
}

}  // namespace

RavZTiffExif* RavZTiffExifPhaseOne::Dup() const { return new (std::nothrow) RavZTiffExifPhaseOne(*this); }

int32_t RavZTiffExifPhaseOne::CheckMakerNoteHeader(const uint8_t* bytes, int32_t length) {
  bool big = false;
  // Accepts the note but marks it as holding no IFD; its directory is read by ReadBlock instead.
  return PhaseOneSignature(bytes, length, big) ? RAVZ_MAKERNOTE_NO_IFD : -1;
}

// First drops what an earlier file left, so a parser can be used again. Only a failure of the TIFF
// structure is returned: a missing MakerNote or a bad block still gives 0, and callers learn of it
// from HasPhaseOneBlock.
int16_t RavZTiffExifPhaseOne::Read(RavZStorage* storage) {
  m_found = false;
  m_entries.clear();
  m_hasWB = false;
  m_model.clear();
  const int16_t st = RavZTiffExifMakerParser::Read(storage);
  if (st != 0) return st;
  RavZTiffExifTag note;
  if (GetExifTag(&note, 0, kPhaseOneMakerNoteTag, nullptr) != 0) return 0;
  const int64_t start = int64_t{static_cast<uint32_t>(GetTiffBaseOffset())} + note.GetValuePosition();
  const int64_t length = static_cast<int64_t>(note.GetValueByteSize());
  // ReadBlock may fail after storing some entries; clearing them makes GetBlockValue answer -1 for
  // every tag.
  if (ReadBlock(storage, start, length) != 0) m_entries.clear();
  return 0;
}

int16_t RavZTiffExifPhaseOne::ReadBlock(RavZStorage* storage, int64_t start, int64_t length) {
  const int64_t size = storage->GetSize();
  // Comparing with size - start instead of adding start and length keeps the check free of
  // overflow.
  if (length < 12 || start < 0 || start > size || length > size - start) return -1;
  // Reads n bytes at an offset counted from the block's start. The bounds are checked against the
  // block, not the file, so a bad offset cannot reach other file data.
  auto readAt = [&](int64_t at, uint8_t* out, int64_t n) -> bool {
    if (at < 0 || n < 0 || at > length || n > length - at) return false;
    const int64_t position = start + at;
    if (position > RAVZ_STG_MAX) return false;
    return RavZStorage::SeekTo(storage, static_cast<LONG>(position), RAVZ_SEEK_SET) == 0 &&
           RavZStorage::ReadData(storage, out, static_cast<LONG>(n)) == 0;
  };
  uint8_t head[12];
  bool big = false;
  if (!readAt(0, head, 12) || !PhaseOneSignature(head, 12, big)) return -1;
  const RavZByteOrder order = big ? RavZByteOrder::Big : RavZByteOrder::Little;
  RavZByteReader h(head, 12, order);
  h.skip(8);
  const int64_t directory = h.u32();
  uint8_t countBytes[8];
  if (!readAt(directory, countBytes, 8)) return -1;
  RavZByteReader c(countBytes, 8, order);
  const uint32_t count = c.u32();
  // The table must end inside the block. With a length of 100 and the directory at 20, 72 bytes
  // remain: four entries (64) fit, five (80) do not. This also bounds the allocation below.
  if (count > kPhaseOneMaxEntries || int64_t{count} * 16 > length - directory - 8) return -1;
  std::vector<uint8_t> table(size_t{count} * 16);
  if (count > 0 && !readAt(directory + 8, table.data(), int64_t{count} * 16)) return -1;
  RavZByteReader r(table.data(), table.size(), order);
  for (uint32_t i = 0; i < count; ++i) {
    const uint32_t tag = r.u32();
    Entry e;
    e.sizeCode = r.u32();
    e.bytes = r.u32();
    // Text needs the bytes in stored order, while value is converted by the block's byte order, so
    // both are kept.
    std::memcpy(e.raw, table.data() + size_t{i} * 16 + 12, 4);
    e.value = r.u32();
    // A value stored outside the entry must lie in the block.
    if (e.bytes > 4 && (e.value > length || e.bytes > length - e.value)) continue;
    // A repeated tag replaces the earlier entry. An entry skipped above counts as missing, and the
    // rest of the directory stays usable.
    m_entries[tag] = e;
  }
  if (r.failed()) return -1;
  m_bigEndian = big;
  m_blockStart = start;
  const auto wb = m_entries.find(kPhaseOneWBTag);
  // Three 4-byte floats take 12 bytes, which never fit the entry, so value is an offset here.
  if (wb != m_entries.end() && wb->second.bytes >= 12) {
    uint8_t v[12];
    if (readAt(wb->second.value, v, 12)) {
      RavZByteReader f(v, 12, order);
      for (double& w : m_wb) w = f.f32();
      m_hasWB = !f.failed();
    }
  }
  const auto model = m_entries.find(kPhaseOneModelTag);
  if (model != m_entries.end() && model->second.bytes > 0) {
    const uint32_t n = std::min(model->second.bytes, kPhaseOneMaxText);
    std::vector<uint8_t> text(n);
    bool read = false;
    // Up to four bytes sit in the entry itself: "P21" with its zero byte just fits.
    if (model->second.bytes <= 4) {
      std::memcpy(text.data(), model->second.raw, n);
      read = true;
    } else {
      read = readAt(model->second.value, text.data(), n);
    }
    // The text ends at the first zero byte, or after n bytes when there is none.
    if (read) m_model.assign(text.begin(), std::find(text.begin(), text.end(), uint8_t{0}));
  }
  // Set last, so the block counts as found only once its directory was read. Failed balance or
  // model reads do not prevent it.
  m_found = true;
  return 0;
}

int16_t RavZTiffExifPhaseOne::GetSize(int32_t& width, int32_t& height) const {
  int32_t w = 0, h = 0;
  if (GetBlockValue(264, w) != 0 || GetBlockValue(265, h) != 0) return -1;
  width = w;
  height = h;
  return 0;
}

int16_t RavZTiffExifPhaseOne::GetValidRect(RavZRect& out) const {
  int32_t v[4];
  for (int i = 0; i < 4; ++i)
    if (GetBlockValue(static_cast<uint16_t>(266 + i), v[i]) != 0) return -1;
  // Tags 268 and 269 are a width and a height, so they are added to the left and top: 10, 20,
  // 4000, 3000 gives right 4010 and bottom 3020.
  out = RavZRect(v[0], v[1], static_cast<int32_t>(int64_t{v[0]} + v[2]), static_cast<int32_t>(int64_t{v[1]} + v[3]));
  return 0;
}

int32_t RavZTiffExifPhaseOne::GetOrientation(int32_t n) const {
  static constexpr int32_t kOrientation[4] = {1, 6, 8, 3};
  int32_t code = -1;
  // The block describes only image 0; a code outside 0 to 3 would overrun the table and falls back
  // to the IFD's orientation.
  if (n == 0 && m_found && GetBlockValue(256, code) == 0 && code >= 0 && code < 4) return kOrientation[code];
  return RavZTiffExifMakerParser::GetOrientation(n);
}

int16_t RavZTiffExifPhaseOne::GetBlockValue(uint16_t tag, int32_t& out) const {
  const auto it = m_entries.find(tag);
  if (it == m_entries.end()) return -1;
  // These three values are offsets in the block. With the block at 1000, a value of 500 gives file
  // position 1500.
  if (tag == 271 || tag == 540 || tag == 547) {
    const int64_t position = m_blockStart + it->second.value;
    if (position > INT32_MAX) return -1;
    out = static_cast<int32_t>(position);
    return 0;
  }
  // With more than four bytes the entry holds an offset, which must not be passed off as the
  // value.
  if (it->second.bytes > 4) return -1;
  out = static_cast<int32_t>(it->second.value);
  return 0;
}

int16_t RavZTiffExifPhaseOne::GetWBAsShot(double& red, double& blue) const {
  // Written as a negation so that a NaN divisor is refused as well as zero and negative ones.
  if (!m_hasWB || !(m_wb[1] > 0)) return -1;
  red = m_wb[0] / m_wb[1];
  blue = m_wb[2] / m_wb[1];
  return 0;
}

int16_t RavZTiffExifPhaseOne::GetPatternCode(int32_t& out) const {
  // The Model text is used only when the block gave none; a different block model is not overruled
  // by it.
  const std::string model = m_model.empty() ? ModelText() : m_model;
  if (model != "P21") return -1;
  out = 1;
  return 0;
}
