// The X3F input's whole-image codings over data in memory: the first byte
// chooses the coding (differential 5, Huffman 6 or 11), the next four give
// width and height (16 bits each, little-endian; at most 2^16 pixels), the
// rest is the data from the difference table on.  Every decoded sample is
// read.
#include <cstddef>
#include <cstdint>

#include "RavE/makerinputs/RavEISInputBayerX3F.h"
#include "RavZ/foundation/RavZStorage.h"

namespace {
volatile uint32_t g_x3fSink = 0;
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 5 || size > (1u << 22)) return 0;
  static constexpr int32_t kCodings[3] = {5, 6, 11};
  const int32_t coding = kCodings[data[0] % 3];
  const int32_t width = data[1] | data[2] << 8;
  const int32_t height = data[3] | data[4] << 8;
  if (int64_t{width} * height > (1 << 16)) return 0;
  RavZStorageMemBrowse storage(data + 5, static_cast<LONG>(size - 5));
  RavEISInputBayerX3F input;
  input.SetLayoutForDecoding(coding, width, height, 0);
  if (input.DecodeWholeImage(&storage) == 0) {
    const RavZBufferINT16U& image = input.GetWholeImage();
    uint32_t sum = 0;
    for (int32_t i = 0; i < image.GetCount(); ++i) sum += image[i];
    g_x3fSink = g_x3fSink + sum;
  }
  return 0;
}
