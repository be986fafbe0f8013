// Joinable engine threads over pthreads, and thread nice values.
#include "platform/rav_threadstart.h"

#include <pthread.h>
#include <sys/mman.h>
#include <sys/resource.h>

#include <atomic>
#include <cerrno>
#include <new>

#include "platform/rav_error.h"

namespace {
std::atomic<RavPlatformThreadStartHook> g_startHook{nullptr};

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
  if (!proc) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  std::lock_guard<std::mutex> lock(m_mutex);
  // A thread that starts its own successor lets itself go to end alone.
  EndLocked(true);
  if (RavPlatformThreadStartHook hook = g_startHook.load()) {
    if (const DWORD refused = hook()) {
      SetLastError(refused);
      return FALSE;
    }
  }
  auto* start = new (std::nothrow) StartRecord{proc, argument, priorityClass};
  if (!start) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return FALSE;
  }
  if (const int error = ::pthread_create(&m_thread, nullptr, &Entry, start); error != 0) {
    delete start;
    SetLastError(RavPlatformThreadRefusal(error));
    return FALSE;
  }
  m_joinable = true;
  return TRUE;
}

void RavPlatformSetThreadStartHook(RavPlatformThreadStartHook hook) { g_startHook.store(hook); }

DWORD RavPlatformThreadRefusal(int error) {
  if (error == ENOMEM) return ERROR_NOT_ENOUGH_MEMORY;
  if (error != EAGAIN) return ERROR_INVALID_FUNCTION;
  // EAGAIN stands both for a stack that cannot be had and for a limit on
  // threads.  A stack of the default size, mapped as the C library maps a
  // new thread's (private, readable and writable, so that a strict
  // overcommit charges it as it charges the thread's), tells them apart:
  // a mapping that is never charged would be had where the thread's was
  // refused for memory.
  size_t stack = 8u << 20;
  pthread_attr_t attr;
  if (::pthread_attr_init(&attr) == 0) {
    ::pthread_attr_getstacksize(&attr, &stack);
    ::pthread_attr_destroy(&attr);
  }
  void* probe = ::mmap(nullptr, stack, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK, -1, 0);
  if (probe == MAP_FAILED) return ERROR_NOT_ENOUGH_MEMORY;
  ::munmap(probe, stack);
  return ERROR_MAX_THRDS_REACHED;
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
