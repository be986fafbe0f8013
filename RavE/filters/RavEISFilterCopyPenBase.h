// The base of the copy-pen retouch stage: a caching stage whose rendered
// image is finished by a post-process, with the reading of a source
// rectangle into a tiled image that the retouch needs for its source
// pixels.  Placed on a chain by itself, its post-process copies the
// upper-left third of the image into the middle third (a visible marker of
// the machinery).
#pragma once

#include <cstdint>

#include "RavE/pipeline/RavEImageServerFilterCache.h"

inline constexpr int32_t RAVE_CLASSID_FILTER_COPYPEN = 3840;

class RavEISFilterCopyPenBase : public RavEImageServerFilterCache {
 public:
  RavEISFilterCopyPenBase() = default;
  ~RavEISFilterCopyPenBase() override = default;

  int32_t GetClassID() override { return RAVE_CLASSID_FILTER_COPYPEN; }
  // The source's key and the class id; a region key in use is cleared and
  // the rectangle becomes the image rectangle.
  int16_t GetCacheManKey(RavZCacheManKey* key, RavZCacheManKey* key2, RavZRect* rect) override;
  bool NeedsPostProcess() override { return true; }
  int16_t PostProcess(RavZTccb* image, const RavZRect& rect, RavZProgressDivide* divider) override;

  // Reads rect of the source into the tiled image line by line: 0, -1
  // without a source or image, else the first error.
  int16_t ReadSourceRect(RavZTccb* image, const RavZRect& rect, RavZProgress* progress);
};
