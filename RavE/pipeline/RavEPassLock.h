// A stage lock that counts its owner's open passes.
//
// The stage locks are recursive, so one owner may open a stage again while
// a pass is open.  Close releases one level only for a thread that has a
// pass open; a close by any other thread (or a surplus close) answers false
// and touches nothing, so a stray close never frees another thread's pass.
// The depth is written only by the lock's owner while it holds the lock.
#pragma once

#include <cstdint>

#include "RavZ/foundation/RavZSemaphoreXSpin.h"

class RavEPassLock {
 public:
  RavEPassLock() = default;
  RavEPassLock(const RavEPassLock&) = delete;
  RavEPassLock& operator=(const RavEPassLock&) = delete;

  // Takes the lock (waiting) and counts one open pass of the caller.
  void Open(int32_t line, const char* file) {
    m_lock.Lock(line, file);
    ++m_depth;
  }
  // Undoes an Open whose pass failed.
  void Abandon() { Close(); }
  // Releases one level: false when the caller has no pass open.
  bool Close() {
    if (!IsOpenByCaller()) return false;
    --m_depth;
    m_lock.Unlock();
    return true;
  }
  // A single attempt (counted, recursive); counts nothing.
  bool TryLock(int32_t line, const char* file) { return m_lock.TryLock(line, file); }
  void Unlock() { m_lock.Unlock(); }

  bool IsOpenByCaller() const {
    return m_lock.IsHeld() && m_lock.GetOwner() == RavZSemaphoreXThreadId() && m_depth > 0;
  }
  // Open passes of the owner (valid for the owner only).
  int32_t GetDepth() const { return m_depth; }
  bool IsHeld() const { return m_lock.IsHeld(); }
  RavZSemaphoreXSpin& Record() { return m_lock; }

 private:
  RavZSemaphoreXSpin m_lock;
  int32_t m_depth = 0;
};
