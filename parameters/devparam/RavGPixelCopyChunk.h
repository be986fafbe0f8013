// Reading the pixel-copy (retouch) image of a parameter stored in the
// engine's chunk file: a walk over the chunk headers to the image chunk of a
// key, and the decode of its payload into a pixel-copy parameter.
#pragma once

#include <cstdint>

#include "RavZ/foundation/RavZObjContainer.h"

class RavZPixelCopyParam;
class RavZStorage;

// Decodes the pixel-copy image of a chunk payload of size bytes at the
// storage's position into out.  Stand-in until the image coder exists:
// always -1.
int16_t RavGReadPixelCopyImage_stub(RavZStorage* storage, int64_t size, RavZPixelCopyParam* out);

// Finds the image chunk (type 1) of the key (and sub-key, -1 for any) from
// the storage's position and decodes it; dst (when given) then shares the
// decoded parameter, outSubKey (when given) receives the chunk's sub-key and
// the storage is left at the chunk's end: 0.  With readHeader the 76-byte
// file header comes first: magic "RAV ", byte-order word (stored into
// byteOrder when given; non-zero: the header and chunk words are swapped),
// version 1, first-chunk offset.  Without it byteOrder must be given and
// tells the order.  1 when no chunk matches (the end of the chunks, a short
// read or a chunk smaller than its 20-byte header); -1 for a bad header, a
// data offset outside the chunk or a failed decode.  Except on success the
// storage is returned to where it was.
int16_t RavGReadPixelCopyChunk(RavZObjContainer<RavZPixelCopyParam>* dst, RavZStorage* storage, int32_t key,
                               int32_t subKey, int32_t* byteOrder, int32_t* outSubKey, bool readHeader);
