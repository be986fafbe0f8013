// The back end of the doubled dual-pixel grid (after RavEISFilterS2S): it
// fills the holes with a direction-weighted mean of their four direct
// neighbours, byte 8 + 1 weighting the vertical pair and the rest the
// horizontal one,
//   (c (above + below) + (256 - c)(left + right) + 256) >> 9,  c = byte 8 + 1,
// and smooths the photosite positions whose site flag (byte 6) is set with
// their four diagonal neighbours, (4 v + diagonals + 4) >> 3.  Both kinds
// leave bytes 10-13 as 0.  A position (x, y) is a hole when x + y is odd
// (absolute coordinates, so every request rectangle gives the same pixels).
#pragma once

#include <cstdint>

#include "RavE/demosaic_core/RavEDemosaicPixels.h"
#include "RavE/pipeline/RavEISFilterNxNBase.h"
#include "RavE/preprocess/RavEPreprocessDefs.h"

class RavEISFilterS2SBackEnd : public RavEISFilterNxNBase {
 public:
  RavEISFilterS2SBackEnd() = default;
  ~RavEISFilterS2SBackEnd() override;

  int32_t GetClassID() override { return RAVE_CLASSID_FILTER_S2S_BACKEND; }
  int32_t GetPixelFormat() override { return kRavEPixelFormatKX1x; }
  int32_t GetBitsPerPixel() override { return 112; }
  int32_t GetBytesPerPixel() override { return 14; }
  // The source's key, then the class id; a region rectangle grows by 1.
  int16_t GetCacheManKey(RavZCacheManKey* key, RavZCacheManKey* key2, RavZRect* rect) override;
  // Format 4010 only (or null).
  int16_t SetSourceRaw(RavEImageServer* source) override;
  bool UseRegionRuns() override { return true; }
  // Margins 1, 1.
  int16_t GetKernelSize(int32_t* kx, int32_t* ky, int32_t width) override;
  int16_t FilteringLine(uint8_t* dst, uint8_t** rows, int32_t count, _RAVZPIXEL32* aux, int32_t chunk, int32_t chunks,
                        const RavELinePosition& pos) override;
  int16_t EndFiltering() override { return 0; }
  int32_t GetMaxThreads() override { return 128; }
  // Every output pixel depends only on the window: the line splits freely.
  int32_t GetMaxParallelThreads() override { return 4; }
};
