// Pre-pass of the first chroma noise-reduction family.
#include "RavE/preprocess/RavEISFilterCromaNRPreprocess.h"

#include <algorithm>
#include <cstring>

#include "RavE/demosaic_core/RavEDemosaicPixels.h"
#include "RavE/pipeline/RavEStageHelpers.h"
#include "RavY/RavYPerformanceProfiler.h"
#include "RavZ/foundation/RavZSemaphoreXSpin.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

inline uint16_t CromaPreLoad16(const uint8_t* p) {
  uint16_t v;
  std::memcpy(&v, p, 2);
  return v;
}

RavYPerformanceProfiler& ProfilerKX1() {
  static RavYPerformanceProfiler p("RavEISFilterCromaNRPreprocess::FilteringLine() : [HS2009] 処理時間");
  return p;
}

#if defined(__SSE2__)
constexpr int32_t kCromaPreTile = 256;

// The three 16-bit samples at p in the low three 32-bit lanes; the fourth
// lane is whatever follows them (never stored).  Records of 8 bytes or more
// are read in one load; 6-byte pixels word by word, so that nothing beyond
// the pixel is touched.
template <int32_t Bpp>
inline __m128i CromaPreLanes(const uint8_t* p) {
  __m128i v;
  if constexpr (Bpp >= 8) {
    v = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p));
  } else {
    uint32_t low;
    std::memcpy(&low, p, 4);
    v = _mm_insert_epi16(_mm_cvtsi32_si128(static_cast<int32_t>(low)), CromaPreLoad16(p + 4), 2);
  }
  return _mm_unpacklo_epi16(v, _mm_setzero_si128());
}

// Lanes 0..3 (each at most 65535) as four 16-bit words at d.
inline void CromaPreStoreWords(uint8_t* d, __m128i v) {
  const __m128i bias = _mm_set1_epi32(32768);
  const __m128i w = _mm_packs_epi32(_mm_sub_epi32(v, bias), _mm_sub_epi32(v, bias));
  _mm_storel_epi64(reinterpret_cast<__m128i*>(d), _mm_xor_si128(w, _mm_set1_epi16(-32768)));
}

// FilterColumns' results with the three colours of a pixel side by side:
// box sums in 32-bit lanes (at most 25 x 65535), the mean a single-precision
// quotient (the box sum is exact in a float, and a quotient of 9 or 25 that
// is no integer lies at least 1/25 below the next one, far beyond the
// rounding), the blend in single precision too (both products and their
// sum stay below 2^24, and the division by 256 is exact).  strength and
// blend give a record's class-raised values (records only); a strength of 0
// blends with weight 0, which keeps the input as the plain form does.
template <int32_t Bpp, class Raise>
void CromaPreColumnsSSE2(_RAVECROMANRPIXEL* out, uint8_t* const* rows, int32_t begin, int32_t end, int32_t R,
                         int32_t noiseLevel, Raise raise) {
  __m128i col[kCromaPreTile + 4];
  const __m128 divisor = _mm_set1_ps(R == 1 ? 9.0f : 25.0f);
  const __m128 byWeights = _mm_set1_ps(1.0f / 256.0f);
  for (int32_t x0 = begin; x0 < end; x0 += kCromaPreTile) {
    const int32_t n = std::min(kCromaPreTile, end - x0);
    // Column sums of columns x0 - R .. x0 + n + R - 1.
    for (int32_t i = 0; i < n + 2 * R; ++i) {
      const ptrdiff_t offset = static_cast<ptrdiff_t>(x0 - R + i) * Bpp;
      __m128i sum = CromaPreLanes<Bpp>(rows[-R] + offset);
      for (int32_t dy = -R + 1; dy <= R; ++dy) sum = _mm_add_epi32(sum, CromaPreLanes<Bpp>(rows[dy] + offset));
      col[i] = sum;
    }
    __m128i box = col[0];
    for (int32_t i = 1; i < 2 * R; ++i) box = _mm_add_epi32(box, col[i]);
    for (int32_t i = 0; i < n; ++i) {
      box = _mm_add_epi32(box, col[i + 2 * R]);
      const int32_t x = x0 + i;
      const uint8_t* pixel = rows[0] + static_cast<ptrdiff_t>(x) * Bpp;
      int32_t strength = 0, blend = 0;
      raise(pixel, &strength, &blend);
      if (strength <= 0) blend = 0;
      const __m128i in = CromaPreLanes<Bpp>(pixel);
      const __m128 mean = _mm_cvtepi32_ps(_mm_cvttps_epi32(_mm_div_ps(_mm_cvtepi32_ps(box), divisor)));
      const __m128 mixed =
          _mm_add_ps(_mm_mul_ps(_mm_cvtepi32_ps(in), _mm_set1_ps(static_cast<float>(256 - blend))),
                     _mm_mul_ps(mean, _mm_set1_ps(static_cast<float>(blend))));
      const __m128i smoothed = _mm_cvttps_epi32(_mm_mul_ps(mixed, byWeights));
      auto* o = reinterpret_cast<uint8_t*>(out + x);
      // In this order: each store's fourth word is overwritten by the next.
      CromaPreStoreWords(o, in);
      CromaPreStoreWords(o + 6, smoothed);
      const auto threshold = static_cast<uint16_t>(strength <= 0 ? 0 : int64_t{strength} * noiseLevel / 4096);
      std::memcpy(o + 12, &threshold, 2);
      box = _mm_sub_epi32(box, col[i]);
    }
  }
}
#endif

}  // namespace

