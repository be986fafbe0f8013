// The dual-pixel twins of the direction-correction stages: the stages of
// RavEISDevelopDC.h over dual-pixel working records (format 4011, 18 bytes).
// The fields the records share are treated exactly as there; a corrected
// record keeps dp1 and dp2mean of its input.  They answer the class ids of
// their single-pixel stages and keep their setters (SetOption, SetOptions).
#pragma once

#include <cstdint>

#include "RavE/demosaic/RavEISDevelopDC.h"

class RavEISDevelopDCSRPreprocess : public RavEISDevelopDCPreprocessBaseT<_RAVEKX1xSRPIXEL, 4011> {
 public:
  int16_t DemosaicLine(_RAVEKX1xSRPIXEL* out, _RAVEKX1xSRPIXEL** lines, int32_t count, int32_t cfaCode,
                       _RAVZPIXEL32* debugMap, int32_t part, int32_t parts) override;
};

class RavEISDevelopDCSR : public RavEISDevelopDCBaseT<_RAVEKX1xSRPIXEL, 4011> {
 public:
  int16_t DemosaicLine(_RAVEKX1xSRPIXEL* out, _RAVEKX1xSRPIXEL** lines, int32_t count, int32_t cfaCode,
                       _RAVZPIXEL32* debugMap, int32_t part, int32_t parts) override;
};
