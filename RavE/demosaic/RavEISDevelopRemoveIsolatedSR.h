// The dual-pixel twin of the isolated-value stage: the same 3x3 clamp over
// dual-pixel working records (format 4011, 18 bytes); a clamped record keeps
// dp1 and dp2mean of its input.  It answers the class id of the
// single-pixel stage.
#pragma once

#include <cstdint>

#include "RavE/demosaic/RavEISDevelopRemoveIsolated.h"

class RavEISDevelopRemoveIsolatedSR : public RavEISDevelopRemoveIsolatedBaseT<_RAVEKX1xSRPIXEL, 4011> {
 public:
  int16_t DemosaicLinePlain(_RAVEKX1xSRPIXEL* out, _RAVEKX1xSRPIXEL** lines, int32_t count, int32_t part,
                            int32_t parts) override;
  int16_t DemosaicLine_SSE2(_RAVEKX1xSRPIXEL* out, _RAVEKX1xSRPIXEL** lines, int32_t count, int32_t part,
                            int32_t parts) override;
};
