#include "RavZ/tccb/RavZTccbSection.h"

#include <gtest/gtest.h>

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
