// Piecewise-linear look-up with a remembered segment, and the cached power
// function x^g built on eight such tables.
#pragma once

#include <cstdint>

#include "RavZ/foundation/RavZBuffer.h"

class RavZCurve;

struct RavZCnvPolyLineHSPoint {
  double x = 0;
  double y = 0;
  double slope = 0;
};

class RavZCnvPolyLineHS {
 public:
  RavZCnvPolyLineHS() = default;

  // Segments from a curve of at least two points: 0, or -1 (table emptied)
  // when they cannot be allocated.  A curve with fewer points empties the
  // table (0).
  int16_t Build(const RavZCurve& curve);
  // The table's value at x; values outside the points extend the first or
  // last segment.  An empty table answers x.
  double Evaluate(const double* x);
  // The 512-point table of x^g over 0..1.
  int16_t SetPower(double g);

  int32_t GetPointCount() const { return m_pointCount; }

 private:
  int32_t m_pointCount = 0;
  RavZBuffer<RavZCnvPolyLineHSPoint> m_segments;
  int32_t m_hint = -1;
};

// x^g.  g within 1e-10 of 1 gives x; x outside 0..1 the exact power.  Inside
// 0..1 the answer comes from a process-wide cache of eight tables (one per
// recent exponent); a caller that finds the cache busy computes the exact
// power instead of waiting.
double RavZGammaCached(const double* x, const double* g);

// Cache state for tests and tuning: the exponent held by a slot (0 when
// empty) and the slot used last.
double RavZGammaCachedSlotExponent(int32_t slot);
int32_t RavZGammaCachedLastSlot();
