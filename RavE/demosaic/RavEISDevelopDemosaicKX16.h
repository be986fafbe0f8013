// Main stage of the KX16 demosaic chain: pre-stage records (format 4002)
// into full-colour working records (format 4010) for the correction stages
// and the back end.  Where the pre-stage marked a site flat its estimates
// stand; elsewhere the classification bytes are smoothed and the two
// missing colours estimated edge-aware (see RavEKX16MainKernel.h).
//
// RavEISDevelopDemosaicKX16BaseT holds what the KX16-family main stages
// share: the class id 4290, the level (base of the thresholds on ranges of
// colour differences) and the flat limit (the largest cost at which a
// neighbour lies in a quiet direction) with their setter, the margins of 3
// columns and rows, the thread limits (a row splits into at most 4 parts,
// up to 128 pipeline threads) and the cache key.  RavEISDevelopDemosaicKX16
// and RavEISDevelopDemosaicKX18 behave alike; each has its own profiler.
//
// A row split into parts gives the same output as one part: every part
// writes only its own pixels and reads only the window.
#pragma once

#include <algorithm>
#include <cstdint>

#include "RavE/demosaic/RavEDemosaicClassIds.h"
#include "RavE/demosaic/RavEDemosaicStageKey.h"
#include "RavE/demosaic/RavEISDevelopDemosaicBase.h"
#include "RavE/demosaic_core/RavEDemosaicPixels.h"

template <class InPixel, int32_t InFmt, class OutPixel, int32_t OutFmt>
class RavEISDevelopDemosaicKX16BaseT : public RavEISDevelopDemosaicBaseT<InPixel, InFmt, OutPixel, OutFmt> {
 public:
  int32_t GetClassID() override { return RAVE_CLASSID_DEMOSAIC_KX16; }
  // The source's key, then the class id, the level and the flat limit; with
  // a set region key and a rectangle that is not empty, the region key too
  // and the rectangle grows by 3 on every side.  The source's status.
  int16_t GetCacheManKey(RavZCacheManKey* key, RavZCacheManKey* regionKey, RavZRect* rect) override {
    const int16_t status = this->GetSourceCacheManKey(key, regionKey, rect);
    if (status != 0 || !key) return status;
    RavZCacheManKey own;
    own.AddInt32(static_cast<uint32_t>(RAVE_CLASSID_DEMOSAIC_KX16));
    own.AddInt32(static_cast<uint32_t>(level));
    own.AddInt32(static_cast<uint32_t>(flatLimit));
    RavEAppendStageKey(own, key, regionKey, rect, 3, 3);
    return status;
  }
  int16_t PrepareDemosaic(int32_t* marginX, int32_t* marginY, int32_t) override {
    *marginX = 3;
    *marginY = 3;
    return 0;
  }
  int16_t FinishDemosaic() override { return 0; }
  int32_t GetMaxThreads() override { return 128; }
  int32_t GetMaxParallelThreads() override { return 4; }

  // Stores max(level, 16) and max(flatLimit, 16).  Always 0.
  virtual int16_t SetLevel(int32_t newLevel, int32_t newFlatLimit) {
    level = std::max<int32_t>(newLevel, 16);
    flatLimit = std::max<int32_t>(newFlatLimit, 16);
    return 0;
  }
  int32_t GetLevel() const { return level; }
  int32_t GetFlatLimit() const { return flatLimit; }

  // The columns a call computes: its part's span in the direct modes, the
  // whole run when whole rows go to pipelined line jobs.
  void ColumnRange(int32_t count, int32_t part, int32_t parts, int32_t* begin, int32_t* end) const {
    if (this->pipelineJobs > 0) {
      *begin = 0;
      *end = count;
    } else {
      *begin = RavEDemosaicPartBound(part, count, parts);
      *end = RavEDemosaicPartBound(part + 1, count, parts);
    }
  }

 protected:
  int32_t level = 200;
  int32_t flatLimit = 100;
};

class RavEISDevelopDemosaicKX16
    : public RavEISDevelopDemosaicKX16BaseT<_RAVEKX16PPIXEL, 4002, _RAVEKX1xPIXEL, 4010> {
 public:
  int16_t DemosaicLine(_RAVEKX1xPIXEL* out, _RAVEKX16PPIXEL** lines, int32_t count, int32_t cfaCode,
                       _RAVZPIXEL32* debugMap, int32_t part, int32_t parts) override;
};

class RavEISDevelopDemosaicKX18
    : public RavEISDevelopDemosaicKX16BaseT<_RAVEKX16PPIXEL, 4002, _RAVEKX1xPIXEL, 4010> {
 public:
  int16_t DemosaicLine(_RAVEKX1xPIXEL* out, _RAVEKX16PPIXEL** lines, int32_t count, int32_t cfaCode,
                       _RAVZPIXEL32* debugMap, int32_t part, int32_t parts) override;
};
