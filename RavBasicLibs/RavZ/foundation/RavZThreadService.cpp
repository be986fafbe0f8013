// Thread-service jobs and the process-wide service container.
#include "RavZ/foundation/RavZThreadService.h"

#include "RavZ/foundation/RavZThreadBase.h"

RavZThreadServiceJob::RavZThreadServiceJob(RavZThreadServiceCallback callback, void* userData, int32_t argument)
    : m_callback(callback), m_userData(userData), m_argument(argument), m_doneLock(RavZSemaphoreXSpinBlocking) {}

RavZThreadServiceJob::~RavZThreadServiceJob() { WaitFinished(-1); }

void RavZThreadServiceJob::MarkQueued() {
  // A job queued again while its lock is still held keeps that hold; its
  // next run releases it.
  m_doneLock.LockWithLimit(0);
  // Set after the lock is taken, so a waiter that sees the flag also finds the lock held until the
  // job ends.
  m_pending.store(1, std::memory_order_release);
}

void RavZThreadServiceJob::MarkFinished() {
  // Cleared before the unlock: a waiter woken by it then finds the flag down and reports -1 for
  // cancelled instead of 0.
  m_pending.store(0, std::memory_order_release);
  m_doneLock.UnlockUncounted();
}

int16_t RavZThreadServiceJob::Execute() {
  return m_callback ? m_callback(m_userData, m_argument) : static_cast<int16_t>(-1);
}

void RavZThreadServiceJob::RunAndSignal() {
  int16_t result;
  try {
    result = Execute();
  } catch (...) {
    // An exception counts as result -1; letting it escape would leave the done lock held and
    // waiters blocked.
    result = -1;
  }
  // The result must be in place before the unlock, because GetResult reads it as soon as its wait
  // ends. The pending flag stays set, which marks the job as run.
  m_result.store(result, std::memory_order_release);
  m_doneLock.UnlockUncounted();
}

int16_t RavZThreadServiceJob::WaitFinished(int32_t timeoutMs) {
  if (!IsPending()) return -1;
  if (!m_doneLock.LockWithLimit(timeoutMs)) return RAVZ_THREAD_BUSY;
  // The lock serves only as a signal, so it is handed back at once for other waiters.
  m_doneLock.UnlockUncounted();
  return IsPending() ? 0 : -1;
}

int16_t RavZThreadServiceJob::GetResult(int16_t* result) {
  if (!result) return -1;
  int16_t status = WaitFinished(-1);
  if (status == 0) *result = m_result.load(std::memory_order_acquire);
  return status;
}

RavZObjContainer<RavZThreadService>& RavZThreadServiceGlobal() {
  // Never destroyed, so no static destructor reaches a dead service.
  static auto* container = new RavZObjContainer<RavZThreadService>();
  return *container;
}

int16_t RavZThreadServiceSubmitJob(RavZThreadServiceJobContainer job, int32_t jobClass, int32_t priority, int64_t due) {
  RavZObjContainer<RavZThreadService> service;
  service = RavZThreadServiceGlobal();
  RavZThreadService* s = service.GetObject();
  if (!s) return -1;
  return s->AddJob(job, jobClass, priority, due);
}
