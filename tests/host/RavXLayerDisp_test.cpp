#include "host/RavXLayerDisp.h"

#include <gtest/gtest.h>

#include <vector>

#include "host/RavXTccbDisp.h"
#include "platform/rav_dc.h"
#include "host/RavXDispTestImages.h"
#include "RavZ/bitmap/RavZBSBase.h"
#include "RavZ/bitmap/RavZLayer.h"
#include "RavZ/foundation/RavZBlend.h"
#include "RavZ/foundation/RavZRectList.h"
#include "RavZ/tccb/RavZTccb.h"
#include "RavZ/tccb/RavZZoomMapping.h"

namespace {

using disp_test::Pattern;
using disp_test::Ref;

// Records each call: the area, whether a translation came, the display's
// hook at that moment and how many copies the target had seen.
struct OverlayCall {
  RavZRect area;
  bool translated;
  bool hookSet;
  int32_t targetBlits;
};

class RecordingOverlay : public RavXDispLayerElement {
 public:
  RecordingOverlay(std::vector<OverlayCall>* calls, RavXTccbDisp* disp, HDC* target)
      : m_calls(calls), m_disp(disp), m_target(target) {}
  void Draw(const RavZZoomMapping&, HDC dc, RavZRectList& area, const RavZZoomMapping* translation) override {
    m_calls->push_back({area.GetHead(), translation != nullptr, m_disp->GetDrawHook() != nullptr,
                        (*m_target)->bitBlts + (*m_target)->stretchBlits});
    // Marks its area's first pixel in the surface it was given.
    if (translation != nullptr) SetPixel(dc, area.GetHead().left, area.GetHead().top, 0x0000FF);
  }

