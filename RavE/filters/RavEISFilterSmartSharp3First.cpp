// Smart sharpening, first pass: details from a 21-point window or from the
// Gaussian pre-passes.
#include "RavE/filters/RavEISFilterSmartSharp3First.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "RavE/filters/RavEISFilterGaussianPreprocess.h"
#include "RavE/pipeline/RavEStageHelpers.h"
#include "RavY/RavYPerformanceProfiler.h"
#include "RavZ/bitmap/RavZFilterObject.h"
#include "RavZ/foundation/RavZMath.h"
#include "RavZ/foundation/RavZSemaphoreXSpin.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

// Channel c of 48-bit pixel x as an unsigned value. rows points at the centre row, so dy may be
// negative, and x may lie in the margin left of column 0; the copy through memcpy asks no
// alignment of the line.
inline int64_t Sample(uint8_t** rows, int32_t dy, int32_t x, int c) {
  uint16_t v;
  std::memcpy(&v, rows[dy] + static_cast<ptrdiff_t>(x) * 6 + 2 * c, 2);
  return v;
}

// A detail is 20 times a difference of samples, so it can reach 20 x 65535 = 1310700; the clamp
// stops it at 32767, a difference of about 1638 levels.
inline int16_t FirstSaturate16(int64_t v) { return static_cast<int16_t>(std::clamp<int64_t>(v, -32768, 32767)); }

// Takes the factor 20 out again and shows 16 levels as one step around 128: a detail of 3200 is
// 160 levels and gives 138. The divisions truncate, so details within +-319 give 128.
inline uint8_t FirstMonitorByte(int64_t detail) { return static_cast<uint8_t>(std::clamp<int64_t>(detail / 20 / 16 + 128, 0, 255)); }

#if defined(__SSE2__)
constexpr int32_t kFirstTile = 256;  // pixels

