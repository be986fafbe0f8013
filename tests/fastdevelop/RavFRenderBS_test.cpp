/*
 * Checks how a list of rendering results is composed into a destination image, and how a layer is
 * rendered through its surfaces into the same kind of target. The list tests build elements by
 * hand and then read back either destination pixels or the write mode left in the zoom trace. The
 * layer tests check the returned status and whether the interaction begun around the render is
 * closed again. The trace is shared between tests, so it is set to -1 before each test and again
 * before each table case.
 */
#include "fastdevelop/RavFRenderBS.h"

#include <gtest/gtest.h>

#include <atomic>
#include <vector>

#include "fastdevelop/RavFBSBitmap.h"
#include "fastdevelop/RavFTccbZoom.h"
#include "RavBasicLibs/RavZ/tccb/TccbTestFixture.h"
#include "RavZ/bitmap/RavZBSBase.h"
#include "RavZ/bitmap/RavZLayer.h"
#include "RavZ/foundation/RavZBlend.h"
#include "RavZ/foundation/RavZProgress.h"
#include "RavZ/tccb/RavZZoomMapping.h"

namespace {

using Px = std::vector<uint8_t>;

class CancelProgress : public RavZProgress {
 public:
  // The base class is still asked when the flag is clear, so a cancel raised there is not hidden.
  bool IsCanceled() override { return cancel || RavZProgress::IsCanceled(); }
  bool cancel = false;
};

// A surface whose rendering fails.
class FailingSurface : public RavZBSBase {
 public:
  // The value -7 is distinctive, so a caller returning it must have passed on this surface's own
  // status.
  int16_t Render(RavZBSRenderingResult*, const RavZRect&, const RavZZoomMapping*, int32_t) override { return -7; }
};

class RenderBSTest : public TccbFixture {
 public:
  void SetUp() override {
    TccbFixture::SetUp();
    // With -1 in the trace, a render that never reaches the zoom cannot pass on a mode left by an
    // earlier draw.
    RavFTccbZoomTraceForTest().writeMode = -1;
  }
  // A solid image over (0, 0, 64, 64).
  RavZTccb* Solid(Px px) {
    // The fixture keeps each image made here and frees it in TearDown, so a test must not free it
    // or hand its ownership elsewhere.
    RavZTccb* t = New(4, px);
    t->ExpandValidRect(0, 0, 64, 64);
    images.push_back(t);
    return t;
  }
  void TearDown() override {
    for (RavZTccb* t : images) t->Free();
  }
  int32_t WriteMode() { return RavFTccbZoomTraceForTest().writeMode.load(); }

