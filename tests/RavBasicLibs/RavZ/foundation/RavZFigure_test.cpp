#include "RavZ/foundation/RavZFigure.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

namespace {

TEST(RavZFig2Line, DirectionsAndIntersections) {
  RavZFig2Line line;
  EXPECT_EQ(line.SetDirection(_RAVZVECTOR2{0, 0}), -1);
  EXPECT_EQ(line.dx, 1.0);
  ASSERT_EQ(line.SetDirection(_RAVZVECTOR2{3, 4}), 0);
  EXPECT_DOUBLE_EQ(line.dy, 0.8);
  RavZFig2LineP a, b;
  EXPECT_EQ(a.Set(_RAVZVECTOR2{1, 1}, _RAVZVECTOR2{1, 1}), -1);
  ASSERT_EQ(a.Set(_RAVZVECTOR2{0, 0}, _RAVZVECTOR2{10, 0}), 0);
  ASSERT_EQ(b.Set(_RAVZVECTOR2{4, -2}, _RAVZVECTOR2{4, 8}), 0);
  _RAVZVECTOR2 p{};
  double ta = 0, tb = 0;
  ASSERT_EQ(RavZFig2LineP::IntersectLines(a, b, &p, &ta, &tb), 1);
  EXPECT_DOUBLE_EQ(p.x, 4);
  EXPECT_DOUBLE_EQ(ta, 4);
  EXPECT_DOUBLE_EQ(tb, 2);
  EXPECT_EQ(RavZFig2LineP::IntersectSegments(&p, a, b, &ta, &tb, 0.01), 1);
  // Parallel distinct lines; the same line; a crossing at a segment's end.
  RavZFig2LineP c, d, e;
  ASSERT_EQ(c.Set(_RAVZVECTOR2{0, 1}, _RAVZVECTOR2{5, 1}), 0);
  EXPECT_EQ(RavZFig2LineP::IntersectLines(a, c, nullptr, nullptr, nullptr), 0);
  ASSERT_EQ(d.Set(_RAVZVECTOR2{3, 0}, _RAVZVECTOR2{8, 0}), 0);
  ASSERT_EQ(RavZFig2LineP::IntersectLines(a, d, nullptr, &ta, &tb), 1);
  EXPECT_EQ(ta, 0);
  EXPECT_DOUBLE_EQ(tb, -3);
  ASSERT_EQ(e.Set(_RAVZVECTOR2{10, -1}, _RAVZVECTOR2{10, 1}), 0);
  EXPECT_EQ(RavZFig2LineP::IntersectSegments(nullptr, a, e, nullptr, nullptr, 0.01), 0);
}

TEST(RavZFigure, ExcludeBoundingAndRounding) {
  const _RAVZVECTOR2 square[2] = {{0, 0}, {10, 10}};
  _RAVZRECTW start{0, 0, 10, 10};
  _RAVZRECTW out{};
  const _RAVZVECTOR2 pts[2] = {{2, 5}, {10, 3}};  // the second lies on the right edge: no cut
  ASSERT_EQ(RavZFigExcludePoints(&out, pts, 2, &start), 0);
  EXPECT_EQ(out.left, 2);
  EXPECT_EQ(out.top, 0);
  EXPECT_EQ(out.right, 10);
  EXPECT_EQ(out.bottom, 10);
  EXPECT_EQ(RavZFigExcludePoints(&out, pts, 1, &start), -1);
  ASSERT_EQ(RavZFigBoundingRectW(&out, square, 2), 0);
  EXPECT_EQ(out.right, 10);
  const RavZRect outer = RavZFigOuterRect(_RAVZRECTW{0.5, 1.0 - 1e-12, 3.2, 4.0 + 1e-12});
  EXPECT_EQ(outer, RavZRect(0, 1, 4, 4));
  const RavZRect inner = RavZFigInnerRect(_RAVZRECTW{0.5, 1.0 - 1e-12, 3.2, 4.0 + 1e-12});
  EXPECT_EQ(inner, RavZRect(1, 1, 3, 4));
}

TEST(RavZFigure, LargestRect) {
  _RAVZRECTW out{1, 2, 3, 4};
  const _RAVZVECTOR2 one[1] = {{5, 5}};
  EXPECT_EQ(RavZFigLargestRect(&out, one, 1, 1.0, nullptr), -1);
  const _RAVZVECTOR2 flat[3] = {{0, 5}, {4, 5}, {9, 5}};
  EXPECT_EQ(RavZFigLargestRect(&out, flat, 3, 1.0, nullptr), -1);
  EXPECT_EQ(out.left, 1);
  EXPECT_EQ(out.bottom, 4);
  // A diamond: the climb moves the centre along the axes until a step
  // gains too little; the square stays inside the outline.
  const _RAVZVECTOR2 diamond[5] = {{50, 0}, {100, 50}, {50, 100}, {0, 50}, {50, 0}};
  const _RAVZVECTOR2 offCentre{40, 45};
  ASSERT_EQ(RavZFigLargestRect(&out, diamond, 5, 1.0, &offCentre), 0);
  EXPECT_GE(out.right - out.left, 45 - 1e-9);
  for (double x : {out.left, out.right}) {
    for (double y : {out.top, out.bottom}) EXPECT_LE(std::abs(x - 50) + std::abs(y - 50), 50 + 1e-9);
  }
  // Rays reach 1,000,000 units: an outline beyond that gives no rectangle.
  const _RAVZVECTOR2 huge[4] = {{0, 0}, {1e12, 0}, {1e12, 1e12}, {0, 1e12}};
  const _RAVZVECTOR2 corner{1e6, 1e6};
  EXPECT_EQ(RavZFigLargestRect(&out, huge, 4, 2.0, &corner), -1);
}

}  // namespace

