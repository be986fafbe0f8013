/*
 * Checks aspect fitting, corner points and inflation of RavZRectW, and in-place subtraction on
 * RavZVector2.
 */
#include <gtest/gtest.h>

#include "RavZ/foundation/RavZRectW.h"
#include "RavZ/foundation/RavZVector2.h"

TEST(RavZRectWFit, FitAspectCentresTheLargestRectangleOfTheRatio) {
  struct Case {
    RavZRectW in;
    double aspect;
    RavZRectW out;
  };
  // In the first case a width of 100 at ratio 2 allows a height of 50, centred in 100 as 25 to 75.
  // A ratio or height of 0 would leave nothing to divide by, so those inputs come back unchanged.
  const Case cases[] = {
      {RavZRectW(0, 0, 100, 100), 2.0, RavZRectW(0, 25, 100, 75)},    // narrower: loses height
      {RavZRectW(10, 0, 110, 50), 1.0, RavZRectW(35, 0, 85, 50)},     // wider: loses width
      {RavZRectW(0, 0, 30, 20), 1.5, RavZRectW(0, 0, 30, 20)},        // already the ratio
      {RavZRectW(0, 0, 30, 20), 0.0, RavZRectW(0, 0, 30, 20)},        // no ratio: unchanged
      {RavZRectW(0, 5, 30, 5), 1.0, RavZRectW(0, 5, 30, 5)},          // no height: unchanged
  };
  for (const Case& c : cases) {
    RavZRectW r = c.in;
    r.FitAspect(c.aspect);
    EXPECT_DOUBLE_EQ(r.left, c.out.left);
    EXPECT_DOUBLE_EQ(r.top, c.out.top);
    EXPECT_DOUBLE_EQ(r.right, c.out.right);
    EXPECT_DOUBLE_EQ(r.bottom, c.out.bottom);
  }
}

TEST(RavZRectWFit, CornersCentreInflateAndSubtract) {
  RavZRectW r(1, 2, 5, 10);
  RavZVector2 p;
  EXPECT_EQ(*r.Center(&p), RavZVector2(3, 6));
  EXPECT_EQ(*r.TopLeft(&p), RavZVector2(1, 2));
  EXPECT_EQ(*r.TopRight(&p), RavZVector2(5, 2));
  // A negative amount shrinks: top goes from 2 to 4 and bottom from 10 to 8.
  r.Inflate(1, -2);
  EXPECT_EQ(r.left, 0);
  EXPECT_EQ(r.top, 4);
  EXPECT_EQ(r.right, 6);
  EXPECT_EQ(r.bottom, 8);
  RavZVector2 v(5, 7);
  RavZVector2 out;
  // Changes v itself and also writes the result to out.
  v.SubtractAssign(&out, RavZVector2(2, 10));
  EXPECT_EQ(v, RavZVector2(3, -3));
  EXPECT_EQ(out, v);
}
