// File and allocator doubles for the paged-memory tests.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "RavZ/foundation/RavZMemAlloc.h"
#include "RavZ/foundation/RavZMemVirtualFileIO.h"

// Swap file that passes everything to the C-runtime implementation, records
// the size requests and fails transfers on demand (a full disk, a short
// read).
class FailingFileIO : public RavZMemVirtualFileIO {
 public:
  int16_t Read(void* buffer, size_t n, int64_t offset) override {
    ++reads;
    if (failReads > 0) {
      --failReads;
      return RAVZ_MV_ERR_READ;
    }
    return RavZMemVirtualFileIO::Read(buffer, n, offset);
  }
  int16_t Write(const void* buffer, size_t n, int64_t offset) override {
    ++writes;
    if (failWrites > 0) {
      --failWrites;
      return RAVZ_MV_ERR_WRITE;
    }
    return RavZMemVirtualFileIO::Write(buffer, n, offset);
  }
  int16_t SetSize(int64_t size) override {
    sizeRequests.push_back(size);
    if (allowShrink && size <= RavZMemVirtualFileIO::GetSize()) {
      // The file keeps its bytes; only the size reported changes.
      shrunkTo = size;
      return 0;
    }
    shrunkTo = -1;
    return RavZMemVirtualFileIO::SetSize(size);
  }
  int64_t GetSize() override { return shrunkTo >= 0 ? shrunkTo : RavZMemVirtualFileIO::GetSize(); }
  bool allowShrink = false;
  int64_t shrunkTo = -1;
  int failReads = 0;
  int failWrites = 0;
  int reads = 0;
  int writes = 0;
  std::vector<int64_t> sizeRequests;
};

// Fixed range that is handed out from an offset and resized in place up to
// its end; blocks never move.
class FixedRangeAlloc : public RavZMemAlloc {
 public:
  FixedRangeAlloc(size_t capacity, size_t alignment, size_t offset)
      : m_capacity(capacity), m_offset(offset) {
    const size_t bytes = (capacity + offset + alignment - 1) / alignment * alignment;
    m_range = static_cast<unsigned char*>(std::aligned_alloc(alignment, bytes));
  }
  ~FixedRangeAlloc() override {
    FreeAll();
    std::free(m_range);
  }
  void* Malloc(size_t size) override {
    if (m_inUse || size > m_capacity) return nullptr;
    m_inUse = true;
    return m_range + m_offset;
  }
  void* Realloc(void* block, size_t size, size_t) override { return size <= m_capacity ? block : nullptr; }
  void Free(void*, size_t size) override {
    m_inUse = false;
    freedSizes.push_back(size);
  }
  bool MovesOnResize() override { return !fixed; }
  unsigned char* Range() const { return m_range; }

  bool fixed = true;
  std::vector<size_t> freedSizes;

 private:
  unsigned char* m_range = nullptr;
  size_t m_capacity;
  size_t m_offset;
  bool m_inUse = false;
};
