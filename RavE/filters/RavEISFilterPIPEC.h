// The gain-map stage: at its first open it reads its whole 48-bit source,
// prepares two images from it (image 0 scaled to 13 bits through a colour
// matrix and optionally low-passed; image 1 the same brightened by the
// factor), has the gain-map plug-in compute a weight per pixel, turns the
// weights into gains in 1/8192 and keeps them.  Its lines are then the
// gain map, one 16-bit value per pixel (format 16); every later open, and
// every other stage with the same key when the process-wide gain-map cache
// is given, reuses the map without calling the plug-in.
//
// A plug-in that answers "no gain map" (a negative result) gives a neutral
// map (8192 everywhere) and the open succeeds.
#pragma once

#include <cstdint>

#include "RavE/pipeline/RavEImageServerFilter.h"
#include "RavE/pipeline/RavEPassLock.h"
#include "RavZ/foundation/RavZBufferAligned.h"
#include "RavZ/foundation/RavZCacheMan.h"
#include "RavZ/foundation/RavZMatrix3.h"
#include "RavZ/foundation/RavZObjContents.h"
#include "RavZ/foundation/RavZSemaphoreXSpin.h"

inline constexpr int32_t RAVE_CLASSID_FILTER_PIPEC = 3230;

// A gain map kept in the process-wide gain-map cache.
class RavEGlobalGainMapCacheElement : public RavZObjContents {
 public:
  RavEGlobalGainMapCacheElement() = default;
  ~RavEGlobalGainMapCacheElement() override = default;

  RavZBufferAligned<uint16_t, 128> m_gainMap;
};

class RavEISFilterPIPEC : public RavEImageServerFilter {
 public:
  RavEISFilterPIPEC() { m_matrix.SetIdentity(); }
  ~RavEISFilterPIPEC() override = default;

  int32_t GetClassID() override { return RAVE_CLASSID_FILTER_PIPEC; }
  int32_t GetPixelFormat() override { return 16; }
  int32_t GetBitsPerPixel() override { return 16; }
  int32_t GetBytesPerPixel() override { return 2; }
  // Gains of 1/8192 up to 65535.
  void GetChannelInfo(RavZChannelInfo* out) override;
  int16_t OpenSequentialRead(const RavZRect* rect, RavZProgress* progress) override;
  // One line of the gain map; -1 beyond the request.
  int16_t GetLine(void* line) override;
  // The gain map stays.
  int16_t CloseSequentialRead() override;
  // The source's key, then the class id, the matrix, the white level, the
  // low-pass flag and the plug-in parameter.
  int16_t GetCacheManKey(RavZCacheManKey* key, RavZCacheManKey* key2, RavZRect* rect) override;
  // 48-bit sources only (-1 otherwise).
  int16_t SetSourceRaw(RavEImageServer* source) override;

  // The process-wide gain-map cache to share results through (null: none).
  int16_t SetCacheMan(RavZCacheMan<RavEGlobalGainMapCacheElement>* cache);
  // The value that maps to 8191 in image 0 (0 or less: the source's second
  // channel maximum).
  int16_t SetWhiteLevel(int32_t level);
  // The colour matrix applied before the plug-in (null: identity).
  int16_t SetMatrix(const RavZMatrix3* matrix);
  // Low-pass image 0 before the plug-in call (no caller sets it but tests).
  void SetLowPassForTest(bool on) { m_lowPass = on; }

  bool HasGainMap() const { return m_gainMap.GetData() != nullptr; }
  const uint16_t* GetGainMap() const { return m_gainMap.GetData(); }

  // Weights to gains in 1/8192 for the factor: g (S - 8192) / 8192 + 8192
  // with S = floor(factor x 8192), limited to 0..65535.
  static void WeightsToGains(uint16_t* map, int64_t n, double factor);

 private:
  int16_t Generate();
  int16_t ConsultCache(RavZProgress* progress, RavZObjContainer<RavEGlobalGainMapCacheElement>* element,
                       RavZObjContainerLock* elementLock);

  RavZRect m_image;
  RavZRect m_open;
  RavZBufferAligned<uint16_t, 128> m_gainMap;
  int32_t m_whiteLevel = 0;
  RavZMatrix3 m_matrix;
  double m_factor = 4.0;
  bool m_lowPass = false;
  int32_t m_parameter = 1;
  RavZCacheMan<RavEGlobalGainMapCacheElement>* m_cache = nullptr;
  int32_t m_line = 0;
  RavEPassLock m_passLock;
  RavZSemaphoreXSpin m_generationLock;
};
