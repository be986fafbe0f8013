// A colour transform without a colour-management system, for the tests and
// fuzz targets of the colour-management stage: it inverts every channel
// (16-bit values to 65535 - v, to quads as 255 - v / 256, quads to 255 - v)
// and can be told to fail every n-th line.
//
// Header-only: the fuzz targets link the engine targets and nothing of the
// test tree.
#pragma once

#include <cstdint>

#include "RavZ/bitmap/RavZcmsTransform.h"

class RavTestFakeTransform : public RavZcmsTransform {
 public:
  // Line calls whose number (from 0) is a multiple of failEvery fail;
  // 0 never fails.
  explicit RavTestFakeTransform(int32_t failEvery = 0) : m_failEvery(failEvery) {}

  bool Create(RavZcmsProfile*, RavZcmsProfile*, uint32_t, bool, const RavYPathSpecA*, int32_t) override {
    return true;
  }
  bool IsValid() override { return true; }
  bool Delete() override { return true; }
  bool TranslateColors(RavZcmsColorArray*, RavZcmsColorArray*) override { return false; }
  bool Translate16To16(const _RAVZPIXEL48* input, _RAVZPIXEL48* output, int32_t count) override {
    if (Fails()) return false;
    for (int32_t i = 0; i < count; ++i)
      for (int c = 0; c < 3; ++c) output[i].ch[c] = static_cast<uint16_t>(65535 - input[i].ch[c]);
    return true;
  }
  bool Translate16To32(const _RAVZPIXEL48* input, _RAVZPIXEL32* output, int32_t count) override {
    if (Fails()) return false;
    for (int32_t i = 0; i < count; ++i)
      for (int c = 0; c < 3; ++c) output[i].ch[c] = static_cast<uint8_t>(255 - (input[i].ch[c] >> 8));
    return true;
  }
  bool TranslateQuads(const _RAVZPIXEL32* input, _RAVZPIXEL32* output, int32_t count) override {
    if (Fails()) return false;
    for (int32_t i = 0; i < count; ++i) {
      for (int c = 0; c < 3; ++c) output[i].ch[c] = static_cast<uint8_t>(255 - input[i].ch[c]);
      output[i].ch[3] = input[i].ch[3];
    }
    return true;
  }

  int32_t calls = 0;

 private:
  bool Fails() {
    const bool fail = m_failEvery > 0 && calls % m_failEvery == 0;
    ++calls;
    return fail;
  }

  int32_t m_failEvery;
};
