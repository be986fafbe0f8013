// Tile-compression decoders driven by hostile blocks: the head of the input
// gives the pixel count and the form, the rest is the block.  A block that
// decodes must re-encode into a block that decodes to the same pixels.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "RavZ/foundation/RavZByteReader.h"
#include "RavZ/tccb/RavZTileHuffman.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 3 || size > 65536) return 0;
  RavZByteReader head(data, 3);
  const int32_t n = static_cast<int32_t>(head.u16le() % 4096) + 1;
  const bool alpha = (head.u8() & 1) != 0;
  const RavZByteView block(data + 3, size - 3);

  std::vector<uint8_t> pixels(static_cast<size_t>(n) * 4, 0x5A);
  const int32_t used = alpha ? RavZTileHuffmanDecodeAlpha(pixels.data(), block, n)
                             : RavZTileHuffmanDecode(pixels.data(), block, n);
  if (used < 0) return 0;
  if (static_cast<uint64_t>(used) > block.size()) std::abort();

  std::vector<uint8_t> coded(static_cast<size_t>(n) * 4 + 1);
  const int32_t length = alpha ? RavZTileHuffmanEncodeAlpha(pixels.data(), coded.data(), n)
                               : RavZTileHuffmanEncode(pixels.data(), coded.data(), n);
  if (length <= 0 || length > (alpha ? n + 1 : 4 * n + 1)) std::abort();
  std::vector<uint8_t> again(pixels.size(), 0x5A);
  const RavZByteView recoded(coded.data(), static_cast<uint64_t>(length));
  const int32_t back = alpha ? RavZTileHuffmanDecodeAlpha(again.data(), recoded, n)
                             : RavZTileHuffmanDecode(again.data(), recoded, n);
  if (back != length || again != pixels) std::abort();
  return 0;
}
