// The horizontal pass of the second chroma noise-reduction family: from the
// pre-pass records (4026, 4027) it gathers the smoothed colours of similar
// neighbours along the line, one at a time or (pair mode) as the mean of
// the two neighbours at each distance under a threshold that falls with the
// distance, and rebuilds the record's colour from them (4028, 4029).  A
// 4021 record of the first kind is refused line by line (-1): only the
// record routes of the family run to the end.
#pragma once

#include <cstdint>

#include "RavE/preprocess/RavEISFilterCromaNR2.h"

class RavEISFilterCromaNRH2 : public RavEISFilterCromaNR2 {
 public:
  RavEISFilterCromaNRH2() = default;
  ~RavEISFilterCromaNRH2() override;

  int32_t GetClassID() override { return RAVE_CLASSID_CROMANR2_H; }
  // 4028 for a 4026 source, 4029 for a 4027 source, else 4022.
  int32_t GetPixelFormat() override;
  // The source's key, then the class id; a region rectangle grows by R left
  // and right.
  int16_t GetCacheManKey(RavZCacheManKey* key, RavZCacheManKey* key2, RavZRect* rect) override;
  // Margins R, 0.
  int16_t GetKernelSize(int32_t* kx, int32_t* ky, int32_t width) override;
  int16_t FilteringLine(uint8_t* dst, uint8_t** rows, int32_t count, _RAVZPIXEL32* aux, int32_t chunk, int32_t chunks,
                        const RavELinePosition& pos) override;
};
