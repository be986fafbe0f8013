/*
 * Keeps a bounded list of points: Init sets the limits and empties it, Add appends to it, and Sort
 * orders it by row, then column.
 */
#include "RavZ/foundation/RavZPixelDefects_stub.h"

#include <algorithm>

int16_t RavZPixelDefects_stub::Init(int32_t maxX, int32_t maxY, int32_t capacity) {
  // A refused call keeps the former bounds and points; capacity 0 is accepted, but Add then always
  // returns -1.
  if (maxX < 0 || maxY < 0 || capacity < 0) return -1;
  m_maxX = maxX;
  m_maxY = maxY;
  m_capacity = capacity;
  m_points.clear();
  return 0;
}

int16_t RavZPixelDefects_stub::Add(int32_t x, int32_t y) {
  if (x < 0 || y < 0 || x > m_maxX || y > m_maxY) return -1;
  if (static_cast<int64_t>(m_points.size()) >= m_capacity) return -1;
  m_points.push_back({x, y});
  return 0;
}

int16_t RavZPixelDefects_stub::Sort() {
  std::sort(m_points.begin(), m_points.end(),
            [](const Point& a, const Point& b) { return a.y != b.y ? a.y < b.y : a.x < b.x; });
  return 0;
}
