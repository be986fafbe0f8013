// Direction-correction stages (see RavEISDevelopDC.h).
#include "RavE/demosaic/RavEISDevelopDC.h"

#include "RavY/RavYPerformanceProfiler.h"

// Times one row call under the stage's own profiler name, then passes every argument to the base
// template's CorrectLine and returns its status unchanged.
int16_t RavEISDevelopDCPreprocess::DemosaicLine(_RAVEKX1xPIXEL* out, _RAVEKX1xPIXEL** lines, int32_t count,
                                                int32_t cfaCode, _RAVZPIXEL32* debugMap, int32_t part,
                                                int32_t parts) {
  RAVY_PERFORMANCE_SCOPE_AMOUNT("RavEISDevelopDCPreprocess::DemosaicLine() : 処理時間", count);
  return CorrectLine(out, lines, count, cfaCode, debugMap, part, parts);
}

// In FIXAVG mode PrepareDemosaic must have run first: CorrectLine returns -1 when the work line
// holds fewer than count + 6 records.
int16_t RavEISDevelopDC::DemosaicLine(_RAVEKX1xPIXEL* out, _RAVEKX1xPIXEL** lines, int32_t count, int32_t cfaCode,
                                      _RAVZPIXEL32* debugMap, int32_t part, int32_t parts) {
  RAVY_PERFORMANCE_SCOPE_AMOUNT("RavEISDevelopDC::DemosaicLine() : 処理時間", count);
  return CorrectLine(out, lines, count, cfaCode, debugMap, part, parts);
}
