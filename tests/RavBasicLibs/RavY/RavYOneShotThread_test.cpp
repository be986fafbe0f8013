#include "RavY/RavYOneShotThread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <thread>

#include "platform/rav_thread.h"

namespace {

class Body : public RavYOneShotThread {
 public:
  ~Body() override { StopAndWait(); }

  // Holds the new thread before its loop until the test lets it go.
  void OnBeforeRun() override {
    RavYOneShotThread::OnBeforeRun();
    while (hold.load()) std::this_thread::yield();
    if (slowStart.load()) std::this_thread::sleep_for(std::chrono::milliseconds(30));
    began.store(true);
  }
  int16_t ThreadMain() override {
    ranOn.store(GetCurrentThreadId());
    runs.fetch_add(1);
    if (throwNext.exchange(false)) throw std::runtime_error("body failed");
    return nextResult.load();
  }

  std::atomic<bool> hold{false};
  std::atomic<bool> slowStart{false};
  std::atomic<bool> began{false};
  std::atomic<bool> throwNext{false};
  std::atomic<int16_t> nextResult{7};
  std::atomic<uint32_t> ranOn{0};
  std::atomic<int> runs{0};
};

TEST(RavYOneShotThread, JoinBeforeTheThreadWokeRunsTheBodyOnTheCaller) {
  Body b;
  b.hold = true;
  ASSERT_EQ(b.Launch(false), 0);  // a thread late to its loop
  ASSERT_EQ(b.Trigger(), 0);
  EXPECT_EQ(b.Join(), 7);
  EXPECT_EQ(b.ranOn.load(), GetCurrentThreadId());
  b.hold = false;
  // The thread then waits for the next trigger and runs it itself.
  b.nextResult = 9;
  ASSERT_EQ(b.Trigger(), 0);
  EXPECT_EQ(b.Join(), 9);
  EXPECT_EQ(b.runs.load(), 2);
  EXPECT_EQ(b.StopAndWait(), 0);
}

// Launch returns once the new thread has made its first calls through the
// object: an owner may then destroy a derived object (whose destructors
// rewrite the virtual table under a thread still starting) without a race.
TEST(RavYOneShotThread, LaunchWaitsForTheThreadToEnterItsLoop) {
  for (int round = 0; round < 3; ++round) {
    Body b;
    b.slowStart = true;
    ASSERT_EQ(b.Launch(), 0);
    EXPECT_TRUE(b.began.load()) << round;
    ASSERT_EQ(b.Trigger(), 0);
    EXPECT_EQ(b.Join(), 7);
    EXPECT_EQ(b.StopAndWait(), 0);
  }
}

TEST(RavYOneShotThread, TriggerJoinRulesAndAThrowingBody) {
  Body b;
  EXPECT_EQ(b.Trigger(), -1);  // not launched
  ASSERT_EQ(b.Launch(), 0);
  EXPECT_EQ(b.Launch(), -1);
  for (int16_t i = 0; i < 50; ++i) {
    b.nextResult = i;
    ASSERT_EQ(b.Trigger(), 0);
    ASSERT_EQ(b.Trigger(), -1);  // a second trigger before Join
    ASSERT_EQ(b.Join(), i);
  }
  EXPECT_EQ(b.Join(), 49);  // no trigger: the previous result
  b.throwNext = true;
  ASSERT_EQ(b.Trigger(), 0);
  EXPECT_EQ(b.Join(), -1);
  b.nextResult = 3;
  ASSERT_EQ(b.Trigger(), 0);  // still usable
  EXPECT_EQ(b.Join(), 3);
}

TEST(RavYOneShotThread, StopAndWaitLeavesNoThreadAndAllowsRelaunch) {
  Body b;
  EXPECT_EQ(b.StopAndWait(), -1);
  EXPECT_EQ(b.RequestStop(), -1);
  for (int round = 0; round < 3; ++round) {
    ASSERT_EQ(b.Launch(), 0);
    ASSERT_EQ(b.Trigger(), 0);
    EXPECT_EQ(b.Join(), 7);
    EXPECT_EQ(b.StopAndWait(), 0);
    EXPECT_EQ(b.Wait(0), 0);
    EXPECT_EQ(b.GetState(), RavZThreadBase::kFinished);
    EXPECT_EQ(b.GetSystemThreadId(), 0);
  }
}

TEST(RavYOneShotThread, MovesToTheRequestedIdealProcessor) {
  Body b;
  b.SetRequestedIdealProcessor(1);
  ASSERT_EQ(b.Launch(), 0);
  ASSERT_EQ(b.Trigger(), 0);
  b.Join();
  EXPECT_EQ(b.StopAndWait(), 0);  // the thread has passed its loop head
  EXPECT_EQ(b.GetCurrentIdealProcessor(), 1);
}

}  // namespace
