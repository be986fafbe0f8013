// The vertical pass of the second chroma noise-reduction family: from the
// horizontal pass's records (4028, 4029) it gathers the colours of similar
// records above and below, one at a time or (pair mode) as the mean of the
// two at each distance, and rebuilds the record's colour from them; a
// record none of whose neighbours was taken leaves as the horizontal pass
// delivered it.  Output 4010 or 4011.
#pragma once

#include <cstdint>

#include "RavE/preprocess/RavEISFilterCromaNR2.h"

class RavEISFilterCromaNRV2 : public RavEISFilterCromaNR2 {
 public:
  RavEISFilterCromaNRV2() = default;
  ~RavEISFilterCromaNRV2() override;

  int32_t GetClassID() override { return RAVE_CLASSID_CROMANR2_V; }
  // 4010 for a 4028 source, 4011 for a 4029 source, else 48.
  int32_t GetPixelFormat() override;
  // The source's key, then the class id; a region rectangle grows by R above
  // and below.
  int16_t GetCacheManKey(RavZCacheManKey* key, RavZCacheManKey* key2, RavZRect* rect) override;
  // A null source or one of format 4028 or 4029; else -1.
  int16_t SetSourceRaw(RavEImageServer* source) override;
  // Margins 0, R.
  int16_t GetKernelSize(int32_t* kx, int32_t* ky, int32_t width) override;
  int16_t FilteringLine(uint8_t* dst, uint8_t** rows, int32_t count, _RAVZPIXEL32* aux, int32_t chunk, int32_t chunks,
                        const RavELinePosition& pos) override;
};
