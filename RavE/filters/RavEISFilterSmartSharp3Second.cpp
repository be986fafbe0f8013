// Smart sharpening, second pass: limiting of isolated detail peaks.
#include "RavE/filters/RavEISFilterSmartSharp3Second.h"

#include <algorithm>
#include <cstring>

#include "RavE/pipeline/RavEStageHelpers.h"
#include "RavY/RavYPerformanceProfiler.h"
#include "RavZ/foundation/RavZMath.h"

namespace {

inline int16_t SecondSaturate16(int64_t v) { return static_cast<int16_t>(std::clamp<int64_t>(v, -32768, 32767)); }

RavYPerformanceProfiler& SecondProfiler() {
  static RavYPerformanceProfiler p("RavEISFilterSmartSharp3Second::FilteringLine() : 処理時間");
  return p;
}

}  // namespace

int16_t RavEISFilterSmartSharp3Second::SetSourceRaw(RavEImageServer* source) {
  if (source && source->GetPixelFormat() != RAVE_PIXEL_SHARPDIFF) return -1;
  return RavEImageServerFilter::SetSourceRaw(source);
}

int16_t RavEISFilterSmartSharp3Second::SetChannelLevel(const RavZChannelInfo* levels) {
  m_level = levels ? (int32_t{levels->ch[0]} + levels->ch[1] + levels->ch[2]) / 3 : -1;
  return 0;
}

int16_t RavEISFilterSmartSharp3Second::GetKernelSize(int32_t* kx, int32_t* ky, int32_t /*width*/) {
  *kx = *ky = 1;
  if (m_level < 0) {
    RavZChannelInfo ci;
    GetChannelInfo(&ci);
    m_level = (int32_t{ci.ch[0]} + ci.ch[1] + ci.ch[2]) / 3;
  }
  return 0;
}

int16_t RavEISFilterSmartSharp3Second::GetCacheManKey(RavZCacheManKey* key, RavZCacheManKey* key2, RavZRect* rect) {
  const int16_t st = GetSourceCacheManKey(key, key2, rect);
  if (st != 0 || !key) return st;
  RavZCacheManKey local;
  local.AddInt32(RAVE_CLASSID_SMARTSHARP3_SECOND);
  local.AddDouble(m_threshold);
  local.AddInt32(static_cast<uint32_t>(m_allowance));
  RavEAddStageKey(key, key2, rect, local, 1, 1);
  return 0;
}

int16_t RavEISFilterSmartSharp3Second::FilteringLine(uint8_t* dst, uint8_t** rows, int32_t count,
                                                     _RAVZPIXEL32* /*aux*/, int32_t chunk, int32_t chunks,
                                                     const RavELinePosition& /*pos*/) {
  if (!dst) return 0;
  if (GetSourcePixelFormat() != RAVE_PIXEL_SHARPDIFF) return -1;
  int32_t begin = 0, end = 0;
  RavEChunkColumns(chunk, chunks, count, &begin, &end);
  RavYPerformanceScope scope;
  scope.Begin(&SecondProfiler(), end - begin);
  const int64_t M = m_level;
  const int64_t T = RavZFloorEps(static_cast<double>(M) * m_threshold * 20.0 / 4096.0);
  const int64_t A = RavESatMul64(RavESatMul64(m_allowance, M), 20) / 4096;
  auto* out = reinterpret_cast<_RAVESHARPLIMITPIXEL*>(dst);
  auto detail = [&](int32_t dy, int32_t x, int c) {
    int16_t v;
    std::memcpy(&v, rows[dy] + static_cast<ptrdiff_t>(x) * 12 + 6 + 2 * c, 2);
    return int64_t{v};
  };
  for (int32_t x = begin; x < end; ++x) {
    _RAVESHARPLIMITPIXEL o;
    std::memcpy(o.sample, rows[0] + static_cast<ptrdiff_t>(x) * 12, 6);
    for (int c = 0; c < 3; ++c) {
      const int64_t D = detail(0, x, c);
      int64_t L = D, R = 0;
      if (std::abs(D) > T) {
        // The second highest and second lowest of the eight neighbours.
        int64_t h1 = INT64_MIN, h2 = INT64_MIN, l1 = INT64_MAX, l2 = INT64_MAX;
        for (int32_t dy = -1; dy <= 1; ++dy) {
          for (int32_t dx = -1; dx <= 1; ++dx) {
            if (dy == 0 && dx == 0) continue;
            const int64_t v = detail(dy, x + dx, c);
            if (v > h1) {
              h2 = h1;
              h1 = v;
            } else if (v > h2) {
              h2 = v;
            }
            if (v < l1) {
              l2 = l1;
              l1 = v;
            } else if (v < l2) {
              l2 = v;
            }
          }
        }
        if (D > 0) {
          if (D > h2) L = D - h2 < A ? h2 : std::max(-D, RavESatAdd64(2 * h2 - D, A));
        } else {
          if (D < l2) L = l2 - D < A ? l2 : std::min(-D, RavESatAdd64(2 * l2 - D, -A));
        }
        if ((D > 0 && L < 0) || (D <= 0 && L > 0)) R = -L;
      }
      o.limited[c] = SecondSaturate16(L);
      o.reversal[c] = SecondSaturate16(R);
    }
    std::memcpy(&out[x], &o, sizeof(o));
  }
  scope.Stop();
  return 0;
}
