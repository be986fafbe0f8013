// Four signed 32-bit values: three channels (0 blue, 1 green, 2 red) and a
// fourth (a luminance or a weight).  The automatic settings carry levels and
// cell colours in it.
#pragma once

#include <cstdint>

struct _RAVZPIXEL128 {
  int32_t ch[4];
};

class RavZPixel128 : public _RAVZPIXEL128 {
 public:
  constexpr RavZPixel128() : _RAVZPIXEL128{{0, 0, 0, 0}} {}
  constexpr RavZPixel128(int32_t c0, int32_t c1, int32_t c2, int32_t c3) : _RAVZPIXEL128{{c0, c1, c2, c3}} {}
  void Set(int32_t c0, int32_t c1, int32_t c2, int32_t c3) {
    ch[0] = c0;
    ch[1] = c1;
    ch[2] = c2;
    ch[3] = c3;
  }
  bool operator==(const RavZPixel128& o) const {
    return ch[0] == o.ch[0] && ch[1] == o.ch[1] && ch[2] == o.ch[2] && ch[3] == o.ch[3];
  }
};
static_assert(sizeof(RavZPixel128) == 16);
