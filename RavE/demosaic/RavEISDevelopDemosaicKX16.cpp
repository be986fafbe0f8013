// KX16-family main stages (see RavEISDevelopDemosaicKX16.h).
#include "RavE/demosaic/RavEISDevelopDemosaicKX16.h"

#include <cassert>

#include "RavE/demosaic/RavEKX16MainKernel.h"
#include "RavY/RavYPerformanceProfiler.h"

int16_t RavEISDevelopDemosaicKX16::DemosaicLine(_RAVEKX1xPIXEL* out, _RAVEKX16PPIXEL** lines, int32_t count,
                                                int32_t cfaCode, _RAVZPIXEL32* debugMap, int32_t part,
                                                int32_t parts) {
  RAVY_PERFORMANCE_SCOPE_AMOUNT("RavEISDevelopDemosaicKX16::DemosaicLine() : 処理時間", count);
  // The template never hands a debug map to a stage.
  assert(debugMap == nullptr);
  (void)debugMap;
  int32_t begin = 0, end = 0;
  ColumnRange(count, part, parts, &begin, &end);
  RavEKX16MainLine<_RAVEKX16PPIXEL, _RAVEKX1xPIXEL>(out, lines, begin, end, cfaCode, level, flatLimit);
  return 0;
}

int16_t RavEISDevelopDemosaicKX18::DemosaicLine(_RAVEKX1xPIXEL* out, _RAVEKX16PPIXEL** lines, int32_t count,
                                                int32_t cfaCode, _RAVZPIXEL32* debugMap, int32_t part,
                                                int32_t parts) {
  RAVY_PERFORMANCE_SCOPE_AMOUNT("RavEISDevelopDemosaicKX16::DemosaicLine() : 処理時間", count);
  assert(debugMap == nullptr);
  (void)debugMap;
  int32_t begin = 0, end = 0;
  ColumnRange(count, part, parts, &begin, &end);
  RavEKX16MainLine<_RAVEKX16PPIXEL, _RAVEKX1xPIXEL>(out, lines, begin, end, cfaCode, level, flatLimit);
  return 0;
}
