// Nearest-neighbour demosaic stage (see RavEISDevelopDemosaicNN.h).
#include "RavE/demosaic/RavEISDevelopDemosaicNN.h"

#include "RavE/demosaic/RavEDemosaicClassIds.h"
#include "RavE/demosaic/RavEDemosaicKernels.h"

// Gives each pixel the colours of its own 2x2 block, with no state kept between lines.
int32_t RavEISDevelopDemosaicNN::GetClassID() { return RAVE_CLASSID_DEMOSAIC_NN; }

// The block reaches one sample right and one row down, so margins of 1 cover the last column and
// row.
int16_t RavEISDevelopDemosaicNN::PrepareDemosaic(int32_t* marginX, int32_t* marginY, int32_t) {
  *marginX = 1;
  *marginY = 1;
  return 0;
}

int16_t RavEISDevelopDemosaicNN::DemosaicLine(_RAVZPIXEL48* out, unsigned short** lines, int32_t count,
                                              int32_t cfaCode, _RAVZPIXEL32*, int32_t, int32_t) {
  RavEDemosaicNNLine(out, lines, count, cfaCode);
  return 0;
}
