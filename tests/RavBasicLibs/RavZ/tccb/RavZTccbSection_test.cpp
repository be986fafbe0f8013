#include "RavZ/tccb/RavZTccbSection.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "RavZ/foundation/RavZMemVirtual.h"
#include "RavZ/foundation/RavZObjContainer.h"
#include "RavZ/tccb/RavZDupPointerMap.h"
#include "RavZ/tccb/RavZTccbSequential.h"
#include "TccbTestFixture.h"

using TccbSectionTest = TccbFixture;

TEST_F(TccbSectionTest, ListPositions) {
  RavZTccb* a = New(4);
  EXPECT_EQ(section->CreateTccb(4, nullptr, 0, 2, 1, nullptr, -1), nullptr);
  EXPECT_EQ(section->GetTccbCount(), 1);
  RavZTccb* b = section->CreateTccb(4, nullptr, 0, 1, 1, nullptr, -1);
  ASSERT_NE(b, nullptr);
  RavZTccb* c = section->CreateTccb(4, nullptr, 0, 0, 1, nullptr, -1);  // inserted first
  EXPECT_EQ(section->GetTccb(0), c);
  EXPECT_EQ(section->GetTccb(1), a);
  EXPECT_EQ(section->GetTccb(-1), b);
  EXPECT_EQ(section->GetTccb(3), nullptr);
  EXPECT_EQ(section->ReleaseTccb(b), 0);
  RavZTccb stranger(section, 1, nullptr);
  EXPECT_EQ(section->ReleaseTccb(&stranger), RAVZ_TCCB_ERR_NOT_LISTED);
  // A new Tccb shares an existing fill block.
  RavZTccb* d = section->CreateTccb(4, nullptr, 0, -1, 1, nullptr, a->GetFillHandle());
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(d->GetFillHandle(), a->GetFillHandle());
  EXPECT_EQ(section->CreateTccb(4, nullptr, 0, -1, 1, nullptr, 4000), nullptr);
}

TEST(TccbManager, SectionSizes) {
  RavTestTempDir dir;
  RavZTccbManager mgr;
  ASSERT_EQ(mgr.InitPool(10000000, nullptr, 0, 65536), 0);
  EXPECT_EQ(mgr.InitPool(10000000, nullptr, 0, 65536), RAVZ_MV_ERR_POOL_OPEN);
  RavZTccbSection* s = mgr.CreateSection(10000000, "A", dir.path().c_str(), nullptr, 32 * 1024 * 1024);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->GetMemory()->GetCount(), 153);  // ceil(10,000,000 / 65536)
  RavZTccbSection* s2 = mgr.CreateSection(10 * 1024 * 1024, "B", dir.path().c_str(), nullptr, 32 * 1024 * 1024);
  ASSERT_NE(s2, nullptr);
  EXPECT_EQ(s2->GetMemory()->GetCount(), 160);
  EXPECT_EQ(s2->GetMemory()->GetCapacity(), 512);
  EXPECT_EQ(s2->GetMemory()->GetGroupSize(), 8);
  EXPECT_EQ(s2->GetMemory()->GetSwapFileName(), dir.path() + "/B.vm0");
  EXPECT_EQ(s2->GetTcsPath(), dir.path() + "/B.tcs");
  RavZTccbSection* s3 = mgr.CreateSection(65536, "C", dir.path().c_str(), nullptr, 0);
  ASSERT_NE(s3, nullptr);
  EXPECT_EQ(s3->GetMemory()->GetGroupSize(), 1);
  EXPECT_EQ(mgr.DeleteSection(s2), 0);
  EXPECT_EQ(mgr.DeleteSection(s2), RAVZ_TCCB_ERR_NOT_LISTED);
  EXPECT_EQ(mgr.GetSectionCount(), 2);
  EXPECT_EQ(mgr.DeleteAllSections(), 0);
}

namespace {

struct PurgeLog {
  std::vector<uint32_t> serials;
};

int16_t Refuse(void* user, RavZTccb* t) {
  static_cast<PurgeLog*>(user)->serials.push_back(t->GetSerial());
  return 1;
}

int16_t Give(void* user, RavZTccb* t) {
  static_cast<PurgeLog*>(user)->serials.push_back(t->GetSerial());
  return 0;
}

}  // namespace

