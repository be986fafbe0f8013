// Curve makers and curve algebra.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "RavZ/color/RavZCurve.h"

namespace {

RavZCurve MakeCurve(std::vector<_RAVZVECTOR2> points) {
  RavZCurve c;
  EXPECT_EQ(c.SetPoints(points.data(), static_cast<int32_t>(points.size()), false), 0);
  return c;
}

TEST(RavZCurveMake, TransferCurves) {
  RavZCurve c;
  // 0.0034 is a sample of a 10001-point curve: the linear branch.
  ASSERT_EQ(c.MakeSRGBCurve(10001, 1.0), 0);
  EXPECT_NEAR(c.GetPoints()[34].y, 0.043928, 1e-12);
  EXPECT_NEAR(c.GetPoints()[35].y, 1.055 * std::pow(0.0035, 1 / 2.4) - 0.055, 1e-12);
  // The 16-bit transfer curve of parameter 1 is that encoding curve; other
  // parameters and too few points leave the curve as it was.
  RavZCurve c16;
  ASSERT_EQ(c16.MakeCurve16(256, 1), 0);
  ASSERT_EQ(c16.GetCount(), 256);
  EXPECT_NEAR(c16.GetPoints()[128].y, 1.055 * std::pow(128 / 255.0, 1 / 2.4) - 0.055, 1e-12);
  EXPECT_EQ(c16.GetPoints()[255].x, 1.0);
  EXPECT_EQ(c16.MakeCurve16(256, 2), -1);
  EXPECT_EQ(c16.MakeCurve16(15, 1), -1);
  EXPECT_EQ(c16.GetCount(), 256);
  ASSERT_EQ(c.MakeRec709Curve(1001, 1.0), 0);
  EXPECT_NEAR(c.GetPoints()[18].y, 1.099 * std::pow(0.018, 0.45) - 0.099, 1e-12);
  EXPECT_EQ(c.MakeRec709Curve(15, 1.0), -1);
  EXPECT_EQ(c.MakeToneCurve(3, 2, 0.5, 1), -1);
  ASSERT_EQ(c.MakeToneCurve(0, 1.0, 0.3, 2.0), 0);  // 1024 points, the diagonal
  EXPECT_EQ(c.GetCount(), 1024);
  for (int i = 0; i < 1024; i += 97) EXPECT_NEAR(c.GetPoints()[i].y, c.GetPoints()[i].x, 1e-12);
  ASSERT_EQ(c.MakeToneCurve(11, 2.0, 0.0, 1.0), 0);
  EXPECT_NEAR(c.GetPoints()[5].y, 1 - 0.25, 1e-12);
}

TEST(RavZCurveMake, GammaCurvesInvertEachOther) {
  RavZCurve enc, dec;
  ASSERT_EQ(enc.MakeGammaCurve(1024, 1 / 2.2, 4.5, 1), 0);
  ASSERT_EQ(dec.MakeGammaCurve(1024, 2.2, 4.5, 1), 0);
  EXPECT_NEAR(enc.GetPoints()[1].y, 4.5 / 1023, 1e-12);  // the slope limit near black
  for (double x = 0; x <= 1; x += 0.05) EXPECT_NEAR(dec.EvaluateLinear(enc.EvaluateLinear(x, false), false), x, 2e-3);
}

TEST(RavZCurveMake, ShoulderCurve) {
  RavZCurve c;
  double K = 0, knee = 0;
  ASSERT_EQ(c.MakeShoulderCurve(1024, 2, &K, &knee, 1.0), 0);
  EXPECT_NEAR(K, 1.2292558824, 1e-10);
  EXPECT_NEAR(knee, 0.40675, 1e-5);
  EXPECT_NEAR(c.GetPoints()[1023].x, 2, 1e-9);
  EXPECT_EQ(c.GetPoints()[1023].y, 1);
  // Count 10 with an out pointer: 1, the curve untouched.
  RavZCurve keep = c;
  EXPECT_EQ(c.MakeShoulderCurve(10, 3, &K, nullptr, 1.0), 1);
  EXPECT_TRUE(c.Equals(keep));
  EXPECT_EQ(c.MakeShoulderCurve(10, 3, nullptr, nullptr, 1.0), -1);
  // a = 1: the diagonal; a < 1 or NaN: K = 1, knee 0.5, no NaN anywhere.
  ASSERT_EQ(c.MakeShoulderCurve(64, 1, nullptr, nullptr, 1.0), 0);
  EXPECT_EQ(c.GetCount(), 2);
  for (double a : {0.5, std::numeric_limits<double>::quiet_NaN()}) {
    EXPECT_EQ(c.MakeShoulderCurve(64, a, &K, &knee, 2.0), 1);
    EXPECT_EQ(K, 1);
    EXPECT_EQ(knee, 1);
    EXPECT_EQ(c.GetCount(), 2);
  }
}

TEST(RavZCurveMake, FromSpline) {
  RavZCurve c;
  const double xs[4] = {0, 0.3, 0.6, 1};
  const double ys[4] = {0, 0.4, 0.7, 1};
  ASSERT_EQ(c.MakeFromSpline(101, xs, ys, 4, 1.0), 0);
  EXPECT_NEAR(c.GetPoints()[30].y, 0.4, 1e-9);
  // A spline that does not reach the range fails and leaves the curve.
  EXPECT_EQ(c.MakeFromSpline(101, xs, ys, 4, 2.0), -1);
  EXPECT_EQ(c.GetCount(), 101);
}

TEST(RavZCurveMake, SimplifyAndResample) {
  std::vector<_RAVZVECTOR2> line;
  for (int i = 0; i < 7; ++i) line.push_back({static_cast<double>(i), 2.0 * i});
  RavZCurve c = MakeCurve(line);
  ASSERT_EQ(c.Simplify(1e-6), 0);
  ASSERT_EQ(c.GetCount(), 5);
  const double kept[5] = {0, 1, 4, 5, 6};
  for (int i = 0; i < 5; ++i) EXPECT_EQ(c.GetPoints()[i].x, kept[i]);
  line.resize(5);
  RavZCurve five = MakeCurve(line);
  ASSERT_EQ(five.Simplify(1e-6), 0);
  EXPECT_EQ(five.GetCount(), 5);

  RavZCurve r = MakeCurve({{0, 0}, {1, 1}});
  for (double step : {0.0, -1.0, std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity()}) {
    EXPECT_EQ(r.Resample(0.1, step, 0.01), 0);
    EXPECT_EQ(r.GetCount(), 2);
  }
  EXPECT_EQ(r.Resample(1e300, 1e-300, 0.01), 0);  // a grid far too large
  EXPECT_EQ(r.GetCount(), 2);
  // Grids up to 65,536 points are built; one more point is refused.  Over
  // keys 0..1 at a step of 1/65535.5 the grid has ceil(65535.5 + 0.5)
  // points, at 1/65536.5 one more.
  RavZCurve most = MakeCurve({{0, 0}, {1, 1}});
  ASSERT_EQ(most.Resample(0, 1 / 65535.5, 0), 0);
  EXPECT_GE(most.GetCount(), 65536);
  RavZCurve beyond = MakeCurve({{0, 0}, {1, 1}});
  ASSERT_EQ(beyond.Resample(0, 1 / 65536.5, 0), 0);
  EXPECT_EQ(beyond.GetCount(), 2);
  ASSERT_EQ(r.Resample(0.2, 0.1, 0), 0);
  EXPECT_GE(r.GetCount(), 14);
  EXPECT_NEAR(r.EvaluateLinear(0.5, false), 0.5, 1e-12);  // smoothing keeps a straight line
  // Steps whose sum rounds short of the end never overrun the grid.
  RavZCurve s = MakeCurve({{0, 0}, {1, 1}});
  ASSERT_EQ(s.Resample(0, 0.1 / 3, 0), 0);
  EXPECT_LE(s.GetCount(), 33);
}

TEST(RavZCurveMake, Algebra) {
  RavZCurve c;
  ASSERT_EQ(c.AssignScaled(MakeCurve({{0, 0}, {1, 1}}), -1, -1), 0);
  EXPECT_EQ(c.GetPoints()[0].x, -1);
  EXPECT_EQ(c.GetPoints()[0].y, -1);
  EXPECT_EQ(c.GetPoints()[1].x, 0);
  // AssignBias at y = 0 gives the limit, never NaN.
  ASSERT_EQ(c.AssignBias(MakeCurve({{0, 0}, {0.5, 0.5}, {1, 1}}), 0.5), 0);
  EXPECT_EQ(c.GetPoints()[0].y, 0);
  EXPECT_NEAR(c.GetPoints()[1].y, 1 / (0.5 * 1 + 1), 1e-15);
  ASSERT_EQ(c.AssignBias(MakeCurve({{0, 0}, {1, 1}}), 0), 0);
  EXPECT_EQ(c.GetPoints()[0].y, 1);
  // Inverse and composition.
  RavZCurve sq = MakeCurve({{0, 0}, {0.5, 0.25}, {1, 1}});
  RavZCurve inv;
  ASSERT_EQ(inv.AssignInverse(sq), 0);
  const RavZCurve id = inv.Compose(sq);
  for (double x = 0; x <= 1; x += 0.125) {
    RavZCurve probe = id;
    EXPECT_NEAR(probe.EvaluateLinear(x, false), x, 1e-12);
  }
  RavZCurve empty;
  EXPECT_TRUE(empty.Compose(sq).Equals(sq));
  EXPECT_TRUE(sq.Compose(empty).Equals(sq));
  RavZCurve target;
  ASSERT_EQ(RavZCurveComposeInverse(&target, sq, sq), 0);
  EXPECT_NEAR(target.EvaluateLinear(0.7, false), 0.7, 1e-12);
  EXPECT_EQ(RavZCurveComposeInverse(nullptr, sq, sq), -1);
  // Relative curves: the composition must start at x = 0.
  RavZCurve rel = MakeCurve({{0.5, 0}, {1, 0}});
  target = sq;
  EXPECT_EQ(RavZCurveComposeRelative(&target, rel, rel), -1);
  EXPECT_TRUE(target.Equals(sq));
  RavZCurve g = MakeCurve({{0, 0}, {1, 0.1}});
  ASSERT_EQ(RavZCurveComposeRelative(&target, g, empty), 0);
  EXPECT_TRUE(target.Equals(g));
}

TEST(RavZCurveMake, GammaToneCurves) {
  RavZCurve c;
  ASSERT_EQ(c.MakeGammaToneCurve(1, 1, 0.5), 0);
  EXPECT_NEAR(c.EvaluateLinear(0.5, false), std::pow(0.5, 1 / 2.2), 1e-4);
  ASSERT_EQ(c.MakeSRGBGammaToneCurve(1, 1, 0.5), 0);
  EXPECT_NEAR(c.EvaluateLinear(0.5, false), 1.055 * std::pow(0.5, 1 / 2.4) - 0.055, 1e-4);
}

}  // namespace
