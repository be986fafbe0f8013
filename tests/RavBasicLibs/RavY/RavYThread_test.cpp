/*
 * Checks the thread helpers: priorities, timer resolution, processor queries, counter conversion,
 * and two classes that act on elapsed time. For those two, FakeClock swaps the counter source, so
 * time moves only when the test advances it and the expected sums are exact. Thread settings that
 * would linger are changed on short-lived threads.
 */
#include "RavY/RavYThread.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <thread>

#include "RavY/RavYActiveSleep.h"
#include "RavY/RavYTimedCallback.h"
#include "RavZ/foundation/RavZProgress.h"

namespace {

TEST(RavYThread, PriorityClassesMapByTheTable) {
  const struct {
    // Classes outside 10 to 16 map to 0, just as 13 does, so the mapping cannot reveal a bad
    // class. The setter can: it answers -1 for 9 and 17.
    int32_t cls, priority;
  } table[] = {{10, -15}, {11, -2}, {12, -1}, {13, 0}, {14, 1}, {15, 2}, {16, 15}, {9, 0}, {17, 0}, {0, 0}};
  for (auto& row : table) EXPECT_EQ(RavYPriorityToThreadPriority(row.cls), row.priority) << row.cls;
  EXPECT_EQ(RavYSetCurrentThreadPriority(0), 1);
  EXPECT_EQ(RavYSetCurrentThreadPriority(9), -1);
  EXPECT_EQ(RavYSetCurrentThreadPriority(17), -1);
  EXPECT_EQ(RavYSetCurrentThreadPriority(13), 0);
  // A lowered class on a thread of its own, so the test thread keeps its
  // priority (raising it back needs privileges).
  int16_t lowered = 1;
  std::thread([&] { lowered = RavYSetCurrentThreadPriority(10); }).join();
  EXPECT_EQ(lowered, 0);
}

TEST(RavYThread, TimerResolutionIsBegunOnce) {
  // The answer is ignored because both are possible here; afterwards the resolution is surely
  // ended, so the next call must fail.
  RavYEndTimerResolution();  // whatever an earlier test left
  EXPECT_EQ(RavYEndTimerResolution(), -1);
  EXPECT_EQ(RavYBeginTimerResolution(), 0);
  EXPECT_EQ(RavYGetTimerResolution(), 1);
  EXPECT_EQ(RavYBeginTimerResolution(), -1);
  EXPECT_EQ(RavYEndTimerResolution(), 0);
  EXPECT_EQ(RavYGetTimerResolution(), 0);
}

TEST(RavYThread, ProcessorCountAndIdealProcessor) {
  int32_t n = RavYGetProcessorCount();
  EXPECT_GE(n, 1);
  EXPECT_EQ(RavYGetProcessorCount(), n);
  EXPECT_EQ(RavYGetEngineProcessorCount(), n);

  std::thread([] {
    EXPECT_GE(RavYGetThreadIdealProcessor(), 0);
    EXPECT_EQ(RavYSetThreadIdealProcessor(3), 0);
    EXPECT_EQ(RavYGetThreadIdealProcessor(), 3);
    // A refused value leaves the earlier choice of 3 in place.
    EXPECT_EQ(RavYSetThreadIdealProcessor(-1), -1);
    EXPECT_EQ(RavYGetThreadIdealProcessor(), 3);
  }).join();
  int32_t apic = RavYGetCurrentApicId();
  EXPECT_GE(apic, -1);
  EXPECT_LE(apic, 255);
}

TEST(RavYThread, CounterConversionHasNoOverflow) {
  const int64_t ns = 1000000000;
  // 1500 ticks are 1.5 microseconds, and the fraction is dropped.
  EXPECT_EQ(RavYCounterToMicroseconds(1500, ns), 1);
  EXPECT_EQ(RavYCounterToMicroseconds(-2000, ns), -2);
  // Three hours apart on a nanosecond counter: the 64-bit product would
  // overflow.
  const int64_t threeHours = int64_t{3} * 3600 * ns;
  // Three hours are 1.08e13 ticks; times 1000000 that is 1.08e19, above the 64-bit limit of about
  // 9.22e18.
  EXPECT_EQ(RavYCounterToMicroseconds(threeHours, ns), int64_t{3} * 3600 * 1000000);
  EXPECT_EQ(RavYCounterToMicroseconds(std::numeric_limits<int64_t>::max(), 1),
            std::numeric_limits<int64_t>::max());  // saturated
  // A frequency of 0 gives 0 instead of a division by zero.
  EXPECT_EQ(RavYCounterToMicroseconds(5, 0), 0);
  EXPECT_EQ(RavYGetPerformanceFrequency(), RavYQueryPerformanceFrequency());
}

// A counter the test moves by hand (nanoseconds).
int64_t g_fakeCounter = 0;
int64_t FakeCounter() { return g_fakeCounter; }

// The counter is a global, so two of these cannot be in use at once. Construction resets it, so a
// test does not inherit the time left by the last one.
class FakeClock {
 public:
  FakeClock() {
    g_fakeCounter = 1000000000;
    RavYSetCounterSourceForTest(&FakeCounter);
  }
  ~FakeClock() { RavYSetCounterSourceForTest(nullptr); }
  void AdvanceMs(int64_t ms) { g_fakeCounter += ms * 1000000; }
};

TEST(RavYActiveSleep, StartsAfreshAfterALongPause) {
  FakeClock clock;
  RavYActiveSleep s;
  s.SetRunShare(50);
  s.Wait();  // first call: only the time
  EXPECT_EQ(s.GetAccumulatedRunTime(), 0);
  for (int i = 0; i < 3; ++i) {
    clock.AdvanceMs(10);
    s.Wait();
  }
  // Three steps of 10 ms, counted in microseconds.
  EXPECT_EQ(s.GetAccumulatedRunTime(), 30000);
  clock.AdvanceMs(110);
  s.Wait();
  // The old 30 ms are dropped; only the pause itself is counted.
  EXPECT_EQ(s.GetAccumulatedRunTime(), 110000);
  EXPECT_EQ(s.GetAccumulatedSleepTime(), 0);
}

TEST(RavYActiveSleep, FullShareOnlyYieldsOncePerInterval) {
  FakeClock clock;
  RavYActiveSleep s;
  s.Wait();
  clock.AdvanceMs(10);
  s.Wait();  // first yield
  EXPECT_EQ(s.GetAccumulatedRunTime(), 10000);
  int64_t yield = s.GetLastYield();
  clock.AdvanceMs(10);
  s.Wait();  // within 50 ms of the yield: nothing
  EXPECT_EQ(s.GetLastYield(), yield);
  // The call that did nothing did not add its 10 ms either.
  EXPECT_EQ(s.GetAccumulatedRunTime(), 10000);
  clock.AdvanceMs(45);
  s.Wait();
  // 10 + 45 = 55 ms have now passed since the last yield, which is beyond the 50 ms interval.
  EXPECT_NE(s.GetLastYield(), yield);
  EXPECT_EQ(s.GetAccumulatedSleepTime(), 0);
}

class CountingProgress : public RavZProgress {
 public:
  bool IsCanceled() override {
    ++questions;
    return answer;
  }
  int questions = 0;
  bool answer = false;
};

TEST(RavYTimedCallback, AsksAtMostOncePerInterval) {
  FakeClock clock;
  CountingProgress p;
  RavYTimedCallback cb;
  EXPECT_EQ(cb.Call(), 0);  // no target
  cb.target = &p;
  cb.interval = 100000;
  EXPECT_EQ(cb.Call(), 0);
  EXPECT_EQ(p.questions, 1);
  for (int i = 0; i < 9; ++i) {
    clock.AdvanceMs(10);
    // The target would say yes from the first round on, so the zeros show that it is not being
    // asked.
    p.answer = true;
    EXPECT_EQ(cb.Call(), 0);  // 10..90 ms: not asked
  }
  EXPECT_EQ(p.questions, 1);
  clock.AdvanceMs(10);
  // 90 + 10 ms equals the interval exactly, and that is enough to ask again.
  EXPECT_EQ(cb.Call(), 1);
  EXPECT_EQ(p.questions, 2);
  EXPECT_EQ(cb.latched, 1);

  // No interval is set, so both calls ask although the clock stands still: 2 + 2 = 4 questions.
  RavYTimedCallback every;
  every.target = &p;
  every.Call();
  every.Call();
  EXPECT_EQ(p.questions, 4);
}

}  // namespace
