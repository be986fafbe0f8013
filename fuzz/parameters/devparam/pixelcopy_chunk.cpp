// The pixel-copy chunk walk over hostile bytes: the bytes as a chunk file
// with its header, and as bare chunks in both byte orders, searched for the
// parameter's image chunk (and for any sub-key).  Nothing may fault or hang,
// and every walk that does not find an image leaves the storage where it
// started.
#include <cstdint>
#include <cstdlib>

#include "RavZ/foundation/RavZStorage.h"
#include "RavZ/tccb/RavZPixelCopyParam.h"
#include "parameters/devparam/RavGPixelCopyChunk.h"

namespace {

void PixelCopyChunkFuzzWalk(const uint8_t* data, size_t size, bool header, int32_t order, int32_t subKey) {
  RavZStorageMemBrowse view(data, static_cast<LONG>(size));
  // Bare chunks are searched from the fifth byte (the seeds put four bytes
  // before them), a file with its header from the start.
  const LONG start = !header && size > 4 ? 4 : 0;
  view.Seek(start, RAVZ_SEEK_SET);
  RavZObjContainer<RavZPixelCopyParam> dst;
  int32_t byteOrder = order;
  int32_t foundSubKey = 0;
  const int16_t st = RavGReadPixelCopyChunk(&dst, &view, 310, subKey, &byteOrder, &foundSubKey, header);
  if (st != 0 && view.GetPosition() != start) std::abort();
  if (st == 0 && !dst) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 20)) return 0;
  PixelCopyChunkFuzzWalk(data, size, true, 0, 0);
  PixelCopyChunkFuzzWalk(data, size, false, 0, 0);
  PixelCopyChunkFuzzWalk(data, size, false, 1, -1);
  return 0;
}
