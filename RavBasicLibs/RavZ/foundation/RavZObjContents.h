// Root of every shared engine object: a reference count, the object's own
// lock record and the bookkeeping that lets the last container reference
// delete it (see RavZObjContainer.h).
#pragma once

#include <cstdint>

#include "RavZ/foundation/RavZSemaphoreXSpin.h"

class RavZObjContents {
 public:
  RavZObjContents() noexcept = default;
  // A copy starts unshared: nothing of the source's state is copied.
  RavZObjContents(const RavZObjContents&) noexcept {}
  RavZObjContents& operator=(const RavZObjContents&) noexcept { return *this; }

  // Whether the last release may delete the object.
  virtual bool CanDelete() { return true; }
  virtual ~RavZObjContents() {
    m_held = 0;
    m_refCount = 0;
  }

  // Reference bookkeeping used by the containers; each takes the object's
  // lock (counted) for its update.
  // Adds one reference; with book set, a first reference (count was 0 or
  // less) of a positive size books that size on RavZObjContentsByteCounter.
  void AddReference(int32_t size, bool book);
  // Drops one reference.  The final release (count reaches 0 with the held
  // flag set) deletes the object unless CanDelete refuses, and books its
  // size off in both cases.  Returns true for a final release.
  static bool DropReference(RavZObjContents* object);
  // Books the object's size off (once) after a final release.
  void BookOff();

  int32_t m_refCount = 0;
  RavZSemaphoreXSpin m_lock;
  uint8_t m_held = 0;
  int32_t m_bookedSize = 0;
};
