// A cache of shared objects found again by a 64-bit key: entries are kept
// most recently used first and bounded by a maximum count; trimming drops the
// least recently used entries, except one whose object another thread holds
// locked at that moment (the trim stops there and a later one goes on).
//
// Lock order: the manager lock, then an entry's container lock, then the
// cached object's lock.  Entries (and so perhaps their objects) are deleted
// after the manager lock is released.
#pragma once

#include <cstdint>
#include <new>

#include "RavZ/foundation/RavZCacheManKey.h"
#include "RavZ/foundation/RavZDebugAssert.h"
#include "RavZ/foundation/RavZList.h"
#include "RavZ/foundation/RavZObjContainer.h"
#include "RavZ/foundation/RavZObjContents.h"
#include "RavZ/foundation/RavZSemaphoreXSpin.h"
#include "platform/rav_thread.h"

// A never-decreasing 64-bit millisecond time over the 32-bit platform tick:
// each call advances by the unsigned 32-bit difference to the last reading,
// so a wrap of the platform tick costs nothing.  The first call returns the
// platform tick itself.
int64_t RavZGetTickCount64();
// Replaces the 32-bit tick source (tests); null restores GetTickCount.
using RavZTickSourceFunc = DWORD (*)();
void RavZSetTickSource(RavZTickSourceFunc source);

inline constexpr char RAVZ_CACHEMAN_SOURCE[] = "RavZCacheMan";

template <class T>
class RavZCacheMan : public RavZObjContents {
 public:
  template <class U>
  class RavZCacheManElement : public RavZListElement {
   public:
    RavZCacheManElement(const RavZCacheManKey& key, const RavZObjContainer<U>& object)
        : m_key(key), m_object(object) {}
    ~RavZCacheManElement() override = default;

    RavZCacheManKey m_key;
    RavZObjContainer<U> m_object;
    int64_t m_lastUse = -1;
  };
  using Element = RavZCacheManElement<T>;

  RavZCacheMan() { SetMaxCount(0x7FFFFFFF); }
  // A copy holds the other's entries in their order with the same keys,
  // last uses and (shared, not copied) objects, and its maximum count.
  RavZCacheMan(const RavZCacheMan& other) : RavZObjContents() { *this = other; }
  // Self-assignment changes nothing.  Otherwise the other's entries are
  // copied under its lock into a local list; with that lock given back this
  // manager is emptied (waiting for busy objects) and takes the copies, so
  // the two managers' locks are never held together.
  RavZCacheMan& operator=(const RavZCacheMan& other) {
    if (&other == this) return *this;
    RavZList copies;
    int32_t maximum = 0x7FFFFFFF;
    {
      auto& source = const_cast<RavZCacheMan&>(other);
      RavZSemaphoreXSpinCountedLock guard(&source.m_managerLock, __LINE__, RAVZ_CACHEMAN_SOURCE);
      maximum = source.m_maxCount;
      const int32_t n = source.m_entries.m_count;
      for (int32_t i = 0; i < n; ++i) {
        const Element* e = static_cast<const Element*>(source.m_entries.GetAt(i));
        if (!e) continue;
        Element* c = new (std::nothrow) Element(e->m_key, e->m_object);
        if (!c) continue;
        c->m_lastUse = e->m_lastUse;
        copies.AddTail(c);
      }
    }
    while (RemoveOldest(false) == 0) {
    }
    {
      RavZSemaphoreXSpinCountedLock guard(&m_managerLock, __LINE__, RAVZ_CACHEMAN_SOURCE);
      m_maxCount = maximum;
      while (RavZListElement* e = copies.RemoveHead()) m_entries.AddTail(e);
    }
    return *this;
  }
  ~RavZCacheMan() override {
    while (RemoveOldest(false) == 0) {
    }
  }

  bool CanDelete() override { return true; }

