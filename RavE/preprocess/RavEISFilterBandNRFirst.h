// Band noise reduction, first of three stages: a horizontal sigma mean.
//
// Banding (row-wise and column-wise offsets a sensor adds, and large-scale
// blotches) is estimated by a two-dimensional sigma low-pass that is made
// separable: this stage smooths every sample along its row, the second
// (RavEISFilterBandNRSecond) smooths the result down the column and derives
// correction terms, the third (RavEISFilterBandNR) averages the chosen terms
// and adds them to the sample.
//
// The sigma rule: a pair of samples at the same distance on both sides of
// the centre c is taken when its sum lies within 2c +- 2t (for three
// channels, when it does in all three); the mean is (c + the pairs' sums) /
// (1 + twice their number).  Bayer lines (17, giving 4036) take same-colour
// pairs at distances 2, 4, ... up to the half-width w; BGR48 lines (48,
// giving 4038) take every fifth pixel, 5, 10, ... up to w.  Lines are
// independent and may be split among threads.
#pragma once

#include <cstdint>

#include "RavE/pipeline/RavEISFilterNxNBase.h"
#include "RavE/preprocess/RavEPreprocessDefs.h"

class RavEISFilterBandNRFirst : public RavEISFilterNxNBase {
 public:
  RavEISFilterBandNRFirst() = default;
  ~RavEISFilterBandNRFirst() override;

  int32_t GetClassID() override { return RAVE_CLASSID_BAND_NR_FIRST; }
  int32_t GetPixelFormat() override;
  int32_t GetBitsPerPixel() override { return 8 * GetBytesPerPixel(); }
  int32_t GetBytesPerPixel() override;
  // The source's key, then class id, w and t; the region grows by w on the
  // left and right.
  int16_t GetCacheManKey(RavZCacheManKey* key, RavZCacheManKey* key2, RavZRect* rect) override;
  // Only a source of format 17 or 48; otherwise -1.
  int16_t SetSourceRaw(RavEImageServer* source) override;
  int16_t GetKernelSize(int32_t* kx, int32_t* ky, int32_t width) override;
  int16_t FilteringLine(uint8_t* dst, uint8_t** rows, int32_t count, _RAVZPIXEL32* aux, int32_t chunk,
                        int32_t chunks, const RavELinePosition& pos) override;
  int32_t GetMaxThreads() override { return 128; }
  int32_t GetMaxParallelThreads() override { return RAVE_THREAD_MAX_CHUNKS; }

  // Stores t.  0.
  int16_t SetThreshold(int32_t t);
  // Stores w: -1 (unchanged) outside 0..RAVE_BAND_NR_MAX_WIDTH.
  int16_t SetHalfWidth(int32_t w);
  int32_t GetThreshold() const { return m_t; }
  int32_t GetHalfWidth() const { return m_w; }

  // The BGR48 pass over pixels [begin, end) of a row (exposed so that the
  // benchmark can time it).
  static void FilteringLineInternal48(_RAVEPIXEL4038* out, const uint16_t* row, int32_t begin, int32_t end,
                                      int32_t w, int32_t t2);

 private:
  int32_t m_t = 0;
  int32_t m_w = 32;
  int32_t m_t2 = 0;  // 2t, clamped (RavEPreSigmaSpan)
  int32_t m_format = 0;
};
