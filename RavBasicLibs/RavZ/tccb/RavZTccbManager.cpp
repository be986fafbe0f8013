/*
 * Owns the memory pool and the list of sections that draw on it. InitPool opens the pool, and its
 * block size then turns the byte counts given to CreateSection into blocks. Each section comes
 * with a RavZMemVirtual from the pool, and DeleteSection gives that back before it deletes the
 * section. DeleteAllSections empties the list first and closes the pool last.
 */
#include "RavZ/tccb/RavZTccbManager.h"

#include <algorithm>
#include <new>
#include <string>

#include "RavZ/foundation/RavZMemVirtual.h"
#include "RavZ/tccb/RavZTccb.h"
#include "RavZ/tccb/RavZTccbSection.h"

RavZTccbManager::~RavZTccbManager() { DeleteAllSections(); }

// Virtual, so a derived manager can supply its own kind of section; CreateSection treats null as
// memory running out.
RavZTccbSection* RavZTccbManager::NewSection(RavZMemVirtual* vm) {
  return new (std::nothrow) RavZTccbSection(vm, &m_pool);
}

int16_t RavZTccbManager::InitPool(int64_t totalBytes, RavZMemAlloc* allocator, int64_t /*budget*/,
                                  int32_t blockSize) {
  if (m_pool.IsOpen()) return RAVZ_MV_ERR_POOL_OPEN;
  if (blockSize <= 0 || totalBytes < 0) return RAVZ_MV_ERR_BITSET;
  // Rounds up to whole blocks: 10000 bytes in blocks of 4096 need 3.
  const int64_t blocks = (totalBytes + blockSize - 1) / blockSize;
  if (blocks > INT32_MAX) return RAVZ_MV_ERR_BITSET;
  return m_pool.Open(blockSize, static_cast<int32_t>(blocks), allocator);
}

RavZTccbSection* RavZTccbManager::CreateSection(int64_t memoryBytes, const char* name, const char* folder,
                                                RavZMemVirtualFileIO* fileIO, int64_t swapBytes, int16_t* status) {
  int16_t ignored = 0;
  int16_t& st = status != nullptr ? *status : ignored;
  st = RAVZ_ST_BAD_MODE;
  const int64_t b = m_pool.GetBlockSize();
  if (b <= 0 || memoryBytes < 0 || swapBytes < 0) return nullptr;
  // Unsigned arithmetic keeps the rounding from overflowing when the byte count is close to
  // INT64_MAX.
  const uint64_t g = (static_cast<uint64_t>(memoryBytes) + static_cast<uint64_t>(b) - 1) / static_cast<uint64_t>(b);
  const uint64_t h = (static_cast<uint64_t>(swapBytes) + static_cast<uint64_t>(b) - 1) / static_cast<uint64_t>(b);
  if (g > INT32_MAX || h > INT32_MAX) return nullptr;
  st = RAVZ_ST_ALLOC;
  std::string base;
  try {
    base = std::string(folder != nullptr ? folder : "") + "/" + (name != nullptr ? name : "");
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
  // One group per 64 swap blocks, held within 1 to 1024: 10 blocks give 1, 6400 give 100 and
  // 100000 give 1024.
  const int32_t groups = static_cast<int32_t>(std::clamp<uint64_t>(h / 64, 1, 1024));
  RavZMemVirtual* vm =
      m_pool.NewMemVirtual(static_cast<int32_t>(g), base.c_str(), fileIO, groups, static_cast<int32_t>(h), &st);
  if (vm == nullptr) return nullptr;
  st = RAVZ_ST_ALLOC;
  RavZTccbSection* s = NewSection(vm);
  if (s == nullptr) {
    m_pool.DeleteMemVirtual(vm);
    return nullptr;
  }
  st = s->SetNames(name, base.c_str());
  if (st != 0) {
    delete s;
    m_pool.DeleteMemVirtual(vm);
    return nullptr;
  }
  // The section is listed only once nothing can fail any more, so the error paths above need not
  // unlist it.
  m_sections.AddHead(s->AsElement());
  return s;
}

int16_t RavZTccbManager::DeleteSection(RavZTccbSection* section) {
  if (section == nullptr) return RAVZ_TCCB_ERR_NOT_LISTED;
  // Found by comparing the listed sections, so that a section deleted
  // before is never dereferenced.
  RavZListElement* e = nullptr;
  for (int32_t i = m_sections.GetCount() - 1; i >= 0 && e == nullptr; --i) {
    RavZListElement* candidate = m_sections.GetAt(i);
    if (RavZTccbSection::FromElement(candidate) == section) e = candidate;
  }
  if (e == nullptr) return RAVZ_TCCB_ERR_NOT_LISTED;
  m_sections.Remove(e);
  // ReleaseAll runs while the section still has its RavZMemVirtual. Its status is returned, but a
  // failure does not stop the deletion.
  const int16_t st = section->ReleaseAll();
  RavZMemVirtual* vm = section->m_vm;
  section->m_vm = nullptr;
  if (vm != nullptr) m_pool.DeleteMemVirtual(vm);
  delete section;
  return st;
}

int16_t RavZTccbManager::DeleteAllSections() {
  const int32_t n = m_sections.GetCount();
  // DeleteSection removes the head from the list, so the next section moves up. Its status is
  // dropped; only that of closing the pool is returned.
  for (int32_t i = 0; i < n; ++i) {
    RavZListElement* e = m_sections.GetHead();
    if (e == nullptr) break;
    DeleteSection(RavZTccbSection::FromElement(e));
  }
  return m_pool.IsOpen() ? m_pool.Close() : 0;
}
