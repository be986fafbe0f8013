/*
 * Tests two curve helpers. The first turns pairs of source and destination points into polylines
 * over the angle around a centre, one each for radius ratio, angle shift and height ratio. The
 * second steps along a spline and has a special mode for two points.
 */
#include "RavZ/color/RavZCnvPolarPolyLine.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

TEST(RavZCnvPolarPolyLine25D, OnePairGivesThreePointsAndWrapsShift) {
  RavZCnvPolarPolyLine25D poly;
  const RavZVector2 c(1, 1);
  // Source at angle 3.0, destination at -3.0, both radius 2.
  const _RAVZVECTOR3 s{1 + 2 * std::cos(3.0), 1 + 2 * std::sin(3.0), 4};
  const _RAVZVECTOR3 d{1 + 4 * std::cos(-3.0), 1 + 4 * std::sin(-3.0), 8};
  ASSERT_EQ(poly.Build(c, &s, &d, 1), 0);
  ASSERT_EQ(poly.m_radiusRatio.GetCount(), 3);
  ASSERT_EQ(poly.m_angleShift.GetCount(), 3);
  ASSERT_EQ(poly.m_heightRatio.GetCount(), 3);
  const _RAVZVECTOR2* shift = poly.m_angleShift.GetPoints();
  EXPECT_NEAR(shift[1].x, 3.0, 1e-9);
  // The plain difference is -3 - 3 = -6, and a full turn brings it to about 0.283, the short way
  // round.
  EXPECT_NEAR(shift[1].y, 2 * 3.141592653589793 - 6.0, 1e-9);
  // The pair is repeated a turn lower, at about -3.283.
  EXPECT_NEAR(shift[0].x, 3.0 - 2 * 3.141592653589793, 1e-9);
  // Destination radius 4 over source radius 2.
  EXPECT_NEAR(poly.m_radiusRatio.GetPoints()[2].y, 2.0, 1e-9);
  EXPECT_NEAR(poly.m_heightRatio.GetPoints()[1].y, (2.0 - 1.0) / 2.0 + 1.0, 1e-9);
  EXPECT_EQ(poly.m_centre.x, 1.0);
}

TEST(RavZCnvPolarPolyLine25D, CentrePointsSkippedAndRefusals) {
  RavZCnvPolarPolyLine25D poly;
  const RavZVector2 c(0, 0);
  const _RAVZVECTOR3 s[3] = {{0, 0, 1}, {1, 0, 0}, {0, 2, 3}};
  const _RAVZVECTOR3 d[3] = {{5, 5, 1}, {2, 0, 7}, {0, 2, 3}};
  ASSERT_EQ(poly.Build(c, s, d, 3), 0);
  // The first source lies on the centre and has no angle, so two pairs remain, plus two wrapped
  // points.
  ASSERT_EQ(poly.m_heightRatio.GetCount(), 4);
  for (int i = 0; i < 4; ++i) EXPECT_TRUE(std::isfinite(poly.m_heightRatio.GetPoints()[i].y));
  EXPECT_EQ(poly.Build(c, s, d, -1), -1);
  EXPECT_EQ(poly.Build(c, nullptr, d, 2), -1);
  // Refused calls keep the earlier polylines; a valid call without usable pairs empties them.
  EXPECT_EQ(poly.m_heightRatio.GetCount(), 4);
  EXPECT_EQ(poly.Build(c, s, d, 1), 0);  // only a centre point: empty
  EXPECT_EQ(poly.m_radiusRatio.GetCount(), 0);
}

}  // namespace

#include "RavZ/color/RavZSpline2.h"

namespace {

TEST(RavZSpline2, TwoPointModeDeliversTheEndOnce) {
  RavZSpline2 s;
  const double xs[2] = {1, 4};
  const double ys[2] = {2, 6};
  ASSERT_EQ(s.Prepare(2, xs, ys, 0, 10), 2);
  // From (1, 2) to (4, 6) is 3 across and 4 up, so the length is 5.
  EXPECT_DOUBLE_EQ(s.GetSegmentLength(), 5.0);
  double x = 0, y = 0, dx = 0, dy = 0;
  ASSERT_TRUE(s.NextPoint(&x, &y, &dx, &dy));
  EXPECT_EQ(x, 4);
  EXPECT_EQ(y, 6);
  EXPECT_EQ(dx, 3);
  EXPECT_EQ(dy, 4);
  EXPECT_FALSE(s.NextPoint(&x, &y, nullptr, nullptr));
  const double xs5[5] = {0, 1, 2, 3, 4};
  const double ys5[5] = {0, 1, 0, 1, 0};
  EXPECT_GT(s.Prepare(5, xs5, ys5, 0, 9), 0);
  EXPECT_FALSE(s.IsTwoPoint());
  EXPECT_TRUE(s.NextPoint(&x, &y, nullptr, nullptr));
}

}  // namespace
