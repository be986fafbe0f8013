// Stand-ins for two stages of the output side whose own classes are not in
// the tree yet: the pixel-exposure stage of the automatic dodging and the
// exposure-warning stage.  Each keeps the settings the chain builder gives
// it and passes its source's lines through unchanged, so that the builders
// that place them can be built and checked now.  The real classes replace
// them (and this file) when they land.
#pragma once

#include <cstdint>

#include "RavE/inputs/RavEImageServerInput.h"
#include "RavE/pipeline/RavEImageServerFilter.h"
#include "RavE/pipeline/RavEPixelFormat.h"

// Brightens each pixel by the gain its map source gives it (not yet: lines
// pass through).  The map source must deliver 16-bit grey lines.
class RavEISFilterPixelExposure_stub : public RavEImageServerFilter {
 public:
  int32_t GetClassID() override { return 3240; }
  // A source of pixel format 16 only (-1 otherwise, nothing kept).
  int16_t SetMapSource(RavEImageHolder map) {
    if (!map || map->GetPixelFormat() != RAVE_PIXEL_MONO16) return -1;
    m_map = map;
    return 0;
  }
  int16_t SetExposure(double amount) {
    m_exposure = amount;
    return 0;
  }
  RavEImageServer* GetMapSource() const { return m_map.GetObject(); }
  double GetExposure() const { return m_exposure; }

 private:
  RavEImageHolder m_map;
  double m_exposure = 0.0;
};

// Marks pixels beyond the warning levels (not yet: lines pass through).
class RavEISFilterWarning_stub : public RavEImageServerFilter {
 public:
  int32_t GetClassID() override { return 3640; }
  int16_t SetWarningLevel(double high, double low, double third) {
    m_levels[0] = high;
    m_levels[1] = low;
    m_levels[2] = third;
    return 0;
  }
  double GetLevel(int32_t i) const { return m_levels[i]; }

 private:
  double m_levels[3] = {-1.0, -1.0, -1.0};
};
