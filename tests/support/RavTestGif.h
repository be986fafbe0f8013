// GIF fixtures through giflib (tests only): files written with EGifPutLine
// and read back with DGifSlurp, whose first image's indices (in display
// order) and colour map are what our decoder must deliver.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct RavTestGifLayout {
  int32_t width = 8;
  int32_t height = 5;
  int32_t colours = 16;        // entries of the colour map (2 to 256, a power of 2)
  bool globalMap = true;       // else the map is the image's local map
  bool interlaced = false;
  int32_t transparentIndex = -1;  // >= 0: a graphic control block with it
  int32_t frames = 1;          // further frames repeat the pattern shifted
  // Index of pixel (x, y) of frame 0; a pattern of all colours when empty.
  std::vector<uint8_t> indices;
};

// The index of pixel (x, y) in frame f of the default pattern.
uint8_t RavTestGifPattern(const RavTestGifLayout& layout, int32_t x, int32_t y, int32_t f);

// Writes the file with giflib; false on failure.
bool RavTestWriteGif(const std::string& path, const RavTestGifLayout& layout);

struct RavTestGifImage {
  int32_t width = 0;
  int32_t height = 0;
  std::vector<uint8_t> indices;   // first image, rows top first, display order
  std::vector<uint8_t> palette;   // red, green, blue per entry (local map, else global)
  int32_t transparentIndex = -1;
  int32_t imageCount = 0;
};

// Reads a GIF with DGifSlurp; false when giflib refuses it.
bool RavTestSlurpGif(const std::string& path, RavTestGifImage& image);
