/*
 * Fills the holes of the checkerboard from their four direct neighbours and smooths marked pixels
 * between them with their diagonal ones. Results are computed from the window's rows and written
 * to a separate line, so no pixel depends on an already filtered one and a row can be split into
 * column chunks.
 */
#include "RavE/preprocess/RavEISFilterS2SBackEnd.h"

#include <cstring>

#include "RavE/pipeline/RavEStageHelpers.h"

namespace {

constexpr int32_t kS2SBackBytes = 14;

inline int64_t S2SBackLoad(const uint8_t* rec, int32_t offset) {
  uint16_t v;
  std::memcpy(&v, rec + offset, 2);
  return v;
}

inline void S2SBackStore(uint8_t* rec, int32_t offset, int64_t v) {
  const uint16_t w = RavEPreClampU16(v);
  std::memcpy(rec + offset, &w, 2);
}

}  // namespace

// Stops outstanding work while this class's FilteringLine override still exists.
RavEISFilterS2SBackEnd::~RavEISFilterS2SBackEnd() { StopAndWait(); }

int16_t RavEISFilterS2SBackEnd::SetSourceRaw(RavEImageServer* source) {
  if (source && source->GetPixelFormat() != kRavEPixelFormatKX1x) return -1;
  return RavEISFilterNxNBase::SetSourceRaw(source);
}

int16_t RavEISFilterS2SBackEnd::GetCacheManKey(RavZCacheManKey* key, RavZCacheManKey* key2, RavZRect* rect) {
  const int16_t status = GetSourceCacheManKey(key, key2, rect);
  if (status != 0 || !key) return status;
  RavZCacheManKey local;
  local.AddInt32(RAVE_CLASSID_FILTER_S2S_BACKEND);
  RavEPreAddStageKey(key, key2, rect, local, 1);
  return status;
}

int16_t RavEISFilterS2SBackEnd::GetKernelSize(int32_t* kx, int32_t* ky, int32_t) {
  *kx = 1;
  *ky = 1;
  return 0;
}

int16_t RavEISFilterS2SBackEnd::FilteringLine(uint8_t* dst, uint8_t** rows, int32_t count, _RAVZPIXEL32*,
                                              int32_t chunk, int32_t chunks, const RavELinePosition& pos) {
  if (!dst) return 0;
  if (!rows || GetSourcePixelFormat() != kRavEPixelFormatKX1x) return -1;
  if (GetWindowMarginX() < 1 || GetWindowMarginY() < 1) return -1;
  int32_t begin = 0, end = 0;
  RavEChunkColumns(chunk, chunks, count, &begin, &end);
  auto at = [&](int64_t x, int32_t dy) { return rows[dy] + x * kS2SBackBytes; };
  for (int64_t i = begin; i < end; ++i) {
    uint8_t* out = dst + i * kS2SBackBytes;
    const uint8_t* in = at(i, 0);
    std::memcpy(out, in, kS2SBackBytes);
    std::memset(out + 10, 0, 4);
    // Parity is taken from absolute coordinates, so the holes stay in place whatever the request's
    // origin or chunk.
    if (((int64_t{pos.x} + i + pos.y) & 1) != 0) {
      const int64_t c = int64_t{in[8]} + 1;
      for (int32_t ch = 0; ch < 3; ++ch) {
        const int64_t vertical = S2SBackLoad(at(i, -1), 2 * ch) + S2SBackLoad(at(i, 1), 2 * ch);
        const int64_t horizontal = S2SBackLoad(at(i - 1, 0), 2 * ch) + S2SBackLoad(at(i + 1, 0), 2 * ch);
        // Two samples per direction and weights adding up to 256 give a divisor of 512. With byte
        // 8 at 127, c is 128; sums of 300 and 500 then give 200.
        S2SBackStore(out, 2 * ch, (c * vertical + (256 - c) * horizontal + 256) >> 9);
      }
    } else if (in[6] != 0) {
      for (int32_t ch = 0; ch < 3; ++ch) {
        // Diagonal neighbours have the same parity as the pixel, so no hole enters the sum. The
        // pixel counts half and each diagonal an eighth: 100 with a diagonal sum of 480 gives 110.
        const int64_t diagonals = S2SBackLoad(at(i - 1, -1), 2 * ch) + S2SBackLoad(at(i + 1, -1), 2 * ch) +
                                  S2SBackLoad(at(i - 1, 1), 2 * ch) + S2SBackLoad(at(i + 1, 1), 2 * ch);
        S2SBackStore(out, 2 * ch, (4 * S2SBackLoad(in, 2 * ch) + diagonals + 4) >> 3);
      }
    }
  }
  return 0;
}
