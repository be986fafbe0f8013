// Isolated-value removal over working records (format 4010): every colour
// of every record is clamped into the range its eight neighbours span in
// that colour, so a value sticking out of its whole 3x3 neighbourhood is
// pulled back to the nearest neighbour value.  Only the colours change (see
// RavERemoveIsolatedKernels.h; plain and SSE2 give the same records).  A row
// splits into up to eight parts; every part writes only its own records.
//
// The chain places the stage behind the correction stages only while the
// engine-wide isolated-value switch is on.  RavEISDevelopRemoveIsolatedSR
// (RavEISDevelopRemoveIsolatedSR.h) is the same stage over dual-pixel
// records.
#pragma once

#include <cassert>
#include <cstdint>

#include "RavE/demosaic/RavEDemosaicClassIds.h"
#include "RavE/demosaic/RavEDemosaicStageKey.h"
#include "RavE/demosaic/RavEISDevelopDemosaicBase.h"
#include "RavE/demosaic/RavERemoveIsolatedKernels.h"
#include "RavE/demosaic_core/RavEDemosaicPixels.h"
#include "RavZ/foundation/RavZSemaphoreXSpin.h"

template <class Rec, int32_t Fmt>
class RavEISDevelopRemoveIsolatedBaseT : public RavEISDevelopDemosaicBaseT<Rec, Fmt, Rec, Fmt> {
 public:
  int32_t GetClassID() override { return RAVE_CLASSID_REMOVE_ISOLATED; }
  // The source's key, then the class id; with a set region key and a
  // rectangle that is not empty, the region key too and the rectangle grows
  // by 1 on every side.
  int16_t GetCacheManKey(RavZCacheManKey* key, RavZCacheManKey* regionKey, RavZRect* rect) override {
    const int16_t status = this->GetSourceCacheManKey(key, regionKey, rect);
    if (status != 0 || !key) return status;
    RavZCacheManKey own;
    own.AddInt32(static_cast<uint32_t>(RAVE_CLASSID_REMOVE_ISOLATED));
    RavEAppendStageKey(own, key, regionKey, rect, 1, 1);
    return status;
  }
  // One column and one row.
  int16_t PrepareDemosaic(int32_t* marginX, int32_t* marginY, int32_t) override {
    *marginX = 1;
    *marginY = 1;
    return 0;
  }
  // The SSE2 variant when the processor has it (and the plain variants are
  // not forced), else the plain loop; over the part's span (the whole run
  // for pipelined line jobs).  Always 0.
  int16_t DemosaicLine(Rec* out, Rec** lines, int32_t count, int32_t, _RAVZPIXEL32* debugMap, int32_t part,
                       int32_t parts) override {
    assert(debugMap == nullptr);
    (void)debugMap;
    return RavZSemaphoreXUseSSE2() ? DemosaicLine_SSE2(out, lines, count, part, parts)
                                   : DemosaicLinePlain(out, lines, count, part, parts);
  }
  int16_t FinishDemosaic() override { return 0; }
  int32_t GetMaxThreads() override { return 128; }
  int32_t GetMaxParallelThreads() override { return 8; }

  // The two variants, each timed under its class's labels.
  virtual int16_t DemosaicLinePlain(Rec* out, Rec** lines, int32_t count, int32_t part, int32_t parts) = 0;
  virtual int16_t DemosaicLine_SSE2(Rec* out, Rec** lines, int32_t count, int32_t part, int32_t parts) = 0;

 protected:
  // The records of the part's span.
  void Span(int32_t count, int32_t part, int32_t parts, int32_t* begin, int32_t* end) const {
    const bool whole = this->pipelineJobs > 0;
    *begin = whole ? 0 : RavEDemosaicPartBound(part, count, parts);
    *end = whole ? count : RavEDemosaicPartBound(part + 1, count, parts);
  }
};

class RavEISDevelopRemoveIsolated : public RavEISDevelopRemoveIsolatedBaseT<_RAVEKX1xPIXEL, 4010> {
 public:
  int16_t DemosaicLinePlain(_RAVEKX1xPIXEL* out, _RAVEKX1xPIXEL** lines, int32_t count, int32_t part,
                            int32_t parts) override;
  int16_t DemosaicLine_SSE2(_RAVEKX1xPIXEL* out, _RAVEKX1xPIXEL** lines, int32_t count, int32_t part,
                            int32_t parts) override;
};
