// Small TIFF images the tools' tests build files from: an RGB picture and a
// raw image, each an IFD of its own.
#pragma once

#include <cstdint>
#include <vector>

#include "support/RavTestTiffBuilder.h"

// An 8 x 8 RGB picture: 8-bit, uncompressed, one strip of grey.
inline RavTestTiffBuilder::IfdId KvrAddRgbPicture(RavTestTiffBuilder& t, RavTestTiffBuilder::IfdId ifd,
                                                  uint8_t grey = 0x80) {
  t.setLongs(ifd, 254, {0});
  t.setShorts(ifd, 256, {8});
  t.setShorts(ifd, 257, {8});
  t.setShorts(ifd, 258, {8, 8, 8});
  t.setShorts(ifd, 259, {1});
  t.setShorts(ifd, 262, {2});
  t.setShorts(ifd, 277, {3});
  t.setShorts(ifd, 278, {8});
  t.setStrips(ifd, {std::vector<uint8_t>(8 * 8 * 3, grey)});
  return ifd;
}

// A raw IFD: a 2 x 2 CFA pattern over 8 x 8 16-bit samples (or linear raw).
inline void KvrAddRawImage(RavTestTiffBuilder& t, RavTestTiffBuilder::IfdId ifd, uint16_t photometric) {
  t.setShorts(ifd, 256, {8});
  t.setShorts(ifd, 257, {8});
  t.setShorts(ifd, 258, {16});
  t.setShorts(ifd, 259, {1});
  t.setShorts(ifd, 262, {photometric});
  t.setShorts(ifd, 277, {1});
  t.setShorts(ifd, 33421, {2, 2});
  t.setBytes(ifd, 33422, {0, 1, 1, 2});
  t.setStrips(ifd, {std::vector<uint8_t>(8 * 8 * 2, 0x10)});
}