#include "RavZ/foundation/RavZPointList.h"

namespace {

TEST(RavZPointList, RectanglesOverTheListsPoints) {
  RavZPointList list;
  EXPECT_EQ(list.GetBoundingRectW().right, 0);
  list.AddTail(RavZVector2(0.5, 0.25));
  EXPECT_EQ(list.GetEmptyRectW().right, 0);  // one point: all zero
  list.AddTail(RavZVector2(10.5, 9.75));
  list.AddTail(RavZVector2(2.5, 5));

  const RavZRectW b = list.GetBoundingRectW();
  EXPECT_EQ(b.left, 0.5);
  EXPECT_EQ(b.bottom, 9.75);
  const RavZRect outer = list.GetOuterRect();
  EXPECT_EQ(outer, RavZRect(0, 0, 11, 10));
  EXPECT_EQ(b.GetOuterRect(), outer);
  EXPECT_EQ(b.GetInnerRect(), RavZRect(1, 1, 10, 9));

  // The point (2.5, 5) cuts the bounding rectangle; the wide right part stays.
  const RavZRectW e = list.GetEmptyRectW();
  EXPECT_EQ(e.left, 2.5);
  EXPECT_EQ(e.right, 10.5);
  EXPECT_EQ(list.GetInnerEmptyRect(), RavZRect(3, 1, 10, 9));

  RavZPointList flat;  // all on one horizontal line: empty bounds
  flat.AddTail(RavZVector2(0, 3));
  flat.AddTail(RavZVector2(5, 3));
  EXPECT_EQ(flat.GetOuterRect(), RavZRect(0, 0, 0, 0));
}


TEST(RavZFigure, LargestRectWithinStopsTheClimbAfterItsSteps) {
  // A strong keystone of a 6000 x 4000 frame: from the frame's centre the
  // climb walks about 900 units down before a step gains too little.
  const _RAVZVECTOR2 keystone[5] = {{2500, 0}, {3500, 0}, {6000, 4000}, {0, 4000}, {2500, 0}};
  const _RAVZVECTOR2 centre{3000, 2000};
  auto area = [](const _RAVZRECTW& r) { return (r.right - r.left) * (r.bottom - r.top); };
  _RAVZRECTW full{}, first{}, part{}, enough{};
  ASSERT_EQ(RavZFigLargestRect(&full, keystone, 5, 1.5, &centre), 0);
  ASSERT_EQ(RavZFigLargestRectWithin(&first, keystone, 5, 1.5, &centre, 0), 0);
  ASSERT_EQ(RavZFigLargestRectWithin(&part, keystone, 5, 1.5, &centre, 100), 0);
  ASSERT_EQ(RavZFigLargestRectWithin(&enough, keystone, 5, 1.5, &centre, 1000), 0);
  // A limit beyond the walk changes nothing; a shorter one stops between
  // the first rectangle and the best.
  EXPECT_EQ(std::memcmp(&enough, &full, sizeof full), 0);
  EXPECT_GT(area(full), area(part));
  EXPECT_GT(area(part), area(first));
  // A step moves the centre one unit down: after 100 steps the top edge has
  // come down by at most 100 units, after the whole walk by far more.
  EXPECT_GT(part.top, first.top);
  EXPECT_LE(part.top - first.top, 100 + 1e-9);
  EXPECT_GT(full.top - first.top, 500);
  EXPECT_EQ(RavZFigLargestRectWithin(&part, keystone, 1, 1.5, &centre, 100), -1);
}

}  // namespace
