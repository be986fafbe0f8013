// Performance profiler figures and the process-wide list of used profilers.
#include "RavY/RavYPerformanceProfiler.h"

#include "RavY/RavYThread.h"

// Constant initialization puts the switch at 0 before any dynamic initializer runs, so scopes
// reached during start-up find it off.
std::atomic<uint8_t> RavYProfilingOn{0};

RavZListPtrMT<RavYPerformanceProfiler>& RavYPerformanceProfilerList() {
  static auto* list = new RavZListPtrMT<RavYPerformanceProfiler>();
  return *list;
}

RavYPerformanceProfiler::RavYPerformanceProfiler(const char* label) : m_label(label) {}

RavYPerformanceProfiler::~RavYPerformanceProfiler() {
  bool registered;
  {
    RavZSemaphoreXSpinLock guard(&m_lock, 0, nullptr);
    // A count above 0 means registered, because AddLocked enters the profiler in the list with its
    // first sample. The guard's block ends before Remove, so m_lock is not held during the
    // removal.
    registered = m_count > 0;
  }
  if (registered) RavYPerformanceProfilerList().Remove(this);
}

void RavYPerformanceProfiler::AddLocked(int64_t elapsed, bool* newLongest, bool* newShortest) {
  if (m_count == 0) RavYPerformanceProfilerList().AddTail(this);
  ++m_count;
  m_total += elapsed;
  *newLongest = elapsed > m_longest;
  *newShortest = elapsed < m_shortest;
  // The starting extremes are inverted, so a first sample of 250 beats both -2147483648 and
  // 2147483647 and becomes longest and shortest at once.
  if (*newLongest) m_longest = elapsed;
  if (*newShortest) m_shortest = elapsed;
}

void RavYPerformanceProfiler::Add(int64_t elapsed) {
  RavZSemaphoreXSpinLock guard(&m_lock, 107, "RavYPerformanceProfiler");
  bool longest, shortest;
  AddLocked(elapsed, &longest, &shortest);
}

void RavYPerformanceProfiler::AddIndexed(int32_t amount, int64_t elapsed) {
  RavZSemaphoreXSpinLock guard(&m_lock, 119, "RavYPerformanceProfiler");
  bool longest, shortest;
  AddLocked(elapsed, &longest, &shortest);
  // The comparisons are strict, so on a tie the amount of the earlier sample stays.
  if (longest) m_amountOfLongest = amount;
  if (shortest) m_amountOfShortest = amount;
  m_totalAmount += amount;
}

RavYPerformanceProfiler::Figures RavYPerformanceProfiler::GetFigures() {
  RavZSemaphoreXSpinLock guard(&m_lock, 0, nullptr);
  return Figures{m_total, m_longest, m_shortest, m_count, m_totalAmount, m_amountOfLongest, m_amountOfShortest};
}

void RavYPerformanceScope::Begin(RavYPerformanceProfiler* place, int32_t workAmount) {
  profiler = place;
  amount = workAmount;
  start = RavYQueryPerformanceCounter();
}

void RavYPerformanceScope::Stop() {
  if (!profiler) return;
  int64_t elapsed = RavYCounterToMicroseconds(RavYQueryPerformanceCounter() - start);
  // An amount of 0 or less leaves the work amounts untouched and still counts as a timed sample.
  if (amount > 0)
    profiler->AddIndexed(amount, elapsed);
  else
    profiler->Add(elapsed);
  // Clearing the pointer makes a second Stop do nothing, so a scope stopped by hand is not counted
  // again by its guard.
  profiler = nullptr;
}
