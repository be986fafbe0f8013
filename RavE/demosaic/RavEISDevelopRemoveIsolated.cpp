// Isolated-value removal (see RavEISDevelopRemoveIsolated.h).
#include "RavE/demosaic/RavEISDevelopRemoveIsolated.h"

#include "RavY/RavYPerformanceProfiler.h"

// Clamps one part of a row in a plain or an SSE2 variant, which the base's DemosaicLine picks
// between. Span turns part and parts into a half-open record range, or the whole run when
// pipelineJobs is above 0. The kernel gets unshifted row pointers plus that range, so begin and
// end index from the run's first record.
int16_t RavEISDevelopRemoveIsolated::DemosaicLinePlain(_RAVEKX1xPIXEL* out, _RAVEKX1xPIXEL** lines, int32_t count,
                                                       int32_t part, int32_t parts) {
  RAVY_PERFORMANCE_SCOPE_AMOUNT("RavEISDevelopRemoveIsolated::DemosaicLine() : 処理時間", count);
  int32_t begin = 0, end = 0;
  Span(count, part, parts, &begin, &end);
  RavERemoveIsolatedLinePlain(out, lines, begin, end);
  return 0;
}

int16_t RavEISDevelopRemoveIsolated::DemosaicLine_SSE2(_RAVEKX1xPIXEL* out, _RAVEKX1xPIXEL** lines, int32_t count,
                                                       int32_t part, int32_t parts) {
  RAVY_PERFORMANCE_SCOPE_AMOUNT("RavEISDevelopRemoveIsolated::DemosaicLine_SSE2() : 処理時間", count);
  int32_t begin = 0, end = 0;
  Span(count, part, parts, &begin, &end);
  RavERemoveIsolatedLineSSE2(out, lines, begin, end);
  return 0;
}
