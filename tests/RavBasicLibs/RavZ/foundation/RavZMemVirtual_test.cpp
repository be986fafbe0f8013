#include "RavZ/foundation/RavZMemVirtual.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <fstream>
#include <random>
#include <thread>
#include <utility>
#include <vector>

#include "support/RavTestTempDir.h"
#include "MemVirtualTestDoubles.h"
#include "RavZ/foundation/RavZMemVirtualPool.h"
#include "RavZ/foundation/RavZMemVirtualRemap.h"

namespace {

constexpr int32_t kVirtualB = 256;

class RecordingRemap : public RavZMemVirtualRemap {
 public:
  int16_t ReplaceOld(int32_t key, int32_t value) override {
    pairs.emplace_back(key, value);
    return 0;
  }
  std::vector<std::pair<int32_t, int32_t>> pairs;
};

class MemVirtualTest : public ::testing::Test {
 protected:
  void Open(int32_t blocks, int32_t count = 4, int32_t group = 4, int32_t capacity = 64) {
    ASSERT_EQ(pool.Open(kVirtualB, blocks, nullptr), 0);
    vm = pool.NewMemVirtual(count, dir.file("sec").c_str(), &io, group, capacity);
    ASSERT_NE(vm, nullptr);
  }
  // New handle filled with v, committed and unlocked.
  int32_t NewFilled(unsigned char v) {
    int32_t h = vm->NewHandle();
    EXPECT_GE(h, 0);
    unsigned char* p = vm->LockHandleForWrite(h, false);
    EXPECT_NE(p, nullptr);
    if (p == nullptr) return h;
    std::memset(p, v, kVirtualB);
    EXPECT_EQ(vm->UnlockHandleForWrite(&h, p, true), 0);
    return h;
  }
  // Byte 0 and the last byte of a handle, read through a lock.
  int Bytes(int32_t h) {
    const unsigned char* p = vm->LockHandle(h);
    if (p == nullptr) return -1;
    const int v = p[0] == p[kVirtualB - 1] ? p[0] : -2;
    vm->UnlockHandle(h);
    return v;
  }
  // Takes every free block and evicts until the pool is exhausted.
  void EvictAll(std::vector<unsigned char*>* taken) {
    for (unsigned char* b; (b = pool.GetBlock(true)) != nullptr;) taken->push_back(b);
  }

