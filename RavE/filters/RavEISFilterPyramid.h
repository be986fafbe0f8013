// The pyramid: reduces both axes by a whole factor f (the stage's
// reduction, 2 to 16) by taking the top-left pixel of every f x f block, so
// a reduced development reads only every f-th row and column.
#pragma once

#include <algorithm>
#include <cstdint>

#include "RavE/filters/RavEISFilterResizeBase.h"
#include "RavE/pipeline/RavEPassLock.h"

constexpr int32_t RAVE_CLASSID_FILTER_PYRAMID = 3540;

class RavEISFilterPyramid : public RavEISFilterResizeBase {
 public:
  ~RavEISFilterPyramid() override;

  int32_t GetClassID() override { return RAVE_CLASSID_FILTER_PYRAMID; }
  int16_t OpenSequentialRead(const RavZRect* rect, RavZProgress* progress) override;
  int16_t GetLine(void* line) override;
  int16_t CloseSequentialRead() override;
  // 2, 3, ..., 16 (the default reduction 1 copies).
  const int32_t* GetReductionTable() override;
  // The source's description composed with the scale f' and the offset
  // -(f' - 1) / 2 on both axes (f' the region factor when above 0, else f).
  void GetRegionInfo(RavZZoomMapping* out) override;
  int16_t GetCacheManKey(RavZCacheManKey* key, RavZCacheManKey* key2, RavZRect* rect) override;
  // Formats 16 and 48 only: -1 otherwise.
  int16_t SetSourceRaw(RavEImageServer* source) override;
  _RAVZVECTOR2* MapPointToOutput(_RAVZVECTOR2* out, const _RAVZVECTOR2& point) override;
  _RAVZVECTOR2* MapPointToSource(_RAVZVECTOR2* out, const _RAVZVECTOR2& point) override;
  RavZRect* MapRectToOutput(RavZRect* out, const RavZRect& rect, const RavZRect& image,
                            const RavZRect& valid) override;
  RavZRect* MapRectToSource(RavZRect* out, const RavZRect& rect, const RavZRect& image,
                            const RavZRect& valid) override;

  // The factor reported in the region description.  0.
  int16_t SetRegionFactor(int32_t factor) {
    m_regionFactor = factor;
    return 0;
  }
  int32_t GetRegionFactor() const { return m_regionFactor; }

 private:
  int32_t Factor() { return std::max<int32_t>(1, GetReduction()); }

  int32_t m_regionFactor = -1;
  int32_t m_outputRow = 0;
  int32_t m_sourceRow = 0;
  RavZRect m_request;
  RavZRect m_source;
  RavEPassLock m_lock;
};
