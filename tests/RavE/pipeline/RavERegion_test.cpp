/*
 * Checks the polygon geometry of a region: where its outline crosses a row, which points lie
 * inside, and how it is subdivided, inflated and split into simple loops. Inside tests agree with
 * the row crossings, so points where the outline only touches a row decide both results. Regions
 * are built from literal points through Make and compared either by crossing positions or as
 * unordered point sets. The last tests feed outlines that could keep a trace running for ever and
 * require the calls to return.
 */
#include "RavE/pipeline/RavERegion.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

// Builds a region from at least three points. A shorter list is refused by SetPoints, which fails
// the test here and returns an empty region.
RavERegion Make(std::initializer_list<_RAVZVECTOR2> pts) {
  std::vector<_RAVZVECTOR2> v(pts);
  RavERegion r;
  EXPECT_EQ(r.SetPoints(v.data(), static_cast<int32_t>(v.size())), 0);
  return r;
}

std::vector<double> Crossings(const RavERegion& r, double y) {
  double c[32];
  const int32_t n = r.Intersections(y, c, 32);
  // A failure becomes a value that no test expects, so it can't be mistaken for a row without
  // crossings.
  if (n < 0) return {-1e300};
  return std::vector<double>(c, c + n);
}

// The points of r as a set (order and start ignored), rounded to 1e-9.
bool SamePointSet(const RavERegion& r, std::vector<_RAVZVECTOR2> expected) {
  if (r.GetCount() != static_cast<int32_t>(expected.size())) return false;
  for (int32_t i = 0; i < r.GetCount(); ++i) {
    const RavZVector2 p = r.GetPoint(i);
    bool found = false;
    for (auto& e : expected) {
      if (std::fabs(e.x - p.x) < 1e-9 && std::fabs(e.y - p.y) < 1e-9) {
        found = true;
        // Retires the matched point, so that a duplicate in r cannot match the same expected point
        // twice. The vector was passed by value, so the caller's list is unaffected.
        e.x = 1e300;
        break;
      }
    }
    if (!found) return false;
  }
  return true;
}

}  // namespace

TEST(Region, SquareCrossingsAndInside) {
  const RavERegion sq = Make({{0, 0}, {10, 0}, {10, 10}, {0, 10}});
  EXPECT_EQ(Crossings(sq, 5), (std::vector<double>{0, 10}));
  EXPECT_EQ(Crossings(sq, 0), (std::vector<double>{0, 10}));  // bottom edge on the row
  EXPECT_EQ(Crossings(sq, 11), std::vector<double>{});
  EXPECT_TRUE(sq.Contains({10, 5}));
  // A corner on the outline counts as inside here, unlike the diamond's peak below.
  EXPECT_TRUE(sq.Contains({0, 0}));
  EXPECT_FALSE(sq.Contains({10.5, 5}));
  // Overflow of the caller's array.
  double one[1];
  // The row has two crossings and the array has room for one: the call fails and does not return a
  // shortened list.
  EXPECT_EQ(sq.Intersections(5, one, 1), -1);
}

TEST(Region, DiamondPeakAndStep) {
  const RavERegion diamond = Make({{5, 0}, {10, 5}, {5, 10}, {0, 5}});
  EXPECT_EQ(Crossings(diamond, 0), std::vector<double>{});  // peak touching the row
  // The row runs through the corners (10, 5) and (0, 5); each gives one crossing, not one per
  // adjoining edge.
  EXPECT_EQ(Crossings(diamond, 5), (std::vector<double>{0, 10}));
  // Row 0 has no crossings at the peak, so the peak itself is not inside.
  EXPECT_FALSE(diamond.Contains({5, 0}));
  // A step: the outline passes the row at the end of the plateau once.
  const RavERegion step = Make({{0, 0}, {10, 0}, {10, 4}, {12, 4}, {12, 10}, {0, 10}});
  EXPECT_EQ(Crossings(step, 4), (std::vector<double>{0, 10}));
  // Row 4 ends at x = 10, which leaves the plateau from 10 to 12 outside. Further down, row 6
  // reaches 12 and contains x = 11.
  EXPECT_FALSE(step.Contains({11, 4}));
  EXPECT_TRUE(step.Contains({11, 6}));
  EXPECT_FALSE(step.Contains({11, 2}));
}

TEST(Region, SetRectAndBounds) {
  RavERegion r;
  r.SetRect(RavZRect(0, 0, 10, 10));
  ASSERT_EQ(r.GetCount(), 4);
  // The last column and row lie just inside the outline.
  EXPECT_DOUBLE_EQ(r.GetPoint(1).x, 10 - 0.99999999);
  EXPECT_DOUBLE_EQ(r.GetPoint(2).y, 10 - 0.99999999);
  EXPECT_EQ(Crossings(r, 5), (std::vector<double>{0, 10 - 0.99999999}));
  EXPECT_TRUE(r.Contains({9, 9}));
  // The right edge lies at 9.00000001, so the last column, 9, is inside and 9.5 is not.
  EXPECT_FALSE(r.Contains({9.5, 5}));
  RavZRect b;
  r.GetBounds(&b);
  // The bounds are whole exclusive edges again, so the rectangle survives the round trip.
  EXPECT_EQ(b, RavZRect(0, 0, 10, 10));
}

