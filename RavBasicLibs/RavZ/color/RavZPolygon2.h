// A list of 2-D points: the outline of regions, and the point list a curve
// hands to its spline.
#pragma once

#include "RavZ/foundation/RavZList.h"
#include "RavZ/foundation/RavZVector2.h"

class RavZPolygon2Element : public RavZListElement {
 public:
  explicit RavZPolygon2Element(const _RAVZVECTOR2& point) : m_point(point) {}
  ~RavZPolygon2Element() override = default;

  RavZVector2 m_point;
};

class RavZPolygon2 : public RavZList {
 public:
  RavZPolygon2() = default;
  // One element per point of the list, in list order.
  explicit RavZPolygon2(const RavZListTemplate<RavZVector2>& points) { SetFromList(points); }
  // Removes and deletes every element, head first.
  ~RavZPolygon2() override { RemoveAll(); }

  // A new element holding the point, linked at the tail; null when it
  // cannot be made.
  RavZPolygon2Element* AddPoint(const _RAVZVECTOR2& point);
  // Replaces the points by those of the list, in order; answers the number
  // of points the polygon then holds (the list's count unless an element
  // could not be made).
  int32_t SetFromList(const RavZListTemplate<RavZVector2>& points);
  // The point of element number index, or null.
  const RavZVector2* GetPointAt(int32_t index) const;
};
