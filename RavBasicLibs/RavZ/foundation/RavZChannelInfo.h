// Four 16-bit per-channel values in the engine's channel order (blue, green,
// red, fourth): the black or white levels a stage answers.
#pragma once

#include <cstdint>

struct RavZChannelInfo {
  uint16_t ch[4];

  void Set(uint16_t c0, uint16_t c1, uint16_t c2, uint16_t c3) {
    ch[0] = c0;
    ch[1] = c1;
    ch[2] = c2;
    ch[3] = c3;
  }
  void SetAll(uint16_t v) { Set(v, v, v, v); }
  bool operator==(const RavZChannelInfo& o) const {
    return ch[0] == o.ch[0] && ch[1] == o.ch[1] && ch[2] == o.ch[2] && ch[3] == o.ch[3];
  }
  bool operator!=(const RavZChannelInfo& o) const { return !(*this == o); }
};
