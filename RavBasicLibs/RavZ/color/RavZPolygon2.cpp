/*
 * Stores points as heap-made list elements and reads them back by position.
 */
#include "RavZ/color/RavZPolygon2.h"

#include <new>

RavZPolygon2Element* RavZPolygon2::AddPoint(const _RAVZVECTOR2& point) {
  RavZPolygon2Element* e = new (std::nothrow) RavZPolygon2Element(point);
  if (e) AddTail(e);
  return e;
}

const RavZVector2* RavZPolygon2::GetPointAt(int32_t index) const {
  RavZListElement* e = GetAt(index);
  return e ? &static_cast<RavZPolygon2Element*>(e)->m_point : nullptr;
}

int32_t RavZPolygon2::SetFromList(const RavZListTemplate<RavZVector2>& points) {
  // Old points go first, so a failed allocation leaves the leading part of the new list, not a
  // mix.
  RemoveAll();
  const int32_t n = points.GetCount();
  for (int32_t i = 0; i < n; ++i) {
    if (!AddPoint(points.GetValueAt(i))) break;
  }
  return GetCount();
}
