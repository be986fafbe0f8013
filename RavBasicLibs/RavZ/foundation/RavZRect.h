// Integer rectangles: left, top, right, bottom with right and bottom
// exclusive.  Nothing normalises a rectangle; one whose width or height is not
// positive is empty, and the all-zero rectangle is the canonical empty result.
#pragma once

#include <cstdint>

#include "RavZ/foundation/RavZPoint.h"

class RavZRectW;

struct _RAVZRECT {
  int32_t left;
  int32_t top;
  int32_t right;
  int32_t bottom;
};

class RavZRect : public _RAVZRECT {
 public:
  constexpr RavZRect() : _RAVZRECT{0, 0, 0, 0} {}
  constexpr RavZRect(int32_t l, int32_t t, int32_t r, int32_t b) : _RAVZRECT{l, t, r, b} {}

  void Set(int32_t l, int32_t t, int32_t r, int32_t b) {
    left = l;
    top = t;
    right = r;
    bottom = b;
  }
  void SetEmpty() { Set(0, 0, 0, 0); }
  void SetBySize(int32_t l, int32_t t, int32_t width, int32_t height) {
    Set(l, t, l + width, t + height);
  }
  int32_t Width() const { return right - left; }
  int32_t Height() const { return bottom - top; }
  RavZSize GetSize() const { return RavZSize(right - left, bottom - top); }
  bool IsEmpty() const { return right <= left || bottom <= top; }

  void Offset(int32_t dx, int32_t dy) {
    left += dx;
    right += dx;
    top += dy;
    bottom += dy;
  }
  RavZRect& operator+=(const RavZPoint& p) {
    Offset(p.x, p.y);
    return *this;
  }
  RavZRect& operator-=(const RavZPoint& p) {
    Offset(-p.x, -p.y);
    return *this;
  }
  RavZRect operator+(const RavZPoint& p) const {
    RavZRect r(*this);
    return r += p;
  }
  RavZRect operator-(const RavZPoint& p) const {
    RavZRect r(*this);
    return r -= p;
  }

  // Intersection in place; an empty result becomes all zero.
  RavZRect& operator&=(const RavZRect& o) {
    if (o.left > left) left = o.left;
    if (o.top > top) top = o.top;
    if (o.right < right) right = o.right;
    if (o.bottom < bottom) bottom = o.bottom;
    if (right <= left || bottom <= top) SetEmpty();
    return *this;
  }
  RavZRect operator&(const RavZRect& o) const {
    RavZRect r(*this);
    return r &= o;
  }

  // Union in place: the box of both corners, computed before the emptiness
  // test, so an empty operand still widens it; an empty result becomes all
  // zero.  Returns a copy.
  RavZRect operator|=(const RavZRect& o) {
    if (o.left < left) left = o.left;
    if (o.top < top) top = o.top;
    if (o.right > right) right = o.right;
    if (o.bottom > bottom) bottom = o.bottom;
    if (left >= right || top >= bottom) SetEmpty();
    return *this;
  }
  RavZRect operator|(const RavZRect& o) const {
    RavZRect r(*this);
    r |= o;
    return r;
  }

  // Grows this rectangle to the smallest one holding both; a result with a
  // negative width or height becomes all zero (a zero one is kept).
  void UnionWith(const RavZRect& o) {
    if (o.left < left) left = o.left;
    if (o.top < top) top = o.top;
    if (o.right > right) right = o.right;
    if (o.bottom > bottom) bottom = o.bottom;
    if (right < left || bottom < top) SetEmpty();
  }

  bool operator==(const RavZRect& o) const {
    return left == o.left && top == o.top && right == o.right && bottom == o.bottom;
  }
  bool operator!=(const RavZRect& o) const { return !(*this == o); }

  // True when r's first and last pixel columns and rows lie inside.
  bool Contains(const RavZRect& r) const {
    return r.left >= left && r.left < right && r.right - 1 >= left && r.right - 1 < right &&
           r.top >= top && r.top < bottom && r.bottom - 1 >= top && r.bottom - 1 < bottom;
  }

  // this = a & b; a negative width or height gives all zero and false, a zero
  // one (touching rectangles) is kept and gives true.
  bool IntersectRects(const RavZRect& a, const RavZRect& b) {
    left = a.left > b.left ? a.left : b.left;
    top = a.top > b.top ? a.top : b.top;
    right = a.right < b.right ? a.right : b.right;
    bottom = a.bottom < b.bottom ? a.bottom : b.bottom;
    if (right < left || bottom < top) {
      SetEmpty();
      return false;
    }
    return true;
  }

  // The integer rectangle covering w: floors of left and top, ceilings of
  // right and bottom, each with the engine tolerance.
  void SetFromRectW(const RavZRectW& w);

  void GetBottomRight(RavZPoint* out) const { *out = RavZPoint(right, bottom); }
  // Centre with each half truncated towards zero.
  void GetCenter(RavZPoint* out) const {
    *out = RavZPoint(left + (right - left) / 2, top + (bottom - top) / 2);
  }
};
