// The summing pair: SumH reduces the width n times by adding n neighbouring
// 16-bit RGB pixels into one pixel of three 32-bit sums (format 96), SumV
// reduces the height n times by adding n rows of such sums.  The gray-axis
// statistics read the small image of block sums they make.
#pragma once

#include <cstdint>

#include "RavE/filters/RavEISFilterResizeBase.h"
#include "RavE/pipeline/RavEPassLock.h"

constexpr int32_t RAVE_CLASSID_FILTER_SUMH = 3890;
constexpr int32_t RAVE_CLASSID_FILTER_SUMV = 3891;
// Three 32-bit sums per pixel.
constexpr int32_t RAVE_PIXEL_SUM96 = 96;
// The largest summing factor a stage accepts: a larger one only makes up
// pixels from the window's edges and would ask for unbounded windows.
constexpr int32_t RAVE_SUM_MAX_FACTOR = 65536;

class RavEISFilterSumBase : public RavEISFilterResizeBase {
 public:
  ~RavEISFilterSumBase() override;

  int32_t GetPixelFormat() override { return RAVE_PIXEL_SUM96; }
  int32_t GetBitsPerPixel() override { return 96; }
  int32_t GetBytesPerPixel() override { return 12; }
  // The channel maxima times the factors of the summing stages down to the
  // first one, limited to 65535; the fourth value is the source's.
  void GetChannelInfo(RavZChannelInfo* out) override;
  int16_t CloseSequentialRead() override;

  // n pixels or rows summed into one: -1 (unchanged) below 2 or above
  // RAVE_SUM_MAX_FACTOR, else 0.
  int16_t SetFactor(int32_t n);
  int32_t GetFactor() const { return m_factor; }
  // The first three channel maxima times every summing factor, unlimited.
  void GetSumMaxima(uint64_t out[3]);

 protected:
  int32_t m_factor = 2;
  RavZRect m_request;
  RavZRect m_source;
  RavEPassLock m_lock;
};

class RavEISFilterSumH : public RavEISFilterSumBase {
 public:
  int32_t GetClassID() override { return RAVE_CLASSID_FILTER_SUMH; }
  int16_t OpenSequentialRead(const RavZRect* rect, RavZProgress* progress) override;
  int16_t GetLine(void* line) override;
  int16_t GetCacheManKey(RavZCacheManKey* key, RavZCacheManKey* key2, RavZRect* rect) override;
  // Only 16-bit RGB (format 48): -1 otherwise.
  int16_t SetSourceRaw(RavEImageServer* source) override;
  _RAVZVECTOR2* MapPointToOutput(_RAVZVECTOR2* out, const _RAVZVECTOR2& point) override;
  _RAVZVECTOR2* MapPointToSource(_RAVZVECTOR2* out, const _RAVZVECTOR2& point) override;
  RavZRect* MapRectToOutput(RavZRect* out, const RavZRect& rect, const RavZRect& image,
                            const RavZRect& valid) override;
  RavZRect* MapRectToSource(RavZRect* out, const RavZRect& rect, const RavZRect& image,
                            const RavZRect& valid) override;
};

class RavEISFilterSumV : public RavEISFilterSumBase {
 public:
  int32_t GetClassID() override { return RAVE_CLASSID_FILTER_SUMV; }
  int16_t OpenSequentialRead(const RavZRect* rect, RavZProgress* progress) override;
  int16_t GetLine(void* line) override;
  int16_t CloseSequentialRead() override;
  int16_t GetCacheManKey(RavZCacheManKey* key, RavZCacheManKey* key2, RavZRect* rect) override;
  // Only sums (format 96): -1 otherwise.
  int16_t SetSourceRaw(RavEImageServer* source) override;
  _RAVZVECTOR2* MapPointToOutput(_RAVZVECTOR2* out, const _RAVZVECTOR2& point) override;
  _RAVZVECTOR2* MapPointToSource(_RAVZVECTOR2* out, const _RAVZVECTOR2& point) override;
  RavZRect* MapRectToOutput(RavZRect* out, const RavZRect& rect, const RavZRect& image,
                            const RavZRect& valid) override;
  RavZRect* MapRectToSource(RavZRect* out, const RavZRect& rect, const RavZRect& image,
                            const RavZRect& valid) override;

  int32_t GetCurrentOutputRow() const { return m_outputRow; }
  int32_t GetCurrentSourceRow() const { return m_sourceRow; }

 private:
  int32_t m_outputRow = 0;
  int32_t m_sourceRow = 0;
};
