// Thread and timing services over the platform layer.
#include "RavY/RavYThread.h"

#include <sched.h>

#include <atomic>
#include <limits>

#include "platform/rav_thread.h"
#include "platform/rav_cpu.h"
#include "RavZ/foundation/RavZCPU.h"
#include "RavZ/foundation/RavZDebug.h"

int32_t RavYPriorityToThreadPriority(int32_t priorityClass) {
  switch (priorityClass) {
    case 10: return THREAD_PRIORITY_IDLE;
    case 11: return THREAD_PRIORITY_LOWEST;
    case 12: return THREAD_PRIORITY_BELOW_NORMAL;
    case 13: return THREAD_PRIORITY_NORMAL;
    case 14: return THREAD_PRIORITY_ABOVE_NORMAL;
    case 15: return THREAD_PRIORITY_HIGHEST;
    case 16: return THREAD_PRIORITY_TIME_CRITICAL;
    default: return 0;
  }
}

int16_t RavYSetCurrentThreadPriority(int32_t priorityClass) {
  if (priorityClass == 0) return 1;
  if (priorityClass < 10 || priorityClass > 16) return -1;
  // Best effort: raising a thread needs a privilege the process may lack.
  RavPlatformSetCurrentThreadPriorityClass(priorityClass);
  return 0;
}

namespace {
std::atomic<int32_t> g_processorCount{0};
std::atomic<int32_t> g_processorCountForTest{0};
std::atomic<int32_t> g_engineProcessorCount{-1};
std::atomic<int64_t> g_counterFrequency{0};
std::atomic<int32_t> g_timerPeriod{0};
// -1 not yet asked, 0 no, 1 yes.
std::atomic<int32_t> g_hyperThreading{-1};

// Per-thread ideal processor; -1 until the thread first asks.
thread_local int32_t t_idealProcessor = -1;
}  // namespace

int32_t RavYGetProcessorCount() {
  // A forced count returns before the caches are touched, so RavYGetEngineProcessorCount can still
  // answer -1 while a test count is set.
  if (int32_t forced = g_processorCountForTest.load(std::memory_order_relaxed); forced > 0) return forced;
  int32_t n = g_processorCount.load(std::memory_order_relaxed);
  if (n > 0) return n;
  SYSTEM_INFO info{};
  GetSystemInfo(&info);
  n = info.dwNumberOfProcessors > 0 ? static_cast<int32_t>(info.dwNumberOfProcessors) : 1;
  // Threads racing through the first call may each query the system. Every store is a whole value,
  // so no lock is needed.
  g_processorCount.store(n, std::memory_order_relaxed);
  g_engineProcessorCount.store(n, std::memory_order_relaxed);
  return n;
}

void RavYSetProcessorCountForTest(int32_t count) {
  // Negative counts are stored as 0, which RavYGetProcessorCount takes as no forced count.
  g_processorCountForTest.store(count > 0 ? count : 0, std::memory_order_relaxed);
}

int32_t RavYGetEngineProcessorCount() { return g_engineProcessorCount.load(std::memory_order_relaxed); }

int16_t RavYBeginTimerResolution() {
  int32_t expected = 0;
  // Check and set are one atomic step, so of two simultaneous calls just one gets 0. Periods do
  // not nest: a single End clears the record.
  return g_timerPeriod.compare_exchange_strong(expected, 1) ? 0 : -1;
}

int16_t RavYEndTimerResolution() {
  return g_timerPeriod.exchange(0) != 0 ? 0 : -1;
}

int32_t RavYGetTimerResolution() { return g_timerPeriod.load(); }

int32_t RavYGetCurrentApicId() {
  int32_t ht = g_hyperThreading.load(std::memory_order_relaxed);
  if (ht < 0) {
    ht = (RavZCPUHasCPUID() && (RavZCPUGetFeatures() & 0x10000u)) ? 1 : 0;
    g_hyperThreading.store(ht, std::memory_order_relaxed);
  }
  if (ht == 0) return -1;
  RavPlatformCpuidRegs regs{};
  if (!RavPlatformCpuid(1, 0, &regs)) return -1;
  // CPUID leaf 1 reports the initial APIC id in the top byte of EBX: 0x05100800 gives 5. The
  // thread may move to another processor right after, so the answer holds only for the moment of
  // the call.
  return static_cast<int32_t>((regs.ebx >> 24) & 0xFFu);
}

static int32_t IdealProcessorOfThisThread() {
  if (t_idealProcessor < 0) {
    int cpu = ::sched_getcpu();
    // The first answer is kept for the thread's life unless it is set explicitly, even when the
    // scheduler moves the thread. A failed query counts as processor 0.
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
  // Zero marks the frequency as not yet asked, so a query that answers 0 is repeated on the next
  // call.
  if (f == 0) {
    f = RavYQueryPerformanceFrequency();
    g_counterFrequency.store(f, std::memory_order_relaxed);
  }
  return f;
}

int64_t RavYCounterToMicroseconds(int64_t counterDifference, int64_t frequency) {
  if (frequency <= 0) return 0;
  // Multiplying before dividing keeps the fraction of a second: 3 ticks at 2000000 per second give
  // 1 microsecond (1.5 cut toward zero), where dividing first would give 0. The product leaves 64
  // bits from about 9.2e12 ticks on, hence the wider type.
  __int128 us = static_cast<__int128>(counterDifference) * 1000000 / frequency;
  // Saturation can occur only at frequencies below 1000000; from there on the result is never
  // larger than the difference itself.
  if (us > std::numeric_limits<int64_t>::max()) return std::numeric_limits<int64_t>::max();
  if (us < std::numeric_limits<int64_t>::min()) return std::numeric_limits<int64_t>::min();
  return static_cast<int64_t>(us);
}

int64_t RavYCounterToMicroseconds(int64_t counterDifference) {
  return RavYCounterToMicroseconds(counterDifference, RavYGetPerformanceFrequency());
}

void RavYDebugBreak() { RavZDebugBreak(); }
