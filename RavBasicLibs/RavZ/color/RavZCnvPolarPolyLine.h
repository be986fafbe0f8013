// Pairs of control points around a centre turned into curves over the angle:
// for a source point at angle a, the radius-ratio curve gives how far a
// point at that angle is scaled outward, the angle-shift curve how far it
// turns, and (2.5-D form) the height-ratio curve how its height changes.
#pragma once

#include <cstdint>

#include "RavZ/color/RavZCurve.h"
#include "RavZ/foundation/RavZObjContents.h"
#include "RavZ/foundation/RavZVector2.h"
#include "RavZ/foundation/RavZVector3.h"

class RavZCnvPolarPolyLine : public RavZObjContents {
 public:
  RavZVector2 m_centre{0, 0};
  RavZCurve m_radiusRatio;
  RavZCurve m_angleShift;
};

class RavZCnvPolarPolyLine25D : public RavZCnvPolarPolyLine {
 public:
  // Builds the three curves from count (source, destination) point pairs,
  // each point (x, y, height).  0 pairs empty the curves (0); -1 for a
  // negative count, missing points or a failed allocation (curves kept);
  // otherwise the status of the last curve set.  A source point at the
  // centre has no angle or radius to scale and is left out; a source height
  // of 0 counts as an unchanged height.
  int16_t Build(const RavZVector2& centre, const _RAVZVECTOR3* source, const _RAVZVECTOR3* destination,
                int32_t count);
  // Moves one point: with (r, a) its polar form around the centre, the
  // result is the centre plus (r * radius(a), a + shift(a)) in polar form and
  // the height factor (heightRatio(a) - 1) * r + 1, the curves read linearly.
  // Without curves (fewer than two radius points) the point stays and the
  // factor is 1.  0.  The curves' segment cursors move, so one thread at a
  // time converts.
  int16_t Convert(const RavZVector2& in, RavZVector2* out, double* factor);

  RavZCurve m_heightRatio;
};