TEST_F(TccbSectionTest, PurgeAsksTheOldestCallbackFirst) {
  RavZTccb* a = New(4);
  RavZTccb* b = New(4);
  EXPECT_EQ(section->PurgeByCallbacks(), 1);
  PurgeLog log;
  // b's callback is set first, so b is older although created later.
  b->SetReleaseCallback(Refuse, &log);
  a->SetReleaseCallback(Give, &log);
  EXPECT_GT(a->GetSerial(), b->GetSerial());
  EXPECT_EQ(section->PurgeByCallbacks(), 0);
  EXPECT_EQ(log.serials, (std::vector<uint32_t>{b->GetSerial(), a->GetSerial()}));
  a->SetReleaseCallback(Refuse, &log);
  log.serials.clear();
  EXPECT_EQ(section->PurgeByCallbacks(), 1);
  EXPECT_EQ(log.serials.size(), 2u);
}

namespace {

// Two callbacks, each of which must be called with its own user value: a
// purge that read a callback and a user from different registrations would
// pair them wrongly.
struct PairCheck {
  std::atomic<int> calls{0};
  std::atomic<int> mismatches{0};
};
PairCheck g_pairs;
int g_userA = 0, g_userB = 0;

int16_t RefuseA(void* user, RavZTccb*) {
  ++g_pairs.calls;
  if (user != &g_userA) ++g_pairs.mismatches;
  return 1;
}

int16_t RefuseB(void* user, RavZTccb*) {
  ++g_pairs.calls;
  if (user != &g_userB) ++g_pairs.mismatches;
  return 1;
}

}  // namespace

// One thread registers release callbacks while another purges: the purge
// sees each registration whole (callback, user and serial together).
TEST_F(TccbSectionTest, RegisteringWhilePurging) {
  RavZTccb* tccbs[3] = {New(4), New(4), New(4)};
  std::atomic<bool> done{false};
  std::atomic<int> purges{0};
  std::thread purger([&] {
    while (!done.load()) {
      EXPECT_EQ(section->PurgeByCallbacks(), 1);
      ++purges;
    }
  });
  // Registrations go on until the purger has run many times meanwhile.
  for (int i = 0; i < 3000 || purges.load() < 200; ++i) {
    RavZTccb* t = tccbs[i % 3];
    if (i & 1)
      EXPECT_EQ(t->SetReleaseCallback(RefuseA, &g_userA), 0);
    else
      EXPECT_EQ(t->SetReleaseCallback(RefuseB, &g_userB), 0);
  }
  done = true;
  purger.join();
  EXPECT_EQ(section->PurgeByCallbacks(), 1);
  EXPECT_GT(g_pairs.calls.load(), 0);
  EXPECT_EQ(g_pairs.mismatches.load(), 0);
}

TEST_F(TccbSectionTest, ContainerOutlivesTheSectionsRelease) {
  RavZObjContainer<RavZTccb> held;
  {
    RavZTccb* t = New(4);
    ASSERT_EQ(PutPixel(t, 0, 0, {1, 2, 3, 4}), 0);
    held = t;
    RavZObjContainer<RavZTccb> second(held);
    ASSERT_EQ(InUse(), 2);
    EXPECT_EQ(section->ReleaseAll(), 0);
    EXPECT_EQ(InUse(), 0);  // its blocks are back at once
    EXPECT_TRUE(t->IsOrphan());
    RavZTccbPixelBlock b;
    EXPECT_EQ(t->LockBlockRead(&b, 0, 0), RAVZ_TCCB_ERR_PIN);
    EXPECT_EQ(t->LockBlockWrite(&b, 0, 0, false), RAVZ_TCCB_ERR_PIN);
    EXPECT_EQ(t->Clone(-1, 0, nullptr), nullptr);
    EXPECT_EQ(t->OpenSequential(RavZRect(0, 0, 4, 4), false, 0, false, 17, nullptr, nullptr), nullptr);
  }
  // The section goes, then the last container frees the orphan.
  EXPECT_EQ(mgr.DeleteAllSections(), 0);
  held = nullptr;

  // A held Tccb released by its last container goes back to its section.
}

TEST(TccbContainer, LastContainerReleasesThroughTheSection) {
  RavTestTempDir dir;
  RavZTccbManager mgr;
  ASSERT_EQ(mgr.InitPool(8 * 65536, nullptr, 0, 65536), 0);
  RavZTccbSection* s = mgr.CreateSection(8 * 65536, "S", dir.path().c_str(), nullptr, 0);
  {
    RavZObjContainer<RavZTccb> c(s->CreateTccb(4, nullptr, 0, -1, 1, nullptr, -1));
    EXPECT_EQ(s->GetTccbCount(), 1);
  }
  EXPECT_EQ(s->GetTccbCount(), 0);
  EXPECT_EQ(s->GetUsedHandleCount(), 0);
}

