// The pipeline preview: its factories, the level choice, rendering from the
// current level, pixels, and an empty preview.
#include "RavE/manager/RavEBSPreview.h"

#include <gtest/gtest.h>

#include <vector>

#include "RavE/manager/RavEProcessServices.h"
#include "RavE/pipeline/RavEImageServerTccb.h"
#include "RavZ/tccb/RavZTccbSequential.h"
#include "develop_test_support.h"

namespace {

// A tiled-image stage of w x h 4-byte pixels whose value tells x, y and the
// level, answering the given reduction as its region information.
RavZObjContainer<RavEImageServer> PreviewLevel(int32_t w, int32_t h, uint8_t level, double reduction) {
  RavZTccb* image = RavEAllocTccb(4);
  EXPECT_NE(image, nullptr);
  // Lines go in from the top through this sequential access, which is closed before the image is
  // handed to the stage.
  RavZTccbSequential* s = image->OpenSequential(RavZRect(0, 0, w, h), true, 0, false, 17, nullptr, nullptr);
  std::vector<uint8_t> line(static_cast<size_t>(w) * 4);
  for (int32_t y = 0; y < h; ++y) {
    for (int32_t x = 0; x < w; ++x) {
      // The bytes of a pixel are x, y, level, 255, so read as a little-endian 32-bit value, pixel
      // (5, 4) of level 1 is 0xFF010405. Sizes up to 256 keep the coordinates distinct in one
      // byte.
      line[size_t(x) * 4 + 0] = static_cast<uint8_t>(x);
      line[size_t(x) * 4 + 1] = static_cast<uint8_t>(y);
      line[size_t(x) * 4 + 2] = level;
      line[size_t(x) * 4 + 3] = 255;
    }
    s->PutLine(line.data());
  }
  image->CloseSequential(s);
  auto* stage = new RavEImageServerTccb;
  EXPECT_EQ(stage->SetTccb(image, nullptr, nullptr, nullptr, nullptr, nullptr), 0);
  // This ends the helper's own hold on the image. The stage is read long afterwards, so it must
  // not depend on this hold.
  RavEFreeTccb(image);
  // A reduction of 1 leaves the stage without region information, which the layered preview test
  // relies on.
  if (reduction != 1.0) {
    EXPECT_EQ(stage->SetRegionInfo(RavZZoomMapping(reduction, 0, 0)), 0);
  }
  return RavZObjContainer<RavEImageServer>(stage);
}

class Preview : public DevelopHostTest {};

TEST_F(Preview, FactoriesAndTheLevelChoice) {
  RavZObjContainer<RavZObjContents> made(RavENewBSPreview());
  // The container owns the object and the cast pointer only borrows it, so made has to outlive
  // preview.
  auto* preview = dynamic_cast<RavEBSPreview*>(made.GetObject());
  ASSERT_NE(preview, nullptr);
  EXPECT_EQ(preview->GetClassID(), 110);
  EXPECT_EQ(preview->GetLevelThreshold(), 1.995);

  RavZObjContainer<RavEImageServer> levels[3] = {PreviewLevel(64, 48, 0, 1), PreviewLevel(32, 24, 1, 2),
                                                 PreviewLevel(16, 12, 2, 4)};
  ASSERT_EQ(preview->SetLevels(levels, 3), 0);
  // The cases run in order on one preview, so each starts from the level that the one before left
  // current. At exactly 0.25 level 1 is still chosen, although level 2 has the matching reduction
  // of 4; the smaller 0.2 reaches level 2. Scales of 1 and above stay on level 0.
  const struct {
    double scale;
    int32_t level;
  } cases[] = {{0.25, 1}, {0.2, 2}, {1.0, 0}, {0.5, 1}, {8.0, 0}};
  for (const auto& c : cases) {
    RavZZoomMapping out;
    // GetFinalCacheZoom has to be tried before GetCacheZoom, because the latter stores its choice
    // and would hide a change made by the former.
    const int32_t before = preview->GetCurrentLevel();
    ASSERT_EQ(preview->GetFinalCacheZoom(RavZZoomMapping(c.scale, 0, 0), &out), 0);
    // The zoom that comes back is the reduction of the chosen level, 1, 2 or 4, and not the scale
    // asked for.
    EXPECT_EQ(out.GetScale(), c.level == 0 ? 1.0 : (c.level == 1 ? 2.0 : 4.0)) << c.scale;
    EXPECT_EQ(preview->GetCurrentLevel(), before);  // the final choice is not kept
    ASSERT_EQ(preview->GetCacheZoom(RavZZoomMapping(c.scale, 0, 0), &out), 0);
    EXPECT_EQ(preview->GetCurrentLevel(), c.level) << c.scale;
  }
  RavZRect source;
  preview->GetSourceRect(&source);
  EXPECT_EQ(source, RavZRect(0, 0, 64, 48));

  // A level without a stage is skipped.
  RavZObjContainer<RavEImageServer> gap[3] = {levels[0], RavZObjContainer<RavEImageServer>(), levels[2]};
  ASSERT_EQ(preview->SetLevels(gap, 3), 0);
  RavZZoomMapping out;
  ASSERT_EQ(preview->GetCacheZoom(RavZZoomMapping(0.25, 0, 0), &out), 0);
  // The same scale of 0.25 chose level 1 when that level had a stage. With the gap the choice
  // falls back to the finer level 0 and does not move on to level 2.
  EXPECT_EQ(preview->GetCurrentLevel(), 0);

  // The clone shares the levels.
  RavZObjContainer<RavZBSBase> clone(preview->Clone());
  auto* copy = dynamic_cast<RavEBSPreview*>(clone.GetObject());
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(copy->GetLevel(2), levels[2].GetObject());
  EXPECT_EQ(copy->GetCurrentLevel(), 0);
}

TEST_F(Preview, RendersTheCurrentLevelAndReadsPixels) {
  RavZObjContainer<RavEBSPreview> preview(RavENewPipelinePreview());
  ASSERT_TRUE(preview);
  RavZObjContainer<RavEImageServer> levels[2] = {PreviewLevel(64, 48, 0, 1), PreviewLevel(32, 24, 1, 2)};
  ASSERT_EQ(preview->SetLevels(levels, 2), 0);
  RavZZoomMapping mapping;
  // This call makes level 1 current, and GetCacheImage then renders from it. Without it the level
  // byte checked below would not be 1.
  ASSERT_EQ(preview->GetCacheZoom(RavZZoomMapping(0.5, 0, 0), &mapping), 0);
  ASSERT_EQ(preview->GetCurrentLevel(), 1);
  RavZRect covered;
  RavZTccb* image = preview->GetCacheImage(RavZRect(2, 3, 10, 9), &covered, nullptr);
  ASSERT_NE(image, nullptr);
  EXPECT_TRUE(preview->IsCacheImageOut());
  EXPECT_EQ(covered, RavZRect(2, 3, 10, 9));
  uint32_t pixel = 0;
  // Pixels of the cache image are addressed in coordinates of the level, not relative to the
  // corner (2, 3) of the requested rectangle: (5, 4) gives x = 5 and y = 4.
  ASSERT_EQ(image->GetPixel(5, 4, &pixel), 0);
  EXPECT_EQ(pixel, 0xFF010405u);
  // While an image is out, a point query of the current level reads level 0.
  ASSERT_EQ(preview->GetPixel(&pixel, RavZPoint(7, 6), -1), 0);
  // The level byte is 00 here, while the image that is out came from level 1.
  EXPECT_EQ(pixel, 0xFF000607u);
  // Ending the update hands the image back, so image must not be used from here on.
  EXPECT_EQ(preview->EndCacheUpdate(), 0);
  EXPECT_FALSE(preview->IsCacheImageOut());
  // Level 1 at display scale 1: the point (7, 6) lies on its pixel (3, 3).
  ASSERT_EQ(preview->GetPixel(&pixel, RavZPoint(7, 6), 1), 0);
  // Level 1 has a reduction of 2, so 7 / 2 = 3.5 falls on column 3 and 6 / 2 = 3 on row 3.
  EXPECT_EQ(pixel, 0xFF010303u);
  // Two levels were set, so index 2 is out of range and the query fails instead of using the
  // nearest level.
  EXPECT_EQ(preview->GetPixel(&pixel, RavZPoint(7, 6), 2), -1);
  EXPECT_EQ(preview->GetCachedPixel(&pixel, RavZPoint(7, 6)), -1);  // nothing kept yet
}

TEST_F(Preview, EmptyPreviewAndLayeredStages) {
  RavEBSPreview empty;
  RavZRect r(1, 1, 1, 1);
  empty.GetSourceRect(&r);
  EXPECT_TRUE(r.IsEmpty());
  EXPECT_EQ(empty.GetCacheImage(RavZRect(0, 0, 4, 4), nullptr, nullptr), nullptr);
  uint32_t pixel = 0;
  EXPECT_EQ(empty.GetPixel(&pixel, RavZPoint(0, 0), -1), -1);
  EXPECT_EQ(empty.GetCacheManKey(nullptr, nullptr, nullptr), -1);
  // Ending an update with no image out counts as success, unlike the queries around it, which fail
  // or give null without levels.
  EXPECT_EQ(empty.EndCacheUpdate(), 0);
  RavZZoomMapping mapping;
  EXPECT_EQ(empty.GetCacheZoom(RavZZoomMapping(1.0, 0, 0), &mapping), -1);
  EXPECT_EQ(empty.SetLevels(nullptr, 2), -1);

  // Stages that do not tell their reduction are laid onto level 0.
  RavEServerContainer stages[3] = {RavEServerContainer(PreviewLevel(64, 48, 0, 1).GetObject()),
                                   RavEServerContainer(PreviewLevel(32, 24, 1, 1).GetObject()),
                                   RavEServerContainer(PreviewLevel(16, 12, 2, 1).GetObject())};
  RavZObjContainer<RavZObjContents> made;
  ASSERT_EQ(RavEMakeLayeredPreview(&made, stages, 3), 0);
  auto* preview = dynamic_cast<RavEBSPreview*>(made.GetObject());
  ASSERT_NE(preview, nullptr);
  ASSERT_EQ(preview->GetLevelCount(), 3);
  RavZZoomMapping m;
  preview->GetLevel(2)->GetRegionInfo(&m);
  // No stage was given a reduction, so the 4 has to come from the sizes: 64 / 16 = 48 / 12 = 4.
  EXPECT_EQ(m.GetScale(), 4.0);
  ASSERT_EQ(preview->GetCacheZoom(RavZZoomMapping(0.2, 0, 0), &m), 0);
  // The derived reductions drive the level choice just as the given ones do in the first test,
  // where 0.2 also takes level 2.
  EXPECT_EQ(preview->GetCurrentLevel(), 2);
  // A count of 0 is refused. The container behind preview is passed in again here, so the borrowed
  // pointer is not used after this call.
  EXPECT_EQ(RavEMakeLayeredPreview(&made, stages, 0), -1);
}

}  // namespace
