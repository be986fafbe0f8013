// First stage of the KX17 demosaic: the records of the KX16 pre-stage
// (format 4002) from a 5x5 window.  Its weak direction result blends the
// signed diagonal measure with the difference of the row and column
// curvatures at the site, and a red or blue site with structure is checked
// against its same-colour cross two sites away (see
// RavEKX16PreprocessKernels.h).  Class id, level, setter and cache key are
// the KX16 pre-stage's; plain and SSE2 variants give the same records.
#pragma once

#include <cstdint>

#include "RavE/demosaic/RavEISDevelopDemosaicKX16Preprocess.h"

class RavEISDevelopDemosaicKX17Preprocess
    : public RavEISDevelopDemosaicKX16PreprocessBaseT<unsigned short, 17, _RAVEKX16PPIXEL, 4002> {
 public:
  // Two sites and two rows around every site.
  int16_t PrepareDemosaic(int32_t* marginX, int32_t* marginY, int32_t width) override;
  // The SSE2 variant when the processor has it (and the plain variants are
  // not forced), else the plain loop.  Always 0.
  int16_t DemosaicLine(_RAVEKX16PPIXEL* out, unsigned short** lines, int32_t count, int32_t cfaCode,
                       _RAVZPIXEL32* debugMap, int32_t part, int32_t parts) override;
  int16_t DemosaicLinePlain(_RAVEKX16PPIXEL* out, unsigned short** lines, int32_t count, int32_t cfaCode);
  int16_t DemosaicLine_SSE2(_RAVEKX16PPIXEL* out, unsigned short** lines, int32_t count, int32_t cfaCode);
};
