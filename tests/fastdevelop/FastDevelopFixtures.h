// Fixtures of the fast chain's demosaic and noise-stage tests: Bayer lines
// in the chain's phase (red at even row and column) and working-pixel
// images.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <vector>

#include "fastdevelop/RavFDevelopPixel.h"
#include "support/RavTestFastChain.h"

// A format-48 Bayer image: the sample of (x, y) in the site's own channel,
// the other two channels 0 (no stage may read them).
inline RavTestFastImage FastBayer(int32_t w, int32_t h, const std::function<uint16_t(int32_t, int32_t)>& sample) {
  RavTestFastImage img(w, h, 48);
  for (int32_t y = 0; y < h; ++y) {
    uint16_t* row = img.Row16(y);
    for (int32_t x = 0; x < w; ++x) row[x * 3 + RavFOwnChannel(y, x)] = sample(x, y);
  }
  return img;
}

// A format-112 image of working pixels made by a function.
inline RavTestFastImage FastRecords(int32_t w, int32_t h,
                                    const std::function<_RAVEKX1xPIXEL(int32_t, int32_t)>& make) {
  RavTestFastImage img(w, h, kRavFPixelFormatKX1x);
  for (int32_t y = 0; y < h; ++y) {
    auto* row = img.RowAs<_RAVEKX1xPIXEL>(y);
    for (int32_t x = 0; x < w; ++x) row[x] = make(x, y);
  }
  return img;
}

inline _RAVEKX1xPIXEL FastRecord(uint16_t b, uint16_t g, uint16_t r, uint8_t hv = 128, uint8_t diag = 128,
                                 uint8_t flat = 0, uint8_t strength = 0) {
  _RAVEKX1xPIXEL p{};
  p.c0 = b;
  p.c1 = g;
  p.c2 = r;
  p.flat = flat;
  p.mag = strength;
  p.dirHV = hv;
  p.dirDiag = diag;
  return p;
}

inline _RAVEKX1xPIXEL FastAt(const RavTestFastImage& img, int32_t x, int32_t y) {
  _RAVEKX1xPIXEL p;
  std::memcpy(&p, img.bytes.data() + img.RowBytes() * static_cast<size_t>(y) + sizeof p * static_cast<size_t>(x),
              sizeof p);
  return p;
}

// PSNR in dB over the three colours of two 112-format images, borders of b
// pixels left out, against the chain's white level 4087.
inline double FastPsnr(const RavTestFastImage& a, const std::vector<uint16_t>& truth, int32_t b) {
  double se = 0;
  int64_t n = 0;
  const int32_t w = a.info.width, h = a.info.height;
  for (int32_t y = b; y < h - b; ++y)
    for (int32_t x = b; x < w - b; ++x) {
      const _RAVEKX1xPIXEL& p = FastAt(a, x, y);
      const uint16_t* t = &truth[(static_cast<size_t>(y) * w + x) * 3];
      const double d0 = static_cast<double>(p.c0) - t[0], d1 = static_cast<double>(p.c1) - t[1],
                   d2 = static_cast<double>(p.c2) - t[2];
      se += d0 * d0 + d1 * d1 + d2 * d2;
      n += 3;
    }
  const double mse = se / static_cast<double>(n);
  return mse <= 0 ? 999.0 : 10.0 * std::log10(4087.0 * 4087.0 / mse);
}
