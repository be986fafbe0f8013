// The calls every codec-core fuzz target makes on a decoder core: open, the
// image information, palette and properties 17 to 20 of every image, every
// line of every image, then seeks to lines chosen by the input and a line
// after each.  Images over 16 Mpixels are only opened, and whole-image
// buffers above 4 Mpixels are refused.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "RavBG3/RavBGCodecBase.h"
#include "RavZ/foundation/RavZDecodeLimits.h"

inline void RavFuzzRunDecoderCore(RavBGDecodeBase& core, const uint8_t* seeks, size_t seekCount) {
  // Whole-image buffers above 2^22 pixels are refused, so a run explores
  // structure rather than memory.
  static const bool limited = [] {
    RavZDecodeLimits limits;
    limits.maxPixels = int64_t{1} << 22;
    RavZSetDefaultDecodeLimits(limits);
    return true;
  }();
  (void)limited;
  if (core.Open() != 0) return;
  int32_t images = core.GetImageCount();
  if (images < 1 || images > 64) images = 1;
  for (int32_t image = 0; image < images; ++image) {
    int32_t width = 0;
    int32_t height = 0;
    int32_t rowBytes = 0;
    if (core.GetImageInfo(&width, &height, &rowBytes, nullptr, nullptr, image, -1) != 0) continue;
    uint8_t property[256] = {};
    for (int32_t p = 17; p <= 20; ++p) core.GetProperty(p, property, 0, image, -1);
    const int32_t paletteCount = core.GetPaletteCount(image, -1);
    if (paletteCount > 0 && paletteCount <= 256) {
      std::vector<uint8_t> palette(4 * static_cast<size_t>(paletteCount));
      core.GetPalette(palette.data(), image, -1);
    }
    if (width <= 0 || height <= 0 || rowBytes <= 0 || int64_t{width} * height > (int64_t{1} << 24)) continue;
    if (core.BeginLines(image, -1) != 0) continue;
    std::vector<uint8_t> row(static_cast<size_t>(rowBytes) + 16);
    for (int32_t y = 0; y <= height; ++y) {
      if (core.ReadLine(row.data()) != 0) break;
    }
    for (size_t i = 0; i < seekCount; ++i) {
      const int32_t line = static_cast<int32_t>(int64_t{seeks[i]} * height / 256) - (seeks[i] == 255 ? -2 : 0);
      if (core.SeekLine(line) == 0) core.ReadLine(row.data());
    }
    core.EndLines();
  }
  core.Close();
}
