// The direction-correction stages over working records (format 4010), which
// remove zipper artefacts that interpolation leaves behind (see
// RavEDCPasses.h for the passes).  The chain places them behind a main
// demosaic stage: RavEISDevelopDCPreprocess corrects along rows,
// RavEISDevelopDC along columns and diagonals and, in FIXAVG mode (the
// default), finishes with an all-channel row pass of its own.
//
// Both split a row into at most two halves, and a row comes out the same
// however it is split: the row stage reads the real neighbours of the
// window at the halves' ends; the second half of FIX starts with the
// running thresholds the whole row has there (replayed from the row's
// start); FIXAVG computes the FIX records its row pass reads beyond the
// half's ends (one before, two after) and mirrors only at the row's own
// ends.  Each part has its own stretch of the work line (width + 6
// records, part 1 from h + 3), so two halves on two threads write apart.
//
// Options are set while the stage is closed: SetOption (all channels) and
// SetOptions (AVG, FIXAVG); the thread mode stays the thread base's SetMode.
//
// The bodies are templates over the record, so the dual-pixel twins
// (RavEISDevelopDCSR.h, 18-byte records of format 4011) are the same stages;
// a corrected dual-pixel record keeps its two trailing values.
#pragma once

#include <cassert>
#include <cstdint>

#include "RavE/demosaic/RavEDCPasses.h"
#include "RavE/demosaic/RavEDemosaicClassIds.h"
#include "RavE/demosaic/RavEDemosaicStageKey.h"
#include "RavE/demosaic/RavEISDevelopDemosaicBase.h"
#include "RavE/demosaic_core/RavEDemosaicPixels.h"
#include "RavZ/foundation/RavZBufferAligned.h"

// The pixels of part `part`: the whole run for one part, else the first
// half for part 0 and the second half for any other part.
inline void RavEDCHalfRange(int32_t count, int32_t part, int32_t parts, int32_t* start, int32_t* n) {
  if (parts == 1) {
    *start = 0;
    *n = count;
    return;
  }
  const int32_t h = count / 2;
  *start = part == 0 ? 0 : h;
  *n = part == 0 ? h : count - h;
}

template <class Rec, int32_t Fmt>
class RavEISDevelopDCPreprocessBaseT : public RavEISDevelopDemosaicBaseT<Rec, Fmt, Rec, Fmt> {
 public:
  int32_t GetClassID() override { return RAVE_CLASSID_DC_PREPROCESS; }
  // The source's key, then the class id, the threshold and the all-channel
  // flag; with a set region key and a rectangle that is not empty, the
  // region key too and the rectangle grows by 2 columns on each side.
  int16_t GetCacheManKey(RavZCacheManKey* key, RavZCacheManKey* regionKey, RavZRect* rect) override {
    const int16_t status = this->GetSourceCacheManKey(key, regionKey, rect);
    if (status != 0 || !key) return status;
    RavZCacheManKey own;
    own.AddInt32(static_cast<uint32_t>(RAVE_CLASSID_DC_PREPROCESS));
    own.AddInt32(static_cast<uint32_t>(threshold));
    own.AddFlag(allChannels);
    RavEAppendStageKey(own, key, regionKey, rect, 2, 0);
    return status;
  }
  // Two columns, no rows.
  int16_t PrepareDemosaic(int32_t* marginX, int32_t* marginY, int32_t) override {
    *marginX = 2;
    *marginY = 0;
    return 0;
  }
  int16_t FinishDemosaic() override { return 0; }
  int32_t GetMaxParallelThreads() override { return 2; }

  // true: every test of the row pass uses the all-channel kernel.  0.
  virtual int16_t SetOption(bool all) {
    allChannels = all;
    return 0;
  }

  int32_t GetThreshold() const { return threshold; }
  bool GetAllChannels() const { return allChannels; }

 protected:
  // The row pass over the part's half.
  int16_t CorrectLine(Rec* out, Rec** lines, int32_t count, int32_t cfaCode, _RAVZPIXEL32* debugMap, int32_t part,
                      int32_t parts) {
    assert(debugMap == nullptr);
    (void)debugMap;
    int32_t start = 0, n = 0;
    RavEDCHalfRange(count, part, parts, &start, &n);
    if (n <= 0) return 0;
    return RavEDCCorrectHorizontalT(threshold, RavECFACodeAt(start, 0, cfaCode), out + start, lines[0] + start, n,
                                    allChannels);
  }

  int32_t threshold = 15;
  bool allChannels = false;
};