RavEISFilterCromaNRPreprocess::RavEISFilterCromaNRPreprocess() { m_radius = 1; }

int16_t RavEISFilterCromaNRPreprocess::SetSourceRaw(RavEImageServer* source) {
  if (source) {
    switch (source->GetPixelFormat()) {
      case 24:
      case 32:
      case 48:
      case 64:
      case kRavEPixelFormatKX1x:
        break;
      default:
        return -1;
    }
  }
  return RavEImageServerFilter::SetSourceRaw(source);
}

int16_t RavEISFilterCromaNRPreprocess::SetParam(int32_t strength, int32_t radius, int32_t classGain, bool wide,
                                                bool foveon, bool twoD, bool weighted) {
  const bool valid = static_cast<uint32_t>(strength) <= 256 && (radius == 1 || radius == 2 || radius == -1) &&
                     (classGain == -1 || (classGain >= 0 && classGain <= 256));
  if (!valid) {
    m_blend = m_strength;
    return -1;
  }
  m_strength = strength;
  m_radius = radius == -1 ? (strength + 128) / 256 + 1 : radius;
  m_classGain = classGain == -1 ? std::min(4 * strength, 256) : classGain;
  m_blend = strength;
  m_foveon = foveon ? 1 : 0;
  m_twoD = twoD ? 1 : 0;
  m_weighted = weighted ? 1 : 0;
  if (foveon) {
    m_strength = std::max(strength / 4, 1);
    m_blend = std::min(4 * strength, 256);
  } else if (wide) {
    m_blend = std::min(strength * 3 / 2, 256);
  }
  return 0;
}

int16_t RavEISFilterCromaNRPreprocess::GetKernelSize(int32_t* kx, int32_t* ky, int32_t /*width*/) {
  *kx = m_radius;
  *ky = m_radius;
  if (m_noiseLevel < 0) {
    RavZChannelInfo ci;
    GetSourceChannelInfo(&ci);
    m_noiseLevel = (int32_t{ci.ch[0]} + ci.ch[1] + ci.ch[2]) / 3;
  }
  return 0;
}

int16_t RavEISFilterCromaNRPreprocess::GetCacheManKey(RavZCacheManKey* key, RavZCacheManKey* key2, RavZRect* rect) {
  const int16_t st = GetSourceCacheManKey(key, key2, rect);
  if (st != 0 || !key) return st;
  const int32_t extra[3] = {m_strength, m_blend, m_classGain};
  RavEAddStageKey(key, key2, rect, MakeKey(extra, 3), m_radius, m_radius);
  return 0;
}

