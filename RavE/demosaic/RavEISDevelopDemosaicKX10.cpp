// KX10 main stage (see RavEISDevelopDemosaicKX10.h).
#include "RavE/demosaic/RavEISDevelopDemosaicKX10.h"

#include <cassert>

#include "RavE/demosaic/RavEDemosaicClassIds.h"
#include "RavE/demosaic/RavEKX10Kernels.h"
#include "RavY/RavYPerformanceProfiler.h"

// Turns pre-stage records into full-colour records row by row. PrepareDemosaic allocates the
// window that each DemosaicLine call hands to the kernel and FinishDemosaic frees it, so rows can
// be computed only between the two.
int32_t RavEISDevelopDemosaicKX10::GetClassID() { return RAVE_CLASSID_DEMOSAIC_KX10; }

int16_t RavEISDevelopDemosaicKX10::SetLevel(int32_t newLevel, bool newRatioScaling) {
  level = newLevel;
  ratioScaling = newRatioScaling;
  return 0;
}

int16_t RavEISDevelopDemosaicKX10::PrepareDemosaic(int32_t* marginX, int32_t* marginY, int32_t width) {
  *marginX = 2;
  *marginY = 2;
  // Added in 64 bits, so a width near INT32_MAX is refused below instead of wrapping to a negative
  // size.
  const int64_t samples = int64_t{width} + 25;
  if (width <= 0 || samples > INT32_MAX) return -1;
  return window.AllocWithRetry(static_cast<int32_t>(samples), true, -1) ? int16_t{0} : int16_t{-1};
}

int16_t RavEISDevelopDemosaicKX10::FinishDemosaic() {
  if (window.GetData()) window.Free();
  return 0;
}

int16_t RavEISDevelopDemosaicKX10::DemosaicLine(_RAVEKX1xPIXEL* out, _RAVEKX10PPIXEL** lines, int32_t count,
                                                int32_t cfaCode, _RAVZPIXEL32* debugMap, int32_t, int32_t) {
  RAVY_PERFORMANCE_SCOPE_AMOUNT("RavEISDevelopDemosaicKX10::DemosaicLine() : 処理時間", count);
  assert(debugMap == nullptr);
  (void)debugMap;
  // A row longer than the prepared width is refused: a window made for 4000 samples holds 4025 and
  // cannot serve count 4001.
  if (!window.GetData() || window.GetCount() < int64_t{count} + 25) return -1;
  RavEKX10MainLine(out, lines, count, cfaCode, level, ratioScaling, window.GetData());
  return 0;
}
