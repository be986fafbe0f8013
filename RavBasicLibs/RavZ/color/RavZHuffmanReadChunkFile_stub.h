// STUB: stand-in for the chunk-file reader of the JPEG library and raw
// decompressors, which finds a chunk by key and sub-key in the engine's chunk
// file and decodes its payload into a sink storage.  Until that reader
// lands, this stub finds nothing and returns -1; it is then replaced by the
// real RavZHuffmanReadChunkFile and this file is deleted.
#pragma once

#include <cstdint>

#include "RavZ/foundation/RavZStorage.h"

inline int16_t RavZHuffmanReadChunkFile_stub(RavZStorage* /*storage*/, RavZStorage* /*sink*/, int32_t /*key*/,
                                             int32_t /*subKey*/, bool* /*bigEndian*/, int32_t* /*foundSubKey*/,
                                             bool /*checkHeader*/) {
  return -1;
}
