// The engine's intrusive lists: a doubly linked ring closed by a sentinel
// that the list embeds; elements derive from RavZListElement, so linking and
// unlinking never allocate.
//
// Elements are reached by index.  The list remembers the last index it
// handed out and its element (the cursor), so a loop over GetAt(0),
// GetAt(1), ... costs one link step per call; any other index takes the
// shortest of four walks.  The list lock guards only the cursor: the ring of
// a plain list belongs to one owner at a time.  RavZListMT serialises every
// queue operation with a second lock (queue lock first, list lock inside).
#pragma once

#include <cstdint>
#include <type_traits>

#include "RavZ/foundation/RavZListElement.h"
#include "RavZ/foundation/RavZObjContents.h"
#include "RavZ/foundation/RavZSemaphoreXSpin.h"
#include "RavZ/foundation/RavZStatus.h"

constexpr int16_t RAVZLIST_E_INSERT_RANGE = RAVZ_ST_INDEX_RANGE;  // insertion index out of range
constexpr int16_t RAVZLIST_E_REMOVE_RANGE = RAVZ_ST_REMOVE_RANGE;  // removal index out of range
constexpr int16_t RAVZLIST_E_ALLOC = RAVZ_ST_ALLOC;         // a typed list's element could not be made

class RavZList {
 public:
  RavZList() noexcept = default;
  RavZList(const RavZList&) = delete;
  RavZList& operator=(const RavZList&) = delete;
  // Deletes the elements still linked only when the list owns them.
  virtual ~RavZList() {
    if (m_ownsElements) RemoveAll();
  }

  int32_t GetCount() const noexcept { return m_count; }
  RavZListElement* GetHeadElement() const noexcept { return m_count ? m_sentinel.m_next : nullptr; }
  RavZListElement* GetTailElement() const noexcept { return m_count ? m_sentinel.m_prev : nullptr; }

  // Link one free element at the tail / head (no lock).
  void AddTail(RavZListElement* element) noexcept;
  void AddHead(RavZListElement* element) noexcept;
  // Element number index, or null; moves the cursor.
  RavZListElement* GetAt(int32_t index) const noexcept;
  RavZListElement* GetAtSlow(int32_t index) const noexcept;
  // Links a free element as element number index (count appends); -10202
  // when index is below 0 or above count (nothing changes).
  int16_t InsertAt(RavZListElement* element, int32_t index) noexcept;
  // Unlinks element number index and returns it free; null out of range.
  RavZListElement* RemoveAt(int32_t index) noexcept;
  // Unlinks the head and returns it free; null when empty (no lock).
  RavZListElement* RemoveHead() noexcept;
  // Removes and deletes as many head elements as the list held (no lock).
  void RemoveAll() noexcept;

  int32_t m_count = 0;
  RavZListElement m_sentinel;
  mutable RavZSemaphoreXSpin m_listLock;
  mutable int32_t m_cursorIndex = -1;
  mutable RavZListElement* m_cursor = nullptr;
  uint8_t m_ownsElements = 0;

 protected:
  // Unlinks e (in this list) and keeps count and cursor right for a head
  // removal.
  void UnlinkHead(RavZListElement* e) noexcept;
};

// RavZList::RemoveAt, then the element is deleted: 0, or -10203 when the
// index is out of range (the list is unchanged).
int16_t RavZListRemoveAt(RavZList* list, int32_t index) noexcept;

// The list used as a queue between threads.  No queue operation may be
// called while the same thread holds the queue lock.
class RavZListMT : public RavZList {
 public:
  RavZListMT() noexcept = default;
  ~RavZListMT() override = default;  // the queue lock is marked deleted by its destructor

