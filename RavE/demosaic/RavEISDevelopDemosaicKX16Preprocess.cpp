// KX16 pre-stage (see RavEISDevelopDemosaicKX16Preprocess.h).
#include "RavE/demosaic/RavEISDevelopDemosaicKX16Preprocess.h"

#include "RavE/demosaic/RavEKX16PreprocessKernels.h"
#include "RavY/RavYPerformanceProfiler.h"
#include "RavZ/foundation/RavZSemaphoreXSpin.h"

// Turns a Bayer line into pre-stage records through one of two kernel variants, chosen anew on
// each call. Both variants take the same arguments and the shared flatness level, and differ only
// in the kernel they run and the label they are timed under. The part arguments are unnamed and
// unused, so a call computes the whole run.
int16_t RavEISDevelopDemosaicKX16Preprocess::DemosaicLine(_RAVEKX16PPIXEL* out, unsigned short** lines,
                                                          int32_t count, int32_t cfaCode, _RAVZPIXEL32* debugMap,
                                                          int32_t, int32_t) {
  // The template never hands a debug map to a stage.
  assert(debugMap == nullptr);
  (void)debugMap;
  return RavZSemaphoreXUseSSE2() ? DemosaicLine_SSE2(out, lines, count, cfaCode)
                                 : DemosaicLinePlain(out, lines, count, cfaCode);
}

int16_t RavEISDevelopDemosaicKX16Preprocess::DemosaicLinePlain(_RAVEKX16PPIXEL* out, unsigned short** lines,
                                                               int32_t count, int32_t cfaCode) {
  RAVY_PERFORMANCE_SCOPE_AMOUNT("RavEISDevelopDemosaicKX16Preprocess::DemosaicLine() : 処理時間", count);
  // The level reaches the kernel as SetLevel stored it, so never below 16.
  RavEKX16PreprocessLinePlain(out, lines, count, cfaCode, level);
  return 0;
}

int16_t RavEISDevelopDemosaicKX16Preprocess::DemosaicLine_SSE2(_RAVEKX16PPIXEL* out, unsigned short** lines,
                                                               int32_t count, int32_t cfaCode) {
  RAVY_PERFORMANCE_SCOPE_AMOUNT("RavEISDevelopDemosaicKX16Preprocess::DemosaicLine_SSE2() : 処理時間", count);
  // Calling this variant directly skips the processor check in DemosaicLine, so the caller must
  // know that SSE2 is available.
  RavEKX16PreprocessLineSSE2(out, lines, count, cfaCode, level);
  return 0;
}
