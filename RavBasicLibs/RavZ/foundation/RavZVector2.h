// Two-component vectors of doubles.  Division by a scalar is one reciprocal
// and multiplications, so every caller gets the same bits.
#pragma once

#include <cmath>

#include "RavZ/foundation/RavZMath.h"

struct _RAVZVECTOR2 {
  double x;
  double y;
};

class RavZVector2 : public _RAVZVECTOR2 {
 public:
  constexpr RavZVector2() : _RAVZVECTOR2{0, 0} {}
  constexpr RavZVector2(double px, double py) : _RAVZVECTOR2{px, py} {}
  constexpr RavZVector2(const _RAVZVECTOR2& v) : _RAVZVECTOR2(v) {}

  RavZVector2 operator+(const RavZVector2& b) const { return RavZVector2(x + b.x, y + b.y); }
  RavZVector2 operator-(const RavZVector2& b) const { return RavZVector2(x - b.x, y - b.y); }
  RavZVector2 operator*(double f) const { return RavZVector2(x * f, y * f); }
  RavZVector2 operator/(double d) const {
    double r = 1.0 / d;
    return RavZVector2(x * r, y * r);
  }
  RavZVector2 operator*=(double f) {
    x *= f;
    y *= f;
    return *this;
  }
  RavZVector2 operator/=(double d) {
    double r = 1.0 / d;
    x *= r;
    y *= r;
    return *this;
  }
  bool operator==(const RavZVector2& b) const { return x == b.x && y == b.y; }
  // this -= v; out (when given) receives a copy of the result.  Returns out.
  RavZVector2* SubtractAssign(RavZVector2* out, const RavZVector2& v) {
    x -= v.x;
    y -= v.y;
    if (out) *out = *this;
    return out;
  }

  double Length() const { return std::sqrt(x * x + y * y); }

  // A new vector of unit length; a vector of length 0 is copied unchanged.
  RavZVector2 Normalize() const {
    double len = Length();
    if (len == 0) return *this;
    return *this / len;
  }
  // The same in place; a vector of length 0 becomes (0, 0).
  void NormalizeInPlace() {
    double len = Length();
    if (len == 0) {
      x = 0;
      y = 0;
      return;
    }
    *this /= len;
  }

  // atan2(y, x), 0 for the zero vector.
  double GetAngle() const { return Length() == 0 ? 0.0 : std::atan2(y, x); }

  RavZVector2 Rotate(double a) const {
    double c = std::cos(a);
    double s = std::sin(a);
    return RavZVector2(x * c - y * s, y * c + x * s);
  }

  // (length, angle) of this vector.
  RavZVector2 ToPolar() const {
    double len = Length();
    return RavZVector2(len, len == 0 ? 0.0 : std::atan2(y, x));
  }
  // This vector read as (radius, angle), turned into (x, y).
  RavZVector2 FromPolar() const {
    double s = 0;
    double c = 0;
    RavZSinCos(y, &s, &c);
    return RavZVector2(x * c, x * s);
  }

  // True when the distance to b is at most |this| * 1e-10.
  // The lengths are taken without underflow, so tiny differences still count.
  // A vector of infinite or undefined length has no tolerance band (it
  // would take in every b): it equals only a b with the same coordinates.
  bool NearlyEquals(const RavZVector2& b) const {
    const double length = std::hypot(x, y);
    if (!std::isfinite(length)) return x == b.x && y == b.y;
    return std::hypot(x - b.x, y - b.y) <= length * RAVZ_TOLERANCE;
  }

  // out = (-x, -y); returns out.
  RavZVector2* Negate(RavZVector2* out) const {
    *out = RavZVector2(-x, -y);
    return out;
  }
  // out = the projection of this vector onto the direction of d (a zero d
  // gives the zero vector); returns out.
  RavZVector2* ProjectOnto(RavZVector2* out, const RavZVector2& d) const {
    RavZVector2 u(d);
    u.NormalizeInPlace();
    *out = u * (x * u.x + y * u.y);
    return out;
  }
  // True when v is at most 1e-10 long.
  static bool IsZeroLength(const RavZVector2& v) { return v.Length() <= RAVZ_TOLERANCE; }

  // True when a lies on the line through p and b: the part of a - p that is
  // not along b - p is at most 1e-10 long (with b = p only a = p counts).
  static bool IsOnLine(const RavZVector2& p, const RavZVector2& a, const RavZVector2& b) {
    const RavZVector2 e = a - p;
    RavZVector2 along;
    e.ProjectOnto(&along, b - p);
    return (e - along).Length() <= RAVZ_TOLERANCE;
  }
};

// out = a - b; returns out.
inline RavZVector2* RavZVector2Subtract(RavZVector2* out, const RavZVector2& a, const RavZVector2& b) {
  *out = a - b;
  return out;
}

inline RavZVector2 operator*(double f, const RavZVector2& v) { return v * f; }
