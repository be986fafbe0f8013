// Horizontal pass of the second chroma noise-reduction family.
#include "RavE/preprocess/RavEISFilterCromaNRH2.h"

#include <cstring>

#include "RavE/pipeline/RavEStageHelpers.h"
#include "RavY/RavYPerformanceProfiler.h"

namespace {

// Rebuilds the colour of each record from similar smoothed colours to its left and right, then
// writes the record followed by its threshold. FilteringLine hands the line to RavECromaNR2Search,
// adds the centre to the sums it returns and passes them to the inherited Reconstruct. Radius,
// pair mode and matrix are state of the base class and must be set before filtering.
RavYPerformanceProfiler& CromaH2Profiler() {
  static RavYPerformanceProfiler p("RavEISFilterCromaNRH2::FilteringLine() : 処理時間");
  return p;
}

inline int64_t CromaH2Load(const uint8_t* p) {
  uint16_t v;
  std::memcpy(&v, p, 2);
  return v;
}

}  // namespace

RavEISFilterCromaNRH2::~RavEISFilterCromaNRH2() { StopAndWait(); }

int32_t RavEISFilterCromaNRH2::GetPixelFormat() {
  switch (GetSourcePixelFormat()) {
    case RAVE_PIXEL_CROMANR2_KX1:
      return RAVE_PIXEL_CROMANR2H_KX1;
    case RAVE_PIXEL_CROMANR2_KX1SR:
      return RAVE_PIXEL_CROMANR2H_KX1SR;
    default:
      return 4022;
  }
}

// No vertical margin is needed because only rows[0] is read.
int16_t RavEISFilterCromaNRH2::GetKernelSize(int32_t* kx, int32_t* ky, int32_t) {
  *kx = m_radius;
  *ky = 0;
  return 0;
}

int16_t RavEISFilterCromaNRH2::GetCacheManKey(RavZCacheManKey* key, RavZCacheManKey* key2, RavZRect* rect) {
  const int16_t st = GetSourceCacheManKey(key, key2, rect);
  if (st != 0 || !key) return st;
  RavZCacheManKey local;
  local.AddInt32(RAVE_CLASSID_CROMANR2_H);
  RavEAddStageKey(key, key2, rect, local, m_radius, 0);
  return 0;
}

int16_t RavEISFilterCromaNRH2::FilteringLine(uint8_t* dst, uint8_t** rows, int32_t count, _RAVZPIXEL32*,
                                             int32_t chunk, int32_t chunks, const RavELinePosition&) {
  if (!dst) return 0;
  const int32_t format = GetSourcePixelFormat();
  if (format != RAVE_PIXEL_CROMANR2_KX1 && format != RAVE_PIXEL_CROMANR2_KX1SR) return -1;
  const int32_t R = m_radius;
  // A radius of 0 is refused because the pair search divides the threshold by R.
  if (!rows || R < 1 || R > GetWindowMarginX()) return -1;
  RavYPerformanceScope scope;
  scope.Begin(&CromaH2Profiler(), count);
  const int32_t rec = RecordBytesOf(format);
  const int32_t inStride = rec + 8;
  // The three smoothed words are dropped from the output: a 14-byte record shrinks from 22 bytes
  // to 16, an 18-byte one from 26 to 20.
  const int32_t outStride = rec + 2;
  const bool pair = m_pairMode != 0;
  int32_t begin = 0, end = 0;
  RavEChunkColumns(chunk, chunks, count, &begin, &end);
  const uint8_t* line = rows[0];
  auto smoothed = [&](int64_t x, int64_t v[3]) {
    const uint8_t* p = line + x * inStride + rec;
    for (int32_t c = 0; c < 3; ++c) v[c] = CromaH2Load(p + 2 * c);
  };
  for (int64_t x = begin; x < end; ++x) {
    const uint8_t* in = line + x * inStride;
    uint8_t* out = dst + x * outStride;
    std::memcpy(out, in, static_cast<size_t>(rec));
    // The threshold moves from behind the smoothed words to directly behind the record, also for
    // pixels left unchanged.
    std::memcpy(out + rec, in + rec + 6, 2);
    const int64_t T = CromaH2Load(in + rec + 6);
    if (T == 0) continue;
    int64_t s[3];
    smoothed(x, s);
    int64_t S[3];
    auto at = [&](int32_t k) { return line + (x + k) * inStride + rec; };
    // In pair mode with T = 100 and R = 5 the step is (100 / 5) / 2 = 10, so the limits are 100,
    // 90, 80, 70 and 60 for distances 1 to 5.
    const int64_t n = pair ? RavECromaNR2Search<true>(s, T, R, at, S) : RavECromaNR2Search<false>(s, T, R, at, S);
    // The search skips the centre, so it is added here and N becomes n + 1, never 0.
    for (int32_t c = 0; c < 3; ++c) S[c] += s[c];
    const int64_t o[3] = {CromaH2Load(in), CromaH2Load(in + 2), CromaH2Load(in + 4)};
    uint16_t rebuilt[3];
    Reconstruct(o, S, n + 1, rebuilt);
    std::memcpy(out, rebuilt, 6);
  }
  scope.Stop();
  return 0;
}
