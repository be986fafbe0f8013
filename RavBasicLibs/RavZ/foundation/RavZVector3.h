// Three-component vectors of doubles.  Division by a scalar is one reciprocal
// and multiplications.
#pragma once

#include <cmath>

#include "RavZ/foundation/RavZMath.h"

struct _RAVZVECTOR3 {
  double x;
  double y;
  double z;
};

class RavZVector3 : public _RAVZVECTOR3 {
 public:
  constexpr RavZVector3() : _RAVZVECTOR3{0, 0, 0} {}
  constexpr RavZVector3(double px, double py, double pz) : _RAVZVECTOR3{px, py, pz} {}
  constexpr RavZVector3(const _RAVZVECTOR3& v) : _RAVZVECTOR3(v) {}

  RavZVector3 operator+(const RavZVector3& b) const { return RavZVector3(x + b.x, y + b.y, z + b.z); }
  RavZVector3 operator-(const RavZVector3& b) const { return RavZVector3(x - b.x, y - b.y, z - b.z); }
  RavZVector3 operator*(double f) const { return RavZVector3(x * f, y * f, z * f); }
  RavZVector3 operator/(double d) const {
    double r = 1.0 / d;
    return RavZVector3(x * r, y * r, z * r);
  }
  RavZVector3 operator+=(const RavZVector3& b) {
    x += b.x;
    y += b.y;
    z += b.z;
    return *this;
  }
  RavZVector3 operator*=(double f) {
    x *= f;
    y *= f;
    z *= f;
    return *this;
  }
  RavZVector3 operator/=(double d) {
    double r = 1.0 / d;
    x *= r;
    y *= r;
    z *= r;
    return *this;
  }
  bool operator==(const RavZVector3& b) const { return x == b.x && y == b.y && z == b.z; }

  double Length() const { return std::sqrt(x * x + y * y + z * z); }

  // Unit length in place; the zero vector stays zero.
  void Normalize() {
    double len = Length();
    if (len == 0) {
      x = y = z = 0;
      return;
    }
    *this /= len;
  }

  // (y*b.z - z*b.y, z*b.x - x*b.z, x*b.y - y*b.x).
  RavZVector3 Cross(const RavZVector3& b) const {
    return RavZVector3(y * b.z - b.y * z, b.x * z - x * b.z, b.y * x - y * b.x);
  }
  RavZVector3* Cross(RavZVector3* out, const RavZVector3& b) const {
    *out = Cross(b);
    return out;
  }

  // True when |this - b| <= 1e-10 * |this|; a zero vector needs b exactly.
  // The lengths are taken without underflow, so tiny differences still count.
  // A vector of infinite or undefined length has no tolerance band (it
  // would take in every b): it equals only a b with the same coordinates.
  bool NearlyEquals(const RavZVector3& b) const {
    const double length = std::hypot(x, y, z);
    if (!std::isfinite(length)) return x == b.x && y == b.y && z == b.z;
    return std::hypot(x - b.x, y - b.y, z - b.z) <= RAVZ_TOLERANCE * length;
  }
  bool NotNearlyEquals(const RavZVector3& b) const { return !NearlyEquals(b); }

  // out = this + b; returns out.
  RavZVector3* Add(RavZVector3* out, const RavZVector3& b) const {
    *out = *this + b;
    return out;
  }
  // out = this * (1 / d); returns out.
  RavZVector3* Divide(RavZVector3* out, double d) const {
    *out = *this / d;
    return out;
  }
};

// Every component of v times d.
inline RavZVector3 RavZVector3Scale(const RavZVector3& v, double d) { return v * d; }
inline RavZVector3* RavZVector3Scale(RavZVector3* out, const RavZVector3& v, double d) {
  *out = v * d;
  return out;
}
