// Image sizes read from the first bytes of BMP and TIFF files, without
// decoding.  The bytes are untrusted: every read is bounds-checked and sizes
// are computed in 64 bits.
#pragma once

#include <cstdint>

#include "RavZ/foundation/RavZByteReader.h"

// BMP: "BM", a 12-byte core header (16-bit sizes) or an info header (32-bit
// sizes, the height's sign as stored); depths 1, 4, 8, 16, 24, 32, 48; an
// unencoded bitmap must fit the file.  0, or -10004.
int16_t RavNProbeBmpSize(const RavZByteView& file, int32_t* width, int32_t* height);
// TIFF: tags 256 and 257 from at most 16 IFDs.  0, or -10004.
int16_t RavNProbeTifSize(const RavZByteView& file, int32_t* width, int32_t* height);