template <class Load>
void RavEISFilterCromaNRPreprocess::FilterColumns(_RAVECROMANRPIXEL* out, uint8_t** rows, int32_t begin,
                                                  int32_t end, int32_t bpp, Load load) {
  const int32_t R = m_radius;
  const int64_t area = int64_t{2 * R + 1} * (2 * R + 1);
  const bool records = bpp == 14;
#if defined(__SSE2__)
  if ((R == 1 || R == 2) && (bpp == 6 || bpp == 8 || bpp == 14) && RavZSemaphoreXUseSSE2()) {
    const int32_t strength0 = m_strength, blend0 = m_blend, gain = m_classGain;
    auto fixed = [=](const uint8_t*, int32_t* strength, int32_t* blend) {
      *strength = strength0;
      *blend = blend0;
    };
    auto raised = [=](const uint8_t* pixel, int32_t* strength, int32_t* blend) {
      const int32_t k = pixel[7];
      *strength = k != 0 ? std::min(k * gain / 256 + strength0, 256) : strength0;
      *blend = k != 0 ? std::min(k * gain / 256 + blend0, 256) : blend0;
    };
    if (bpp == 6)
      CromaPreColumnsSSE2<6>(out, rows, begin, end, R, m_noiseLevel, fixed);
    else if (bpp == 8)
      CromaPreColumnsSSE2<8>(out, rows, begin, end, R, m_noiseLevel, fixed);
    else
      CromaPreColumnsSSE2<14>(out, rows, begin, end, R, m_noiseLevel, raised);
    return;
  }
#endif
  auto columnSum = [&](int32_t x, int64_t* sum, int64_t sign) {
    for (int32_t dy = -R; dy <= R; ++dy) {
      int32_t v[3];
      load(rows[dy] + static_cast<ptrdiff_t>(x) * bpp, v);
      sum[0] += sign * v[0];
      sum[1] += sign * v[1];
      sum[2] += sign * v[2];
    }
  };
  // The mean of a box sum of unsigned samples: over 9 or 25 samples by a
  // constant divisor (no division instruction per channel and pixel).
  auto BoxMean = [area](int64_t sum) {
    const auto u = static_cast<uint64_t>(sum);
    return static_cast<int64_t>(area == 9 ? u / 9 : area == 25 ? u / 25 : u / static_cast<uint64_t>(area));
  };
  // The box sums slide along the line: columns x - R .. x + R.
  int64_t box[3] = {0, 0, 0};
  for (int32_t x = begin - R; x < begin + R; ++x) columnSum(x, box, 1);
  for (int32_t x = begin; x < end; ++x) {
    columnSum(x + R, box, 1);
    const uint8_t* pixel = rows[0] + static_cast<ptrdiff_t>(x) * bpp;
    int32_t in[3];
    load(pixel, in);
    _RAVECROMANRPIXEL& o = out[x];
    int32_t strength = m_strength;
    int32_t blend = m_blend;
    if (records) {
      const int32_t k = pixel[7];
      if (k != 0) {
        strength = std::min(k * m_classGain / 256 + m_strength, 256);
        blend = std::min(k * m_classGain / 256 + m_blend, 256);
      }
    }
    for (int c = 0; c < 3; ++c) o.input[c] = static_cast<uint16_t>(in[c]);
    if (strength <= 0) {
      for (int c = 0; c < 3; ++c) o.smoothed[c] = static_cast<uint16_t>(in[c]);
      o.threshold = 0;
    } else {
      o.threshold = static_cast<uint16_t>(int64_t{strength} * m_noiseLevel / 4096);
      for (int c = 0; c < 3; ++c) {
        const int64_t mean = static_cast<uint16_t>(BoxMean(box[c]));
        o.smoothed[c] = static_cast<uint16_t>(blend < 256 ? (in[c] * int64_t{256 - blend} + blend * mean) / 256 : mean);
      }
    }
    columnSum(x - R, box, -1);
  }
}

int16_t RavEISFilterCromaNRPreprocess::FilteringLine(uint8_t* dst, uint8_t** rows, int32_t count,
                                                     _RAVZPIXEL32* /*aux*/, int32_t chunk, int32_t chunks,
                                                     const RavELinePosition& /*pos*/) {
  if (!dst) return 0;
  auto* out = reinterpret_cast<_RAVECROMANRPIXEL*>(dst);
  int32_t begin = 0, end = 0;
  RavEChunkColumns(chunk, chunks, count, &begin, &end);
  switch (GetSourcePixelFormat()) {
    case 24:
    case 32: {
      const int32_t bpp = GetSourcePixelFormat() == 24 ? 3 : 4;
      FilterColumns(out, rows, begin, end, bpp, [](const uint8_t* p, int32_t* v) {
        v[0] = p[0];
        v[1] = p[1];
        v[2] = p[2];
      });
      return 0;
    }
    case 48:
    case 64: {
      const int32_t bpp = GetSourcePixelFormat() == 48 ? 6 : 8;
      FilterColumns(out, rows, begin, end, bpp, [](const uint8_t* p, int32_t* v) {
        v[0] = CromaPreLoad16(p);
        v[1] = CromaPreLoad16(p + 2);
        v[2] = CromaPreLoad16(p + 4);
      });
      return 0;
    }
    case kRavEPixelFormatKX1x: {
      // Whole lines, in the first chunk only.
      if (chunk != 0) return 0;
      RavYPerformanceScope scope;
      scope.Begin(&ProfilerKX1(), count);
      FilterColumns(out, rows, 0, count, 14, [](const uint8_t* p, int32_t* v) {
        v[0] = CromaPreLoad16(p);
        v[1] = CromaPreLoad16(p + 2);
        v[2] = CromaPreLoad16(p + 4);
      });
      scope.Stop();
      return 0;
    }
    default:
      return -1;
  }
}
