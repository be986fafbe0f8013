// Platform thread creation and priorities of the engine threads.
#include "RavY/RavYThreadBase.h"

#include "platform/rav_error.h"
#include "platform/rav_thread.h"
#include "platform/rav_threadstart.h"
#include "RavY/RavYThread.h"
#include "RavZ/foundation/RavZAllocationFailures.h"
#include "RavZ/foundation/RavZBuffer.h"

// Here Wait still reaches this class's JoinEnded; the base's destructor
// would wait for the run alone.
RavYThreadBase::~RavYThreadBase() { Wait(-1); }

DWORD RavYThreadBase::PlatformEntry(void* object) {
  auto* self = static_cast<RavYThreadBase*>(object);
  self->m_threadId.store(static_cast<int32_t>(GetCurrentThreadId()), std::memory_order_release);
  RavZThreadEntry(self);
  return 0;
}

int16_t RavYThreadBase::CreateThread() {
  int32_t cls = GetPriorityClass();
  m_appliedClass.store(cls, std::memory_order_relaxed);
  // Classes outside the table run at normal priority.
  int platformClass = (cls >= RAV_PRIORITY_IDLE && cls <= RAV_PRIORITY_TIME_CRITICAL) ? cls : RAV_PRIORITY_NORMAL;
  // A thread whose stack or records cannot be had is a failure of memory,
  // counted as one; a thread the system refuses for its limit on threads
  // or processes is not.
  if (!m_thread.Start(&RavYThreadBase::PlatformEntry, this, platformClass)) {
    if (GetLastError() != ERROR_NOT_ENOUGH_MEMORY) return RAVZ_THREAD_NOT_CREATED;
    RavZCountAllocationFailure();
    return RAVZ_ST_ALLOC;
  }
  return 0;
}

int16_t RavYThreadBase::Sleep(int32_t milliseconds) {
  RavZSleep(milliseconds > 0 ? static_cast<uint32_t>(milliseconds) : 0);
  return 0;
}

int16_t RavYThreadBase::SetPriority(int32_t priorityClass) {
  m_priorityClass.store(priorityClass, std::memory_order_relaxed);
  int32_t tid = GetSystemThreadId();
  if (tid != 0 && priorityClass >= RAV_PRIORITY_IDLE && priorityClass <= RAV_PRIORITY_TIME_CRITICAL)
    RavPlatformSetThreadPriorityClass(static_cast<DWORD>(tid), priorityClass);
  return 0;
}

void RavYThreadBase::OnBeforeRun() {
  int32_t cls = GetPriorityClass();
  if (cls != GetAppliedClass()) SetPriority(cls);
}

void RavYThreadBase::OnAfterRun() { m_threadId.store(0, std::memory_order_release); }

void RavYThreadBase::JoinEnded() { m_thread.Join(); }
