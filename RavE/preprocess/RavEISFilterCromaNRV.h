// The vertical pass of the first chroma noise-reduction family: the
// horizontal pass's search across lines, on its records (format 4022), with
// 48-bit output.  A pixel without a threshold or without accepted
// neighbours keeps its colour.
//
// The weighted and Foveon walks start with a bend of two columns, so their
// last step can reach R + 1 columns from the pixel: in the two-dimensional
// mode the window is R + 1 columns wide on each side.
#pragma once

#include <cstdint>

#include "RavE/preprocess/RavEISFilterCromaNR.h"

class RavEISFilterCromaNRV : public RavEISFilterCromaNR {
 public:
  RavEISFilterCromaNRV() = default;
  ~RavEISFilterCromaNRV() override = default;

  int32_t GetClassID() override { return RAVE_CLASSID_CROMANR_V; }
  int16_t GetCacheManKey(RavZCacheManKey* key, RavZCacheManKey* key2, RavZRect* rect) override;
  // A null source or one of format 4022; else -1.
  int16_t SetSourceRaw(RavEImageServer* source) override;
  // Margins R + 1, R in the two-dimensional mode, else 0, R.
  int16_t GetKernelSize(int32_t* kx, int32_t* ky, int32_t width) override;
  int16_t FilteringLine(uint8_t* dst, uint8_t** rows, int32_t count, _RAVZPIXEL32* aux, int32_t chunk,
                        int32_t chunks, const RavELinePosition& pos) override;
  int32_t GetMaxParallelThreads() override { return m_sampled ? 1 : 4; }
};
