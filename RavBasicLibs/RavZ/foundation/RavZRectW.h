// Rectangles of doubles, with the same edge convention as RavZRect.
#pragma once

#include "RavZ/foundation/RavZMath.h"
#include "RavZ/foundation/RavZRect.h"

struct _RAVZRECTW {
  double left;
  double top;
  double right;
  double bottom;
};

class RavZRectW : public _RAVZRECTW {
 public:
  RavZRectW() : _RAVZRECTW{0, 0, 0, 0} {}
  RavZRectW(double l, double t, double r, double b) : _RAVZRECTW{l, t, r, b} {}
  explicit RavZRectW(const RavZRect& r)
      : _RAVZRECTW{static_cast<double>(r.left), static_cast<double>(r.top),
                    static_cast<double>(r.right), static_cast<double>(r.bottom)} {}
  RavZRectW(const RavZRectW&) = default;
  RavZRectW& operator=(const RavZRectW&) = default;
  virtual ~RavZRectW() = default;

  // Empty when the width or height is not positive, the width is at most the
  // engine tolerance, or the height lies in [0, tolerance].
  bool IsEmpty() const {
    double w = right - left;
    double h = bottom - top;
    return w <= 0 || h <= 0 || w <= RAVZ_TOLERANCE || RavZIsSmallNonNegative(h, -1);
  }
  // Half-open containment.
  bool ContainsPoint(double x, double y) const {
    return left <= x && x < right && top <= y && y < bottom;
  }
  // The integer rectangle covering this one, and the one inside it (edges
  // rounded outwards and inwards within the engine tolerance).
  RavZRect GetOuterRect() const;
  RavZRect GetInnerRect() const;
  void Center(double* x, double* y) const {
    *x = left + (right - left) * 0.5;
    *y = top + (bottom - top) * 0.5;
  }
};
