// Area fill of tiled buffers of 4-byte pixels: paints the inside or the
// outside of an area with a colour (bytes 0..2), an alpha (byte 3) or both.
// The tiled zoom uses it to make the covered rectangle of a scaled layer
// opaque.
#pragma once

#include <cstdint>

#include "RavZ/foundation/RavZRect.h"

class RavZTccb;
class RavZArea;
class RavZZoomMapping;
class RavZProgress;

// The mapping relates buffer to area coordinates (area = buffer x scale +
// offset; identity without one).  The working rectangle is the area's bounds
// (inside, clipped by clip) or clip, else the buffer's valid rectangle
// (outside).  colour points at 3 bytes, alpha at 1; either may be null.  The
// optimise flag is the merge mode of the writer of a plain inside fill.
// 0 (also when nothing is to be painted or the progress cancels), -10402 for
// other pixel sizes, -10409 when a line cannot be had, a negative crossing
// count or a writer's status.
int16_t RavZTccbFillArea(RavZTccb* buffer, const RavZArea* area, const RavZZoomMapping* mapping,
                         const uint8_t* colour, const uint8_t* alpha, const RavZRect* clip, uint8_t inside,
                         RavZProgress* progress, uint8_t optimise);
