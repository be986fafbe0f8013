// Engine thread base: start, wait, the thread body and the stack stagger.
#include "RavZ/foundation/RavZThreadBase.h"

#include <alloca.h>

namespace {
// Stack position left by the thread started last, and its guard.
uintptr_t g_staggerPosition = 0;
RavZSemaphoreXSpin& StaggerLock() {
  static RavZSemaphoreXSpin lock;
  return lock;
}
}  // namespace

RavZThreadBase::RavZThreadBase() : m_runningLock(RavZSemaphoreXSpinBlocking) {}

RavZThreadBase::~RavZThreadBase() { Wait(-1); }

int16_t RavZThreadBase::Start(int32_t timeoutMs) {
  int32_t state = GetState();
  if (state == kStarted || state == kRunning) {
    if (timeoutMs <= 0) return RAVZ_THREAD_BUSY;
    int16_t waited = Wait(timeoutMs);
    if (waited != 0) return waited;
  }
  // A finished run may still hold the running lock while its last hooks run:
  // wait for its release, so that no two threads of this object overlap and
  // Wait never returns while one lives.
  if (!m_runningLock.LockWithLimit(timeoutMs > 0 ? timeoutMs : -1)) return RAVZ_THREAD_BUSY;
  // The state is set before the thread exists, so that the new thread's own
  // states (2, 3) are never overwritten by this one.
  SetState(kStarted);
  m_operation.Set(RavZCurrentAllocationRecord());
  int16_t status = CreateThread();
  if (status != 0) {
    m_operation.Set(nullptr);
    SetState(state);
    m_runningLock.UnlockUncounted();
  }
  return status;
}

int16_t RavZThreadBase::Wait(int32_t timeoutMs) {
  if (!m_runningLock.LockWithLimit(timeoutMs)) return RAVZ_THREAD_BUSY;
  m_runningLock.UnlockUncounted();
  // The running lock is released as the run's last act; the system thread
  // still has to return and end.
  JoinEnded();
  return 0;
}

int32_t RavZThreadBase::StaggerArithmetic(uintptr_t p, uintptr_t q, int32_t distance, uintptr_t* newPosition) {
  uintptr_t r = (p + static_cast<uintptr_t>(static_cast<intptr_t>(distance)) - q) & 0xFFF0u;
  if (r == 0) r = 16;
  if (newPosition) *newPosition = p - r;
  return static_cast<int32_t>(r);
}

int32_t RavZThreadBase::StaggerStack(int32_t distance) {
  volatile int32_t argument = distance;
  uintptr_t p = reinterpret_cast<uintptr_t>(&argument);
  RavZSemaphoreXSpinLock guard(&StaggerLock(), 152, "RavZThreadBase");
  uintptr_t next = 0;
  int32_t r = StaggerArithmetic(p, g_staggerPosition, argument, &next);
  g_staggerPosition = next;
  return r;
}

void RavZThreadBase::ThreadProc() {
  int32_t size = StaggerStack(7708);
  // The reserve stays live until the work below it has returned.
  volatile char* reserve = static_cast<volatile char*>(alloca(static_cast<size_t>(size)));
  reserve[0] = 0;
  RunBelowReserve();
  reserve[size - 1] = reserve[0];
  // Last act of the thread: the object may be started again or destroyed.
  m_runningLock.UnlockUncounted();
}

__attribute__((noinline)) void RavZThreadBase::RunBelowReserve() {
  OnThreadBegin();
  OnBeforeRun();
  SetState(kRunning);
  // An exception must not end the process nor keep the running lock held.
  try {
    const RavZAllocationContext operation(m_operation.Get());
    Run();
  } catch (...) {
  }
  m_operation.Set(nullptr);
  SetState(kFinished);
  OnAfterRun();
  OnThreadEnd();
}

int RavZThreadEntry(void* object) {
  if (object) static_cast<RavZThreadBase*>(object)->ThreadProc();
  return 0;
}
