// The PCX core shared by the PCX/DCX reader and writer: the 128-byte header,
// the run-length coder of one plane and the whole-page decoder.
#pragma once

#include <cstdint>
#include <vector>

#include "RavZ/bitmap/RavZDIB.h"
#include "RavZ/foundation/RavZByteReader.h"

namespace RavBGPcxCore {

constexpr int32_t kHeaderBytes = 128;
constexpr uint32_t kDcxMagic = 987654321;
constexpr int32_t kDcxPages = 1024;
constexpr int32_t kDcxHeaderBytes = 4 + 4 * kDcxPages;
constexpr int32_t kPaletteBlockBytes = 769;

struct Header {
  int32_t bitsPerPlane = 0;
  int32_t planes = 0;
  int32_t width = 0;
  int32_t height = 0;
  int32_t bytesPerLine = 0;
  int32_t dpiX = 0;
  int32_t dpiY = 0;
  uint8_t palette16[48] = {};
};

// The 128 header bytes the writer puts before a page.
void WriteHeader(const Header& header, uint8_t out[kHeaderBytes]);

// Appends one coded plane: runs of equal bytes cut at 63; a run of two or
// more as 192 + count and the byte; a single byte below 64 as itself, any
// other single byte as 193 and the byte.
void EncodePlane(const uint8_t* plane, int32_t length, std::vector<uint8_t>& out);

// Decodes a whole page (header, coded lines, an 8-bit page's palette block)
// into dib; false for a page that cannot be read, a cut page included (its
// coded lines end before the last row; an 8-bit page's lines end before its
// palette block).
bool DecodePage(RavZByteView page, RavZDIB& dib);

}  // namespace RavBGPcxCore
