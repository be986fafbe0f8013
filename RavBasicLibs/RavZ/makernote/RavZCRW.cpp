/*
 * Reads a CIFF heap into one flat list of records. Read checks the file header and passes the rest
 * of the storage to ReadHeap, which finds the record table from the heap's last four bytes and
 * calls itself for nested heaps. Positions in a table count from the start of their own heap and
 * are stored as absolute file positions. An error at any level makes Read drop every record
 * gathered so far.
 */
#include "RavZ/makernote/RavZCRW.h"

#include <cstring>

#include "RavZ/foundation/RavZByteReader.h"
#include "RavZ/foundation/RavZStorage.h"

namespace {

// "II", header length 26, "HEAPCCDR", then two version bytes: cameras
// write 2 and 0, and files with two zero bytes there hold the same heap.
constexpr uint8_t kCiffSignature[14] = {0x49, 0x49, 0x1A, 0x00, 0x00, 0x00, 0x48,
                                        0x45, 0x41, 0x50, 0x43, 0x43, 0x44, 0x52};

// Reads length bytes at a file position; false when they are not all there.
bool CrwReadAt(RavZStorage* storage, int64_t position, void* dst, uint32_t length) {
  // The storage takes LONG positions and lengths, so both are bounded before the casts.
  if (position < 0 || position > RAVZ_STG_MAX || length > static_cast<uint32_t>(RAVZ_STG_MAX)) return false;
  if (RavZStorage::SeekTo(storage, static_cast<LONG>(position), RAVZ_SEEK_SET) != 0) return false;
  return length == 0 || RavZStorage::ReadData(storage, dst, static_cast<LONG>(length)) == 0;
}

}  // namespace

bool RavZCRW::CheckHeader(const uint8_t* bytes, int64_t length) {
  if (!bytes || length < 16 || std::memcmp(bytes, kCiffSignature, sizeof kCiffSignature) != 0) return false;
  return bytes[15] == 0 && (bytes[14] == 2 || bytes[14] == 0);
}

void RavZCRW::Clear() {
  m_records.clear();
  m_heapStart = 0;
  m_heapEnd = 0;
}

int16_t RavZCRW::Read(RavZStorage* storage) {
  Clear();
  if (!storage) return -1;
  const int64_t start = storage->GetPosition();
  uint8_t head[26] = {};
  if (!CrwReadAt(storage, start, head, sizeof head)) return -1;
  RavZByteReader r(head, sizeof head, RavZByteOrder::Little);
  if (r.u16be() != 0x4949) return -1;
  const uint32_t headerLength = r.u32le();
  // Looser than CheckHeader: the version bytes are not looked at, and any header length from 14
  // up, the end of the tag, is accepted.
  if (std::memcmp(head + 6, "HEAPCCDR", 8) != 0 || headerLength < 14) return -1;
  const int64_t size = storage->GetSize();
  const int64_t heapStart = start + headerLength;
  // The smallest heap is a 2-byte count and the 4-byte table pointer.
  if (heapStart + 6 > size) return -1;
  m_heapStart = heapStart;
  m_heapEnd = size;
  const int16_t st = ReadHeap(storage, heapStart, size - heapStart, 0);
  if (st != 0) Clear();
  return st;
}

int16_t RavZCRW::ReadHeap(RavZStorage* storage, int64_t start, int64_t length, int32_t depth) {
  if (depth >= kMaxDepth || length < 6) return -1;
  uint8_t word[4] = {};
  if (!CrwReadAt(storage, start + length - 4, word, 4)) return -1;
  const uint32_t tableAt = RavZByteReader(word, 4).u32le();
  // The table (count and records) lies inside the heap, before its pointer.
  if (static_cast<int64_t>(tableAt) + 2 > length - 4) return -1;
  uint8_t countBytes[2] = {};
  if (!CrwReadAt(storage, start + tableAt, countBytes, 2)) return -1;
  const uint32_t count = RavZByteReader(countBytes, 2).u16le();
  const int64_t tableBytes = 10 * static_cast<int64_t>(count);
  // In a heap of 100 bytes, one record at table position 84 just fits: 84 + 2 + 10 = 96.
  if (static_cast<int64_t>(tableAt) + 2 + tableBytes > length - 4) return -1;
  // m_records is shared by all levels, so this limits the whole file and not one table.
  if (m_records.size() + count > kMaxRecords) return -1;
  std::vector<uint8_t> table(static_cast<size_t>(tableBytes));
  if (!CrwReadAt(storage, start + tableAt + 2, table.data(), static_cast<uint32_t>(tableBytes))) return -1;
  RavZByteReader r(table.data(), table.size(), RavZByteOrder::Little);
  for (uint32_t i = 0; i < count; ++i) {
    Record rec;
    rec.id = r.u16le();
    rec.depth = depth;
    // Either branch consumes ten bytes in total, which keeps the reader aligned on the next
    // record.
    if ((rec.id & 0xC000) == 0x4000) {
      rec.data.resize(8);
      r.readArray(rec.data.data(), 8);
      rec.size = 8;
      rec.loaded = true;
      m_records.push_back(std::move(rec));
      continue;
    }
    rec.size = r.u32le();
    const uint32_t at = r.u32le();
    if ((rec.id & 0xC000) != 0) continue;  // storage kinds without data in this heap
    // The data lies before the record table of its heap.
    if (static_cast<int64_t>(at) + rec.size > tableAt) return -1;
    // A position of 50 in a heap starting at 1000 becomes 1050.
    rec.offset = start + at;
    const uint16_t kind = rec.id & 0x3800;
    if (kind == 0x2800 || kind == 0x3000) {
      // The heap record goes in before its children, without data. It is copied, not moved, and
      // its offset and size are still needed for the recursion, whose length is always smaller
      // than the parent's.
      m_records.push_back(rec);
      const int16_t st = ReadHeap(storage, rec.offset, rec.size, depth + 1);
      if (st != 0) return st;
      continue;
    }
    if (rec.size <= kMaxLoaded) {
      rec.data.resize(rec.size);
      if (!CrwReadAt(storage, rec.offset, rec.data.data(), rec.size)) return -1;
      rec.loaded = true;
    }
    m_records.push_back(std::move(rec));
  }
  return r.ok() ? 0 : -1;
}

// Storage bits are masked on both sides, so 0x1029 finds a stored 0x5029. The pointer aims into
// m_records and is invalid after the next Read or Clear.
const RavZCRW::Record* RavZCRW::Find(uint16_t id) const {
  for (const Record& rec : m_records)
    if ((rec.id & 0x3FFF) == (id & 0x3FFF)) return &rec;
  return nullptr;
}