  int32_t GetCount() const noexcept;
  RavZListElement* GetHead() const noexcept;
  void AddTail(RavZListElement* element) noexcept;
  void AddHead(RavZListElement* element) noexcept;
  // Unlinks an element of this list; drops the cursor.
  RavZListElement* Remove(RavZListElement* element) noexcept;
  RavZListElement* RemoveHead() noexcept;
  // The last element without unlinking it; null when empty.
  RavZListElement* GetTail() const noexcept;
  // Unlinks the last element and returns it free; null when empty.  A cursor
  // at or past the new end is dropped.
  RavZListElement* RemoveTail() noexcept;
  RavZListElement* GetAt(int32_t index) const noexcept;
  RavZListElement* RemoveAt(int32_t index) noexcept;
  int16_t InsertAt(RavZListElement* element, int32_t index) noexcept;

  mutable RavZSemaphoreXSpin m_queueLock;
};

// Lists whose elements are T objects (T derives from RavZListElement).  They
// own their elements only when the owner sets m_ownsElements.
template <class T, class L = RavZList>
class RavZListPtrOf : public L {
 public:
  void AddTail(T* element) noexcept { L::AddTail(element); }
  void AddHead(T* element) noexcept { L::AddHead(element); }
  T* GetAt(int32_t index) const noexcept { return Cast(L::GetAt(index)); }
  T* RemoveAt(int32_t index) noexcept { return Cast(L::RemoveAt(index)); }
  T* RemoveHead() noexcept { return Cast(L::RemoveHead()); }
  int16_t InsertAt(T* element, int32_t index) noexcept { return L::InsertAt(element, index); }

  static T* Cast(RavZListElement* e) noexcept { return e ? static_cast<T*>(e) : nullptr; }
};

template <class T>
class RavZListPtr : public RavZListPtrOf<T, RavZList> {};

template <class T>
class RavZListPtrMT : public RavZListPtrOf<T, RavZListMT> {
 public:
  T* GetHead() const noexcept { return RavZListPtrOf<T, RavZListMT>::Cast(RavZListMT::GetHead()); }
  T* GetTail() const noexcept { return RavZListPtrOf<T, RavZListMT>::Cast(RavZListMT::GetTail()); }
  T* RemoveTail() noexcept { return RavZListPtrOf<T, RavZListMT>::Cast(RavZListMT::RemoveTail()); }
  T* Remove(T* element) noexcept {
    return RavZListPtrOf<T, RavZListMT>::Cast(RavZListMT::Remove(element));
  }
};

// Removes the elements of a queue from the head one by one and deletes each
// (for queues that do not own their elements).
template <class T>
void RavZListPtrMTDeleteAll(RavZListPtrMT<T>* list) noexcept {
  while (T* e = list->RemoveHead()) delete e;
}

// Element of a typed list: one copy of the caller's value.
template <class T>
class RavZListElementTemplateBase {
 public:
  explicit RavZListElementTemplateBase(const T& value) : m_value(value) {}
  T m_value;
};

template <class T>
class RavZListElementTemplate : public RavZListElementTemplateBase<T>, public RavZListElement {
 public:
  explicit RavZListElementTemplate(const T& value) : RavZListElementTemplateBase<T>(value) {}
  ~RavZListElementTemplate() override = default;
};

// Lists of values; they always own (and delete) their elements.
template <class T, class E>
class RavZListTemplateBase : public RavZList {
 public:
  RavZListTemplateBase() noexcept = default;
  ~RavZListTemplateBase() override { RemoveAll(); }
};

template <class T>
class RavZListTemplate : public RavZListTemplateBase<T, RavZListElementTemplate<T>> {
 public:
  using Element = RavZListElementTemplate<T>;

  RavZListTemplate() noexcept = default;
  RavZListTemplate(const RavZListTemplate& other) { AppendAll(other); }
  RavZListTemplate& operator=(const RavZListTemplate& other) {
    if (&other != this) Copy(other);
    return *this;
  }

