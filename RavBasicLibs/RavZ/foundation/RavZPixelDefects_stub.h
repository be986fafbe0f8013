// Stub of the pixel defect list: keeps (x, y) points inside 0..maxX, 0..maxY
// up to a capacity.  Replaced by the full pixel defect list of the raw
// development library, which adds defect classification and lookup.
#pragma once

#include <cstdint>
#include <vector>

class RavZPixelDefects_stub {
 public:
  struct Point {
    int32_t x;
    int32_t y;
  };
  int16_t Init(int32_t maxX, int32_t maxY, int32_t capacity);
  int16_t Add(int32_t x, int32_t y);
  int16_t Sort();
  const std::vector<Point>& GetPoints() const { return m_points; }

 private:
  int32_t m_maxX = -1;
  int32_t m_maxY = -1;
  int32_t m_capacity = 0;
  std::vector<Point> m_points;
};
