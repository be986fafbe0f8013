/*
 * Spreads the swap traffic of a section over small time slices. A policy number and the pool's
 * block counts become a step in ChooseWriteBack; ApplyWriteBackPolicy turns that step into a pool
 * flag, a target rate and one timed loop that moves single blocks. The loops measure time through
 * one process-wide clock pointer, while the target and measured rates belong to the section and
 * are relaxed atomics, so they order no other data.
 */
#include "RavZ/tccb/RavYTccbSection.h"

#include <algorithm>
#include <chrono>
#include <limits>
#include <new>

#include "RavZ/foundation/RavZMemVirtualFileIO.h"
#include "RavZ/tccb/RavYTccb.h"

namespace {

int64_t MonotonicMicroseconds() {
  return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// Null stands for the built-in steady clock; SetClock maps it to a real function before answering,
// so its result can be installed again later.
std::atomic<RavYTccbSection::Clock> g_clock{nullptr};

constexpr int64_t kMiB = 0x100000;

}  // namespace

RavYTccbSection::RavYTccbSection(RavZMemVirtual* vm, RavZMemVirtualPool* pool) : RavZTccbSection(vm, pool) {}

RavYTccbSection::~RavYTccbSection() { delete m_swapFile; }

RavZTccb* RavYTccbSection::NewTccb(int32_t id, const char* name) { return new (std::nothrow) RavYTccb(this, id, name); }

void RavYTccbSection::SetSwapFile(RavZMemVirtualFileIO* file) {
  // Setting the object already held must return early, or the delete below would destroy the very
  // object being kept.
  if (file == m_swapFile) return;
  delete m_swapFile;
  m_swapFile = file;
}

RavYTccbSection::Clock RavYTccbSection::SetClock(Clock clock) {
  const Clock old = g_clock.exchange(clock);
  return old != nullptr ? old : &MonotonicMicroseconds;
}

int64_t RavYTccbSection::NowMicroseconds() {
  const Clock c = g_clock.load();
  return c != nullptr ? c() : MonotonicMicroseconds();
}

void RavYTccbSection::SetWriteRateBytes(int64_t bytesPerSecond) {
  const int64_t b = GetBlockSize();
  const int64_t blocks = b > 0 ? bytesPerSecond / b : 1;
  SetTargetWriteRate(static_cast<int32_t>(std::clamp<int64_t>(blocks, 1, std::numeric_limits<int32_t>::max())));
}

int32_t RavYTccbSection::WriteBackTimed(int32_t n, int32_t ms) {
  if (n >= 0 || ms < 0) return WriteBack(n);
  if (ms == 0) return 0;
  // With 64 KiB blocks, 4 MiB/s gives 64 blocks per second, and 100 ms of that allow 64 * 100 /
  // 1000 = 6 blocks; the widening keeps the product from overflowing.
  const int64_t limit = std::max<int64_t>(1, static_cast<int64_t>(GetTargetWriteRate()) * ms / 1000);
  const int64_t budget = static_cast<int64_t>(ms) * 1000;
  const int64_t start = NowMicroseconds();
  int64_t count = 0;
  int64_t elapsed = 0;
  // Each WriteBack(1) takes and releases the section lock, so other threads
  // reach their tiles between two blocks.
  while (WriteBack(1) == 1) {
    elapsed = NowMicroseconds() - start;
    if (elapsed < 0 || elapsed >= budget) break;
    if (++count >= limit) break;
  }
  // With no block written, or a clock that stood still or ran backwards, the earlier measurement
  // stays; 6 blocks in 50000 microseconds store 120.
  if (elapsed > 0) {
    const int64_t rate = count * 1000000 / elapsed;
    m_measuredRate.store(static_cast<int32_t>(std::min<int64_t>(rate, std::numeric_limits<int32_t>::max())),
                         std::memory_order_relaxed);
  }
  return static_cast<int32_t>(count);
}

int32_t RavYTccbSection::PrefetchTimed(int32_t n, int32_t ms) {
  if (n >= 0 || ms < 0) return Prefetch(n);
  const int64_t start = NowMicroseconds() / 1000;
  int64_t sum = 0;
  int32_t last = 0;
  for (;;) {
    last = Prefetch(1);
    if (last <= 0) break;
    sum += last;
    // The test follows the read, so even ms = 0 tries one block, unlike WriteBackTimed.
    if (NowMicroseconds() / 1000 - start >= ms) break;
  }
  if (last < 0) return last;
  return static_cast<int32_t>(std::min<int64_t>(sum, std::numeric_limits<int32_t>::max()));
}

RavYWriteBackStep RavYTccbSection::ChooseWriteBack(int32_t policy, int32_t maxBlocks, int32_t dirtyBlocks) {
  const int64_t x = maxBlocks;
  const int64_t y = dirtyBlocks;
  // Integer division rounds the thresholds down: with 7 blocks, above80 starts at 6 and aboveHalf
  // at 4. With a maximum of 0, one modified block exceeds both.
  const bool above80 = y > x * 80 / 100;
  const bool aboveHalf = y > x / 2;
  using A = RavYWriteBackStep;
  switch (policy) {
    case 0:
      return {A::kNothing, 0, 0, 0};
    case 1:
      if (above80) return {A::kWriteBack, 4 * kMiB, 100, 0};
      if (aboveHalf) return {A::kWriteBack, 1 * kMiB, 50, 0};
      return {A::kPrefetch, 0, 50, 1};
    case 2:
      if (above80) return {A::kWriteBack, 10 * kMiB, 100, 0};
      if (aboveHalf) return {A::kWriteBack, 10 * kMiB, 50, 0};
      if (y <= 0) return {A::kPrefetch, 0, 50, 1};
      return {A::kWriteBack, 5 * kMiB, 20, 1};
    default:
      return {A::kNothing, 0, 0, -1};
  }
}

int32_t RavYTccbSection::ApplyWriteBackPolicy(int32_t policy) {
  const RavYWriteBackStep step = ChooseWriteBack(policy, GetPoolMaxBlockCount(), GetDirtyBlockCount());
  // Flag and rate go first because WriteBackTimed derives its block limit from the target rate.
  if (step.preferClean >= 0) SetPoolCleanFirst(step.preferClean != 0);
  if (step.rateBytes > 0) SetWriteRateBytes(step.rateBytes);
  switch (step.action) {
    case RavYWriteBackStep::kWriteBack:
      return WriteBackTimed(-1, step.budgetMs);
    case RavYWriteBackStep::kPrefetch:
      return PrefetchTimed(-1, step.budgetMs);
    default:
      return 0;
  }
}
