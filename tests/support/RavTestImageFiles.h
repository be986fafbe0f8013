// Image fixture files for the codec tests, made by the libraries and tools
// installed on the machine: TIFF files written by libtiff, PNG files written
// by libpng (both with a pattern that differs from pixel to pixel and from
// sample to sample), and commands of the installed tools (ImageMagick,
// tiff2rgba, tiffinfo, pngcheck) run with their output captured.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct RavTestTiffLayout {
  uint32_t width = 5;
  uint32_t height = 3;
  uint16_t samples = 1;
  uint16_t bits = 8;
  uint16_t photometric = 1;
  uint16_t compression = 1;
  bool bigEndian = false;
  // Palette images: red, green and blue map values, 2^bits each (a default
  // map when empty).
  std::vector<uint16_t> colourMap;
  // Orientation (274) written when not 0.
  uint16_t orientation = 0;
};

// Writes the file; returns the scanlines as libtiff took them (empty when
// libtiff refused).
std::vector<uint8_t> RavTestWriteTiff(const std::string& path, const RavTestTiffLayout& layout);

struct RavTestPngLayout {
  uint32_t width = 5;
  uint32_t height = 3;
  int colourType = 0;  // PNG colour type
  int depth = 8;
  bool interlaced = false;
  int paletteEntries = 0;         // palette images: entries written
  std::vector<uint8_t> trns;      // palette images: alpha of the first entries
  int trnsGrey = -1;              // grey images: the transparent grey value
  int trnsPixel = -1;             // grey or RGB images, >= 0: the colour of pixel
                                  // (trnsPixel % width, trnsPixel / width) is transparent
};

// Writes the file with libpng; false on failure.
bool RavTestWritePng(const std::string& path, const RavTestPngLayout& layout);

// Runs a shell command; its exit status, and its standard output in *out.
int RavTestRun(const std::string& command, std::string* out = nullptr);

// Rows of 8-bit red, green, blue, alpha pixels, top row first.
struct RavTestRgbaImage {
  int32_t width = 0;
  int32_t height = 0;
  std::vector<uint8_t> pixels;
  const uint8_t* At(int32_t x, int32_t y) const { return pixels.data() + 4 * (size_t(y) * width + x); }
};

// A TIFF file as libtiff's RGBA reader delivers it (what tiff2rgba writes).
bool RavTestReadTiffRgba(const std::string& path, RavTestRgbaImage& image);
// A PNG file as libpng delivers it expanded to 8-bit RGBA (16-bit samples
// cut to their high byte).
bool RavTestReadPngRgba(const std::string& path, RavTestRgbaImage& image);
// Any image file as ImageMagick reads it (through an RGBA dump).
bool RavTestReadWithImageMagick(const std::string& path, RavTestRgbaImage& image);
