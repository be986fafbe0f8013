// Column band correction for one camera model, first of two stages: measures
// how far every sample lies below or above its two same-colour neighbours on
// the row, with a weight that vanishes near edges.
//
// With v[k] the same-colour sample k steps along the row (a step is two
// columns on Bayer lines, two pixels per channel on BGR48 lines), the
// activity A = |v[2] - v[0]| + |v[-1] - v[1]| + |v[-2] - v[0]| sets the weight
// (3E on calm ground, falling to 0 at 4E) and the second difference
// m = (v[-1] + v[1] - 2 v[0]) x 88 / 256 the value, clipped softly at +-S
// (beyond S the weight falls linearly to 0 at 2S).  E and S come from the
// largest channel value and the edge and clip factors.  The records (4023 or
// 4032) carry value = weight x m and the weight; products are taken in 64
// bits and stored saturated.
#pragma once

#include <cstdint>

#include "RavE/pipeline/RavEISFilterNxNBase.h"
#include "RavE/preprocess/RavEPreprocessDefs.h"

class RavEISFilterBandNRD200Preprocess : public RavEISFilterNxNBase {
 public:
  RavEISFilterBandNRD200Preprocess() = default;
  ~RavEISFilterBandNRD200Preprocess() override = default;

  int32_t GetClassID() override { return RAVE_CLASSID_BAND_NR_D200_PRE; }
  // 4032 for a BGR48 source, else 4023.
  int32_t GetPixelFormat() override;
  int32_t GetBitsPerPixel() override { return 8 * GetBytesPerPixel(); }
  int32_t GetBytesPerPixel() override;
  // The source's key, then class id and both factors; the region grows by
  // 4 on the left and right.
  int16_t GetCacheManKey(RavZCacheManKey* key, RavZCacheManKey* key2, RavZRect* rect) override;
  // Only a source of format 17 or 48; otherwise -1.
  int16_t SetSourceRaw(RavEImageServer* source) override;
  // Four columns on each side; derives E and S.
  int16_t GetKernelSize(int32_t* kx, int32_t* ky, int32_t width) override;
  int16_t FilteringLine(uint8_t* dst, uint8_t** rows, int32_t count, _RAVZPIXEL32* aux, int32_t chunk,
                        int32_t chunks, const RavELinePosition& pos) override;

  // Stores both factors unchecked.  0.
  int16_t SetParam(double edgeFactor, double clipFactor);
  int64_t GetE() const { return m_e; }
  int64_t GetS() const { return m_s; }

  // The measurement of one sample from its row neighbours v[-2..2] (same
  // colour), as value and weight.
  static void Measure(const int32_t* v, int64_t e, int64_t s, int32_t* value, int32_t* weight);

 private:
  double m_edge = 0.005;
  double m_clip = 0.01;
  int64_t m_e = 0;
  int64_t m_s = 0;
  int32_t m_format = 0;
};