// The details of pixels [begin, end) in SSE2 lanes, as FilterBGR48 computes
// them.  The samples of a line are words 3x + c, so every channel's window
// is the same sum of words 3 apart: per tile, the column sums of rows
// -1..1 (c3) and of rows -2..2 (c5) of every word, then for four words at
// once 21 x centre - (c5 at -3, 0, +3 and c3 at -6, +6), saturated to 16
// bits by the pack.  The records are then written pixel by pixel.
void FirstDetailsLanes(uint8_t* dst, uint8_t** rows, int32_t begin, int32_t end) {
  // Indexed by word, not by pixel: the + 4 holds two margin columns on each side of the tile, so
  // entry 0 is channel 0 of column x0 - 2.
  alignas(16) int32_t c3[(kFirstTile + 4) * 3];
  alignas(16) int32_t c5[(kFirstTile + 4) * 3];
  alignas(16) int16_t detail[kFirstTile * 3];
  const __m128i zero = _mm_setzero_si128();
  auto words = [&](int32_t dy, ptrdiff_t word) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(rows[dy] + word * 2));
  };
  auto word = [&](int32_t dy, ptrdiff_t w) {
    uint16_t v;
    std::memcpy(&v, rows[dy] + w * 2, 2);
    return int32_t{v};
  };
  for (int32_t x0 = begin; x0 < end; x0 += kFirstTile) {
    const int32_t n = std::min(kFirstTile, end - x0);
    // Column sums of the words of columns x0 - 2 .. x0 + n + 1 (the
    // window's margin): eight at a time, the rest one by one.
    const ptrdiff_t first = (static_cast<ptrdiff_t>(x0) - 2) * 3;
    const int32_t count = (n + 4) * 3;
    int32_t i = 0;
    // Stopping at whole blocks keeps the loads inside the right margin. A full tile has 780 words:
    // 97 blocks, and 4 words left for the scalar loop.
    for (; i + 8 <= count; i += 8) {
      const __m128i m1 = words(-1, first + i), m0 = words(0, first + i), p1 = words(1, first + i);
      const __m128i m2 = words(-2, first + i), p2 = words(2, first + i);
      // Samples are unsigned, so interleaving with zero widens them to 32 bits; a sum of three or
      // five would overflow 16.
      const __m128i lo3 = _mm_add_epi32(_mm_add_epi32(_mm_unpacklo_epi16(m1, zero), _mm_unpacklo_epi16(m0, zero)),
                                        _mm_unpacklo_epi16(p1, zero));
      const __m128i hi3 = _mm_add_epi32(_mm_add_epi32(_mm_unpackhi_epi16(m1, zero), _mm_unpackhi_epi16(m0, zero)),
                                        _mm_unpackhi_epi16(p1, zero));
      const __m128i lo5 = _mm_add_epi32(lo3, _mm_add_epi32(_mm_unpacklo_epi16(m2, zero), _mm_unpacklo_epi16(p2, zero)));
      const __m128i hi5 = _mm_add_epi32(hi3, _mm_add_epi32(_mm_unpackhi_epi16(m2, zero), _mm_unpackhi_epi16(p2, zero)));
      _mm_store_si128(reinterpret_cast<__m128i*>(c3 + i), lo3);
      _mm_store_si128(reinterpret_cast<__m128i*>(c3 + i + 4), hi3);
      _mm_store_si128(reinterpret_cast<__m128i*>(c5 + i), lo5);
      _mm_store_si128(reinterpret_cast<__m128i*>(c5 + i + 4), hi5);
    }
    for (; i < count; ++i) {
      c3[i] = word(-1, first + i) + word(0, first + i) + word(1, first + i);
      c5[i] = c3[i] + word(-2, first + i) + word(2, first + i);
    }
    // Word j of the tile (column x0 + j / 3) has its column sums at j + 6;
    // its window reaches j + 12, inside the sums for j < 3n.
    auto load = [](const int32_t* t, int32_t k) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(t + k)); };
    int32_t j = 0;
    for (; j + 8 <= n * 3; j += 8) {
      __m128i d[2];
      for (int h = 0; h < 2; ++h) {
        // The centre word of the four lanes. The farthest load, c3 from at + 6, ends at word j +
        // 4h + 15, which is at most 3n + 11, the last column sum of the tile.
        const int32_t at = j + 4 * h + 6;
        const __m128i window =
            _mm_add_epi32(_mm_add_epi32(_mm_add_epi32(load(c5, at - 3), load(c5, at)), load(c5, at + 3)),
                          _mm_add_epi32(load(c3, at - 6), load(c3, at + 6)));
        const __m128i centre = _mm_unpacklo_epi16(words(0, first + at), zero);
        // 21 x centre as 16 + 4 + 1 times, because SSE2 has no 32-bit low multiply.
        const __m128i c21 = _mm_add_epi32(_mm_add_epi32(_mm_slli_epi32(centre, 4), _mm_slli_epi32(centre, 2)), centre);
        d[h] = _mm_sub_epi32(c21, window);
      }
      // No value here exceeds 21 x 65535 = 1376235, so the 32-bit lanes cannot overflow and the
      // pack clamps just as FirstSaturate16 does in the scalar tail.
      _mm_store_si128(reinterpret_cast<__m128i*>(detail + j), _mm_packs_epi32(d[0], d[1]));
    }
    // Only a short last tile gets here: a full one has 768 words, a multiple of 8.
    for (; j < n * 3; ++j) {
      const int32_t at = j + 6;
      const int64_t window = int64_t{c5[at - 3]} + c5[at] + c5[at + 3] + c3[at - 6] + c3[at + 6];
      detail[j] = FirstSaturate16(21 * int64_t{word(0, first + at)} - window);
    }
    // A record is 12 bytes, three samples and then three details; the stride must agree with
    // _RAVESHARPDIFFPIXEL, which the scalar forms write.
    uint8_t* out = dst + static_cast<ptrdiff_t>(x0) * 12;
    for (int32_t p = 0; p < n; ++p) {
      std::memcpy(out + p * 12, rows[0] + (static_cast<ptrdiff_t>(x0) + p) * 6, 6);
      std::memcpy(out + p * 12 + 6, detail + p * 3, 6);
    }
  }
}
#endif