  RavTestTempDir dir;
  FailingFileIO io;
  RavZMemVirtualPool pool;
  RavZMemVirtual* vm = nullptr;
};

TEST_F(MemVirtualTest, EvictedBlockReadsBackFromTheLowestFreeSlot) {
  Open(2);
  const int32_t a = NewFilled(0x11);
  const int32_t b = NewFilled(0x22);
  vm->FlushDirty(-1);
  EXPECT_EQ(vm->GetHandleSlot(a), 0);
  EXPECT_EQ(vm->GetHandleSlot(b), 1);
  ASSERT_EQ(vm->FreeHandle(a), 0);  // slot 0 becomes free

  std::vector<unsigned char*> taken;
  EvictAll(&taken);
  EXPECT_TRUE(vm->IsSwappedOut(b));
  for (unsigned char* p : taken) pool.FreeBlock(p);
  EXPECT_EQ(Bytes(b), 0x22);
  // Read back and moved down to the free slot; the move leaves it dirty.
  EXPECT_EQ(vm->GetHandleSlot(b), 0);
  EXPECT_EQ(vm->GetDirtyCount(), 1);
  EXPECT_EQ(vm->WriteBack(b), 0);
  EXPECT_EQ(vm->WriteBack(b), RAVZ_MV_ERR_NOT_DIRTY);
}

TEST_F(MemVirtualTest, HandleErrors) {
  Open(2);
  const int32_t h = vm->NewHandle();
  EXPECT_EQ(vm->AddRefHandle(99), RAVZ_MV_ERR_HANDLE);
  EXPECT_EQ(vm->AddRefHandle(-1), RAVZ_MV_ERR_HANDLE);
  EXPECT_EQ(vm->UnlockHandle(h), RAVZ_MV_ERR_HANDLE);
  EXPECT_EQ(vm->LockHandle(3), nullptr);  // free
  EXPECT_EQ(vm->WriteBack(h), RAVZ_MV_ERR_NOT_DIRTY);
  EXPECT_EQ(vm->ReadBack(h), RAVZ_MV_ERR_NOT_RESIDENT);
  EXPECT_EQ(vm->SetHandleValue(3, 1), RAVZ_MV_ERR_HANDLE);
  EXPECT_EQ(vm->SetHandleValue(h, 7), 0);
  EXPECT_EQ(vm->GetHandleValue(h), 7);
  unsigned char* p = vm->LockHandleForWrite(h, false);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(vm->WriteBack(h), RAVZ_MV_ERR_NOT_DIRTY);
  int32_t idx = h;
  // Only the handle's own block or a private copy of this object is accepted.
  unsigned char other[kVirtualB];
  EXPECT_EQ(vm->UnlockHandleForWrite(&idx, other, true), RAVZ_MV_ERR_HANDLE);
  ASSERT_EQ(vm->UnlockHandleForWrite(&idx, p, true), 0);
  EXPECT_EQ(vm->GetHandleValue(h), 0);  // new contents clear the value
  EXPECT_EQ(vm->UnlockHandleForWrite(&idx, p, true), RAVZ_MV_ERR_HANDLE);
  EXPECT_EQ(vm->FreeHandle(h), 0);
  EXPECT_EQ(vm->FreeHandle(h), RAVZ_MV_ERR_HANDLE);
  EXPECT_EQ(vm->GetInUseCount(), 0);
  EXPECT_EQ(vm->GetDirtyCount(), 0);
  EXPECT_EQ(pool.GetUsedBlocks(), 0);
}

TEST_F(MemVirtualTest, CopyOnWriteGivesTheWriterANewHandle) {
  Open(4);
  const int32_t old = NewFilled(0x33);
  ASSERT_EQ(vm->AddRefHandle(old), old);

  // No-copy without commit changes nothing and gives the copy back.
  unsigned char* p = vm->LockHandleForWrite(old, true);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(pool.GetUsedBlocks(), 2);
  int32_t idx = old;
  ASSERT_EQ(vm->UnlockHandleForWrite(&idx, p, false), 0);
  EXPECT_EQ(idx, old);
  EXPECT_EQ(pool.GetUsedBlocks(), 1);
  EXPECT_EQ(vm->GetInUseCount(), 1);

  p = vm->LockHandleForWrite(old, false);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p[5], 0x33);  // a copy of the contents
  std::memset(p, 0x44, kVirtualB);
  ASSERT_EQ(vm->UnlockHandleForWrite(&idx, p, true), 0);
  EXPECT_NE(idx, old);
  EXPECT_EQ(Bytes(idx), 0x44);
  EXPECT_EQ(Bytes(old), 0x33);
  EXPECT_EQ(vm->GetInUseCount(), 2);
  // The old handle has one use left: a second free releases it.
  EXPECT_EQ(vm->FreeHandle(old), 0);
  EXPECT_EQ(vm->FreeHandle(old), RAVZ_MV_ERR_HANDLE);
}

TEST_F(MemVirtualTest, NewHandleWidensByGroupsUpToCapacity) {
  Open(2, 2, 3, 7);
  std::vector<int32_t> got;
  for (int32_t h; (h = vm->NewHandle()) >= 0;) got.push_back(h);
  EXPECT_EQ(got, (std::vector<int32_t>{0, 1, 2, 3, 4, 5, 6}));
  EXPECT_EQ(vm->GetCount(), 7);
  EXPECT_EQ(vm->NewHandle(), RAVZ_MV_ERR_NO_HANDLE);

  RavZMemVirtual* fixed = pool.NewMemVirtual(1, dir.file("g0").c_str(), nullptr, 0, 10);
  ASSERT_NE(fixed, nullptr);
  EXPECT_EQ(fixed->NewHandle(), 0);
  EXPECT_EQ(fixed->NewHandle(), RAVZ_MV_ERR_NO_HANDLE);
}

// The engine's section may grow to hundreds of thousands of handles; only
// those in use may cost memory.  Eight million handles written at creation
// would make hundreds of MiB resident.
TEST_F(MemVirtualTest, HandlesBeyondTheCountCostNoMemory) {
  auto residentMiB = [] {
    long pages = 0, resident = 0;
    std::ifstream("/proc/self/statm") >> pages >> resident;
    return static_cast<double>(resident) * 4096.0 / (1 << 20);
  };
  ASSERT_EQ(pool.Open(kVirtualB, 4, nullptr), 0);
  const double before = residentMiB();
  vm = pool.NewMemVirtual(2, dir.file("wide").c_str(), &io, 1024, 8 << 20);
  ASSERT_NE(vm, nullptr);
  EXPECT_LT(residentMiB() - before, 32.0);
  // Handles still widen by groups past the first count and keep their bytes.
  std::vector<int32_t> h;
  for (int i = 0; i < 3; ++i) h.push_back(NewFilled(static_cast<unsigned char>(0x31 + i)));
  EXPECT_EQ(vm->GetCount(), 1026);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(Bytes(h[i]), 0x31 + i);
}

