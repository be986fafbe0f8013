/*
 * Checks that filling a polygon from a list keeps the order of the points and drops the former
 * ones, even when the list is empty.
 */
#include "RavZ/color/RavZPolygon2.h"

#include <gtest/gtest.h>

namespace {

TEST(RavZPolygon2, SetFromListReplacesThePointsInOrder) {
  RavZListTemplate<RavZVector2> list;
  for (double x : {1.0, 2.0, 3.0}) ASSERT_NE(list.AddTail(RavZVector2(x, -x)), nullptr);
  RavZPolygon2 poly(list);
  ASSERT_EQ(poly.GetCount(), 3);

  RavZListTemplate<RavZVector2> two;
  two.AddTail(RavZVector2(9, 8));
  two.AddTail(RavZVector2(7, 6));
  EXPECT_EQ(poly.SetFromList(two), 2);
  EXPECT_EQ(*poly.GetPointAt(0), RavZVector2(9, 8));
  EXPECT_EQ(*poly.GetPointAt(1), RavZVector2(7, 6));
  // The third point of the earlier list must be gone.
  EXPECT_EQ(poly.GetPointAt(2), nullptr);

  EXPECT_EQ(poly.SetFromList(RavZListTemplate<RavZVector2>()), 0);
  EXPECT_EQ(poly.GetCount(), 0);
}

}  // namespace
