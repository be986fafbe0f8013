/*
 * Tests two stages over an in-memory source: one that replaces the reported image rectangle and
 * one that paints everything outside a region with 0. Value fills the pictures, SetSource attaches
 * a stage, and PullRect fetches a requested rectangle that is compared with the source picture.
 * The failure test makes the open, line and close calls itself, because it has to look at the row
 * counter between lines.
 */
#include "RavE/filters/RavEISFilterImageRect.h"

#include <gtest/gtest.h>

#include "filters_test_support.h"

namespace {

// In a 30 x 8 picture no two samples are equal and none is 0: one row spans at most 292 while rows
// lie 1000 apart. A shifted pixel or a painted one cannot pass for the right value.
uint16_t Value(int32_t x, int32_t y, int32_t c) { return static_cast<uint16_t>(1000 + 10 * x + 1000 * y + c); }

RavERegion Quad(double x0, double y0, double x1, double y1) {
  const _RAVZVECTOR2 p[4] = {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}};
  RavERegion r;
  // EXPECT rather than ASSERT, which returns without a value and so cannot be used in a function
  // that returns one.
  EXPECT_EQ(r.SetPoints(p, 4), 0);
  return r;
}

}  // namespace

TEST(FilterImageRect, EmptyRectangleGivesTheSourcesAndTheKeyIsTheSources) {
  auto src = RavTestMemorySourceHolder(48, 6, 30, 8, nullptr, 1);
  RavEISFilterImageRect stage;
  ASSERT_EQ(stage.SetSource(src.container), 0);
  RavZRect r;
  // Four rows high but no columns wide, so it must reset the rectangle just as the null pointer
  // does.
  const RavZRect flat(5, 5, 5, 9);
  for (const RavZRect* set : {static_cast<const RavZRect*>(nullptr), &flat}) {
    EXPECT_EQ(stage.SetRect(set), 0);
    stage.GetImageRect(&r);
    EXPECT_EQ(r, RavZRect(0, 0, 30, 8));
  }
  const RavZRect crop(2, 1, 20, 7);
  stage.SetRect(&crop);
  stage.GetImageRect(&r);
  EXPECT_EQ(r, crop);
  RavZCacheManKey a, b;
  // The crop is still set here, so equal keys show that the rectangle does not enter the key.
  ASSERT_EQ(stage.GetCacheManKey(&a, nullptr, nullptr), 0);
  ASSERT_EQ(src.source->GetCacheManKey(&b, nullptr, nullptr), 0);
  EXPECT_EQ(a.GetValue(), b.GetValue());
}

TEST(FilterFillRegion, PaintsOutsideTheRegionBoundaryPixelsIncluded) {
  const TestPixels img = TestPixels::Make(30, 8, 3, Value);
  auto src = SourceOf(img, 48);
  RavEISFilterFillRegion stage;
  ASSERT_EQ(stage.SetSource(src.container), 0);
  // Crossings at 10.5 and 20.5 on rows 0..3; rows 4.. are missed.
  RavERegion region = Quad(10.5, -0.5, 20.5, 3.5);
  ASSERT_EQ(stage.SetRegion(&region, true), 0);
  TestPixels out;
  ASSERT_EQ(PullRect(stage, RavZRect(0, 0, 30, 8), 3, &out), 0);
  for (int32_t y = 0; y < 8; ++y)
    for (int32_t x = 0; x < 30; ++x) {
      // The edges at 10.5 and 20.5 enclose pixels 11 to 20, but 11 and 20 count as boundary and
      // are painted, which leaves 12 to 19.
      const bool kept = y <= 3 && x >= 12 && x <= 19;
      for (int32_t c = 0; c < 3; ++c) ASSERT_EQ(out.at(x, y, c), kept ? img.at(x, y, c) : 0) << x << "," << y;
    }
  EXPECT_EQ(stage.GetCurrentRow(), 0);
  // A request that starts inside the line clips the spans to it.
  ASSERT_EQ(PullRect(stage, RavZRect(5, 2, 25, 3), 3, &out), 0);
  EXPECT_EQ(out.at(6, 0, 0), 0);       // x = 11
  EXPECT_EQ(out.at(7, 0, 0), img.at(12, 2, 0));
  EXPECT_EQ(out.at(15, 0, 0), 0);      // x = 20
}

TEST(FilterFillRegion, NoRegionOrNoFlagFillsNothing) {
  const TestPixels img = TestPixels::Make(30, 4, 3, Value);
  auto src = SourceOf(img, 48);
  RavEISFilterFillRegion stage;
  ASSERT_EQ(stage.SetSource(src.container), 0);
  RavERegion region = Quad(10.5, -0.5, 20.5, 3.5);
  ASSERT_EQ(stage.SetRegion(&region, false), 0);
  TestPixels out;
  ASSERT_EQ(PullRect(stage, RavZRect(0, 0, 30, 4), 3, &out), 0);
  EXPECT_EQ(out.v, img.v);
  // A region of fewer than three points is no region; the flag is kept.
  ASSERT_EQ(stage.SetRegion(&region, true), 0);
  RavERegion none;
  // The false passed with an empty region is not taken over: the flag set to true just before
  // survives while the region is dropped.
  ASSERT_EQ(stage.SetRegion(&none, false), 0);
  EXPECT_TRUE(stage.GetFillFlag());
  EXPECT_EQ(stage.GetRegion().GetCount(), 0);
  ASSERT_EQ(PullRect(stage, RavZRect(0, 0, 30, 4), 3, &out), 0);
  EXPECT_EQ(out.v, img.v);
  ASSERT_EQ(stage.SetRegion(nullptr, true), 0);

  auto bayer = RavTestMemorySourceHolder(17, 2, 8, 4, nullptr, 1);
  RavEISFilterFillRegion wrong;
  ASSERT_EQ(wrong.SetSource(bayer.container), 0);
  const RavZRect r(0, 0, 8, 4);
  EXPECT_EQ(wrong.OpenSequentialRead(&r, nullptr), -1);
  // The refused open leaves no read in progress, so the close fails too.
  EXPECT_EQ(wrong.CloseSequentialRead(), -1);
}

TEST(FilterFillRegion, AFailedSourceLineIsReturnedAndTheRowStays) {
  const TestPixels img = TestPixels::Make(30, 4, 3, Value);
  auto src = SourceOf(img, 48);
  src.source->FailAtRow(1, -7);
  RavEISFilterFillRegion stage;
  ASSERT_EQ(stage.SetSource(src.container), 0);
  RavERegion region = Quad(10.5, -0.5, 20.5, 3.5);
  ASSERT_EQ(stage.SetRegion(&region, true), 0);
  const RavZRect r(0, 0, 30, 4);
  ASSERT_EQ(stage.OpenSequentialRead(&r, nullptr), 0);
  std::vector<uint16_t> line(90);
  EXPECT_EQ(stage.GetLine(line.data()), 0);
  EXPECT_EQ(stage.GetLine(line.data()), -7);
  // The first line moved the row to 1; the failed one did not advance it.
  EXPECT_EQ(stage.GetCurrentRow(), 1);
  EXPECT_EQ(stage.CloseSequentialRead(), 0);
}
