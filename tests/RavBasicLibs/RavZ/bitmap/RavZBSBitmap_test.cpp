/*
 * Exercises bitmap surfaces inside a layer: which elements a render emits, when pixels go through
 * the scaled cache, hit testing, and the sharing of plane images. Surfaces are pushed bottom
 * first, and the upper one passes down what it leaves uncovered. The cache tests depend on order:
 * a render marks the cache as in use, and FreeCache or a purge of the section drops it only once
 * EndInteraction has been called. Two small subclasses record the calls that reach them.
 */
#include "RavZ/bitmap/RavZBSBitmap.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "LayerTestFixture.h"
#include "RavZ/bitmap/RavZBSLayerImage.h"
#include "RavZ/bitmap/RavZLayer.h"
#include "RavZ/foundation/RavZImageFileIOLayerInfo.h"
#include "RavZ/foundation/RavZRectList.h"

namespace {

// Counts (and can fail) the scaling of the render cache.
class CountingBitmap : public RavZBSBitmap {
 public:
  using RavZBSBitmap::RavZBSBitmap;
  // The rectangle is recorded before the failure check, so refused calls count as well. A nonzero
  // fail is returned with the target untouched.
  int16_t StretchTransfer(RavZTccb* source, RavZTccb* target, const RavZRect& rect, const RavZZoomMapping& mapping,
                          int32_t interpolation) override {
    rects.push_back(rect);
    if (fail != 0) return fail;
    return RavZBSBitmap::StretchTransfer(source, target, rect, mapping, interpolation);
  }
  std::vector<RavZRect> rects;
  int16_t fail = 0;
};

// Records what a hit test below was asked.
class SpySurface : public RavZBSBase {
 public:
  // Leaves the counters alone, so a test sees just the hits of the surface above. A null list is
  // recorded as a default rectangle.
  int16_t HitTest(int32_t*, int32_t*, RavZRectList* list, uint8_t, const RavZZoomMapping*,
                  const RavZRect*) override {
    asked.push_back(list ? RavZRectListGetBounds(*list) : RavZRect());
    return 0;
  }
  std::vector<RavZRect> asked;
};

class BitmapTest : public LayerFixture {
 public:
  // The surface goes into the layer on top; returns it.
  template <class T = RavZBSBitmap>
  T* Push(RavZLayer& layer, T* s) {
    // The layer takes over the surface, so the tests do not delete what they push, and the
    // returned pointer is good only while the layer lives. EXPECT is used because ASSERT cannot
    // return from a function that has a result.
    EXPECT_EQ(layer.InsertSurface(s, RAVZ_LAYER_LAST, nullptr, nullptr, false, nullptr), 0);
    return s;
  }
};

TEST_F(BitmapTest, OpaqueSurfaceOverTheRequestIsOneElementWithoutBlend) {
  RavZLayer layer;
  Push(layer, new RavZBSBitmap(Image(RavZRect(0, 0, 300, 300))));
  RavZBSBitmap* top = Push(layer, new RavZBSBitmap(Image(RavZRect(0, 0, 256, 256))));
  RavZBSRenderingResult r;
  ASSERT_EQ(layer.Render(&r, RavZRect(10, 10, 50, 60), nullptr, 1), 0);
  ASSERT_EQ(r.GetCount(), 1);
  const RavZBSRenderingResultElement* e = r.GetElement(0);
  EXPECT_EQ(e->m_rect, RavZRect(10, 10, 50, 60));
  EXPECT_EQ(e->m_count, 1);
  EXPECT_EQ(e->m_images[0], top->GetPlaneImage(0));
  EXPECT_EQ(e->m_blends[0], nullptr);
  EXPECT_EQ(e->m_classIds[0], RAVZ_BS_CLASS_BITMAP);
}

TEST_F(BitmapTest, TransparentSurfaceOverNothingAddsItselfOnTheBackground) {
  RavZLayer layer;
  RavZBSBitmap* s = Push(layer, new RavZBSBitmap(Image(RavZRect(0, 0, 64, 64))));
  s->SetTransparent(1);
  RavZBSRenderingResult r;
  ASSERT_EQ(layer.Render(&r, RavZRect(0, 0, 64, 64), nullptr, 1), 0);
  ASSERT_EQ(r.GetCount(), 1);
  const RavZBSRenderingResultElement* e = r.GetElement(0);
  // Slot 0 stands for the background and has no image; slot 1 is the surface with its own blend.
  ASSERT_EQ(e->m_count, 2);
  EXPECT_EQ(e->m_images[0], nullptr);
  EXPECT_EQ(e->m_images[1], s->GetPlaneImage(0));
  EXPECT_EQ(e->m_blends[1], s->GetBlendSetting());
}

TEST_F(BitmapTest, WiderRequestGetsTheFourBandsFromBelow) {
  RavZLayer layer;
  RavZBSBitmap* bottom = Push(layer, new RavZBSBitmap(Image(RavZRect(0, 0, 400, 400))));
  Push(layer, new RavZBSBitmap(Image(RavZRect(100, 100, 200, 200))));
  RavZBSRenderingResult r;
  ASSERT_EQ(layer.Render(&r, RavZRect(0, 0, 300, 300), nullptr, 1), 0);
  ASSERT_EQ(r.GetCount(), 5);
  // The top surface comes first, then what is left around it: a full-width band above, the left
  // and right pieces at the height of the hole, and a full-width band below. They do not overlap
  // and fill the request: 10000 + 30000 + 10000 + 10000 + 30000 = 300 * 300 pixels.
  const RavZRect want[] = {RavZRect(100, 100, 200, 200), RavZRect(0, 0, 300, 100), RavZRect(0, 100, 100, 200),
                           RavZRect(200, 100, 300, 200), RavZRect(0, 200, 300, 300)};
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(r.GetElement(i)->m_rect, want[i]) << i;
    if (i > 0) {
      EXPECT_EQ(r.GetElement(i)->m_images[0], bottom->GetPlaneImage(0)) << i;
    }
  }
}

