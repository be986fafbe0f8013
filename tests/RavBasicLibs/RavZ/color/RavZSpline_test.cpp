// The cubic spline and the small vector and matrix operations of the colour
// code.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "RavZ/color/RavZColorMath.h"
#include "RavZ/color/RavZMatrix2.h"
#include "RavZ/color/RavZSpline.h"
#include "RavZ/foundation/RavZMatrix3.h"

namespace {

TEST(RavZSpline, SetupRefusals) {
  RavZSpline s;
  const double xs[3] = {0, 0.5, 1};
  const double ys[3] = {0, 0.5, 1};
  // Setup returns the number of points on the walk, and 0 means refusal. Two knots, a negative
  // step and a walk of two points are each refused.
  EXPECT_EQ(s.Setup(2, xs, ys, 0, 5), 0);
  EXPECT_EQ(s.Setup(3, xs, ys, -0.1, 5), 0);
  EXPECT_EQ(s.Setup(3, xs, ys, 0, 2), 0);
  EXPECT_EQ(s.Setup(3, xs, ys, std::numeric_limits<double>::quiet_NaN(), 5), 0);
  EXPECT_EQ(s.Setup(3, xs, ys, 1e-320, 0), 0);  // a step that would never move the walk
  // Only one step changes anything.
  const double dx[3] = {0, 0, 1};
  const double dy[3] = {0, 0, 1};
  EXPECT_EQ(s.Setup(3, dx, dy, 0, 5), 0);
  // A refused Setup must not leave the spline ready for use.
  EXPECT_FALSE(s.IsReady());
}

TEST(RavZSpline, WalkAndStraightLine) {
  RavZSpline s;
  const double xs[3] = {0, 0.5, 1};
  const double ys[3] = {0, 1, 2};
  ASSERT_EQ(s.Setup(3, xs, ys, 0, 5), 5);
  const double expected[5] = {0, 0.25, 0.5, 0.75, 1};
  for (double t : expected) {
    double x = -1, y = -1;
    // The outputs that are not wanted may be null.
    ASSERT_TRUE(s.Step(&x, &y, nullptr, nullptr));
    EXPECT_NEAR(x, t, 1e-12);
    EXPECT_NEAR(y, 2 * t, 1e-12);
  }
  double x, y;
  // The walk is used up after the five points that Setup announced.
  EXPECT_FALSE(s.Step(&x, &y, nullptr, nullptr));
  // Total chord length sqrt(5): step 0.3 * sqrt(5) walks t = 0, 0.3, ..., 1.
  ASSERT_EQ(s.Setup(3, xs, ys, 0.3 * std::sqrt(5.0), 0), 5);
  // Values of the straight line, and the end points through the tolerance.
  for (double q : {0.0, 0.1, 0.37, 0.5, 0.99, 1.0}) {
    double v = -1;
    ASSERT_TRUE(s.Evaluate(q, &v, nullptr, nullptr, nullptr, nullptr)) << q;
    EXPECT_NEAR(v, 2 * q, 1e-9);
  }
}

TEST(RavZSpline, OutsideGivesContinuationPoints) {
  RavZSpline s;
  const double xs[4] = {0, 1, 2, 3};
  const double ys[4] = {0, 1, 0, 1};
  ASSERT_GT(s.Setup(4, xs, ys, 0, 10), 0);
  double y = 42;
  RavZVector2 a, b;
  EXPECT_FALSE(s.Evaluate(-0.5, &y, nullptr, nullptr, &a, &b));
  // Outside the knots y keeps its old value; the call reports false and fills the two points
  // instead.
  EXPECT_EQ(y, 42);
  EXPECT_EQ(a, RavZVector2(0, 0));
  double ex, ey;
  s.EvalXY(0.01, &ex, &ey, nullptr, nullptr);
  // Before the start, a is the first knot and b the curve point at parameter 0.01, a little
  // further in.
  EXPECT_EQ(b, RavZVector2(ex, ey));
  EXPECT_FALSE(s.Evaluate(3.5, &y, nullptr, nullptr, &a, &b));
  // Past the end the order is kept along the curve, so the last knot is now b, not a.
  EXPECT_EQ(b, RavZVector2(3, 1));
  // Knots are hit exactly.
  ASSERT_TRUE(s.Evaluate(2, &y, nullptr, nullptr, nullptr, nullptr));
  EXPECT_EQ(y, 0);
}

TEST(RavZMatrix2, InverseAndApply) {
  // The nines show that a failed inverse, here with determinant 1 * 4 - 2 * 2 = 0, writes nothing.
  RavZMatrix2 out(9, 9, 9, 9);
  EXPECT_EQ(RavZMatrix2(1, 2, 2, 4).Inverse(&out), -10101);
  EXPECT_EQ(out.m[0], 9);
  ASSERT_EQ(RavZMatrix2(2, 0, 0, 4).Inverse(&out), 0);
  EXPECT_EQ(out.m[0], 0.5);
  EXPECT_EQ(out.m[3], 0.25);
  RavZVector2 v;
  RavZMatrix2(1, 2, 3, 4).Apply(&v, RavZVector2(1, 1));
  // The vector scales the pairs (1, 2) and (3, 4), which are then added: (1 + 3, 2 + 4). Taking
  // the pairs as rows would give (3, 7).
  EXPECT_EQ(v, RavZVector2(4, 6));
}

TEST(RavZColorMath, Scalars) {
  EXPECT_EQ(RavZPowInt(2, -3), 0.125);
  EXPECT_EQ(RavZPowInt(-2, 3), -8);
  EXPECT_EQ(RavZPowInt(5, 0), 1);
  // INT32_MIN has no positive counterpart in int32_t, so the exponent cannot simply be negated;
  // the true result underflows to 0.
  EXPECT_EQ(RavZPowInt(2, INT32_MIN), 0);
  // A plain cast would give -1 here, while a whole number such as -2.0 must not drop to -3.
  EXPECT_EQ(RavZFloorToInt(-1.5), -2);
  EXPECT_EQ(RavZFloorToInt(-2.0), -2);
  EXPECT_EQ(RavZFloorToInt(1.7), 1);
  EXPECT_EQ(RavZFloorToInt(std::numeric_limits<double>::quiet_NaN()), 0);
  EXPECT_EQ(RavZClampToByte(255.9), 255);
  // The fraction is cut off, not rounded.
  EXPECT_EQ(RavZClampToByte(254.9), 254);
  EXPECT_EQ(RavZClampToByte(-0.1), 0);
  EXPECT_EQ(RavZClampToByte(std::numeric_limits<double>::quiet_NaN()), 0);
  EXPECT_EQ(RavZMax3(1, 3, 2), 3);
}

TEST(RavZVectorOps, VectorsAndMatrices) {
  RavZVector2 n(0, 0);
  // Dividing by the zero length would give NaN, so the vector stays as it is.
  n.NormalizeInPlace();
  EXPECT_EQ(n, RavZVector2(0, 0));
  RavZVector2 p;
  RavZVector2(2, 3).ProjectOnto(&p, RavZVector2(5, 0));
  // The factor is (2 * 5 + 3 * 0) / 25 = 0.4, and 0.4 * 5 = 2. A zero target has no direction and
  // gives the zero vector.
  EXPECT_EQ(p, RavZVector2(2, 0));
  RavZVector2(2, 3).ProjectOnto(&p, RavZVector2(0, 0));
  EXPECT_EQ(p, RavZVector2(0, 0));
  EXPECT_TRUE(RavZVector2::IsOnLine(RavZVector2(0, 0), RavZVector2(2, 2), RavZVector2(1, 1)));
  EXPECT_FALSE(RavZVector2::IsOnLine(RavZVector2(0, 0), RavZVector2(2, 2.001), RavZVector2(1, 1)));
  // The third point equals the first and counts as not on the line, although the points are
  // collinear.
  EXPECT_FALSE(RavZVector2::IsOnLine(RavZVector2(0, 0), RavZVector2(1, 1), RavZVector2(0, 0)));
  EXPECT_TRUE(RavZVector3(1, 0, 0).NearlyEquals(RavZVector3(1 + 1e-11, 0, 0)));
  // The tolerance scales with the values: 1e-11 passes beside 1, but 1e-300 fails beside 0.
  EXPECT_FALSE(RavZVector3(0, 0, 0).NearlyEquals(RavZVector3(1e-300, 0, 0)));

  // The 10 makes the determinant -3; with 9 in its place the matrix would be singular.
  const RavZMatrix3 a(RavZVector3(1, 2, 3), RavZVector3(4, 5, 6), RavZVector3(7, 8, 10));
  RavZMatrix3 r, rr;
  a.Reverse(&r);
  EXPECT_EQ(r.m[0][0], 10);
  r.Reverse(&rr);
  EXPECT_TRUE(rr.EqualsExact(a));
  // MultiplyAssign applies b first and copies the product.
  RavZMatrix3 m = a;
  RavZMatrix3 dst;
  const RavZMatrix3 b(RavZVector3(0, 1, 0), RavZVector3(1, 0, 0), RavZVector3(0, 0, 1));
  m.MultiplyAssign(&dst, b);
  EXPECT_TRUE(dst.EqualsExact(a.Multiply(b)));
  // The product goes to both dst and m itself.
  EXPECT_TRUE(m.EqualsExact(dst));
  // Solve refuses a nearly singular matrix that Inverse still inverts.
  const RavZMatrix3 tiny(RavZVector3(1e-4, 0, 0), RavZVector3(0, 1e-4, 0), RavZVector3(0, 0, 1e-4));
  RavZMatrix3 inv;
  // The determinant is 1e-12, too small for Solve but not for Inverse.
  EXPECT_EQ(tiny.Solve(&inv), -10101);
  EXPECT_EQ(tiny.Inverse(&inv), 0);
  ASSERT_EQ(a.Solve(&inv), 0);
  EXPECT_TRUE(a.Multiply(inv).IsIdentity());
  RavZMatrix3 near = a;
  near.m[2][2] += 1e-12;
  EXPECT_TRUE(a.NearlyEquals(near));
  near.m[2][2] += 1e-6;
  EXPECT_TRUE(a.NotNearlyEquals(near));
}

}  // namespace

