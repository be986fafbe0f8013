// Three-channel 32-bit pixel record, channel 0 first.
#pragma once

#include <cstdint>

struct _RAVZPIXEL96 {
  uint32_t ch[3];
};
