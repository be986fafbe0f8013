// Band noise reduction, second of three stages: the vertical sigma mean and
// the correction terms.
//
// The horizontal means of the first stage are smoothed down the column with
// the same sigma rule (rows 2, 4, ... up to w away on Bayer lines, 5, 10, ...
// on BGR48 lines), giving M, a two-dimensional sigma low-pass.  From it come
// up to three terms: d1 = M - m (the row offsets, negated), d2 = M - O, where
// O is the vertical sigma mean of the samples themselves (the column
// offsets, negated), and d3 = M - o (everything the low-pass removes,
// negated).  Terms saturate to 16 bits; a term that is not made is 0.
// Lines are independent and may be split among threads.
#pragma once

#include <cstdint>

#include "RavE/pipeline/RavEISFilterNxNBase.h"
#include "RavE/preprocess/RavEPreprocessDefs.h"

class RavEISFilterBandNRSecond : public RavEISFilterNxNBase {
 public:
  RavEISFilterBandNRSecond() = default;
  ~RavEISFilterBandNRSecond() override;

  int32_t GetClassID() override { return RAVE_CLASSID_BAND_NR_SECOND; }
  // 4039 for a 4038 source, else 4037.
  int32_t GetPixelFormat() override;
  int32_t GetBitsPerPixel() override { return 8 * GetBytesPerPixel(); }
  int32_t GetBytesPerPixel() override;
  // The source's key, then class id, w, t and the three flags; the region
  // grows by w at the top and bottom.
  int16_t GetCacheManKey(RavZCacheManKey* key, RavZCacheManKey* key2, RavZRect* rect) override;
  // Only a source of format 4036 or 4038; otherwise -1.
  int16_t SetSourceRaw(RavEImageServer* source) override;
  int16_t GetKernelSize(int32_t* kx, int32_t* ky, int32_t width) override;
  int16_t FilteringLine(uint8_t* dst, uint8_t** rows, int32_t count, _RAVZPIXEL32* aux, int32_t chunk,
                        int32_t chunks, const RavELinePosition& pos) override;
  int32_t GetMaxThreads() override { return 128; }
  int32_t GetMaxParallelThreads() override { return RAVE_THREAD_MAX_CHUNKS; }

  int16_t SetThreshold(int32_t t);
  // -1 (unchanged) outside 0..RAVE_BAND_NR_MAX_WIDTH.
  int16_t SetHalfWidth(int32_t w);
  // Which of d1, d2, d3 are made.  0.
  int16_t SetFlags(bool d1, bool d2, bool d3);

 private:
  void FilterBayer(_RAVEPIXEL4037* out, uint8_t** rows, int32_t begin, int32_t end) const;
  void FilteringLineInternal48(_RAVEPIXEL4039* out, uint8_t** rows, int32_t begin, int32_t end) const;

  int32_t m_t = 0;
  int32_t m_w = 32;
  int64_t m_t2Wide = 0;  // 2t, for the 32-bit means of Bayer records
  int32_t m_t2 = 0;      // 2t, clamped (RavEPreSigmaSpan) for 16-bit values
  uint8_t m_make[3] = {1, 1, 0};
  int32_t m_format = 0;
};
