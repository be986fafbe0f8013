// A pass-through whose valid rectangle is the whole image rectangle, so that
// a request without a rectangle covers the full image rather than the
// source's valid area.
#pragma once

#include <cstdint>

#include "RavE/pipeline/RavEImageServerFilter.h"

inline constexpr int32_t RAVE_CLASSID_FILTER_FULLSIZE = 3610;

class RavEISFilterFullSize : public RavEImageServerFilter {
 public:
  RavEISFilterFullSize() = default;
  ~RavEISFilterFullSize() override = default;

  int32_t GetClassID() override { return RAVE_CLASSID_FILTER_FULLSIZE; }
  void GetValidRect(RavZRect* out) override { GetImageRect(out); }
  // The source's key, unchanged.
  int16_t GetCacheManKey(RavZCacheManKey* key, RavZCacheManKey* key2, RavZRect* rect) override {
    return GetSourceCacheManKey(key, key2, rect);
  }
};
