// Reader of Canon's CIFF heap files (CRW): "II", a 32-bit header length
// (26), "HEAPCCDR", then one heap reaching to the end of the file.  A heap
// ends with the 32-bit position of its record table (from the heap's start);
// the table is a 16-bit count and 10-byte records: a 16-bit record id, then
// either 8 bytes of data (storage kind 0x4000) or the data's 32-bit size and
// position within the heap.  Records of the two heap kinds (id & 0x3800 =
// 0x2800 or 0x3000) hold nested heaps.
//
// Every count, size and position comes from the file: records must lie
// inside their heap, nesting stops at 8 levels, and only records up to
// kMaxLoaded bytes are copied (larger ones, the raw data and the JPEGs, are
// only located).
#pragma once

#include <cstdint>
#include <vector>

class RavZStorage;

class RavZCRW {
 public:
  static constexpr uint32_t kMaxLoaded = 1u << 20;
  static constexpr int32_t kMaxDepth = 8;
  static constexpr uint32_t kMaxRecords = 1u << 16;

  struct Record {
    uint16_t id = 0;        // the stored id with its storage and type bits
    int64_t offset = -1;    // file position of the data (-1 for inline data)
    uint32_t size = 0;
    bool loaded = false;
    std::vector<uint8_t> data;  // inline data or a loaded record
    int32_t depth = 0;
  };

  // The 16 leading bytes of a CIFF file: "II", header length 26,
  // "HEAPCCDR" and the version bytes 2 and 0, or two zero bytes.
  static bool CheckHeader(const uint8_t* bytes, int64_t length);

  // Reads the heap of the file starting at the storage's current position;
  // 0 on success, -1 for a file that is no CIFF heap or a broken heap.
  int16_t Read(RavZStorage* storage);
  void Clear();

  // The first record whose id without its storage bits (id & 0x3FFF) equals
  // id; null when none.
  const Record* Find(uint16_t id) const;
  const std::vector<Record>& Records() const { return m_records; }
  // File position just past the heap (its record-table pointer).
  int64_t GetHeapEnd() const { return m_heapEnd; }
  int64_t GetHeapStart() const { return m_heapStart; }

 private:
  int16_t ReadHeap(RavZStorage* storage, int64_t start, int64_t length, int32_t depth);

  std::vector<Record> m_records;
  int64_t m_heapStart = 0;
  int64_t m_heapEnd = 0;
};
