#include "RavZ/foundation/RavZList.h"

namespace {
// Source positions the list lock records while held.
constexpr const char* kListHeader = "RavZList.h";
constexpr int32_t kListHeaderLine = 360;
constexpr const char* kListSource = "RavZList.cpp";
constexpr int32_t kListSourceLine = 41;

RavZListElement* Walk(RavZListElement* from, bool forwards, int32_t steps) noexcept {
  if (forwards)
    while (steps-- > 0) from = from->m_next;
  else
    while (steps-- > 0) from = from->m_prev;
  return from;
}
}  // namespace

void RavZList::AddTail(RavZListElement* element) noexcept {
  m_sentinel.m_prev->LinkAfter(element);
  ++m_count;
}

void RavZList::AddHead(RavZListElement* element) noexcept {
  m_sentinel.LinkAfter(element);
  ++m_count;
  if (m_cursorIndex >= 0) ++m_cursorIndex;
}

RavZListElement* RavZList::GetAt(int32_t index) const noexcept {
  {
    RavZSemaphoreXSpinLock guard(&m_listLock, kListHeaderLine, kListHeader);
    const int32_t c = m_cursorIndex;
    if (c >= 0) {
      if (index >= m_count) return nullptr;
      if (index == c + 1) {
        m_cursor = m_cursor->m_next;
        m_cursorIndex = index;
        return m_cursor;
      }
      if (index == c) return m_cursor;
    }
  }
  return GetAtSlow(index);
}

RavZListElement* RavZList::GetAtSlow(int32_t index) const noexcept {
  const int32_t n = m_count;
  if (index < 0 || index >= n) return nullptr;
  RavZSemaphoreXSpinLock guard(&m_listLock, kListSourceLine, kListSource);
  const int32_t c = m_cursorIndex;
  const int32_t half = n / 2;
  RavZListElement* sentinel = const_cast<RavZListElement*>(&m_sentinel);
  RavZListElement* e;
  if (c < 0) {
    e = index < half ? Walk(sentinel, true, index + 1) : Walk(sentinel, false, n - index);
  } else {
    if (index == c) return m_cursor;
    RavZListElement* start;
    bool forwards;
    int32_t steps;
    if (index < half) {
      start = sentinel->m_next;
      forwards = true;
      steps = index;
    } else {
      start = sentinel->m_prev;
      forwards = false;
      steps = n - index - 1;
    }
    if (steps == 0) return start;  // head or tail: the cursor stays
    // Distances from the cursor; a walk past the end passes the sentinel.
    const int32_t ahead = c < index ? index - c : index + n - c + 1;
    if (ahead < steps) {
      start = m_cursor;
      forwards = true;
      steps = ahead;
    }
    const int32_t behind = c >= index ? c - index : n + c - index + 1;
    if (behind < steps) {
      start = m_cursor;
      forwards = false;
      steps = behind;
    }
    e = Walk(start, forwards, steps);
  }
  m_cursorIndex = index;
  m_cursor = e;
  return e;
}

int16_t RavZList::InsertAt(RavZListElement* element, int32_t index) noexcept {
  RavZListElement* pred = nullptr;
  if (index == 0) {
    pred = &m_sentinel;
  } else {
    bool slow = true;
    {
      RavZSemaphoreXSpinLock guard(&m_listLock, kListHeaderLine, kListHeader);
      const int32_t c = m_cursorIndex;
      if (c >= 0) {
        if (index - 1 >= m_count) return RAVZLIST_E_INSERT_RANGE;
        if (index == c + 2) {
          m_cursor = m_cursor->m_next;
          m_cursorIndex = index - 1;
          pred = m_cursor;
          slow = false;
        } else if (index == c + 1) {
          pred = m_cursor;
          slow = false;
        }
      }
    }
    if (slow) pred = GetAtSlow(index - 1);
    if (!pred) return RAVZLIST_E_INSERT_RANGE;
  }
  pred->LinkAfter(element);
  ++m_count;
  if (m_cursorIndex >= index) ++m_cursorIndex;
  return 0;
}

