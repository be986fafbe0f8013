// Thread and timing services over the platform layer.
#include "RavY/RavYThread.h"

#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <limits>

#include "platform/rav_thread.h"
#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#endif
#include <sys/syscall.h>

namespace {
// Nice value standing in for a system thread priority.  Raising a thread
// above normal needs privileges on Linux; the attempt is best effort.
int NiceOfThreadPriority(int32_t priority) {
  if (priority <= RAVY_THREAD_PRIORITY_IDLE) return 19;
  if (priority >= RAVY_THREAD_PRIORITY_TIME_CRITICAL) return -20;
  switch (priority) {
    case RAVY_THREAD_PRIORITY_LOWEST: return 10;
    case RAVY_THREAD_PRIORITY_BELOW_NORMAL: return 5;
    case RAVY_THREAD_PRIORITY_ABOVE_NORMAL: return -5;
    case RAVY_THREAD_PRIORITY_HIGHEST: return -10;
    default: return 0;
  }
}
}  // namespace

void RavYApplyThreadPriorityTo(int32_t threadId, int32_t systemPriority) {
  // setpriority with a thread id changes that one thread on Linux; failures
  // (no privilege to raise) are ignored.
  (void)::setpriority(PRIO_PROCESS, static_cast<id_t>(threadId), NiceOfThreadPriority(systemPriority));
}

void RavYApplyThreadPriority(int32_t systemPriority) {
  RavYApplyThreadPriorityTo(static_cast<int32_t>(::syscall(SYS_gettid)), systemPriority);
}

int32_t RavYPriorityToThreadPriority(int32_t priorityClass) {
  switch (priorityClass) {
    case 10: return RAVY_THREAD_PRIORITY_IDLE;
    case 11: return RAVY_THREAD_PRIORITY_LOWEST;
    case 12: return RAVY_THREAD_PRIORITY_BELOW_NORMAL;
    case 13: return RAVY_THREAD_PRIORITY_NORMAL;
    case 14: return RAVY_THREAD_PRIORITY_ABOVE_NORMAL;
    case 15: return RAVY_THREAD_PRIORITY_HIGHEST;
    case 16: return RAVY_THREAD_PRIORITY_TIME_CRITICAL;
    default: return 0;
  }
}

int16_t RavYSetCurrentThreadPriority(int32_t priorityClass) {
  if (priorityClass == 0) return 1;
  if (priorityClass < 10 || priorityClass > 16) return -1;
  RavYApplyThreadPriority(RavYPriorityToThreadPriority(priorityClass));
  return 0;
}

namespace {
std::atomic<int32_t> g_processorCount{0};
std::atomic<int32_t> g_engineProcessorCount{-1};
std::atomic<int64_t> g_counterFrequency{0};
std::atomic<int32_t> g_timerPeriod{0};
// -1 not yet asked, 0 no, 1 yes.
std::atomic<int32_t> g_hyperThreading{-1};

// Per-thread ideal processor; -1 until the thread first asks.
thread_local int32_t t_idealProcessor = -1;
}  // namespace

int32_t RavYGetProcessorCount() {
  int32_t n = g_processorCount.load(std::memory_order_relaxed);
  if (n > 0) return n;
  long online = ::sysconf(_SC_NPROCESSORS_ONLN);
  n = online > 0 ? static_cast<int32_t>(online) : 1;
  g_processorCount.store(n, std::memory_order_relaxed);
  g_engineProcessorCount.store(n, std::memory_order_relaxed);
  return n;
}

int32_t RavYGetEngineProcessorCount() { return g_engineProcessorCount.load(std::memory_order_relaxed); }

int16_t RavYBeginTimerResolution() {
  int32_t expected = 0;
  return g_timerPeriod.compare_exchange_strong(expected, 1) ? 0 : -1;
}

int16_t RavYEndTimerResolution() {
  return g_timerPeriod.exchange(0) != 0 ? 0 : -1;
}

int32_t RavYGetTimerResolution() { return g_timerPeriod.load(); }

int32_t RavYGetCurrentApicId() {
  int32_t ht = g_hyperThreading.load(std::memory_order_relaxed);
  if (ht < 0) {
    ht = 0;
#if defined(__x86_64__) || defined(__i386__)
    unsigned a = 0, b = 0, c = 0, d = 0;
    if (__get_cpuid(1, &a, &b, &c, &d) && (d & (1u << 28))) ht = 1;
#endif
    g_hyperThreading.store(ht, std::memory_order_relaxed);
  }
  if (ht == 0) return -1;
#if defined(__x86_64__) || defined(__i386__)
  unsigned a = 0, b = 0, c = 0, d = 0;
  if (!__get_cpuid(1, &a, &b, &c, &d)) return -1;
  return static_cast<int32_t>((b >> 24) & 0xFFu);
#else
  return -1;
#endif
}

static int32_t IdealProcessorOfThisThread() {
  if (t_idealProcessor < 0) {
    int cpu = ::sched_getcpu();
    t_idealProcessor = cpu >= 0 ? cpu : 0;
  }
  return t_idealProcessor;
}

int16_t RavYSetThreadIdealProcessor(int32_t number) {
  if (number < 0) return -1;
  t_idealProcessor = number;
  return 0;
}

int32_t RavYGetThreadIdealProcessor() { return IdealProcessorOfThisThread(); }

namespace {
std::atomic<int64_t (*)()> g_counterSource{nullptr};
}  // namespace

void RavYSetCounterSourceForTest(int64_t (*source)()) { g_counterSource.store(source); }

int64_t RavYQueryPerformanceCounter() {
  if (auto* source = g_counterSource.load(std::memory_order_relaxed)) return source();
  LARGE_INTEGER li{};
  QueryPerformanceCounter(&li);
  return li.QuadPart;
}

int64_t RavYQueryPerformanceFrequency() {
  LARGE_INTEGER li{};
  QueryPerformanceFrequency(&li);
  return li.QuadPart;
}

int64_t RavYGetPerformanceFrequency() {
  int64_t f = g_counterFrequency.load(std::memory_order_relaxed);
  if (f == 0) {
    f = RavYQueryPerformanceFrequency();
    g_counterFrequency.store(f, std::memory_order_relaxed);
  }
  return f;
}

int64_t RavYCounterToMicroseconds(int64_t counterDifference, int64_t frequency) {
  if (frequency <= 0) return 0;
  __int128 us = static_cast<__int128>(counterDifference) * 1000000 / frequency;
  if (us > std::numeric_limits<int64_t>::max()) return std::numeric_limits<int64_t>::max();
  if (us < std::numeric_limits<int64_t>::min()) return std::numeric_limits<int64_t>::min();
  return static_cast<int64_t>(us);
}

int64_t RavYCounterToMicroseconds(int64_t counterDifference) {
  return RavYCounterToMicroseconds(counterDifference, RavYGetPerformanceFrequency());
}
