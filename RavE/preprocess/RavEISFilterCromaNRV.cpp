// Vertical pass of the first chroma noise-reduction family.
#include "RavE/preprocess/RavEISFilterCromaNRV.h"

#include <cstring>

#include "RavE/pipeline/RavEStageHelpers.h"
#include "RavE/preprocess/RavECromaNRLanes.h"
#include "RavE/preprocess/RavEISFilterCromaNRSearch.h"
#include "RavZ/foundation/RavZSemaphoreXSpin.h"

int16_t RavEISFilterCromaNRV::SetSourceRaw(RavEImageServer* source) {
  if (source && source->GetPixelFormat() != RAVE_PIXEL_CROMANRH) return -1;
  return RavEImageServerFilter::SetSourceRaw(source);
}

// The walk's sideways bends set the x margin: with radius 4 the first step can bend by 2 columns
// and the second by 3 more, which makes 5, or R + 1.
int16_t RavEISFilterCromaNRV::GetKernelSize(int32_t* kx, int32_t* ky, int32_t /*width*/) {
  *kx = m_twoD ? m_radius + 1 : 0;
  *ky = m_radius;
  return 0;
}

// The margins passed on here repeat those of GetKernelSize, so the two have to change together.
int16_t RavEISFilterCromaNRV::GetCacheManKey(RavZCacheManKey* key, RavZCacheManKey* key2, RavZRect* rect) {
  const int16_t st = GetSourceCacheManKey(key, key2, rect);
  if (st != 0 || !key) return st;
  RavEAddStageKey(key, key2, rect, MakeKey(nullptr, 0), m_twoD ? m_radius + 1 : 0, m_radius);
  return 0;
}

int16_t RavEISFilterCromaNRV::FilteringLine(uint8_t* dst, uint8_t** rows, int32_t count, _RAVZPIXEL32* /*aux*/,
                                            int32_t chunk, int32_t chunks, const RavELinePosition& /*pos*/) {
  if (!dst) return 0;
  if (GetSourcePixelFormat() != RAVE_PIXEL_CROMANRH) return -1;
  int32_t begin = 0, end = 0;
  RavEChunkColumns(chunk, chunks, count, &begin, &end);
  RavECromaNRSearch search;
  search.radius = m_radius;
  search.sampled = m_sampled != 0;
  search.twoD = m_twoD != 0;
  // Without a valid matrix the weighted switch is dropped, and a two-dimensional search takes the
  // plain-distance walk.
  search.weighted = m_weighted && m_matrixValid;
  search.foveon = m_foveon != 0;
  for (int c = 0; c < 3; ++c) search.kY[c] = m_kY[c];
  // Both units are about two thirds of the struct's defaults (16384 and 27306), so the weighted
  // and Foveon walks accept smaller differences than the defaults would.
  search.weightedUnit = 10922;
  search.foveonUnit = 18204;
  search.weightedBend = 2;
  int32_t x = begin;
  // The plain search without the colour matrix has a vector form.
  if (!search.sampled && !m_matrixValid && RavZSemaphoreXUseSSE2())
    x = RavECromaNRVerticalLanes(rows, begin, end, m_radius, dst);
  for (; x < end; ++x) {
    const auto* centre = reinterpret_cast<const _RAVECROMANRHPIXEL*>(rows[0]) + x;
    uint8_t* o = dst + static_cast<size_t>(x) * 6;
    // A candidate must lie strictly below the threshold, so zero could accept nothing and the
    // search is skipped.
    if (centre->threshold == 0) {
      std::memcpy(o, centre->ch, 6);
      continue;
    }
    search.threshold = centre->threshold;
    const int32_t s[3] = {centre->ch[0], centre->ch[1], centre->ch[2]};
    // Line offset a, column offset b.
    auto get = [&](int32_t a, int32_t b) -> const uint16_t* {
      return (reinterpret_cast<const _RAVECROMANRHPIXEL*>(rows[a]) + x + b)->ch;
    };
    int64_t S[3];
    int64_t n = 0;
    RavECromaNRGather(search, s, get, S, &n);
    if (n == 0) {
      std::memcpy(o, centre->ch, 6);
      continue;
    }
    // The centre joins once beside the accepted values: in the sampled one-dimensional mode two
    // accepted pairs give n = 6, and the rebuild works on 7.
    for (int c = 0; c < 3; ++c) S[c] += s[c];
    uint16_t rebuilt[3];
    Reconstruct(s, S, n + 1, rebuilt);
    std::memcpy(o, rebuilt, 6);
  }
  return 0;
}
