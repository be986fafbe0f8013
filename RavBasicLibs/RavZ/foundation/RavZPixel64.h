// Four-channel 16-bit pixel record; by default the fourth channel is full.
#pragma once

#include <cstdint>

struct _RAVZPIXEL64 {
  _RAVZPIXEL64() : ch{0, 0, 0, 65535} {}
  _RAVZPIXEL64(uint16_t c0, uint16_t c1, uint16_t c2, uint16_t c3) : ch{c0, c1, c2, c3} {}
  _RAVZPIXEL64& Set(uint16_t c0, uint16_t c1, uint16_t c2, uint16_t c3) {
    ch[0] = c0;
    ch[1] = c1;
    ch[2] = c2;
    ch[3] = c3;
    return *this;
  }

  uint16_t ch[4];
};
