/*
 * Pulls a synthetic 64 x 64 image through the layer compositing stage and checks pixels, status
 * codes and the render lock. Chain connects a TestSource to the stage, and Document supplies the
 * layered document that SetLayers takes and PrepareLayers maps onto the image. A pass is one open,
 * one GetLine per row and one close, with the lock held by the opening thread in between. The
 * MakeTccbImage tests need no compositing stage: they turn a source's output directly into a
 * bitmap, which the test then owns and deletes.
 */
#include "RavE/pipeline/RavEISFilterLayerComposite.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <thread>
#include <vector>

#include "fastdevelop/RavFBSBitmap.h"
#include "RavZ/bitmap/RavZBSLayerDocument.h"
#include "RavZ/tccb/RavZTccb.h"
#include "RavZ/tccb/RavZTccbSequential.h"
#include "RavZ/tccb/RavZZoomMapping.h"
#include "pipeline_test_support.h"

namespace {

// Colour channels wrap at 256 while alpha stays opaque: (63, 63, 2) gives 189 + 315 + 2 = 506,
// stored as 250.
uint16_t Value(int32_t x, int32_t y, int32_t c) { return c == 3 ? 255 : static_cast<uint16_t>((x * 3 + y * 5 + c) & 0xFF); }

// The holders own the objects, and source and stage are plain pointers into them for reaching test
// hooks. stageHolder is declared after holder, so the stage is released before this struct gives
// up its hold on the source.
struct Chain {
  RavZObjContainer<RavEImageServer> holder;
  TestSource* source;
  RavZObjContainer<RavEImageServer> stageHolder;
  RavEISFilterLayerComposite* stage;
  explicit Chain(int32_t format = RAVE_PIXEL_RGBA32) {
    source = NewHeld<TestSource>(holder, format, RavZRect(0, 0, 64, 64), Value);
    stage = NewHeld<RavEISFilterLayerComposite>(stageHolder);
    stage->SetSource(holder);
  }
  // Reads the whole image through the stage.
  std::vector<uint8_t> ReadAll() {
    const RavZRect all(0, 0, 64, 64);
    std::vector<uint8_t> out(64 * 64 * 4);
    // EXPECT rather than ASSERT, because gtest's fatal assertions cannot be used in a function
    // that returns a value.
    EXPECT_EQ(stage->OpenSequentialRead(&all, nullptr), 0);
    for (int32_t y = 0; y < 64; ++y) EXPECT_EQ(stage->GetLine(out.data() + y * 64 * 4), 0);
    EXPECT_EQ(stage->CloseSequentialRead(), 0);
    return out;
  }
};

// A document of surfaces: a tiled base layer without an image (index 0)
// and the given surfaces above it; current index 0, bounds 64 x 64.
struct Document {
  RavZObjContainer<RavZBSBase> holder;
  RavZBSLayerDocument* doc = new RavZBSLayerDocument;
  RavZBSBitmap* base = new RavFBSBitmap;
  Document() {
    holder.SetObject(doc);
    Add(base);
    doc->GetLayer().SetCurrentIndex(0);
    doc->SetBounds(RavZRect(0, 0, 64, 64));
  }
  // Inserting at GetCount() appends, so the order of Add calls is the stacking order, and the
  // first surface added after construction gets index 1.
  void Add(RavZBSBase* surface) {
    RavZLayer& layer = doc->GetLayer();
    ASSERT_EQ(layer.InsertSurface(surface, layer.GetCount(), nullptr, nullptr, false, nullptr), 0);
  }
};

// An opaque solid surface of w x h placed at (x, y).
RavZBSBitmap* SolidSurface(int32_t x, int32_t y, int32_t w, int32_t h) {
  // Opaque, so that drawing replaces the image below completely and the expected colour needs no
  // blending arithmetic. The position is carried by the zoom mapping's offset, while the plane
  // image itself starts at (0, 0).
  const uint8_t px[4] = {10, 20, 30, 255};
  RavFBSBitmap* b = RavXTccbHost::NewBitmap(nullptr, 4, px, 4, 0, nullptr);
  b->GetPlaneImage(0)->ExpandValidRect(0, 0, w, h);
  b->SetZoom(RavZZoomMapping(1.0, x, y), nullptr);
  return b;
}

TEST(LayerComposite, PolicyChoosesTheBaseLayer) {
  struct Case {
    int32_t policy;
    int32_t current;
    int16_t status;
    int32_t baseIndex;
  };
  // The stack is 0 the tiled base, 1 a plain surface, 2 a bitmap. Policy -3 looks just above the
  // current layer: current 1 gives 2, while current 2 has nothing above it and current -1 names no
  // layer, so both fail. A policy of zero or more is itself an index: 2 is taken, 3 is past the
  // end and 1 is the wrong kind of surface.
  const Case cases[] = {
      {-1, 0, 0, 0}, {-2, 0, 0, 2}, {-3, 1, 0, 2}, {-3, 2, -1, -1}, {-3, -1, -1, -1},
      {2, 0, 0, 2},  {3, 0, -1, -1}, {-4, 0, -1, -1}, {1, 0, -1, -1},  // index 1 is not a tiled surface
  };
  for (const Case& k : cases) {
    Chain chain;
    Document d;
    d.Add(new RavZBSBase);
    d.Add(SolidSurface(0, 0, 8, 8));
    d.doc->SetPolicy(k.policy);
    d.doc->GetLayer().SetCurrentIndex(k.current);
    EXPECT_EQ(chain.stage->SetLayers(&d.holder), k.status) << k.policy << "/" << k.current;
    if (k.status == 0) {
      EXPECT_EQ(chain.stage->GetBaseLayer(), d.doc->GetLayer().GetSurface(k.baseIndex));
      EXPECT_EQ(chain.stage->GetDocument(), d.doc);
    } else {
      // A refused document must leave neither pointer set, so that the stage cannot go on with
      // half of it.
      EXPECT_EQ(chain.stage->GetDocument(), nullptr);
      EXPECT_EQ(chain.stage->GetBaseLayer(), nullptr);
    }
  }
  // Only layered documents are taken; null forgets the document.
  Chain chain;
  RavZObjContainer<RavZBSBase> bitmap(SolidSurface(0, 0, 4, 4));
  EXPECT_EQ(chain.stage->SetLayers(&bitmap), -1);
  Document d;
  ASSERT_EQ(chain.stage->SetLayers(&d.holder), 0);
  EXPECT_EQ(chain.stage->SetLayers(nullptr), 0);
  EXPECT_EQ(chain.stage->GetDocument(), nullptr);
}

TEST(LayerComposite, RelativeRectangleMapsTheDocument) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    RavZRectW rel;
    double scale;
    int32_t x, y;
  };
  // Document bounds 32 x 32 on a 64 x 64 image.
  const Case cases[] = {
      {RavZRectW(), 2.0, 0, 0},                           // empty: the whole valid rectangle
      {RavZRectW(0.25, 0.5, 0.75, 1.0), 1.0, 16, 32},    // a part of it
      {RavZRectW(nan, 0, 1, 1), 2.0, 0, 0},              // not finite
      {RavZRectW(0, 0, 1e12, 1), 2.0, 0, 0},             // outside int32
      {RavZRectW(0.5, 0.5, 0.501, 0.6), 2.0, 0, 0},      // empty once mapped
  };
  // The scale is the mapped width over the document's width. The full image gives 64 / 32 = 2.0 at
  // (0, 0); the part from 0.25 to 0.75 spans pixels 16 to 48, so 32 / 32 = 1.0 at (16, 32). The
  // last case runs from 32 to 32.064, which is empty in whole pixels, so it falls back to the full
  // image like the other unusable rectangles.
  for (const Case& k : cases) {
    Chain chain;
    Document d;
    RavZBSBitmap* above = SolidSurface(0, 0, 8, 8);
    d.Add(above);
    d.doc->SetBounds(RavZRect(0, 0, 32, 32));
    d.doc->SetRelativeRect(k.rel);
    ASSERT_EQ(chain.stage->SetLayers(&d.holder), 0);
    ASSERT_EQ(chain.stage->PrepareLayers(), 0);
    EXPECT_TRUE(chain.stage->AreLayersPrepared());
    RavZZoomMapping z;
    above->GetZoom(&z, nullptr);
    EXPECT_DOUBLE_EQ(z.GetScale(), k.scale) << k.rel.left << "," << k.rel.right;
    EXPECT_EQ(z.GetRoundedOffset(), RavZPoint(k.x, k.y)) << k.rel.left << "," << k.rel.right;
    d.base->GetZoom(&z, nullptr);
    EXPECT_DOUBLE_EQ(z.GetScale(), 1.0);
    // The test sets none of these values: preparation does, and they are the same for a scale of
    // 1.0 and of 2.0.
    EXPECT_EQ(above->GetInterpolation(), 3);
    EXPECT_EQ(above->GetDraftInterpolation(), 3);
    EXPECT_DOUBLE_EQ(above->GetFactorA(), 4.0);
    EXPECT_EQ(d.doc->GetMode(), 3);
    // Mapped once per SetLayers.
    ASSERT_EQ(chain.stage->PrepareLayers(), 0);
    above->GetZoom(&z, nullptr);
    // Applying the mapping on top of itself would turn a scale of 2.0 into 4.0.
    EXPECT_DOUBLE_EQ(z.GetScale(), k.scale);
  }
}

