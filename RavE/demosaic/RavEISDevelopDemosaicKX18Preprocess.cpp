// KX18 pre-stage (see RavEISDevelopDemosaicKX18Preprocess.h).
#include "RavE/demosaic/RavEISDevelopDemosaicKX18Preprocess.h"

#include "RavY/RavYPerformanceProfiler.h"

// The profiler carries the KX16 pre-stage's label but is this class's own.
int16_t RavEISDevelopDemosaicKX18Preprocess::DemosaicLine(_RAVEKX16PPIXEL* out, unsigned short** lines,
                                                          int32_t count, int32_t cfaCode, _RAVZPIXEL32* debugMap,
                                                          int32_t, int32_t) {
  RAVY_PERFORMANCE_SCOPE_AMOUNT("RavEISDevelopDemosaicKX16Preprocess::DemosaicLine() : 処理時間", count);
  assert(debugMap == nullptr);
  (void)debugMap;
  RavEKX18PreprocessLine(out, lines, count, cfaCode, level, {indicatorScale, magScale});
  return 0;
}
