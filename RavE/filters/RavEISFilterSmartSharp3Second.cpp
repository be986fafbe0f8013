// Smart sharpening, second pass: limiting of isolated detail peaks.
#include "RavE/filters/RavEISFilterSmartSharp3Second.h"

#include <algorithm>
#include <cstring>

#include "RavE/pipeline/RavEStageHelpers.h"
#include "RavY/RavYPerformanceProfiler.h"
#include "RavZ/foundation/RavZMath.h"
#include "RavZ/foundation/RavZSemaphoreXSpin.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__SSE2__) && defined(__GNUC__)
#include <immintrin.h>
// The limiting also has an AVX2 form (eight pixels at once), compiled for
// that target and chosen at run time.
#define RAVE_SECOND_WIDE 1
// Marks a function for AVX2 code while the rest of the file keeps the baseline target, so calls to
// such functions must stay behind the run-time check in FilteringLine.
#define RAVE_SECOND_AVX2 __attribute__((target("avx2")))
#endif

namespace {

inline int16_t SecondSaturate16(int64_t v) { return static_cast<int16_t>(std::clamp<int64_t>(v, -32768, 32767)); }

// A function-local static is built on first use and its initialization is thread-safe, so parallel
// chunks can share this one profiler.
RavYPerformanceProfiler& SecondProfiler() {
  static RavYPerformanceProfiler p("RavEISFilterSmartSharp3Second::FilteringLine() : 処理時間");
  return p;
}

// The limiting of one pixel's three details (the plain form).
void SecondLimitPixel(uint8_t* const* rows, int32_t x, int64_t T, int64_t A, _RAVESHARPLIMITPIXEL* out) {
  // Reads one detail word: pixels are 12 bytes and the details start at byte 6, so px = 5, c = 1
  // reads bytes 68 and 69. rows points at the centre line's entry, so rows[-1] and rows[1] must be
  // valid, as must pixels x - 1 and x + 1.
  auto detail = [&](int32_t dy, int32_t px, int c) {
    int16_t v;
    std::memcpy(&v, rows[dy] + static_cast<ptrdiff_t>(px) * 12 + 6 + 2 * c, 2);
    return int64_t{v};
  };
  // The record is filled locally and copied out whole, because out steps by 18 bytes and promises
  // no particular alignment.
  _RAVESHARPLIMITPIXEL o;
  std::memcpy(o.sample, rows[0] + static_cast<ptrdiff_t>(x) * 12, 6);
  for (int c = 0; c < 3; ++c) {
    const int64_t D = detail(0, x, c);
    int64_t L = D, R = 0;
    // A detail within the threshold passes unchanged with no reversal mark. T can be negative, and
    // then even a detail of 0 goes through the limiting.
    if (std::abs(D) > T) {
      // The second highest and second lowest of the eight neighbours.
      int64_t h1 = INT64_MIN, h2 = INT64_MIN, l1 = INT64_MAX, l2 = INT64_MAX;
      for (int32_t dy = -1; dy <= 1; ++dy) {
        for (int32_t dx = -1; dx <= 1; ++dx) {
          if (dy == 0 && dx == 0) continue;
          const int64_t v = detail(dy, x + dx, c);
          // Duplicates count separately: with neighbours 90 and 90 the second fails v > h1 but
          // passes v > h2, so both h1 and h2 become 90.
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
        // With h2 = 300 and A = 100, D = 350 is clipped to 300, D = 500 folds to 600 - 500 + 100 =
        // 200, and D = 900 folds to -200. At D = 400 the fold gives 300 as well, so the two cases
        // join without a step. The bound -D keeps the result no larger in size than the detail
        // itself.
        if (D > h2) L = D - h2 < A ? h2 : std::max(-D, RavESatAdd64(2 * h2 - D, A));
      } else {
        // The mirror case, which also takes D = 0. Plain clipping can already change the sign
        // here: D = -50, l2 = 10 and A = 100 give L = 10.
        if (D < l2) L = l2 - D < A ? l2 : std::min(-D, RavESatAdd64(2 * l2 - D, -A));
      }
      // Holds the opposite of the limited value where the sign turned: D = 900 limited to -200
      // gives R = 200. D = 0 is grouped with the negative details, as in the branch above.
      if ((D > 0 && L < 0) || (D <= 0 && L > 0)) R = -L;
    }
    // L can reach 32768 when D is -32768, one more than 16 bits hold, hence the saturation. L and
    // R are saturated separately.
    o.limited[c] = SecondSaturate16(L);
    o.reversal[c] = SecondSaturate16(R);
  }
  std::memcpy(out, &o, sizeof(o));
}

#if defined(__SSE2__)
// SSE2 has no blend instruction, so the choice is made bit by bit. Each mask lane must be all ones
// or all zeros, as the compare instructions deliver it.
inline __m128i SecondSelect(__m128i mask, __m128i a, __m128i b) {
  return _mm_or_si128(_mm_and_si128(mask, a), _mm_andnot_si128(mask, b));
}
// SSE2 offers no 32-bit signed minimum or maximum, so both are built from a compare and a select.
inline __m128i SecondMax32(__m128i a, __m128i b) { return SecondSelect(_mm_cmpgt_epi32(a, b), a, b); }
inline __m128i SecondMin32(__m128i a, __m128i b) { return SecondSelect(_mm_cmplt_epi32(a, b), a, b); }
// Each word is doubled into both halves of a 32-bit lane, and the arithmetic shift then keeps the
// upper copy with its sign: -2 becomes 0xFFFEFFFE and, shifted by 16, -2 again.
inline __m128i SecondWiden(__m128i v, bool high) {
  const __m128i w = high ? _mm_unpackhi_epi16(v, v) : _mm_unpacklo_epi16(v, v);
  return _mm_srai_epi32(w, 16);
}

// The limiting of four 32-bit lanes: details D, second highest h2, second
// lowest l2; t and a the threshold and allowance (clamped so that every sum
// stays in 32 bits without changing a comparison).  L and R as the plain form
// computes them before the 16-bit saturation.
inline void SecondLimitLanes(__m128i D, __m128i h2, __m128i l2, __m128i t, __m128i a, __m128i* L, __m128i* R) {
  const __m128i zero = _mm_setzero_si128();
  // The absolute value without a branch: for D = -5 the sign is -1, the exclusive or gives 4 and
  // subtracting -1 gives 5. D comes from 16 bits, so even -32768 has a 32-bit absolute value.
  const __m128i sign = _mm_srai_epi32(D, 31);
  const __m128i absD = _mm_sub_epi32(_mm_xor_si128(D, sign), sign);
  const __m128i active = _mm_cmpgt_epi32(absD, t);
  const __m128i negD = _mm_sub_epi32(zero, D);
  // Lanes cannot branch, so the results for both signs are computed in full and the masks pick one
  // per lane at the end.
  const __m128i positive = _mm_cmpgt_epi32(D, zero);
  // D > 0: above the second highest.
  const __m128i overHigh = _mm_cmpgt_epi32(D, h2);
  const __m128i nearHigh = _mm_cmplt_epi32(_mm_sub_epi32(D, h2), a);
  const __m128i foldHigh = SecondMax32(negD, _mm_add_epi32(_mm_sub_epi32(_mm_add_epi32(h2, h2), D), a));
  const __m128i limitHigh = SecondSelect(overHigh, SecondSelect(nearHigh, h2, foldHigh), D);
  // D <= 0: below the second lowest.
  const __m128i underLow = _mm_cmplt_epi32(D, l2);
  const __m128i nearLow = _mm_cmplt_epi32(_mm_sub_epi32(l2, D), a);
  const __m128i foldLow = SecondMin32(negD, _mm_sub_epi32(_mm_sub_epi32(_mm_add_epi32(l2, l2), D), a));
  const __m128i limitLow = SecondSelect(underLow, SecondSelect(nearLow, l2, foldLow), D);
  const __m128i limited = SecondSelect(active, SecondSelect(positive, limitHigh, limitLow), D);
  const __m128i turned = SecondSelect(positive, _mm_cmplt_epi32(limited, zero), _mm_cmpgt_epi32(limited, zero));
  *L = limited;
  *R = _mm_and_si128(_mm_and_si128(active, turned), _mm_sub_epi32(zero, limited));
}

// Pixels [x, x + 4) of the line; the neighbours' pixels x - 1 and x + 4 are
// read whole (details and samples).  The details of a pixel are its words
// 3 to 5 of 6: each vector of eight words is limited lane by lane against
// the same words of the neighbouring pixels (6 words apart), and only the
// detail lanes are kept.
void SecondLimitFour(uint8_t* const* rows, int32_t x, __m128i t, __m128i a, uint8_t* out) {
  // Three vectors of eight words hold the 24 words of four pixels. They are stored back to back
  // because a pixel can straddle two vectors: the details of pixel 2 are words 15 to 17, and word
  // 16 starts the third vector.
  alignas(16) int16_t limited[24];
  alignas(16) int16_t reversal[24];
  const ptrdiff_t base = static_cast<ptrdiff_t>(x) * 12;
  for (int k = 0; k < 3; ++k) {
    const ptrdiff_t at = base + 16 * k;
    auto load = [&](int32_t dy, ptrdiff_t offset) {
      return _mm_loadu_si128(reinterpret_cast<const __m128i*>(rows[dy] + at + offset));
    };
    const __m128i D = load(0, 0);
    const __m128i n[8] = {load(-1, -12), load(-1, 0),  load(-1, 12), load(0, -12),
                          load(0, 12),   load(1, -12), load(1, 0),   load(1, 12)};
    // The INT16_MIN and INT16_MAX starts are neutral: any neighbour replaces them or equals them.
    __m128i h1 = n[0], h2 = _mm_set1_epi16(INT16_MIN), l1 = n[0], l2 = _mm_set1_epi16(INT16_MAX);
    for (int i = 1; i < 8; ++i) {
      // h2 must be updated before h1, since it needs the old maximum. With h1 = 7 and h2 = 3, a
      // neighbour of 9 gives h2 = 7 and then h1 = 9, while a neighbour of 5 gives h2 = 5. The lows
      // work the same way.
      h2 = _mm_max_epi16(h2, _mm_min_epi16(h1, n[i]));
      h1 = _mm_max_epi16(h1, n[i]);
      l2 = _mm_min_epi16(l2, _mm_max_epi16(l1, n[i]));
      l1 = _mm_min_epi16(l1, n[i]);
    }
    __m128i L0, R0, L1, R1;
    SecondLimitLanes(SecondWiden(D, false), SecondWiden(h2, false), SecondWiden(l2, false), t, a, &L0, &R0);
    SecondLimitLanes(SecondWiden(D, true), SecondWiden(h2, true), SecondWiden(l2, true), t, a, &L1, &R1);
    // The signed pack saturates to 16 bits, matching SecondSaturate16 in the plain form, and joins
    // the low and high halves back in word order.
    _mm_store_si128(reinterpret_cast<__m128i*>(limited + 8 * k), _mm_packs_epi32(L0, L1));
    _mm_store_si128(reinterpret_cast<__m128i*>(reversal + 8 * k), _mm_packs_epi32(R0, R1));
  }
  for (int p = 0; p < 4; ++p) {
    uint8_t* o = out + static_cast<ptrdiff_t>(p) * 18;
    // The samples come straight from the source line, because the sample words in limited went
    // through the detail arithmetic and mean nothing.
    std::memcpy(o, rows[0] + base + 12 * p, 6);
    std::memcpy(o + 6, limited + 6 * p + 3, 6);
    std::memcpy(o + 12, reversal + 6 * p + 3, 6);
  }
}
#endif

#if defined(RAVE_SECOND_WIDE)
// The blend takes its second operand where the mask is set, so b is passed first to keep the
// argument order of SecondSelect.
RAVE_SECOND_AVX2 inline __m256i SecondWideSelect(__m256i mask, __m256i a, __m256i b) {
  return _mm256_blendv_epi8(b, a, mask);
}

// SecondLimitLanes in eight lanes (the same comparisons and sums).
RAVE_SECOND_AVX2 inline void SecondWideLimit(__m256i D, __m256i h2, __m256i l2, __m256i t, __m256i a, __m256i* L,
                                             __m256i* R) {
  const __m256i zero = _mm256_setzero_si256();
  const __m256i active = _mm256_cmpgt_epi32(_mm256_abs_epi32(D), t);
  const __m256i negD = _mm256_sub_epi32(zero, D);
  const __m256i positive = _mm256_cmpgt_epi32(D, zero);
  const __m256i overHigh = _mm256_cmpgt_epi32(D, h2);
  // AVX2 has only equal and greater-than compares for 32-bit lanes, so D - h2 < a is written with
  // its operands swapped. The other less-than tests follow the same pattern.
  const __m256i nearHigh = _mm256_cmpgt_epi32(a, _mm256_sub_epi32(D, h2));
  const __m256i foldHigh = _mm256_max_epi32(negD, _mm256_add_epi32(_mm256_sub_epi32(_mm256_add_epi32(h2, h2), D), a));
  const __m256i limitHigh = SecondWideSelect(overHigh, SecondWideSelect(nearHigh, h2, foldHigh), D);
  const __m256i underLow = _mm256_cmpgt_epi32(l2, D);
  const __m256i nearLow = _mm256_cmpgt_epi32(a, _mm256_sub_epi32(l2, D));
  const __m256i foldLow = _mm256_min_epi32(negD, _mm256_sub_epi32(_mm256_sub_epi32(_mm256_add_epi32(l2, l2), D), a));
  const __m256i limitLow = SecondWideSelect(underLow, SecondWideSelect(nearLow, l2, foldLow), D);
  const __m256i limited = SecondWideSelect(active, SecondWideSelect(positive, limitHigh, limitLow), D);
  const __m256i turned =
      SecondWideSelect(positive, _mm256_cmpgt_epi32(zero, limited), _mm256_cmpgt_epi32(limited, zero));
  *L = limited;
  *R = _mm256_and_si256(_mm256_and_si256(active, turned), _mm256_sub_epi32(zero, limited));
}

// Words of the 16-bit lanes as 32-bit lanes: the low (high) four of each
// 128-bit half; the pack of the two gives the words back in their order.
RAVE_SECOND_AVX2 inline __m256i SecondWideWiden(__m256i v, bool high) {
  return _mm256_srai_epi32(high ? _mm256_unpackhi_epi16(v, v) : _mm256_unpacklo_epi16(v, v), 16);
}

RAVE_SECOND_AVX2 inline __m256i SecondWideLoad(const uint8_t* p) {
  return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
}

// SecondLimitFour for pixels [x, x + 8): pixels x - 1 and x + 8 are read
// whole.
RAVE_SECOND_AVX2 void SecondLimitEight(uint8_t* const* rows, int32_t x, int32_t tv, int32_t av, uint8_t* out) {
  alignas(32) int16_t limited[48];
  alignas(32) int16_t reversal[48];
  const __m256i t = _mm256_set1_epi32(tv), a = _mm256_set1_epi32(av);
  const ptrdiff_t base = static_cast<ptrdiff_t>(x) * 12;
  for (int k = 0; k < 3; ++k) {
    // Three 32-byte vectors cover the 96 bytes of eight pixels.
    const ptrdiff_t at = base + 32 * k;
    const __m256i D = SecondWideLoad(rows[0] + at);
    const __m256i n[8] = {SecondWideLoad(rows[-1] + at - 12), SecondWideLoad(rows[-1] + at),
                          SecondWideLoad(rows[-1] + at + 12), SecondWideLoad(rows[0] + at - 12),
                          SecondWideLoad(rows[0] + at + 12),  SecondWideLoad(rows[1] + at - 12),
                          SecondWideLoad(rows[1] + at),       SecondWideLoad(rows[1] + at + 12)};
    __m256i h1 = n[0], h2 = _mm256_set1_epi16(INT16_MIN), l1 = n[0], l2 = _mm256_set1_epi16(INT16_MAX);
    for (int i = 1; i < 8; ++i) {
      // As in SecondLimitFour, the second-ranked values are updated while h1 and l1 still hold the
      // previous extremes.
      h2 = _mm256_max_epi16(h2, _mm256_min_epi16(h1, n[i]));
      h1 = _mm256_max_epi16(h1, n[i]);
      l2 = _mm256_min_epi16(l2, _mm256_max_epi16(l1, n[i]));
      l1 = _mm256_min_epi16(l1, n[i]);
    }
    __m256i L0, R0, L1, R1;
    SecondWideLimit(SecondWideWiden(D, false), SecondWideWiden(h2, false), SecondWideWiden(l2, false), t, a, &L0, &R0);
    SecondWideLimit(SecondWideWiden(D, true), SecondWideWiden(h2, true), SecondWideWiden(l2, true), t, a, &L1, &R1);
    _mm256_store_si256(reinterpret_cast<__m256i*>(limited + 16 * k), _mm256_packs_epi32(L0, L1));
    _mm256_store_si256(reinterpret_cast<__m256i*>(reversal + 16 * k), _mm256_packs_epi32(R0, R1));
  }
  for (int p = 0; p < 8; ++p) {
    uint8_t* o = out + static_cast<ptrdiff_t>(p) * 18;
    std::memcpy(o, rows[0] + base + 12 * p, 6);
    std::memcpy(o + 6, limited + 6 * p + 3, 6);
    std::memcpy(o + 12, reversal + 6 * p + 3, 6);
  }
}
#endif

}  // namespace

int16_t RavEISFilterSmartSharp3Second::SetSourceRaw(RavEImageServer* source) {
  if (source && source->GetPixelFormat() != RAVE_PIXEL_SHARPDIFF) return -1;
  return RavEImageServerFilter::SetSourceRaw(source);
}

// A null record stores -1, the mark that makes GetKernelSize take the level from the channel
// information. The mean is an integer division: 4095, 4095 and 4096 give 4095.
int16_t RavEISFilterSmartSharp3Second::SetChannelLevel(const RavZChannelInfo* levels) {
  m_level = levels ? (int32_t{levels->ch[0]} + levels->ch[1] + levels->ch[2]) / 3 : -1;
  return 0;
}

// The margins of 1 provide the lines and pixels around each detail that the limiting reads. The
// level has to be settled before FilteringLine scales its limits by it.
int16_t RavEISFilterSmartSharp3Second::GetKernelSize(int32_t* kx, int32_t* ky, int32_t /*width*/) {
  *kx = *ky = 1;
  // Only a negative level counts as unset; a level of 0 is kept.
  if (m_level < 0) {
    RavZChannelInfo ci;
    GetChannelInfo(&ci);
    m_level = (int32_t{ci.ch[0]} + ci.ch[1] + ci.ch[2]) / 3;
  }
  return 0;
}

// The source's key is extended by this stage's class and its two limits, so changing either limit
// gives another key. The margins passed along match GetKernelSize.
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

int16_t RavEISFilterSmartSharp3Second::FilteringLine(uint8_t* dst, uint8_t** rows, int32_t count, _RAVZPIXEL32* /*aux*/,
                                                     int32_t chunk, int32_t chunks, const RavELinePosition& /*pos*/) {
  if (!dst) return 0;
  if (GetSourcePixelFormat() != RAVE_PIXEL_SHARPDIFF) return -1;
  int32_t begin = 0, end = 0;
  RavEChunkColumns(chunk, chunks, count, &begin, &end);
  RavYPerformanceScope scope;
  scope.Begin(&SecondProfiler(), end - begin);
  const int64_t M = m_level;
  // The factor 20 brings the threshold to the scale of the details: a level of 4096 and a
  // threshold of 10 give T = 200.
  const int64_t T = RavZFloorEps(static_cast<double>(M) * m_threshold * 20.0 / 4096.0);
  // The products come before the division to keep precision: p = 3 and M = 1000 give 60000 / 4096
  // = 14, whereas dividing p x M first would leave 0.
  const int64_t A = RavESatMul64(RavESatMul64(m_allowance, M), 20) / 4096;
  auto* out = reinterpret_cast<_RAVESHARPLIMITPIXEL*>(dst);
  // x runs on through the loops below, each taking up where the wider one stopped. Output is
  // indexed by the column in the whole line, so a chunk writes just its own range.
  int32_t x = begin;
#if defined(__SSE2__)
  if (RavZSemaphoreXUseSSE2()) {
    // A detail is 16 bits: a threshold outside -1..32768 and an allowance
    // outside +-2^18 decide every comparison as the clamped values do.
    const auto tv = static_cast<int32_t>(std::clamp<int64_t>(T, -1, 32768));
    // D - h2 is at most 65535, so an allowance of 2^18 always clips, and one of -2^18 always folds
    // as far as -D. Larger values would change nothing but could overflow the 32-bit sums.
    const auto av = static_cast<int32_t>(std::clamp<int64_t>(A, -(1 << 18), 1 << 18));
#if defined(RAVE_SECOND_WIDE)
    // The condition x + 8 <= end keeps the reads within pixel end, the same right-hand neighbour
    // the plain form needs for the last column. At most seven pixels remain.
    if (RavZSemaphoreXUseAVX2())
      for (; x + 8 <= end; x += 8) SecondLimitEight(rows, x, tv, av, reinterpret_cast<uint8_t*>(&out[x]));
#endif
    const __m128i t = _mm_set1_epi32(tv);
    const __m128i a = _mm_set1_epi32(av);
    for (; x + 4 <= end; x += 4) SecondLimitFour(rows, x, t, a, reinterpret_cast<uint8_t*>(&out[x]));
  }
#endif
  // Handles the last pixels of the chunk, or all of them without SSE2, using the unclamped limits.
  for (; x < end; ++x) SecondLimitPixel(rows, x, T, A, &out[x]);
  scope.Stop();
  return 0;
}
