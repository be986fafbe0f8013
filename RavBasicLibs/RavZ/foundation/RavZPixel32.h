// Four-byte pixel record: blue, green, red and a fourth byte, in that order.
#pragma once

#include <cstdint>

struct _RAVZPIXEL32 {
  uint8_t ch[4];
};

// The engine-wide name of the four-byte pixel record.
using RavZPixel32 = _RAVZPIXEL32;