// --- merging ---------------------------------------------------------------

namespace {

// Writes n identical private tiles in a row of tiles.
void WriteSameTiles(TccbFixture* f, RavZTccb* t, int32_t n, int32_t dy = 0) {
  for (int32_t i = 0; i < n; ++i) ASSERT_EQ(f->PutPixel(t, i * 128, dy * 128, {7, 7, 7, 7}), 0);
  // Tile locks leave the valid rectangle to their callers.
  t->ExpandValidRect(RavZRect(0, dy * 128, n * 128, dy * 128 + 128));
}

}  // namespace

using TccbMergeTest = TccbFixture;

TEST_F(TccbMergeTest, IdenticalTilesEndOnOneHandle) {
  for (int32_t n : {4, 30}) {
    RavZTccb* t = New(4);
    WriteSameTiles(this, t, n);
    ASSERT_EQ(InUse(), n + 1);
    EXPECT_EQ(t->Optimize(nullptr, false, nullptr), 0);
    EXPECT_EQ(InUse(), 2) << n;  // n - 1 blocks freed
    for (int32_t i = 1; i < n; ++i) EXPECT_EQ(t->GetBlockHandle(i, 0), t->GetBlockHandle(0, 0));
    // The merged tile is still copy-on-write: a write unshares one position.
    ASSERT_EQ(PutPixel(t, 1, 0, {1, 1, 1, 1}), 0);
    EXPECT_EQ(InUse(), 3);
    EXPECT_EQ(Pixel(t, 128, 0)[0], 7);
    t->Free();
    EXPECT_EQ(InUse(), 0) << n;  // every use was accounted for
  }
}

TEST_F(TccbMergeTest, TwoTccbsShareTheirPairedTilesAndFillBlocks) {
  RavZTccb* a = New(4, {1, 1, 1, 1});
  RavZTccb* b = New(4, {1, 1, 1, 1});
  WriteSameTiles(this, a, 3);
  WriteSameTiles(this, b, 3);
  ASSERT_EQ(InUse(), 8);
  RavZDupPointerMap map;
  for (int32_t i = 0; i < 3; ++i) ASSERT_EQ(map.Add(a->GetBlockHandle(i, 0), i), 0);
  EXPECT_EQ(a->OptimizeWith(b, nullptr, false, false, nullptr, &map), 0);
  for (int32_t i = 0; i < 3; ++i) EXPECT_EQ(a->GetBlockHandle(i, 0), b->GetBlockHandle(i, 0));
  EXPECT_EQ(a->GetFillHandle(), b->GetFillHandle());
  EXPECT_EQ(InUse(), 4);
  a->Free();
  b->Free();
  EXPECT_EQ(InUse(), 0);
}

TEST(TccbMergePaged, PagedOutTilesMergeOnlyWithTheFlag) {
  RavTestTempDir dir;
  RavZTccbManager mgr;
  ASSERT_EQ(mgr.InitPool(3 * 65536, nullptr, 0, 65536), 0);
  RavZTccbSection* s = mgr.CreateSection(16 * 65536, "S", dir.path().c_str(), nullptr, 16 * 65536);
  RavZTccb* t = s->CreateTccb(4, nullptr, 0, -1, 1, nullptr, -1);
  ASSERT_NE(t, nullptr);
  auto put = [&](int32_t tx, uint8_t v) {
    RavZTccbPixelBlock b;
    ASSERT_EQ(t->LockBlockWrite(&b, tx, 0, false), 0);
    b.m_address[0] = v;
    ASSERT_EQ(t->UnlockBlock(&b, true), 0);
  };
  put(0, 7);
  put(1, 7);
  for (int32_t i = 2; i < 6; ++i) put(i, uint8_t(i));  // pushes tiles 0 and 1 out
  t->ExpandValidRect(RavZRect(0, 0, 6 * 128, 128));
  RavZMemVirtual* vm = s->GetMemory();
  ASSERT_TRUE(vm->IsSwappedOut(t->GetBlockHandle(0, 0)));
  ASSERT_TRUE(vm->IsSwappedOut(t->GetBlockHandle(1, 0)));
  EXPECT_EQ(t->Optimize(nullptr, false, nullptr), 0);
  EXPECT_EQ(s->GetUsedHandleCount(), 7);
  EXPECT_EQ(t->Optimize(nullptr, true, nullptr), 0);
  EXPECT_EQ(s->GetUsedHandleCount(), 6);
  EXPECT_EQ(t->GetBlockHandle(0, 0), t->GetBlockHandle(1, 0));
  // A rectangle covering no written tile changes nothing.
  const RavZRect far(5000, 5000, 6000, 6000);
  EXPECT_EQ(t->Optimize(&far, true, nullptr), 0);
}

