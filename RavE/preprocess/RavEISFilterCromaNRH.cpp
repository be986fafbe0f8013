// Horizontal pass of the first chroma noise-reduction family.
#include "RavE/preprocess/RavEISFilterCromaNRH.h"

#include <cstring>

#include "RavE/pipeline/RavEStageHelpers.h"
#include "RavE/preprocess/RavECromaNRLanes.h"
#include "RavE/preprocess/RavEISFilterCromaNRSearch.h"
#include "RavZ/foundation/RavZSemaphoreXSpin.h"

// Rebuilds each pixel's colour from the smoothed colours of similar neighbours and writes it with
// the threshold as an 8-byte record. FilteringLine copies the member settings into a search
// object, lets the vector form handle what it can, and finishes the remaining columns one by one
// through RavECromaNRGather and Reconstruct. The margins reported here must match the reach of
// that search, and the cache key is built with the same values.
int16_t RavEISFilterCromaNRH::GetKernelSize(int32_t* kx, int32_t* ky, int32_t /*width*/) {
  *kx = m_radius;
  *ky = m_twoD ? m_radius : 0;
  return 0;
}

int16_t RavEISFilterCromaNRH::GetCacheManKey(RavZCacheManKey* key, RavZCacheManKey* key2, RavZRect* rect) {
  const int16_t st = GetSourceCacheManKey(key, key2, rect);
  if (st != 0 || !key) return st;
  RavEAddStageKey(key, key2, rect, MakeKey(nullptr, 0), m_radius, m_twoD ? m_radius : 0);
  return 0;
}

int16_t RavEISFilterCromaNRH::FilteringLine(uint8_t* dst, uint8_t** rows, int32_t count, _RAVZPIXEL32* /*aux*/,
                                            int32_t chunk, int32_t chunks, const RavELinePosition& /*pos*/) {
  if (!dst) return 0;
  if (GetSourcePixelFormat() != RAVE_PIXEL_CROMANR) return -1;
  int32_t begin = 0, end = 0;
  RavEChunkColumns(chunk, chunks, count, &begin, &end);
  RavECromaNRSearch search;
  search.radius = m_radius;
  search.sampled = m_sampled != 0;
  search.twoD = m_twoD != 0;
  // Weighting takes effect only while the colour matrix is valid.
  search.weighted = m_weighted && m_matrixValid;
  search.foveon = m_foveon != 0;
  for (int c = 0; c < 3; ++c) search.kY[c] = m_kY[c];
  search.weightedUnit = 16384;
  search.foveonUnit = 27306;
  search.weightedBend = 1;
  auto* out = reinterpret_cast<_RAVECROMANRHPIXEL*>(dst);
  int32_t x = begin;
  // The plain search without the colour matrix has a vector form.
  if (!search.sampled && !m_matrixValid && RavZSemaphoreXUseSSE2())
    x = RavECromaNRHorizontalLanes(rows, begin, end, m_radius, dst);
  // Goes on from the column the vector form returned, or from begin when it was not used.
  for (; x < end; ++x) {
    const auto* centre = reinterpret_cast<const _RAVECROMANRPIXEL*>(rows[0]) + x;
    _RAVECROMANRHPIXEL& o = out[x];
    o.threshold = centre->threshold;
    // A zero threshold passes the unsmoothed input through; the threshold itself has already been
    // written.
    if (centre->threshold == 0) {
      std::memcpy(o.ch, centre->input, 6);
      continue;
    }
    search.threshold = centre->threshold;
    const int32_t s[3] = {centre->smoothed[0], centre->smoothed[1], centre->smoothed[2]};
    // Column offset a, line offset b.
    auto get = [&](int32_t a, int32_t b) -> const uint16_t* {
      // Line offsets other than 0 need the vertical margin, which GetKernelSize requests only in
      // the two-dimensional mode.
      return (reinterpret_cast<const _RAVECROMANRPIXEL*>(rows[b]) + x + a)->smoothed;
    };
    int64_t S[3];
    int64_t n = 0;
    RavECromaNRGather(search, s, get, S, &n);
    // The centre's smoothed colour joins the sums here and is counted by the n + 1 below, so a
    // pixel without similar neighbours is rebuilt from its own smoothed colour.
    for (int c = 0; c < 3; ++c) S[c] += s[c];
    const int32_t reference[3] = {centre->input[0], centre->input[1], centre->input[2]};
    uint16_t rebuilt[3];
    Reconstruct(reference, S, n + 1, rebuilt);
    std::memcpy(o.ch, rebuilt, 6);
  }
  return 0;
}
