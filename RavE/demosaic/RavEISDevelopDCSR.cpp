// Dual-pixel direction-correction stages (see RavEISDevelopDCSR.h).
#include "RavE/demosaic/RavEISDevelopDCSR.h"

#include "RavY/RavYPerformanceProfiler.h"

// Measures each row call under a dual-pixel profiler name and lets the shared CorrectLine template
// do the correction on the larger records.
int16_t RavEISDevelopDCSRPreprocess::DemosaicLine(_RAVEKX1xSRPIXEL* out, _RAVEKX1xSRPIXEL** lines, int32_t count,
                                                  int32_t cfaCode, _RAVZPIXEL32* debugMap, int32_t part,
                                                  int32_t parts) {
  RAVY_PERFORMANCE_SCOPE_AMOUNT("RavEISDevelopDCSRPreprocess::DemosaicLine() : 処理時間", count);
  return CorrectLine(out, lines, count, cfaCode, debugMap, part, parts);
}

// In FIXAVG mode, 7 pixels in two parts split into 3 and 4; their work records are 0-5 and 6-12,
// which exactly fill count + 6.
int16_t RavEISDevelopDCSR::DemosaicLine(_RAVEKX1xSRPIXEL* out, _RAVEKX1xSRPIXEL** lines, int32_t count,
                                        int32_t cfaCode, _RAVZPIXEL32* debugMap, int32_t part, int32_t parts) {
  RAVY_PERFORMANCE_SCOPE_AMOUNT("RavEISDevelopDCSR::DemosaicLine() : 処理時間", count);
  return CorrectLine(out, lines, count, cfaCode, debugMap, part, parts);
}
