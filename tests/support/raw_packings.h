// Test encoders for the stored-row packings of the makers' raw inputs (the
// inverse of RavE/inputs/RavEMakerRows.h and of the inputs' own packings).
#pragma once

#include <cstdint>
#include <vector>

namespace rav_test {

// 12-bit samples two in three bytes, rows of (12 w + 7) / 8 bytes: most
// significant bits first (b0 b1 hold the even sample's 8 + 4 bits), or
// least significant first (even = ((b1 & 15) << 8) | b0).
std::vector<uint8_t> PackTwelve(const std::vector<uint16_t>& samples, int width, int height, bool msbFirst);
// Ten 12-bit samples in each 16-byte group (byte 15 spare), rows of
// ceil(w / 10) x 16 bytes; the spare byte and samples past the row are
// filled with `pad`.
std::vector<uint8_t> PackTenIn16(const std::vector<uint16_t>& samples, int width, int height, uint8_t pad = 0xA5);
// The most-significant-first byte stream of each row stored in 32-bit
// little-endian words (12-byte groups of 8 samples), rows of
// (12 w + 7) / 8 bytes.
std::vector<uint8_t> PackTwelveSwappedWords(const std::vector<uint16_t>& samples, int width, int height);
// 16-bit words in the given byte order.
std::vector<uint8_t> PackWords(const std::vector<uint16_t>& samples, bool bigEndian);
// 12-bit samples two in three bytes in the Minolta order, over the whole
// sample list (an even count): the odd sample's low 4 bits and the even
// sample's high 4, the even sample's low 8, the odd sample's high 8.
std::vector<uint8_t> PackTwelveMinolta(const std::vector<uint16_t>& samples);
// Sony's 32-pixel blocks of 11-bit codes (rows of ceil(w / 32) x 32
// bytes); lossy: recon receives the code the decoder gives for each pixel.
std::vector<uint8_t> EncodeSonyBlocks(const std::vector<uint16_t>& codes, int width, int height,
                                      std::vector<uint16_t>* recon);
// The units of an image (unit samples each, row-major) in the order a
// frame fills vertical slices: count - 1 slices of sliceWidth, the last of
// the rest, each top to bottom.
std::vector<uint16_t> SliceFrameOrder(const std::vector<uint16_t>& image, int width, int height, int count,
                                      int sliceWidth, int unit = 1);

}  // namespace rav_test
