/*
 * Exercises a preview surface's block cache with a fake renderer that logs the rectangles it is
 * asked for, so a cache hit shows as an unchanged length of that log. Requests enter through
 * MakeUpCache, FindCacheImage or UpdateCache, which call back into GetCacheImage for areas not yet
 * cached. Two tests also attach a cache manager that finds elements by key; for that the manager,
 * the key and the flag that enables keys are set before UpdateCache. UpdateCache answers -1 until
 * the render flag is set. The sleep and log hooks are global, so the fixture clears them after
 * each test.
 */
#include "RavZ/bitmap/RavZBSPreviewBase.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "LayerTestFixture.h"
#include "RavZ/bitmap/RavZBSLayerImage.h"
#include "RavZ/bitmap/RavZLayer.h"
#include "RavZ/foundation/RavZDebug.h"

namespace {

// A preview over a 1000 x 1000 source whose cache mapping is the inverse of
// the display zoom's scale (cache pixels are display pixels); it renders any
// asked rectangle as one colour and records what it was asked.
class FakePreview : public RavZBSPreviewBase {
 public:
  explicit FakePreview(std::function<RavZTccb*(const RavZRect&)> make) : m_make(std::move(make)) {}
  ~FakePreview() override {
    // GetCacheImage hands out plain pointers and keeps them here, so the fake drops its images
    // only when it is destroyed itself.
    for (RavZTccb* t : m_made) RavZReleaseTccb(t);
  }
  void GetSourceRect(RavZRect* out) override { *out = RavZRect(0, 0, 1000, 1000); }
  int16_t GetCacheZoom(const RavZZoomMapping& display, RavZZoomMapping* cache) override {
    *cache = RavZZoomMapping(1.0 / display.GetScale(), RavZVector2(0, 0));
    // The reciprocal makes the two scales cancel: a display scale of 0.25 gives a cache scale of
    // 4, and their product is 1.
    return 0;
  }
  int16_t GetFinalCacheZoom(const RavZZoomMapping& display, RavZZoomMapping* cache) override {
    return GetCacheZoom(display, cache);
  }
  RavZTccb* GetCacheImage(const RavZRect& rect, RavZRect* covered, RavZProgress*) override {
    // Logged before rendering, so the tests see the exact rectangle asked for, margin included.
    asked.push_back(rect);
    RavZTccb* t = m_make(rect);
    m_made.push_back(t);
    *covered = rect;
    return t;
  }
  int16_t EndCacheUpdate() override { return 0; }
  int16_t GetCacheManKey(RavZCacheManKey* current, RavZCacheManKey* previous, RavZRect* changed) override {
    // With -1 the preview gets no key and the three outputs stay unwritten; the tests without a
    // manager run this way.
    if (!useKeys) return -1;
    *current = key;
    *previous = previousKey;
    *changed = changedRect;
    return 0;
  }

  std::vector<RavZRect> asked;
  bool useKeys = false;
  RavZCacheManKey key;
  RavZCacheManKey previousKey;
  RavZRect changedRect;