TEST_F(BitmapTest, CacheIsUsedOnlyAwayFromScaleOne) {
  RavZLayer layer;
  auto* s = Push(layer, new CountingBitmap(Image(RavZRect(0, 0, 512, 512))));
  s->EnableCache();
  RavZBSRenderingResult r;
  ASSERT_EQ(layer.Render(&r, RavZRect(10, 10, 20, 20), nullptr, 1), 0);
  EXPECT_EQ(s->GetCacheBuffer(), nullptr);
  EXPECT_TRUE(s->rects.empty());

  s->SetZoom(RavZZoomMapping(0.5, RavZVector2(0, 0)), nullptr);
  RavZBSRenderingResult r2;
  ASSERT_EQ(layer.Render(&r2, RavZRect(10, 10, 20, 20), nullptr, 1), 0);
  ASSERT_NE(s->GetCacheBuffer(), nullptr);
  ASSERT_EQ(s->rects.size(), 1u);
  // Ten by ten pixels were asked for, but a whole 128-pixel tile is scaled, so that nearby
  // requests find it ready.
  EXPECT_EQ(s->rects[0], RavZRect(0, 0, 128, 128));
  const RavZBSRenderingResultElement* e = r2.GetElement(0);
  EXPECT_EQ(e->m_images[0], s->GetCacheBuffer());
  // The cached pixels are scaled already. The element therefore carries a scale of one; the
  // surface's 0.5 would shrink them twice.
  EXPECT_EQ(e->m_zooms[0].GetFixedScale(), 0x10000);
  // The cache holds the scaled pixels.
  std::vector<uint8_t> px(4);
  ASSERT_EQ(s->GetCacheBuffer()->GetPixel(100, 100, px.data()), 0);
  EXPECT_EQ(px, (std::vector<uint8_t>{10, 20, 30, 255}));

  RavZBSRenderingResult r3;
  ASSERT_EQ(layer.Render(&r3, RavZRect(40, 50, 120, 100), nullptr, 1), 0);
  // The request lies inside the 128-pixel square filled before, so nothing is scaled again.
  EXPECT_EQ(s->rects.size(), 1u);
  // Interpolation 0 never uses the cache.
  RavZBSRenderingResult r4;
  ASSERT_EQ(layer.Render(&r4, RavZRect(130, 130, 140, 140), nullptr, 0), 0);
  EXPECT_EQ(r4.GetElement(0)->m_images[0], s->GetPlaneImage(0));
}

