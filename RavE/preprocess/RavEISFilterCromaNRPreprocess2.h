// The pre-pass of the second chroma noise-reduction family: for every pixel
// of a 24-, 32-, 48- or 64-bit line (format 4021) or of a demosaic record
// (4010 to 4026, 4011 to 4027, the record kept whole) it writes a colour
// smoothed toward the box mean around it and a similarity threshold.
//
// One strength serves as threshold factor and blend; on records the
// activity byte (and, on 4011 records, the R weight W) raises it through
// the class gain.  The window margin stays 2 whatever the radius, so the
// window holds five lines: the radius is 1 or 2, and a 4011 record whose
// weight reaches 64 uses radius 2.
#pragma once

#include <cstdint>

#include "RavE/preprocess/RavEISFilterCromaNR2.h"

class RavEISFilterCromaNRPreprocess2 : public RavEISFilterCromaNR2 {
 public:
  RavEISFilterCromaNRPreprocess2();
  ~RavEISFilterCromaNRPreprocess2() override;

  int32_t GetClassID() override { return RAVE_CLASSID_CROMANR2_PREPROCESS; }
  // 4026 for a 4010 source, 4027 for a 4011 source, else 4021.
  int32_t GetPixelFormat() override;
  // The source's key, then the family's values, the strength and the class
  // gain; a region rectangle grows by 2.
  int16_t GetCacheManKey(RavZCacheManKey* key, RavZCacheManKey* key2, RavZRect* rect) override;
  // A null source or one of format 24, 32, 48, 64, 4010 or 4011; else -1.
  int16_t SetSourceRaw(RavEImageServer* source) override;
  // Margins 2, 2; the noise level, until measured, becomes the mean of the
  // source's first three channel levels.
  int16_t GetKernelSize(int32_t* kx, int32_t* ky, int32_t width) override;
  int16_t FilteringLine(uint8_t* dst, uint8_t** rows, int32_t count, _RAVZPIXEL32* aux, int32_t chunk, int32_t chunks,
                        const RavELinePosition& pos) override;
  // Strength 0..256, radius 1, 2 or -1 ((strength + 128) / 256 + 1), class
  // gain 0..256 or -1 (4 x strength, at most 256).  -1 outside the ranges,
  // nothing changed.
  int16_t SetParam(int32_t strength, int32_t radius, int32_t classGain, bool wide, bool foveon, bool twoD,
                   bool weighted) override;

  int32_t GetStrength() const { return m_strength; }
  int32_t GetClassGain() const { return m_classGain; }
  int32_t GetNoiseLevel() const { return m_noiseLevel; }

 private:
  int32_t m_strength = 128;
  int32_t m_classGain = 128;
  int32_t m_noiseLevel = -1;
};
