// Wait object of the lock records: an auto-reset signal (a semaphore with
// initial and maximum count 1) that can lie in the process-wide pool list.
// Wait objects are pooled and never destroyed while the process runs.
#pragma once

#include "RavZ/foundation/RavZListElement.h"
#include "platform/rav_thread.h"

class RavZSemaphoreXWaitObject : public RavZListElement {
 public:
  RavZSemaphoreXWaitObject() : m_semaphore(1, 1) {}
  ~RavZSemaphoreXWaitObject() override = default;

  // Waits up to ms milliseconds for the signal; the result is not needed by
  // the lock record (it always re-attempts afterwards).
  void Wait(DWORD ms) { m_semaphore.Wait(ms); }
  // Signals; a second signal before a wait is refused (one pending at most).
  void Signal() { m_semaphore.Release(1); }

  RavPlatformSemaphore m_semaphore;
};
