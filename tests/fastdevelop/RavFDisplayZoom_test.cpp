/*
 * Draws one half-scale image by two routes and requires identical surface bytes. One route goes
 * through the layer display with the registered zoom hook. The other scales into a temporary image
 * first and then draws it without a mapping. The hook is shared state outside the fixture, so it
 * is set before the layered draw and cleared after each test.
 */
#include "fastdevelop/RavFDisplayZoom.h"

#include <gtest/gtest.h>

#include "fastdevelop/RavFTccbZoom.h"
#include "host/RavXDispTestImages.h"
#include "host/RavXLayerDisp.h"
#include "host/RavXTccbDisp.h"
#include "RavZ/bitmap/RavZBSBase.h"
#include "RavZ/bitmap/RavZBSLayerImage.h"
#include "RavZ/tccb/RavZZoomMapping.h"

namespace {

using disp_test::Pattern;

class DisplayZoomTest : public disp_test::DrawTest {
 protected:
  void TearDown() override {
    // Clearing the hook here keeps later tests from drawing through the zoom registered by this
    // one.
    RavXLayerDispSetZoom(nullptr);
    DrawTest::TearDown();
  }
};

TEST_F(DisplayZoomTest, PrescaleEqualsTheTiledZoom) {
  RavZTccb* image = Image(400, 300, Pattern);
  ASSERT_NE(image, nullptr);
  RavXTccbDisp disp;
  HDC layered = Target(200, 150, 32);
  HDC direct = Target(200, 150, 32);
  ASSERT_EQ(disp.Init(layered, image, 0, 128, 128, true), 0);
  const RavZRect r(0, 0, 200, 150);
  const RavZZoomMapping half(0.5, 0, 0);

  RavFRegisterDisplayZoom();
  EXPECT_EQ(RavXLayerDispGetZoom(), &RavFTccbZoom::StretchTransferEx);
  RavXLayerDisp display(&disp);
  RavZBSRenderingResult result;
  result.AddElement(r, half, image, 2, 1, nullptr);
  ASSERT_EQ(display.DrawInternal3(layered, &result, true), 0);

  // At 0.5 the 400 x 300 source fills exactly the 200 x 150 target, so no border pixels enter the
  // comparison.
  RavZTccb* scaled = image->CreateLike(-1, 0, nullptr);
  ASSERT_NE(scaled, nullptr);
  ASSERT_EQ(RavFTccbZoom::StretchTransferEx(image, scaled, r, &half, 2, 2, nullptr, nullptr, 0), 0);
  ASSERT_EQ(disp.DrawImage(direct, r, scaled, nullptr), 0);
  RavZReleaseTccb(scaled);
  EXPECT_EQ(RavPlatformSurfaceOf(layered)->storage, RavPlatformSurfaceOf(direct)->storage);
  // The smoothing zoom differs from the nearest-pixel draw somewhere.
  HDC plain = Target(200, 150, 32);
  ASSERT_EQ(disp.DrawImage(plain, r, image, &half), 0);
  EXPECT_NE(RavPlatformSurfaceOf(plain)->storage, RavPlatformSurfaceOf(direct)->storage);
}

}  // namespace
