// Parameter blocks in the engine's chunk file: a chunk whose payload is a
// storage's bytes, stored or coded with a canonical Huffman code of byte
// values (the development parameters' text, the 3-D colour tables).
//
// Chunk header (20 bytes, five 32-bit words): chunk size (header included),
// 1, type (300 parameter text, 302 3-D table, 310 pixel-copy image), key
// (the form or 0), 20 (offset of the payload).  The words are little-endian
// unless the file header's byte-order word (offset 64) is not 0, in which
// case every word of the file is byte-swapped.
//
// Payload: a method byte, then
//   0 (stored): the source bytes;
//   1 (Huffman): the 32-bit block length L (1 .. 0x7fff0000), then blocks to
//     the end of the chunk, each: the decoded length n (1 .. L), 128 bytes of
//     4-bit code lengths for the byte values 0 .. 255 (low nibble first; 0
//     unused, at most 15), the coded byte count c, and c bytes of canonical
//     codes, most significant bit first, the last byte padded with zeros.
// Every word of the payload follows the file's byte order.
#pragma once

#include <cstdint>

#include "RavZ/foundation/RavZStorage.h"

// The coder's block length the parameter text uses.
inline constexpr int32_t RAVZ_HUFFMAN_CHUNK_BLOCK = 0x7fff;
inline constexpr int32_t RAVZ_HUFFMAN_CHUNK_MAX_BLOCK = 0x7fff0000;

// Writes the source from its position to its end as one chunk of type and
// key, with the 76-byte file header first when withHeader.  Huffman-coded
// when forceHuffman or when the coded payload plus 4 bytes is smaller than
// the source, else stored.  -1 for a null storage or a block length outside
// 1 .. 0x7fff0000; storage statuses as they come.
int16_t RavZHuffmanWriteChunkFile(RavZStorage* source, RavZStorage* dest, bool forceHuffman, int32_t blockLength,
                                  int32_t type, int32_t key, bool withHeader);

// With headerExpected reads and checks the file header ("RAV ", version 1;
// bigEndian, when given, receives whether the words are swapped); without
// it, *bigEndian (when given) tells the order.  Then walks the chunks from
// the first chunk (or the storage's position) to the first of the type and
// key (-1: any key), decodes its payload into dest and stores its key into
// foundKey.  On success the storage is left after that chunk; on failure it
// is put back where it was.  -1: bad header, no such chunk, or a payload that
// does not decode (oversubscribed code lengths, counts past the chunk, a
// block that decodes to another length).
int16_t RavZHuffmanReadChunkFile(RavZStorage* source, RavZStorage* dest, int32_t type, int32_t key, bool* bigEndian,
                                 int32_t* foundKey, bool headerExpected);