TEST_F(MemVirtualTest, CreateRefusesAnExistingSwapFile) {
  Open(2);
  { std::ofstream(dir.file("taken.vm0")) << "data"; }
  RavZMemVirtual other(&pool);
  EXPECT_EQ(other.Create(2, dir.file("taken").c_str(), nullptr, 4, 4), RAVZ_MV_ERR_EXISTS);
  EXPECT_EQ(pool.NewMemVirtual(2, dir.file("taken").c_str(), nullptr, 4, 4), nullptr);
  std::ifstream in(dir.file("taken.vm0"));
  std::string text;
  in >> text;
  EXPECT_EQ(text, "data");
}

TEST_F(MemVirtualTest, FreeingTheLastGroupShrinksByWholeGroups) {
  Open(16, 16, 2, 64);
  io.allowShrink = true;
  std::vector<int32_t> h;
  for (int i = 0; i < 6; ++i) h.push_back(NewFilled(static_cast<unsigned char>(i)));
  vm->FlushDirty(-1);  // slots 0..5: the file holds three groups of 2
  io.sizeRequests.clear();
  const int64_t gb = 2 * kVirtualB;
  ASSERT_EQ(io.GetSize(), 3 * gb);

  // Freeing a slot outside the last group asks nothing.
  ASSERT_EQ(vm->FreeHandle(h[0]), 0);
  EXPECT_TRUE(io.sizeRequests.empty());
  // Freeing slot 5 leaves 4 used in the last group: nothing either.
  ASSERT_EQ(vm->FreeHandle(h[5]), 0);
  EXPECT_TRUE(io.sizeRequests.empty());
  ASSERT_EQ(vm->FreeHandle(h[4]), 0);
  EXPECT_EQ(io.sizeRequests, std::vector<int64_t>{2 * gb});
  // Freeing everything never asks for less than one group.
  for (int i = 1; i < 4; ++i) ASSERT_EQ(vm->FreeHandle(h[i]), 0);
  for (int64_t s : io.sizeRequests) EXPECT_GE(s, gb);
  EXPECT_EQ(io.sizeRequests.back(), gb);
}

TEST_F(MemVirtualTest, MergeKeepsTheHandleWithMoreUsers) {
  Open(8);
  const int32_t a = NewFilled(0x55);
  const int32_t b = NewFilled(0x55);
  const int32_t c = NewFilled(0x66);
  vm->AddRefHandle(a);
  vm->AddRefHandle(a);
  RecordingRemap remap;
  EXPECT_EQ(vm->MergeIfEqual(a, a, false, &remap), a);
  EXPECT_EQ(vm->MergeIfEqual(a, c, true, &remap), RAVZ_MV_ERR_DIFFERENT);
  EXPECT_EQ(vm->MergeIfEqual(a, 50, true, &remap), RAVZ_MV_ERR_HANDLE);
  EXPECT_EQ(vm->MergeIfEqual(b, a, true, &remap), a);
  EXPECT_EQ(remap.pairs, (std::vector<std::pair<int32_t, int32_t>>{{b, a}}));
  EXPECT_EQ(vm->GetInUseCount(), 2);  // b is free
  EXPECT_EQ(vm->LockHandle(b), nullptr);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(vm->FreeHandle(a), 0);  // 3 + 1 uses
  EXPECT_EQ(vm->FreeHandle(a), RAVZ_MV_ERR_HANDLE);
}

