// Compositing what a layer's surfaces render for a rectangle into a 32-bit
// tiled image: the layer's surface list renders result elements (a target
// rectangle each, with the images drawn into it from bottom to top), and
// every element is scaled and composited into the destination through the
// fast tiled-image zoom.
#pragma once

#include <cstdint>

#include "RavZ/foundation/RavZRect.h"

class RavZTccb;
class RavZLayer;
class RavZZoomMapping;
class RavZProgress;
class RavZBSRenderingResult;
class RavZBSRenderingResultElement;

// Renders the layer for rect through the mapping and composites the result
// into the destination.  blend: an item drawn first after an empty item
// blends instead of copying; begin: the layer's interaction code; fill: the
// area fill's merge value.  0, 1 (cancelled), or the first failing status.
// The interaction this call begins is ended on every way out.
int16_t RavFRenderBSList(RavZTccb* destination, const RavZRect& rect, RavZLayer* layer,
                         const RavZZoomMapping* mapping, uint8_t blend, uint8_t begin, uint8_t fill,
                         RavZProgress* progress);
// Draws the elements of the list from the last to the first.
int16_t RavFRenderBSResults(RavZTccb* destination, RavZBSRenderingResult* results, uint8_t blend, uint8_t fill,
                            RavZProgress* progress);
// Draws the items of one element from the bottom up.
int16_t RavFRenderBSResultElement(RavZTccb* destination, RavZBSRenderingResultElement* element, uint8_t blend,
                                  uint8_t fill, RavZProgress* progress);

// Test seam: the ratio the last element list's sub-progress was bound with
// (-1 before any).
double RavFRenderBSLastRatioForTest();
