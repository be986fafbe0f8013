// KX10 pre-stage (see RavEISDevelopDemosaicKX10Preprocess.h).
#include "RavE/demosaic/RavEISDevelopDemosaicKX10Preprocess.h"

#include <cassert>

#include "RavE/demosaic/RavEDemosaicClassIds.h"
#include "RavE/demosaic/RavEKX10Kernels.h"
#include "RavY/RavYPerformanceProfiler.h"

// Turns each Bayer row into pre-stage records through a single kernel call. The stage keeps no
// state between rows, so opening only reports the margins and finishing has nothing to release.
int32_t RavEISDevelopDemosaicKX10Preprocess::GetClassID() { return RAVE_CLASSID_DEMOSAIC_KX10_PREPROCESS; }

// The 3x3 neighbourhood reaches one sample beyond its site on each side; the width is ignored
// because no buffer depends on it.
int16_t RavEISDevelopDemosaicKX10Preprocess::PrepareDemosaic(int32_t* marginX, int32_t* marginY, int32_t) {
  *marginX = 1;
  *marginY = 1;
  return 0;
}

int16_t RavEISDevelopDemosaicKX10Preprocess::DemosaicLine(_RAVEKX10PPIXEL* out, unsigned short** lines,
                                                          int32_t count, int32_t cfaCode, _RAVZPIXEL32* debugMap,
                                                          int32_t, int32_t) {
  RAVY_PERFORMANCE_SCOPE_AMOUNT("RavEISDevelopDemosaicKX10Preprocess::DemosaicLine() : 処理時間", count);
  // The template never hands a debug map to a stage.
  assert(debugMap == nullptr);
  (void)debugMap;
  RavEKX10PreprocessLine(out, lines, count, cfaCode);
  return 0;
}
