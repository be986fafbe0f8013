// Shared ownership of RavZObjContents-based objects.
//
// RavZObjContainer<T> holds one object (or none) under its own lock record:
// putting an object in adds a reference, replacing or emptying drops one,
// and the last reference deletes the object (unless it refuses) and books
// its size off RavZObjContentsByteCounter.  RavZObjContainerLock is the scope
// accessor that locks a container and its object together.  Lock order: a
// container's lock before its object's lock; two containers only through the
// counted pair guard (assignment) or LockPair.
#pragma once

#include <atomic>
#include <cstdint>

#include "RavZ/foundation/RavZObjContents.h"
#include "RavZ/foundation/RavZSemaphoreXSpin.h"

class RavZObjContainerLock;
class RavZCacheManKey;
class RavZStorage;

// The untyped part of every container.
class RavZObjContainerBase {
 public:
  RavZObjContainerBase() noexcept = default;
  RavZObjContainerBase(const RavZObjContainerBase&) = delete;
  RavZObjContainerBase& operator=(const RavZObjContainerBase&) = delete;
  ~RavZObjContainerBase() { SetContents(nullptr, 0); }

  // Replaces the held object by contents (which gets a reference, booking
  // size when it is its first), dropping a reference from the old one.
  void SetContents(RavZObjContents* contents, int32_t size);
  // Shares the other container's object (no booking: it is already held).
  void Assign(const RavZObjContainerBase& other);
  // Empties the container without deleting.  Returns the object when the
  // caller must now delete it (*mustDelete = true); with mustDelete given,
  // also an object that others still hold (*mustDelete = false).
  RavZObjContents* Detach(bool* mustDelete = nullptr);
  // Same as the destructor's work, out of line.
  void DestroyThunk();

  // Accessor holding both locks (counted).  With tryMode, each lock gets one
  // attempt and an empty container fails; the accessor is then empty.
  RavZObjContainerLock Lock(bool tryMode = false);
  void Unlock(RavZObjContainerLock& accessor);
  // Locks this container and other (with their objects) without deadlock.
  // Returns the first accessor; second receives the other's.  When either
  // container is empty both come back empty at once; busy locks are retried
  // every millisecond unless tryMode is set.
  RavZObjContainerLock LockPair(RavZObjContainerBase& other, RavZObjContainerLock* second, bool tryMode = false);

  RavZObjContents* GetContents() const noexcept { return m_object.load(std::memory_order_relaxed); }

  mutable RavZSemaphoreXSpin m_lock;
  std::atomic<RavZObjContents*> m_object{nullptr};
};

// The scope accessor.  Move-only: a move hands over the attachment and
// empties the source, so exactly one accessor releases.
class RavZObjContainerLock {
 public:
  RavZObjContainerLock() noexcept = default;
  RavZObjContainerLock(RavZObjContainerBase* container, bool tryMode, bool lockContainer = true,
                       bool lockObject = true) {
    Attach(container, tryMode, lockContainer, lockObject);
  }
  RavZObjContainerLock(RavZObjContainerLock&& other) noexcept { Take(other); }
  RavZObjContainerLock& operator=(RavZObjContainerLock&& other) noexcept {
    if (this != &other) Take(other);
    return *this;
  }
  RavZObjContainerLock(const RavZObjContainerLock&) = delete;
  RavZObjContainerLock& operator=(const RavZObjContainerLock&) = delete;
  ~RavZObjContainerLock() { Attach(nullptr, false, true, true); }

  // Attaches to container c (null detaches), releasing the previous
  // attachment.  Try mode fails with -1 (previous attachment kept) when a
  // lock is busy or the container is empty.
  int16_t Attach(RavZObjContainerBase* c, bool tryMode, bool lockContainer, bool lockObject);
  // Replaces the attached container's object under the locks this accessor
  // holds; the accessor's object lock moves to the new object.  -1 without
  // a container when given an object.
  int16_t SetContents(RavZObjContents* contents, int32_t size);
  template <class T>
  T* SetObject(T* object) {
    SetContents(object ? static_cast<RavZObjContents*>(object) : nullptr, static_cast<int32_t>(sizeof(T)));
    return object;
  }
  // Takes over the other accessor's attachment (this one's is released
  // first); the other is left empty.
  void Take(RavZObjContainerLock& other) noexcept;
  void Unlock() { Attach(nullptr, false, true, true); }