TEST_F(TccbMergeTest, OpenWriteLockKeepsItsFillUseAcrossAFillMerge) {
  // b's fill is shared with c, so it has more uses than a's and survives the
  // merge: a's fill handle is replaced while a holds a write lock on an
  // absent tile (one use of its old fill block).
  for (bool commit : {false, true}) {
    RavZTccb* a = New(4, {1, 1, 1, 1});
    RavZTccb* b = New(4, {1, 1, 1, 1});
    RavZTccb* c = section->CreateTccb(4, nullptr, 0, -1, 1, nullptr, b->GetFillHandle());
    ASSERT_NE(c, nullptr);
    const int32_t oldFill = a->GetFillHandle();
    RavZTccbPixelBlock lock;
    ASSERT_EQ(a->LockBlockWrite(&lock, 0, 0, false), 0);
    lock.m_address[0] = 5;
    EXPECT_EQ(a->OptimizeWith(b, nullptr, false, false, nullptr, nullptr), 0);
    ASSERT_NE(a->GetFillHandle(), oldFill);
    EXPECT_EQ(a->UnlockBlock(&lock, commit), 0);
    EXPECT_EQ(Pixel(a, 0, 0)[0], commit ? 5 : 1) << commit;
    EXPECT_EQ(Pixel(a, 0, 128)[0], 1);
    a->Free();
    b->Free();
    c->Free();
    EXPECT_EQ(InUse(), 0) << commit;
  }
}

TEST_F(TccbMergeTest, MergeLeavesTheMemoryOfOpenTileLocksAlone) {
  // Two equal private tiles; tile locks stay open across the merge.  With
  // equal use counts tile 1's block would survive and tile 0's be freed.
  struct Case {
    bool lock0, lock1;  // which tiles are locked
    bool write;         // write locks (in place) instead of read locks
    int32_t inUseAfter; // handles in use after the merge, fill included
  };
  const Case cases[] = {
      {true, false, false, 2},  // the read-locked block survives, uses move to it
      {false, true, false, 2},
      {true, true, false, 3},   // either merge would free a read-locked block
      {true, false, true, 3},   // a block being written is not merged
      {false, true, true, 3},
  };
  for (const Case& c : cases) {
    RavZTccb* t = New(4);
    WriteSameTiles(this, t, 2);
    ASSERT_EQ(InUse(), 3);
    RavZTccbPixelBlock locks[2];
    const bool locked[2] = {c.lock0, c.lock1};
    unsigned char* addr[2] = {nullptr, nullptr};
    for (int32_t x = 0; x < 2; ++x) {
      if (!locked[x]) continue;
      ASSERT_EQ(c.write ? t->LockBlockWrite(&locks[x], x, 0, false) : t->LockBlockRead(&locks[x], x, 0), 0);
      addr[x] = locks[x].m_address;
    }
    EXPECT_EQ(t->Optimize(nullptr, false, nullptr), 0);
    EXPECT_EQ(InUse(), c.inUseAfter) << c.lock0 << c.lock1 << c.write;
    // A new block must not be one that a lock still points to.
    RavZTccbPixelBlock other;
    ASSERT_EQ(t->LockBlockWrite(&other, 5, 0, true), 0);
    for (unsigned char* p : addr) EXPECT_NE(other.m_address, p);
    ASSERT_EQ(t->UnlockBlock(&other, false), 0);
    for (int32_t x = 0; x < 2; ++x) {
      if (!locked[x]) continue;
      EXPECT_EQ(addr[x][0], 7);
      if (c.write) addr[x][0] = 9;
      EXPECT_EQ(t->UnlockBlock(&locks[x], c.write), 0) << x;
    }
    // A write through one lock changes only its own tile.
    for (int32_t x = 0; x < 2; ++x) EXPECT_EQ(Pixel(t, x * 128, 0)[0], c.write && locked[x] ? 9 : 7) << x;
    t->Free();
    EXPECT_EQ(InUse(), 0) << c.lock0 << c.lock1 << c.write;
  }
}

