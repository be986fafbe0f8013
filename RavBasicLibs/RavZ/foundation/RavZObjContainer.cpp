/*
 * Implements shared ownership by reference count. A container swaps its object pointer under its
 * own lock, while the count, the held flag and the booked size live in the object and change under
 * the object's lock. The drop that brings a held object's count to zero deletes it, if it agrees,
 * and takes its booked size off the global byte counter. The accessor makes the same exchange
 * while keeping its locks, and LockPair takes two containers by trying and backing off instead of
 * waiting.
 */
#include "RavZ/foundation/RavZObjContainer.h"

#include "RavZ/foundation/RavZInterlockedCounter.h"

// --- RavZObjContents ------------------------------------------------------

void RavZObjContents::AddReference(int32_t size, bool book) {
  m_lock.Lock();
  const int32_t before = m_refCount++;
  // Only the reference that starts from zero books a size; sharing through Assign passes no
  // booking, so an object counts once however many containers hold it.
  if (book && before <= 0 && size > 0) {
    m_bookedSize = size;
    RavZObjContentsByteCounter.Add(size);
  }
  m_held = 1;
  m_lock.Unlock();
}

void RavZObjContents::BookOff() {
  // Booked once per first reference: a size is taken off exactly once, so
  // an object released again without a new booking takes nothing off.
  if (m_bookedSize > 0) RavZObjContentsByteCounter.Sub(m_bookedSize);
  m_bookedSize = 0;
}

// True means the last reference went, even when CanDelete refused the deletion. A count already at
// zero is left alone.
bool RavZObjContents::DropReference(RavZObjContents* object) {
  object->m_lock.Lock();
  bool final = false;
  if (object->m_refCount > 0) {
    --object->m_refCount;
    final = object->m_refCount == 0 && object->m_held;
  }
  if (!final) {
    object->m_lock.Unlock();
    return false;
  }
  // Copied out first, because the object may be gone by the time the counter is lowered.
  const int32_t booked = object->m_bookedSize;
  object->m_bookedSize = 0;
  object->m_lock.Unlock();
  if (object->CanDelete()) delete object;
  if (booked > 0) RavZObjContentsByteCounter.Sub(booked);
  return true;
}

// --- RavZObjContainerBase -------------------------------------------------

void RavZObjContainerBase::SetContents(RavZObjContents* contents, int32_t size) {
  RavZSemaphoreXSpinCountedLock guard(&m_lock, __LINE__, __FILE__);
  // The new reference is taken before the old one is dropped: setting the object already held goes
  // from 1 to 2 and back to 1 instead of deleting it.
  if (contents) contents->AddReference(size, true);
  RavZObjContents* old = m_object.exchange(contents, std::memory_order_relaxed);
  if (old) RavZObjContents::DropReference(old);
}

void RavZObjContainerBase::Assign(const RavZObjContainerBase& other) {
  if (&other == this) return;
  RavZSemaphoreXSpinCountedPairLock guard(&m_lock, &other.m_lock, __LINE__, __FILE__);
  RavZObjContents* shared = other.GetContents();
  // Both containers are locked here, so the other one cannot drop its reference between the read
  // and this increment.
  if (shared) shared->AddReference(0, false);
  RavZObjContents* old = m_object.exchange(shared, std::memory_order_relaxed);
  if (old) RavZObjContents::DropReference(old);
}

// When others still hold the object and no flag pointer is given, the result is null. An empty
// container leaves *mustDelete as it was, so the caller should set it beforehand.
RavZObjContents* RavZObjContainerBase::Detach(bool* mustDelete) {
  RavZSemaphoreXSpinCountedLock guard(&m_lock, __LINE__, __FILE__);
  RavZObjContents* o = m_object.exchange(nullptr, std::memory_order_relaxed);
  RavZObjContents* result = nullptr;
  if (o) {
    o->m_lock.Lock();
    if (o->m_refCount > 0) {
      --o->m_refCount;
      if (o->m_refCount == 0 && o->m_held) {
        if (mustDelete) *mustDelete = true;
        result = o;
        // The caller does the deleting, so the booking has to come off here.
        o->BookOff();
      } else if (o->m_refCount > 0 && mustDelete) {
        *mustDelete = false;
        result = o;
      }
    }
    o->m_lock.Unlock();
  }
  return result;
}

void RavZObjContainerBase::DestroyThunk() {
  SetContents(nullptr, 0);
  m_lock.MarkDeleted();
}

RavZObjContainerLock RavZObjContainerBase::Lock(bool tryMode) {
  return RavZObjContainerLock(this, tryMode, true, true);
}

void RavZObjContainerBase::Unlock(RavZObjContainerLock& accessor) { accessor.Unlock(); }

