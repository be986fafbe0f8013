// The doubling pair that enlarges a half-size development back to full
// size: 2xH doubles the width (even columns copy, odd columns average their
// two neighbours), 2xV the height (even rows copy, odd rows are the mean of
// the rows around them or, in mode 1, an edge-adaptive six-row
// interpolation).  One-channel 16-bit (format 16) or 16-bit RGB lines.
#pragma once

#include <cstdint>

#include "RavE/filters/RavEISFilterResizeBase.h"
#include "RavE/pipeline/RavEPassLock.h"

constexpr int32_t RAVE_CLASSID_FILTER_2XV = 3530;
constexpr int32_t RAVE_CLASSID_FILTER_2XH = 3531;

class RavEISFilter2xBase : public RavEISFilterResizeBase {
 public:
  ~RavEISFilter2xBase() override;
  // Formats 16 and 48 only: -1 otherwise.
  int16_t SetSourceRaw(RavEImageServer* source) override;
  int16_t CloseSequentialRead() override;

 protected:
  // 16-bit samples per pixel of the source (1 or 3; 0 for another format).
  int32_t SamplesPerPixel();

  RavZRect m_request;
  RavZRect m_source;
  RavEPassLock m_lock;
};

class RavEISFilter2xH : public RavEISFilter2xBase {
 public:
  int32_t GetClassID() override { return RAVE_CLASSID_FILTER_2XH; }
  int16_t OpenSequentialRead(const RavZRect* rect, RavZProgress* progress) override;
  int16_t GetLine(void* line) override;
  int16_t GetCacheManKey(RavZCacheManKey* key, RavZCacheManKey* key2, RavZRect* rect) override;
  _RAVZVECTOR2* MapPointToOutput(_RAVZVECTOR2* out, const _RAVZVECTOR2& point) override;
  _RAVZVECTOR2* MapPointToSource(_RAVZVECTOR2* out, const _RAVZVECTOR2& point) override;
  RavZRect* MapRectToOutput(RavZRect* out, const RavZRect& rect, const RavZRect& image,
                            const RavZRect& valid) override;
  RavZRect* MapRectToSource(RavZRect* out, const RavZRect& rect, const RavZRect& image,
                            const RavZRect& valid) override;
};

class RavEISFilter2xV : public RavEISFilter2xBase {
 public:
  int32_t GetClassID() override { return RAVE_CLASSID_FILTER_2XV; }
  int16_t OpenSequentialRead(const RavZRect* rect, RavZProgress* progress) override;
  int16_t GetLine(void* line) override;
  int16_t CloseSequentialRead() override;
  int16_t GetCacheManKey(RavZCacheManKey* key, RavZCacheManKey* key2, RavZRect* rect) override;
  _RAVZVECTOR2* MapPointToOutput(_RAVZVECTOR2* out, const _RAVZVECTOR2& point) override;
  _RAVZVECTOR2* MapPointToSource(_RAVZVECTOR2* out, const _RAVZVECTOR2& point) override;
  RavZRect* MapRectToOutput(RavZRect* out, const RavZRect& rect, const RavZRect& image,
                            const RavZRect& valid) override;
  RavZRect* MapRectToSource(RavZRect* out, const RavZRect& rect, const RavZRect& image,
                            const RavZRect& valid) override;

  // 0: odd rows are the mean of the two rows around them; 1: the six-row
  // interpolation where the column has a step.  -1 for other values.
  int16_t SetMode(int32_t mode);
  // -1 for a null pointer, else the mode and 0.
  int16_t GetMode(int32_t* out) const;
  int32_t GetCurrentOutputRow() const { return m_outputRow; }

 private:
  int32_t m_mode = 0;
  int32_t m_outputRow = 0;
};

// The six-row interpolation between v[2] and v[3] (half way), limited to
// 0..65535.
int32_t RavEInterpolateSixRows(const int32_t v[6]);
