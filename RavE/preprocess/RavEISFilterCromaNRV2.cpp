// Vertical pass of the second chroma noise-reduction family.
#include "RavE/preprocess/RavEISFilterCromaNRV2.h"

#include <cstring>

#include "RavE/pipeline/RavEStageHelpers.h"
#include "RavY/RavYPerformanceProfiler.h"

namespace {

RavYPerformanceProfiler& CromaV2Profiler() {
  static RavYPerformanceProfiler p("RavEISFilterCromaNRV2::FilteringLine() : 処理時間");
  return p;
}

inline int64_t CromaV2Load(const uint8_t* p) {
  uint16_t v;
  std::memcpy(&v, p, 2);
  return v;
}

}  // namespace

// Called while the object is still of this class: once this body ends, virtual calls no longer
// reach the overrides above and below.
RavEISFilterCromaNRV2::~RavEISFilterCromaNRV2() { StopAndWait(); }

int32_t RavEISFilterCromaNRV2::GetPixelFormat() {
  switch (GetSourcePixelFormat()) {
    case RAVE_PIXEL_CROMANR2H_KX1:
      return 4010;
    case RAVE_PIXEL_CROMANR2H_KX1SR:
      return 4011;
    default:
      return 48;
  }
}

int16_t RavEISFilterCromaNRV2::SetSourceRaw(RavEImageServer* source) {
  if (source) {
    const int32_t f = source->GetPixelFormat();
    if (f != RAVE_PIXEL_CROMANR2H_KX1 && f != RAVE_PIXEL_CROMANR2H_KX1SR) return -1;
  }
  return RavEISFilterNxNBase::SetSourceRaw(source);
}

int16_t RavEISFilterCromaNRV2::GetKernelSize(int32_t* kx, int32_t* ky, int32_t) {
  *kx = 0;
  *ky = m_radius;
  return 0;
}

int16_t RavEISFilterCromaNRV2::GetCacheManKey(RavZCacheManKey* key, RavZCacheManKey* key2, RavZRect* rect) {
  const int16_t st = GetSourceCacheManKey(key, key2, rect);
  if (st != 0 || !key) return st;
  RavZCacheManKey local;
  local.AddInt32(RAVE_CLASSID_CROMANR2_V);
  RavEAddStageKey(key, key2, rect, local, 0, m_radius);
  return 0;
}

int16_t RavEISFilterCromaNRV2::FilteringLine(uint8_t* dst, uint8_t** rows, int32_t count, _RAVZPIXEL32*,
                                             int32_t chunk, int32_t chunks, const RavELinePosition&) {
  if (!dst) return 0;
  const int32_t format = GetSourcePixelFormat();
  if (format != RAVE_PIXEL_CROMANR2H_KX1 && format != RAVE_PIXEL_CROMANR2H_KX1SR) return -1;
  const int32_t R = m_radius;
  // The search gets R as its reach and addresses lines relative to rows[0], so the radius has to
  // fit the window's vertical margin.
  if (!rows || R < 1 || R > GetWindowMarginY()) return -1;
  RavYPerformanceScope scope;
  scope.Begin(&CromaV2Profiler(), count);
  const int32_t rec = RecordBytesOf(format);
  // The 16-bit threshold sits behind the rec bytes that go out, so a 14-byte output record is read
  // with a stride of 16.
  const int32_t inStride = rec + 2;
  const bool pair = m_pairMode != 0;
  int32_t begin = 0, end = 0;
  RavEChunkColumns(chunk, chunks, count, &begin, &end);
  auto colour = [&](int32_t dy, int64_t x, int64_t v[3]) {
    const uint8_t* p = rows[dy] + x * inStride;
    for (int32_t c = 0; c < 3; ++c) v[c] = CromaV2Load(p + 2 * c);
  };
  for (int64_t x = begin; x < end; ++x) {
    const uint8_t* in = rows[0] + x * inStride;
    uint8_t* out = dst + x * rec;
    // The whole record goes out first. The early exits below then already leave a complete record,
    // and the values behind the colour pass through unchanged whatever happens to the colour.
    std::memcpy(out, in, static_cast<size_t>(rec));
    const int64_t T = CromaV2Load(in + rec);
    if (T == 0) continue;
    int64_t s[3];
    colour(0, x, s);
    int64_t S[3];
    // Candidates share the pixel's column; k counts lines from the current one, negative above it.
    auto at = [&](int32_t k) { return rows[k] + x * inStride; };
    const int64_t n = pair ? RavECromaNR2Search<true>(s, T, R, at, S) : RavECromaNR2Search<false>(s, T, R, at, S);
    if (n == 0) continue;
    // The search delivers neighbours only, so the centre is added to the sums and counted by n +
    // 1.
    for (int32_t c = 0; c < 3; ++c) S[c] += s[c];
    uint16_t rebuilt[3];
    Reconstruct(s, S, n + 1, rebuilt);
    // Replaces just the three 16-bit colour values at the head of the copied record.
    std::memcpy(out, rebuilt, 6);
  }
  scope.Stop();
  return 0;
}
