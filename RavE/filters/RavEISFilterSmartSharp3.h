// Three-pass smart sharpening, last pass: each limited detail goes through a
// three-segment response (suppression below a threshold, a gain above it, a
// second slope above a knee), the three channels are optionally coupled, and
// the output sample is the sample plus the response / 20, in 48-bit pixels.
#pragma once

#include <cstdint>

#include "RavE/filters/RavEISFilterSmartSharp3First.h"

class RavEISFilterSmartSharp3 : public RavEISFilterNxNBase {
 public:
  RavEISFilterSmartSharp3() = default;
  ~RavEISFilterSmartSharp3() override = default;

  int32_t GetClassID() override { return RAVE_CLASSID_SMARTSHARP3; }
  int32_t GetPixelFormat() override { return 48; }
  int32_t GetBitsPerPixel() override { return 48; }
  int32_t GetBytesPerPixel() override { return 6; }
  int16_t GetCacheManKey(RavZCacheManKey* key, RavZCacheManKey* key2, RavZRect* rect) override;
  // Format 4025 (a null source passes).
  int16_t SetSourceRaw(RavEImageServer* source) override;
  bool UseRegionRuns() override { return true; }
  // Margins 2, 2; the channel level from the source when none was set.
  int16_t GetKernelSize(int32_t* kx, int32_t* ky, int32_t width) override;
  int16_t FilteringLine(uint8_t* dst, uint8_t** rows, int32_t count, _RAVZPIXEL32* aux, int32_t chunk,
                        int32_t chunks, const RavELinePosition& pos) override;
  int16_t EndFiltering() override { return 0; }
  int32_t GetMaxThreads() override { return 128; }
  int32_t GetMaxParallelThreads() override { return 4; }

  // --- Operations added ------------------------------------------------------
  // Positive gain gp (1/256), threshold t and knee kn (1/4096 of the channel
  // level), low and high slopes sl, sh (1/256), negative gain gn (below 0:
  // gp serves) and coupling weight w (0..256).  0.
  virtual int16_t SetParam(int32_t gp, double t, int32_t kn, int32_t sl, int32_t sh, int32_t gn, int32_t w);
  // The seven values; a null pointer skips one.  0.
  virtual int16_t GetParam(int32_t* gp, double* t, int32_t* kn, int32_t* sl, int32_t* sh, int32_t* gn,
                           int32_t* w);
  int16_t SetChannelLevel(const RavZChannelInfo* levels);
  int32_t GetChannelLevel() const { return m_level; }

 private:
  int32_t m_gp = 0;
  double m_threshold = 0;
  int32_t m_knee = 0;
  int32_t m_lowSlope = 0;
  int32_t m_highSlope = 0;
  int32_t m_gn = -1;
  int32_t m_coupling = 0;
  int32_t m_level = -1;
};
