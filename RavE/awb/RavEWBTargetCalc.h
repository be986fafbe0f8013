// The process-wide white-balance target object that sits beside the
// calculators: a 256-point curve with its forward polyline, its fixed-point
// segments scaled to 255 and the polyline of its inverse, and the working
// fields of the development-parameter side that reads them.  One instance
// is made on the first request (RavEGetWBTargetCalc in the manager) and
// shared by reference.
#pragma once

#include <cstdint>
#include <vector>

#include "RavZ/color/RavZCurve.h"
#include "RavZ/foundation/RavZLinearSegments.h"
#include "RavZ/foundation/RavZObjContainer.h"
#include "RavZ/foundation/RavZObjContents.h"

class RavEWBTargetCalc : public RavZObjContents {
 public:
  // One segment of a polyline: start x, start y and slope (0 for a
  // vertical step).
  struct Segment {
    double x;
    double y;
    double slope;
  };

  RavEWBTargetCalc() = default;
  ~RavEWBTargetCalc() override = default;

  // Builds the curve (parameter 1), both polylines and the segments: 0, or
  // the first failing step's status.
  int16_t Setup();

  RavZObjContainer<RavZObjContents> m_container;
  RavZCurve m_curve;
  std::vector<Segment> m_forward;
  RavZLinearSegments m_segments;
  std::vector<Segment> m_inverse;
  int32_t m_values[4] = {0, 0, -1, -1};
  double m_doubles[2] = {0, -1};
  std::vector<uint8_t> m_work;

 private:
  static int16_t MakePolyline(const RavZCurve& curve, std::vector<Segment>* out);
};
