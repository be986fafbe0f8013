// Parameter blocks of the chunk file from hostile bytes: read with and
// without the file header, for any key; what decodes is written again (both
// coded and stored), read back and compared.  Nothing may fault, decoding
// stops at the chunk's end and a failed read leaves the storage in place.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "RavZ/foundation/RavZHuffmanChunkFile.h"
#include "RavZ/foundation/RavZStorage.h"

namespace {

std::vector<uint8_t> HuffmanChunkFuzzBytes(RavZStorageMemoryWrite& s) {
  std::vector<uint8_t> v(static_cast<size_t>(s.GetSize()));
  s.Seek(0, RAVZ_SEEK_SET);
  LONG n = s.GetSize();
  if (n > 0) s.Read(v.data(), n);
  return v;
}

void HuffmanChunkFuzzOne(const uint8_t* data, size_t size, bool header, bool big) {
  RavZStorageMemBrowse in(data, static_cast<LONG>(size));
  RavZStorageMemoryWrite out;
  bool order = big;
  int32_t key = 0;
  const int16_t st = RavZHuffmanReadChunkFile(&in, &out, 300, -1, &order, &key, header);
  if (st != 0) {
    if (in.GetPosition() != 0) std::abort();
    return;
  }
  const std::vector<uint8_t> decoded = HuffmanChunkFuzzBytes(out);
  for (const bool force : {true, false}) {
    RavZStorageMemBrowse src(decoded.data(), static_cast<LONG>(decoded.size()));
    RavZStorageMemoryWrite file;
    if (RavZHuffmanWriteChunkFile(&src, &file, force, RAVZ_HUFFMAN_CHUNK_BLOCK, 300, key, true) != 0) std::abort();
    file.Seek(0, RAVZ_SEEK_SET);
    RavZStorageMemoryWrite back;
    if (RavZHuffmanReadChunkFile(&file, &back, 300, key, nullptr, nullptr, true) != 0) std::abort();
    if (HuffmanChunkFuzzBytes(back) != decoded) std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 20)) return 0;
  HuffmanChunkFuzzOne(data, size, true, false);
  HuffmanChunkFuzzOne(data, size, false, false);
  HuffmanChunkFuzzOne(data, size, false, true);
  return 0;
}