  RavZObjContents* GetContents() const noexcept { return m_object; }
  template <class T>
  T* Get() const noexcept {
    return m_object ? static_cast<T*>(m_object) : nullptr;
  }
  bool IsEmpty() const noexcept { return m_object == nullptr; }

  RavZObjContainerBase* m_container = nullptr;
  RavZObjContents* m_object = nullptr;
  uint8_t m_containerLocked = 0;
  uint8_t m_objectLocked = 0;
};

// A typed container of T (T derives from RavZObjContents, at any position
// among its bases).  Every instance books the full size of T.
template <class T>
class RavZObjContainer : public RavZObjContainerBase {
 public:
  RavZObjContainer() noexcept = default;
  explicit RavZObjContainer(T* object) { SetObject(object); }
  RavZObjContainer(const RavZObjContainer& other) : RavZObjContainerBase() { Assign(other); }
  RavZObjContainer& operator=(const RavZObjContainer& other) {
    Assign(other);
    return *this;
  }
  // Holds the given object (or none) with the size of T; returns it.
  T* operator=(T* object) { return SetObject(object); }

  T* SetObject(T* object) {
    SetContents(ToContents(object), static_cast<int32_t>(sizeof(T)));
    return object;
  }
  // Creates a T with its default constructor and holds it; null (and the
  // container emptied) when it cannot be made.
  T* CreateObject() {
    T* object = nullptr;
    try {
      object = new T;
    } catch (...) {
      object = nullptr;
    }
    return SetObject(object);
  }

  T* GetObject() const noexcept { return FromContents(GetContents()); }
  T* Get() const noexcept { return GetObject(); }
  T* operator->() const noexcept { return GetObject(); }
  explicit operator bool() const noexcept { return GetContents() != nullptr; }
  // True when the container holds exactly this object (an empty container
  // matches null).
  bool operator==(const T* object) const noexcept { return GetObject() == object; }
  bool operator!=(const T* object) const noexcept { return GetObject() != object; }

  // Comparison, cache key and text output of the held object.  There is no
  // general definition: a type that offers them defines them by explicit
  // specialisation beside its own declaration (the pixel-copy parameter).
  bool IsEqual(const RavZObjContainer& other) const;
  bool IsNotEqual(const RavZObjContainer& other) const;
  bool IsInvalid() const;
  RavZCacheManKey GetCacheKey() const;
  int16_t Write(RavZStorage* storage) const;

  static RavZObjContents* ToContents(T* object) noexcept {
    return object ? static_cast<RavZObjContents*>(object) : nullptr;
  }
  static T* FromContents(RavZObjContents* contents) noexcept {
    return contents ? static_cast<T*>(contents) : nullptr;
  }
};

// A plain owning pointer with an owned flag.
class RavZObjContainerHolder {
 public:
  RavZObjContainerHolder() noexcept = default;
  RavZObjContainerHolder(RavZObjContents* object, bool owned) noexcept : m_object(object), m_owned(owned) {}
  RavZObjContainerHolder(const RavZObjContainerHolder&) = delete;
  RavZObjContainerHolder& operator=(const RavZObjContainerHolder&) = delete;
  ~RavZObjContainerHolder() { Release(); }

  // Deletes an owned object and clears the pointer; a holder that does not
  // own keeps its pointer.
  void Release() {
    if (m_owned && m_object) {
      delete m_object;
      m_object = nullptr;
    }
    m_owned = 0;
  }

  RavZObjContents* m_object = nullptr;
  uint8_t m_owned = 0;
};