TEST(Region, SetPointsRefusesTwoPoints) {
  RavERegion r = Make({{0, 0}, {10, 0}, {10, 10}});
  const _RAVZVECTOR2 two[2] = {{1, 1}, {2, 2}};
  // A refused list leaves the old three points in place, whereas a null list is accepted and
  // clears them.
  EXPECT_EQ(r.SetPoints(two, 2), -1);
  EXPECT_EQ(r.GetCount(), 3);
  EXPECT_EQ(r.SetPoints(static_cast<const RavZListTemplate<RavZVector2>*>(nullptr)), 0);
  EXPECT_EQ(r.GetCount(), 0);
}

TEST(Region, SubdivideInsertsMidpoints) {
  const RavERegion tri = Make({{0, 0}, {10, 0}, {0, 10}});
  RavERegion out;
  // One midpoint follows each point, including one on the closing edge: (0,0), (5,0), (10,0),
  // (5,5), (0,10), (0,5).
  ASSERT_EQ(tri.Subdivide(&out, 1), 0);
  ASSERT_EQ(out.GetCount(), 6);
  EXPECT_DOUBLE_EQ(out.GetPoint(1).x, 5);
  EXPECT_DOUBLE_EQ(out.GetPoint(3).x, 5);
  EXPECT_DOUBLE_EQ(out.GetPoint(3).y, 5);
  EXPECT_DOUBLE_EQ(out.GetPoint(5).y, 5);
}

TEST(Region, InflateBothOrientations) {
  const RavERegion cw = Make({{0, 0}, {10, 0}, {10, 10}, {0, 10}});
  const RavERegion ccw = Make({{0, 0}, {0, 10}, {10, 10}, {10, 0}});
  // A positive margin has to move the edges outwards whichever way the points run. With 1 across
  // and 2 down, 0 and 10 become -1 and 11 in x, and -2 and 12 in y.
  for (const RavERegion* sq : {&cw, &ccw}) {
    RavERegion grown;
    ASSERT_EQ(sq->Inflate(&grown, 1, 2), 0);
    EXPECT_TRUE(SamePointSet(grown, {{-1, -2}, {11, -2}, {11, 12}, {-1, 12}}));
    RavERegion shrunk;
    ASSERT_EQ(sq->Inflate(&shrunk, -1, -2), 0);
    EXPECT_TRUE(SamePointSet(shrunk, {{1, 2}, {9, 2}, {9, 8}, {1, 8}}));
  }
  // In place, and a zero margin copies.
  RavERegion r = cw;
  // Source and result are the same object, so the result must not overwrite points that are still
  // needed.
  ASSERT_EQ(r.Inflate(&r, 1, 2), 0);
  EXPECT_TRUE(SamePointSet(r, {{-1, -2}, {11, -2}, {11, 12}, {-1, 12}}));
  RavERegion same;
  ASSERT_EQ(cw.Inflate(&same, 0, 0), 0);
  EXPECT_TRUE(SamePointSet(same, {{0, 0}, {10, 0}, {10, 10}, {0, 10}}));
}

TEST(Region, FigureEightSplitsIntoTwoLoops) {
  // Two triangles joined at (5, 5); the right one has an extra point.
  const RavERegion eight = Make({{0, 0}, {10, 10}, {10, 5}, {10, 0}, {0, 10}});
  RavERegion loops[4];
  ASSERT_EQ(eight.SplitLoops(loops, 4), 2);
  EXPECT_TRUE(SamePointSet(loops[0], {{0, 0}, {5, 5}, {0, 10}}));
  EXPECT_TRUE(SamePointSet(loops[1], {{10, 10}, {10, 5}, {10, 0}, {5, 5}}));
  RavERegion largest;
  ASSERT_EQ(eight.LargestLoop(&largest), 0);
  // Both triangles cover an area of 25; the one returned is the right one, with four points
  // against three.
  EXPECT_EQ(largest.GetCount(), 4);
  // The two loops run in opposite directions, so their full turns cancel out. A simple loop turns
  // by 2 pi, with a sign that depends on its direction.
  EXPECT_NEAR(std::fabs(eight.TotalTurn()), 0, 1e-9);
  EXPECT_NEAR(std::fabs(largest.TotalTurn()), 2 * M_PI, 1e-9);
}

TEST(Region, LoopTraceThatNeverReturnsIsRefused) {
  // Its second loop jumps onto the start segment and then walks on from
  // there, never meeting the start again.
  const RavERegion r = Make({{9, 7}, {15, 16}, {11, 10}, {12, 20}, {2, 6}, {19, 5}, {6, 19}});
  RavERegion loops[64];
  EXPECT_EQ(r.SplitLoops(loops, 64), -1);
  RavERegion out;
  // The failed split is passed on instead of returning one of the loops found so far.
  EXPECT_EQ(r.LargestLoop(&out), -1);
  r.Inflate(&out, 0.5, 0.5);  // ends, whatever it answers
}

TEST(Region, HostilePointsEnd) {
  const double nan = std::nan("");
  // Comparisons with NaN are false and products of 1e308 overflow to infinity, so a loop waiting
  // for a comparison to hold might never end. Apart from the first two checks, returning at all is
  // the test.
  const RavERegion r = Make({{nan, 0}, {1e308, -1e308}, {0, nan}, {5, 5}});
  double c[32];
  EXPECT_GE(r.Intersections(0, c, 32), -1);
  EXPECT_FALSE(r.Contains({0, 0}));
  RavERegion out;
  r.Inflate(&out, 1, 1);
  r.LargestLoop(&out);
  RavZRect b;
  r.GetBounds(&b);
  SUCCEED();
}