  // Finds key; with a caller container, the entry's object is handed out in
  // it together with a lock on it (trying once with tryOnly: when the object
  // is busy the container is left as it was and the lock out is empty).
  // Without a container, the lock out receives a lock on the entry's own
  // container.  0 found (also when the lock was not had), -1 not found.
  virtual int16_t Lookup(const RavZCacheManKey& key, RavZObjContainer<T>* container,
                         RavZObjContainerLock* lockOut, bool tryOnly, bool refresh, int32_t* indexOut) {
    int16_t status = -1;
    {
      RavZSemaphoreXSpinCountedLock guard(&m_managerLock, 1364, RAVZ_CACHEMAN_SOURCE);
      int32_t index = 0;
      Element* e = SearchKey(key, &index);
      if (e) {
        if (refresh) index = Refresh(e, index);
        if (container) {
          RavZObjContainerLock entryLock;
          if (entryLock.Attach(&e->m_object, tryOnly, true, true) == 0 && !entryLock.IsEmpty()) {
            entryLock.Unlock();
            *container = e->m_object;
            RavZObjContainerLock callerLock;
            callerLock.Attach(container, tryOnly, true, true);
            if (lockOut) *lockOut = static_cast<RavZObjContainerLock&&>(callerLock);
          } else if (lockOut) {
            lockOut->Unlock();
          }
        } else if (lockOut) {
          RavZObjContainerLock entryLock;
          entryLock.Attach(&e->m_object, tryOnly, true, true);
          *lockOut = static_cast<RavZObjContainerLock&&>(entryLock);
        }
        if (indexOut) *indexOut = index;
        status = 0;
      }
    }
    Trim(true);
    return status;
  }

  // Finds the entry holding the same object as container.
  virtual int16_t Touch(const RavZObjContainer<T>& container, int32_t* indexOut, RavZCacheManKey* keyOut,
                        bool refresh) {
    int16_t status = -1;
    {
      RavZSemaphoreXSpinCountedLock guard(&m_managerLock, 1319, RAVZ_CACHEMAN_SOURCE);
      RavZObjContents* object = container.GetContents();
      const int32_t n = m_entries.m_count;
      for (int32_t i = 0; object && i < n; ++i) {
        Element* e = static_cast<Element*>(m_entries.GetAt(i));
        if (e && e->m_object.GetContents() == object) {
          int32_t index = refresh ? Refresh(e, i) : i;
          if (indexOut) *indexOut = index;
          if (keyOut) *keyOut = e->m_key;
          status = 0;
          break;
        }
      }
    }
    Trim(true);
    return status;
  }

  // Entry index without refreshing or trimming; -1 outside 0..count-1.
  virtual int16_t GetAt(RavZObjContainer<T>* container, int32_t index, RavZCacheManKey* keyOut,
                        int64_t* lastUseOut) {
    RavZSemaphoreXSpinCountedLock guard(&m_managerLock, 1300, RAVZ_CACHEMAN_SOURCE);
    if (index < 0 || index >= m_entries.m_count) return -1;
    Element* e = static_cast<Element*>(m_entries.GetAt(index));
    if (!e) return -1;
    if (container) *container = e->m_object;
    if (keyOut) *keyOut = e->m_key;
    if (lastUseOut) *lastUseOut = e->m_lastUse;
    return 0;
  }

  virtual int16_t Find(const RavZCacheManKey& key, RavZObjContainer<T>* container, bool refresh,
                       int32_t* indexOut) {
    int16_t status = -1;
    {
      RavZSemaphoreXSpinCountedLock guard(&m_managerLock, 1257, RAVZ_CACHEMAN_SOURCE);
      int32_t index = 0;
      Element* e = SearchKey(key, &index);
      if (e) {
        if (refresh) index = Refresh(e, index);
        if (container) *container = e->m_object;
        if (indexOut) *indexOut = index;
        status = 0;
      }
    }
    Trim(true);
    return status;
  }

  // Adds (or replaces) the entry of key, sharing the container's object.
  // 0, or -1 when the entry could not be made.
  virtual int16_t Add(const RavZCacheManKey& key, RavZObjContainer<T> container) {
    Remove(key, false);
    int16_t status = -1;
    {
      RavZSemaphoreXSpinCountedLock guard(&m_managerLock, 1487, RAVZ_CACHEMAN_SOURCE);
      Element* e = new (std::nothrow) Element(key, container);
      if (e) {
        e->m_lastUse = RavZGetTickCount64();
        m_entries.AddHead(e);
        status = 0;
      }
    }
    Trim(true);
    return status;
  }

  virtual int32_t GetExtra(void*) { return 0; }

