// Section of the system layer: owns the swap file the manager made for it
// and adds write-back and read-ahead of tile blocks bounded by time, at a
// target rate of blocks per second.  The maintenance of the tile host drives
// it through ApplyWriteBackPolicy once per tick.
#pragma once

#include <atomic>
#include <cstdint>

#include "RavZ/tccb/RavZTccbSection.h"

class RavZMemVirtualFileIO;

// What one maintenance tick does with the modified blocks of a section.
struct RavYWriteBackStep {
  enum Action : int32_t { kNothing = 0, kWriteBack = 1, kPrefetch = 2 };
  Action action;
  // Target write rate in bytes per second; 0 leaves the rate as it is.
  int64_t rateBytes;
  // Time budget of the step in milliseconds (0 with kNothing).
  int32_t budgetMs;
  // Prefer-clean flag of the pool: 0 off, 1 on, -1 unchanged.
  int32_t preferClean;
};

class RavYTccbSection : public RavZTccbSection {
 public:
  // Monotonic clock in microseconds.
  using Clock = int64_t (*)();

  RavYTccbSection(RavZMemVirtual* vm, RavZMemVirtualPool* pool);
  // Deletes the owned swap-file object (the memory object that used it is
  // gone by then).
  ~RavYTccbSection() override;

  // New RavYTccb; null when memory runs out.
  RavZTccb* NewTccb(int32_t id, const char* name) override;

  // Takes ownership of the swap-file object (the previous one is deleted).
  void SetSwapFile(RavZMemVirtualFileIO* file);
  RavZMemVirtualFileIO* GetSwapFile() const noexcept { return m_swapFile; }

  // Writes back modified blocks.  With n >= 0 or ms < 0 the plain WriteBack(n)
  // runs.  Otherwise one block at a time, releasing the section lock between
  // blocks, until none is left, the budget of ms milliseconds is spent or
  // target rate x ms / 1000 blocks (at least one) are counted; a block whose
  // write ends past the budget is written but not counted.  Answers the
  // blocks counted and updates the measured rate.
  int32_t WriteBackTimed(int32_t n, int32_t ms);
  // Reads swapped-out blocks back.  With n >= 0 or ms < 0 the plain
  // Prefetch(n) runs.  Otherwise one block at a time until none is read or
  // ms milliseconds have passed; answers the blocks read or a negative status.
  int32_t PrefetchTimed(int32_t n, int32_t ms);

  // Blocks per second that a timed write-back may write (at least 1).
  int32_t GetTargetWriteRate() const noexcept { return m_targetRate.load(std::memory_order_relaxed); }
  void SetTargetWriteRate(int32_t blocksPerSecond) noexcept {
    m_targetRate.store(blocksPerSecond < 1 ? 1 : blocksPerSecond, std::memory_order_relaxed);
  }
  // The target rate from bytes per second: bytes / block size, at least 1.
  void SetWriteRateBytes(int64_t bytesPerSecond);
  // Blocks per second achieved by the last timed write-back.
  int32_t GetMeasuredWriteRate() const noexcept { return m_measuredRate.load(std::memory_order_relaxed); }

  // The step for a write-back policy (0 off, 1 moderate, 2 eager; others do
  // nothing) given the pool's maximum block count and the modified blocks:
  //  policy 1: above 80 % write 4 MiB/s for 100 ms, above half 1 MiB/s for
  //            50 ms (prefer-clean off), else read ahead 50 ms (on);
  //  policy 2: above 80 % write 10 MiB/s for 100 ms, above half 10 MiB/s for
  //            50 ms (off), none modified: read ahead 50 ms (on), else write
  //            5 MiB/s for 20 ms (on);
  //  policy 0 turns prefer-clean off.
  static RavYWriteBackStep ChooseWriteBack(int32_t policy, int32_t maxBlocks, int32_t dirtyBlocks);
  // Runs the step of ChooseWriteBack for this section's counters; answers
  // the blocks written or read, or a negative status of the read-ahead.
  int32_t ApplyWriteBackPolicy(int32_t policy);

  // The clock of the timed operations; null restores the monotonic clock.
  // Answers the clock installed before.  Tests install a fake one.
  static Clock SetClock(Clock clock);
  static int64_t NowMicroseconds();

 private:
  RavZMemVirtualFileIO* m_swapFile = nullptr;
  // Read and written by the maintenance thread and the host.
  std::atomic<int32_t> m_measuredRate{100};
  std::atomic<int32_t> m_targetRate{500};
};
