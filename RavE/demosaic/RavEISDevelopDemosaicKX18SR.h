// Main stage of the KX18 demosaic for dual-pixel sensors: dual-pixel
// pre-stage records (format 4003) into dual-pixel working records (format
// 4011).  The first eleven fields are exactly what the KX16 main stage
// writes for the leading ten input fields (see RavEKX16MainKernel.h); every
// pixel, flat or of no Bayer position included, also carries its dp1 and
// the mean of dp2 over its 2x2 block (the pixel, its right neighbour and the
// two below them; 32-bit sum, rounded down).  Class id, settings, margins,
// thread limits and cache key are those of the KX16-family main stages.
#pragma once

#include <cstdint>

#include "RavE/demosaic/RavEISDevelopDemosaicKX16.h"

class RavEISDevelopDemosaicKX18SR
    : public RavEISDevelopDemosaicKX16BaseT<_RAVEKX16SRPPIXEL, 4003, _RAVEKX1xSRPIXEL, 4011> {
 public:
  int16_t DemosaicLine(_RAVEKX1xSRPIXEL* out, _RAVEKX16SRPPIXEL** lines, int32_t count, int32_t cfaCode,
                       _RAVZPIXEL32* debugMap, int32_t part, int32_t parts) override;
};
