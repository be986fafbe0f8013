// Detached threads over pthreads.
#include "platform/rav_detachedthread.h"

#include <pthread.h>
#include <sys/resource.h>

#include <cerrno>
#include <new>

namespace {
struct Start {
  DWORD (*proc)(void*);
  void* argument;
  int priorityClass;
};

void* Entry(void* p) {
  Start start = *static_cast<Start*>(p);
  delete static_cast<Start*>(p);
  if (start.priorityClass != RAV_PRIORITY_NORMAL) RavPlatformSetCurrentThreadPriorityClass(start.priorityClass);
  start.proc(start.argument);
  return nullptr;
}
}  // namespace

BOOL RavPlatformStartDetachedThread(DWORD (*proc)(void*), void* argument, int priorityClass) {
  if (!proc) return FALSE;
  auto* start = new (std::nothrow) Start{proc, argument, priorityClass};
  if (!start) return FALSE;
  pthread_attr_t attr;
  if (::pthread_attr_init(&attr) != 0) {
    delete start;
    return FALSE;
  }
  ::pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
  pthread_t thread;
  int rc = ::pthread_create(&thread, &attr, &Entry, start);
  ::pthread_attr_destroy(&attr);
  if (rc != 0) {
    delete start;
    return FALSE;
  }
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
