// Test encoders for the other makers' raw streams, the inverse of the
// decompressors in RavBasicLibs/RavZ/decompress.
#pragma once

#include <cstdint>
#include <vector>

namespace rav_test {

// Canon: samples are 10-bit values (without low bits) or 12-bit values
// (with low bits, the low two in the low-bit area), width x height
// row-major, height a multiple of 8 when lowBits is set.  The stream is
// [low-bit area of w*h/4 bytes when lowBits][offset filler bytes][Huffman data].
std::vector<uint8_t> EncodeCanon(const std::vector<uint16_t>& samples, int width, int height, int pair,
                                 bool lowBits, int offset = 0);
// The same of any values, so that a stream can reconstruct samples outside
// the coder's 10 bits (as a damaged file's does); the low bits of a
// negative value are its two's complement's.
std::vector<uint8_t> EncodeCanonValues(const std::vector<int32_t>& samples, int width, int height, int pair,
                                       bool lowBits, int offset = 0);

// Nikon: target values (before curve or shift); tree 0..3; rows from
// splitRow on (when above 0) use the after-split tree of trees 0 and 2,
// which is lossy: recon receives the values the decoder will produce
// (before curve and shift).
std::vector<uint8_t> EncodeNikon(const std::vector<int32_t>& values, int width, int height, int tree, int splitRow,
                                 const int32_t predictors[4], std::vector<int32_t>* recon);

// Sony: samples width x height; the stream decodes to them in rows
// 0..height-1 and to the last sample's column value kept in padding rows
// (the sum does not change there).  paddedOut receives the whole decoded
// buffer, width x padded height (row padded-1 zero).
std::vector<uint8_t> EncodeSony(const std::vector<uint16_t>& samples, int width, int height,
                                std::vector<uint16_t>* paddedOut);

// Kodak colour-filter rows (12-bit samples).  rawBlocks: for each 256-wide
// block index listed, the block is stored raw (six 16-bit words per eight
// samples, bigEndian sets their order); the caller makes sure its first
// bytes hold a nibble above 12.
std::vector<uint8_t> EncodeKodakCFA(const std::vector<uint16_t>& samples, int width, int height,
                                    const std::vector<int>& rawBlocks = {}, bool bigEndian = true);

struct KodakPixel {
  int32_t y, cb, cr;
};
// Kodak YCbCr rows: pixels width x height (height even); Cb and Cr are taken
// from the first pixel of each 2 x 2 group.
std::vector<uint8_t> EncodeKodakYCbCr(const std::vector<KodakPixel>& pixels, int width, int height);

// Phase One: one row of pixels coded on its own, the bits most significant
// first in 32-bit words of the given byte order.  Each group of eight pixels
// before the width rounded down to 8 starts with two length codes (even and
// odd pixels): the smallest length whose differences fit, 14 (16-bit
// absolutes) when none does; a length equal to that of the group before is
// sent as the one-bit code that keeps it.  The last width mod 8 pixels are
// 16-bit absolutes.
std::vector<uint8_t> EncodePhaseOneRow(const uint16_t* pixels, int width, bool bigEndian);

// Bit length of |v| (0 for 0).
int BitSize(int32_t v);

}  // namespace rav_test
