// Figure functions over polygons: bounding, outer and inner rectangles, the
// largest empty rectangle among points and the largest rectangle of a given
// aspect inside a polygon outline (the output rectangle of a lens-distortion
// correction).
#pragma once

#include <cstdint>

#include "RavZ/foundation/RavZFig2Line.h"
#include "RavZ/foundation/RavZRect.h"
#include "RavZ/foundation/RavZRectW.h"
#include "RavZ/foundation/RavZVector2.h"

// 1 when the ray meets the segment ahead of its origin and within it; the
// outs are written only then.
int16_t RavZFigIntersectRaySegment(_RAVZVECTOR2* point, const RavZFig2Line& ray, const RavZFig2LineP& segment,
                                   double* rayT, double* segmentT);
// -1 for fewer than two points or an empty bounding rectangle (out kept).
int16_t RavZFigBoundingRectW(_RAVZRECTW* out, const _RAVZVECTOR2* points, int32_t n);
RavZRect RavZFigOuterRect(const _RAVZRECTW& r);
RavZRect RavZFigInnerRect(const _RAVZRECTW& r);
// Largest empty rectangle by greedy cuts through the points inside it.
int16_t RavZFigExcludePoints(_RAVZRECTW* out, const _RAVZVECTOR2* points, int32_t count, const _RAVZRECTW* start);
// The rectangle of aspect about k around centre bounded by the outline.
void RavZFigDiagonalRect(_RAVZRECTW* out, const RavZFig2LineP* segments, int32_t count, double aspect,
                         const _RAVZVECTOR2& centre);
// Largest rectangle of aspect (width over height) inside the polygon, by
// hill climbing from start (or the bounding centre), at most 10,000 steps.
// -1 for fewer than two points, an empty bounding or first rectangle, or an
// aspect that is not positive (out kept).
int16_t RavZFigLargestRect(_RAVZRECTW* out, const _RAVZVECTOR2* points, int32_t count, double aspect,
                           const _RAVZVECTOR2* start);
// The same climb stopped after maxSteps steps (at most 10,000): each step
// moves the centre one unit along the rectangle's longer side (less along
// the shorter), so a caller that knows how far the best centre can lie
// bounds the work by that distance; the rectangle reached then is the result.
int16_t RavZFigLargestRectWithin(_RAVZRECTW* out, const _RAVZVECTOR2* points, int32_t count, double aspect,
                                 const _RAVZVECTOR2* start, int32_t maxSteps);
