/*
 * Checks how the pool hands out blocks of one size, takes them back and takes them away from
 * handles that hold them. The eviction tests fill a pool of two blocks through two handles, then
 * call GetBlock(true) and look at which handle lost its block; recent use, dirty state and locks
 * decide that. GetBlock(false) never evicts, so it shows whether a block is free or can be added
 * by growth. The file and allocator doubles count writes, make them fail and control where memory
 * lies.
 */
#include "RavZ/foundation/RavZMemVirtualPool.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>

#include "support/RavTestTempDir.h"
#include "MemVirtualTestDoubles.h"

namespace {

// Fill writes this many bytes, so a pool whose handles go through it must be opened with this
// block size.
constexpr int32_t kB = 256;

// Makes handle h resident, filled with the byte v and committed.
void Fill(RavZMemVirtual* vm, int32_t* h, unsigned char v) {
  unsigned char* p = vm->LockHandleForWrite(*h, false);
  ASSERT_NE(p, nullptr);
  std::memset(p, v, kB);
  // The handle goes in by pointer because a commit to a shared handle can store a new number
  // there. After the commit the block is dirty and the most recently used.
  ASSERT_EQ(vm->UnlockHandleForWrite(h, p, true), 0);
}

TEST(RavZMemVirtualPool, OpenRoundsBlockSizeAndAlignsBase) {
  RavZMemVirtualPool pool;
  EXPECT_EQ(pool.Open(0, 4, nullptr), RAVZ_MV_ERR_BITSET);
  EXPECT_EQ(pool.Open(16, 0, nullptr), RAVZ_MV_ERR_BITSET);
  FixedRangeAlloc alloc(3 * 65536, 65536, 4096);
  ASSERT_EQ(pool.Open(65535, 2, &alloc), 0);
  EXPECT_EQ(pool.Open(65535, 2, &alloc), RAVZ_MV_ERR_POOL_OPEN);
  EXPECT_EQ(pool.GetBlockSize(), 65536);
  EXPECT_EQ(pool.GetBase(), alloc.Range() + 65536);
  // Two blocks need the room of three: the memory starts 4096 bytes past a block boundary, and the
  // base moves up to the next boundary at 65536. The spare block pays for that shift.
  EXPECT_EQ(alloc.GetTrackedSize(alloc.Range() + 4096), 3u * 65536);

  unsigned char* a = pool.GetBlock(false);
  unsigned char* b = pool.GetBlock(false);
  EXPECT_EQ(a, pool.GetBase());
  EXPECT_EQ(b, pool.GetBase() + 65536);
  EXPECT_EQ(pool.GetBlock(false), nullptr);

  // Foreign, misplaced and returned addresses change nothing.
  pool.FreeBlock(nullptr);
  pool.FreeBlock(a + 1);
  // With two blocks the valid starts are a and a + 65536, so this is the first address past the
  // end.
  pool.FreeBlock(a + 2 * 65536);
  EXPECT_EQ(pool.GetUsedBlocks(), 2);
  pool.FreeBlock(a);
  // The second return of the same block is ignored: the count goes from 2 to 1, not to 0.
  pool.FreeBlock(a);
  EXPECT_EQ(pool.GetUsedBlocks(), 1);
  EXPECT_EQ(pool.GetBlock(false), a);

  ASSERT_EQ(pool.Close(), 0);
  EXPECT_EQ(pool.Close(), RAVZ_MV_ERR_POOL_CLOSED);
  // The size given back is the whole allocation with its spare block, and the refused second Close
  // frees nothing more.
  EXPECT_EQ(alloc.freedSizes, std::vector<size_t>{3u * 65536});
}

class PoolTest : public ::testing::Test {
 protected:
  // A failed ASSERT in a helper leaves the helper alone, and the test body goes on.
  void OpenPool(int32_t blocks) { ASSERT_EQ(pool.Open(kB, blocks, nullptr), 0); }
  RavZMemVirtual* NewVM(const char* name, RavZMemVirtualFileIO* io = nullptr, int32_t count = 8) {
    return pool.NewMemVirtual(count, dir.file(name).c_str(), io, 4, 64);
  }
  // Declared first so that it is destroyed last: the pool still has to delete swap files in this
  // directory.
  RavTestTempDir dir;
  FailingFileIO io;  // outlives the pool's objects
  RavZMemVirtualPool pool;
};

TEST_F(PoolTest, EvictsLeastRecentlyUsedCleanBlock) {
  OpenPool(2);
  RavZMemVirtual* vm = NewVM("s");
  ASSERT_NE(vm, nullptr);
  int32_t h1 = vm->NewHandle(), h2 = vm->NewHandle();
  Fill(vm, &h1, 1);
  Fill(vm, &h2, 2);
  // With both blocks clean, only the order of use can decide the victim.
  EXPECT_EQ(vm->FlushDirty(-1), 2);
  EXPECT_EQ(vm->GetDirtyCount(), 0);
  // h1 is used again after h2: h2 is now the least recently used.
  ASSERT_NE(vm->LockHandle(h1), nullptr);
  ASSERT_EQ(vm->UnlockHandle(h1), 0);

  EXPECT_EQ(pool.GetBlock(false), nullptr);
  unsigned char* taken = pool.GetBlock(true);
  ASSERT_NE(taken, nullptr);
  EXPECT_TRUE(vm->IsSwappedOut(h2));
  EXPECT_FALSE(vm->IsSwappedOut(h1));
  pool.FreeBlock(taken);
}

TEST_F(PoolTest, CleanFirstTakesTheCleanTailWithoutWriting) {
  OpenPool(2);
  RavZMemVirtual* vm = NewVM("s", &io);
  int32_t h1 = vm->NewHandle(), h2 = vm->NewHandle();
  Fill(vm, &h1, 1);
  Fill(vm, &h2, 2);
  vm->FlushDirty(-1);
  unsigned char* p = vm->LockHandleForWrite(h2, false);  // h2 dirty at the head, h1 clean at the tail
  ASSERT_EQ(vm->UnlockHandleForWrite(&h2, p, true), 0);
  EXPECT_FALSE(pool.GetCleanFirst());
  pool.SetCleanFirst(true);
  EXPECT_TRUE(pool.GetCleanFirst());
  // Counted after the flush, so a difference later can come only from the eviction.
  const int writes = io.writes;
  unsigned char* taken = pool.GetBlock(true);
  ASSERT_NE(taken, nullptr);
  EXPECT_EQ(io.writes, writes);
  EXPECT_TRUE(vm->IsSwappedOut(h1));
  EXPECT_EQ(vm->GetDirtyCount(), 1);
  pool.FreeBlock(taken);
}

TEST_F(PoolTest, DirtyVictimsAreWrittenBackAndAFailureTriesTheNext) {
  OpenPool(2);
  RavZMemVirtual* vm = NewVM("s", &io);
  int32_t h1 = vm->NewHandle(), h2 = vm->NewHandle();
  Fill(vm, &h1, 1);
  Fill(vm, &h2, 2);  // h1 is the tail
  // One write fails, and h1 as the tail uses it up. The search moves on to h2, whose write
  // succeeds and frees its block.
  io.failWrites = 1;
  unsigned char* taken = pool.GetBlock(true);
  ASSERT_NE(taken, nullptr);
  EXPECT_FALSE(vm->IsSwappedOut(h1));  // its write-back failed: still dirty and resident
  EXPECT_TRUE(vm->IsSwappedOut(h2));
  EXPECT_EQ(vm->GetDirtyCount(), 1);
  pool.FreeBlock(taken);

  // h2 comes back with its bytes.
  const unsigned char* p = vm->LockHandle(h2);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p[0], 2);
  EXPECT_EQ(p[kB - 1], 2);
  ASSERT_EQ(vm->UnlockHandle(h2), 0);
}

