// Platform threads: start a function on a new thread at one of the engine's
// priority classes, wait for its end with a time-out, read its exit code.
// Also the processor count and the system description.
#pragma once

#include <condition_variable>
#include <mutex>
#include <thread>

#include "platform/rav_thread.h"
#include "platform/rav_types.h"

// Engine priority classes, idle to time-critical.
constexpr int RAV_PRIORITY_IDLE = 10;
constexpr int RAV_PRIORITY_LOWEST = 11;
constexpr int RAV_PRIORITY_BELOW_NORMAL = 12;
constexpr int RAV_PRIORITY_NORMAL = 13;
constexpr int RAV_PRIORITY_ABOVE_NORMAL = 14;
constexpr int RAV_PRIORITY_HIGHEST = 15;
constexpr int RAV_PRIORITY_TIME_CRITICAL = 16;

// System thread priorities the classes stand for.
constexpr int THREAD_PRIORITY_IDLE = -15;
constexpr int THREAD_PRIORITY_LOWEST = -2;
constexpr int THREAD_PRIORITY_BELOW_NORMAL = -1;
constexpr int THREAD_PRIORITY_NORMAL = 0;
constexpr int THREAD_PRIORITY_ABOVE_NORMAL = 1;
constexpr int THREAD_PRIORITY_HIGHEST = 2;
constexpr int THREAD_PRIORITY_TIME_CRITICAL = 15;

// Exit code reported while a thread runs.
constexpr DWORD STILL_ACTIVE = 259;

// The change of nice value a priority class stands for, relative to the
// process's own (+19 idle .. -20 time-critical); classes outside 10..16 are
// taken as the nearest end.  Threads get the process's nice value plus this,
// kept within -20..19.
int RavPlatformPriorityClassToNice(int priorityClass);

// Sets the calling thread's priority class, best effort: raising it needs a
// privilege the process may lack, and then the priority stays as it was.
// Answers whether the system took it.
bool RavPlatformSetCurrentThreadPriorityClass(int priorityClass);

class RavPlatformThread {
 public:
  using Proc = DWORD (*)(void*);

  RavPlatformThread() = default;
  // Waits for a thread still running (threads cannot be killed safely).
  ~RavPlatformThread();
  RavPlatformThread(const RavPlatformThread&) = delete;
  RavPlatformThread& operator=(const RavPlatformThread&) = delete;

  // Runs proc(argument) on a new thread at the priority class (best effort;
  // a class that cannot be set does not fail the start).  FALSE while a
  // previous thread still runs (ERROR_BUSY) or when no thread can be made
  // (the system's refusal as RavPlatformThreadRefusal tells it).
  BOOL Start(Proc proc, void* argument, int priorityClass = RAV_PRIORITY_NORMAL);

  // WAIT_OBJECT_0 once the thread has ended (or when none was started),
  // WAIT_TIMEOUT otherwise.
  DWORD Wait(DWORD timeoutMs);

  // The return value of proc, STILL_ACTIVE while it runs; FALSE before the
  // first start.
  BOOL GetExitCode(DWORD* code) const;

  // The thread's id (GetCurrentThreadId inside it); 0 before the first start.
  DWORD GetId() const;

  bool IsRunning() const;

  // Changes the running thread's priority class, best effort.
  bool SetPriorityClass(int priorityClass);

 private:
  void Body(Proc proc, void* argument, int priorityClass);
  void JoinIfEnded();

  mutable std::mutex m_mutex;
  std::condition_variable m_cond;
  std::mutex m_joinMutex;  // one joiner at a time
  std::thread m_thread;
  bool m_started = false;
  bool m_running = false;
  bool m_idKnown = false;
  DWORD m_id = 0;
  DWORD m_exitCode = 0;
};

// Timer resolution requests.  The system timers are fine-grained already:
// both calls are accepted and change nothing.
constexpr UINT TIMERR_NOERROR = 0;
UINT timeBeginPeriod(UINT periodMs);
UINT timeEndPeriod(UINT periodMs);

// Number of processors the process may run on (at least 1).
DWORD RavPlatformProcessorCount();

// The system description the engine reads: processor count and mask, page
// size and allocation granularity (other fields 0).
struct SYSTEM_INFO {
  WORD wProcessorArchitecture;
  WORD wReserved;
  DWORD dwPageSize;
  void* lpMinimumApplicationAddress;
  void* lpMaximumApplicationAddress;
  DWORD_PTR dwActiveProcessorMask;
  DWORD dwNumberOfProcessors;
  DWORD dwProcessorType;
  DWORD dwAllocationGranularity;
  WORD wProcessorLevel;
  WORD wProcessorRevision;
};
void GetSystemInfo(SYSTEM_INFO* info);
