// Tiled images with a known pattern and drawing targets for the display
// tests.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <vector>

#include "platform/rav_dc.h"
#include "support/RavTestTempDir.h"
#include "RavZ/tccb/RavZTccb.h"
#include "RavZ/tccb/RavZTccbManager.h"
#include "RavZ/tccb/RavZTccbSection.h"

namespace disp_test {

using PixelFn = std::function<uint32_t(int32_t, int32_t)>;  // 0xAARRGGBB

// Blue, green, red of the test pattern; alpha 255.
inline uint32_t Pattern(int32_t x, int32_t y) {
  // Blue and green repeat every 256 pixels, so red carries the 256-pixel block numbers to tell
  // such positions apart. For (300, 2), blue is 2126 & 255 = 78, green 46 and red 1, giving
  // 0xFF012E4E.
  const uint32_t b = (x * 7 + y * 13) & 0xFF, g = (x ^ y) & 0xFF, r = ((x >> 8) | ((y >> 8) << 4)) & 0xFF;
  return 0xFF000000u | (r << 16) | (g << 8) | b;
}
// COLORREF keeps red in the low byte, so red and blue trade places and alpha is dropped:
// 0xFF012E4E becomes 0x004E2E01.
inline COLORREF Ref(uint32_t argb) { return ((argb >> 16) & 0xFF) | (argb & 0xFF00) | ((argb & 0xFF) << 16); }

class DrawTest : public ::testing::Test {
 protected:
  void SetUp() override {
    RavPlatformResetScreenCaps();
    ASSERT_EQ(small.InitPool(int64_t{256} << 16, nullptr, 0, 65536), 0);
    section = small.CreateSection(int64_t{512} << 16, "Draw", dir.path().c_str(), nullptr, 0);
    ASSERT_NE(section, nullptr);
  }
  void TearDown() override {
    for (HDC dc : targets) RavPlatformDeleteTargetDC(dc);
    RavPlatformResetScreenCaps();
  }

  // Returns null when creation or a tile lock fails, so callers must check. Edge tiles are filled
  // whole, which means fn also receives coordinates beyond w and h; the valid rectangle is what
  // limits the image to w x h.
  RavZTccb* Image(int32_t w, int32_t h, const PixelFn& fn) {
    RavZTccb* t = section->CreateTccb(4, nullptr, 0, -1, 0, nullptr, -1);
    if (t == nullptr) return nullptr;
    const int32_t tw = t->GetTileWidth(), th = t->GetTileHeight();
    for (int32_t ty = 0; ty * th < h; ++ty)
      for (int32_t tx = 0; tx * tw < w; ++tx) {
        RavZTccbPixelBlock block;
        if (t->LockBlockWrite(&block, tx, ty, true) != 0) return nullptr;
        for (int32_t y = 0; y < th; ++y)
          for (int32_t x = 0; x < tw; ++x) {
            const uint32_t v = fn(tx * tw + x, ty * th + y);
            std::memcpy(block.m_address + (static_cast<size_t>(y) * tw + x) * 4, &v, 4);
          }
        t->UnlockBlock(&block, true);
      }
    t->ExpandValidRect(0, 0, w, h);
    return t;
  }
  HDC Target(int32_t w, int32_t h, int32_t bits) {
    HDC dc = RavPlatformCreateTargetDC(w, h, bits, false);
    // Recorded so that TearDown deletes it; tests must not delete it themselves.
    targets.push_back(dc);
    return dc;
  }
  static COLORREF At(HDC dc, int32_t x, int32_t y) { return RavPlatformReadPixel(RavPlatformSurfaceOf(dc), x, y); }

  // Members are destroyed in reverse order, so the manager goes before the directory its section
  // was created in.
  RavTestTempDir dir;
  RavZTccbManager small;
  RavZTccbSection* section = nullptr;
  std::vector<HDC> targets;
};

}  // namespace disp_test
