// The pixel count of the first frame header of JPEG bytes (0 when there is
// none), found by walking the marker segments: fuzz targets skip large
// frames before any decoder allocates for them.
#pragma once

#include <cstddef>
#include <cstdint>

namespace rav_test {

inline int64_t JpegFramePixels(const uint8_t* data, size_t size) {
  size_t pos = 0;
  while (pos + 4 <= size) {
    if (data[pos] != 0xFF) {
      ++pos;
      continue;
    }
    const uint8_t marker = data[pos + 1];
    if (marker == 0xFF || marker == 0x00 || marker == 0x01 || (marker >= 0xD0 && marker <= 0xD9)) {
      pos += marker == 0xFF ? 1 : 2;
      continue;
    }
    const size_t length = size_t{data[pos + 2]} << 8 | data[pos + 3];
    const bool frame = marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
    if (frame && pos + 9 <= size) {
      const int64_t height = int64_t{data[pos + 5]} << 8 | data[pos + 6];
      const int64_t width = int64_t{data[pos + 7]} << 8 | data[pos + 8];
      return width * height;
    }
    pos += 2 + length;
  }
  return 0;
}

}  // namespace rav_test
