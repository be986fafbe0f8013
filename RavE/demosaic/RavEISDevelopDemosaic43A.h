// Repair of sensors whose CFA position code lies in one of the two further
// layouts (codes 4-7 and 8-11): the sites of code 4 and 8 are replaced by an
// edge-weighted mean of their four diagonal neighbours, and the stage
// answers the ordinary Bayer code of the result (4->1, 5->0, 6->3, 7->2,
// 8->2, 9->3, 10->0, 11->1).  Bayer samples in, Bayer samples out.
#pragma once

#include <cstdint>

#include "RavE/demosaic/RavEISDevelopDemosaicBase.h"

class RavEISDevelopDemosaic43A : public RavEISDevelopDemosaicBaseT<unsigned short, 17, unsigned short, 17> {
 public:
  int32_t GetClassID() override;
  // The source's code mapped to an ordinary code; -1 for any other code.
  int32_t GetBayerPattern() override;
  // Margins 2 and 2; -1 when the source's code is not 4 to 11.
  int16_t PrepareDemosaic(int32_t* marginX, int32_t* marginY, int32_t width) override;
  int16_t DemosaicLine(unsigned short* out, unsigned short** lines, int32_t count, int32_t cfaCode,
                       _RAVZPIXEL32* debugMap, int32_t part, int32_t parts) override;
  int16_t FinishDemosaic() override { return 0; }

  // The mapping itself.
  static int32_t MapCode(int32_t sourceCode);
};