TEST(LayerComposite, BaseOfNoWidthCannotBeMapped) {
  Chain chain;
  Document d;
  // The scale divides by the document's width, so empty bounds leave nothing to divide by.
  // SetLayers still accepts the document, and the error only appears in preparation.
  d.doc->SetBounds(RavZRect());
  ASSERT_EQ(chain.stage->SetLayers(&d.holder), 0);
  EXPECT_EQ(chain.stage->PrepareLayers(), -1);
  EXPECT_FALSE(chain.stage->AreLayersPrepared());
  const RavZRect all(0, 0, 64, 64);
  EXPECT_EQ(chain.stage->OpenSequentialRead(&all, nullptr), -1);
  EXPECT_FALSE(chain.stage->IsRenderLockHeld());
  // Layers are prepared before the source is opened, so a failure there has no source pass to
  // undo.
  EXPECT_EQ(chain.source->opens.load(), 0);
}

TEST(LayerComposite, OnlyThirtyTwoBitChainsOpen) {
  Chain chain(RAVE_PIXEL_RGB48);
  Document d;
  ASSERT_EQ(chain.stage->SetLayers(&d.holder), 0);
  const RavZRect all(0, 0, 64, 64);
  EXPECT_EQ(chain.stage->OpenSequentialRead(&all, nullptr), -1);
  EXPECT_FALSE(chain.stage->IsRenderLockHeld());
  // Without a document a 32-bit chain passes as a caching stage.
  Chain plain;
  const std::vector<uint8_t> out = plain.ReadAll();
  // Row 5, pixel 7, channel 1 is byte (320 + 7) * 4 + 1 = 1309 and holds 21 + 25 + 1 = 47.
  EXPECT_EQ(out[(5 * 64 + 7) * 4 + 1], Value(7, 5, 1));
}

