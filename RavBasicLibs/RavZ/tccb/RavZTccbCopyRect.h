// Copies a rectangle between tiled images line by line.
#pragma once

#include <cstdint>

#include "RavZ/foundation/RavZPoint.h"
#include "RavZ/foundation/RavZRect.h"

class RavZTccb;
class RavZProgress;

// Copies rect of source to the same-sized rectangle at point of destination
// (null: the source itself).  An overlapping copy within one image goes
// through a temporary clone, so it equals a copy from the untouched image.
// 0; -1 without a source, for different pixel sizes, an empty rectangle or a
// failed reader, writer or clone; the first error of a line read or write;
// 1 when the progress (stepped once per line) is cancelled.
int16_t RavZTccbCopyRect(RavZTccb* source, const RavZRect& rect, const RavZPoint& point, RavZTccb* destination,
                         RavZProgress* progress = nullptr);
