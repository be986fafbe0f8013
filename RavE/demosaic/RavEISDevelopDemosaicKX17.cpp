// KX17 main stage (see RavEISDevelopDemosaicKX17.h).
#include "RavE/demosaic/RavEISDevelopDemosaicKX17.h"

#include <cassert>

#include "RavE/demosaic/RavEKX16MainKernel.h"
#include "RavY/RavYPerformanceProfiler.h"

// The profiler carries the KX16 main stage's label but is this class's own.
int16_t RavEISDevelopDemosaicKX17::DemosaicLine(_RAVEKX1xPIXEL* out, _RAVEKX16PPIXEL** lines, int32_t count,
                                                int32_t cfaCode, _RAVZPIXEL32* debugMap, int32_t part,
                                                int32_t parts) {
  RAVY_PERFORMANCE_SCOPE_AMOUNT("RavEISDevelopDemosaicKX16::DemosaicLine() : 処理時間", count);
  assert(debugMap == nullptr);
  (void)debugMap;
  int32_t begin = 0, end = 0;
  ColumnRange(count, part, parts, &begin, &end);
  RavEKX16MainLine<_RAVEKX16PPIXEL, _RAVEKX1xPIXEL, rave_kx16::ThresholdRuleKX17>(out, lines, begin, end, cfaCode,
                                                                                  level, flatLimit);
  return 0;
}
