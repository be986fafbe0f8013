// A piecewise-linear fixed-point lookup built from a curve's points: integer
// x in, integer y out, each segment's slope in 16.16 fixed point.  Values
// outside the points extrapolate the first or last segment.
#pragma once

#include <cstdint>

#include "RavZ/foundation/RavZBuffer.h"
#include "RavZ/foundation/RavZVector2.h"

class RavZLinearSegments {
 public:
  struct Segment {
    int32_t startX;
    int32_t startY;
    int32_t slope;  // 16.16
  };

  // Builds the segments of points (x scaled by a, y by b).  Fewer than two
  // points leave no segments (0); -1 when the records cannot be allocated.
  int16_t Build(const _RAVZVECTOR2* points, int32_t count, double a, double b);
  // y at x; x itself when there are no segments.
  int32_t Evaluate(int32_t x);
  // y at x in full: the segment's line evaluated in 128 bits and saturated
  // to 64 (Evaluate keeps only the low 32 bits of the same value); x itself
  // when there are no segments.
  int64_t Evaluate64(int64_t x);
  int32_t GetPointCount() const { return m_count; }

 private:
  // The segment of x (the search starts at the one found last).
  int32_t Find(int64_t x);
  __int128 Line(int32_t k, int64_t x) const;

  int32_t m_count = 0;
  RavZBuffer<Segment> m_segments;
  int32_t m_cursor = -1;
};
