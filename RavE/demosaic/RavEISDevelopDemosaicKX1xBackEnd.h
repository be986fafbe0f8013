// The end of every multi-stage demosaic chain over working records of
// format 4010: each record's three colours become a 48-bit pixel (blue,
// green, red) for the colour stages that follow; nothing else of the record
// is read.
#pragma once

#include <cstdint>

#include "RavE/demosaic/RavEISDevelopDemosaicBase.h"
#include "RavE/demosaic_core/RavEDemosaicPixels.h"
#include "RavZ/foundation/RavZPixel48.h"

class RavEISDevelopDemosaicKX1xBackEnd : public RavEISDevelopDemosaicBaseT<_RAVEKX1xPIXEL, 4010, _RAVZPIXEL48, 48> {
 public:
  int32_t GetClassID() override;
  // The source's key with the class id added (and the region key when it is
  // set and the rectangle is not empty); the source's status.
  int16_t GetCacheManKey(RavZCacheManKey* key, RavZCacheManKey* regionKey, RavZRect* rect) override;
  // Single-line mode.
  int16_t PrepareDemosaic(int32_t* marginX, int32_t* marginY, int32_t width) override;
  int16_t DemosaicLine(_RAVZPIXEL48* out, _RAVEKX1xPIXEL** lines, int32_t count, int32_t cfaCode,
                       _RAVZPIXEL32* debugMap, int32_t part, int32_t parts) override;
  int16_t FinishDemosaic() override { return 0; }
};
