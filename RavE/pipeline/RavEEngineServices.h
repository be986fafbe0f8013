// Process-wide engine services that the pipeline and the lower libraries
// call: the product string, the prototypes every stage copies, throttles
// for the progress steps and tiled images in the engine's section.
//
// The engine start-up fills the prototypes and the product string through
// the setters here; until it has run there are no prototypes and stages are
// built without image information or EXIF object.
#pragma once

#include <cstdint>

#include "RavZ/foundation/RavZObjContainer.h"

class RavEImageInfo;
class RavYActiveSleep;
class RavZTccb;
class RavZTiffExif;

// The product string: a non-null text is copied, null empties it.  0.
int16_t RavESetProductString(const char* text);
// The product string's text, or null when it is empty.  The pointer stays
// valid until the next RavESetProductString.
const char* RavEGetProductString();

// The prototype image information: a clone of the given object is kept
// (null drops the prototype).  0, or -1 when the clone cannot be made.
int16_t RavESetPrototypeImageInfo(const RavEImageInfo* info);
// A new clone of the prototype, or null without one.
RavEImageInfo* RavEClonePrototypeImageInfo();

// The prototype TIFF/EXIF object: a duplicate of the given object is kept
// (null drops the prototype).  0, or -1 when the duplicate cannot be made.
int16_t RavESetPrototypeTiffExif(const RavZTiffExif* exif);
// A new duplicate of the prototype, or null without one.
RavZTiffExif* RavEDupPrototypeTiffExif();

// A new throttle with run share 100 % and yield interval 50,000 us, handed
// to the container.  0, or -1 when it cannot be made.
int16_t RavEGetActiveSleep(RavZObjContainer<RavYActiveSleep>& container);

// A new tiled image of the given pixel size in the engine's section (the
// tiled-buffer host's), with an optional background pattern; null on
// failure or when the host has not started.
RavZTccb* RavEAllocTccb(int32_t bytesPerPixel, const void* pattern = nullptr, int32_t patternLength = 0);
// A tiled image for a pixel size: 4-byte pixels get the background bytes
// FF FF FF 00, other sizes none.
RavZTccb* RavEAllocTccbForPixelSize(int32_t bytesPerPixel);
// Hands an image made by RavEAllocTccb back to its section (null ignored).
void RavEFreeTccb(RavZTccb* tccb);
