// First stage of the KX10 demosaic: Bayer lines into pre-stage records
// (format 4000) holding each sample with the structure strength and the two
// direction bytes of its 3x3 neighbourhood (see RavEKX10Kernels.h).  Sites
// of no Bayer position keep mag 0 and both directions 128.  No setter, no
// work memory; a row is always computed whole.
#pragma once

#include <cstdint>

#include "RavE/demosaic/RavEISDevelopDemosaicBase.h"
#include "RavE/demosaic_core/RavEDemosaicPixels.h"

class RavEISDevelopDemosaicKX10Preprocess
    : public RavEISDevelopDemosaicBaseT<unsigned short, 17, _RAVEKX10PPIXEL, 4000> {
 public:
  int32_t GetClassID() override;
  // One site and one row around every site.
  int16_t PrepareDemosaic(int32_t* marginX, int32_t* marginY, int32_t width) override;
  int16_t DemosaicLine(_RAVEKX10PPIXEL* out, unsigned short** lines, int32_t count, int32_t cfaCode,
                       _RAVZPIXEL32* debugMap, int32_t part, int32_t parts) override;
  int16_t FinishDemosaic() override { return 0; }
};
