#include "RavZ/tccb/RavYTccbManager.h"

#include <gtest/gtest.h>

#include "RavY/RavYTccbMemory.h"

namespace {

constexpr uint64_t kMiB = 1024 * 1024;
RavYMemoryStatus g_status{0, 0};
void Fake(RavYMemoryStatus* out) { *out = g_status; }

struct FakeMemory {
  FakeMemory(uint64_t total, uint64_t available) {
    g_status = {total, available};
    previous = RavYSetMemoryStatusHook(Fake);
  }
  ~FakeMemory() { RavYSetMemoryStatusHook(previous); }
  RavYMemoryStatusHook previous;
};

}  // namespace

TEST(TccbMemoryTest, FiguresAreCappedExceptTheWideTotal) {
  FakeMemory m(8192 * kMiB, 3000 * kMiB);
  EXPECT_EQ(RavYGetTotalPhysicalMemory(), 2097152000);
  EXPECT_EQ(RavYGetAvailablePhysicalMemory(), 2097152000);
  EXPECT_EQ(RavYGetTotalPhysicalMemory64(), 8192 * kMiB);
  EXPECT_TRUE(RavYIsWindowsNT());
  EXPECT_EQ(RavYSetWorkingSetSize(0xC800000, -1), 0);
}

TEST(TccbMemoryTest, PoolSizeFollowsTheRequestAndTheMachine) {
  {
    FakeMemory m(1024 * kMiB, 200 * kMiB);
    EXPECT_EQ(RavYTccbManager::PoolBytes(-0x1000000), int64_t(184 * kMiB));
    EXPECT_EQ(RavYTccbManager::PoolBytes(100 * kMiB), int64_t(100 * kMiB));
  }
  {
    FakeMemory m(64 * kMiB, 20 * kMiB);
    EXPECT_EQ(RavYTccbManager::PoolBytes(50 * kMiB), int64_t(32 * kMiB));
    EXPECT_EQ(RavYTccbManager::PoolBytes(-30 * int64_t(kMiB)), int64_t(32 * kMiB));
  }
  {
    FakeMemory m(1024 * kMiB, 100 * kMiB);
    // min(500, (1024 - 24) / 2) = 500 MiB.
    EXPECT_EQ(RavYTccbManager::PoolBytes(500 * kMiB), int64_t(500 * kMiB));
    EXPECT_EQ(RavYTccbManager::PoolBytes(900 * kMiB), int64_t(500 * kMiB));
  }
}

TEST(TccbMemoryTest, InitMakesThePool) {
  FakeMemory m(1024 * kMiB, 600 * kMiB);
  RavYTccbManager mgr;
  ASSERT_EQ(mgr.Init(40 * kMiB, nullptr, 64 * int32_t(kMiB), 65536), 0);
  EXPECT_TRUE(mgr.GetPool().IsOpen());
  EXPECT_NE(mgr.Init(40 * kMiB, nullptr, 64 * int32_t(kMiB), 65536), 0);
}
