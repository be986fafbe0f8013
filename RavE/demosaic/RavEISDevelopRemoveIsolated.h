// Isolated-value removal over working records (format 4010): every colour
// of every record is clamped into the range its eight neighbours span in
// that colour, so a value sticking out of its whole 3x3 neighbourhood is
// pulled back to the nearest neighbour value.  Only the colours change.
//
// One pass per row with a ring of three column summaries (minimum and
// maximum of the rows above and below, and of all three rows, per colour),
// so each pixel summarises one new column.  The SSE2 variant keeps the three
// colours of a column in one register (compared as unsigned values) and
// gives exactly the plain loop's output.  A row splits into up to eight
// parts; every part writes only its own records.
//
// The chain places the stage behind the correction stages only while the
// engine-wide isolated-value switch is on.
#pragma once

#include <cstdint>

#include "RavE/demosaic/RavEISDevelopDemosaicBase.h"
#include "RavE/demosaic_core/RavEDemosaicPixels.h"

class RavEISDevelopRemoveIsolated
    : public RavEISDevelopDemosaicBaseT<_RAVEKX1xPIXEL, 4010, _RAVEKX1xPIXEL, 4010> {
 public:
  int32_t GetClassID() override;
  // The source's key, then the class id; with a set region key and a
  // rectangle that is not empty, the region key too and the rectangle grows
  // by 1 on every side.
  int16_t GetCacheManKey(RavZCacheManKey* key, RavZCacheManKey* regionKey, RavZRect* rect) override;
  // One column and one row.
  int16_t PrepareDemosaic(int32_t* marginX, int32_t* marginY, int32_t width) override;
  // The SSE2 variant when the processor has it (and the plain variants are
  // not forced), else the plain loop; over the part's span (the whole run
  // for pipelined line jobs).  Always 0.
  int16_t DemosaicLine(_RAVEKX1xPIXEL* out, _RAVEKX1xPIXEL** lines, int32_t count, int32_t cfaCode,
                       _RAVZPIXEL32* debugMap, int32_t part, int32_t parts) override;
  int16_t FinishDemosaic() override { return 0; }
  int32_t GetMaxThreads() override { return 128; }
  int32_t GetMaxParallelThreads() override { return 8; }

  int16_t DemosaicLinePlain(_RAVEKX1xPIXEL* out, _RAVEKX1xPIXEL** lines, int32_t count, int32_t part, int32_t parts);
  int16_t DemosaicLine_SSE2(_RAVEKX1xPIXEL* out, _RAVEKX1xPIXEL** lines, int32_t count, int32_t part, int32_t parts);
};

// The clamp of records begin..end-1; lines[-1], lines[0], lines[1] point at
// the run's first record of the rows above, at and below, each readable one
// record beyond both ends.
void RavERemoveIsolatedLinePlain(_RAVEKX1xPIXEL* out, const _RAVEKX1xPIXEL* const* lines, int32_t begin, int32_t end);
void RavERemoveIsolatedLineSSE2(_RAVEKX1xPIXEL* out, const _RAVEKX1xPIXEL* const* lines, int32_t begin, int32_t end);
