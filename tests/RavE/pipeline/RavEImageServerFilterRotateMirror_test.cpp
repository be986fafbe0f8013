/*
 * Exercises a stage that turns, mirrors, flips and scales the image of the stage before it.
 * Settings enter through an angle, mirror and flip flags, a scale or one orientation code, and the
 * tests follow them into the output rectangle, the point and rectangle maps, the rendered pixels
 * and the image information. A test typically sets the stage up, attaches a generated source with
 * SetSource, and then opens a pass or asks for geometry. The pixel pattern ties each byte to its
 * position, so a misplaced pixel shows as a wrong value.
 */
#include "RavE/pipeline/RavEImageServerFilterRotateMirror.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <vector>

#include "RavE/pipeline/RavEImageInfo.h"
#include "RavZ/foundation/RavZBuffer.h"
#include "pipeline_test_support.h"

namespace {

using Rotate = RavEImageServerFilterRotateMirror;

// A 5 x 3 source of 4-byte pixels, every pixel distinct.
uint16_t PixelByte(int32_t x, int32_t y, int32_t c) { return static_cast<uint16_t>(x * 10 + y + 60 * c); }

// SetSource is left to each test, since some first give the stage an angle or the source its image
// information. At the default 5 x 3 size the largest sample is 4 * 10 + 2 + 60 * 3 = 222, which
// still fits a byte; at 37 pixels wide the samples pass 255.
struct RotateMirrorChain {
  explicit RotateMirrorChain(int32_t width = 5, int32_t height = 3) {
    source = NewHeld<TestSource>(holder, RAVE_PIXEL_RGBA32, RavZRect(0, 0, width, height), PixelByte);
  }
  RavZObjContainer<RavEImageServer> holder;
  TestSource* source;
  Rotate rotate;
};

// Every line of the stage's image rectangle.
std::vector<uint8_t> Render(RavEImageServer& stage, int16_t* status, RavZRect* image) {
  stage.GetImageRect(image);
  std::vector<uint8_t> out(static_cast<size_t>(image->Width()) * image->Height() * 4);
  *status = stage.OpenSequentialRead(image, nullptr);
  // A failed open leaves no pass to close, so this returns early. After a failed line the pass is
  // still open, and the close below is needed.
  if (*status != 0) return {};
  for (int32_t y = 0; y < image->Height() && *status == 0; ++y)
    *status = stage.GetLine(out.data() + static_cast<size_t>(y) * image->Width() * 4);
  stage.CloseSequentialRead();
  return out;
}

TEST(RotateMirror, SettingsNormalise) {
  Rotate r;
  EXPECT_TRUE(r.GetFollowOrientation());
  ASSERT_EQ(r.SetAngle(-90), 0);
  EXPECT_EQ(r.GetEffectiveAngle(), 270);
  EXPECT_FALSE(r.GetFollowOrientation());
  EXPECT_EQ(r.GetOrientationCode(), 8);
  // 450 reduces to 450 - 360 = 90 for the turn, but GetAngle keeps the value as given and no
  // orientation code is reported for it.
  ASSERT_EQ(r.SetAngle(450), 0);
  EXPECT_EQ(r.GetEffectiveAngle(), 90);
  EXPECT_EQ(r.GetOrientationCode(), -1);
  // A refused angle must leave both the stored and the effective angle as they were.
  EXPECT_EQ(r.SetAngle(45), -1);
  EXPECT_EQ(r.GetAngle(), 450);
  EXPECT_EQ(r.GetEffectiveAngle(), 90);

  Rotate f;
  // A top-to-bottom flip equals a half turn plus a left-right mirror: (x, y) goes to (w-1-x,
  // h-1-y), then to (x, h-1-y).
  ASSERT_EQ(f.SetFlip(true), 0);
  EXPECT_EQ(f.GetEffectiveAngle(), 180);
  EXPECT_TRUE(f.GetEffectiveMirror());
  EXPECT_EQ(f.GetOrientationCode(), -1);
  // An orientation code replaces the earlier settings, so the flip is gone. Code 5 swaps x and y,
  // which is a left-right mirror followed by a turn of 270 degrees.
  ASSERT_EQ(f.SetOrientationCode(5), 0);
  EXPECT_EQ(f.GetEffectiveAngle(), 270);
  EXPECT_TRUE(f.GetEffectiveMirror());
  EXPECT_FALSE(f.GetFlip());
  EXPECT_EQ(f.GetOrientationCode(), 5);
  EXPECT_EQ(f.SetOrientationCode(9), -1);
  EXPECT_EQ(f.SetScale(0.0), -1);
  const double two = 2.0;
  // The optional second argument scales y separately; without it one factor serves both axes.
  EXPECT_EQ(f.SetScale(1.5, &two), 0);
  EXPECT_EQ(f.GetScaleY(), 2.0);
}

TEST(RotateMirror, PointsOfAQuarterTurnAndBack) {
  RotateMirrorChain c(4, 3);
  ASSERT_EQ(c.rotate.SetAngle(90), 0);
  ASSERT_EQ(c.rotate.SetSource(c.holder), 0);
  _RAVZVECTOR2 out, back;
  // Points are pixel indices, not edges. In a source 3 lines high a quarter turn sends (x, y) to
  // (2 - y, x), so (0, 0) lands on (2, 0) and (3, 2) on (0, 3).
  c.rotate.MapPointToOutput(&out, _RAVZVECTOR2{0, 0});
  EXPECT_EQ(out.x, 2);
  EXPECT_EQ(out.y, 0);
  c.rotate.MapPointToSource(&back, out);
  EXPECT_EQ(back.x, 0);
  EXPECT_EQ(back.y, 0);
  c.rotate.MapPointToOutput(&out, _RAVZVECTOR2{3, 2});
  EXPECT_EQ(out.x, 0);
  EXPECT_EQ(out.y, 3);
  c.rotate.MapPointToSource(&back, out);
  EXPECT_EQ(back.x, 3);
  EXPECT_EQ(back.y, 2);
}

// For every orientation code, each source pixel lands where
// MapPointToOutput says, and a one-pixel rectangle maps like its point.
TEST(RotateMirror, EveryCodeRendersAsThePointsMap) {
  for (int32_t code = 1; code <= 8; ++code) {
    RotateMirrorChain c;
    ASSERT_EQ(c.rotate.SetOrientationCode(code), 0);
    ASSERT_EQ(c.rotate.SetSource(c.holder), 0);
    RavZRect image;
    int16_t st = 0;
    const auto out = Render(c.rotate, &st, &image);
    ASSERT_EQ(st, 0) << code;
    // Codes 5 to 8 include a quarter turn, so width and height change places.
    EXPECT_EQ(image.Width(), code >= 5 ? 3 : 5) << code;
    RavZRect sourceImage(0, 0, 5, 3);
    for (int32_t y = 0; y < 3; ++y) {
      for (int32_t x = 0; x < 5; ++x) {
        _RAVZVECTOR2 p;
        c.rotate.MapPointToOutput(&p, _RAVZVECTOR2{static_cast<double>(x), static_cast<double>(y)});
        const int32_t ox = static_cast<int32_t>(p.x), oy = static_cast<int32_t>(p.y);
        // Asserted before the index is used, because a point outside the image would read past the
        // buffer.
        ASSERT_TRUE(ox >= 0 && ox < image.Width() && oy >= 0 && oy < image.Height()) << code;
        const uint8_t* px = out.data() + (static_cast<size_t>(oy) * image.Width() + ox) * 4;
        for (int32_t ch = 0; ch < 4; ++ch) EXPECT_EQ(px[ch], PixelByte(x, y, ch)) << code << " " << x << "," << y;
        RavZRect one;
        // Rectangles exclude their right and bottom edges, so a mirrored axis has to swap the
        // edges as well. Mirrored in a width of 5, the span 0 to 1 becomes 4 to 5, not 4 to 3.
        c.rotate.MapRectToOutput(&one, RavZRect(x, y, x + 1, y + 1), sourceImage, sourceImage);
        EXPECT_EQ(one, RavZRect(ox, oy, ox + 1, oy + 1)) << code;
        RavZRect back;
        c.rotate.MapRectToSource(&back, one, sourceImage, sourceImage);
        EXPECT_EQ(back, RavZRect(x, y, x + 1, y + 1)) << code;
        _RAVZVECTOR2 q;
        c.rotate.MapPointToSource(&q, p);
        EXPECT_EQ(q.x, x);
        EXPECT_EQ(q.y, y);
      }
    }
  }
}

TEST(RotateMirror, NoTurnGivesACloneOfTheRenderedImage) {
  RotateMirrorChain c;
  ASSERT_EQ(c.rotate.SetSource(c.holder), 0);
  const RavZRect image(0, 0, 5, 3);
  ASSERT_EQ(c.source->RenderToTccb(&image, nullptr, nullptr), 0);
  RavZTccb* rendered = c.source->GetTccb();
  RavZTccb* result = c.rotate.TransformTccb(rendered, image, image, image);
  ASSERT_NE(result, nullptr);
  EXPECT_NE(result, rendered);
  EXPECT_EQ(result->GetValidRect(), rendered->GetValidRect());
  // The result is a separate image that the caller frees, while the rendered one is given back
  // through its source.
  result->Free();
  c.source->ReleaseRenderedTccb();
}

// The turn's line buffer (37 pixels of 4 bytes) cannot be had: the open
// fails instead of serving the unturned image.
TEST(RotateMirror, AFailedTurnFailsTheOpen) {
  RotateMirrorChain c(37, 3);
  ASSERT_EQ(c.rotate.SetAngle(180), 0);
  ASSERT_EQ(c.rotate.SetSource(c.holder), 0);
  // The source's render takes the first line of that size.
  static std::atomic<int> lines{0};
  // The counter is static so that the hook can use it without a capture, and is reset because it
  // outlives one run of the test.
  lines = 0;
  RavZBufferSetRetrySleepHook([](uint32_t) {});
  // Only requests of exactly 148 bytes are counted. The first succeeds and every later one fails,
  // retries included; the empty sleep hook keeps those retries from waiting.
  RavZBufferSetAllocFailHook([](size_t bytes) { return bytes == 37 * 4 && ++lines > 1; });
  const RavZRect image(0, 0, 37, 3);
  const int16_t st = c.rotate.OpenSequentialRead(&image, nullptr);
  // The hooks are removed before the checks so that they cannot affect later allocations.
  RavZBufferSetAllocFailHook(nullptr);
  RavZBufferSetRetrySleepHook(nullptr);
  EXPECT_GT(lines.load(), 1);
  EXPECT_EQ(st, -1);
  if (st == 0) c.rotate.CloseSequentialRead();
}

TEST(RotateMirror, InformationIsRefreshedInPlaceAndFollowsTheSource) {
  RotateMirrorChain c;
  RavEImageInfo info;
  info.SetOrientation(6);
  ASSERT_EQ(c.source->SetImageInfo(&info), 0);
  ASSERT_EQ(c.rotate.SetSource(c.holder), 0);
  // Following: the source's orientation became the turn.
  EXPECT_TRUE(c.rotate.GetFollowOrientation());
  EXPECT_EQ(c.rotate.GetEffectiveAngle(), 90);
  RavEImageInfo* first = c.rotate.GetImageInfo();
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->GetValue4(), 6);
  ASSERT_EQ(c.rotate.SetMirror(true), 0);
  RavEImageInfo* second = c.rotate.GetImageInfo();
  // The information object stays the same across a settings change, so a pointer taken earlier
  // shows the new value: 6 with a mirror added is 7.
  EXPECT_EQ(second, first);
  EXPECT_EQ(first->GetValue4(), 7);
}

TEST(RotateMirror, ScaledGeometryAndRegion) {
  RotateMirrorChain c;
  ASSERT_EQ(c.rotate.SetAngle(90), 0);
  ASSERT_EQ(c.rotate.SetScale(2.0), 0);
  ASSERT_EQ(c.rotate.SetSource(c.holder), 0);
  RavZRect image;
  c.rotate.GetImageRect(&image);
  // 5 x 3 turns into 3 x 5, and doubling gives 6 x 10.
  EXPECT_EQ(image, RavZRect(0, 0, 6, 10));
  int16_t st = 0;
  const auto out = Render(c.rotate, &st, &image);
  EXPECT_EQ(st, 0);

  c.source->SetRegionInfo(RavZZoomMapping(1.0, RavZVector2(3, 1)));
  RavZZoomMapping region;
  c.rotate.GetRegionInfo(&region);
  // The region offset turns like a vector, (x, y) to (-y, x), so (3, 1) becomes (-1, 3). The image
  // size does not enter, and the stage's scale of 2 leaves the offset alone.
  EXPECT_EQ(region.GetOffset().x, -1);
  EXPECT_EQ(region.GetOffset().y, 3);
}

}  // namespace
