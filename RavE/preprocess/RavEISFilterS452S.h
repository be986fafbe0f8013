// Brings the full-colour result of a staggered sensor, demosaiced on the
// 45-degree grid (RavEISFilterH2S45), back onto the sensor's axes: the "S"
// grid of source columns by half rows.  Every second S-grid position is a
// real photosite and copies the 45-degree pixel of that site; the positions
// in between are interpolated from the 45-degree pixels around them.
//
// RavEISFilterS452S resamples 48-bit pixels and the demosaic records of
// formats 4010 and 4011 (with a positive weight S/R records stay 4011 and the
// colour of R-influenced sites is smoothed with a trimmed mean; otherwise
// they leave as 4010).  For 4011 two further passes follow:
// RavEISFilterS452SSecond clamps each pixel's R ratio into the range of its
// neighbours' ratios, and RavEISFilterS452SBackEnd corrects the colour of
// R-influenced pixels by their ratio against the neighbours and writes 4010.
//
// Record bytes used: 0-5 blue, green, red; 6 a site flag (non-zero: the
// in-between value next to the site is a plain four-sample mean); 7 an
// activity value; 8-9 a direction vector biased by 128 (rotated by 90
// degrees on the way to the S grid); 10-13 classification (written as 0);
// 14-15 the ratio Q of R to the value (256 = 1.0) and 16-17 the weight W
// (0..256) of format 4011.
#pragma once

#include <cstdint>

#include "RavE/demosaic_core/RavEDemosaicPixels.h"
#include "RavE/pipeline/RavEISFilterNxNBase.h"
#include "RavE/pipeline/RavEPassLock.h"
#include "RavE/preprocess/RavEISFilterH2S45.h"
#include "RavE/preprocess/RavEPreprocessDefs.h"

// True when two of the six samples one or two places apart differ by more
// than 512.
bool RavESixRowIsRough(int64_t a, int64_t b, int64_t c, int64_t d, int64_t e, int64_t f);
// The value midway between c and d estimated from the six samples (integer
// steps, divisions truncating toward zero).
int64_t RavESixRowInterpolate(int64_t a, int64_t b, int64_t c, int64_t d, int64_t e, int64_t f);

class RavEISFilterS452S : public RavEISFilterNxNBase {
 public:
  RavEISFilterS452S() = default;
  ~RavEISFilterS452S() override;

  int32_t GetClassID() override { return RAVE_CLASSID_FILTER_S452S; }
  // The upstream 45-degree stage's source rectangle with rows doubled, each
  // edge divided by the scale of any stage in between; empty without an
  // upstream 45-degree stage or for a scale below 1.
  void GetImageRect(RavZRect* out) override;
  void GetValidRect(RavZRect* out) override;
  int32_t GetPixelFormat() override;
  int32_t GetBitsPerPixel() override { return 8 * GetBytesPerPixel(); }
  int32_t GetBytesPerPixel() override;
  // The code of the upstream 45-degree stage's source (-1 without one).
  int32_t GetBayerPattern() override;
  int16_t OpenSequentialRead(const RavZRect* rect, RavZProgress* progress) override;
  int16_t GetLine(void* line) override;
  int16_t CloseSequentialRead() override;
  int16_t GetCacheManKey(RavZCacheManKey* key, RavZCacheManKey* key2, RavZRect* rect) override;
  int16_t PrepareRegion(int32_t marginX, int32_t marginY) override;
  // Formats 48, 4010 and 4011 (or null).
  int16_t SetSourceRaw(RavEImageServer* source) override;
  _RAVZVECTOR2* MapPointToOutput(_RAVZVECTOR2* out, const _RAVZVECTOR2& point) override;
  _RAVZVECTOR2* MapPointToSource(_RAVZVECTOR2* out, const _RAVZVECTOR2& point) override;
  int16_t GetKernelSize(int32_t* kx, int32_t* ky, int32_t width) override;
  int16_t FilteringLine(uint8_t* dst, uint8_t** rows, int32_t count, _RAVZPIXEL32* aux, int32_t chunk, int32_t chunks,
                        const RavELinePosition& pos) override;
  int16_t EndFiltering() override { return 0; }

  // The S/R weight m (the manager clamps it to 0..256).
  int16_t SetLevel(int32_t m) {
    m_weight = m;
    return 0;
  }
  int32_t GetLevel() const { return m_weight; }

 private:
  RavEImageServer* FindH2S45();
  bool MappingOf(RavZRect* image, bool valid);
  RavEH2S45Map Map();

  int32_t m_weight = 128;
  RavEPassLock m_s45Lock;
  RavEImageServer* m_h2s = nullptr;
  RavZRect m_M;
  RavEH2S45Map m_map;
  RavZRect m_Q;
  RavZRect m_W;
  int32_t m_marginX = 0;
  int32_t m_marginY = 0;
  int64_t m_row = 0;
  int64_t m_counter = 0;
  int32_t m_rowsDelivered = 0;
};

class RavEISFilterS452SSecond : public RavEISFilterNxNBase {
 public:
  RavEISFilterS452SSecond() = default;
  ~RavEISFilterS452SSecond() override;
  int32_t GetClassID() override { return RAVE_CLASSID_FILTER_S452S_SECOND; }
  int16_t GetCacheManKey(RavZCacheManKey* key, RavZCacheManKey* key2, RavZRect* rect) override;
  // Format 4011 only (or null).
  int16_t SetSourceRaw(RavEImageServer* source) override;
  int16_t GetKernelSize(int32_t* kx, int32_t* ky, int32_t width) override;
  int16_t FilteringLine(uint8_t* dst, uint8_t** rows, int32_t count, _RAVZPIXEL32* aux, int32_t chunk, int32_t chunks,
                        const RavELinePosition& pos) override;
  int16_t EndFiltering() override { return 0; }
};

class RavEISFilterS452SBackEnd : public RavEISFilterNxNBase {
 public:
  RavEISFilterS452SBackEnd() = default;
  ~RavEISFilterS452SBackEnd() override;
  int32_t GetClassID() override { return RAVE_CLASSID_FILTER_S452S_BACKEND; }
  int32_t GetPixelFormat() override { return kRavEPixelFormatKX1x; }
  int32_t GetBitsPerPixel() override { return 112; }
  int32_t GetBytesPerPixel() override { return 14; }
  int16_t GetCacheManKey(RavZCacheManKey* key, RavZCacheManKey* key2, RavZRect* rect) override;
  // Format 4011 only (or null).
  int16_t SetSourceRaw(RavEImageServer* source) override;
  int16_t GetKernelSize(int32_t* kx, int32_t* ky, int32_t width) override;
  int16_t FilteringLine(uint8_t* dst, uint8_t** rows, int32_t count, _RAVZPIXEL32* aux, int32_t chunk, int32_t chunks,
                        const RavELinePosition& pos) override;
  int16_t EndFiltering() override { return 0; }

  int16_t SetLevel(int32_t m) {
    m_weight = m;
    return 0;
  }
  int32_t GetLevel() const { return m_weight; }

 private:
  int32_t m_weight = 128;
};
