// Starting the engine's system threads, and thread nice values.  An engine
// thread is joinable: whoever started it learns of the run's end through its
// own synchronisation and then joins the system thread, so that no thread is
// still leaving (thread-local destructors, the C runtime's exit work) when
// its owner, the module or the process goes away.
#pragma once

#include <pthread.h>

#include <mutex>

#include "platform/rav_threadproc.h"
#include "platform/rav_types.h"

// One system thread at a time, joined before the next starts and when the
// object goes.
class RavPlatformJoinableThread {
 public:
  RavPlatformJoinableThread() = default;
  // Joins a thread not joined yet; on that thread itself (an object deleted
  // by its own thread) the thread is detached instead.
  ~RavPlatformJoinableThread();
  RavPlatformJoinableThread(const RavPlatformJoinableThread&) = delete;
  RavPlatformJoinableThread& operator=(const RavPlatformJoinableThread&) = delete;

  // Joins the previous thread, then runs proc(argument) on a new thread at
  // the priority class (best effort).  FALSE when no thread can be made,
  // with the last error saying why: ERROR_NOT_ENOUGH_MEMORY when the
  // thread's stack or records could not be had, ERROR_MAX_THRDS_REACHED
  // when the system refused another thread (a limit on threads or
  // processes; RavPlatformThreadRefusal).
  BOOL Start(DWORD (*proc)(void*), void* argument, int priorityClass = RAV_PRIORITY_NORMAL);
  // Waits until the thread started last is gone: its entry function has
  // returned and the system has ended it.  At once when none is left to
  // join, and on that thread itself (a thread cannot join itself).
  void Join();

 private:
  // With the mutex held: joins the thread not joined yet; on that thread
  // itself detaches it when detachSelf is set, else leaves it.
  void EndLocked(bool detachSelf);

  std::mutex m_mutex;  // one joiner or starter at a time
  pthread_t m_thread{};
  bool m_joinable = false;
};

// Test seam: asked before every start of an engine thread; a non-zero
// answer fails the start with that last error.  Null (the default) lets
// every start go ahead.
using RavPlatformThreadStartHook = DWORD (*)();
void RavPlatformSetThreadStartHook(RavPlatformThreadStartHook hook);

// Why the system refused a new thread, from pthread_create's error (or the
// code of std::thread's system_error): ERROR_NOT_ENOUGH_MEMORY when a stack
// of the default size cannot be mapped now the way a new thread's is
// mapped (so also under a strict overcommit that refuses to charge it),
// ERROR_MAX_THRDS_REACHED when it can (a limit on threads or processes),
// ERROR_INVALID_FUNCTION for any other error.  Every thread start of this
// layer tells its refusals by it.
DWORD RavPlatformThreadRefusal(int error);

// Sets the priority class of the thread with the given id, best effort;
// answers whether the system took it.
bool RavPlatformSetThreadPriorityClass(DWORD threadId, int priorityClass);

// The calling thread's nice value (0 when it cannot be read), and setting it
// (best effort; answers whether the system took it).  Used to restore a
// priority after a temporary change.
int RavPlatformGetCurrentThreadNice();
bool RavPlatformSetCurrentThreadNice(int nice);
