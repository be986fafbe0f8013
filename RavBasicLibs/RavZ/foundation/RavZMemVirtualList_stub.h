// STUB: stand-ins for the engine's locked list (RavZListMT) and typed value
// list (RavZListTemplate<T>), reduced to the operations the paged memory and
// its allocator use.  They go away when the intrusive list family lands in
// RavZList.h: the aliases RavZMemVirtualObjectList, RavZMemVirtualResidentList
// (RavZMemVirtualPool.h) and the tracked-block list of
// RavZMemAlloc.h then name RavZListMT and RavZListTemplate directly.
#pragma once

#include <cstdint>
#include <new>

#include "RavZ/foundation/RavZListElement.h"
#include "RavZ/foundation/RavZSemaphoreXSpin.h"

// Ring of caller-owned elements under one queue lock (stub).
class RavZMemVirtualListMT_stub {
 public:
  RavZMemVirtualListMT_stub() = default;
  RavZMemVirtualListMT_stub(const RavZMemVirtualListMT_stub&) = delete;
  RavZMemVirtualListMT_stub& operator=(const RavZMemVirtualListMT_stub&) = delete;
  ~RavZMemVirtualListMT_stub() { m_queueLock.MarkDeleted(); }

  int32_t GetCount() {
    RavZSemaphoreXSpinLock guard(&m_queueLock);
    return m_count;
  }
  RavZListElement* GetHead() {
    RavZSemaphoreXSpinLock guard(&m_queueLock);
    return m_count > 0 ? m_sentinel.m_next : nullptr;
  }
  void AddHead(RavZListElement* e) {
    RavZSemaphoreXSpinLock guard(&m_queueLock);
    m_sentinel.LinkAfter(e);
    ++m_count;
  }
  void AddTail(RavZListElement* e) {
    RavZSemaphoreXSpinLock guard(&m_queueLock);
    m_sentinel.m_prev->LinkAfter(e);
    ++m_count;
  }
  RavZListElement* Remove(RavZListElement* e) {
    RavZSemaphoreXSpinLock guard(&m_queueLock);
    e->Unlink();
    --m_count;
    return e;
  }
  // Walks from the nearer end.
  RavZListElement* GetAt(int32_t index) {
    RavZSemaphoreXSpinLock guard(&m_queueLock);
    if (index < 0 || index >= m_count) return nullptr;
    RavZListElement* e = &m_sentinel;
    if (index < m_count / 2) {
      for (int32_t i = 0; i <= index; ++i) e = e->m_next;
    } else {
      for (int32_t i = m_count; i > index; --i) e = e->m_prev;
    }
    return e;
  }

 private:
  RavZListElement m_sentinel;
  int32_t m_count = 0;
  RavZSemaphoreXSpin m_queueLock;
};

// Owned copies of values in insertion order (stub).
template <class T>
class RavZMemVirtualListTemplate_stub {
 public:
  RavZMemVirtualListTemplate_stub() = default;
  RavZMemVirtualListTemplate_stub(const RavZMemVirtualListTemplate_stub&) = delete;
  RavZMemVirtualListTemplate_stub& operator=(const RavZMemVirtualListTemplate_stub&) = delete;
  ~RavZMemVirtualListTemplate_stub() {
    while (m_count > 0) RemoveAt(0);
  }

  int32_t GetCount() const { return m_count; }
  // Appends a copy; false when no element could be had.
  bool AddTail(const T& value) {
    auto* e = new (std::nothrow) Element(value);
    if (e == nullptr) return false;
    m_sentinel.m_prev->LinkAfter(e);
    ++m_count;
    return true;
  }
  T* GetAt(int32_t index) {
    Element* e = Find(index);
    return e != nullptr ? &e->value : nullptr;
  }
  // Removes and destroys element number index.
  void RemoveAt(int32_t index) {
    Element* e = Find(index);
    if (e == nullptr) return;
    e->Unlink();
    --m_count;
    delete e;
  }

 private:
  struct Element : RavZListElement {
    explicit Element(const T& v) : value(v) {}
    T value;
  };
  Element* Find(int32_t index) {
    if (index < 0 || index >= m_count) return nullptr;
    RavZListElement* e = m_sentinel.m_next;
    for (int32_t i = 0; i < index; ++i) e = e->m_next;
    return static_cast<Element*>(e);
  }

  RavZListElement m_sentinel;
  int32_t m_count = 0;
};