TEST_F(PoolTest, LockedAndEmptyBlocksAreNeverTaken) {
  OpenPool(2);
  RavZMemVirtual* vm = NewVM("s");
  int32_t h1 = vm->NewHandle(), h2 = vm->NewHandle();
  Fill(vm, &h1, 1);
  ASSERT_NE(vm->LockHandle(h1), nullptr);
  ASSERT_NE(vm->LockHandle(h2), nullptr);  // empty, then unlocked: still not taken
  ASSERT_EQ(vm->UnlockHandle(h2), 0);
  // Both blocks are ruled out, h1 by its lock and h2 because nothing was ever committed to it, so
  // even an evicting call gets null.
  EXPECT_EQ(pool.GetBlock(true), nullptr);
  EXPECT_EQ(pool.GetResidentCount(), 2);
}

TEST_F(PoolTest, CloseDeletesEveryObjectWithItsSwapFiles) {
  OpenPool(4);
  RavZMemVirtual* a = NewVM("a");
  RavZMemVirtual* b = NewVM("b");
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  { std::ofstream(dir.file("a.vm1")) << "x"; }
  int32_t h = a->NewHandle();
  Fill(a, &h, 9);
  EXPECT_TRUE(std::filesystem::exists(dir.file("a.vm0")));
  EXPECT_EQ(pool.GetObjectCount(), 2);

  RavZMemVirtualPool other;
  // A closed pool answers so before it looks at the object; once open, it refuses an object that
  // belongs to another pool.
  EXPECT_EQ(other.DeleteMemVirtual(a), RAVZ_MV_ERR_POOL_CLOSED);
  ASSERT_EQ(other.Open(kB, 1, nullptr), 0);
  EXPECT_EQ(other.DeleteMemVirtual(a), RAVZ_MV_ERR_NOT_IN_POOL);

  ASSERT_EQ(pool.DeleteMemVirtual(b), 0);
  EXPECT_FALSE(std::filesystem::exists(dir.file("b.vm0")));
  ASSERT_EQ(pool.Close(), 0);
  EXPECT_FALSE(std::filesystem::exists(dir.file("a.vm0")));
  // The test wrote this file itself, yet it goes along with the object's own swap file.
  EXPECT_FALSE(std::filesystem::exists(dir.file("a.vm1")));
  EXPECT_EQ(pool.Close(), RAVZ_MV_ERR_POOL_CLOSED);
  EXPECT_EQ(pool.NewMemVirtual(1, dir.file("c").c_str(), nullptr, 4, 4), nullptr);
}

