// Column band correction for one camera model, second of two stages:
// averages the weighted measurements of RavEISFilterBandNRD200Preprocess
// down the column (rows 0, +-2, ... +-16, the centre counted twice, records
// of positive weight only) and adds value sum / weight sum to the sample.
// Where no weight remains the sample passes.  Gives Bayer (from 4023) or
// BGR48 (from 4032); sums are taken in 64 bits.
#pragma once

#include <cstdint>

#include "RavE/pipeline/RavEISFilterNxNBase.h"
#include "RavE/preprocess/RavEPreprocessDefs.h"

class RavEISFilterBandNRD200 : public RavEISFilterNxNBase {
 public:
  RavEISFilterBandNRD200() = default;
  ~RavEISFilterBandNRD200() override = default;

  int32_t GetClassID() override { return RAVE_CLASSID_BAND_NR_D200; }
  // 48 for a 4032 source, else 17.
  int32_t GetPixelFormat() override;
  int32_t GetBitsPerPixel() override { return 8 * GetBytesPerPixel(); }
  int32_t GetBytesPerPixel() override;
  // The source's key, then the class id; the region grows by 1.
  int16_t GetCacheManKey(RavZCacheManKey* key, RavZCacheManKey* key2, RavZRect* rect) override;
  // Only a source of format 4023 or 4032; otherwise -1.
  int16_t SetSourceRaw(RavEImageServer* source) override;
  // Sixteen rows above and below.
  int16_t GetKernelSize(int32_t* kx, int32_t* ky, int32_t width) override;
  int16_t FilteringLine(uint8_t* dst, uint8_t** rows, int32_t count, _RAVZPIXEL32* aux, int32_t chunk,
                        int32_t chunks, const RavELinePosition& pos) override;

 private:
  int32_t m_format = 0;
};
