/*
 * Runs real threads through the platform thread object and checks the start, wait, exit-code and
 * restart rules, the mapping of priority classes to nice values, and the timing of the semaphore
 * and the event. The thread procedures report through their exit code or through state the test
 * owns, and the test reads that state after a wait or join has ended the thread. Timed checks put
 * a lower bound on time-outs and a generous upper bound on wake-ups, so a slow machine does not
 * fail them.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include <sys/resource.h>

#include "platform/rav_threadproc.h"

namespace {

// Shared by the test and its thread, so it must outlive the thread. The manual-reset event keeps a
// Set that comes before the thread reaches its wait.
struct Gate {
  RavPlatformEvent release{true, false};
  std::atomic<DWORD> seenId{0};
};

DWORD WaitAtGate(void* arg) {
  auto* gate = static_cast<Gate*>(arg);
  gate->seenId = GetCurrentThreadId();
  gate->release.Wait(INFINITE);
  return 42;
}

DWORD ReturnArgument(void* arg) { return static_cast<DWORD>(reinterpret_cast<uintptr_t>(arg)); }

// An exit code is unsigned while a nice value runs from -20 to 19, so 100 is added: nice 5 returns
// 105. On Linux, process 0 here means the calling thread.
DWORD ReturnNice(void*) { return static_cast<DWORD>(::getpriority(PRIO_PROCESS, 0) + 100); }

}  // namespace

TEST(PlatformThreadProc, StartWaitExitCodeAndId) {
  RavPlatformThread thread;
  DWORD code = 0;
  EXPECT_FALSE(thread.GetExitCode(&code));  // never started
  // An object without a thread counts as signalled, so even a zero time-out succeeds.
  EXPECT_EQ(thread.Wait(0), WAIT_OBJECT_0);

  Gate gate;
  // The thread stays blocked until release is set, which keeps the checks up to that point free of
  // races.
  ASSERT_TRUE(thread.Start(WaitAtGate, &gate, RAV_PRIORITY_BELOW_NORMAL));
  EXPECT_NE(thread.GetId(), 0u);
  EXPECT_NE(thread.GetId(), GetCurrentThreadId());
  EXPECT_TRUE(thread.IsRunning());
  EXPECT_FALSE(thread.Start(ReturnArgument, nullptr));  // still busy
  EXPECT_EQ(thread.Wait(30), WAIT_TIMEOUT);
  ASSERT_TRUE(thread.GetExitCode(&code));
  EXPECT_EQ(code, STILL_ACTIVE);

  gate.release.Set();
  EXPECT_EQ(thread.Wait(INFINITE), WAIT_OBJECT_0);
  EXPECT_FALSE(thread.IsRunning());
  EXPECT_EQ(gate.seenId.load(), thread.GetId());
  ASSERT_TRUE(thread.GetExitCode(&code));
  EXPECT_EQ(code, 42u);

  // The object starts again after the first thread ended.
  ASSERT_TRUE(thread.Start(ReturnArgument, reinterpret_cast<void*>(uintptr_t{7})));
  EXPECT_EQ(thread.Wait(5000), WAIT_OBJECT_0);
  ASSERT_TRUE(thread.GetExitCode(&code));
  EXPECT_EQ(code, 7u);
}

TEST(PlatformThreadProc, EveryPriorityClassStarts) {
  // Raising the priority needs a privilege that may be missing: the thread
  // runs anyway.
  for (int cls = RAV_PRIORITY_IDLE - 1; cls <= RAV_PRIORITY_TIME_CRITICAL + 1; ++cls) {
    RavPlatformThread thread;
    // The loop goes one class past either end, so out-of-range classes must start too. A class of
    // -1 would still compare equal, since both sides narrow to 0xFFFFFFFF.
    ASSERT_TRUE(thread.Start(ReturnArgument, reinterpret_cast<void*>(static_cast<uintptr_t>(cls)), cls)) << cls;
    EXPECT_EQ(thread.Wait(5000), WAIT_OBJECT_0);
    DWORD code = 0;
    thread.GetExitCode(&code);
    EXPECT_EQ(code, static_cast<DWORD>(cls));
  }
  EXPECT_EQ(RavPlatformPriorityClassToNice(RAV_PRIORITY_IDLE), 19);
  EXPECT_EQ(RavPlatformPriorityClassToNice(RAV_PRIORITY_NORMAL), 0);
  EXPECT_EQ(RavPlatformPriorityClassToNice(RAV_PRIORITY_TIME_CRITICAL), -20);
  EXPECT_LT(RavPlatformPriorityClassToNice(RAV_PRIORITY_ABOVE_NORMAL), 0);

  // Lowering needs no privilege: a below-normal thread runs at the process's
  // nice value plus 5.
  const int base = ::getpriority(PRIO_PROCESS, 0);
  // Nice values stop at 19: from 14 the sum is exactly 19, from 15 it would be cut off and the
  // check would fail.
  if (base <= 14) {
    RavPlatformThread low;
    ASSERT_TRUE(low.Start(ReturnNice, nullptr, RAV_PRIORITY_BELOW_NORMAL));
    low.Wait(INFINITE);
    DWORD code = 0;
    low.GetExitCode(&code);
    EXPECT_EQ(static_cast<int>(code) - 100, base + 5);
  }
}

TEST(PlatformThreadProc, DestructorWaitsForARunningThread) {
  // Declared outside the inner scope because the thread writes to it until the destructor returns.
  std::atomic<bool> finished{false};
  {
    RavPlatformThread thread;
    ASSERT_TRUE(thread.Start(
        [](void* arg) -> DWORD {
          Sleep(30);
          static_cast<std::atomic<bool>*>(arg)->store(true);
          return 0;
        },
        &finished));
  }
  EXPECT_TRUE(finished.load());
}

TEST(PlatformThreadProc, ProcessorCountAndSystemInfo) {
  DWORD n = RavPlatformProcessorCount();
  EXPECT_GE(n, 1u);
  SYSTEM_INFO info;
  GetSystemInfo(&info);
  EXPECT_EQ(info.dwNumberOfProcessors, n);
  EXPECT_GE(info.dwPageSize, 4096u);
  // A power of two shares no bit with its predecessor: 4096 & 4095 is 0.
  EXPECT_EQ(info.dwPageSize & (info.dwPageSize - 1), 0u);
}

TEST(PlatformSync, WaitsTimeOutAndWakeOnSignal) {
  using Clock = std::chrono::steady_clock;
  // A timed-out wait takes at least its time-out.
  RavPlatformSemaphore sem(0, 2);
  auto t0 = Clock::now();
  EXPECT_EQ(sem.Wait(40), WAIT_TIMEOUT);
  EXPECT_GE(Clock::now() - t0, std::chrono::milliseconds(40));

  // A release from another thread ends a long wait early.
  std::thread releaser([&] {
    Sleep(20);
    sem.Release(2);
  });
  t0 = Clock::now();
  // One Release(2) must satisfy both waits, and the zero-time wait after the join shows that
  // nothing is left over.
  EXPECT_EQ(sem.Wait(10000), WAIT_OBJECT_0);
  EXPECT_EQ(sem.Wait(10000), WAIT_OBJECT_0);
  EXPECT_LT(Clock::now() - t0, std::chrono::seconds(5));
  releaser.join();
  EXPECT_EQ(sem.Wait(0), WAIT_TIMEOUT);

  // A manual-reset event releases every waiter and stays set until reset.
  RavPlatformEvent ev(true, false);
  EXPECT_EQ(ev.Wait(20), WAIT_TIMEOUT);
  std::atomic<int> woken{0};
  std::thread waiters[3];
  // A waiter may reach its wait only after Set, and it still passes because the event stays set.
  for (auto& w : waiters) w = std::thread([&] { woken += ev.Wait(10000) == WAIT_OBJECT_0; });
  ev.Set();
  for (auto& w : waiters) w.join();
  EXPECT_EQ(woken.load(), 3);
  EXPECT_EQ(ev.Wait(0), WAIT_OBJECT_0);
  ev.Reset();
  EXPECT_EQ(ev.Wait(0), WAIT_TIMEOUT);
}
