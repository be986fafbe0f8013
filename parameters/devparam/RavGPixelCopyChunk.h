// Reading the pixel-copy (retouch) image of a parameter stored in the
// engine's chunk file: a walk over the chunk headers to the image chunk of a
// key, and the decode of its payload into a pixel-copy parameter.
#pragma once

#include <cstdint>

#include "RavZ/foundation/RavZObjContainer.h"

class RavZPixelCopyParam;
class RavZStorage;

// The pixel-copy parameter as a lossless-coded four-component 16-bit image
// (the chunk-file form of retouch data).  Image layout: 256 pixels a row;
// pixel 0.. the header, each 32-bit value as two samples (low word first):
// version 1, columns, rows, first column, first row, cell count, record
// count, marked value, buffer bytes B, table entries E and the two key
// words; then the E cell-table entries (two samples each); then the packed
// buffer, two bytes a sample (little-endian); the rest of the last row is 0.
//
// Writes the coded image into the storage.  -1 for a parameter that is not
// valid or whose packed form is unsound, or when coding fails.
int16_t RavGWritePixelCopyImage(const RavZPixelCopyParam& param, RavZStorage* storage);
// Decodes the image of a payload of size bytes at the storage's position
// into out.  Sizes are checked against the bytes there before anything is
// allocated, the entries against the grid and the buffer against the image;
// the result must pass CheckPacked.  -1 otherwise (out unchanged).
int16_t RavGReadPixelCopyImage(RavZStorage* storage, int64_t size, RavZPixelCopyParam* out);
// Appends chunk 310 (key 0, little-endian words) holding the coded image.
int16_t RavGWritePixelCopyChunk(const RavZPixelCopyParam& param, RavZStorage* storage);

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
