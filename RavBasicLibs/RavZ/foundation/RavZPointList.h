// A list of 2-D points with the figure functions over it: bounding and
// largest empty rectangles, and their integer covers.
#pragma once

#include "RavZ/foundation/RavZList.h"
#include "RavZ/foundation/RavZRect.h"
#include "RavZ/foundation/RavZRectW.h"
#include "RavZ/foundation/RavZVector2.h"

class RavZPointList : public RavZListTemplate<RavZVector2> {
 public:
  // The bounding rectangle of the points; all zero for fewer than two
  // points, an empty bounding rectangle or a failed allocation.
  RavZRectW GetBoundingRectW() const;
  // The integer rectangle covering the bounding rectangle.
  RavZRect GetOuterRect() const;
  // The largest empty rectangle among the points by greedy cuts inside their
  // bounding rectangle; all zero on failure.
  RavZRectW GetEmptyRectW() const;
  // The integer rectangle inside the empty rectangle.
  RavZRect GetInnerEmptyRect() const;
};