TEST(RavZMemVirtualPoolGrowth, GrowsInPlaceUpToTheMaximum) {
  FixedRangeAlloc alloc(8 * kB, kB, 0);
  RavZMemVirtualPool pool;
  ASSERT_EQ(pool.Open(kB, 2, &alloc), 0);
  EXPECT_EQ(pool.GetGrowthStep(), 0);
  EXPECT_EQ(pool.GetMaxBlockCount(), 0);
  pool.SetGrowthStep(2);
  pool.SetMaxBlockCount(5);
  std::vector<unsigned char*> blocks;
  for (unsigned char* p; (p = pool.GetBlock(false)) != nullptr;) blocks.push_back(p);
  // Growth runs from 2 to 4 blocks, and the next step of 2 is cut to 1 by the maximum of 5.
  EXPECT_EQ(blocks.size(), 5u);
  EXPECT_EQ(pool.GetBlockCount(), 5);
  // Earlier blocks stayed in place and stayed handed out.
  for (size_t i = 0; i < blocks.size(); ++i) EXPECT_EQ(blocks[i], pool.GetBase() + i * kB);
  pool.FreeBlock(blocks[1]);
  EXPECT_EQ(pool.GetBlock(false), blocks[1]);
  // Five blocks plus the spare one for alignment make six, which fits in the range of eight, so
  // the maximum ended the growth and not the allocator.
  EXPECT_EQ(alloc.GetTrackedSize(alloc.Range()), 6u * kB);
}

TEST(RavZMemVirtualPoolGrowth, NeverGrowsThroughAMovingAllocator) {
  FixedRangeAlloc alloc(8 * kB, kB, 0);
  // Blocks are handed out as plain pointers, which would dangle if growth moved the memory. The
  // pool therefore stays at 2 blocks although a step is set.
  alloc.fixed = false;
  RavZMemVirtualPool pool;
  ASSERT_EQ(pool.Open(kB, 2, &alloc), 0);
  pool.SetGrowthStep(2);
  ASSERT_NE(pool.GetBlock(false), nullptr);
  ASSERT_NE(pool.GetBlock(false), nullptr);
  EXPECT_EQ(pool.GetBlock(false), nullptr);
  EXPECT_EQ(pool.GetBlockCount(), 2);
}

}  // namespace
