// Diagonal repair stage (see RavEISDevelopDemosaic43A.h).
#include "RavE/demosaic/RavEISDevelopDemosaic43A.h"

#include "RavE/demosaic/RavEDemosaicClassIds.h"
#include "RavE/demosaic/RavEDemosaicKernels.h"

// Repairs rows through RavEDemosaic43ALine and reports the mapped code, so that a following stage
// sees ordinary Bayer data.
int32_t RavEISDevelopDemosaic43A::GetClassID() { return RAVE_CLASSID_DEMOSAIC_43A; }

int32_t RavEISDevelopDemosaic43A::MapCode(int32_t sourceCode) {
  // Indexed by code minus 4: source code 6 reads entry 2 and gives 3.
  static const int32_t map[8] = {1, 0, 3, 2, 2, 3, 0, 1};
  if (sourceCode < 4 || sourceCode > 11) return -1;
  return map[sourceCode - 4];
}

int32_t RavEISDevelopDemosaic43A::GetBayerPattern() { return MapCode(GetSourceBayerPattern()); }

int16_t RavEISDevelopDemosaic43A::PrepareDemosaic(int32_t* marginX, int32_t* marginY, int32_t) {
  *marginX = 2;
  *marginY = 2;
  const int32_t code = GetSourceBayerPattern();
  // Refuses the codes for which MapCode has no entry, so preparation fails where GetBayerPattern
  // would answer -1.
  return code >= 4 && code <= 11 ? 0 : -1;
}

int16_t RavEISDevelopDemosaic43A::DemosaicLine(unsigned short* out, unsigned short** lines, int32_t count,
                                               int32_t cfaCode, _RAVZPIXEL32*, int32_t, int32_t) {
  RavEDemosaic43ALine(out, lines, count, cfaCode);
  return 0;
}
