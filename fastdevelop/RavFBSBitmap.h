// The tiled bitmap surface whose scaling goes through the fast tiled-image
// zoom instead of the plain tiled-image scaling.  It adds no state: it only
// replaces the surface's copy (so that copies scale the same way) and the
// scaling operation.
#pragma once

#include <cstdint>

#include "RavZ/bitmap/RavZBSBitmap.h"

class RavZTccbSection;

class RavFBSBitmap : public RavZBSBitmap {
 public:
  explicit RavFBSBitmap(RavZTccb* image = nullptr) : RavZBSBitmap(image) {}
  RavFBSBitmap(const RavFBSBitmap& other) = default;
  ~RavFBSBitmap() override;

  // A copy that is again a fast bitmap; null when memory runs out.
  RavZBSBase* Clone() override;
  // Types 2 and 3 through the fast zoom (plain scaling for the identity
  // mapping); every other type through the plain scaling with type 1.
  // Always a copy, without blend object or progress.
  int16_t StretchTransfer(RavZTccb* source, RavZTccb* target, const RavZRect& rect, const RavZZoomMapping& mapping,
                          int32_t interpolation) override;
};

// A fast bitmap over image (its plane 0), or, without one, over a new image
// made in section with the given values (insert index -1).  Null when the
// bitmap cannot be made; a given image then stays the caller's, a new one is
// released again.  Without an image and without a section: null.
RavFBSBitmap* RavFBSBitmapCreate(RavZTccbSection* section, RavZTccb* image, int32_t bytesPerPixel,
                                 const void* pattern, int32_t patternLength, int32_t id, const char* name);

// Test seam: the next `count` bitmap allocations of the factory fail.
void RavFBSBitmapFailAllocationsForTest(int32_t count);
