// Main stage of the KX17 demosaic: the KX16 main stage's work (see
// RavEKX16MainKernel.h) with one rule of its own: the threshold that decides
// how far a table of eight colour differences is trimmed grows with the
// pattern size alone, T = level + (m * 4095) / 255.  Class id, settings,
// margins, thread limits and cache key are those of the KX16-family main
// stages, so a KX16 and a KX17 stage with equal settings key alike.
#pragma once

#include <cstdint>

#include "RavE/demosaic/RavEISDevelopDemosaicKX16.h"

class RavEISDevelopDemosaicKX17
    : public RavEISDevelopDemosaicKX16BaseT<_RAVEKX16PPIXEL, 4002, _RAVEKX1xPIXEL, 4010> {
 public:
  int16_t DemosaicLine(_RAVEKX1xPIXEL* out, _RAVEKX16PPIXEL** lines, int32_t count, int32_t cfaCode,
                       _RAVZPIXEL32* debugMap, int32_t part, int32_t parts) override;
};
