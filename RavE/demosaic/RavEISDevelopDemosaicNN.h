// Nearest-neighbour demosaic of 16-bit Bayer lines into 48-bit pixels: each
// pixel takes its three colours from the 2x2 block of its sample, the sample
// to the right and the two below them.
#pragma once

#include <cstdint>

#include "RavE/demosaic/RavEISDevelopDemosaicBase.h"
#include "RavZ/foundation/RavZPixel48.h"

class RavEISDevelopDemosaicNN : public RavEISDevelopDemosaicBaseT<unsigned short, 17, _RAVZPIXEL48, 48> {
 public:
  int32_t GetClassID() override;
  int16_t PrepareDemosaic(int32_t* marginX, int32_t* marginY, int32_t width) override;
  int16_t DemosaicLine(_RAVZPIXEL48* out, unsigned short** lines, int32_t count, int32_t cfaCode,
                       _RAVZPIXEL32* debugMap, int32_t part, int32_t parts) override;
  int16_t FinishDemosaic() override { return 0; }
};
