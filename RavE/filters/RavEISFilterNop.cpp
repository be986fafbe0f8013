// The pass-through final stage.
#include "RavE/filters/RavEISFilterNop.h"

#include <cstring>

#include "RavE/pipeline/RavEStageHelpers.h"

// Copies source lines unchanged through the neighbourhood framework, and passes the source's cache
// key on because the pixels do not change.
int16_t RavEISFilterNop::GetCacheManKey(RavZCacheManKey* key, RavZCacheManKey* key2, RavZRect* rect) {
  return GetSourceCacheManKey(key, key2, rect);
}

int16_t RavEISFilterNop::GetKernelSize(int32_t* kx, int32_t* ky, int32_t /*width*/) {
  *kx = 0;
  *ky = 1;
  return 0;
}

int16_t RavEISFilterNop::FilteringLine(uint8_t* dst, uint8_t** rows, int32_t count, _RAVZPIXEL32* /*aux*/,
                                       int32_t chunk, int32_t chunks, const RavELinePosition& /*pos*/) {
  if (!dst) return 0;
  int32_t begin = 0, end = 0;
  RavEChunkColumns(chunk, chunks, count, &begin, &end);
  const size_t bytes = static_cast<size_t>(GetBytesPerPixel());
  // Copies only this chunk's columns: at 6 bytes a pixel, columns 10 to 20 are 60 bytes from
  // offset 60.
  std::memcpy(dst + begin * bytes, rows[0] + begin * bytes, static_cast<size_t>(end - begin) * bytes);
  return 0;
}
