// Main stage of the KX10 demosaic: pre-stage records (format 4000) into
// full-colour working records (format 4010).  The classification bytes are
// smoothed and the two missing colours of every pixel estimated from
// sixteen colour differences of a 5x5 window (see RavEKX10Kernels.h).
//
// level is the spread below which a neighbourhood counts as flat (0 or less
// never); ratioScaling rescales every difference by the brightness ratio
// before the robust mean.  The stage keeps the template's thread limits: a
// row is computed whole by one call, never split, never pipelined.  Its
// work memory is a window of width + 25 samples made at opening.
#pragma once

#include <cstdint>

#include "RavE/demosaic/RavEISDevelopDemosaicBase.h"
#include "RavE/demosaic_core/RavEDemosaicPixels.h"
#include "RavZ/foundation/RavZBufferAligned.h"

class RavEISDevelopDemosaicKX10
    : public RavEISDevelopDemosaicBaseT<_RAVEKX10PPIXEL, 4000, _RAVEKX1xPIXEL, 4010> {
 public:
  int32_t GetClassID() override;
  // Two columns and two rows; the window of width + 25 samples (-1 when the
  // size does not fit or the block cannot be had).
  int16_t PrepareDemosaic(int32_t* marginX, int32_t* marginY, int32_t width) override;
  int16_t DemosaicLine(_RAVEKX1xPIXEL* out, _RAVEKX10PPIXEL** lines, int32_t count, int32_t cfaCode,
                       _RAVZPIXEL32* debugMap, int32_t part, int32_t parts) override;
  // Frees the window.
  int16_t FinishDemosaic() override;

  // Stores both values unchanged.  0.
  virtual int16_t SetLevel(int32_t level, bool ratioScaling);
  int32_t GetLevel() const { return level; }
  bool GetRatioScaling() const { return ratioScaling; }

 protected:
  int32_t level = 100;
  bool ratioScaling = false;
  RavZBufferINT16U window;
};
