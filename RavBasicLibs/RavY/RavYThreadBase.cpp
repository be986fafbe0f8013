// Platform thread creation and priorities of the engine threads.
#include "RavY/RavYThreadBase.h"

#include <pthread.h>

#include "platform/rav_thread.h"
#include "RavY/RavYThread.h"
#include "RavZ/foundation/RavZThreadDeps_stub.h"

RavYThreadBase::~RavYThreadBase() { Wait(-1); }

void* RavYThreadBase::PlatformEntry(void* object) {
  auto* self = static_cast<RavYThreadBase*>(object);
  self->m_threadId.store(static_cast<int32_t>(GetCurrentThreadId()), std::memory_order_release);
  int32_t priority = RavYPriorityToThreadPriority(self->GetAppliedClass());
  if (priority != RAVY_THREAD_PRIORITY_NORMAL) RavYApplyThreadPriority(priority);
  RavZThreadEntry(self);
  return nullptr;
}

int16_t RavYThreadBase::CreateThread() {
  m_appliedClass.store(GetPriorityClass(), std::memory_order_relaxed);
  pthread_attr_t attr;
  if (::pthread_attr_init(&attr) != 0) return RAVZ_THREAD_NOT_CREATED;
  ::pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
  pthread_t thread;
  int rc = ::pthread_create(&thread, &attr, &RavYThreadBase::PlatformEntry, this);
  ::pthread_attr_destroy(&attr);
  return rc == 0 ? 0 : RAVZ_THREAD_NOT_CREATED;
}

int16_t RavYThreadBase::Sleep(int32_t milliseconds) { return RavZSleep_stub(milliseconds); }

int16_t RavYThreadBase::SetPriority(int32_t priorityClass) {
  m_priorityClass.store(priorityClass, std::memory_order_relaxed);
  int32_t tid = GetSystemThreadId();
  if (tid != 0) RavYApplyThreadPriorityTo(tid, RavYPriorityToThreadPriority(priorityClass));
  return 0;
}

void RavYThreadBase::OnBeforeRun() {
  int32_t cls = GetPriorityClass();
  if (cls != GetAppliedClass()) SetPriority(cls);
}

void RavYThreadBase::OnAfterRun() { m_threadId.store(0, std::memory_order_release); }
