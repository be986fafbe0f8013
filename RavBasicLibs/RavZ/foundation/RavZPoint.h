// Integer points and sizes.
#pragma once

#include <cstdint>

struct _RAVZPOINT {
  int32_t x;
  int32_t y;
};

// Adds no data members to its base, so a pointer to it can be passed where a _RAVZPOINT pointer is
// expected, as in RavZCopyIntPair.
class RavZPoint : public _RAVZPOINT {
 public:
  constexpr RavZPoint() : _RAVZPOINT{0, 0} {}
  constexpr RavZPoint(int32_t px, int32_t py) : _RAVZPOINT{px, py} {}

  RavZPoint operator+(const RavZPoint& o) const { return RavZPoint(x + o.x, y + o.y); }
  RavZPoint operator-(const RavZPoint& o) const { return RavZPoint(x - o.x, y - o.y); }
  // Plain int32_t negation: a coordinate of INT32_MIN has no positive counterpart and would
  // overflow.
  RavZPoint operator-() const { return RavZPoint(-x, -y); }
  bool operator==(const RavZPoint& o) const { return x == o.x && y == o.y; }
  bool operator!=(const RavZPoint& o) const { return x != o.x || y != o.y; }
};

class RavZSize {
 public:
  constexpr RavZSize() : cx(0), cy(0) {}
  constexpr RavZSize(int32_t w, int32_t h) : cx(w), cy(h) {}
  bool operator==(const RavZSize& o) const { return cx == o.cx && cy == o.cy; }

  int32_t cx;
  int32_t cy;
};

// Copies a record of two 32-bit integers (a point) and returns the
// destination.
inline _RAVZPOINT* RavZCopyIntPair(const _RAVZPOINT* src, _RAVZPOINT* dst) {
  // With either pointer null nothing is copied, and dst is returned as passed.
  if (src && dst) *dst = *src;
  return dst;
}
