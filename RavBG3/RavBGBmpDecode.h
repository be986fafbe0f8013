// Bitmap file decoding shared by the BMP reader and the BMP codec core: the
// file header, the OS/2 core or Windows information header, masks and colour
// table are parsed from the whole file held in memory, the bitmap block
// (header, masks, table and, for run-length files, the expanded pixels) is
// made, the file size is checked against the rows it must hold, and a
// RavZDIB is bound to the block.  Uncompressed pixels stay where they are in
// the caller's bytes, which must outlive the DIB.
//
// Read: 1, 4, 8, 16, 24, 32 and 48 bits; uncompressed, run-length 8 and 4,
// bit fields at 16 and 32 bits, three masks or four with alpha (uncompressed
// 16-bit pixels are 5-5-5, 32-bit ones 8-8-8, and no mask bytes are read for
// them); rows padded to 4 bytes or stored without padding.  The colour table
// follows the information header (12 or 16 bytes later only after a 40-byte
// header with its masks behind it).  Files of more than 8 bits may carry a
// table for palette displays, which is passed over.
#pragma once

#include <cstdint>

#include "RavZ/bitmap/RavZDIB.h"
#include "RavZ/foundation/RavZByteReader.h"
#include "RavZ/foundation/RavZDecodeLimits.h"
#include "RavZ/foundation/RavZStatus.h"

// Why a file was refused: the BMP reader's error number and status.
struct RavBGBmpFailure {
  int32_t errorNo = 0;
  int16_t status = 0;
};

// Status of files whose content the decoder refuses (beside -1).
constexpr int16_t kRavBGBmpBadFile = RAVZ_ST_INDEX_RANGE;

// Decodes `file` and binds dib.  The block is stored in `block` as soon as it
// is made, also when a later step fails: the caller frees it with
// RavZFreeMemory.  *runLength tells whether the pixels live in the block.
// An image above the limits is refused (error number 2008, 2000 for an OS/2
// header) before the block is made.
// *alphaMask receives the alpha mask the header declares for a 16- or
// 32-bit bit-field image (a v3 to v5 header, or four masks after a 40-byte
// one), 0 when the file declares none: the bits outside the colour masks are
// then padding, not alpha.
bool RavBGDecodeBmp(RavZByteView file, RavZDIB& dib, BITMAPINFOHEADER*& block, bool* runLength,
                    RavBGBmpFailure& failure, uint32_t* alphaMask = nullptr,
                    const RavZDecodeLimits& limits = RavZDecodeLimits::Default());

// Compression of a bit-field image with four masks (red, green, blue and
// alpha).
constexpr uint32_t kRavBGBmpAlphaBitFields = 6;
