// Half-size bilinear demosaic: the reduced-size frame with bilinear
// demosaicing at every d-th sample of every d-th row (d = 2 after
// construction; 2 to 16, even).  The development manager uses it for
// reduced developments.
#pragma once

#include <cstdint>

#include "RavE/demosaic/RavEISDevelopDemosaicHalfBase.h"
#include "RavZ/foundation/RavZPixel48.h"

class RavEISDevelopDemosaicHalfBL : public RavEISDevelopDemosaicHalfBaseT<unsigned short, 17, _RAVZPIXEL48, 48> {
 public:
  RavEISDevelopDemosaicHalfBL();
  int32_t GetClassID() override;
  // The source's key, then the class id and the factor; with a set region
  // key and a rectangle that is not empty, the region key too, and the
  // rectangle grows by 1 on every side and is divided by the factor.
  int16_t GetCacheManKey(RavZCacheManKey* key, RavZCacheManKey* regionKey, RavZRect* rect) override;
  int16_t PrepareDemosaicHalf(int32_t* marginX, int32_t* marginY, int32_t outWidth, int32_t sourceWidth) override;
  int16_t DemosaicLineHalf(_RAVZPIXEL48* out, unsigned short** lines, int32_t outWidth, int32_t sourceCount,
                           int32_t cfaCode, _RAVZPIXEL32* debugMap, int32_t part, int32_t parts,
                           const RavELinePosition& position) override;
  int16_t FinishDemosaicHalf() override { return 0; }
};
