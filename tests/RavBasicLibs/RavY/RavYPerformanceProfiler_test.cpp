/*
 * Checks that profilers add up timing samples and appear in a global list while they are in use.
 * The first part feeds fixed durations to local objects, so the figures are exact. The last part
 * times a real scope through the macro and the global switch, so it can check counts and amounts
 * but not durations.
 */
#include "RavY/RavYPerformanceProfiler.h"

#include <gtest/gtest.h>

namespace {

bool Listed(RavYPerformanceProfiler* p) {
  auto& list = RavYPerformanceProfilerList();
  for (int32_t i = 0; i < list.GetCount(); ++i)
    if (list.GetAt(i) == p) return true;
  return false;
}

TEST(RavYPerformanceProfiler, SamplesAccumulateAndRegisterOnce) {
  int32_t before = RavYPerformanceProfilerList().GetCount();
  {
    RavYPerformanceProfiler p("test : two samples");
    p.Add(7);
    auto f = p.GetFigures();
    EXPECT_EQ(f.count, 1);
    EXPECT_EQ(f.longest, 7);
    EXPECT_EQ(f.shortest, 7);
    p.Add(3);
    f = p.GetFigures();
    EXPECT_EQ(f.count, 2);
    EXPECT_EQ(f.total, 10);
    EXPECT_EQ(f.longest, 7);
    EXPECT_EQ(f.shortest, 3);
    EXPECT_TRUE(Listed(&p));
    EXPECT_EQ(RavYPerformanceProfilerList().GetCount(), before + 1);
  }
  // The list holds bare pointers, so a profiler has to leave it when destroyed or the entry would
  // dangle.
  EXPECT_EQ(RavYPerformanceProfilerList().GetCount(), before);
}

TEST(RavYPerformanceProfiler, AmountsFollowTheLongestAndShortest) {
  RavYPerformanceProfiler p("test : amounts");
  p.AddIndexed(640, 50);
  auto f = p.GetFigures();
  EXPECT_EQ(f.amountOfLongest, 640);
  EXPECT_EQ(f.amountOfShortest, 640);
  EXPECT_EQ(f.totalAmount, 640);
  p.Add(100);  // a plain sample leaves the amounts
  // 60 lies between the shortest, 50, and the longest, now 100. Its amount therefore reaches only
  // the total, 640 + 10.
  p.AddIndexed(10, 60);  // neither longest nor shortest
  f = p.GetFigures();
  EXPECT_EQ(f.amountOfLongest, 640);
  EXPECT_EQ(f.amountOfShortest, 640);
  EXPECT_EQ(f.totalAmount, 650);
  EXPECT_EQ(f.longest, 100);
  EXPECT_EQ(f.count, 3);
}

TEST(RavYPerformanceProfiler, UnusedProfilerIsNotListed) {
  int32_t before = RavYPerformanceProfilerList().GetCount();
  {
    RavYPerformanceProfiler p("test : unused");
    EXPECT_FALSE(Listed(&p));
  }
  EXPECT_EQ(RavYPerformanceProfilerList().GetCount(), before);
}

// The macro's profiler outlives the call, so repeated calls add to one entry.
int TimedPlace(int32_t amount) {
  RAVY_PERFORMANCE_SCOPE_AMOUNT("test : timed place", amount);
  return amount + 1;
}

TEST(RavYPerformanceProfiler, ScopeMeasuresOnlyWhileTheSwitchIsOn) {
  int32_t before = RavYPerformanceProfilerList().GetCount();
  TimedPlace(5);
  EXPECT_EQ(RavYPerformanceProfilerList().GetCount(), before);  // off at load
  RavYProfilingOn = 1;
  TimedPlace(5);
  // An amount of 0 still counts as a sample, giving count 2 with a total of 5.
  TimedPlace(0);
  RavYProfilingOn = 0;
  TimedPlace(5);
  ASSERT_EQ(RavYPerformanceProfilerList().GetCount(), before + 1);
  // New profilers go to the end of the list, so the old count is the index of the new entry.
  RavYPerformanceProfiler* p = RavYPerformanceProfilerList().GetAt(before);
  EXPECT_STREQ(p->GetLabel(), "test : timed place");
  auto f = p->GetFigures();
  EXPECT_EQ(f.count, 2);
  EXPECT_EQ(f.totalAmount, 5);
  EXPECT_GE(f.shortest, 0);

  RavYPerformanceScope off;
  off.Stop();  // never started: nothing
}

}  // namespace
