#include "platform/rav_dc.h"

#include <atomic>

namespace {

std::atomic<int32_t> g_screenBits{32};
std::atomic<int32_t> g_screenCaps{RC_BITBLT};

}  // namespace

int GetDeviceCaps(HDC dc, int index) {
  const int32_t bits = dc != nullptr ? dc->bitsPixel : g_screenBits.load();
  const int32_t caps = dc != nullptr ? dc->rasterCaps : g_screenCaps.load();
  switch (index) {
    case BITSPIXEL:
      return bits;
    case RASTERCAPS:
      return caps;
    default:
      return 0;
  }
}

void RavPlatformSetScreenCaps(int32_t bitsPixel, int32_t rasterCaps) {
  g_screenBits = bitsPixel;
  g_screenCaps = rasterCaps;
}

void RavPlatformResetScreenCaps() { RavPlatformSetScreenCaps(32, RC_BITBLT); }
