// Named timing accumulators.  A timed place owns one profiler and measures a
// stretch of work with the high-resolution counter, only while the
// process-wide switch RavYProfilingOn is set (it is off at load and nothing
// in the engine turns it on).
#pragma once

#include <atomic>
#include <cstdint>

#include "RavZ/foundation/RavZList.h"
#include "RavZ/foundation/RavZSemaphoreXSpin.h"

// The profiling switch; a scope whose start sees it clear costs one byte test
// (a relaxed load is a plain byte read).
extern std::atomic<uint8_t> RavYProfilingOn;

inline bool RavYIsProfilingOn() { return RavYProfilingOn.load(std::memory_order_relaxed) != 0; }

class RavYPerformanceProfiler : public RavZListElement {
 public:
  explicit RavYPerformanceProfiler(const char* label);
  // Leaves the process-wide list when it was registered.
  ~RavYPerformanceProfiler() override;

  // One sample of elapsed microseconds.
  void Add(int64_t elapsed);
  // One sample with a work amount.
  void AddIndexed(int32_t amount, int64_t elapsed);

  const char* GetLabel() const { return m_label; }

  struct Figures {
    int64_t total;
    int64_t longest;
    int64_t shortest;
    int32_t count;
    int64_t totalAmount;
    int32_t amountOfLongest;
    int32_t amountOfShortest;
  };
  // A consistent copy of the figures.
  Figures GetFigures();

 private:
  // Adds the sample; answers whether it set a new longest / shortest.
  void AddLocked(int64_t elapsed, bool* newLongest, bool* newShortest);

  const char* m_label;
  RavZSemaphoreXSpin m_lock;
  int64_t m_total = 0;
  int64_t m_longest = -2147483648LL;
  int64_t m_shortest = 2147483647LL;
  int32_t m_count = 0;
  int64_t m_totalAmount = 0;
  int32_t m_amountOfLongest = 0;
  int32_t m_amountOfShortest = 0;
};

// The process-wide list of profilers that received a sample (not owning).
// Built on first use and never destroyed.
RavZListPtrMT<RavYPerformanceProfiler>& RavYPerformanceProfilerList();

// A timed stretch on the stack of the timed place.
struct RavYPerformanceScope {
  RavYPerformanceProfiler* profiler = nullptr;
  int64_t start = 0;
  int32_t amount = 0;

  // Starts measuring into the profiler when profiling is on.
  void Begin(RavYPerformanceProfiler* place, int32_t workAmount = 0);
  // Adds the elapsed time to the profiler; nothing when it was not started.
  void Stop();
};

// Ends a scope at the end of the enclosing block.
class RavYPerformanceScopeGuard {
 public:
  explicit RavYPerformanceScopeGuard(RavYPerformanceScope& scope) : m_scope(scope) {}
  ~RavYPerformanceScopeGuard() {
    if (m_scope.profiler) m_scope.Stop();
  }
  RavYPerformanceScopeGuard(const RavYPerformanceScopeGuard&) = delete;
  RavYPerformanceScopeGuard& operator=(const RavYPerformanceScopeGuard&) = delete;

 private:
  RavYPerformanceScope& m_scope;
};

#define RAVY_PROFILE_CAT2(a, b) a##b
#define RAVY_PROFILE_CAT(a, b) RAVY_PROFILE_CAT2(a, b)

// Times the rest of the enclosing block under the label, with a work amount
// (0 or less for a plain sample).  With profiling off this is one byte test.
// The place's profiler is built on its first measured pass and lives until
// the process ends.
#define RAVY_PERFORMANCE_SCOPE_AMOUNT(label, amount)                                          \
  RavYPerformanceScope RAVY_PROFILE_CAT(ravyScope_, __LINE__);                                \
  if (RavYIsProfilingOn()) {                                                                  \
    static RavYPerformanceProfiler& ravyPlace_ = *new RavYPerformanceProfiler(label);         \
    RAVY_PROFILE_CAT(ravyScope_, __LINE__).Begin(&ravyPlace_, (amount));                      \
  }                                                                                           \
  RavYPerformanceScopeGuard RAVY_PROFILE_CAT(ravyScopeGuard_, __LINE__)(RAVY_PROFILE_CAT(ravyScope_, __LINE__))

#define RAVY_PERFORMANCE_SCOPE(label) RAVY_PERFORMANCE_SCOPE_AMOUNT(label, 0)
