// KX16-family main stages (see RavEISDevelopDemosaicKX16.h).
#include "RavE/demosaic/RavEISDevelopDemosaicKX16.h"

#include <cassert>

#include "RavE/demosaic/RavEKX16MainKernel.h"
#include "RavY/RavYPerformanceProfiler.h"

namespace {

// The line of either stage: its part's columns (the whole run for pipelined
// line jobs) through the shared kernel.
int16_t MainLine(const RavEISDevelopDemosaicKX16BaseT<_RAVEKX16PPIXEL, 4002, _RAVEKX1xPIXEL, 4010>& stage,
                 _RAVEKX1xPIXEL* out, _RAVEKX16PPIXEL** lines, int32_t count, int32_t cfaCode, _RAVZPIXEL32* debugMap,
                 int32_t part, int32_t parts) {
  // The template never hands a debug map to a stage.
  assert(debugMap == nullptr);
  (void)debugMap;
  int32_t begin = 0, end = 0;
  stage.ColumnRange(count, part, parts, &begin, &end);
  RavEKX16MainLine<_RAVEKX16PPIXEL, _RAVEKX1xPIXEL>(out, lines, begin, end, cfaCode, stage.GetLevel(),
                                                    stage.GetFlatLimit());
  return 0;
}

}  // namespace

// Each class keeps a profiler of its own under the same label.
int16_t RavEISDevelopDemosaicKX16::DemosaicLine(_RAVEKX1xPIXEL* out, _RAVEKX16PPIXEL** lines, int32_t count,
                                                int32_t cfaCode, _RAVZPIXEL32* debugMap, int32_t part,
                                                int32_t parts) {
  RAVY_PERFORMANCE_SCOPE_AMOUNT("RavEISDevelopDemosaicKX16::DemosaicLine() : 処理時間", count);
  return MainLine(*this, out, lines, count, cfaCode, debugMap, part, parts);
}

int16_t RavEISDevelopDemosaicKX18::DemosaicLine(_RAVEKX1xPIXEL* out, _RAVEKX16PPIXEL** lines, int32_t count,
                                                int32_t cfaCode, _RAVZPIXEL32* debugMap, int32_t part,
                                                int32_t parts) {
  RAVY_PERFORMANCE_SCOPE_AMOUNT("RavEISDevelopDemosaicKX16::DemosaicLine() : 処理時間", count);
  return MainLine(*this, out, lines, count, cfaCode, debugMap, part, parts);
}
