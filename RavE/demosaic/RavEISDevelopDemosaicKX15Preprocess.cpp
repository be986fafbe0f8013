// KX15 pre-stage (see RavEISDevelopDemosaicKX15Preprocess.h).
#include "RavE/demosaic/RavEISDevelopDemosaicKX15Preprocess.h"

#include <cassert>

#include "RavE/demosaic/RavEDemosaicClassIds.h"
#include "RavE/demosaic/RavEKX15Kernels.h"
#include "RavY/RavYPerformanceProfiler.h"

// Turns each Bayer row into pre-stage records, handing the kernel the level along with the row.
// Between rows the stage keeps nothing but that level, so there is no buffer to prepare or free.
int32_t RavEISDevelopDemosaicKX15Preprocess::GetClassID() { return RAVE_CLASSID_DEMOSAIC_KX15_PREPROCESS; }

int16_t RavEISDevelopDemosaicKX15Preprocess::SetLevel(int32_t newLevel) {
  // DemosaicLine reads the level anew for each row, so a change made between two rows applies from
  // the next one, not from the next opening.
  level = newLevel;
  return 0;
}

int16_t RavEISDevelopDemosaicKX15Preprocess::PrepareDemosaic(int32_t* marginX, int32_t* marginY, int32_t) {
  *marginX = 1;
  *marginY = 1;
  return 0;
}

int16_t RavEISDevelopDemosaicKX15Preprocess::DemosaicLine(_RAVEKX15PPIXEL* out, unsigned short** lines,
                                                          int32_t count, int32_t cfaCode, _RAVZPIXEL32* debugMap,
                                                          int32_t, int32_t) {
  RAVY_PERFORMANCE_SCOPE_AMOUNT("RavEISDevelopDemosaicKX15Preprocess::DemosaicLine() : 処理時間", count);
  assert(debugMap == nullptr);
  (void)debugMap;
  RavEKX15PreprocessLine(out, lines, count, cfaCode, level);
  return 0;
}
