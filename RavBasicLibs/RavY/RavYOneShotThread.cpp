// One-shot thread: the go lock hands each run to the thread, the done lock
// hands its end back to the owner.  Both are binary semaphores taken and
// released uncounted.
#include "RavY/RavYOneShotThread.h"

#include "RavY/RavYThread.h"

RavYOneShotThread::RavYOneShotThread()
    : m_goLock(RavZSemaphoreXSpinBlocking), m_doneLock(RavZSemaphoreXSpinBlocking) {}

RavYOneShotThread::~RavYOneShotThread() {
  if (IsLive()) {
    RequestStop();
    Wait(-1);
  }
}

int16_t RavYOneShotThread::Launch(bool awaitStart) {
  if (IsLive()) return -1;
  m_stop.store(0, std::memory_order_relaxed);
  m_signalStart.store(awaitStart ? 1 : 0, std::memory_order_relaxed);
  // The owner holds both locks while the thread waits for a trigger.
  m_goLock.UnlockUncounted();
  m_goLock.LockWithLimit(-1);
  m_doneLock.UnlockUncounted();
  m_doneLock.LockWithLimit(-1);
  int16_t status = Start(0);
  if (status != 0) return status;
  m_busy = 0;
  // The thread releases the done lock once on entering its loop; taking it
  // back orders its start before whatever this caller does next.
  if (awaitStart) m_doneLock.LockWithLimit(-1);
  return 0;
}

int16_t RavYOneShotThread::RunBody() {
  int16_t result;
  try {
    const RavZAllocationContext operation(m_trigger.Get());
    result = ThreadMain();
  } catch (...) {
    result = -1;
  }
  m_result.store(result, std::memory_order_release);
  return result;
}

void RavYOneShotThread::Run() {
  int32_t current = RavYGetThreadIdealProcessor();
  m_currentIdeal.store(current, std::memory_order_relaxed);
  if (m_signalStart.load(std::memory_order_relaxed)) m_doneLock.UnlockUncounted();
  for (;;) {
    int32_t requested = m_requestedIdeal.load(std::memory_order_relaxed);
    if (requested >= 0 && requested != current) {
      RavYSetThreadIdealProcessor(requested);
      current = requested;
      m_currentIdeal.store(current, std::memory_order_relaxed);
    }
    m_goLock.LockWithLimit(-1);
    if (m_stop.load(std::memory_order_acquire)) break;
    RunBody();
    m_doneLock.UnlockUncounted();
  }
  m_doneLock.UnlockUncounted();
}

int16_t RavYOneShotThread::Trigger() {
  if (!IsLive() || m_busy) return -1;
  m_busy = 1;
  // Handed over before the go lock, which orders it for the thread.
  m_trigger.Set(RavZCurrentAllocationRecord());
  m_goLock.UnlockUncounted();
  return 0;
}

int16_t RavYOneShotThread::Join() {
  if (!m_busy) return GetLastResult();
  if (m_goLock.LockWithLimit(0)) {
    // The thread has not taken the trigger: run the body here.
    int16_t result = RunBody();
    m_busy = 0;
    return result;
  }
  m_doneLock.LockWithLimit(-1);
  m_busy = 0;
  return GetLastResult();
}

int16_t RavYOneShotThread::RequestStop() {
  if (!IsLive()) return -1;
  m_stop.store(1, std::memory_order_release);
  m_goLock.UnlockUncounted();
  return 0;
}

int16_t RavYOneShotThread::StopAndWait() {
  if (!IsLive()) return -1;
  RequestStop();
  Wait(-1);
  return 0;
}
