// First stage of the KX15 demosaic: Bayer lines into pre-stage records
// (format 4001).  A site whose 3x3 neighbourhood is flat within a tolerance
// that grows with the brightness and the level is completed from neighbour
// means and marked flat; the others are classified (see RavEKX15Kernels.h).
// No work memory; a row is always computed whole.
#pragma once

#include <cstdint>

#include "RavE/demosaic/RavEISDevelopDemosaicBase.h"
#include "RavE/demosaic_core/RavEDemosaicPixels.h"

class RavEISDevelopDemosaicKX15Preprocess
    : public RavEISDevelopDemosaicBaseT<unsigned short, 17, _RAVEKX15PPIXEL, 4001> {
 public:
  int32_t GetClassID() override;
  // One site and one row around every site.
  int16_t PrepareDemosaic(int32_t* marginX, int32_t* marginY, int32_t width) override;
  int16_t DemosaicLine(_RAVEKX15PPIXEL* out, unsigned short** lines, int32_t count, int32_t cfaCode,
                       _RAVZPIXEL32* debugMap, int32_t part, int32_t parts) override;
  int16_t FinishDemosaic() override { return 0; }

  // The base of the flatness tolerance, stored unchanged (any value: the
  // tolerances are formed in 64 bits).  0.
  virtual int16_t SetLevel(int32_t level);
  int32_t GetLevel() const { return level; }

 protected:
  int32_t level = 150;
};
