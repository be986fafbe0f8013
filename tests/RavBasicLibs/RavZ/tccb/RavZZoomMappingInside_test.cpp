#include <gtest/gtest.h>

#include "RavZ/tccb/RavZZoomMapping.h"

namespace {

// Only destination pixels whose mapped-back position lies inside the source
// are included: every edge is the ceiling of the exact mapping.
TEST(ZoomMappingInsideTest, EdgesAreCeilingsOfTheExactMapping) {
  const struct {
    double scale, ox, oy;
    RavZRect src, want;
  } cases[] = {
      {1.0, 0, 0, RavZRect(0, 0, 10, 10), RavZRect(0, 0, 10, 10)},
      {0.25, 0, 0, RavZRect(0, 0, 1000, 1000), RavZRect(0, 0, 250, 250)},
      {0.3, 0.5, -0.5, RavZRect(1, 2, 11, 12), RavZRect(1, 1, 4, 4)},
      {2.0, -3, 4, RavZRect(-5, 0, 5, 1), RavZRect(-13, 4, 7, 6)},
  };
  for (const auto& c : cases) {
    RavZZoomMapping m(c.scale, RavZVector2(c.ox, c.oy));
    RavZRect out;
    m.MapRectInside(&out, c.src);
    EXPECT_EQ(out, c.want) << c.scale;
  }
}

}  // namespace
