/*
 * Records pairs by appending and answers lookups by scanning from the front, so a search costs
 * time in proportion to the count. Both tables live in raw arrays that a shared Grow enlarges
 * through the one owned allocator; adding, finding and replacing answer 0 on success and -1
 * otherwise.
 */
#include "RavZ/tccb/RavZDupPointerMap.h"

#include <limits>
#include <new>

#include "RavZ/foundation/RavZMemAlloc.h"

namespace {

// Grows a table by step entries through the allocator; false (table as it
// was) when the size does not fit or the allocation fails.
template <class T>
bool Grow(RavZMemAlloc* allocator, T*& items, int32_t& capacity, int32_t step) {
  if (allocator == nullptr) return false;
  const int64_t wanted = static_cast<int64_t>(capacity) + step;
  if (wanted > std::numeric_limits<int32_t>::max()) return false;
  void* grown = allocator->ReallocTracked(items, static_cast<size_t>(wanted) * sizeof(T));
  // items and capacity change only after the allocation succeeded, so the two stay consistent when
  // it fails.
  if (grown == nullptr) return false;
  items = static_cast<T*>(grown);
  capacity = static_cast<int32_t>(wanted);
  return true;
}

}  // namespace

// Without memory the allocator stays null; Grow then refuses and the first Add answers -1.
RavZDupPointerMap::RavZDupPointerMap() : m_allocator(new (std::nothrow) RavZMemAlloc) {}

RavZDupPointerMap::RavZDupPointerMap(RavZMemAlloc* allocator) : m_allocator(allocator) {}

RavZDupPointerMap::~RavZDupPointerMap() {
  if (m_allocator != nullptr) {
    if (m_items != nullptr) m_allocator->FreeTracked(m_items);
    if (m_items2 != nullptr) m_allocator->FreeTracked(m_items2);
    // The arrays go back first, since freeing them needs the allocator.
    delete m_allocator;
  }
}

int16_t RavZDupPointerMap::Add(int32_t oldValue, int32_t newValue) {
  // Growth happens only when the table is full: the first Add allocates 1024 entries, the 1025th
  // extends them to 2048.
  if (m_count >= m_capacity && !Grow(m_allocator, m_items, m_capacity, kStep)) return -1;
  m_items[m_count++] = Pair{oldValue, newValue};
  return 0;
}

int16_t RavZDupPointerMap::Add2(intptr_t oldValue, intptr_t newValue) {
  if (m_count2 >= m_capacity2 && !Grow(m_allocator, m_items2, m_capacity2, kStep2)) return -1;
  m_items2[m_count2++] = Pair2{oldValue, newValue};
  return 0;
}

int16_t RavZDupPointerMap::FindNew(int32_t oldValue, int32_t* newValue) const {
  for (int32_t i = 0; i < m_count; ++i) {
    // With (5, 10) and (5, 20) stored, 5 finds 10; on a miss newValue is left untouched.
    if (m_items[i].m_old == oldValue) {
      if (newValue != nullptr) *newValue = m_items[i].m_new;
      return 0;
    }
  }
  return -1;
}

int16_t RavZDupPointerMap::FindOld(int32_t newValue, int32_t* oldValue) const {
  for (int32_t i = 0; i < m_count; ++i) {
    if (m_items[i].m_new == newValue) {
      if (oldValue != nullptr) *oldValue = m_items[i].m_old;
      return 0;
    }
  }
  return -1;
}

int16_t RavZDupPointerMap::FindOld2(intptr_t newValue, intptr_t* oldValue) const {
  for (int32_t i = 0; i < m_count2; ++i) {
    if (m_items2[i].m_new == newValue) {
      if (oldValue != nullptr) *oldValue = m_items2[i].m_old;
      return 0;
    }
  }
  return -1;
}

int16_t RavZDupPointerMap::ReplaceOld(int32_t oldValue, int32_t replacement) {
  for (int32_t i = 0; i < m_count; ++i) {
    if (m_items[i].m_old == oldValue) {
      // Only the first match changes: replacing 5 by 7 in (5, 10), (5, 20) leaves (7, 10), (5,
      // 20), so FindNew(5) then answers 20.
      m_items[i].m_old = replacement;
      return 0;
    }
  }
  return -1;
}

int16_t RavZDupPointerMap::ReplaceOld2(intptr_t oldValue, intptr_t replacement) {
  for (int32_t i = 0; i < m_count2; ++i) {
    if (m_items2[i].m_old == oldValue) {
      m_items2[i].m_old = replacement;
      return 0;
    }
  }
  return -1;
}
