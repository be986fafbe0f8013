/*
 * Checks how the pool manager turns memory figures into a pool size, pages tiles through a swap
 * file and feeds the allocator its numbers. FakeMemory replaces the machine's figures for one
 * scope, so the sizing and override tests don't depend on the host's memory; the swap test sizes
 * its pool directly through InitPool and needs no fake. The last test follows one manager's life:
 * Init puts a memory provider in place, the static override changes what it reports, and
 * destruction brings the earlier provider back.
 */
#include "RavZ/tccb/RavYTccbManager.h"

#include <gtest/gtest.h>

#include "RavY/RavYTccbMemory.h"

namespace {

constexpr uint64_t kMiB = 1024 * 1024;
// Global because the hook is a plain function with no context argument; the last FakeMemory built
// sets it.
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
  // Both figures lie above the cap of 2000 MiB (2097152000 bytes), so only the 64-bit total shows
  // the real size.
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
    // A negative request means available memory less that amount: 200 - 16 = 184 MiB.
    EXPECT_EQ(RavYTccbManager::PoolBytes(-0x1000000), int64_t(184 * kMiB));
    EXPECT_EQ(RavYTccbManager::PoolBytes(100 * kMiB), int64_t(100 * kMiB));
  }
  {
    FakeMemory m(64 * kMiB, 20 * kMiB);
    // Half of what remains after 24 MiB is (64 - 24) / 2 = 20 MiB, which the 32 MiB minimum
    // overrides. The next request gives 20 - 30, below zero, and ends at the same minimum.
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
  // A manager takes one Init; a second on an open pool must fail.
  EXPECT_NE(mgr.Init(40 * kMiB, nullptr, 64 * int32_t(kMiB), 65536), 0);

  // A pool as large as the budget (the smallest machine's case) still fits
  // its reservation, alignment block included.
  RavYTccbManager least;
  EXPECT_EQ(least.Init(32 * kMiB, nullptr, 32 * int32_t(kMiB), 65536), 0);
}

#include "RavY/RavYTccbFileIO.h"
#include "RavZ/tccb/RavZTccb.h"
#include "RavZ/tccb/RavZTccbLineAccess.h"
#include "RavZ/tccb/RavZTccbSection.h"
#include "support/RavTestTempDir.h"

#include <vector>

TEST(TccbMemoryTest, SectionPagesThroughTheSwapFile) {
  RavTestTempDir dir;
  // Declared outside the manager's scope, as the section uses it by pointer until the manager is
  // gone.
  RavYTccbFileIO io;
  {
    RavZTccbManager mgr;
    ASSERT_EQ(mgr.InitPool(8 * 65536, nullptr, 0, 65536), 0);
    RavZTccbSection* s = mgr.CreateSection(512 * 65536, "Swap", dir.path().c_str(), &io, 512 * int64_t{65536});
    ASSERT_NE(s, nullptr);
    RavZTccb* t = s->CreateTccb(4, nullptr, 0, -1, 1, nullptr, -1);
    ASSERT_NE(t, nullptr);
    // Forty tiles through a pool of eight blocks.
    const RavZRect r(0, 0, 128 * 10, 128 * 4);
    // Mode 5 moves whole columns: a line is 512 pixels of 4 bytes and crosses four tiles, each 128
    // x 128 x 4 = 65536 bytes, one block.
    std::vector<uint8_t> line(size_t(r.Height()) * 4);
    RavZTccbLineAccess w;
    ASSERT_EQ(w.Open(t, 5, true, &r), 0);
    for (int32_t x = 0; x < r.Width(); ++x) {
      for (size_t i = 0; i < line.size(); ++i) line[i] = uint8_t(i + x);
      ASSERT_EQ(w.PutLine(line.data()), 0) << x;
    }
    w.Close();
    // A swap file with content shows that blocks really left the pool before the read-back.
    EXPECT_GT(io.GetSize(), 0);
    RavZTccbLineAccess rd;
    ASSERT_EQ(rd.Open(t, 5, false, &r), 0);
    for (int32_t x = 0; x < r.Width(); ++x) {
      ASSERT_EQ(rd.GetLine(line.data()), 0);
      for (size_t i = 0; i < size_t(r.Height()) * 4; ++i) ASSERT_EQ(line[i], uint8_t(i + x)) << x;
    }
    rd.Close();
    t->Free();
  }
}

#include "RavY/RavYMemAlloc.h"
#include "RavY/RavYPhysicalMemory.h"

TEST(TccbMemoryTest, OverrideDrivesTheAllocatorFigures) {
  FakeMemory m(4096 * kMiB, 1000 * kMiB);
  RavYPhysicalMemoryProvider* before = RavYGetPhysicalMemoryProvider();
  EXPECT_EQ(RavYTccbManager::GetPhysicalMemory(), 4096 * kMiB);
  {
    RavYTccbManager mgr;
    // Figures are the manager's only once it is initialised.
    EXPECT_EQ(RavYGetPhysicalMemoryProvider(), before);
    ASSERT_EQ(mgr.Init(32 * kMiB, nullptr, 64 * int32_t(kMiB), 65536), 0);
    RavYMemAllocReal alloc;
    // No override: the capped machine figures.
    EXPECT_EQ(RavYGetPhysicalMemoryProvider()->GetPhysicalMemorySize(), 2097152000u);
    EXPECT_EQ(alloc.GetAvailableMemory(), int64_t(1000 * kMiB));

    RavYTccbManager::SetMemoryOverride(int64_t(3000 * kMiB));
    EXPECT_EQ(RavYTccbManager::GetPhysicalMemory(), 3000 * kMiB);
    EXPECT_EQ(RavYGetPhysicalMemoryProvider()->GetPhysicalMemorySize(), 3000 * kMiB);
    EXPECT_EQ(alloc.GetAvailableMemory(), int64_t(3000 * kMiB));
    // Blocks the pool hands out count against the override, down to 0.
    std::vector<unsigned char*> blocks;
    for (int i = 0; i < 16; ++i) blocks.push_back(mgr.GetPool().GetBlock(false));
    ASSERT_NE(blocks.back(), nullptr);
    // Sixteen 64 KiB blocks are 1 MiB, so 2999 MiB remain.
    EXPECT_EQ(alloc.GetAvailableMemory(), int64_t(3000 * kMiB) - 16 * 65536);
    // Ten blocks' worth against sixteen handed out would be negative; the figure stops at 0.
    RavYTccbManager::SetMemoryOverride(65536 * 10);
    EXPECT_EQ(alloc.GetAvailableMemory(), 0);
    // Zero removes the override. It is static and would otherwise outlive this manager.
    RavYTccbManager::SetMemoryOverride(0);
    EXPECT_EQ(RavYTccbManager::GetPhysicalMemory(), 4096 * kMiB);
    for (unsigned char* b : blocks) mgr.GetPool().FreeBlock(b);
  }
  EXPECT_EQ(RavYGetPhysicalMemoryProvider(), before);
}