// A function-local static: built at the first call, then shared by all lines and chunks.
RavYPerformanceProfiler& FirstProfiler() {
  static RavYPerformanceProfiler p("RavEISFilterSmartSharp3First::FilteringLine() : 処理時間");
  return p;
}

}  // namespace

// A source of another format is refused before the base sees it, so the present source stays; null
// is passed on.
int16_t RavEISFilterSmartSharp3First::SetSourceRaw(RavEImageServer* source) {
  if (source) {
    const int32_t f = source->GetPixelFormat();
    if (f != 48 && f != RAVE_PIXEL_GAUSS48) return -1;
  }
  return RavEImageServerFilter::SetSourceRaw(source);
}

// Besides the margins, this derives m_k1 and m_k2 for FilterGauss, so it has to run again before
// filtering whenever the source's kernels or m_smooth change.
int16_t RavEISFilterSmartSharp3First::GetKernelSize(int32_t* kx, int32_t* ky, int32_t /*width*/) {
  *kx = *ky = 2;
  if (GetSourcePixelFormat() != RAVE_PIXEL_GAUSS48) return 0;
  // Without smoothing FilterGauss reads the centre pixel alone, so no margin is needed.
  if (!m_smooth) *kx = *ky = 0;
  // Neutral factors, which stay in place if a check below fails: with them the unsmoothed detail
  // is simply 20 x (sample - filtered).
  m_k1 = 256;
  m_k2 = 0;
  // The source must be the vertical pre-pass behind the horizontal one.
  RavEISFilterGaussianPreprocess* vertical = RavEISFilterGaussianPreprocess::DownCast(GetSource());
  if (!vertical || vertical->GetDirection() != 1) return -1;
  RavEISFilterGaussianPreprocess* horizontal = RavEISFilterGaussianPreprocess::DownCast(vertical->GetSource());
  if (!horizontal || horizontal->GetDirection() != 0) return -1;
  RavZFilterObject1D kh, kv;
  if (horizontal->GetKernel(&kh, nullptr) != 0 || vertical->GetKernel(&kv, nullptr) != 0) return -1;
  RavZFilterObject2D kernel;
  // The sum is a divisor below, so a kernel whose taps sum to zero or less is refused.
  if (RavZFilterObject2D::MakeOuterProduct(&kernel, kh, kv) != 0 || kernel.GetSum() <= 0) return -1;
  int32_t cx = 0, cy = 0;
  double x = 0;
  if (!m_smooth) {
    kernel.GetCentre(&cx, &cy);
    // x is the share of the centre sample in its own filtered value: filtered = x * sample + (1 -
    // x) * mean of the surroundings.
    x = static_cast<double>(kernel.GetTap(cx, cy)) / kernel.GetSum();
  } else {
    static constexpr int32_t kBinomial[9] = {1, 2, 1, 2, 4, 2, 1, 2, 1};
    RavZFilterObject2D binomial, smoothed;
    if (binomial.SetTaps(kBinomial, 3, 3, 1, 1) != 0) return -1;
    if (RavZFilterObject2D::MakeConvolution(&smoothed, binomial, kernel) != 0 || smoothed.GetSum() <= 0) return -1;
    smoothed.GetCentre(&cx, &cy);
    // Here the share is taken relative to the binomial's own centre weight 4/16, so that
    // subtracting x times the smoothed samples cancels the centre sample exactly. A centre share
    // of 0.125 gives x = 0.5.
    x = (static_cast<double>(smoothed.GetTap(cx, cy)) / smoothed.GetSum()) / (4.0 / 16.0);
  }
  // At x = 1, as with a single-tap kernel, the filtered value holds nothing of the surroundings
  // and the division below would be by zero.
  if (std::fabs(1.0 - x) <= RAVZ_TOLERANCE) return -1;
  // In 1/256 units k1 is 1 / (1 - x) and k2 is x / (1 - x): x = 0.5 gives 512 and 256. Taking k2
  // from the rounded k1 keeps k1 - k2 at exactly 256, so a flat area still has detail 0.
  m_k1 = RavZRound(256.0 / (1.0 - x));
  m_k2 = m_k1 - 256;
  return 0;
}