TEST_F(MemVirtualTest, MergeNeverFreesOrSharesLockedMemory) {
  Open(8);
  const int32_t a = NewFilled(0x55);
  const int32_t b = NewFilled(0x55);
  // A read-locked block with one use survives even where the other would.
  const unsigned char* pa = vm->LockHandle(a);
  ASSERT_NE(pa, nullptr);
  EXPECT_EQ(vm->MergeIfEqual(b, a, false, nullptr), a);  // b free, a has 2 uses
  const int32_t c = NewFilled(0x55);
  const unsigned char* pc = vm->LockHandle(c);
  ASSERT_NE(pc, nullptr);
  EXPECT_NE(pc, pa);
  // Locked blocks that would both lose their last use stay apart.
  ASSERT_EQ(vm->FreeHandle(a), 0);
  EXPECT_EQ(vm->MergeIfEqual(a, c, false, nullptr), RAVZ_MV_ERR_DIFFERENT);
  EXPECT_EQ(vm->UnlockHandle(a), 0);
  EXPECT_EQ(vm->UnlockHandle(c), 0);
  // A block written in place is neither freed nor shared.
  unsigned char* pw = vm->LockHandleForWrite(c, false);
  ASSERT_EQ(pw, vm->LockHandle(c));
  ASSERT_EQ(vm->UnlockHandle(c), 0);
  EXPECT_EQ(vm->MergeIfEqual(a, c, false, nullptr), RAVZ_MV_ERR_DIFFERENT);
  EXPECT_EQ(vm->MergeIfEqual(c, a, false, nullptr), RAVZ_MV_ERR_DIFFERENT);
  int32_t hc = c;
  EXPECT_EQ(vm->UnlockHandleForWrite(&hc, pw, false), 0);
  EXPECT_EQ(vm->MergeIfEqual(a, c, false, nullptr), c);
  EXPECT_EQ(vm->GetInUseCount(), 1);
}

TEST_F(MemVirtualTest, ChecksumIsCachedUntilNewContents) {
  Open(4);
  int32_t h = NewFilled(0);
  EXPECT_EQ(vm->GetChecksum(h, false, false), 0);
  EXPECT_EQ(vm->GetChecksum(h, true, false), 1);  // xor 0 is reported as 1
  unsigned char* p = vm->LockHandleForWrite(h, false);
  p[0] = 0x0F;
  EXPECT_EQ(vm->GetChecksum(h, false, false), 1);
  ASSERT_EQ(vm->UnlockHandleForWrite(&h, p, true), 0);
  EXPECT_EQ(vm->GetChecksum(h, true, false), 0x0F);
}

TEST_F(MemVirtualTest, MaintainCompactsTheSwapFile) {
  Open(20, 20, 2, 64);
  std::vector<int32_t> h;
  for (int i = 0; i < 8; ++i) h.push_back(NewFilled(static_cast<unsigned char>(0x10 + i)));
  vm->FlushDirty(-1);
  EXPECT_EQ(vm->Maintain(), 1);  // dense: nothing to do
  for (int i = 0; i < 6; ++i) ASSERT_EQ(vm->FreeHandle(h[i]), 0);  // slots 6, 7 stay
  // Handle 6 swapped out, handle 7 resident and clean.
  std::vector<unsigned char*> taken;
  for (unsigned char* b; (b = pool.GetBlock(false)) != nullptr;) taken.push_back(b);
  ASSERT_NE(vm->LockHandle(h[7]), nullptr);
  ASSERT_EQ(vm->UnlockHandle(h[7]), 0);
  unsigned char* victim = pool.GetBlock(true);
  ASSERT_NE(victim, nullptr);
  EXPECT_TRUE(vm->IsSwappedOut(h[6]));
  for (unsigned char* b : taken) pool.FreeBlock(b);
  pool.FreeBlock(victim);

  io.sizeRequests.clear();
  EXPECT_EQ(vm->Maintain(), RAVZ_MV_ERR_SET_SIZE);  // the C-runtime file refuses to shrink
  EXPECT_EQ(io.sizeRequests, std::vector<int64_t>{2 * kVirtualB});
  EXPECT_LT(vm->GetHandleSlot(h[6]), 2);
  EXPECT_LT(vm->GetHandleSlot(h[7]), 2);
  EXPECT_EQ(vm->GetDirtyCount(), 2);
  vm->FlushDirty(-1);
  EXPECT_EQ(Bytes(h[6]), 0x16);
  EXPECT_EQ(Bytes(h[7]), 0x17);
}

