// Placement stage (see RavEISDevelopDemosaic0.h).
#include "RavE/demosaic/RavEISDevelopDemosaic0.h"

#include "RavE/demosaic/RavEDemosaicClassIds.h"
#include "RavE/demosaic/RavEDemosaicKernels.h"

// Passes the current Bayer row to RavEDemosaic0Line; both margins can be 0 because no neighbouring
// sample is read.
int32_t RavEISDevelopDemosaic0::GetClassID() { return RAVE_CLASSID_DEMOSAIC_0; }

int16_t RavEISDevelopDemosaic0::PrepareDemosaic(int32_t* marginX, int32_t* marginY, int32_t) {
  *marginX = 0;
  *marginY = 0;
  return 0;
}

int16_t RavEISDevelopDemosaic0::DemosaicLine(_RAVZPIXEL48* out, unsigned short** lines, int32_t count,
                                             int32_t cfaCode, _RAVZPIXEL32*, int32_t, int32_t) {
  // A code outside 0-3 gives a black run, and the status is still 0.
  RavEDemosaic0Line(out, lines[0], count, cfaCode);
  return 0;
}
