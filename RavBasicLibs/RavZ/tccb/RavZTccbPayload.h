// The Tccb payload of the multi-purpose chunk file: a 48-byte descriptor, the
// fill record and the pixels in one of four encodings (raw lines, compressed
// lines, a blob with compressed alpha lines, compressed tiles with back
// references).  Words are written little-endian and read in the file's byte
// order.  The section's WriteTccb and ReadTccb (RavZTccbSection.h) write and
// read whole payloads; the functions here are the small pieces around them.
#pragma once

#include <cstdint>

#include "RavZ/foundation/RavZRect.h"

class RavZFileFormat;

inline constexpr int32_t RAVZ_TCCB_PAYLOAD_VERSION = 1;
inline constexpr int32_t RAVZ_TCCB_PAYLOAD_DESCRIPTOR = 48;

// Descriptor fields in file order.
struct RavZTccbPayloadDescriptor {
  uint32_t version;
  int32_t bytesPerPixel;
  int32_t tileWidth;
  int32_t tileHeight;
  uint32_t fillKind;
  uint32_t descriptorSize;
  int32_t left;
  int32_t top;
  int32_t width;
  int32_t height;
  uint32_t encoding;
  uint32_t dataOffset;
};

// Compresses n / 4 words of data and writes them as a block record (length
// and bytes); -1 when the result does not fit n + 1 bytes.
int16_t RavZTccbWriteCompressedBlock(RavZFileFormat* file, const void* data, int32_t n);
// A payload for an image that exists only as a blob: 4-byte pixels, 32 x 32
// tiles, a zero fill, the blob and an empty alpha line list.
int16_t RavZTccbWriteIif(RavZFileFormat* file, uint32_t encoding, const void* blob, int32_t size, int32_t width,
                         int32_t height);
// The encoding and rectangle (left, top, left + width, top + height,
// saturated) of the descriptor at the file's position, which is kept.
int16_t RavZTccbPeekIif(RavZFileFormat* file, uint32_t* encoding, RavZRect* rect);