TEST_F(TccbMergeTest, SharedTileWriteLockedAcrossAMergeKeepsTheUseCounts) {
  // Tiles 0-1 share one block, tiles 2-4 another of equal contents; tile 0
  // is write-locked (on a private copy) while the two groups are merged.
  RavZTccb* t = New(4);
  WriteSameTiles(this, t, 5);
  const RavZRect first(0, 0, 256, 128), rest(256, 0, 640, 128);
  ASSERT_EQ(t->Optimize(&first, false, nullptr), 0);
  ASSERT_EQ(t->Optimize(&rest, false, nullptr), 0);
  ASSERT_EQ(InUse(), 3);
  RavZTccbPixelBlock lock;
  ASSERT_EQ(t->LockBlockWrite(&lock, 0, 0, false), 0);
  EXPECT_EQ(t->Optimize(nullptr, false, nullptr), 0);
  lock.m_address[0] = 9;
  EXPECT_EQ(t->UnlockBlock(&lock, true), 0);
  for (int32_t x = 0; x < 5; ++x) EXPECT_EQ(Pixel(t, x * 128, 0)[0], x == 0 ? 9 : 7) << x;
  t->Free();
  EXPECT_EQ(InUse(), 0);
}

TEST_F(TccbSectionTest, LockOpenAcrossTheReleaseEndsWithoutTouchingTheSection) {
  // Holders must not use a Tccb its section released; a lock left open
  // across the release (or the section's deletion) ends with the pin
  // status and reaches neither the memory nor the section.
  RavZObjContainer<RavZTccb> held(New(4, {3, 3, 3, 3}));
  RavZObjContainer<RavZTccb> late;
  RavZTccbPixelBlock lock;
  ASSERT_EQ(held->LockBlockWrite(&lock, 0, 0, false), 0);
  EXPECT_EQ(section->ReleaseAll(), 0);
  EXPECT_EQ(held->UnlockBlock(&lock, true), RAVZ_TCCB_ERR_PIN);
  EXPECT_EQ(held->UnlockBlock(&lock, true), RAVZ_TCCB_ERR_NOT_LOCKED);
  ASSERT_EQ(held->LockBlockRead(&lock, 0, 0), RAVZ_TCCB_ERR_PIN);
  EXPECT_EQ(section->GetTccbCount(), 0);

  // A second section's Tccb locked across the deletion of all sections.
  RavZTccbSection* other = mgr.CreateSection(4 * kBlock, "Other", dir.path().c_str(), nullptr, 0);
  ASSERT_NE(other, nullptr);
  late = other->CreateTccb(4, nullptr, 0, -1, 1, nullptr, -1);
  ASSERT_EQ(late->LockBlockWrite(&lock, 1, 1, true), 0);
  EXPECT_EQ(mgr.DeleteAllSections(), 0);
  EXPECT_TRUE(late->IsOrphan());
  EXPECT_EQ(late->UnlockBlock(&lock, false), RAVZ_TCCB_ERR_PIN);
}

TEST_F(TccbSectionTest, ReleaseAllWaitsForAHolderInsideTheTccb) {
  // A holder reading a Tccb on another thread while the section releases
  // everything: the emptying must not pull the tile table from under it.
  for (int32_t round = 0; round < 20; ++round) {
    RavZObjContainer<RavZTccb> held(New(4));
    for (int32_t i = 0; i < 64; ++i) ASSERT_EQ(PutPixel(held.Get(), (i % 8) * 128, (i / 8) * 128, {1, 2, 3, 4}), 0);
    std::atomic<bool> started{false};
    std::thread reader([&] {
      for (int32_t k = 0; k < 4000; ++k) {
        RavZTccbPixelBlock b;
        if (held->LockBlockRead(&b, k % 8, (k / 8) % 8) == 0) held->UnlockBlock(&b, false);
        held->GetBlockHandle(k % 8, k % 7);
        started = true;
      }
    });
    while (!started) std::this_thread::yield();
    EXPECT_EQ(section->ReleaseAll(), 0);
    reader.join();
    EXPECT_TRUE(held->IsOrphan());
    EXPECT_EQ(InUse(), 0);
  }
}
