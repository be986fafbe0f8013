/*
 * Compares the default curve with one composed from 1.15, 1.5 and 0.461, and expects -1 for a null
 * curve.
 */
#include "RavE/pipeline/RavECurveShape.h"

#include <gtest/gtest.h>

#include "RavZ/color/RavZCurve.h"

TEST(RavECurveShape, DefaultShapeIsTheCompositeOfTheContrastDefaults) {
  EXPECT_EQ(RavECurveSetDefaultShape(nullptr), -1);
  RavZCurve made;
  RavZCurve expected;
  ASSERT_EQ(RavECurveSetDefaultShape(&made), 0);
  ASSERT_EQ(expected.ComposeShape(1.15, 1.5, 0.461), 0);
  EXPECT_TRUE(made.Equals(expected));
}
