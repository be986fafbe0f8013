// POSIX implementation of the thread, timing and synchronisation layer.
#include "platform/rav_thread.h"

#include <sched.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <thread>

DWORD GetCurrentThreadId() {
  // The system call runs once per thread; later calls on that thread read the stored id.
  thread_local DWORD id = static_cast<DWORD>(::syscall(SYS_gettid));
  return id;
}

DWORD GetTickCount() {
  timespec ts{};
  ::clock_gettime(CLOCK_MONOTONIC, &ts);
  uint64_t ms = static_cast<uint64_t>(ts.tv_sec) * 1000u + static_cast<uint64_t>(ts.tv_nsec) / 1000000u;
  // The cast keeps the low 32 bits: 4294967297 ms answers 1.
  return static_cast<DWORD>(ms);
}

BOOL QueryPerformanceCounter(LARGE_INTEGER* counter) {
  if (!counter) return FALSE;
  timespec ts{};
  ::clock_gettime(CLOCK_MONOTONIC, &ts);
  // Counts nanoseconds, which must agree with the frequency answered below: 2 s and 5 ns give
  // 2000000005.
  counter->QuadPart = static_cast<LONGLONG>(ts.tv_sec) * 1000000000LL + ts.tv_nsec;
  return TRUE;
}

BOOL QueryPerformanceFrequency(LARGE_INTEGER* frequency) {
  if (!frequency) return FALSE;
  frequency->QuadPart = 1000000000LL;
  return TRUE;
}

void Sleep(DWORD ms) {
  if (ms == 0) {
    ::sched_yield();
    return;
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

BOOL SwitchToThread() {
  ::sched_yield();
  return TRUE;
}

// --- semaphore -------------------------------------------------------------

RavPlatformSemaphore::RavPlatformSemaphore(LONG initial, LONG maximum)
    : m_count(initial < 0 ? 0 : initial), m_maximum(maximum < 1 ? 1 : maximum) {
  // Release relies on the count never exceeding the maximum; initial 5 with maximum 3 starts at 3.
  if (m_count > m_maximum) m_count = m_maximum;
}

DWORD RavPlatformSemaphore::Wait(DWORD timeoutMs) {
  std::unique_lock<std::mutex> lock(m_mutex);
  // Tested under the mutex after every wake-up, so a thread that finds the count already taken
  // goes on waiting. A time-out of 0 only tests it.
  auto ready = [this] { return m_count > 0; };
  if (timeoutMs == INFINITE) {
    m_cond.wait(lock, ready);
  } else if (!m_cond.wait_for(lock, std::chrono::milliseconds(timeoutMs), ready)) {
    return WAIT_TIMEOUT;
  }
  --m_count;
  return WAIT_OBJECT_0;
}

BOOL RavPlatformSemaphore::Release(LONG count, LONG* previous) {
  std::lock_guard<std::mutex> lock(m_mutex);
  // Comparing with the room left avoids the overflow that adding first could cause. At count 8 of
  // 10, releasing 3 is refused because only 2 fit.
  if (count < 1 || count > m_maximum - m_count) return FALSE;
  if (previous) *previous = m_count;
  m_count += count;
  // One new count can satisfy only one waiter; several may satisfy more, so all are woken to
  // compete.
  if (count == 1)
    m_cond.notify_one();
  else
    m_cond.notify_all();
  return TRUE;
}

LONG RavPlatformSemaphore::GetCount() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_count;
}

// --- event -----------------------------------------------------------------

RavPlatformEvent::RavPlatformEvent(bool manualReset, bool initialState)
    : m_manual(manualReset), m_state(initialState) {}

void RavPlatformEvent::Set() {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_state = true;
  if (m_manual)
    m_cond.notify_all();
  else
    m_cond.notify_one();
}

// A waiter already notified but still without the mutex finds the state false again and keeps
// waiting.
void RavPlatformEvent::Reset() {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_state = false;
}

DWORD RavPlatformEvent::Wait(DWORD timeoutMs) {
  std::unique_lock<std::mutex> lock(m_mutex);
  auto ready = [this] { return m_state; };
  if (timeoutMs == INFINITE) {
    m_cond.wait(lock, ready);
  } else if (!m_cond.wait_for(lock, std::chrono::milliseconds(timeoutMs), ready)) {
    return WAIT_TIMEOUT;
  }
  // Cleared before the mutex is released, so a single waiter consumes the signal. Two Set calls
  // with no wait between them let one wait through, not two.
  if (!m_manual) m_state = false;
  return WAIT_OBJECT_0;
}

bool RavPlatformEvent::IsSet() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_state;
}

// --- critical section ------------------------------------------------------

void InitializeCriticalSection(CRITICAL_SECTION*) {}
// The mutex is a member, built and destroyed with the structure, which leaves nothing to do here.
void DeleteCriticalSection(CRITICAL_SECTION*) {}
void EnterCriticalSection(CRITICAL_SECTION* cs) { cs->mutex.lock(); }
BOOL TryEnterCriticalSection(CRITICAL_SECTION* cs) { return cs->mutex.try_lock() ? TRUE : FALSE; }
// Must come from the thread that entered, once for each successful entry.
void LeaveCriticalSection(CRITICAL_SECTION* cs) { cs->mutex.unlock(); }

// --- interlocked -----------------------------------------------------------

LONG InterlockedIncrement(volatile LONG* target) { return __atomic_add_fetch(target, 1, __ATOMIC_SEQ_CST); }
LONG InterlockedDecrement(volatile LONG* target) { return __atomic_sub_fetch(target, 1, __ATOMIC_SEQ_CST); }
LONG InterlockedExchange(volatile LONG* target, LONG value) {
  return __atomic_exchange_n(target, value, __ATOMIC_SEQ_CST);
}
LONG InterlockedExchangeAdd(volatile LONG* target, LONG value) {
  return __atomic_fetch_add(target, value, __ATOMIC_SEQ_CST);
}
LONG InterlockedCompareExchange(volatile LONG* target, LONG exchange, LONG comparand) {
  LONG expected = comparand;
  __atomic_compare_exchange_n(target, &expected, exchange, false, __ATOMIC_SEQ_CST, __ATOMIC_SEQ_CST);
  // A failed exchange stores the value it found in expected; a successful one leaves comparand
  // there. Either way this is the old value: with comparand 5, a target of 7 stays and answers 7.
  return expected;
}