  // A new free element holding a copy of value; null when it cannot be made.
  static Element* NewElement(const T& value) noexcept {
    try {
      return new Element(value);
    } catch (...) {
      return nullptr;
    }
  }
  Element* AddTail(const T& value) noexcept {
    Element* e = NewElement(value);
    if (e) RavZList::AddTail(e);
    return e;
  }
  int16_t InsertAt(const T& value, int32_t index) noexcept {
    Element* e = NewElement(value);
    if (!e) return RAVZLIST_E_ALLOC;
    const int16_t status = RavZList::InsertAt(e, index);
    if (status != 0) delete e;
    return status;
  }
  // The value of element number index, or null.
  T* GetAt(int32_t index) const noexcept {
    RavZListElement* e = RavZList::GetAt(index);
    return e ? &static_cast<Element*>(e)->m_value : nullptr;
  }
  // By-value form: a copy, or a value-initialised T when there is none.
  T GetValueAt(int32_t index) const {
    const T* p = GetAt(index);
    return p ? *p : T{};
  }
  // Replaces the contents by copies of the other list's values, in order.
  void Copy(const RavZListTemplate& other) {
    if (&other == this) return;
    this->RemoveAll();
    AppendAll(other);
  }

  // Binary search in ascending values: the index of value, or -1 with the
  // insert position written.  Values are compared, never subtracted.
  int32_t FindSorted(T value, int32_t* insertPos) const noexcept
    requires std::is_integral_v<T>
  {
    int32_t lo = 0, hi = this->m_count;
    while (lo < hi) {
      const int32_t mid = lo + (hi - lo) / 2;
      const T v = *GetAt(mid);
      if (value < v)
        hi = mid;
      else if (v < value)
        lo = mid + 1;
      else
        return mid;
    }
    if (insertPos) *insertPos = hi;
    return -1;
  }

 private:
  void AppendAll(const RavZListTemplate& other) {
    const int32_t n = other.m_count;
    for (int32_t i = 0; i < n; ++i) {
      const T* v = other.GetAt(i);
      if (v) AddTail(*v);
    }
  }
};

// How a sorted list reads the key of an element: E::GetKey() by default,
// the element itself when K is E.
template <class E, class K>
struct RavZListSortedKey {
  static K Get(const E& e) { return e.GetKey(); }
};
template <class E>
struct RavZListSortedKey<E, E> {
  static const E& Get(const E& e) { return e; }
};

// A shared list kept in ascending key order (equal keys: the newest first).
template <class L, class E, class K>
class RavZListSorted : public RavZObjContents, public L {
 public:
  RavZListSorted() noexcept = default;
  ~RavZListSorted() override = default;

  // Lower bound: the first index whose key is not less than k.
  int32_t FindInsertPos(int32_t n, const K& k) const {
    if (n <= 0) return 0;
    if (!(KeyAt(0) < k)) return 0;
    if (KeyAt(n - 1) < k) return n;
    int32_t lo = 1, hi = n - 1;
    while (lo < hi) {
      const int32_t mid = (lo + hi) / 2;
      if (!(KeyAt(mid) < k))
        hi = mid;
      else
        lo = mid + 1;
    }
    return lo;
  }
  int16_t Add(E* element) {
    return L::InsertAt(element, FindInsertPos(L::m_count, RavZListSortedKey<E, K>::Get(*element)));
  }
  // Index of the first element whose key equals k, or -1.
  int32_t Find(const K& k) const {
    const int32_t i = FindInsertPos(L::m_count, k);
    if (i < 0 || i >= L::m_count) return -1;
    const auto& key = KeyAt(i);
    return (!(key < k) && !(k < key)) ? i : -1;
  }
  E* GetElementAt(int32_t index) const noexcept {
    RavZListElement* e = L::GetAt(index);
    return e ? static_cast<E*>(e) : nullptr;
  }

 private:
  decltype(auto) KeyAt(int32_t index) const { return RavZListSortedKey<E, K>::Get(*GetElementAt(index)); }
};