template <class Rec, int32_t Fmt>
class RavEISDevelopDCBaseT : public RavEISDevelopDemosaicBaseT<Rec, Fmt, Rec, Fmt> {
 public:
  int32_t GetClassID() override { return RAVE_CLASSID_DC; }
  // The source's key, then the class id, both thresholds, the AVG flag and
  // (only while AVG is off) the FIXAVG flag; with a set region key and a
  // rectangle that is not empty, the region key too and the rectangle grows
  // by 2 on every side.
  int16_t GetCacheManKey(RavZCacheManKey* key, RavZCacheManKey* regionKey, RavZRect* rect) override {
    const int16_t status = this->GetSourceCacheManKey(key, regionKey, rect);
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
  // Two columns and two rows; the work line of width + 6 records (-1 when
  // it cannot be had).
  int16_t PrepareDemosaic(int32_t* marginX, int32_t* marginY, int32_t width) override {
    *marginX = 2;
    *marginY = 2;
    const int64_t records = int64_t{width} + 6;
    if (width <= 0 || records > INT32_MAX) return -1;
    if (!workLine.AllocWithRetry(static_cast<int32_t>(records), true, -1)) return -1;
    return 0;
  }
  // Frees the work line.
  int16_t FinishDemosaic() override {
    if (workLine.GetData()) workLine.Free();
    return 0;
  }
  int32_t GetMaxParallelThreads() override { return 2; }

  // AVG correction; else FIXAVG when fixAvgMode, else FIX.  0.
  virtual int16_t SetOptions(bool avg, bool fixAvg) {
    avgMode = avg;
    fixAvgMode = fixAvg;
    return 0;
  }

  int32_t GetThresholdA() const { return thresholdA; }
  int32_t GetThresholdB() const { return thresholdB; }
  bool GetAvgMode() const { return avgMode; }
  bool GetFixAvgMode() const { return fixAvgMode; }

 protected:
  // The column and diagonal pass (and FIXAVG's row pass) over the part's
  // half; -1 and nothing written for a split into more than two parts.
  int16_t CorrectLine(Rec* out, Rec** lines, int32_t count, int32_t cfaCode, _RAVZPIXEL32* debugMap, int32_t part,
                      int32_t parts) {
    assert(debugMap == nullptr);
    (void)debugMap;
    if (parts != 1 && parts != 2) return -1;
    int32_t start = 0, n = 0;
    RavEDCHalfRange(count, part, parts, &start, &n);
    if (n <= 0) return 0;
    const Rec* const rows[4] = {lines[-1], lines[0], lines[1], lines[2]};
    if (avgMode || !fixAvgMode) {
      // FIX's running thresholds where this part starts, as the whole run
      // would have them there.
      RavEDCRunningThresholds t{thresholdB, thresholdB};
      if (!avgMode) RavEDCAdvanceThresholdsT(thresholdB, cfaCode, rows + 1, start, &t);
      const Rec* range[4] = {rows[0] + start, rows[1] + start, rows[2] + start, rows[3] + start};
      return RavEDCCorrectVerticalDiagonalT(thresholdA, thresholdB, RavECFACodeAt(start, 0, cfaCode), out + start,
                                            range + 1, n, avgMode, &t);
    }

    // FIXAVG: each part has its own n + 3 work records (the second from
    // h + 3), so two parts on two threads write apart.
    Rec* work = workLine.GetData();
    if (!work || workLine.GetCount() < count + 6) return -1;
    if (start > 0) work += start + 3;
    return RavEDCFixAvgPartT(thresholdA, thresholdB, cfaCode, out, rows + 1, count, start, n, work);
  }

  int32_t thresholdA = 15;
  int32_t thresholdB = 15;
  bool avgMode = false;
  bool fixAvgMode = true;
  RavZBufferAligned<Rec, 128> workLine;
};

class RavEISDevelopDCPreprocess : public RavEISDevelopDCPreprocessBaseT<_RAVEKX1xPIXEL, 4010> {
 public:
  int16_t DemosaicLine(_RAVEKX1xPIXEL* out, _RAVEKX1xPIXEL** lines, int32_t count, int32_t cfaCode,
                       _RAVZPIXEL32* debugMap, int32_t part, int32_t parts) override;
};

class RavEISDevelopDC : public RavEISDevelopDCBaseT<_RAVEKX1xPIXEL, 4010> {
 public:
  int16_t DemosaicLine(_RAVEKX1xPIXEL* out, _RAVEKX1xPIXEL** lines, int32_t count, int32_t cfaCode,
                       _RAVZPIXEL32* debugMap, int32_t part, int32_t parts) override;
};
