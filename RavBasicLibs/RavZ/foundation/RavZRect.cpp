/*
 * Turns a rectangle of doubles into integer edges, rounded outwards within the tolerance.
 */
#include "RavZ/foundation/RavZRect.h"

#include "RavZ/foundation/RavZRectW.h"

void RavZRect::SetFromRectW(const RavZRectW& w) {
  left = RavZFloorEps(w.left);
  top = RavZFloorEps(w.top);
  right = RavZCeilEps(w.right);
  bottom = RavZCeilEps(w.bottom);
}
