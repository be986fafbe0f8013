// HPI files for the decoder tests: the 32-byte header (flags, width,
// height), the 12,000 skipped bytes when flag 0x1000 is set, then tightly
// packed pixel rows whose bytes count up by 10 from `first`.
#pragma once

#include <cstdint>
#include <vector>

inline std::vector<uint8_t> RavTestHpi(uint16_t flags, int32_t width, int32_t height, uint8_t first = 10) {
  std::vector<uint8_t> b(32, 0);
  b[0] = static_cast<uint8_t>(flags);
  b[1] = static_cast<uint8_t>(flags >> 8);
  b[2] = static_cast<uint8_t>(width);
  b[3] = static_cast<uint8_t>(width >> 8);
  b[4] = static_cast<uint8_t>(height);
  b[5] = static_cast<uint8_t>(height >> 8);
  if ((flags & 0x1000) != 0) b.resize(12032, 0xEE);
  const int32_t bpp = (flags & 0x80) != 0 ? 4 : 3;
  for (int32_t i = 0; i < width * height * bpp; ++i) b.push_back(static_cast<uint8_t>(first + 10 * i));
  return b;
}
