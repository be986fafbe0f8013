// Joinable engine threads over pthreads, and thread nice values.
#include "platform/rav_threadstart.h"

#include <pthread.h>
#include <sys/resource.h>

#include <cerrno>
#include <new>

namespace {
struct StartRecord {
  DWORD (*proc)(void*);
  void* argument;
  int priorityClass;
};

void* Entry(void* p) {
  StartRecord start = *static_cast<StartRecord*>(p);
  delete static_cast<StartRecord*>(p);
  if (start.priorityClass != RAV_PRIORITY_NORMAL) RavPlatformSetCurrentThreadPriorityClass(start.priorityClass);
  start.proc(start.argument);
  return nullptr;
}
}  // namespace

RavPlatformJoinableThread::~RavPlatformJoinableThread() {
  std::lock_guard<std::mutex> lock(m_mutex);
  EndLocked(true);
}

void RavPlatformJoinableThread::EndLocked(bool detachSelf) {
  if (!m_joinable) return;
  if (::pthread_equal(m_thread, ::pthread_self())) {
    if (!detachSelf) return;
    ::pthread_detach(m_thread);
  } else {
    ::pthread_join(m_thread, nullptr);
  }
  m_joinable = false;
}

void RavPlatformJoinableThread::Join() {
  std::lock_guard<std::mutex> lock(m_mutex);
  EndLocked(false);
}

BOOL RavPlatformJoinableThread::Start(DWORD (*proc)(void*), void* argument, int priorityClass) {
  if (!proc) return FALSE;
  std::lock_guard<std::mutex> lock(m_mutex);
  // A thread that starts its own successor lets itself go to end alone.
  EndLocked(true);
  auto* start = new (std::nothrow) StartRecord{proc, argument, priorityClass};
  if (!start) return FALSE;
  if (::pthread_create(&m_thread, nullptr, &Entry, start) != 0) {
    delete start;
    return FALSE;
  }
  m_joinable = true;
  return TRUE;
}

bool RavPlatformSetThreadPriorityClass(DWORD threadId, int priorityClass) {
  return ::setpriority(PRIO_PROCESS, static_cast<id_t>(threadId), RavPlatformPriorityClassToNice(priorityClass)) == 0;
}

int RavPlatformGetCurrentThreadNice() {
  errno = 0;
  int nice = ::getpriority(PRIO_PROCESS, static_cast<id_t>(GetCurrentThreadId()));
  return (nice == -1 && errno != 0) ? 0 : nice;
}

bool RavPlatformSetCurrentThreadNice(int nice) {
  return ::setpriority(PRIO_PROCESS, static_cast<id_t>(GetCurrentThreadId()), nice) == 0;
}
