// Demosaic without interpolation: each 16-bit Bayer sample goes into the
// channel of its colour of a 48-bit pixel, the other two stay 0.  Reads the
// current row only (single-line mode of the frame).
#pragma once

#include <cstdint>

#include "RavE/demosaic/RavEISDevelopDemosaicBase.h"
#include "RavZ/foundation/RavZPixel48.h"

class RavEISDevelopDemosaic0 : public RavEISDevelopDemosaicBaseT<unsigned short, 17, _RAVZPIXEL48, 48> {
 public:
  int32_t GetClassID() override;
  int16_t PrepareDemosaic(int32_t* marginX, int32_t* marginY, int32_t width) override;
  int16_t DemosaicLine(_RAVZPIXEL48* out, unsigned short** lines, int32_t count, int32_t cfaCode,
                       _RAVZPIXEL32* debugMap, int32_t part, int32_t parts) override;
  int16_t FinishDemosaic() override { return 0; }
};