 private:
  std::function<RavZTccb*(const RavZRect&)> m_make;
  std::vector<RavZTccb*> m_made;
};

RavZCacheManKey Key(uint32_t v) {
  RavZCacheManKey k;
  k.AddInt32(v);
  return k;
}

std::vector<std::string> g_logged;
void CaptureLog(const char* text) { g_logged.emplace_back(text); }
std::atomic<int> g_sleeps{0};
void CountSleep(uint32_t) { ++g_sleeps; }

class PreviewTest : public LayerFixture {
 public:
  FakePreview* Make() {
    // The lambda captures the fixture, so the preview must not outlive the test that made it.
    return new FakePreview([this](const RavZRect& r) { return Image(r, {50, 60, 70, 255}); });
  }
  void TearDown() override {
    // Both hooks point at functions that write to globals of this file; left installed, they would
    // go on counting and logging during later tests.
    RavZBSPreviewSetSleepHook(nullptr);
    RavZDebugSetOutputHook(nullptr);
  }
};

TEST_F(PreviewTest, BlocksAre128AlignedWithA64Margin) {
  std::unique_ptr<FakePreview> p(Make());
  RavZBSPreviewCacheContainer element;
  RavZRectList list(RavZRect(100, 100, 130, 130));
  RavZRectList changed;
  const RavZZoomMapping identity;
  ASSERT_EQ(p->MakeUpCache(&element, identity, identity, &list, 1, nullptr, &changed, nullptr, false), 0);
  ASSERT_EQ(p->asked.size(), 1u);
  // 100 to 130 touches the blocks 0 to 128 and 128 to 256 on both axes. Widening 0 to 256 by 64 on
  // each side gives -64 to 320; the margin is rendered even where it lies outside the source.
  EXPECT_EQ(p->asked[0], RavZRect(-64, -64, 320, 320));
  ASSERT_TRUE(element);
  // The margin is asked for but not recorded as cached: only the whole blocks count as valid.
  EXPECT_EQ(RavZRectListGetBounds(element->m_rects), RavZRect(0, 0, 256, 256));
  EXPECT_EQ(RavZRectListGetBounds(changed), RavZRect(0, 0, 256, 256));

  RavZRectList inside(RavZRect(140, 10, 250, 200));
  // Starts at 1 so that the 0 expected below must have been written by the call.
  uint8_t needed = 1;
  ASSERT_EQ(p->MakeUpCacheIfNeeded(&element, identity, identity, &inside, 1, &needed, nullptr, nullptr), 0);
  EXPECT_EQ(needed, 0);
  ASSERT_EQ(p->MakeUpCache(&element, identity, identity, &inside, 1, nullptr, &changed, nullptr, false), 0);
  EXPECT_EQ(p->asked.size(), 1u);

  // Next to it: only the new block is asked, and copied into the element.
  RavZRectList right(RavZRect(300, 10, 310, 20));
  ASSERT_EQ(p->MakeUpCache(&element, identity, identity, &right, 1, nullptr, &changed, nullptr, false), 0);
  ASSERT_EQ(p->asked.size(), 2u);
  // 300 to 310 by 10 to 20 lies in the block 256 to 384 by 0 to 128; the margin of 64 makes it 192
  // to 448 by -64 to 192.
  EXPECT_EQ(p->asked[1], RavZRect(192, -64, 448, 192));
  // x = 350 is outside the requested 300 to 310 but inside the new block, so this shows that the
  // whole block was copied.
  EXPECT_EQ(Pixel(element->m_image.Get(), 350, 100), (std::vector<uint8_t>{50, 60, 70, 255}));
}

TEST_F(PreviewTest, FourMappingsDropTheFirst) {
  std::unique_ptr<FakePreview> p(Make());
  const double scales[] = {1.0, 0.5, 0.25, 2.0};
  for (double s : scales) {
    RavZObjContainer<RavZTccb> image;
    RavZZoomMapping zoom(s, RavZVector2(0, 0));
    RavZRectList list(RavZRect(0, 0, 10, 10));
    ASSERT_EQ(p->FindCacheImage(&image, &zoom, &list, 1), 0) << s;
    EXPECT_TRUE(image);
    // The zoom goes in as the display mapping and comes back changed: for 0.5 the cache scale is
    // 2, and the product 1.0 is 0x10000 in 16.16 fixed point.
    EXPECT_EQ(zoom.GetFixedScale(), 0x10000);  // cache pixels are display pixels
  }
  RavZBSPreviewBaseCachePair* set = p->GetCacheSet();
  // The set holds three mappings. The fourth pushes out 1.0, the oldest, and the rest move down,
  // which puts 0.5 at index 0 and 2.0 at index 2.
  EXPECT_EQ(set->FindByZoom(RavZZoomMapping(1.0, RavZVector2(0, 0))), -1);
  EXPECT_EQ(set->FindByZoom(RavZZoomMapping(0.5, RavZVector2(0, 0))), 0);
  EXPECT_EQ(set->FindByZoom(RavZZoomMapping(2.0, RavZVector2(0, 0))), 2);
  EXPECT_EQ(p->FreeCache(), 0);
  // The second call finds nothing left to free and says so with 1.
  EXPECT_EQ(p->FreeCache(), 1);
}

TEST_F(PreviewTest, UpdateCacheNeedsTheRenderFlagAndSomethingToDo) {
  std::unique_ptr<FakePreview> p(Make());
  RavZRectList list(RavZRect(10, 10, 20, 20));
  RavZRectList changed;
  EXPECT_EQ(p->UpdateCache(&list, RavZZoomMapping(), &changed, nullptr, 1), -1);
  p->SetRenderFlag(1);
  RavZRectList outside(RavZRect(2000, 2000, 2010, 2010));
  // The rectangle lies wholly outside the 1000 x 1000 source; that counts as success with nothing
  // to render, unlike the -1 for the missing flag.
  EXPECT_EQ(p->UpdateCache(&outside, RavZZoomMapping(), &changed, nullptr, 1), 0);
  EXPECT_TRUE(p->asked.empty());
}

// Each further rectangle at one mapping extends the same element.
TEST_F(PreviewTest, TwoRectanglesAtAQuarterBothStayCached) {
  std::unique_ptr<FakePreview> p(Make());
  p->SetRenderFlag(1);
  RavZRectList list;
  list.AddTail(RavZRect(0, 0, 20, 20));
  list.AddTail(RavZRect(200, 200, 220, 220));
  RavZRectList changed;
  const RavZZoomMapping quarter(0.25, RavZVector2(0, 0));
  ASSERT_EQ(p->UpdateCache(&list, quarter, &changed, nullptr, 1), 0);
  // The rectangles fall into different blocks, 0 to 128 and 128 to 256 on each axis, so each costs
  // one render.
  EXPECT_EQ(p->asked.size(), 2u);
  RavZRectList cached;
  ASSERT_EQ(p->GetCachedRects(&cached, quarter), 0);
  EXPECT_TRUE(RavZRectIsCovered(cached, RavZRect(0, 0, 20, 20)));
  EXPECT_TRUE(RavZRectIsCovered(cached, RavZRect(200, 200, 220, 220)));
  EXPECT_TRUE(RavZRectIsCovered(changed, RavZRect(200, 200, 220, 220)));

  // Rendering only looks the entry up.
  RavZLayer layer;
  // The layer takes the preview over here; from now on it is reached through GetSurface.
  ASSERT_EQ(layer.InsertSurface(p.release(), RAVZ_LAYER_LAST, nullptr, nullptr, false, nullptr), 0);
  RavZBSRenderingResult r;
  ASSERT_EQ(layer.Render(&r, RavZRect(0, 0, 20, 20), &quarter, 1), 0);
  ASSERT_EQ(r.GetCount(), 1);
  EXPECT_NE(r.GetElement(0)->m_images[0], nullptr);
  EXPECT_EQ(r.GetElement(0)->m_classIds[0], RAVZ_BS_CLASS_PREVIEW);
  auto* preview = static_cast<FakePreview*>(layer.GetSurface(0));
  // Render made the preview keep the element whose image it handed out; EndInteraction lets it go.
  EXPECT_EQ(preview->GetKeptCount(), 1);
  layer.EndInteraction();
  EXPECT_EQ(preview->GetKeptCount(), 0);
}

// A parameter change confined to a rectangle: the previous state's element
// is taken over under the new key and only that rectangle is rendered again.
TEST_F(PreviewTest, KeyChangeConfinedToARectangleRerendersOnlyIt) {
  // Declared before the preview, which is given its address, so that it is destroyed after it.
  RavZBSPreviewCacheMan manager;
  std::unique_ptr<FakePreview> p(Make());
  p->SetRenderFlag(1);
  p->SetGlobalCache(&manager);
  p->useKeys = true;
  p->key = Key(1);
  RavZRectList list(RavZRect(0, 0, 512, 512));
  RavZRectList changed;
  ASSERT_EQ(p->UpdateCache(&list, RavZZoomMapping(), &changed, nullptr, 1), 0);
  ASSERT_EQ(p->asked.size(), 1u);
  EXPECT_EQ(manager.GetCount(), 1);

  // Empties the preview's own cache, so the next update can get the old pixels only from the
  // manager, under the previous key.
  p->FreeCache();
  p->key = Key(2);
  p->previousKey = Key(1);
  p->changedRect = RavZRect(256, 256, 300, 300);
  ASSERT_EQ(p->UpdateCache(&list, RavZZoomMapping(), &changed, nullptr, 1), 0);
  ASSERT_EQ(p->asked.size(), 2u);
  // The changed rectangle is widened by the margin alone and not rounded to blocks: 256 - 64 = 192
  // and 300 + 64 = 364.
  EXPECT_EQ(p->asked[1], RavZRect(192, 192, 364, 364));
  // Still one entry: the element moved from Key(1) to Key(2) instead of being added a second time.
  EXPECT_EQ(manager.GetCount(), 1);
  RavZBSPreviewCacheContainer found;
  EXPECT_EQ(manager.Find(Key(2), &found, false, nullptr), 0);
  EXPECT_TRUE(RavZRectIsCovered(found->m_rects, RavZRect(0, 0, 512, 512)));
}

TEST_F(PreviewTest, GlobalElementHeldTooLongIsLeftAlone) {
  RavZBSPreviewCacheMan manager;
  RavZBSPreviewCacheContainer held;
  held.CreateObject();
  ASSERT_EQ(manager.Add(Key(7), held), 0);
  std::atomic<bool> locked{false}, release{false};
  std::thread holder([&] {
    // The lock is declared after the container, so it is released first, while the element is
    // still held.
    RavZBSPreviewCacheContainer mine;
    RavZObjContainerLock lock;
    manager.Lookup(Key(7), &mine, &lock, false, false, nullptr);
    locked = true;
    while (!release.load()) std::this_thread::yield();
  });
  while (!locked.load()) std::this_thread::yield();

  g_sleeps = 0;
  g_logged.clear();
  RavZBSPreviewSetSleepHook(&CountSleep);
  RavZDebugSetOutputHook(&CaptureLog);
  std::unique_ptr<FakePreview> p(Make());
  p->SetRenderFlag(1);
  p->SetGlobalCache(&manager);
  p->useKeys = true;
  p->key = Key(7);
  RavZRectList list(RavZRect(0, 0, 10, 10));
  RavZRectList changed;
  // This and the checks up to the join must not be ASSERTs: leaving early would destroy a joinable
  // thread, which ends the process.
  EXPECT_EQ(p->UpdateCache(&list, RavZZoomMapping(), &changed, nullptr, 1), 0);
  release = true;
  holder.join();
  // The counting hook replaces the real sleep, so all 300 waits pass at once and the test does not
  // depend on the clock.
  EXPECT_EQ(g_sleeps.load(), 300);
  ASSERT_EQ(g_logged.size(), 1u);
  EXPECT_NE(g_logged[0].find("フェイルセーフのために、グローバルキャッシュを使用せずに動作します。"), std::string::npos);
  // After giving up on the shared element the preview renders once into its own cache, and the
  // update still succeeds.
  EXPECT_EQ(p->asked.size(), 1u);
  RavZRectList cached;
  ASSERT_EQ(p->GetCachedRects(&cached, RavZZoomMapping()), 0);
  EXPECT_TRUE(RavZRectIsCovered(cached, RavZRect(0, 0, 10, 10)));
}

TEST_F(PreviewTest, KeptElementsAreDistinctAndBounded) {
  std::unique_ptr<FakePreview> p(Make());
  RavZBSPreviewCacheContainer one;
  one.CreateObject();
  p->KeepElement(one);
  p->KeepElement(one);
  EXPECT_EQ(p->GetKeptCount(), 1);
  // With the first element, 71 distinct ones are offered, which is enough to reach the bound.
  for (int i = 0; i < 70; ++i) {
    RavZBSPreviewCacheContainer c;
    c.CreateObject();
    p->KeepElement(c);
  }
  EXPECT_EQ(p->GetKeptCount(), RavZBSPreviewBase::kKeptMax);
  p->ReleaseKeptElements();
  EXPECT_EQ(p->GetKeptCount(), 0);
}

}  // namespace
