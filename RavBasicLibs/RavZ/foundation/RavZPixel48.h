// Three-channel 16-bit pixel record, channel 0 first (blue, green, red in
// the engine's RGB images).
#pragma once

#include <cstdint>

struct _RAVZPIXEL48 {
  uint16_t ch[3];
};