TEST(LayerComposite, DocumentIsDrawnOverTheImage) {
  Chain chain;
  Document d;
  d.Add(SolidSurface(10, 10, 50, 50));
  ASSERT_EQ(chain.stage->SetLayers(&d.holder), 0);
  const std::vector<uint8_t> out = chain.ReadAll();
  for (int32_t y = 0; y < 64; ++y) {
    for (int32_t x = 0; x < 64; ++x) {
      // The far edges are exclusive: 50 pixels from 10 end at 59.
      const bool inside = x >= 10 && x < 60 && y >= 10 && y < 60;
      const uint8_t* p = &out[(y * 64 + x) * 4];
      for (int32_t c = 0; c < 4; ++c) {
        const int32_t want = inside ? (c == 0 ? 10 : c == 1 ? 20 : c == 2 ? 30 : 255) : Value(x, y, c);
        ASSERT_EQ(p[c], want) << x << "," << y << " c" << c;
      }
    }
  }
  // The second pass is served from the stage's image.
  const int32_t opens = chain.source->opens.load();
  chain.ReadAll();
  EXPECT_EQ(chain.source->opens.load(), opens);
}

TEST(LayerComposite, DocumentKeyEntersTheCacheKey) {
  Chain chain;
  RavZCacheManKey sourceKey;
  sourceKey.AddInt32(77);
  chain.source->SetCacheKeyIds(&sourceKey);
  // Starts from an empty key on each call, since values added to a key accumulate. With the
  // source's key fixed at 77, a difference can only come from the document.
  auto keyOf = [&] {
    RavZCacheManKey k;
    EXPECT_EQ(chain.stage->GetCacheManKey(&k, nullptr, nullptr), 0);
    return k.GetValue();
  };
  const uint64_t none = keyOf();
  Document d;
  RavZCacheManKey a;
  a.AddInt32(1);
  d.doc->SetCacheKey(a);
  ASSERT_EQ(chain.stage->SetLayers(&d.holder), 0);
  const uint64_t withA = keyOf();
  RavZCacheManKey b;
  b.AddInt32(2);
  // SetLayers is not called again here: the document's key must be read when the stage's key is
  // built, not remembered from the time it was set.
  d.doc->SetCacheKey(b);
  const uint64_t withB = keyOf();
  EXPECT_NE(none, withA);
  EXPECT_NE(withA, withB);
  // Documents of one cache key (none set): another document, or a later
  // revision, is another key; a copy of the document, the same one.
  Document first, second;
  ASSERT_EQ(chain.stage->SetLayers(&first.holder), 0);
  const uint64_t ofFirst = keyOf();
  ASSERT_EQ(chain.stage->SetLayers(&second.holder), 0);
  EXPECT_NE(keyOf(), ofFirst);
  RavZObjContainer<RavZBSBase> copy(first.doc->Duplicate());
  ASSERT_TRUE(copy);
  ASSERT_EQ(chain.stage->SetLayers(&copy), 0);
  EXPECT_EQ(keyOf(), ofFirst);
  first.doc->MarkChanged();
  ASSERT_EQ(chain.stage->SetLayers(&first.holder), 0);
  EXPECT_NE(keyOf(), ofFirst);
}