int16_t RavEISFilterSmartSharp3First::GetCacheManKey(RavZCacheManKey* key, RavZCacheManKey* key2, RavZRect* rect) {
  const int16_t st = GetSourceCacheManKey(key, key2, rect);
  if (st != 0 || !key) return st;
  // m_k1 and m_k2 are not part of the key: they follow from m_smooth and the source's kernels, so
  // the source's key must tell those kernels apart.
  RavZCacheManKey local;
  local.AddInt32(RAVE_CLASSID_SMARTSHARP3_FIRST);
  local.AddFlag(m_smooth != 0);
  RavEAddStageKey(key, key2, rect, local, 2, 2);
  return 0;
}

void RavEISFilterSmartSharp3First::FilterBGR48(uint8_t* dst, uint8_t** rows, int32_t begin, int32_t end,
                                               _RAVZPIXEL32* aux) {
  auto* out = reinterpret_cast<_RAVESHARPDIFFPIXEL*>(dst);
  // Running sums along the line: rows -1..1 over five columns, rows -2 and
  // +2 over three.
  auto col3 = [&](int32_t x, int c) { return Sample(rows, -1, x, c) + Sample(rows, 0, x, c) + Sample(rows, 1, x, c); };
  auto col2 = [&](int32_t x, int c) { return Sample(rows, -2, x, c) + Sample(rows, 2, x, c); };
  int64_t s3[3] = {0, 0, 0}, s2[3] = {0, 0, 0};
  // Summed afresh at begin, so a chunk depends on no other and the split of a line does not change
  // its result.
  for (int c = 0; c < 3; ++c) {
    for (int32_t x = begin - 2; x <= begin + 2; ++x) s3[c] += col3(x, c);
    for (int32_t x = begin - 1; x <= begin + 1; ++x) s2[c] += col2(x, c);
  }
  for (int32_t x = begin; x < end; ++x) {
    if (x > begin) {
      for (int c = 0; c < 3; ++c) {
        // Each step adds the column entering on the right and drops the one leaving on the left;
        // the sums are integers, so no error builds up along the line.
        s3[c] += col3(x + 2, c) - col3(x - 3, c);
        s2[c] += col2(x + 1, c) - col2(x - 2, c);
      }
    }
    // Each value is stored by itself: a copy of a just-written local
    // record would wait for its six stores.
    uint8_t* o = reinterpret_cast<uint8_t*>(&out[x]);
    for (int c = 0; c < 3; ++c) {
      const int64_t centre = Sample(rows, 0, x, c);
      const auto sample = static_cast<uint16_t>(centre);
      // The window includes the centre, so this is 20 x centre minus its 20 neighbours: 1000 among
      // 990s gives 21000 - 20800 = 200, 20 times the difference of 10.
      const int16_t detail = FirstSaturate16(21 * centre - (s3[c] + s2[c]));
      std::memcpy(o + 2 * c, &sample, 2);
      std::memcpy(o + 6 + 2 * c, &detail, 2);
      if (aux) aux[x].ch[c] = FirstMonitorByte(detail);
    }
    if (aux) aux[x].ch[3] = 255;
  }
}

