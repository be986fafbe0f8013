// KX17 pre-stage (see RavEISDevelopDemosaicKX17Preprocess.h).
#include "RavE/demosaic/RavEISDevelopDemosaicKX17Preprocess.h"

#include "RavE/demosaic/RavEKX16PreprocessKernels.h"
#include "RavY/RavYPerformanceProfiler.h"
#include "RavZ/foundation/RavZSemaphoreXSpin.h"

// Opens the KX17 pre-stage with margins wide enough for its 5x5 window, then hands each line to
// the SSE2 or the plain kernel. The inherited margins of 1 would leave the outer ring of that
// window uncovered, hence this override. The inherited cache key already grows the rectangle by 2,
// which matches this reach.
int16_t RavEISDevelopDemosaicKX17Preprocess::PrepareDemosaic(int32_t* marginX, int32_t* marginY, int32_t) {
  *marginX = 2;
  *marginY = 2;
  return 0;
}

int16_t RavEISDevelopDemosaicKX17Preprocess::DemosaicLine(_RAVEKX16PPIXEL* out, unsigned short** lines,
                                                          int32_t count, int32_t cfaCode, _RAVZPIXEL32* debugMap,
                                                          int32_t, int32_t) {
  // The template never hands a debug map to a stage.
  assert(debugMap == nullptr);
  (void)debugMap;
  // The check is made per line, and either branch computes all count sites whatever part was asked
  // for.
  return RavZSemaphoreXUseSSE2() ? DemosaicLine_SSE2(out, lines, count, cfaCode)
                                 : DemosaicLinePlain(out, lines, count, cfaCode);
}

// The profilers carry the KX16 pre-stage's labels but are this class's own.
int16_t RavEISDevelopDemosaicKX17Preprocess::DemosaicLinePlain(_RAVEKX16PPIXEL* out, unsigned short** lines,
                                                               int32_t count, int32_t cfaCode) {
  RAVY_PERFORMANCE_SCOPE_AMOUNT("RavEISDevelopDemosaicKX16Preprocess::DemosaicLine() : 処理時間", count);
  // For site x the window spans sites x - 2 to x + 2 in rows -2 to +2, which the margins must
  // cover.
  RavEKX17PreprocessLinePlain(out, lines, count, cfaCode, level);
  return 0;
}

int16_t RavEISDevelopDemosaicKX17Preprocess::DemosaicLine_SSE2(_RAVEKX16PPIXEL* out, unsigned short** lines,
                                                               int32_t count, int32_t cfaCode) {
  RAVY_PERFORMANCE_SCOPE_AMOUNT("RavEISDevelopDemosaicKX16Preprocess::DemosaicLine_SSE2() : 処理時間", count);
  // Needs SSE2, which only DemosaicLine checks.
  RavEKX17PreprocessLineSSE2(out, lines, count, cfaCode, level);
  return 0;
}
