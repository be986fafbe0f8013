// MAG (MAKI02) files for the decoder tests.  The encoder builds the 16-bit
// pixel units of each line, picks for each unit a copy vector whose source
// unit holds the same value (rotating through the vectors so that every one
// is used where several fit) or stores the unit, and writes the flag A bits
// and flag B XOR bytes of the flag changes from line to line.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct RavTestMagImage {
  int32_t xStart = 0;
  int32_t yStart = 0;
  int32_t width = 0;
  int32_t height = 0;
  bool colours256 = false;
  std::vector<uint8_t> indices;  // width × height, rows top first
  std::vector<uint8_t> palette;  // green, red, blue per entry (16 or 256)
  std::string comment;
};

struct RavTestMagFile {
  std::vector<uint8_t> bytes;
  int32_t vectorUses[16] = {};  // units coded with each flag (0: stored)
};

RavTestMagFile RavTestEncodeMag(const RavTestMagImage& image);
