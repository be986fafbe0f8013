// The horizontal pass of the first chroma noise-reduction family: from the
// pre-pass records (format 4021) it gathers, per pixel, the smoothed colours
// of similar neighbours along the line (in the two-dimensional mode along a
// path that follows the structure across nearby lines) and rebuilds the
// pixel's colour differences from them (format 4022).
#pragma once

#include <cstdint>

#include "RavE/preprocess/RavEISFilterCromaNR.h"

class RavEISFilterCromaNRH : public RavEISFilterCromaNR {
 public:
  RavEISFilterCromaNRH() = default;
  ~RavEISFilterCromaNRH() override = default;

  int32_t GetClassID() override { return RAVE_CLASSID_CROMANR_H; }
  int32_t GetPixelFormat() override { return RAVE_PIXEL_CROMANRH; }
  int32_t GetBitsPerPixel() override { return 64; }
  int32_t GetBytesPerPixel() override { return 8; }
  int16_t GetCacheManKey(RavZCacheManKey* key, RavZCacheManKey* key2, RavZRect* rect) override;
  // Margins R, R in the two-dimensional mode, else R, 0.
  int16_t GetKernelSize(int32_t* kx, int32_t* ky, int32_t width) override;
  int16_t FilteringLine(uint8_t* dst, uint8_t** rows, int32_t count, _RAVZPIXEL32* aux, int32_t chunk,
                        int32_t chunks, const RavELinePosition& pos) override;
  // The sampled searches work on whole lines.
  int32_t GetMaxParallelThreads() override { return m_sampled ? 1 : 4; }
};