  std::vector<RavZTccb*> images;
  // At 0.5 a 64-pixel source covers 32 target pixels, so the 16 x 16 rectangle below is filled
  // without reaching the source's edge.
  const RavZZoomMapping half{0.5, 0, 0};
  const RavZRect rect{0, 0, 16, 16};
};

// Both elements cover the same rectangle and are opaque, so the surviving colour shows which was
// drawn last. Red was added first and remains, which means earlier entries in the list end up on
// top.
TEST_F(RenderBSTest, ElementsAreDrawnLastToFirst) {
  RavZTccb* d = Solid({0, 0, 0, 0});
  RavZBSRenderingResult list;
  list.AddElement(rect, half, Solid({200, 0, 0, 255}), 2, 1, nullptr);
  list.AddElement(rect, half, Solid({0, 200, 0, 255}), 2, 1, nullptr);
  EXPECT_EQ(RavFRenderBSResults(d, &list, 0, 0, nullptr), 0);
  EXPECT_EQ(Pixel(d, 3, 3), (Px{200, 0, 0, 255}));
}

TEST_F(RenderBSTest, FirstItemWithoutHolderIsCopiedAndMadeOpaque) {
  RavZTccb* d = Solid({9, 9, 9, 9});
  RavZBSRenderingResult list;
  // Alpha 128 tells copying from blending: mixing 50 over the old 9 would give about 30, while a
  // copy keeps 50. The stored alpha becomes 255 instead of 128.
  list.AddElement(rect, half, Solid({50, 60, 70, 128}), 2, 1, nullptr);
  EXPECT_EQ(RavFRenderBSResults(d, &list, 0, 0, nullptr), 0);
  EXPECT_EQ(WriteMode(), 17);
  EXPECT_EQ(Pixel(d, 0, 0), (Px{50, 60, 70, 255}));
  EXPECT_EQ(Pixel(d, 15, 15), (Px{50, 60, 70, 255}));
  EXPECT_EQ(Pixel(d, 16, 16), (Px{9, 9, 9, 9}));  // outside the element
}

// Write modes of the items of one element, by what comes before them.
TEST_F(RenderBSTest, ItemsBlendByHolderAndBlendSwitch) {
  // The trace holds the mode of the most recent transfer, so in the two-item cases the expected
  // value belongs to the later item.
  RavZTccb* d = Solid({0, 0, 0, 255});
  RavZTccb* s = Solid({100, 100, 100, 128});
  RavZBlendSetting plain;      // no blend object
  RavZBlendSetting withBlend;  // one made beforehand
  ASSERT_NE(withBlend.GetBlend(), nullptr);
  struct Case {
    const char* what;
    bool leadingEmpty;
    uint8_t blendSwitch;
    bool secondItem;
    RavZBlendSetting* holder;
    int32_t mode;
  };
  // An empty leading item does not count as drawn content when the switch is off: the next item
  // still gets 17. With the switch on it blends like a later item, giving 51, or 85 if its holder
  // already has a blend object.
  const Case cases[] = {
      {"first with holder", false, 1, false, &plain, 17},
      {"after empty, switch off", true, 0, false, &plain, 17},
      {"after empty, switch on", true, 1, false, &plain, 51},
      {"after empty, switch on, blend object", true, 1, false, &withBlend, 85},
      {"later with holder", false, 0, true, &plain, 51},
      {"later with blend object", false, 0, true, &withBlend, 85},
      {"later without holder", false, 0, true, nullptr, 17},
  };
  for (const Case& k : cases) {
    RavZBSRenderingResult list;
    // A null image with count 0 makes the leading item empty. Otherwise the element starts with a
    // drawable item, and AddEntry supplies the second one only where the case asks for it.
    RavZBSRenderingResultElement* e =
        k.leadingEmpty ? list.AddElement(rect, half, nullptr, 2, 0, nullptr) : list.AddElement(rect, half, s, 2, 1, &plain);
    ASSERT_NE(e, nullptr);
    if (k.leadingEmpty || k.secondItem) e->AddEntry(half, s, 3, 1, k.holder);
    RavFTccbZoomTraceForTest().writeMode = -1;
    EXPECT_EQ(RavFRenderBSResults(d, &list, k.blendSwitch, 0, nullptr), 0) << k.what;
    EXPECT_EQ(WriteMode(), k.mode) << k.what;
  }
  // Nothing was created while rendering.
  EXPECT_EQ(plain.PeekBlend(), nullptr);
}

TEST_F(RenderBSTest, ProgressRatioAndCancel) {
  RavZTccb* d = Solid({0, 0, 0, 0});
  RavZTccb* s = Solid({1, 2, 3, 255});
  CancelProgress progress;
  RavZBSRenderingResult one;
  one.AddElement(rect, half, s, 2, 1, nullptr);
  EXPECT_EQ(RavFRenderBSResults(d, &one, 0, 0, &progress), 0);
  // One element leaves the last ratio at 0.0 while two end at 1.0, so a finished render does not
  // imply a ratio of 1.
  EXPECT_EQ(RavFRenderBSLastRatioForTest(), 0.0);
  RavZBSRenderingResult two;
  two.AddElement(rect, half, s, 2, 1, nullptr);
  two.AddElement(RavZRect(16, 0, 32, 16), half, s, 2, 1, nullptr);
  EXPECT_EQ(RavFRenderBSResults(d, &two, 0, 0, &progress), 0);
  EXPECT_EQ(RavFRenderBSLastRatioForTest(), 1.0);
  progress.cancel = true;
  // Cancellation returns 1, a positive status distinct from a negative failure such as the -7 of
  // the failing surface.
  EXPECT_EQ(RavFRenderBSResults(d, &two, 0, 0, &progress), 1);
}

TEST_F(RenderBSTest, LayerRendersThroughItsSurfaces) {
  RavZTccb* d = Solid({0, 0, 0, 0});
  // This image goes to the bitmap surface and is not added to the fixture's list, so TearDown does
  // not free it.
  RavZTccb* s = New(4, {40, 50, 60, 255});
  s->ExpandValidRect(0, 0, 64, 64);
  RavZLayer layer;
  ASSERT_EQ(layer.InsertSurface(new RavFBSBitmap(s), 0, nullptr, nullptr, false, nullptr), 0);
  EXPECT_EQ(RavFRenderBSList(d, RavZRect(0, 0, 32, 32), &layer, &half, 0, 0, 0, nullptr), 0);
  // The 64-pixel source at 0.5 ends at 32, so (31, 31) is the last pixel drawn and (32, 32) the
  // first left alone.
  EXPECT_EQ(Pixel(d, 31, 31), (Px{40, 50, 60, 255}));
  EXPECT_EQ(Pixel(d, 32, 32), (Px{0, 0, 0, 0}));
  // The interaction begun for the render was ended.
  EXPECT_EQ(layer.BeginInteraction(0), 0);
  EXPECT_EQ(layer.EndInteraction(), 0);
}

TEST_F(RenderBSTest, FailedRenderEndsOnlyItsOwnInteraction) {
  RavZTccb* d = Solid({0, 0, 0, 0});
  RavZLayer layer;
  ASSERT_EQ(layer.InsertSurface(new FailingSurface, 0, nullptr, nullptr, false, nullptr), 0);
  EXPECT_EQ(RavFRenderBSList(d, rect, &layer, &half, 0, 0, 0, nullptr), -7);
  // Beginning succeeds only if the failed render closed what it had begun. It also leaves an
  // interaction open for the next call, which must then render inside one it does not own.
  EXPECT_EQ(layer.BeginInteraction(0), 0);
  // Another caller's interaction stays begun.
  EXPECT_EQ(RavFRenderBSList(d, rect, &layer, &half, 0, 0, 0, nullptr), -7);
  // A second begin is refused with -1 while one is open, which proves the failing render left the
  // test's interaction in place.
  EXPECT_EQ(layer.BeginInteraction(0), -1);
  EXPECT_EQ(layer.EndInteraction(), 0);
}

}  // namespace
