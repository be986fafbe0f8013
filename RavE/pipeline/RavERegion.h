// Polygonal areas of an image in pixel coordinates (doubles): the valid
// region of a stage, the area of a local correction, the outline of an image
// after a geometric correction.
//
// The polygon is a ring of points, implicitly closed.  A region with fewer
// than 3 points is empty; the setters refuse 1 or 2 points.  A region answers
// the x positions where its outline crosses a row, whether a point lies
// inside, and grows or shrinks by horizontal and vertical margins, cutting
// away the loops an offset folds over (keeping the largest).
//
// Point data may come from files (lens data, parameters): NaN and huge values
// give odd shapes but every operation ends, and the loop tracer is bounded.
#pragma once

#include <cstdint>

#include "RavE/pipeline/RavEImageBasicFunctions.h"
#include "RavZ/color/RavZPolygon2.h"
#include "RavZ/foundation/RavZList.h"
#include "RavZ/foundation/RavZObjContents.h"
#include "RavZ/foundation/RavZRect.h"
#include "RavZ/foundation/RavZVector2.h"

// The lens-geometry conversion of the filter stages; Map and Unmap are
// defined beside it (the filters' library), not in the pipeline.
class RavZDistortionCnv;

class RavERegion : public RavZObjContents,
                   public RavEImageBasicFunctions,
                   public RavEImageTypeDefine,
                   public RavZColor3DTypeDefine,
                   public RavZKX2BasicFunctions,
                   public RavZKX2TypeDefine,
                   public RavZStorageTools {
 public:
  RavERegion() = default;
  RavERegion(const RavERegion& other);
  // The points of the list (as SetPoints; 1 or 2 points leave it empty).
  explicit RavERegion(const RavZListTemplate<RavZVector2>& points);
  ~RavERegion() override;

  // A new copy, or null when it cannot be made.
  RavERegion* Clone() const;

  // Every point removed, then copies of the other's points appended in order
  // (no test of their number).
  RavERegion& operator=(const RavERegion& other);

  // Null or 0 points empty the region (0); 1 or 2 points: -1, unchanged;
  // 3 or more: the region's points become a copy (0, or -1 when a point
  // cannot be stored, the region then empty).
  int16_t SetPoints(const RavZListTemplate<RavZVector2>* points);
  int16_t SetPoints(const _RAVZVECTOR2* points, int32_t count);
  // The four corners of an integer rectangle (right and bottom exclusive),
  // its last column and row just inside the outline.  Returns this region.
  RavERegion& SetRect(const RavZRect& rect);
  // -1 for a null list; else the list's points become the region's.
  int16_t GetPoints(RavZListTemplate<RavZVector2>* points) const;
  // Point i (zeros past the end).
  RavZVector2 GetPoint(int32_t i) const;
  int32_t GetCount() const { return m_polygon.GetCount(); }
  bool IsEmpty() const { return m_polygon.GetCount() < 3; }
  // The integer rectangle of the points (floor and ceiling within 1e-10,
  // saturated); all zero for a region without points.
  void GetBounds(RavZRect* out) const;

  // The crossings of row y in ascending order: their count, or -1 when more
  // than capacity crossings exist.
  int32_t Intersections(double y, double* values, int32_t capacity) const;
  bool Contains(const _RAVZVECTOR2& point) const;
  // Each edge split into k + 1 equal parts.
  int16_t Subdivide(RavERegion* out, int32_t k) const;
  // Points that lie on the line through their neighbours left out.
  int16_t RemoveCollinear(RavERegion* out) const;
  // Sum of the turning angles (about +-2 pi for a simple polygon; the sign
  // tells the orientation); 0 with fewer than 3 points.
  double TotalTurn() const;
  // The loops of a self-crossing outline, at most capacity of them: their
  // count, or -1 (a loop of 1 or 2 points, a degenerate segment, or more
  // points traced than a ring of its size can produce).
  int32_t SplitLoops(RavERegion* out, int32_t capacity) const;
  // The loop with the most points (the first of equal ones).
  int16_t LargestLoop(RavERegion* out) const;
  // Every edge moved outwards by dx horizontally and dy vertically (inwards
  // for negative margins); out may be this region.
  int16_t Inflate(RavERegion* out, double dx, double dy) const;

  // Every point mapped backward (output to source) or forward (source to
  // output) through the conversion, the result set on out (SetPoints: fewer
  // than 3 points leave it empty).  out may be this region.  SetPoints'
  // status, or -1 for a null out or when the points cannot be held.
  int16_t Map(RavERegion* out, RavZDistortionCnv& cnv) const;
  int16_t Unmap(RavERegion* out, RavZDistortionCnv& cnv) const;

  RavZPolygon2& GetPolygon() { return m_polygon; }
  const RavZPolygon2& GetPolygon() const { return m_polygon; }

 private:
  RavZPolygon2 m_polygon;
};
