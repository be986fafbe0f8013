// The projective (keystone) transform of the lens-geometry conversion: the
// plane map carrying one quadrilateral onto another, its inverse computed
// from the quadrilaterals directly, a scale applied after the forward map,
// and a fixed-point form of the inverse for the per-line integer mapping.
//
// Points are row vectors (x, y, 1) times a matrix, then divided by the third
// component.  The fixed form holds the inverse (scaled by 1/s on its x and y
// rows) multiplied by a factor that keeps every coefficient and every
// product of an offset up to 32768 pixels inside 32 bits; the factor does
// not change the mapping, since the map is a quotient.
#pragma once

#include <cstdint>

#include "RavZ/foundation/RavZMatrix3.h"
#include "RavZ/foundation/RavZVector2.h"

// The fixed-point position answered for a point that has no image: on or
// beyond the transform's vanishing line, or so far away that its position
// leaves 32 bits.  Its whole-pixel part (32767) lies outside any image.
constexpr int32_t RAVE_PROJECTIVE_FAR = 0x7FFF0000;

class RavEProjectiveTransform {
 public:
  // Identity, scale 1, inactive, fixed form computed.
  RavEProjectiveTransform();

  // M := the transform carrying a[k] onto b[k] (k = 0..3), Minv := the one
  // carrying b onto a; active when a row of M differs from the identity's.
  // -10101 for a degenerate quadrilateral (the transform is then the
  // inactive identity, scale kept).
  int16_t SetQuads(const _RAVZVECTOR2 a[4], const _RAVZVECTOR2 b[4]);
  // s and 1/s, fixed form recomputed.  0.
  int16_t SetScale(double s);

  // s times M applied to p when active, else p.
  RavZVector2 MapForward(const RavZVector2& p) const;
  // Minv applied to p / s when active, else p.
  RavZVector2 MapInverse(const RavZVector2& p) const;
  // The fixed-form inverse of integer offsets from the output centre, in
  // 1/65536 pixel: 0, or 1 when the point has no image (its denominator is
  // 0 or a quotient leaves 32 bits); both outs are then RAVE_PROJECTIVE_FAR.
  int16_t Map(int32_t* outX, int32_t* outY, int32_t x, int32_t y) const;

  bool IsActive() const { return m_active; }
  double GetScale() const { return m_scale; }
  const RavZMatrix3& GetForward() const { return m_forward; }
  const RavZMatrix3& GetInverse() const { return m_inverse; }
  // F0..F5, and F6..F8 of the fixed form.
  const int32_t* GetFixed() const { return m_f; }
  const int64_t* GetFixedConstants() const { return m_c; }

 private:
  void UpdateFixed();

  RavZMatrix3 m_forward;
  RavZMatrix3 m_inverse;
  double m_scale = 1.0;
  double m_reciprocal = 1.0;
  bool m_active = false;
  int32_t m_f[6] = {65536, 0, 0, 0, 65536, 0};
  int64_t m_c[3] = {0, 0, int64_t{1} << 16};
};