TEST_F(BitmapTest, CacheInUseSurvivesFreeCacheUntilTheInteractionEnds) {
  RavZLayer layer;
  auto* s = Push(layer, new CountingBitmap(Image(RavZRect(0, 0, 512, 512))));
  s->EnableCache();
  s->SetZoom(RavZZoomMapping(0.5, RavZVector2(0, 0)), nullptr);
  layer.BeginInteraction(1);
  RavZBSRenderingResult r;
  ASSERT_EQ(layer.Render(&r, RavZRect(0, 0, 10, 10), nullptr, 1), 0);
  RavZTccb* cache = s->GetCacheBuffer();
  ASSERT_NE(cache, nullptr);
  // The answer 1 means the cache is in use and was kept; after EndInteraction the same call
  // returns 0 and frees it.
  EXPECT_EQ(s->FreeCache(), 1);
  EXPECT_EQ(s->GetCacheBuffer(), cache);
  // Same current plane: nothing changes.
  EXPECT_EQ(s->SetCurrentPlane(0), 0);
  EXPECT_EQ(s->GetCacheBuffer(), cache);

  layer.EndInteraction();
  EXPECT_FALSE(s->IsCacheInUse());
  // Another zoom frees the cache and fills a new one.
  RavZZoomMapping quarter(0.5, RavZVector2(0, 0));
  RavZBSRenderingResult r2;
  ASSERT_EQ(layer.Render(&r2, RavZRect(0, 0, 10, 10), &quarter, 1), 0);
  EXPECT_EQ(s->rects.size(), 2u);
  // One entry, because the coverage of the old scale went away with the old cache.
  EXPECT_EQ(s->GetCacheCoverageCount(), 1);
  layer.EndInteraction();
  EXPECT_EQ(s->FreeCache(), 0);
  EXPECT_EQ(s->GetCacheBuffer(), nullptr);
}

TEST_F(BitmapTest, FailedScalingEndsTheRenderAndAddsNoCoverage) {
  RavZLayer layer;
  auto* s = Push(layer, new CountingBitmap(Image(RavZRect(0, 0, 512, 512))));
  s->EnableCache();
  s->SetZoom(RavZZoomMapping(0.5, RavZVector2(0, 0)), nullptr);
  s->fail = -10402;
  RavZBSRenderingResult r;
  EXPECT_EQ(layer.Render(&r, RavZRect(0, 0, 10, 10), nullptr, 1), -10402);
  // A tile whose scaling failed holds no usable pixels. Listed as covered, it would be taken as
  // ready by the next render.
  EXPECT_EQ(s->GetCacheCoverageCount(), 0);
}

// A surface destroyed while its cache is in use leaves no callback that
// names it: a purge afterwards touches nothing freed (ASan).
TEST_F(BitmapTest, DestroyingACacheInUseLeavesNoCallbackBehind) {
  // Taken before the first image exists, so the last check catches a buffer or cache that outlives
  // the layer.
  const int32_t before = InUse();
  {
    RavZLayer layer;
    auto* s = Push(layer, new RavZBSBitmap(Image(RavZRect(0, 0, 512, 512))));
    s->EnableCache();
    s->SetZoom(RavZZoomMapping(0.5, RavZVector2(0, 0)), nullptr);
    RavZBSRenderingResult r;
    ASSERT_EQ(layer.Render(&r, RavZRect(0, 0, 200, 200), nullptr, 1), 0);
    // No EndInteraction follows on purpose: the layer must go out of scope with the cache still in
    // use.
    ASSERT_TRUE(s->IsCacheInUse());
  }
  EXPECT_EQ(section->PurgeByCallbacks(), 1);
  EXPECT_EQ(InUse(), before);
}

TEST_F(BitmapTest, ReleaseCallbackFreesAnIdleCache) {
  RavZLayer layer;
  auto* s = Push(layer, new RavZBSBitmap(Image(RavZRect(0, 0, 512, 512))));
  s->EnableCache();
  s->SetZoom(RavZZoomMapping(0.5, RavZVector2(0, 0)), nullptr);
  RavZBSRenderingResult r;
  ASSERT_EQ(layer.Render(&r, RavZRect(0, 0, 10, 10), nullptr, 1), 0);
  EXPECT_EQ(section->PurgeByCallbacks(), 1);  // in use: refused
  EXPECT_NE(s->GetCacheBuffer(), nullptr);
  layer.EndInteraction();
  EXPECT_EQ(section->PurgeByCallbacks(), 0);
  EXPECT_EQ(s->GetCacheBuffer(), nullptr);
}

// The section purges from another thread while this one renders through
// the cache (run under a thread sanitizer by hand).
TEST_F(BitmapTest, PurgeOnAnotherThreadWhileRendering) {
  RavZLayer layer;
  auto* s = Push(layer, new RavZBSBitmap(Image(RavZRect(0, 0, 1024, 1024))));
  s->EnableCache();
  s->SetZoom(RavZZoomMapping(0.5, RavZVector2(0, 0)), nullptr);
  std::atomic<bool> stop{false};
  // The loop purges without a pause, so a purge can fall at any point of a render.
  std::thread purger([&] {
    while (!stop.load()) section->PurgeByCallbacks();
  });
  for (int i = 0; i < 40; ++i) {
    RavZBSRenderingResult r;
    ASSERT_EQ(layer.Render(&r, RavZRect(i * 10, i * 10, i * 10 + 100, i * 10 + 100), nullptr, 1), 0);
    // Leaves the cache idle between rounds, which gives the purger its chance to free it; a later
    // round may then have to build it anew.
    layer.EndInteraction();
  }
  stop = true;
  // The purger refers to stop and to callbacks of the surface, so it has to end before either is
  // destroyed.
  purger.join();
}

