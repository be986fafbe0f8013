// Builds bitmap (".bmp") files in memory for tests and fuzz seeds: OS/2 core,
// 40-byte and 124-byte headers, 1 to 32 bits, run-length 8 and 4, bit-field
// masks (with an alpha mask), bottom-up or top-down rows, padded or packed,
// and colour tables beside any depth.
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
  // 0, 1 (RLE8), 2 (RLE4), 3 (bit fields), 6 (bit fields with alpha: four
  // masks behind a 40-byte header)
  uint32_t compression = 0;
  bool topDown = false;
  bool packedRows = false;  // rows stored without padding
  uint32_t masks[3] = {0, 0, 0};  // red, green, blue for compression 3 and 6
  uint32_t alphaMask = 0;         // in a v5 header, or the fourth mask of compression 6
  uint32_t colorsUsed = 0;        // written as is; 0: the palette's size
};

std::vector<uint8_t> RavTestMakeBmp(const RavTestBmpImage& image, const RavTestBmpLayout& layout = {});

// The rows of a 16- or 32-bit image as the BMP reader delivers them from a
// file without an alpha mask: the bits outside the red, green and blue masks
// set (masks all 0: 5-5-5 at 16 bits, 8-8-8 at 32).  Other depths unchanged.
std::vector<uint8_t> RavTestBmpOpaqueRows(const RavTestBmpImage& image, const uint32_t masks[3] = nullptr);