#include "RavZ/color/RavZPolygon2.h"

namespace {

TEST(RavZSpline, PointListFormMatchesArrays) {
  RavZListTemplate<RavZVector2> list;
  const _RAVZVECTOR2 pts[4] = {{0, 0}, {1, 2}, {2, 1}, {3, 3}};
  for (const _RAVZVECTOR2& p : pts) ASSERT_NE(list.AddTail(RavZVector2(p)), nullptr);
  RavZSpline a, b;
  ASSERT_EQ(a.Setup(list, 0, 7), 7);
  ASSERT_EQ(b.Setup(4, pts, 0, 7), 7);
  // Different start values keep two untouched outputs from passing as equal.
  double ya = 0, yb = 1;
  ASSERT_TRUE(a.Evaluate(1.5, &ya, nullptr, nullptr, nullptr, nullptr));
  ASSERT_TRUE(b.Evaluate(1.5, &yb, nullptr, nullptr, nullptr, nullptr));
  // Both forms must do the same arithmetic, as the comparison allows no tolerance.
  EXPECT_EQ(ya, yb);

  RavZPolygon2 poly;
  for (const _RAVZVECTOR2& p : pts) ASSERT_NE(poly.AddPoint(p), nullptr);
  EXPECT_EQ(poly.GetCount(), 4);
  EXPECT_EQ(*poly.GetPointAt(2), RavZVector2(2, 1));
  EXPECT_EQ(poly.GetPointAt(4), nullptr);
}

}  // namespace
