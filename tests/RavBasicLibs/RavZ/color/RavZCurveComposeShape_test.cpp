#include <gtest/gtest.h>

#include <cmath>

#include "RavZ/color/RavZCurve.h"

TEST(RavZCurveComposeShape, ToneShapeStretchedToTheInputHeadroom) {
  RavZCurve c;
  ASSERT_EQ(c.ComposeShape(1.15, 1.5, 0.461), 0);
  EXPECT_NEAR(c.EvaluateLinear(0, false), 0, 1e-9);
  EXPECT_NEAR(c.EvaluateLinear(1.15, false), 1, 1e-9);
  // The tone curve's pivot stays put, read at a times the pivot.
  EXPECT_NEAR(c.EvaluateLinear(1.15 * 0.461, false), 0.461, 1e-3);
  // Contrast 1.5: darker below the pivot, brighter above, and rising.
  EXPECT_LT(c.EvaluateLinear(1.15 * 0.2, false), 0.2);
  EXPECT_GT(c.EvaluateLinear(1.15 * 0.8, false), 0.8);
  double last = -1;
  for (double x = 0; x <= 1.15; x += 0.01) {
    const double y = c.EvaluateLinear(x, false);
    EXPECT_GE(y, last);
    last = y;
  }
  const int32_t count = c.GetCount();
  for (double bad : {0.0, -1.0, double(NAN), double(INFINITY)}) EXPECT_EQ(c.ComposeShape(bad, 1.5, 0.461), -1);
  EXPECT_EQ(c.GetCount(), count);
}
