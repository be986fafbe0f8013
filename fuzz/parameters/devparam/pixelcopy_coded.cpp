// The coded pixel-copy image from hostile bytes: the bytes are decoded as a
// lossless image of retouch data; what decodes is encoded again and must
// decode to the same packed form.  Sizes from the image are checked before
// anything is allocated.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "RavZ/foundation/RavZStorage.h"
#include "RavZ/tccb/RavZPixelCopyParam.h"
#include "parameters/devparam/RavGPixelCopyChunk.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 20)) return 0;
  RavZStorageMemBrowse in(data, static_cast<LONG>(size));
  RavZPixelCopyParam first;
  if (RavGReadPixelCopyImage(&in, static_cast<int64_t>(size), &first) != 0) return 0;
  if (!first.IsValid()) return 0;
  RavZStorageMemoryWrite coded;
  if (RavGWritePixelCopyImage(first, &coded) != 0) std::abort();
  coded.Seek(0, RAVZ_SEEK_SET);
  RavZPixelCopyParam second;
  if (RavGReadPixelCopyImage(&coded, coded.GetSize(), &second) != 0) std::abort();
  if (second.Compare(first) != 0 || second.GetPackedSize() != first.GetPackedSize()) std::abort();
  const int32_t n = first.GetPackedSize();
  if (n > 0 && std::memcmp(first.MapIndex(int32_t{0}), second.MapIndex(int32_t{0}), static_cast<size_t>(n)) != 0)
    std::abort();
  return 0;
}
