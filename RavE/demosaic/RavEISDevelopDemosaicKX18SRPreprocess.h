// The KX18 pre-stage for dual-pixel sensors: lines of dual-pixel sites
// (format 47) into dual-pixel pre-stage records (format 4003).  The first
// ten fields are computed from each site's Bayer sample exactly as the KX18
// pre-stage computes them; dp1 and dp2 carry the site's two further values
// unchanged, at every site.
#pragma once

#include <cstdint>

#include "RavE/demosaic/RavEISDevelopDemosaicKX18Preprocess.h"

class RavEISDevelopDemosaicKX18SRPreprocess
    : public RavEISDevelopDemosaicKX18PreprocessBaseT<_RAVEPIXEL_BAYER_SR, 47, _RAVEKX16SRPPIXEL, 4003> {
 public:
  int16_t DemosaicLine(_RAVEKX16SRPPIXEL* out, _RAVEPIXEL_BAYER_SR** lines, int32_t count, int32_t cfaCode,
                       _RAVZPIXEL32* debugMap, int32_t part, int32_t parts) override;
};
