// Tile compression: runs of 4-byte pixels (a tile's block, a row of a tiled
// buffer) coded losslessly with a fixed prefix code over the byte differences
// of each byte plane, for the tiled-buffer payload of the chunk file.
//
// Block forms (n pixels): byte 0 is the mode.  Mode 1, four-plane: for the
// planes 2, 1, 0, 3 the plane's byte of pixel 0, then its bit stream padded to
// a whole byte.  Mode 0: the 4n pixel bytes as they are.  The alpha form codes
// byte 3 of each pixel alone (mode 0: n raw bytes).  A bit stream holds, from
// pixel 1 on, literals (the code of the difference to the previous pixel,
// modulo 256) and, after a literal, runs: the escape code and the code of r,
// meaning r + 8 more pixels with that difference.  Smooth and flat images
// need three or four bits per difference and two symbols per run.
//
// Encoders fall back to the raw form when compression does not pay, so a
// block never exceeds 4n + 1 (alpha: n + 1) bytes; n = 1 is always raw.
// Decoders read only the block they are given and answer -1 for a block that
// is too short or malformed.
#pragma once

#include <cstdint>

#include "RavZ/foundation/RavZByteReader.h"

// The code of a symbol (0..255 differences, 256 the run escape): its value,
// written most significant bit first, and its length in bits (3..11).
inline constexpr int32_t RAVZ_TILE_HUFFMAN_ESCAPE = 256;
uint16_t RavZTileHuffmanCode(int32_t symbol);
uint8_t RavZTileHuffmanCodeLength(int32_t symbol);

// n pixels of source into destination (4n + 1 bytes); the block's length, or
// -1 for n < 1.
int32_t RavZTileHuffmanEncode(const void* source, void* destination, int32_t n);
// Byte 3 of n source pixels into destination (n + 1 bytes); the block's
// length, or -1 for n < 1.
int32_t RavZTileHuffmanEncodeAlpha(const void* source, void* destination, int32_t n);
// Decodes a block into n pixels (4n bytes); the bytes of the block consumed,
// or -1 when it is malformed or shorter than its pixels need.
int32_t RavZTileHuffmanDecode(void* destination, RavZByteView block, int32_t n);
// The same for the alpha form: only byte 3 of each destination pixel is
// written.
int32_t RavZTileHuffmanDecodeAlpha(void* destination, RavZByteView block, int32_t n);
