// Pixel exposure: every pixel's exposure changes by a gain of its own, read
// from a second, one-channel 16-bit source of the same geometry (the map,
// gains in 1/8192, usually the gain-map stage's output).  A blend a moves
// between no change (0) and the map's gain (1); a scale b multiplies the
// map values first.  With a = b = 1 a map value of 8192 keeps a pixel and
// 16384 doubles it.
//
// Lines are 48-bit BGR or the 14-byte working records of format 4010 (only
// their first three values change).  Columns the map does not deliver keep
// their pixels (gain 8192).
#pragma once

#include <cstdint>

#include "RavE/pipeline/RavEImageServerFilter.h"
#include "RavE/pipeline/RavEPassLock.h"
#include "RavZ/foundation/RavZBufferAligned.h"

inline constexpr int32_t RAVE_CLASSID_FILTER_PIXELEXPOSURE = 3240;

class RavEISFilterPixelExposure : public RavEImageServerFilter {
 public:
  RavEISFilterPixelExposure() = default;
  ~RavEISFilterPixelExposure() override = default;

  int32_t GetClassID() override { return RAVE_CLASSID_FILTER_PIXELEXPOSURE; }
  // -1 without a map source or without memory for the map line; otherwise
  // the status of the failing pass (nothing stays open after a failure).
  int16_t OpenSequentialRead(const RavZRect* rect, RavZProgress* progress) override;
  int16_t GetLine(void* line) override;
  int16_t CloseSequentialRead() override;
  // The source's key, then the class id, a and b; the region grows by 1.
  int16_t GetCacheManKey(RavZCacheManKey* key, RavZCacheManKey* key2, RavZRect* rect) override;
  // Sources of format 48 or 4010 only (-1 otherwise).
  int16_t SetSourceRaw(RavEImageServer* source) override;

  // A map stage of format 16 (-1 and nothing changes otherwise).
  int16_t SetMapSource(RavZObjContainer<RavEImageServer> map);
  // The blend a and the map scale b; -1 (nothing changes) for a value that
  // is not finite.
  int16_t SetBlend(double a);
  int16_t SetMapScale(double b);

  RavEImageServer* GetMapSource() const { return m_map.GetObject(); }
  double GetBlend() const { return m_blend; }
  double GetMapScale() const { return m_scale; }

  // The kernel over n pixels of `step` 16-bit values, the first three of
  // which change (exposed for the benchmark and tests).
  static void ApplyGains(uint16_t* values, int32_t step, const uint16_t* map, int32_t n, double a, double b);

 private:
  RavZObjContainer<RavEImageServer> m_map;
  RavZBufferINT16U m_mapLine;
  double m_blend = 1.0;
  double m_scale = 1.0;
  int32_t m_format = 0;
  RavZRect m_open;
  RavEPassLock m_passLock;
};
