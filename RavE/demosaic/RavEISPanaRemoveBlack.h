// Fills Bayer samples that are exactly 0 (dead sites some sensors deliver)
// from their same-colour neighbours two sites away, and, where exactly two of
// those are 0 as well, from the ones four sites away.  Bayer samples in,
// Bayer samples out; the chain builder puts two in series.
#pragma once

#include <cstdint>

#include "RavE/demosaic/RavEISDevelopDemosaicBase.h"

class RavEISPanaRemoveBlack : public RavEISDevelopDemosaicBaseT<unsigned short, 17, unsigned short, 17> {
 public:
  int32_t GetClassID() override;
  // The source's key with the class id added; with a set region key and a
  // rectangle that is not empty, the region key too and the rectangle grows
  // by 2 on every side.
  int16_t GetCacheManKey(RavZCacheManKey* key, RavZCacheManKey* regionKey, RavZRect* rect) override;
  // Margins 4 and 4.
  int16_t PrepareDemosaic(int32_t* marginX, int32_t* marginY, int32_t width) override;
  int16_t DemosaicLine(unsigned short* out, unsigned short** lines, int32_t count, int32_t cfaCode,
                       _RAVZPIXEL32* debugMap, int32_t part, int32_t parts) override;
  int16_t FinishDemosaic() override { return 0; }
};
