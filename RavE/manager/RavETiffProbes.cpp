/*
 * Looks up single values in a TIFF structure without parsing the rest of the file. The header
 * probe yields the byte order and first IFD offset that a caller passes on to the tag probes.
 * Those differ only in the Match they build; one walker reads the entries and applies it. All
 * reads go through ReadAt, which checks the range against the storage size first.
 */
#include "RavE/manager/RavETiffProbes.h"

#include <vector>

#include "RavZ/foundation/RavZByteReader.h"
#include "RavZ/foundation/RavZStorage.h"

namespace {

constexpr uint16_t kExifIFDPointer = 34665;
constexpr uint16_t kMakerNote = 37500;
constexpr uint16_t kTypeLong = 4;
constexpr uint16_t kTypeUndefined = 7;
constexpr uint64_t kEntrySize = 12;

RavZByteOrder Order(int32_t byteOrder) {
  return byteOrder == kRavETiffLittleEndian ? RavZByteOrder::Little : RavZByteOrder::Big;
}

// Reads length bytes at position into out when they lie inside the storage.
bool ReadAt(RavZStorage* storage, uint64_t position, uint64_t length, std::vector<uint8_t>& out) {
  if (!storage) return false;
  const LONG size = storage->GetSize();
  if (size <= 0 || !RavZRangeFits(position, length, static_cast<uint64_t>(size))) return false;
  out.resize(static_cast<size_t>(length));
  if (RavZStorage::SeekTo(storage, static_cast<LONG>(position), RAVZ_SEEK_SET) != RAVZ_STG_OK) return false;
  // An empty range inside the storage succeeds without a read.
  if (length == 0) return true;
  return RavZStorage::ReadData(storage, out.data(), static_cast<LONG>(length)) == RAVZ_STG_OK;
}

struct Match {
  uint16_t tag;
  uint16_t type;  // 0: any type
  uint32_t minimumCount;  // the count must be at least this
  uint32_t maximumCount;  // and at most this
};

// Walks every entry of the IFD at base + offset; value receives the value
// field of the last entry that matches.  0 when one matched.
int16_t WalkIFD(RavZStorage* storage, uint32_t base, uint32_t offset, int32_t byteOrder, const Match& match,
                uint32_t* value) {
  const uint64_t position = static_cast<uint64_t>(base) + offset;
  if (position > UINT32_MAX) return -1;  // would wrap on a 32-bit position
  std::vector<uint8_t> bytes;
  if (!ReadAt(storage, position, 2, bytes)) return -1;
  RavZByteReader countReader(bytes.data(), bytes.size(), Order(byteOrder));
  // A 16-bit count bounds the entry block read below to 65535 * 12 = 786,420 bytes.
  const uint16_t count = countReader.u16();
  if (countReader.failed() || count == 0) return -1;
  // Skips the two count bytes; a count of 3 reads 36 bytes. The walk then needs no further storage
  // access.
  if (!ReadAt(storage, position + 2, kEntrySize * count, bytes)) return -1;
  RavZByteReader reader(bytes.data(), bytes.size(), Order(byteOrder));
  bool found = false;
  for (uint16_t i = 0; i < count; ++i) {
    const uint16_t tag = reader.u16();
    const uint16_t type = reader.u16();
    const uint32_t n = reader.u32();
    const uint32_t field = reader.u32();
    if (reader.failed()) return -1;
    if (tag == match.tag && (match.type == 0 || type == match.type) && n >= match.minimumCount &&
        n <= match.maximumCount) {
      if (value) *value = field;
      found = true;
    }
  }
  return found ? 0 : -1;
}

}  // namespace

int16_t RavEReadTiffHeader(RavZStorage* storage, uint32_t offset, int32_t* byteOrder, uint32_t* ifdOffset) {
  std::vector<uint8_t> bytes;
  if (!ReadAt(storage, offset, 8, bytes)) return -1;
  int32_t order = 0;
  if (bytes[0] == 'I' && bytes[1] == 'I') {
    order = kRavETiffLittleEndian;
  } else if (bytes[0] == 'M' && bytes[1] == 'M') {
    order = kRavETiffBigEndian;
  } else {
    return -1;
  }
  RavZByteReader reader(bytes.data(), bytes.size(), Order(order));
  // Jumps over the byte-order mark and the two untested bytes.
  reader.seek(4);
  const uint32_t first = reader.u32();
  if (reader.failed()) return -1;
  // Outputs are written only after the whole header has parsed, and either pointer may be null.
  if (byteOrder) *byteOrder = order;
  if (ifdOffset) *ifdOffset = first;
  return 0;
}

int16_t RavEFindIFDLongTag(RavZStorage* storage, uint32_t base, uint32_t ifdOffset, int32_t byteOrder,
                           uint32_t* value, const uint16_t* tag) {
  // A single LONG fills the four-byte value field exactly, so the field is the value itself.
  const Match match{tag ? *tag : kExifIFDPointer, kTypeLong, 1, 1};
  return WalkIFD(storage, base, ifdOffset, byteOrder, match, value);
}

int16_t RavEFindIFDTag(RavZStorage* storage, uint32_t base, uint32_t ifdOffset, int32_t byteOrder, uint16_t tag,
                       uint32_t* value) {
  // The field is read as one 32-bit number whatever the type, so a big-endian SHORT of 5 arrives
  // as 0x00050000.
  const Match match{tag, 0, 0, UINT32_MAX};
  return WalkIFD(storage, base, ifdOffset, byteOrder, match, value);
}

int16_t RavEFindMakerNoteEntry(RavZStorage* storage, uint32_t a, uint32_t b, int32_t byteOrder, uint32_t* offset) {
  // TIFF stores up to four bytes of data inside the entry itself; a count of at least 5 ensures
  // the field is an offset. It is handed over as stored, without adding a.
  const Match match{kMakerNote, kTypeUndefined, 5, UINT32_MAX};
  return WalkIFD(storage, a, b, byteOrder, match, offset);
}