TEST_F(BitmapTest, HitTestByPixelAlphaAndByCover) {
  RavZLayer layer;
  auto* spy = Push(layer, new SpySurface);
  RavZTccb* img = Image(RavZRect(0, 0, 64, 64), {1, 2, 3, 0});
  // Pixel (5, 5) is the only one with a nonzero alpha.
  Fill(img, RavZRect(5, 5, 6, 6), {1, 2, 3, 128});
  auto* top = Push(layer, new RavZBSBitmap(img));
  top->SetTransparent(1);
  // -9 is no index a surface can have, so a slot that was never written shows up.
  int32_t indices[4] = {-9, -9, -9, -9};
  int32_t count = 0;
  RavZRectList one(RavZRect(5, 5, 6, 6));
  ASSERT_EQ(top->HitTest(indices, &count, &one, 1, nullptr, nullptr), 0);
  EXPECT_EQ(count, 1);
  // The index is the place in the layer: spy was pushed first and is 0, top is 1.
  EXPECT_EQ(indices[0], 1);
  ASSERT_EQ(spy->asked.size(), 1u);
  // A transparent surface hides nothing, so the request goes down whole even after a hit.
  EXPECT_EQ(spy->asked[0], RavZRect(5, 5, 6, 6));

  // Alpha 0: a miss, passed down as it was.
  count = 0;
  RavZRectList clear(RavZRect(7, 7, 8, 8));
  ASSERT_EQ(top->HitTest(indices, &count, &clear, 1, nullptr, nullptr), 0);
  EXPECT_EQ(count, 0);
  EXPECT_EQ(spy->asked.size(), 2u);

  // Opaque: the list below loses the surface's rectangle.
  top->SetTransparent(0);
  count = 0;
  RavZRectList wide(RavZRect(0, 0, 100, 64));
  ASSERT_EQ(top->HitTest(indices, &count, &wide, 1, nullptr, nullptr), 0);
  EXPECT_EQ(count, 1);
  ASSERT_EQ(spy->asked.size(), 3u);
  EXPECT_EQ(spy->asked[2], RavZRect(64, 0, 100, 64));
}

TEST_F(BitmapTest, WritingAPlaneUnsharesItsHolder) {
  RavZTccb* img = Image(RavZRect(0, 0, 32, 32));
  RavZBSBitmap a(img);
  RavZBSBase* b = a.Clone();
  ASSERT_EQ(RavZBSCastBitmap(b)->GetPlaneHolder(0), a.GetPlaneHolder(0));
  // Clone shares the plane holder and adds a reference to it.
  EXPECT_EQ(a.GetPlaneHolder(0)->GetCount(), 2);
  // Asking to write while the holder is shared gives a its own holder with a copy of the image.
  // The clone keeps the old one, which is back to one owner, so writes to a cannot show in b.
  RavZTccb* mine = a.GetPlaneImageForWrite(0);
  ASSERT_NE(mine, nullptr);
  EXPECT_NE(mine, img);
  EXPECT_NE(a.GetPlaneHolder(0), RavZBSCastBitmap(b)->GetPlaneHolder(0));
  EXPECT_EQ(RavZBSCastBitmap(b)->GetPlaneHolder(0)->GetCount(), 1);
  // Sharing finds the two equal again.
  EXPECT_EQ(a.ShareImages(b, 0, nullptr), 0);
  EXPECT_EQ(a.GetPlaneHolder(0), RavZBSCastBitmap(b)->GetPlaneHolder(0));
  // The clone was never put into a layer, so the test has to delete it.
  delete b;
}

TEST_F(BitmapTest, StorageKindTwoAsksForReencodingOnlyForMoreQuality) {
  RavZBSBitmap s(Image(RavZRect(0, 0, 8, 8)));
  RavZImageFileIOLayerInfo q75, q90;
  RavZLayerInfoSetQuality(&q75, 75);
  RavZLayerInfoSetQuality(&q90, 90);
  s.SetStorageKind(2, &q75);
  EXPECT_TRUE(s.GetReencodeFlag());  // the kind was not 2 before
  s.SetStorageKind(2, &q75);
  // The flag is set afresh by each call: equal quality clears it, going from 75 to 90 sets it, and
  // kind 1 clears it again.
  EXPECT_FALSE(s.GetReencodeFlag());
  s.SetStorageKind(2, &q90);
  EXPECT_TRUE(s.GetReencodeFlag());
  s.SetStorageKind(1, nullptr);
  EXPECT_FALSE(s.GetReencodeFlag());
}

}  // namespace