  // 0 removed, -1 no such key, 1 the entry's object is busy (only if free).
  int16_t Remove(const RavZCacheManKey& key, bool onlyIfFree) {
    Element* removed = nullptr;
    int16_t status = -1;
    {
      RavZSemaphoreXSpinCountedLock guard(&m_managerLock, 1425, RAVZ_CACHEMAN_SOURCE);
      int32_t index = 0;
      Element* e = SearchKey(key, &index);
      if (e) {
        if (!onlyIfFree || !e->m_object.GetContents()) {
          removed = static_cast<Element*>(m_entries.RemoveAt(index));
          status = 0;
        } else {
          RavZObjContainerLock entryLock;
          if (!HeldByCaller(e) && entryLock.Attach(&e->m_object, true, true, true) == 0 && !entryLock.IsEmpty()) {
            removed = static_cast<Element*>(m_entries.RemoveAt(index));
            entryLock.Unlock();
            // 1437: the record's fixed line in the report (docs/kept-behaviours.md).
            RavZDebugAssert(removed == e, RAVZ_CACHEMAN_SOURCE, 1437, nullptr, 0);
            status = 0;
          } else {
            status = 1;
          }
        }
      }
    }
    delete removed;
    return status;
  }

  // -1 for n <= 0 (nothing changes); else sets the maximum and trims,
  // waiting for busy objects.
  int16_t SetMaxCount(int32_t n) {
    if (n <= 0) return -1;
    {
      RavZSemaphoreXSpinCountedLock guard(&m_managerLock, 1562, RAVZ_CACHEMAN_SOURCE);
      m_maxCount = n;
    }
    Trim(false);
    return 0;
  }

  // Drops least recently used entries while there are more than the maximum.
  void Trim(bool tryOnly) {
    for (;;) {
      int32_t maximum, count;
      {
        RavZSemaphoreXSpinCountedLock guard(&m_managerLock, 1183, RAVZ_CACHEMAN_SOURCE);
        maximum = m_maxCount;
        count = m_entries.m_count;
      }
      if (count <= maximum) return;
      if (RemoveOldest(tryOnly) != 0) return;
    }
  }

  // Drops the least recently used entry: 0, or -1 when the list is empty or
  // (try only) its object is busy.  An entry whose container holds no object
  // is dropped without locking.
  int16_t RemoveOldest(bool tryOnly) {
    Element* removed = nullptr;
    {
      RavZSemaphoreXSpinCountedLock guard(&m_managerLock, 1144, RAVZ_CACHEMAN_SOURCE);
      const int32_t n = m_entries.m_count;
      if (n <= 0) return -1;
      Element* e = static_cast<Element*>(m_entries.GetAt(n - 1));
      if (!e) return -1;
      if (!e->m_object.GetContents()) {
        removed = static_cast<Element*>(m_entries.RemoveAt(n - 1));
      } else if (!(tryOnly && HeldByCaller(e))) {
        RavZObjContainerLock entryLock;
        entryLock.Attach(&e->m_object, tryOnly, true, true);
        if (!entryLock.IsEmpty()) {
          removed = static_cast<Element*>(m_entries.RemoveAt(n - 1));
          entryLock.Unlock();
          // 1152: the record's fixed line in the report (docs/kept-behaviours.md).
          RavZDebugAssert(removed == e, RAVZ_CACHEMAN_SOURCE, 1152, nullptr, 0);
        }
      }
    }
    if (!removed) return -1;
    delete removed;
    return 0;
  }

  int32_t GetCount() {
    RavZSemaphoreXSpinCountedLock guard(&m_managerLock, __LINE__, RAVZ_CACHEMAN_SOURCE);
    return m_entries.m_count;
  }
  int32_t GetMaxCount() {
    RavZSemaphoreXSpinCountedLock guard(&m_managerLock, __LINE__, RAVZ_CACHEMAN_SOURCE);
    return m_maxCount;
  }

  int32_t m_maxCount = 0x7FFFFFFF;
  RavZList m_entries;
  RavZSemaphoreXSpin m_managerLock;

 private:
  // First entry with the key, walking from the most recently used end.
  Element* SearchKey(const RavZCacheManKey& key, int32_t* index) {
    const int32_t n = m_entries.m_count;
    for (int32_t i = 0; i < n; ++i) {
      Element* e = static_cast<Element*>(m_entries.GetAt(i));
      if (e && e->m_key.IsEqual(key)) {
        *index = i;
        return e;
      }
    }
    return nullptr;
  }

  // New last use, and the entry moves to the head; returns its index (0).
  int32_t Refresh(Element* e, int32_t index) {
    e->m_lastUse = RavZGetTickCount64();
    if (index != 0) {
      m_entries.RemoveAt(index);
      m_entries.AddHead(e);
    }
    return 0;
  }

  // The calling thread itself holds the entry's container (an accessor it
  // got from Lookup): dropping the entry would leave that accessor dangling.
  static bool HeldByCaller(Element* e) {
    return e->m_object.m_lock.IsHeld() && e->m_object.m_lock.GetOwner() == GetCurrentThreadId();
  }
};
