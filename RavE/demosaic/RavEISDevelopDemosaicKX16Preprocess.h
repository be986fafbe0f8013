// First stage of the KX16 demosaic chain: Bayer lines into pre-stage records
// (format 4002) with first colour estimates, the flat flag, the pattern size
// and two direction indicators per site (see RavEKX16PreprocessKernels.h for
// the analysis).  The main stage interpolates from these records.
//
// RavEISDevelopDemosaicKX16PreprocessBaseT holds what every KX16-family
// pre-stage shares whatever records it reads and writes: the class id 4280,
// the flatness level with its setter, the margins of one site and row, and
// the cache key.  The stage keeps no state between lines; it ignores the
// part arguments and is never split (its thread limits are the template's).
#pragma once

#include <algorithm>
#include <cassert>
#include <cstdint>

#include "RavE/demosaic/RavEDemosaicClassIds.h"
#include "RavE/demosaic/RavEDemosaicStageKey.h"
#include "RavE/demosaic/RavEISDevelopDemosaicBase.h"
#include "RavE/demosaic_core/RavEDemosaicPixels.h"

template <class InPixel, int32_t InFmt, class OutPixel, int32_t OutFmt>
class RavEISDevelopDemosaicKX16PreprocessBaseT : public RavEISDevelopDemosaicBaseT<InPixel, InFmt, OutPixel, OutFmt> {
 public:
  int32_t GetClassID() override { return RAVE_CLASSID_DEMOSAIC_KX16_PREPROCESS; }
  // The source's key, then the class id and the level; with a set region
  // key and a rectangle that is not empty, the region key too and the
  // rectangle grows by 2 on every side.  The source's status (-1 without a
  // source; nothing is touched then).
  int16_t GetCacheManKey(RavZCacheManKey* key, RavZCacheManKey* regionKey, RavZRect* rect) override {
    const int16_t status = this->GetSourceCacheManKey(key, regionKey, rect);
    if (status != 0 || !key) return status;
    RavZCacheManKey own;
    own.AddInt32(static_cast<uint32_t>(RAVE_CLASSID_DEMOSAIC_KX16_PREPROCESS));
    own.AddInt32(static_cast<uint32_t>(level));
    RavEAppendStageKey(own, key, regionKey, rect, 2, 2);
    return status;
  }
  // One site and one row around every site.
  int16_t PrepareDemosaic(int32_t* marginX, int32_t* marginY, int32_t) override {
    *marginX = 1;
    *marginY = 1;
    return 0;
  }
  int16_t FinishDemosaic() override { return 0; }

  // The flatness level (at least 16; higher levels count more sites flat).
  virtual int16_t SetLevel(int32_t value) {
    level = std::max<int32_t>(value, 16);
    return 0;
  }
  int32_t GetLevel() const { return level; }

 protected:
  int32_t level = 150;
};

class RavEISDevelopDemosaicKX16Preprocess
    : public RavEISDevelopDemosaicKX16PreprocessBaseT<unsigned short, 17, _RAVEKX16PPIXEL, 4002> {
 public:
  // The SSE2 variant when the processor has it (and the plain variants are
  // not forced), else the plain loop.  Always 0.
  int16_t DemosaicLine(_RAVEKX16PPIXEL* out, unsigned short** lines, int32_t count, int32_t cfaCode,
                       _RAVZPIXEL32* debugMap, int32_t part, int32_t parts) override;
  // The two variants themselves.
  int16_t DemosaicLinePlain(_RAVEKX16PPIXEL* out, unsigned short** lines, int32_t count, int32_t cfaCode);
  int16_t DemosaicLine_SSE2(_RAVEKX16PPIXEL* out, unsigned short** lines, int32_t count, int32_t cfaCode);
};
