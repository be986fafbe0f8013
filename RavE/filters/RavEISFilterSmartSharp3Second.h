// Three-pass smart sharpening, second pass: a detail that stands out from
// all eight neighbouring details is clipped to the second highest (or
// lowest) of them, and one that exceeds it by more than an allowance is
// folded back, never beyond the negated detail (format 4025, with a mark
// where the limiting turned the detail's sign).
#pragma once

#include <cstdint>

#include "RavE/filters/RavEISFilterSmartSharp3First.h"

class RavEISFilterSmartSharp3Second : public RavEISFilterNxNBase {
 public:
  RavEISFilterSmartSharp3Second() = default;
  ~RavEISFilterSmartSharp3Second() override = default;

  int32_t GetClassID() override { return RAVE_CLASSID_SMARTSHARP3_SECOND; }
  int32_t GetPixelFormat() override { return RAVE_PIXEL_SHARPLIMIT; }
  int32_t GetBitsPerPixel() override { return 144; }
  int32_t GetBytesPerPixel() override { return 18; }
  int16_t GetCacheManKey(RavZCacheManKey* key, RavZCacheManKey* key2, RavZRect* rect) override;
  // Format 4024 (a null source passes).
  int16_t SetSourceRaw(RavEImageServer* source) override;
  bool UseRegionRuns() override { return true; }
  // Margins 1, 1; the channel level from the source when none was set.
  int16_t GetKernelSize(int32_t* kx, int32_t* ky, int32_t width) override;
  int16_t FilteringLine(uint8_t* dst, uint8_t** rows, int32_t count, _RAVZPIXEL32* aux, int32_t chunk,
                        int32_t chunks, const RavELinePosition& pos) override;
  int16_t EndFiltering() override { return 0; }
  int32_t GetMaxThreads() override { return 128; }
  int32_t GetMaxParallelThreads() override { return 4; }

  // Threshold t and allowance p, in 1/4096 of the channel level.  0.
  int16_t SetLimit(double threshold, int32_t allowance) {
    m_threshold = threshold;
    m_allowance = allowance;
    return 0;
  }
  // The mean of the record's first three values; null: taken at open.  0.
  int16_t SetChannelLevel(const RavZChannelInfo* levels);
  int32_t GetChannelLevel() const { return m_level; }

 private:
  double m_threshold = 0;
  int32_t m_allowance = 0;
  int32_t m_level = -1;
};
