// Byte builders of multi-purpose chunk files for tests and fuzz seeds: words
// in either byte order, the 76-byte file header and chunk headers.  A file
// whose header byte-order word is non-zero is read with every word swapped.
#pragma once

#include <cstdint>
#include <vector>

#include "RavZ/foundation/RavZFileFormat.h"

namespace RavTestChunkFile {

using Bytes = std::vector<unsigned char>;

inline void PutWord(Bytes& b, uint32_t v, bool bigEndian = false) {
  for (int i = 0; i < 4; ++i) {
    const int shift = bigEndian ? 24 - 8 * i : 8 * i;
    b.push_back(static_cast<unsigned char>(v >> shift));
  }
}

// The file header with the given byte-order and version words.
inline Bytes Header(uint32_t byteOrder = 0, uint32_t version = 1, bool bigEndian = false) {
  Bytes b(76);
  RavZFileFormat::InitHeader(b.data());
  b.resize(64);
  PutWord(b, byteOrder, bigEndian);
  PutWord(b, version, bigEndian);
  PutWord(b, 76, bigEndian);
  return b;
}

// A chunk header claiming size bytes (header included), then the payload.
inline void AddChunk(Bytes& b, uint32_t size, uint32_t type, uint32_t key, const Bytes& payload = {},
                     bool bigEndian = false) {
  PutWord(b, size, bigEndian);
  PutWord(b, 1, bigEndian);
  PutWord(b, type, bigEndian);
  PutWord(b, key, bigEndian);
  PutWord(b, 20, bigEndian);
  b.insert(b.end(), payload.begin(), payload.end());
}

}  // namespace RavTestChunkFile
