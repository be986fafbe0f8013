// KX18SR main stage (see RavEISDevelopDemosaicKX18SR.h).
#include "RavE/demosaic/RavEISDevelopDemosaicKX18SR.h"

#include <cassert>

#include "RavE/demosaic/RavEKX16MainKernel.h"
#include "RavY/RavYPerformanceProfiler.h"

// The profiler carries the KX16 main stage's label but is this class's own.
int16_t RavEISDevelopDemosaicKX18SR::DemosaicLine(_RAVEKX1xSRPIXEL* out, _RAVEKX16SRPPIXEL** lines, int32_t count,
                                                  int32_t cfaCode, _RAVZPIXEL32* debugMap, int32_t part,
                                                  int32_t parts) {
  RAVY_PERFORMANCE_SCOPE_AMOUNT("RavEISDevelopDemosaicKX16::DemosaicLine() : 処理時間", count);
  assert(debugMap == nullptr);
  (void)debugMap;
  int32_t begin = 0, end = 0;
  ColumnRange(count, part, parts, &begin, &end);
  // The block needs the row below and, for the last column, one pixel past the run; the margins of
  // 3 cover both.
  const _RAVEKX16SRPPIXEL *row = lines[0], *below = lines[1];
  for (int32_t x = begin; x < end; ++x) {
    out[x].dp1 = row[x].dp1;
    // Widening the first term makes the whole sum 32-bit: four values of 65535 give 262140, too
    // large for 16 bits, while their mean fits again. Values 10, 11, 12 and 14 sum to 47 and give
    // 11.
    const uint32_t sum = uint32_t{row[x].dp2} + row[x + 1].dp2 + below[x].dp2 + below[x + 1].dp2;
    out[x].dp2mean = static_cast<uint16_t>(sum / 4);
  }
  // Fills the colour fields over the same columns, so split parts stay disjoint.
  RavEKX16MainLine<_RAVEKX16SRPPIXEL, _RAVEKX1xSRPIXEL>(out, lines, begin, end, cfaCode, level, flatLimit);
  return 0;
}
