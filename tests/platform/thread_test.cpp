#include <gtest/gtest.h>

#include <thread>

#include "platform/rav_thread.h"

TEST(PlatformThread, SemaphoreRefusesReleaseBeyondMaximum) {
  RavPlatformSemaphore sem(1, 1);
  EXPECT_FALSE(sem.Release());
  EXPECT_EQ(sem.Wait(0), WAIT_OBJECT_0);
  EXPECT_EQ(sem.Wait(20), WAIT_TIMEOUT);
  LONG previous = -1;
  EXPECT_TRUE(sem.Release(1, &previous));
  EXPECT_EQ(previous, 0);
}

TEST(PlatformThread, AutoResetEventWakesOneWaiter) {
  RavPlatformEvent ev(false, false);
  EXPECT_EQ(ev.Wait(10), WAIT_TIMEOUT);
  std::thread t([&] { ev.Set(); });
  EXPECT_EQ(ev.Wait(5000), WAIT_OBJECT_0);
  t.join();
  EXPECT_FALSE(ev.IsSet());
}

TEST(PlatformThread, CriticalSectionIsRecursive) {
  CRITICAL_SECTION cs;
  InitializeCriticalSection(&cs);
  EnterCriticalSection(&cs);
  EXPECT_TRUE(TryEnterCriticalSection(&cs));
  LeaveCriticalSection(&cs);
  LeaveCriticalSection(&cs);
  DeleteCriticalSection(&cs);
}

TEST(PlatformThread, ThreadIdsDiffer) {
  DWORD mine = GetCurrentThreadId();
  DWORD other = 0;
  std::thread t([&] { other = GetCurrentThreadId(); });
  t.join();
  EXPECT_NE(mine, 0u);
  EXPECT_NE(mine, other);
}
