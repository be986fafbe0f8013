// Closes an unsharp mask after two Gaussian pre-passes: each sample gets
// the amplified difference between itself and its filtered value, with a
// soft threshold, and the stage emits 48-bit (or UCS) pixels again.  With
// the amount of 1.0 (no amount set) it emits the filtered values: a blur.
#pragma once

#include <cstdint>

#include "RavE/filters/RavEISFilterGaussianPreprocess.h"

class RavEISFilterGaussian : public RavEISFilterNxNBase {
 public:
  RavEISFilterGaussian() = default;
  ~RavEISFilterGaussian() override = default;

  int32_t GetClassID() override { return RAVE_CLASSID_GAUSSIAN; }
  // 4030 gives 48, 4031 gives 560; else 0.
  int32_t GetPixelFormat() override;
  int32_t GetBitsPerPixel() override;
  int32_t GetBytesPerPixel() override;
  int16_t GetCacheManKey(RavZCacheManKey* key, RavZCacheManKey* key2, RavZRect* rect) override;
  // Formats 4030 and 4031 (a null source passes).
  int16_t SetSourceRaw(RavEImageServer* source) override;
  bool UseRegionRuns() override { return true; }
  // Margins 0, 0; the amount in 1/32768 is fixed here.
  int16_t GetKernelSize(int32_t* kx, int32_t* ky, int32_t width) override;
  int16_t FilteringLine(uint8_t* dst, uint8_t** rows, int32_t count, _RAVZPIXEL32* aux, int32_t chunk,
                        int32_t chunks, const RavELinePosition& pos) override;
  int16_t EndFiltering() override { return 0; }
  int32_t GetMaxThreads() override { return 128; }

  // amount = percent / -100; threshold in sample units.  0.
  int16_t SetAmount(int32_t percent, int32_t threshold);

  double GetAmount() const { return m_amount; }
  int32_t GetThreshold() const { return m_threshold; }

 private:
  double m_amount = 1.0;
  int32_t m_threshold = 0;
  int32_t m_k = 32768;
};