// A failed read-back hands out nothing and leaves the handle as it was.
TEST_F(MemVirtualTest, FailedReadBackAnswersNull) {
  Open(1);
  const int32_t a = NewFilled(0x71);
  const int32_t b = NewFilled(0x72);  // evicts a (written back)
  ASSERT_TRUE(vm->IsSwappedOut(a));
  vm->FlushDirty(-1);
  io.failReads = 1;
  EXPECT_EQ(vm->LockHandle(a), nullptr);
  EXPECT_TRUE(vm->IsSwappedOut(a));
  EXPECT_EQ(vm->UnlockHandle(a), RAVZ_MV_ERR_HANDLE);  // not counted as locked
  EXPECT_TRUE(vm->IsSwappedOut(b));                    // b gave its block, which went back
  EXPECT_EQ(pool.GetUsedBlocks(), 0);
  io.failReads = 1;
  EXPECT_EQ(vm->LockHandleForWrite(a, false), nullptr);
  io.failReads = 1;
  EXPECT_EQ(vm->Prefetch(-1), 1);  // a fails and is skipped, b is read
  EXPECT_TRUE(vm->IsSwappedOut(a));
  EXPECT_FALSE(vm->IsSwappedOut(b));
  EXPECT_EQ(Bytes(a), 0x71);
  EXPECT_EQ(Bytes(b), 0x72);

  // No block at all: the same.
  const unsigned char* pa = vm->LockHandle(a);
  ASSERT_NE(pa, nullptr);
  EXPECT_EQ(vm->LockHandle(b), nullptr);
  EXPECT_EQ(vm->UnlockHandle(b), RAVZ_MV_ERR_HANDLE);
  EXPECT_EQ(vm->UnlockHandle(a), 0);
}

TEST_F(MemVirtualTest, MergeHoldsBothLocksWhileComparing) {
  Open(1);
  const int32_t a = NewFilled(0x5A);
  const int32_t b = NewFilled(0x5A);
  // One block: both cannot be resident at once, so the comparison cannot be
  // made and nothing is merged.
  EXPECT_EQ(vm->GetChecksum(a, true, true), vm->GetChecksum(b, true, true));
  RecordingRemap remap;
  EXPECT_EQ(vm->MergeIfEqual(a, b, true, &remap), RAVZ_MV_ERR_DIFFERENT);
  EXPECT_TRUE(remap.pairs.empty());
  EXPECT_EQ(vm->GetInUseCount(), 2);
  EXPECT_EQ(Bytes(a), 0x5A);
  EXPECT_EQ(Bytes(b), 0x5A);
}

// Four threads, one object each, one small pool: every read sees the
// thread's own bytes, and nothing deadlocks.
TEST(RavZMemVirtualStress, ThreadsEvictingEachOtherKeepTheirBytes) {
  RavTestTempDir dir;
  RavZMemVirtualPool pool;
  ASSERT_EQ(pool.Open(kVirtualB, 6, nullptr), 0);
  constexpr int kThreads = 4;
  RavZMemVirtual* vms[kThreads];
  for (int t = 0; t < kThreads; ++t) {
    vms[t] = pool.NewMemVirtual(8, dir.file("t" + std::to_string(t)).c_str(), nullptr, 4, 32);
    ASSERT_NE(vms[t], nullptr);
  }
  std::atomic<int> failures{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      RavZMemVirtual* vm = vms[t];
      std::mt19937 rng(1234u + static_cast<unsigned>(t));
      std::vector<std::pair<int32_t, unsigned char>> live;
      for (int step = 0; step < 1500; ++step) {
        const unsigned op = rng() % 6;
        if (op == 0 || live.empty()) {
          if (live.size() >= 16) continue;
          int32_t h = vm->NewHandle();
          if (h < 0) continue;
          unsigned char* p = vm->LockHandleForWrite(h, false);
          if (p == nullptr) {
            vm->FreeHandle(h);
            continue;
          }
          const auto v = static_cast<unsigned char>(rng());
          std::memset(p, v, kVirtualB);
          if (vm->UnlockHandleForWrite(&h, p, true) != 0) ++failures;
          live.emplace_back(h, v);
        } else if (op == 1) {
          auto& [h, v] = live[rng() % live.size()];
          const unsigned char* p = vm->LockHandle(h);
          if (p == nullptr) continue;  // every block locked elsewhere: allowed
          if (p[0] != v || p[kVirtualB - 1] != v) ++failures;
          vm->UnlockHandle(h);
        } else if (op == 2) {
          auto& [h, v] = live[rng() % live.size()];
          unsigned char* p = vm->LockHandleForWrite(h, false);
          if (p == nullptr) continue;
          if (p[kVirtualB / 2] != v) ++failures;
          v = static_cast<unsigned char>(v + 1);
          std::memset(p, v, kVirtualB);
          if (vm->UnlockHandleForWrite(&h, p, true) != 0) ++failures;
        } else if (op == 4) {
          vm->FlushDirty(2);
          vm->Prefetch(1);
        } else {
          const size_t i = rng() % live.size();
          if (vm->FreeHandle(live[i].first) != 0) ++failures;
          live.erase(live.begin() + static_cast<std::ptrdiff_t>(i));
        }
      }
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(failures.load(), 0);
  EXPECT_EQ(pool.Close(), 0);
}

}  // namespace