 private:
  std::vector<OverlayCall>* m_calls;
  RavXTccbDisp* m_disp;
  HDC* m_target;
};

struct ZoomCall {
  int32_t type;
  RavZRect rect;
};
std::vector<ZoomCall> g_zoomCalls;
int16_t g_zoomAnswer = 0;

// Copies the source 1:1 into the destination at the rectangle, or fails.
int16_t RecordingZoom(RavZTccb* source, RavZTccb* destination, const RavZRect& rect, const RavZZoomMapping*,
                      int32_t composition, int32_t type, void*, RavZProgress*, uint8_t) {
  g_zoomCalls.push_back({type, rect});
  EXPECT_EQ(composition, 2);
  if (g_zoomAnswer != 0) return g_zoomAnswer;
  return destination->DupRect(source, rect, false);
}

class LayerDispTest : public disp_test::DrawTest {
 protected:
  void SetUp() override {
    DrawTest::SetUp();
    g_zoomCalls.clear();
    g_zoomAnswer = 0;
    RavXLayerDispSetZoom(RecordingZoom);
  }
  void TearDown() override {
    RavXLayerDispSetZoom(nullptr);
    DrawTest::TearDown();
  }
};

TEST_F(LayerDispTest, ElementsLastToFirstWithOverlaysBeforeTheCopy) {
  RavZTccb* a = Image(256, 256, Pattern);
  RavZTccb* b = Image(256, 256, [](int32_t, int32_t) { return 0xFF102030u; });
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  RavXTccbDisp disp;
  HDC dc = Target(200, 100, 32);
  ASSERT_EQ(disp.Init(dc, a, 0, 128, 128, true), 0);
  RavXLayerDisp layered(&disp);
  std::vector<OverlayCall> calls;
  layered.GetOverlays().AddTail(new RecordingOverlay(&calls, &disp, &dc));

  // Two elements over the same rectangle: the first is drawn last.
  RavZBSRenderingResult result;
  const RavZRect r(0, 0, 200, 100);
  result.AddElement(r, RavZZoomMapping(), a, 1, 1, nullptr);
  result.AddElement(r, RavZZoomMapping(), b, 1, 1, nullptr);
  ASSERT_EQ(layered.Draw(dc, &result), 0);
  EXPECT_EQ(At(dc, 150, 50), Ref(Pattern(150, 50)));
  // Overlays drew in buffer coordinates, with the hooks set, before each
  // copy; the mark at a piece's first pixel reached the target.
  ASSERT_FALSE(calls.empty());
  int32_t blitsSoFar = 0;
  for (const OverlayCall& c : calls) {
    EXPECT_TRUE(c.translated);
    EXPECT_TRUE(c.hookSet);
    EXPECT_EQ(c.area.left, 0);
    EXPECT_EQ(c.area.top, 0);
    EXPECT_GE(c.targetBlits, blitsSoFar);
    blitsSoFar = c.targetBlits + 1;
  }
  EXPECT_EQ(At(dc, 0, 0), 0x0000FFu);
  EXPECT_EQ(disp.GetDrawHook(), nullptr);
  EXPECT_EQ(disp.GetFillHook(), nullptr);

  // A failing one-entry element (3-byte pixels) ends the drawing and the
  // hooks are cleared all the same.
  RavZTccb* wrong = section->CreateTccb(3, nullptr, 0, -1, 0, nullptr, -1);
  ASSERT_NE(wrong, nullptr);
  RavZBSRenderingResult bad;
  bad.AddElement(r, RavZZoomMapping(), wrong, 1, 1, nullptr);
  EXPECT_NE(layered.Draw(dc, &bad), 0);
  EXPECT_EQ(disp.GetDrawHook(), nullptr);
  EXPECT_EQ(disp.GetFillHook(), nullptr);
}

TEST_F(LayerDispTest, PrescaleChoosesTypesAndKeepsFailedEntries) {
  RavZTccb* image = Image(256, 256, Pattern);
  ASSERT_NE(image, nullptr);
  RavXTccbDisp disp;
  HDC dc = Target(128, 128, 32);
  ASSERT_EQ(disp.Init(dc, image, 0, 128, 128, true), 0);
  RavXLayerDisp layered(&disp);
  const RavZRect r(0, 0, 128, 128);
  struct Case {
    int32_t interpolation, classId, expectedType;  // -1: never prescaled
  };
  const Case cases[] = {{2, 110, 4}, {3, 110, 4}, {2, 1, 2}, {3, 1, 3}, {1, 110, -1}, {4, 1, -1}};
  for (const Case& c : cases) {
    g_zoomCalls.clear();
    RavZBSRenderingResult result;
    result.AddElement(r, RavZZoomMapping(), image, c.interpolation, c.classId, nullptr);
    ASSERT_EQ(layered.DrawInternal3(dc, &result, true), 0);
    if (c.expectedType < 0) {
      EXPECT_TRUE(g_zoomCalls.empty());
    } else {
      ASSERT_EQ(g_zoomCalls.size(), 1u);
      EXPECT_EQ(g_zoomCalls[0].type, c.expectedType);
      EXPECT_EQ(g_zoomCalls[0].rect, r);
    }
    // Without the high-quality flag nothing is prescaled.
    g_zoomCalls.clear();
    ASSERT_EQ(layered.DrawInternal3(dc, &result, false), 0);
    EXPECT_TRUE(g_zoomCalls.empty());
  }
  // A failing zoom: the entry is drawn with its own image and zoom and the
  // status is answered.
  g_zoomAnswer = -10409;
  const RavZZoomMapping half(0.5, 0, 0);
  RavZBSRenderingResult result;
  result.AddElement(r, half, image, 2, 1, nullptr);
  EXPECT_EQ(layered.DrawInternal3(dc, &result, true), -10409);
  EXPECT_EQ(At(dc, 20, 30), Ref(Pattern(40, 60)));
}

TEST_F(LayerDispTest, StacksAndEmptyEntries) {
  RavZTccb* bottom = Image(128, 128, Pattern);
  RavZTccb* top = Image(128, 128, [](int32_t x, int32_t) { return x < 64 ? 0x00000000u : 0xFF0000FFu; });
  ASSERT_NE(bottom, nullptr);
  ASSERT_NE(top, nullptr);
  RavXTccbDisp disp;
  HDC dc = Target(128, 128, 32);
  ASSERT_EQ(disp.Init(dc, bottom, 0, 128, 128, true), 0);
  RavXLayerDisp layered(&disp);
  const RavZRect r(0, 0, 128, 128);
  // A stack with an empty entry between: the empty one is dropped; the
  // blend settings' objects (none created) route through DrawLayersBlend.
  RavZBlendSetting setting;
  setting.GetBlend();
  RavZBSRenderingResult result;
  RavZBSRenderingResultElement* e = result.AddElement(r, RavZZoomMapping(), bottom, 1, 1, nullptr);
  e->AddEntry(RavZZoomMapping(), nullptr, 1, 1, nullptr);
  e->AddEntry(RavZZoomMapping(), top, 1, 1, &setting);
  ASSERT_EQ(layered.Draw(dc, &result), 0);
  EXPECT_EQ(At(dc, 10, 10), Ref(Pattern(10, 10)));
  EXPECT_EQ(At(dc, 100, 10), 0xFF0000u);

  // Entries all without images draw nothing; with the flag they draw the
  // background colour (no background image).
  std::memset(RavPlatformSurfaceOf(dc)->block, 0x11, RavPlatformSurfaceOf(dc)->storage.size());
  RavZBSRenderingResult empty;
  RavZBSRenderingResultElement* f = empty.AddElement(r, RavZZoomMapping(), nullptr, 1, 1, nullptr);
  f->AddEntry(RavZZoomMapping(), nullptr, 1, 1, nullptr);
  ASSERT_EQ(layered.Draw(dc, &empty), 0);
  EXPECT_EQ(At(dc, 5, 5), 0x111111u);
  layered.SetBackgroundForEmptyEntries(true);
  ASSERT_EQ(layered.Draw(dc, &empty), 0);
  EXPECT_EQ(At(dc, 5, 5), 0x80C080u);
  // A one-entry element without an image fills with the background colour.
  std::memset(RavPlatformSurfaceOf(dc)->block, 0x11, RavPlatformSurfaceOf(dc)->storage.size());
  RavZBSRenderingResult one;
  one.AddElement(r, RavZZoomMapping(), nullptr, 1, 1, nullptr);
  ASSERT_EQ(layered.Draw(dc, &one), 0);
  EXPECT_EQ(At(dc, 5, 5), 0x80C080u);
}

TEST_F(LayerDispTest, ColourManagedTargetsMatchTheCopy) {
  RavZTccb* image = Image(256, 256, Pattern);
  ASSERT_NE(image, nullptr);
  RavXTccbDisp disp;
  RavXLayerDisp layered(&disp);
  std::vector<OverlayCall> calls;
  HDC sink = nullptr;
  for (int32_t bits : {8, 16, 24, 32}) {
    HDC plain = Target(160, 120, bits);
    HDC icm = Target(160, 120, bits);
    sink = icm;
    SetICMMode(icm, ICM_ON);
    for (HDC t : {plain, icm})
      for (int i = 0; i < 256; ++i) RavPlatformSurfaceOf(t)->colours[i] = RGBQUAD{uint8_t(i), uint8_t(255 - i), uint8_t(i / 2), 0};
    ASSERT_EQ(disp.Init(plain, image, 0, 128, 128, true), 0);
    if (layered.GetOverlays().GetCount() == 0) layered.GetOverlays().AddTail(new RecordingOverlay(&calls, &disp, &sink));
    RavZBSRenderingResult result;
    result.AddElement(RavZRect(0, 0, 160, 120), RavZZoomMapping(0.75, 0, 0), image, 1, 1, nullptr);
    sink = plain;
    ASSERT_EQ(layered.Draw(plain, &result), 0);
    sink = icm;
    ASSERT_EQ(layered.Draw(icm, &result), 0);
    EXPECT_GT(icm->stretchBlits, 0) << bits;
    EXPECT_EQ(RavPlatformSurfaceOf(plain)->storage, RavPlatformSurfaceOf(icm)->storage) << bits;
  }
}

// A layer that refuses interaction.
class BusyLayer : public RavZLayer {
 public:
  int16_t BeginInteraction(uint8_t) override { return -7; }
};

TEST_F(LayerDispTest, RefusingLayerGetsTheBackgroundColour) {
  RavZTccb* image = Image(128, 128, Pattern);
  ASSERT_NE(image, nullptr);
  RavXTccbDisp disp;
  HDC dc = Target(64, 64, 32);
  ASSERT_EQ(disp.Init(dc, image, 0, 128, 128, true), 0);
  RavXLayerDisp layered(&disp);
  dc->background = 0x00FF00;
  BusyLayer busy;
  EXPECT_EQ(layered.DrawRect(dc, RavZRect(0, 0, 10, 10), &busy), -7);
  EXPECT_EQ(At(dc, 5, 5), 0x00FF00u);
  RavZRectList rects(RavZRect(20, 20, 30, 30));
  EXPECT_EQ(layered.DrawRectListEx(dc, rects, &busy, true), -7);
  EXPECT_EQ(At(dc, 25, 25), 0x00FF00u);
}

}  // namespace
