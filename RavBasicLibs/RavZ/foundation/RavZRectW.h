// Rectangles of doubles, with the same edge convention as RavZRect.
#pragma once

#include <cmath>

#include "RavZ/foundation/RavZMath.h"
#include "RavZ/foundation/RavZRect.h"
#include "RavZ/foundation/RavZVector2.h"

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
  // The centre as a vector; returns out.
  RavZVector2* Center(RavZVector2* out) const {
    Center(&out->x, &out->y);
    return out;
  }
  RavZVector2* TopLeft(RavZVector2* out) const {
    *out = RavZVector2(left, top);
    return out;
  }
  RavZVector2* TopRight(RavZVector2* out) const {
    *out = RavZVector2(right, top);
    return out;
  }
  // Grows every side outwards by dx and dy (shrinks for negative values).
  void Inflate(double dx, double dy) {
    left -= dx;
    top -= dy;
    right += dx;
    bottom += dy;
  }
  // Shrinks this rectangle to the largest one of width-to-height ratio
  // aspect centred in it: a rectangle narrower than the ratio loses height,
  // a wider one loses width.  Nothing changes for a ratio that is not a
  // positive number or a rectangle without height.
  void FitAspect(double aspect) {
    const double w = right - left;
    const double h = bottom - top;
    if (!(aspect > 0) || !std::isfinite(aspect) || !(h > 0) || !(w > 0)) return;
    const double own = w / h;
    if (own < aspect) {
      const double nh = w / aspect;
      top += (h - nh) * 0.5;
      bottom = top + nh;
    } else if (own > aspect) {
      const double nw = h * aspect;
      left += (w - nw) * 0.5;
      right = left + nw;
    }
  }
};