RavZListElement* RavZList::RemoveAt(int32_t index) noexcept {
  RavZListElement* e = GetAt(index);
  if (!e) return nullptr;
  {
    RavZSemaphoreXSpinLock guard(&m_listLock, kListHeaderLine, kListHeader);
    if (index == m_cursorIndex) {
      m_cursorIndex = index - 1;
      m_cursor = e->m_prev;
    } else if (index < m_cursorIndex) {
      --m_cursorIndex;
    }
  }
  e->Unlink();
  --m_count;
  return e;
}

void RavZList::UnlinkHead(RavZListElement* e) noexcept {
  e->Unlink();
  --m_count;
  if (m_cursorIndex <= 0)
    m_cursorIndex = -1;
  else
    --m_cursorIndex;
}

RavZListElement* RavZList::RemoveHead() noexcept {
  if (m_count <= 0) return nullptr;
  RavZListElement* e = m_sentinel.m_next;
  UnlinkHead(e);
  return e;
}

void RavZList::RemoveAll() noexcept {
  for (int32_t n = m_count; n > 0; --n) delete RemoveHead();
  m_count = 0;
  m_cursorIndex = -1;
}

int16_t RavZListRemoveAt(RavZList* list, int32_t index) noexcept {
  RavZListElement* e = list->RemoveAt(index);
  if (!e) return RAVZLIST_E_REMOVE_RANGE;
  delete e;
  return 0;
}

// --- RavZListMT -----------------------------------------------------------

int32_t RavZListMT::GetCount() const noexcept {
  RavZSemaphoreXSpinLock queue(&m_queueLock);
  return m_count;
}

RavZListElement* RavZListMT::GetHead() const noexcept {
  RavZSemaphoreXSpinLock queue(&m_queueLock);
  return m_count ? m_sentinel.m_next : nullptr;
}

void RavZListMT::AddTail(RavZListElement* element) noexcept {
  RavZSemaphoreXSpinLock queue(&m_queueLock);
  RavZList::AddTail(element);
}

void RavZListMT::AddHead(RavZListElement* element) noexcept {
  RavZSemaphoreXSpinLock queue(&m_queueLock);
  RavZList::AddHead(element);
}

RavZListElement* RavZListMT::Remove(RavZListElement* element) noexcept {
  RavZSemaphoreXSpinLock queue(&m_queueLock);
  element->Unlink();
  --m_count;
  RavZSemaphoreXSpinLock list(&m_listLock);
  m_cursorIndex = -1;
  return element;
}

RavZListElement* RavZListMT::RemoveHead() noexcept {
  RavZSemaphoreXSpinLock queue(&m_queueLock);
  return RavZList::RemoveHead();
}

RavZListElement* RavZListMT::GetTail() const noexcept {
  RavZSemaphoreXSpinLock queue(&m_queueLock);
  return m_count ? m_sentinel.m_prev : nullptr;
}

RavZListElement* RavZListMT::RemoveTail() noexcept {
  RavZSemaphoreXSpinLock queue(&m_queueLock);
  if (m_count <= 0) return nullptr;
  RavZListElement* e = m_sentinel.m_prev;
  e->Unlink();
  --m_count;
  RavZSemaphoreXSpinLock list(&m_listLock);
  if (m_cursorIndex >= m_count) {
    m_cursorIndex = -1;
    m_cursor = nullptr;
  }
  return e;
}

RavZListElement* RavZListMT::GetAt(int32_t index) const noexcept {
  RavZSemaphoreXSpinLock queue(&m_queueLock);
  return RavZList::GetAt(index);
}

RavZListElement* RavZListMT::RemoveAt(int32_t index) noexcept {
  RavZSemaphoreXSpinLock queue(&m_queueLock);
  return RavZList::RemoveAt(index);
}

int16_t RavZListMT::InsertAt(RavZListElement* element, int32_t index) noexcept {
  RavZSemaphoreXSpinLock queue(&m_queueLock);
  return RavZList::InsertAt(element, index);
}
