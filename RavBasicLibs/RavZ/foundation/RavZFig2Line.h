// Line records of the plane geometry: a line through a point with a unit
// direction, and a segment that adds its length (its end is start + length
// times direction).
#pragma once

#include <cstdint>

#include "RavZ/foundation/RavZVector2.h"

class RavZFig2Line {
 public:
  // -1 for a zero vector (direction kept); else the unit direction of v.
  int16_t SetDirection(const _RAVZVECTOR2& v);

  double x = 0;
  double y = 0;
  double dx = 1;
  double dy = 0;
};

class RavZFig2LineP : public RavZFig2Line {
 public:
  // Segment from p0 to p1; -1 when they are equal (nothing stored).
  int16_t Set(const _RAVZVECTOR2& p0, const _RAVZVECTOR2& p1);

  // Intersection of the lines through a and b: 0 for distinct parallel
  // lines; 1 otherwise with ta and tb the parameters along a and b (ta = 0
  // for the same line) and the point a's start + ta times a's direction.
  // Every out may be null.
  static int16_t IntersectLines(const RavZFig2Line& a, const RavZFig2Line& b, _RAVZVECTOR2* point, double* ta,
                                double* tb);
  // As IntersectLines, but 1 only when the crossing lies inside both
  // segments by more than tolerance from each end.
  static int16_t IntersectSegments(_RAVZVECTOR2* point, const RavZFig2LineP& a, const RavZFig2LineP& b, double* ta,
                                   double* tb, double tolerance);

  double length = 0;
};