void RavEISFilterSmartSharp3First::FilterGauss(uint8_t* dst, uint8_t** rows, int32_t begin, int32_t end) {
  auto* out = reinterpret_cast<_RAVESHARPDIFFPIXEL*>(dst);
  auto pixel = [&](int32_t dy, int32_t x) {
    _RAVEGAUSSPIXEL48 p;
    std::memcpy(&p, rows[dy] + static_cast<ptrdiff_t>(x) * static_cast<ptrdiff_t>(sizeof(p)), sizeof(p));
    return p;
  };
  // The products of the filtered values with k1 and k2 need 64 bits with a
  // deconvolution kernel, whose k1 can be large or negative.
  const int64_t k1 = m_k1, k2 = m_k2;
  for (int32_t x = begin; x < end; ++x) {
    const _RAVEGAUSSPIXEL48 centre = pixel(0, x);
    _RAVESHARPDIFFPIXEL o;
    std::memcpy(o.sample, centre.sample, 6);
    if (!m_smooth) {
      for (int c = 0; c < 3; ++c) {
        const int64_t s = centre.filtered[c], v = centre.sample[c];
        // 20 x (sample - mean of the surroundings), with the mean solved from the filtered value.
        // For x = 0.5, sample 1000 and filtered 900, (20000 * 512 - 18000 * 512) / 256 = 4000,
        // which is 20 x (1000 - 800).
        o.detail[c] = FirstSaturate16(RavESatSub64(RavESatMul64(v * 20, k2 + 256), RavESatMul64(s * 20, k1)) / 256);
      }
    } else {
      static constexpr int64_t kWeight[3][3] = {{1, 2, 1}, {2, 4, 2}, {1, 2, 1}};
      int64_t b[3] = {0, 0, 0}, w[3] = {0, 0, 0};
      for (int32_t dy = -1; dy <= 1; ++dy) {
        for (int32_t dx = -1; dx <= 1; ++dx) {
          const _RAVEGAUSSPIXEL48 p = pixel(dy, x + dx);
          for (int c = 0; c < 3; ++c) {
            b[c] += kWeight[dy + 1][dx + 1] * p.filtered[c];
            w[c] += kWeight[dy + 1][dx + 1] * p.sample[c];
          }
        }
      }
      for (int c = 0; c < 3; ++c) {
        const int64_t B = b[c] / 16, O = w[c] / 16;
        // The surroundings' mean, already times 20, with the centre's share taken out. For k1 =
        // 512, k2 = 256, B = 900 and O = 1000 it is 36000 - 20000 = 16000, a mean of 800.
        const int64_t mean = RavESatSub64(RavESatMul64(B * 20, k1), RavESatMul64(O * 20, k2)) / 256;
        o.detail[c] = FirstSaturate16(RavESatSub64(20 * int64_t{centre.sample[c]}, mean));
      }
    }
    std::memcpy(&out[x], &o, sizeof(o));
  }
}

int16_t RavEISFilterSmartSharp3First::FilteringLine(uint8_t* dst, uint8_t** rows, int32_t count,
                                                    _RAVZPIXEL32* aux, int32_t chunk, int32_t chunks,
                                                    const RavELinePosition& /*pos*/) {
  if (!dst) return 0;
  int32_t begin = 0, end = 0;
  // Columns stay absolute: a chunk writes just the records [begin, end) of the shared output line.
  RavEChunkColumns(chunk, chunks, count, &begin, &end);
  RavYPerformanceScope scope;
  scope.Begin(&FirstProfiler(), end - begin);
  switch (GetSourcePixelFormat()) {
    case 48:
#if defined(__SSE2__)
      // The lanes write no monitor pixels, so a request for aux takes the scalar form, whose
      // records are the same.
      if (!aux && RavZSemaphoreXUseSSE2()) {
        FirstDetailsLanes(dst, rows, begin, end);
        break;
      }
#endif
      FilterBGR48(dst, rows, begin, end, aux);
      break;
    case RAVE_PIXEL_GAUSS48:
      FilterGauss(dst, rows, begin, end);
      break;
    default:
      return -1;
  }
  scope.Stop();
  return 0;
}
