#include "RavZ/foundation/RavZRect.h"

#include <gtest/gtest.h>

TEST(RavZRect, UnionWithKeepsZeroSizesAndClearsNegativeOnes)
{
    RavZRect r(10, 10, 20, 20);
    r.UnionWith(RavZRect(0, 15, 12, 30));
    EXPECT_EQ(r, RavZRect(0, 10, 20, 30));
    // A zero-sized operand still widens the box.
    RavZRect z(5, 5, 5, 5);
    z.UnionWith(RavZRect(8, 8, 8, 8));
    EXPECT_EQ(z, RavZRect(5, 5, 8, 8));
    // Both operands inverted: the result stays inverted and becomes all zero.
    RavZRect n(10, 10, 2, 2);
    n.UnionWith(RavZRect(9, 9, 3, 3));
    EXPECT_EQ(n, RavZRect(0, 0, 0, 0));
}
