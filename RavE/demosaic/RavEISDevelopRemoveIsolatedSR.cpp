// Dual-pixel isolated-value removal (see RavEISDevelopRemoveIsolatedSR.h).
#include "RavE/demosaic/RavEISDevelopRemoveIsolatedSR.h"

#include "RavY/RavYPerformanceProfiler.h"

// Binds the shared isolated-value stage to dual-pixel records. The base's DemosaicLine chooses the
// variant, Span picks the records this part owns, and the kernel reads the neighbour rows through
// lines and writes only to out. Both variants return 0 whatever the range, including an empty one.
int16_t RavEISDevelopRemoveIsolatedSR::DemosaicLinePlain(_RAVEKX1xSRPIXEL* out, _RAVEKX1xSRPIXEL** lines,
                                                         int32_t count, int32_t part, int32_t parts) {
  RAVY_PERFORMANCE_SCOPE_AMOUNT("RavEISDevelopRemoveIsolatedSR::DemosaicLine() : 処理時間", count);
  int32_t begin = 0, end = 0;
  Span(count, part, parts, &begin, &end);
  RavERemoveIsolatedLinePlain(out, lines, begin, end);
  return 0;
}

int16_t RavEISDevelopRemoveIsolatedSR::DemosaicLine_SSE2(_RAVEKX1xSRPIXEL* out, _RAVEKX1xSRPIXEL** lines,
                                                         int32_t count, int32_t part, int32_t parts) {
  // The amount given is the whole run's count, even when this call covers one part.
  RAVY_PERFORMANCE_SCOPE_AMOUNT("RavEISDevelopRemoveIsolatedSR::DemosaicLine_SSE2() : 処理時間", count);
  int32_t begin = 0, end = 0;
  Span(count, part, parts, &begin, &end);
  RavERemoveIsolatedLineSSE2(out, lines, begin, end);
  return 0;
}
