// Direction-correction stages (see RavEISDevelopDC.h).
#include "RavE/demosaic/RavEISDevelopDC.h"

#include <cassert>

#include "RavE/demosaic/RavEDCPasses.h"
#include "RavE/demosaic/RavEDemosaicClassIds.h"
#include "RavE/demosaic/RavEDemosaicStageKey.h"
#include "RavY/RavYPerformanceProfiler.h"

namespace {

// The pixels of part `part`: the whole run for one part, else the first
// half for part 0 and the second half for any other part.
void HalfRange(int32_t count, int32_t part, int32_t parts, int32_t* start, int32_t* n) {
  if (parts == 1) {
    *start = 0;
    *n = count;
    return;
  }
  const int32_t h = count / 2;
  *start = part == 0 ? 0 : h;
  *n = part == 0 ? h : count - h;
}

}  // namespace

// --- Row stage ----------------------------------------------------------------

int32_t RavEISDevelopDCPreprocess::GetClassID() { return RAVE_CLASSID_DC_PREPROCESS; }

int16_t RavEISDevelopDCPreprocess::GetCacheManKey(RavZCacheManKey* key, RavZCacheManKey* regionKey, RavZRect* rect) {
  const int16_t status = GetSourceCacheManKey(key, regionKey, rect);
  if (status != 0 || !key) return status;
  RavZCacheManKey own;
  own.AddInt32(static_cast<uint32_t>(RAVE_CLASSID_DC_PREPROCESS));
  own.AddInt32(static_cast<uint32_t>(threshold));
  own.AddFlag(allChannels);
  RavEAppendStageKey(own, key, regionKey, rect, 2, 0);
  return status;
}

int16_t RavEISDevelopDCPreprocess::PrepareDemosaic(int32_t* marginX, int32_t* marginY, int32_t) {
  *marginX = 2;
  *marginY = 0;
  return 0;
}

int16_t RavEISDevelopDCPreprocess::SetOption(bool all) {
  allChannels = all;
  return 0;
}

int16_t RavEISDevelopDCPreprocess::DemosaicLine(_RAVEKX1xPIXEL* out, _RAVEKX1xPIXEL** lines, int32_t count,
                                                int32_t cfaCode, _RAVZPIXEL32* debugMap, int32_t part,
                                                int32_t parts) {
  RAVY_PERFORMANCE_SCOPE_AMOUNT("RavEISDevelopDCPreprocess::DemosaicLine() : 処理時間", count);
  assert(debugMap == nullptr);
  (void)debugMap;
  int32_t start = 0, n = 0;
  HalfRange(count, part, parts, &start, &n);
  if (n <= 0) return 0;
  return RavEDCCorrectHorizontal(threshold, RavECFACodeAt(start, 0, cfaCode), out + start, lines[0] + start, n,
                                 allChannels);
}

// --- Column and diagonal stage -------------------------------------------------

int32_t RavEISDevelopDC::GetClassID() { return RAVE_CLASSID_DC; }

int16_t RavEISDevelopDC::GetCacheManKey(RavZCacheManKey* key, RavZCacheManKey* regionKey, RavZRect* rect) {
  const int16_t status = GetSourceCacheManKey(key, regionKey, rect);
  if (status != 0 || !key) return status;
  RavZCacheManKey own;
  own.AddInt32(static_cast<uint32_t>(RAVE_CLASSID_DC));
  own.AddInt32(static_cast<uint32_t>(thresholdA));
  own.AddInt32(static_cast<uint32_t>(thresholdB));
  own.AddFlag(avgMode);
  if (!avgMode) own.AddFlag(fixAvgMode);
  RavEAppendStageKey(own, key, regionKey, rect, 2, 2);
  return status;
}

int16_t RavEISDevelopDC::PrepareDemosaic(int32_t* marginX, int32_t* marginY, int32_t width) {
  *marginX = 2;
  *marginY = 2;
  // Each of the two halves pads its pixels with three working records.
  const int64_t records = int64_t{width} + 6;
  if (width <= 0 || records > INT32_MAX) return -1;
  if (!workLine.AllocWithRetry(static_cast<int32_t>(records), true, -1)) return -1;
  return 0;
}

int16_t RavEISDevelopDC::FinishDemosaic() {
  if (workLine.GetData()) workLine.Free();
  return 0;
}

int16_t RavEISDevelopDC::SetOptions(bool avg, bool fixAvg) {
  avgMode = avg;
  fixAvgMode = fixAvg;
  return 0;
}

int16_t RavEISDevelopDC::DemosaicLine(_RAVEKX1xPIXEL* out, _RAVEKX1xPIXEL** lines, int32_t count, int32_t cfaCode,
                                      _RAVZPIXEL32* debugMap, int32_t part, int32_t parts) {
  RAVY_PERFORMANCE_SCOPE_AMOUNT("RavEISDevelopDC::DemosaicLine() : 処理時間", count);
  assert(debugMap == nullptr);
  (void)debugMap;
  if (parts != 1 && parts != 2) return -1;
  int32_t start = 0, n = 0;
  HalfRange(count, part, parts, &start, &n);
  if (n <= 0) return 0;
  const _RAVEKX1xPIXEL* const rows[4] = {lines[-1], lines[0], lines[1], lines[2]};
  if (avgMode || !fixAvgMode) {
    // FIX's running thresholds where this part starts, as the whole run
    // would have them there.
    RavEDCRunningThresholds t{thresholdB, thresholdB};
    if (!avgMode) RavEDCAdvanceThresholdsT(thresholdB, cfaCode, rows + 1, start, &t);
    const _RAVEKX1xPIXEL* range[4] = {rows[0] + start, rows[1] + start, rows[2] + start, rows[3] + start};
    return RavEDCCorrectVerticalDiagonalT(thresholdA, thresholdB, RavECFACodeAt(start, 0, cfaCode), out + start,
                                          range + 1, n, avgMode, &t);
  }

  // FIXAVG: each part has its own n + 3 work records (the second from
  // h + 3), so two parts on two threads write apart.
  _RAVEKX1xPIXEL* work = workLine.GetData();
  if (!work || workLine.GetCount() < count + 6) return -1;
  if (start > 0) work += start + 3;
  return RavEDCFixAvgPartT(thresholdA, thresholdB, cfaCode, out, rows + 1, count, start, n, work);
}
