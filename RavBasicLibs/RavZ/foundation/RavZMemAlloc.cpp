/*
 * Hands out heap blocks either raw or recorded in a list with their sizes. The tracked calls go
 * through the virtual Malloc, Realloc and Free, so a derived class can change where memory comes
 * from without touching the bookkeeping. A tracked block has to go back through the tracked calls,
 * since the raw ones leave the list unchanged.
 */
#include "RavZ/foundation/RavZMemAlloc.h"

#include <cstdlib>

// Virtual calls made here resolve to this class, so a derived allocator with its own Free must
// call FreeAll in its own destructor.
RavZMemAlloc::~RavZMemAlloc() { FreeAll(); }

void* RavZMemAlloc::Malloc(size_t size) { return std::malloc(size); }

void* RavZMemAlloc::Realloc(void* block, size_t size, size_t /*oldSize*/) { return std::realloc(block, size); }

void RavZMemAlloc::Free(void* block, size_t /*size*/) { std::free(block); }

void RavZMemAlloc::Commit(void* /*address*/, size_t /*size*/) {}

void RavZMemAlloc::Decommit(void* /*address*/, size_t /*size*/) {}

bool RavZMemAlloc::MovesOnResize() { return true; }

int16_t RavZMemAlloc::SetReserve(double /*factor*/, size_t /*upperBound*/) { return -1; }

size_t RavZMemAlloc::GetMaxBytes() { return 0; }

int64_t RavZMemAlloc::GetAvailableMemory() { return -1; }

int32_t RavZMemAlloc::FindTracked(const void* block) {
  const int32_t n = m_list.GetCount();
  for (int32_t i = 0; i < n; ++i) {
    const _RAVZMEMALLOC_ELEMENT* e = m_list.GetAt(i);
    if (e != nullptr && e->pointer == block) return i;
  }
  return -1;
}

int32_t RavZMemAlloc::GetTrackedCount() { return m_list.GetCount(); }

size_t RavZMemAlloc::GetTrackedSize(const void* block) {
  const int32_t i = FindTracked(block);
  return i < 0 ? 0 : m_list.GetAt(i)->size;
}

void* RavZMemAlloc::MallocTracked(size_t size) {
  void* block = Malloc(size);
  if (block != nullptr && m_list.AddTail(_RAVZMEMALLOC_ELEMENT{block, size}) == nullptr) {
    // Not listed, it would never be freed: give it back.
    Free(block, size);
    return nullptr;
  }
  return block;
}

void RavZMemAlloc::FreeTracked(void* block) {
  if (block == nullptr) return;
  const int32_t i = FindTracked(block);
  if (i < 0) return;
  Free(block, m_list.GetAt(i)->size);
  RavZListRemoveAt(&m_list, i);
}

void* RavZMemAlloc::ReallocTracked(void* block, size_t size) {
  if (size == 0) {
    FreeTracked(block);
    return nullptr;
  }
  if (block == nullptr) return MallocTracked(size);
  const int32_t i = FindTracked(block);
  if (i < 0) return nullptr;
  const size_t oldSize = m_list.GetAt(i)->size;
  void* result = Realloc(block, size, oldSize);
  // On failure the old element is left alone, because a failed std::realloc leaves the old block
  // valid.
  if (result != nullptr) {
    // The block moves to the tail; without a new element it stays listed
    // where it was.
    if (m_list.AddTail(_RAVZMEMALLOC_ELEMENT{result, size}) != nullptr) {
      // Index i still names the old element, since the new one was appended behind it.
      RavZListRemoveAt(&m_list, i);
    } else {
      *m_list.GetAt(i) = _RAVZMEMALLOC_ELEMENT{result, size};
    }
  }
  return result;
}

void RavZMemAlloc::FreeAll() {
  const int32_t n = m_list.GetCount();
  for (int32_t k = 0; k < n; ++k) {
    const _RAVZMEMALLOC_ELEMENT* e = m_list.GetAt(0);
    if (e == nullptr) break;
    Free(e->pointer, e->size);
    RavZListRemoveAt(&m_list, 0);
  }
}
