#include "RavZ/foundation/RavZThreadBase.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace {

// A thread object over std::thread, detached: the running lock, not a join,
// tells when it ended.
class TestThread : public RavZThreadBase {
 public:
  ~TestThread() override { Wait(-1); }
  int16_t CreateThread() override {
    if (failCreate) return RAVZ_THREAD_NOT_CREATED;
    ++created;
    live.fetch_add(1);
    std::thread([this] { RavZThreadEntry(this); }).detach();
    return 0;
  }
  int16_t Sleep(int32_t ms) override {
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
    return 0;
  }
  void Run() override {
    while (!release.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    if (runFor.count()) std::this_thread::sleep_for(runFor);
  }
  // The last hooks run after the state reached 3, while the lock is held.
  void OnThreadEnd() override {
    if (slowEnd)
      for (int i = 0; i < 20; ++i) std::this_thread::yield();
    live.fetch_sub(1);
  }
  int16_t SetPriority(int32_t) override { return 0; }

  std::atomic<bool> release{true};
  std::atomic<int> live{0};
  std::atomic<int> created{0};
  std::chrono::milliseconds runFor{0};
  bool failCreate = false;
  bool slowEnd = false;
};

TEST(RavZThreadBase, WaitOnANeverStartedObjectReturnsAtOnce) {
  TestThread t;
  EXPECT_EQ(t.Wait(-1), 0);
  EXPECT_EQ(t.Wait(0), 0);
  EXPECT_EQ(t.GetState(), RavZThreadBase::kIdle);
}

TEST(RavZThreadBase, BusyObjectRefusesAStartWithoutWaiting) {
  TestThread t;
  t.release = false;
  ASSERT_EQ(t.Start(0), 0);
  EXPECT_EQ(t.Start(0), RAVZ_THREAD_BUSY);
  EXPECT_EQ(t.Wait(0), RAVZ_THREAD_BUSY);
  EXPECT_EQ(t.created.load(), 1);
  t.release = true;
  EXPECT_EQ(t.Wait(-1), 0);
  EXPECT_EQ(t.GetState(), RavZThreadBase::kFinished);
  EXPECT_EQ(t.live.load(), 0);
}

TEST(RavZThreadBase, StartWithTimeOutWaitsForARunEndingInTime) {
  TestThread t;
  t.runFor = std::chrono::milliseconds(50);
  ASSERT_EQ(t.Start(0), 0);
  EXPECT_EQ(t.Start(1000), 0);
  EXPECT_EQ(t.created.load(), 2);
  EXPECT_EQ(t.Wait(-1), 0);
}

TEST(RavZThreadBase, FailedCreationLeavesStateAndLock) {
  TestThread t;
  t.failCreate = true;
  EXPECT_EQ(t.Start(0), RAVZ_THREAD_NOT_CREATED);
  EXPECT_EQ(t.GetState(), RavZThreadBase::kIdle);
  EXPECT_EQ(t.Wait(0), 0);
}

// A finished run still holds the running lock while its last hooks run; a
// restart must not let Wait return while a thread of the object lives.
TEST(RavZThreadBase, RestartThenWaitNeverOverlapsALiveThread) {
  TestThread t;
  t.slowEnd = true;
  for (int i = 0; i < 1000; ++i) {
    ASSERT_EQ(t.Start(0), 0);
    // Restarted as soon as the run has finished, while its last hooks may
    // still hold the running lock.
    while (t.GetState() != RavZThreadBase::kFinished) std::this_thread::yield();
    ASSERT_EQ(t.Start(0), 0);
    ASSERT_EQ(t.Wait(-1), 0);
    ASSERT_EQ(t.live.load(), 0) << "cycle " << i;
  }
}

TEST(RavZThreadBase, StaggerArithmetic) {
  struct Case {
    uintptr_t p, q;
    int32_t distance;
    int32_t expected;
  };
  const Case cases[] = {
      {0x10000, 0x10000, 7708, 7708 & 0xFFF0},
      {0x20000, 0x20000 + 7708, 7708, 16},  // 0 becomes 16
      {0x7FFF0000, 0x12345678, 7708, static_cast<int32_t>((0x7FFF0000u + 7708u - 0x12345678u) & 0xFFF0u)},
  };
  for (const Case& c : cases) {
    uintptr_t next = 0;
    EXPECT_EQ(RavZThreadBase::StaggerArithmetic(c.p, c.q, c.distance, &next), c.expected);
    EXPECT_EQ(next, c.p - static_cast<uintptr_t>(c.expected));
  }
  // Whatever the positions: a multiple of 16 in 16..65520, and consecutive
  // threads begin 7708 bytes apart modulo 64 KB (to a multiple of 16).
  uintptr_t q = 0;
  uintptr_t seed = 0x9E3779B97F4A7C15ull;
  for (int i = 0; i < 1000; ++i) {
    seed = seed * 6364136223846793005ull + 1442695040888963407ull;
    uintptr_t p = (seed >> 16) & 0x7FFFFFFFFFF0ull;
    uintptr_t next = 0;
    int32_t r = RavZThreadBase::StaggerArithmetic(p, q, 7708, &next);
    ASSERT_EQ(r % 16, 0);
    ASSERT_GE(r, 16);
    ASSERT_LE(r, 65520);
    if (i > 0 && r != 16) {
      uint32_t apart = static_cast<uint32_t>(q - next) & 0xFFFFu;
      ASSERT_GE(apart, 7708u - 15u);
      ASSERT_LE(apart, 7708u);
    }
    q = next;
  }
}

}  // namespace
