// The final stage of every chain: a pass-through on the neighbourhood
// framework that copies each source line unchanged, giving the end of a
// chain a line window of its own.  With a fill pixel (SetFillPixel) the
// window makes up lines and columns outside the source from it.
#pragma once

#include <cstdint>

#include "RavE/pipeline/RavEISFilterNxNBase.h"

inline constexpr int32_t RAVE_CLASSID_FILTER_NOP = 3615;

class RavEISFilterNop : public RavEISFilterNxNBase {
 public:
  RavEISFilterNop() = default;
  ~RavEISFilterNop() override = default;

  int32_t GetClassID() override { return RAVE_CLASSID_FILTER_NOP; }
  // The source's key, unchanged.
  int16_t GetCacheManKey(RavZCacheManKey* key, RavZCacheManKey* key2, RavZRect* rect) override;
  bool UseRegionRuns() override { return false; }
  // Margins 0, 1.
  int16_t GetKernelSize(int32_t* kx, int32_t* ky, int32_t width) override;
  int16_t FilteringLine(uint8_t* dst, uint8_t** rows, int32_t count, _RAVZPIXEL32* aux, int32_t chunk,
                        int32_t chunks, const RavELinePosition& pos) override;
  int16_t EndFiltering() override { return 0; }
  int32_t GetMaxThreads() override { return 1; }
};
