// The pre-pass of the first chroma noise-reduction family: for every pixel
// of a 24-, 32-, 48- or 64-bit line or of a demosaic record (format 4010) it
// writes the input colour, a colour smoothed toward the (2R+1) x (2R+1) box
// mean and a similarity threshold from the strength and the image's noise
// level (format 4021).  On demosaic records the record's activity byte raises
// strength and blend through the class gain.
#pragma once

#include <cstdint>

#include "RavE/preprocess/RavEISFilterCromaNR.h"

class RavEISFilterCromaNRPreprocess : public RavEISFilterCromaNR {
 public:
  RavEISFilterCromaNRPreprocess();
  ~RavEISFilterCromaNRPreprocess() override = default;

  int32_t GetClassID() override { return RAVE_CLASSID_CROMANR_PREPROCESS; }
  int32_t GetPixelFormat() override { return RAVE_PIXEL_CROMANR; }
  int32_t GetBitsPerPixel() override { return 112; }
  int32_t GetBytesPerPixel() override { return 14; }
  int16_t GetCacheManKey(RavZCacheManKey* key, RavZCacheManKey* key2, RavZRect* rect) override;
  // A null source or one of format 24, 32, 48, 64 or 4010; else -1.
  int16_t SetSourceRaw(RavEImageServer* source) override;
  // Margins R, R; the noise level is measured here once (the mean of the
  // source's first three white levels).
  int16_t GetKernelSize(int32_t* kx, int32_t* ky, int32_t width) override;
  int16_t FilteringLine(uint8_t* dst, uint8_t** rows, int32_t count, _RAVZPIXEL32* aux, int32_t chunk,
                        int32_t chunks, const RavELinePosition& pos) override;
  // Whole lines only.
  int32_t GetMaxParallelThreads() override { return 1; }
  // Strength 0..256, radius 1, 2 or -1 (1 below strength 128, else 2), class
  // gain 0..256 or -1 (4 x strength, at most 256); the blend follows the
  // strength, widened by the wide switch (x 1.5) or by the Foveon switch
  // (x 4, with a quarter of the strength).  -1 outside the ranges: the
  // values stay, only the blend takes the current strength.
  int16_t SetParam(int32_t strength, int32_t radius, int32_t classGain, bool wide, bool foveon, bool twoD,
                   bool weighted) override;

  int32_t GetStrength() const { return m_strength; }
  int32_t GetBlend() const { return m_blend; }
  int32_t GetClassGain() const { return m_classGain; }
  int32_t GetNoiseLevel() const { return m_noiseLevel; }

 private:
  template <class Load>
  void FilterColumns(_RAVECROMANRPIXEL* out, uint8_t** rows, int32_t begin, int32_t end, int32_t bytesPerPixel,
                     Load load);

  int32_t m_strength = 128;
  int32_t m_blend = 128;
  int32_t m_classGain = 128;
  int32_t m_noiseLevel = -1;
};
