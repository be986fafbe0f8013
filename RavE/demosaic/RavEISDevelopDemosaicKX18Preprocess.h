// First stage of the KX18 demosaic: Bayer lines into the records of the
// KX16 pre-stage (format 4002), its flat tests with thresholds of their own
// and the pattern size and direction bytes from sums of absolute
// differences (see RavEKX18PreprocessKernels.h).
//
// RavEISDevelopDemosaicKX18PreprocessBaseT holds what the KX18 and KX18SR
// pre-stages share beyond the KX16 pre-stage's class id, level and key: the
// two scales, derived from the level whenever the stage opens (so a level
// set before the opening always takes effect), and the margins of one site
// and one row.  Plain only; nothing allocated.
#pragma once

#include <cstdint>

#include "RavE/demosaic/RavEISDevelopDemosaicKX16Preprocess.h"
#include "RavE/demosaic/RavEKX18PreprocessKernels.h"

template <class InPixel, int32_t InFmt, class OutPixel, int32_t OutFmt>
class RavEISDevelopDemosaicKX18PreprocessBaseT
    : public RavEISDevelopDemosaicKX16PreprocessBaseT<InPixel, InFmt, OutPixel, OutFmt> {
 public:
  int16_t PrepareDemosaic(int32_t* marginX, int32_t* marginY, int32_t) override {
    *marginX = 1;
    *marginY = 1;
    const RavEKX18Scales scales = RavEKX18ScalesOf(this->level);
    indicatorScale = scales.indicatorScale;
    magScale = scales.magScale;
    return 0;
  }
  int32_t GetIndicatorScale() const { return indicatorScale; }
  int32_t GetMagScale() const { return magScale; }

 protected:
  int32_t indicatorScale = 0;
  int32_t magScale = 0;
};

class RavEISDevelopDemosaicKX18Preprocess
    : public RavEISDevelopDemosaicKX18PreprocessBaseT<unsigned short, 17, _RAVEKX16PPIXEL, 4002> {
 public:
  int16_t DemosaicLine(_RAVEKX16PPIXEL* out, unsigned short** lines, int32_t count, int32_t cfaCode,
                       _RAVZPIXEL32* debugMap, int32_t part, int32_t parts) override;
};
