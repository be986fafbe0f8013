// Device contexts.  Linux has no display server to draw on here: a device
// context is a small record of the two capabilities the engine asks about,
// its colour depth and its raster capabilities.  The null context stands for
// the screen, which is headless: 32 bits deep and able to copy bitmaps.
// Tests can change what the screen reports.
#pragma once

#include <cstdint>

struct RavPlatformDC {
  int32_t bitsPixel = 32;
  int32_t rasterCaps = 1;  // RC_BITBLT
};
using HDC = RavPlatformDC*;

constexpr int BITSPIXEL = 12;
constexpr int RASTERCAPS = 38;
constexpr int32_t RC_BITBLT = 1;

// The capability of index for dc (the screen when dc is null); 0 for an
// index this layer does not know.
int GetDeviceCaps(HDC dc, int index);

// What the screen reports from now on (tests); RavPlatformResetScreenCaps
// brings back the headless default.
void RavPlatformSetScreenCaps(int32_t bitsPixel, int32_t rasterCaps);
void RavPlatformResetScreenCaps();
