// The engine thread object: owns the life of one system thread at a time,
// which another thread starts, waits for with a time-out and may start again
// once it has finished.  Creating the system thread, sleeping and priorities
// are left to the platform class derived from it.
#pragma once

#include <atomic>
#include <cstdint>

#include "RavZ/foundation/RavZAllocationFailures.h"
#include "RavZ/foundation/RavZSemaphoreXSpin.h"
#include "RavZ/foundation/RavZStatus.h"

// Status of a thread or job that is still busy, or of a wait that timed out.
constexpr int16_t RAVZ_THREAD_BUSY = RAVZ_ST_THREAD_BUSY;
// Status of a system thread that could not be created.
constexpr int16_t RAVZ_THREAD_NOT_CREATED = RAVZ_ST_THREAD_NOT_CREATED;

class RavZThreadBase {
 public:
  // States of the object.
  enum : int32_t { kIdle = 0, kStarted = 1, kRunning = 2, kFinished = 3 };

  RavZThreadBase();
  RavZThreadBase(const RavZThreadBase&) = delete;
  RavZThreadBase& operator=(const RavZThreadBase&) = delete;
  // Waits without limit for the thread of this object.
  virtual ~RavZThreadBase();

  // Creates a system thread running RavZThreadEntry with this object.
  virtual int16_t CreateThread() = 0;
  virtual int16_t Sleep(int32_t milliseconds) = 0;
  // The work of the thread.
  virtual void Run() = 0;
  virtual int16_t SetPriority(int32_t priorityClass) = 0;
  virtual void OnBeforeRun() {}
  virtual void OnAfterRun() {}
  virtual void OnThreadBegin() {}
  virtual void OnThreadEnd() {}
  // Called by Wait once the run has ended: waits until the system thread
  // that ran it is gone (the platform class joins it; none here).
  virtual void JoinEnded() {}

  // 0 when the system thread was created; -11011 when the object is still
  // busy (time-out 0 or less, or the previous run did not end in time);
  // otherwise the status of CreateThread.
  int16_t Start(int32_t timeoutMs);
  // 0 once no thread of this object runs (its run has ended and, through
  // JoinEnded, its system thread is gone); -11011 when the time-out elapsed
  // first.  -1 waits without limit, 0 only tests, n at most n + 1 waits of 1 ms.
  int16_t Wait(int32_t timeoutMs);

  // The body run on the new system thread.
  void ThreadProc();

  // Bytes of stack to reserve so that this thread begins its work `distance`
  // bytes (to a multiple of 16, modulo 64 KB) below the thread started
  // before it; 16..65520.
  static int32_t StaggerStack(int32_t distance);
  // The arithmetic of StaggerStack: p is the new thread's stack position, q
  // the position left by the previous thread; *newPosition receives the
  // position this thread leaves.
  static int32_t StaggerArithmetic(uintptr_t p, uintptr_t q, int32_t distance, uintptr_t* newPosition);

  int32_t GetState() const { return m_state.load(std::memory_order_acquire); }

 protected:
  void SetState(int32_t state) { m_state.store(state, std::memory_order_release); }

  // Held from a successful Start until the very end of ThreadProc.
  RavZSemaphoreXSpin m_runningLock;
  std::atomic<int32_t> m_state{kIdle};
  // The operation of the thread that started this one, current while Run
  // runs (RavZAllocationFailures.h).
  RavZAllocationRecordRef m_operation;

 private:
  void RunBelowReserve();
};

// The entry function handed to the platform: runs the object's ThreadProc.
int RavZThreadEntry(void* object);
