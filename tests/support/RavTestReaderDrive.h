// Drives an image-file reader over bytes in memory the way the reader facade
// does: open, select an image, choose its size, describe it and read every
// row.  Rows are returned as delivered (DIB rows of the reader's depth).
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "RavBG3/RavBGIOR.h"

struct RavTestReadResult {
  int16_t openStatus = -1;
  int16_t selectStatus = -1;
  int16_t beginStatus = -1;
  int32_t errorNo = 0;
  int32_t width = 0;
  int32_t height = 0;
  int32_t bits = 0;
  int32_t rowBytes = 0;
  std::vector<uint8_t> info;  // the BITMAPINFO (header and palette)
  std::vector<uint8_t> rows;  // every row, as delivered
  bool ok() const { return openStatus == 0 && selectStatus == 0 && beginStatus == 0 && !rows.empty(); }
  // Blue, green, red (and alpha at 32 bits) of pixel x, y of the delivered
  // rows; palette images are looked up.
  std::vector<uint8_t> Pixel(int32_t x, int32_t y) const;
};

// rowOrder 1 top row first, 2 bottom row first.  withBuffer false reads
// through the reader's own storage.
RavTestReadResult RavTestReadImage(RavBGIOR& reader, const std::vector<uint8_t>& bytes, int32_t image = 0,
                                   int32_t rowOrder = 1, bool withBuffer = true, int32_t rowsPerCall = 2);

// Red, green, blue triples reordered blue first, the order the readers
// deliver 24-bit rows in.
inline std::vector<uint8_t> RavTestRgbToBgr(std::vector<uint8_t> rgb) {
  for (size_t i = 0; i + 2 < rgb.size(); i += 3) std::swap(rgb[i], rgb[i + 2]);
  return rgb;
}
