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
  // Removes and deletes every element, head first.
  ~RavZPolygon2() override { RemoveAll(); }

  // A new element holding the point, linked at the tail; null when it
  // cannot be made.
  RavZPolygon2Element* AddPoint(const _RAVZVECTOR2& point);
  // The point of element number index, or null.
  const RavZVector2* GetPointAt(int32_t index) const;
};