RavZObjContainerLock RavZObjContainerBase::LockPair(RavZObjContainerBase& other, RavZObjContainerLock* second,
                                                     bool tryMode) {
  RavZObjContainerLock scratch;
  if (!second) second = &scratch;
  // Attach answers -1 for a busy lock and for an empty container alike; this check tells them
  // apart, since only a busy lock is worth a retry.
  auto isEmpty = [](RavZObjContainerBase* c) {
    RavZSemaphoreXSpinCountedLock guard(&c->m_lock, __LINE__, __FILE__);
    return c->GetContents() == nullptr;
  };
  for (;;) {
    RavZObjContainerLock first;
    // Trying instead of waiting means no thread blocks on one container while holding the other,
    // so opposite argument orders cannot deadlock.
    if (first.Attach(this, true, true, true) == 0) {
      if (&other == this) {
        // The same container: taken once; the second accessor sees its
        // object without a lock of its own.
        if (second->Attach(&other, true, false, false) == 0) return first;
      } else if (second->Attach(&other, true, true, false) == 0) {
        // Lock the other object only when it is not the one locked already.
        RavZObjContents* o = second->m_object;
        // Two containers may share one object, whose lock the first accessor holds already; the
        // second then leaves m_objectLocked at 0 and will not release it.
        if (o == first.m_object) return first;
        if (o->m_lock.TryLock()) {
          second->m_objectLocked = 1;
          return first;
        }
        second->Unlock();
      }
      first.Unlock();
      if (isEmpty(&other)) break;
    } else if (isEmpty(this)) {
      break;
    }
    if (tryMode) break;
    RavZSemaphoreXSleep(1);
  }
  // An empty container can never be locked with its object: both empty.
  second->Unlock();
  return RavZObjContainerLock();
}

// --- RavZObjContainerLock -------------------------------------------------

int16_t RavZObjContainerLock::Attach(RavZObjContainerBase* c, bool tryMode, bool lockContainer, bool lockObject) {
  // Attaching to the same container changes nothing, even when other lock flags are passed.
  if (c && c == m_container) return 0;
  RavZObjContents* object = nullptr;
  if (c) {
    if (tryMode) {
      if (lockContainer && !c->m_lock.TryLock()) return -1;
      object = c->GetContents();
      // A failed try gives back the container lock taken just above, and the previous attachment
      // is still untouched.
      if (!object || (lockObject && !object->m_lock.TryLock())) {
        if (lockContainer) c->m_lock.Unlock();
        return -1;
      }
    } else {
      // Waiting mode accepts an empty container: it stays attached with a null object, so
      // SetContents can fill it.
      if (lockContainer) c->m_lock.Lock(__LINE__, __FILE__);
      object = c->GetContents();
      if (object && lockObject) object->m_lock.Lock();
    }
  } else if (!m_container) {
    return 0;
  }
  // Release the previous attachment: its object, then its container.
  if (m_container) {
    if (m_objectLocked && m_object) m_object->m_lock.Unlock();
    if (m_containerLocked) m_container->m_lock.Unlock();
  }
  m_container = c;
  m_object = object;
  // The flags record which locks were really taken, so a later release undoes exactly those.
  m_containerLocked = c && lockContainer;
  m_objectLocked = c && lockObject && object;
  return 0;
}

int16_t RavZObjContainerLock::SetContents(RavZObjContents* contents, int32_t size) {
  if (!m_container) return contents ? -1 : 0;
  if (contents) {
    // The accessor keeps holding the new object's lock.
    contents->m_lock.Lock();
    const int32_t before = contents->m_refCount++;
    if (before <= 0 && size > 0) {
      contents->m_bookedSize = size;
      RavZObjContentsByteCounter.Add(size);
    }
    contents->m_held = 1;
  }
  // The new object is locked and counted before it becomes visible in the container.
  RavZObjContents* old = m_container->m_object.exchange(contents, std::memory_order_relaxed);
  if (old) {
    // Hold old's lock for the update even when this accessor did not.
    if (!(m_objectLocked && m_object == old)) old->m_lock.Lock();
    bool final = false;
    if (old->m_refCount > 0) {
      --old->m_refCount;
      final = old->m_refCount == 0 && old->m_held;
    }
    if (final) {
      const int32_t booked = old->m_bookedSize;
      old->m_bookedSize = 0;
      if (old->CanDelete()) {
        delete old;  // its lock, held here, goes with it
      } else {
        old->m_lock.Unlock();
      }
      if (booked > 0) RavZObjContentsByteCounter.Sub(booked);
    } else {
      old->m_lock.Unlock();
    }
  }
  // From here the accessor guards the new object; the old one's lock has been released or has gone
  // with it.
  m_object = contents;
  m_objectLocked = contents != nullptr;
  return 0;
}

void RavZObjContainerLock::Take(RavZObjContainerLock& other) noexcept {
  // Releases this accessor's own locks before its fields are overwritten, or they would stay
  // locked.
  Attach(nullptr, false, true, true);
  m_container = other.m_container;
  m_object = other.m_object;
  m_containerLocked = other.m_containerLocked;
  m_objectLocked = other.m_objectLocked;
  // Emptying the source keeps its destructor from releasing the same locks again.
  other.m_container = nullptr;
  other.m_object = nullptr;
  other.m_containerLocked = 0;
  other.m_objectLocked = 0;
}
