// Threads, timing and synchronisation in the shape the engine expects from
// the Windows thread and timing calls, built on POSIX and the C++ library.
#pragma once

#include <atomic>
#include <condition_variable>
#include <mutex>

#include "platform/rav_types.h"

// The calling thread's kernel id, truncated to 32 bits (thread ids fit).
DWORD GetCurrentThreadId();

// Milliseconds since an arbitrary start, wrapping at 2^32.
DWORD GetTickCount();

// Monotonic high-resolution counter and its ticks per second.
BOOL QueryPerformanceCounter(LARGE_INTEGER* counter);
BOOL QueryPerformanceFrequency(LARGE_INTEGER* frequency);

// Sleeps ms milliseconds; 0 gives up the rest of the time slice.
void Sleep(DWORD ms);

// Gives up the processor.  The scheduler does not say whether another thread
// ran, so this always answers non-zero ("another thread ran").
BOOL SwitchToThread();

// Wait results.
constexpr DWORD WAIT_OBJECT_0 = 0;
constexpr DWORD WAIT_TIMEOUT = 258;
constexpr DWORD WAIT_FAILED = 0xFFFFFFFFu;

// Counting semaphore with an initial and a maximum count.  A release that
// would pass the maximum is refused and changes nothing.
class RavPlatformSemaphore {
 public:
  RavPlatformSemaphore(LONG initial, LONG maximum);
  RavPlatformSemaphore(const RavPlatformSemaphore&) = delete;
  RavPlatformSemaphore& operator=(const RavPlatformSemaphore&) = delete;

  // WAIT_OBJECT_0 when a count was taken, WAIT_TIMEOUT otherwise.
  DWORD Wait(DWORD timeoutMs);
  // Adds count; FALSE (nothing changed) when the maximum would be passed.
  BOOL Release(LONG count = 1, LONG* previous = nullptr);
  LONG GetCount() const;

 private:
  mutable std::mutex m_mutex;
  std::condition_variable m_cond;
  LONG m_count;
  LONG m_maximum;
};

// Event with manual or automatic reset.
class RavPlatformEvent {
 public:
  RavPlatformEvent(bool manualReset, bool initialState);
  RavPlatformEvent(const RavPlatformEvent&) = delete;
  RavPlatformEvent& operator=(const RavPlatformEvent&) = delete;

  void Set();
  void Reset();
  // WAIT_OBJECT_0 when signalled, WAIT_TIMEOUT otherwise.  An automatic-reset
  // event is reset by the wait that sees it.
  DWORD Wait(DWORD timeoutMs);
  bool IsSet() const;

 private:
  mutable std::mutex m_mutex;
  std::condition_variable m_cond;
  bool m_manual;
  bool m_state;
};

// Recursive critical section.
struct CRITICAL_SECTION {
  std::recursive_mutex mutex;
};
void InitializeCriticalSection(CRITICAL_SECTION* cs);
void DeleteCriticalSection(CRITICAL_SECTION* cs);
void EnterCriticalSection(CRITICAL_SECTION* cs);
BOOL TryEnterCriticalSection(CRITICAL_SECTION* cs);
void LeaveCriticalSection(CRITICAL_SECTION* cs);

// Interlocked operations on 32-bit words; each is a full barrier.
LONG InterlockedIncrement(volatile LONG* target);
LONG InterlockedDecrement(volatile LONG* target);
LONG InterlockedExchange(volatile LONG* target, LONG value);
LONG InterlockedExchangeAdd(volatile LONG* target, LONG value);
LONG InterlockedCompareExchange(volatile LONG* target, LONG exchange, LONG comparand);
