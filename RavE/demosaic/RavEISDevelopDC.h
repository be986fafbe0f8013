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
#pragma once

#include <cstdint>

#include "RavE/demosaic/RavEISDevelopDemosaicBase.h"
#include "RavE/demosaic_core/RavEDemosaicPixels.h"
#include "RavZ/foundation/RavZBufferAligned.h"

class RavEISDevelopDCPreprocess : public RavEISDevelopDemosaicBaseT<_RAVEKX1xPIXEL, 4010, _RAVEKX1xPIXEL, 4010> {
 public:
  int32_t GetClassID() override;
  // The source's key, then the class id, the threshold and the all-channel
  // flag; with a set region key and a rectangle that is not empty, the
  // region key too and the rectangle grows by 2 columns on each side.
  int16_t GetCacheManKey(RavZCacheManKey* key, RavZCacheManKey* regionKey, RavZRect* rect) override;
  // Two columns, no rows.
  int16_t PrepareDemosaic(int32_t* marginX, int32_t* marginY, int32_t width) override;
  int16_t DemosaicLine(_RAVEKX1xPIXEL* out, _RAVEKX1xPIXEL** lines, int32_t count, int32_t cfaCode,
                       _RAVZPIXEL32* debugMap, int32_t part, int32_t parts) override;
  int16_t FinishDemosaic() override { return 0; }
  int32_t GetMaxParallelThreads() override { return 2; }

  // true: every test of the row pass uses the all-channel kernel.  0.
  virtual int16_t SetOption(bool allChannels);

  int32_t GetThreshold() const { return threshold; }
  bool GetAllChannels() const { return allChannels; }

 protected:
  int32_t threshold = 15;
  bool allChannels = false;
};

class RavEISDevelopDC : public RavEISDevelopDemosaicBaseT<_RAVEKX1xPIXEL, 4010, _RAVEKX1xPIXEL, 4010> {
 public:
  int32_t GetClassID() override;
  // The source's key, then the class id, both thresholds, the AVG flag and
  // (only while AVG is off) the FIXAVG flag; with a set region key and a
  // rectangle that is not empty, the region key too and the rectangle grows
  // by 2 on every side.
  int16_t GetCacheManKey(RavZCacheManKey* key, RavZCacheManKey* regionKey, RavZRect* rect) override;
  // Two columns and two rows; the work line of width + 6 records (-1 when
  // it cannot be had).
  int16_t PrepareDemosaic(int32_t* marginX, int32_t* marginY, int32_t width) override;
  // -1 and nothing written for a split into more than two parts.
  int16_t DemosaicLine(_RAVEKX1xPIXEL* out, _RAVEKX1xPIXEL** lines, int32_t count, int32_t cfaCode,
                       _RAVZPIXEL32* debugMap, int32_t part, int32_t parts) override;
  // Frees the work line.
  int16_t FinishDemosaic() override;
  int32_t GetMaxParallelThreads() override { return 2; }

  // AVG correction; else FIXAVG when fixAvgMode, else FIX.  0.
  virtual int16_t SetOptions(bool avgMode, bool fixAvgMode);

  int32_t GetThresholdA() const { return thresholdA; }
  int32_t GetThresholdB() const { return thresholdB; }
  bool GetAvgMode() const { return avgMode; }
  bool GetFixAvgMode() const { return fixAvgMode; }

 protected:
  int32_t thresholdA = 15;
  int32_t thresholdB = 15;
  bool avgMode = false;
  bool fixAvgMode = true;
  RavZBufferAligned<_RAVEKX1xPIXEL, 128> workLine;
};