TEST(LayerComposite, CloseWithoutAPassTouchesNothing) {
  Chain chain;
  EXPECT_EQ(chain.stage->CloseSequentialRead(), -1);
  const RavZRect all(0, 0, 64, 64);
  ASSERT_EQ(chain.stage->OpenSequentialRead(&all, nullptr), 0);
  int16_t strayClose = 0;
  // The join makes the plain int16_t readable here without an atomic. The pass belongs to the
  // thread that opened it, so this close must neither release the lock nor end the pass, which the
  // GetLine below confirms.
  std::thread([&] { strayClose = chain.stage->CloseSequentialRead(); }).join();
  EXPECT_EQ(strayClose, -1);
  EXPECT_TRUE(chain.stage->IsRenderLockHeld());
  std::vector<uint8_t> line(64 * 4);
  EXPECT_EQ(chain.stage->GetLine(line.data()), 0);
  EXPECT_EQ(chain.stage->CloseSequentialRead(), 0);
  EXPECT_FALSE(chain.stage->IsRenderLockHeld());
}

// --- the layered bitmap of a stage's output ----------------------------------------------------

TEST(MakeTccbImage, ThirtyTwoBitOutputBecomesAFastBitmap) {
  RavZObjContainer<RavEImageServer> holder;
  auto* source = NewHeld<TestSource>(holder, RAVE_PIXEL_RGBA32, RavZRect(0, 0, 64, 64), Value);
  source->m_white.SetAll(255);
  const RavZRect rect(8, 12, 40, 44);
  RavZBSBitmap* bitmap = source->MakeTccbImage(&rect, nullptr, nullptr);
  ASSERT_NE(bitmap, nullptr);
  EXPECT_NE(dynamic_cast<RavFBSBitmap*>(bitmap), nullptr);
  RavZTccb* image = bitmap->GetPlaneImage(0);
  ASSERT_NE(image, nullptr);
  EXPECT_EQ(image->GetBytesPerPixel(), 4);
  const RavZRect valid = image->GetValidRect();
  RavZZoomMapping z;
  bitmap->GetZoom(&z, nullptr);
  EXPECT_DOUBLE_EQ(z.GetScale(), 1.0);
  EXPECT_EQ(z.GetRoundedOffset(), RavZPoint(valid.left, valid.top));
  uint8_t px[4] = {};
  ASSERT_EQ(image->GetPixel(valid.left + 3, valid.top + 2, px), 0);
  // The bitmap's valid rectangle may start elsewhere than the requested one, so both are addressed
  // from their own corner: source pixel (11, 14) gives 33 + 70 = 103.
  EXPECT_EQ(px[0], Value(rect.left + 3, rect.top + 2, 0));
  delete bitmap;
}

TEST(MakeTccbImage, LevelsDecideAndConvert) {
  struct Case {
    int32_t format;
    RavZChannelInfo black, white;
    bool made;
  };
  RavZChannelInfo z0{}, b1000{}, w2000{}, odd{};
  b1000.SetAll(1000);
  w2000.SetAll(2000);
  odd.Set(1000, 1000, 900, 1000);
  const Case cases[] = {
      {RAVE_PIXEL_RGBA32, z0, w2000, false},
      {RAVE_PIXEL_RGBA64, b1000, w2000, true},
      {RAVE_PIXEL_RGBA64, odd, w2000, false},
      {RAVE_PIXEL_RGBA64, b1000, odd, false},
      {RAVE_PIXEL_RGB48, b1000, w2000, true},
  };
  // Wide samples are scaled to 8 bits between one black and one white level, so a level that
  // differs in a single channel is refused on either side. Samples that are already 8 bits wide
  // are not rescaled, hence a white of 2000 is refused for them.
  for (const Case& k : cases) {
    RavZObjContainer<RavEImageServer> holder;
    auto* source = NewHeld<TestSource>(holder, k.format, RavZRect(0, 0, 32, 32),
                                       [](int32_t x, int32_t, int32_t) { return static_cast<uint16_t>(1000 + x * 30); });
    source->m_black = k.black;
    source->m_white = k.white;
    RavZBSBitmap* bitmap = source->MakeTccbImage(nullptr, nullptr, nullptr);
    EXPECT_EQ(bitmap != nullptr, k.made) << k.format;
    if (!bitmap) continue;
    RavZTccb* image = bitmap->GetPlaneImage(0);
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->GetBytesPerPixel(), 4);
    uint8_t px[4] = {};
    ASSERT_EQ(image->GetPixel(10, 3, px), 0);
    // (1300 - 1000) / 1000 of 255.
    EXPECT_NEAR(px[0], 76, 1);
    delete bitmap;
  }
}

}  // namespace
