// Builds bitmap (".bmp") files in memory for tests and fuzz seeds: OS/2 core,
// 40-byte and 124-byte headers, 1 to 32 bits, run-length 8 and 4, bit-field
// masks, bottom-up or top-down rows, padded or packed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

struct RavTestBmpImage {
  int32_t width = 0;
  int32_t height = 0;  // rows; the file's direction is a layout choice
  int32_t bits = 24;
  // Top row first, each row padded to 4 bytes (the layout readers deliver).
  std::vector<uint8_t> rows;
  // Blue, green, red entries (palette images).
  std::vector<uint8_t> palette;

  int32_t RowBytes() const { return (width * bits + 31) / 32 * 4; }
  uint8_t* Row(int32_t y) { return rows.data() + static_cast<size_t>(RowBytes()) * y; }
  // Pixel value x of row y (indices for palette images, raw values above).
  void SetPixel(int32_t x, int32_t y, uint32_t value);
};

// An image of the given size and depth filled with a pattern that differs
// from row to row and column to column; palette images get `colours` entries.
RavTestBmpImage RavTestBmpPattern(int32_t width, int32_t height, int32_t bits, int32_t colours = 0);

enum class RavTestBmpHeader { Core12, Info40, V5 };

struct RavTestBmpLayout {
  RavTestBmpHeader header = RavTestBmpHeader::Info40;
  uint32_t compression = 0;  // 0, 1 (RLE8), 2 (RLE4), 3 (bit fields)
  bool topDown = false;
  bool packedRows = false;  // rows stored without padding
  uint32_t masks[3] = {0, 0, 0};  // red, green, blue for compression 3
  uint32_t colorsUsed = 0;        // written as is; 0: the palette's size
};

std::vector<uint8_t> RavTestMakeBmp(const RavTestBmpImage& image, const RavTestBmpLayout& layout = {});
