// Vector forms of the plain chroma passes (see the header).
#include "RavE/preprocess/RavECromaNRLanes.h"

#include <cstddef>
#include <cstring>
#include <initializer_list>

#include "RavZ/foundation/RavZSemaphoreXSpin.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__SSE2__) && defined(__GNUC__)
#include <immintrin.h>
// Both passes also have AVX2 forms (eight pixels side by side), compiled
// for that target and chosen at run time; they leave the last pixels of a
// line (fewer than eight) to the SSE2 forms.
#define RAVE_CROMA_WIDE 1
#define RAVE_CROMA_AVX2 __attribute__((target("avx2")))
#endif

#if defined(__SSE2__)
namespace {

constexpr int32_t kCromaLanesMaxRadius = 36;
// Pixels transposed at a time by the horizontal pass.
constexpr int32_t kCromaLanesBlock = 64;

inline __m128i CromaLanesAbs(__m128i v) {
  const __m128i sign = _mm_srai_epi32(v, 31);
  return _mm_sub_epi32(_mm_xor_si128(v, sign), sign);
}

inline __m128i CromaLanesSelect(__m128i mask, __m128i a, __m128i b) {
  return _mm_or_si128(_mm_and_si128(mask, a), _mm_andnot_si128(mask, b));
}

// A candidate v is taken into the sums S (and the count n) where its colour
// lies within the threshold t of the centre s: |v - s| summed over the
// channels below t.
inline void CromaLanesAccept(const __m128i v[3], const __m128i s[3], __m128i t, __m128i S[3], __m128i* n) {
  __m128i distance = CromaLanesAbs(_mm_sub_epi32(v[0], s[0]));
  distance = _mm_add_epi32(distance, CromaLanesAbs(_mm_sub_epi32(v[1], s[1])));
  distance = _mm_add_epi32(distance, CromaLanesAbs(_mm_sub_epi32(v[2], s[2])));
  const __m128i taken = _mm_cmplt_epi32(distance, t);
  for (int c = 0; c < 3; ++c) S[c] = _mm_add_epi32(S[c], _mm_and_si128(taken, v[c]));
  *n = _mm_sub_epi32(*n, taken);
}

// Lanes 0 and 1 (high: 2 and 3) of v as doubles.
inline __m128d CromaLanesLow(__m128i v) { return _mm_cvtepi32_pd(v); }
inline __m128d CromaLanesHigh(__m128i v) { return _mm_cvtepi32_pd(_mm_shuffle_epi32(v, _MM_SHUFFLE(1, 0, 3, 2))); }
inline __m128i CromaLanesJoin(__m128i low, __m128i high) { return _mm_unpacklo_epi64(low, high); }

// floor(k x 16384 / d) for two lanes.  The numerator is below 2^32 and d
// (64 to 4 x 73 x 65535) below 2^25, so the quotient is below 2^26: a true
// quotient just under an integer n lies at least 1 / d > 2^-25 below it,
// more than half a step of a double near n (2^-27), and the rounded
// division never reaches n.  Truncating it is the integer division.
inline __m128d CromaLanesScale(__m128d k, __m128d d) {
  const __m128d numerator = _mm_mul_pd(k, _mm_set1_pd(16384.0));
  return _mm_cvtepi32_pd(_mm_cvttpd_epi32(_mm_div_pd(numerator, d)));
}

// sign(diff) x ((|diff| x m) >> 14), m as two pairs of doubles.
inline __m128i CromaLanesDifference(__m128i diff, __m128d mLow, __m128d mHigh) {
  const __m128i sign = _mm_srai_epi32(diff, 31);
  const __m128i magnitude = _mm_sub_epi32(_mm_xor_si128(diff, sign), sign);
  const __m128d unit = _mm_set1_pd(1.0 / 16384.0);
  const __m128i low = _mm_cvttpd_epi32(_mm_mul_pd(_mm_mul_pd(CromaLanesLow(magnitude), mLow), unit));
  const __m128i high = _mm_cvttpd_epi32(_mm_mul_pd(_mm_mul_pd(CromaLanesHigh(magnitude), mHigh), unit));
  const __m128i scaled = CromaLanesJoin(low, high);
  return _mm_sub_epi32(_mm_xor_si128(scaled, sign), sign);
}

inline __m128i CromaLanesClamp16(__m128i v) {
  const __m128i zero = _mm_setzero_si128();
  const __m128i top = _mm_set1_epi32(65535);
  v = _mm_and_si128(v, _mm_cmpgt_epi32(v, zero));
  return CromaLanesSelect(_mm_cmpgt_epi32(v, top), top, v);
}

// The reconstruction without the colour matrix: reference o, sums S of N
// values; out as 32-bit lanes held to 0..65535.
inline void CromaLanesReconstruct(const __m128i o[3], const __m128i S[3], __m128i N, __m128i out[3]) {
  const __m128i l = _mm_add_epi32(_mm_add_epi32(o[0], o[2]), _mm_add_epi32(o[1], o[1]));
  const __m128i floor64 = _mm_set1_epi32(64);
  const __m128i k = CromaLanesSelect(_mm_cmpgt_epi32(l, floor64), l, floor64);
  const __m128i sl = _mm_add_epi32(_mm_add_epi32(S[0], S[2]), _mm_add_epi32(S[1], S[1]));
  const __m128i least = _mm_slli_epi32(N, 6);
  const __m128i d = CromaLanesSelect(_mm_cmpgt_epi32(sl, least), sl, least);
  const __m128d mLow = CromaLanesScale(CromaLanesLow(k), CromaLanesLow(d));
  const __m128d mHigh = CromaLanesScale(CromaLanesHigh(k), CromaLanesHigh(d));
  const __m128i d1 = CromaLanesDifference(_mm_sub_epi32(S[0], S[1]), mLow, mHigh);
  const __m128i d2 = CromaLanesDifference(_mm_sub_epi32(S[2], S[1]), mLow, mHigh);
  // (l - d1 - d2) / 4, rounded toward zero.
  const __m128i x = _mm_sub_epi32(_mm_sub_epi32(l, d1), d2);
  const __m128i g = _mm_srai_epi32(_mm_add_epi32(x, _mm_and_si128(_mm_srai_epi32(x, 31), _mm_set1_epi32(3))), 2);
  out[0] = CromaLanesClamp16(_mm_add_epi32(d1, g));
  out[1] = CromaLanesClamp16(g);
  out[2] = CromaLanesClamp16(_mm_add_epi32(d2, g));
}

inline uint16_t CromaLanesWord(const uint8_t* p) {
  uint16_t v;
  std::memcpy(&v, p, 2);
  return v;
}

// Lane l of the three result colours as the 16-bit words at `to`.
template <int N>
inline void CromaLanesPutColours(uint8_t* to, const int32_t (&result)[3][N], int l) {
  for (int c = 0; c < 3; ++c) {
    const auto w = static_cast<uint16_t>(result[c][l]);
    std::memcpy(to + 2 * c, &w, 2);
  }
}

// The horizontal pass's output for the N records from `centre` on (pixel x
// on): a pixel without a threshold keeps its colours, the others take the
// result; the threshold word follows either way.
template <int N>
inline void CromaLanesPutHorizontal(const uint8_t* centre, uint8_t* dst, int32_t x, const int32_t (&result)[3][N]) {
  for (int p = 0; p < N; ++p) {
    const uint8_t* record = centre + 14 * p;
    uint8_t* to = dst + static_cast<std::ptrdiff_t>(x + p) * 8;
    const uint16_t threshold = CromaLanesWord(record + 12);
    if (threshold == 0) {
      std::memcpy(to, record, 6);
    } else {
      CromaLanesPutColours(to, result, p);
    }
    std::memcpy(to + 6, &threshold, 2);
  }
}

// Four records of four 16-bit words (format 4022) as 32-bit lanes per word.
inline void CromaLanesSplit4022(const uint8_t* p, __m128i out[4]) {
  const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16));
  const __m128i t0 = _mm_unpacklo_epi16(a, b);    // w0 of pixels 0 and 2, w1, w2, w3
  const __m128i t1 = _mm_unpackhi_epi16(a, b);    // the same for pixels 1 and 3
  const __m128i u0 = _mm_unpacklo_epi16(t0, t1);  // w0 of pixels 0, 1, 2, 3; w1 of them
  const __m128i u1 = _mm_unpackhi_epi16(t0, t1);  // w2; w3
  const __m128i zero = _mm_setzero_si128();
  out[0] = _mm_unpacklo_epi16(u0, zero);
  out[1] = _mm_unpackhi_epi16(u0, zero);
  out[2] = _mm_unpacklo_epi16(u1, zero);
  out[3] = _mm_unpackhi_epi16(u1, zero);
}

}  // namespace
#endif

#if defined(RAVE_CROMA_WIDE)
namespace {

// CromaLanesAccept in eight lanes.
RAVE_CROMA_AVX2 inline void CromaWideAccept(const __m256i v[3], const __m256i s[3], __m256i t, __m256i S[3],
                                            __m256i* n) {
  __m256i distance = _mm256_abs_epi32(_mm256_sub_epi32(v[0], s[0]));
  distance = _mm256_add_epi32(distance, _mm256_abs_epi32(_mm256_sub_epi32(v[1], s[1])));
  distance = _mm256_add_epi32(distance, _mm256_abs_epi32(_mm256_sub_epi32(v[2], s[2])));
  const __m256i taken = _mm256_cmpgt_epi32(t, distance);
  for (int c = 0; c < 3; ++c) S[c] = _mm256_add_epi32(S[c], _mm256_and_si256(taken, v[c]));
  *n = _mm256_sub_epi32(*n, taken);
}

RAVE_CROMA_AVX2 inline __m128i CromaWideLow(__m256i v) { return _mm256_castsi256_si128(v); }
RAVE_CROMA_AVX2 inline __m128i CromaWideHigh(__m256i v) { return _mm256_extracti128_si256(v, 1); }

// CromaLanesScale for four lanes: floor(k x 16384 / d), the same doubles.
RAVE_CROMA_AVX2 inline __m256d CromaWideScale(__m128i k, __m128i d) {
  const __m256d numerator = _mm256_mul_pd(_mm256_cvtepi32_pd(k), _mm256_set1_pd(16384.0));
  return _mm256_cvtepi32_pd(_mm256_cvttpd_epi32(_mm256_div_pd(numerator, _mm256_cvtepi32_pd(d))));
}

// CromaLanesDifference in eight lanes: sign(diff) x ((|diff| x m) >> 14).
RAVE_CROMA_AVX2 inline __m256i CromaWideDifference(__m256i diff, __m256d mLow, __m256d mHigh) {
  const __m256i magnitude = _mm256_abs_epi32(diff);
  const __m256d unit = _mm256_set1_pd(1.0 / 16384.0);
  const __m128i low = _mm256_cvttpd_epi32(_mm256_mul_pd(_mm256_mul_pd(_mm256_cvtepi32_pd(CromaWideLow(magnitude)), mLow), unit));
  const __m128i high =
      _mm256_cvttpd_epi32(_mm256_mul_pd(_mm256_mul_pd(_mm256_cvtepi32_pd(CromaWideHigh(magnitude)), mHigh), unit));
  return _mm256_sign_epi32(_mm256_inserti128_si256(_mm256_castsi128_si256(low), high, 1), diff);
}

RAVE_CROMA_AVX2 inline __m256i CromaWideClamp16(__m256i v) {
  return _mm256_min_epi32(_mm256_max_epi32(v, _mm256_setzero_si256()), _mm256_set1_epi32(65535));
}

// CromaLanesReconstruct in eight lanes.
RAVE_CROMA_AVX2 inline void CromaWideReconstruct(const __m256i o[3], const __m256i S[3], __m256i N, __m256i out[3]) {
  const __m256i l = _mm256_add_epi32(_mm256_add_epi32(o[0], o[2]), _mm256_add_epi32(o[1], o[1]));
  const __m256i k = _mm256_max_epi32(l, _mm256_set1_epi32(64));
  const __m256i sl = _mm256_add_epi32(_mm256_add_epi32(S[0], S[2]), _mm256_add_epi32(S[1], S[1]));
  const __m256i d = _mm256_max_epi32(sl, _mm256_slli_epi32(N, 6));
  const __m256d mLow = CromaWideScale(CromaWideLow(k), CromaWideLow(d));
  const __m256d mHigh = CromaWideScale(CromaWideHigh(k), CromaWideHigh(d));
  const __m256i d1 = CromaWideDifference(_mm256_sub_epi32(S[0], S[1]), mLow, mHigh);
  const __m256i d2 = CromaWideDifference(_mm256_sub_epi32(S[2], S[1]), mLow, mHigh);
  // (l - d1 - d2) / 4, rounded toward zero.
  const __m256i x = _mm256_sub_epi32(_mm256_sub_epi32(l, d1), d2);
  const __m256i g = _mm256_srai_epi32(
      _mm256_add_epi32(x, _mm256_and_si256(_mm256_srai_epi32(x, 31), _mm256_set1_epi32(3))), 2);
  out[0] = CromaWideClamp16(_mm256_add_epi32(d1, g));
  out[1] = CromaWideClamp16(g);
  out[2] = CromaWideClamp16(_mm256_add_epi32(d2, g));
}

// Eight records of format 4022 as 32-bit lanes per word.  The unpacks work
// within 128-bit halves, so lane l holds pixel kCromaWideOrder[l].
constexpr int32_t kCromaWideOrder[8] = {0, 1, 4, 5, 2, 3, 6, 7};
RAVE_CROMA_AVX2 inline void CromaWideSplit4022(const uint8_t* p, __m256i out[4]) {
  const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
  const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 32));
  const __m256i t0 = _mm256_unpacklo_epi16(a, b);
  const __m256i t1 = _mm256_unpackhi_epi16(a, b);
  const __m256i u0 = _mm256_unpacklo_epi16(t0, t1);
  const __m256i u1 = _mm256_unpackhi_epi16(t0, t1);
  const __m256i zero = _mm256_setzero_si256();
  out[0] = _mm256_unpacklo_epi16(u0, zero);
  out[1] = _mm256_unpackhi_epi16(u0, zero);
  out[2] = _mm256_unpacklo_epi16(u1, zero);
  out[3] = _mm256_unpackhi_epi16(u1, zero);
}

// The horizontal pass in groups of eight; answers the first pixel it left.
RAVE_CROMA_AVX2 int32_t CromaHorizontalWide(uint8_t* const* rows, int32_t begin, int32_t end, int32_t radius,
                                            uint8_t* dst) {
  alignas(32) int32_t smoothed[3][kCromaLanesBlock + 2 * kCromaLanesMaxRadius + 8];
  alignas(32) int32_t result[3][8];
  const uint8_t* line = rows[0];
  int32_t x0 = begin;
  while (end - x0 >= 8) {
    const int32_t count = (end - x0 < kCromaLanesBlock ? end - x0 : kCromaLanesBlock) & ~7;
    for (int32_t i = 0; i < count + 2 * radius; ++i) {
      const uint8_t* record = line + static_cast<std::ptrdiff_t>(x0 - radius + i) * 14 + 6;
      for (int c = 0; c < 3; ++c) smoothed[c][i] = CromaLanesWord(record + 2 * c);
    }
    for (int32_t x = x0; x < x0 + count; x += 8) {
      const int32_t at = x - x0 + radius;
      const uint8_t* centre = line + static_cast<std::ptrdiff_t>(x) * 14;
      __m256i s[3], S[3], o[3];
      auto word = [&](int32_t p, int32_t offset) { return static_cast<int32_t>(CromaLanesWord(centre + 14 * p + offset)); };
      for (int c = 0; c < 3; ++c) {
        s[c] = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(&smoothed[c][at]));
        S[c] = s[c];
        o[c] = _mm256_setr_epi32(word(0, 2 * c), word(1, 2 * c), word(2, 2 * c), word(3, 2 * c), word(4, 2 * c),
                                 word(5, 2 * c), word(6, 2 * c), word(7, 2 * c));
      }
      const __m256i t =
          _mm256_setr_epi32(word(0, 12), word(1, 12), word(2, 12), word(3, 12), word(4, 12), word(5, 12), word(6, 12),
                            word(7, 12));
      __m256i n = _mm256_set1_epi32(1);
      for (int32_t a = 1; a <= radius; ++a) {
        for (const int32_t offset : {a, -a}) {
          __m256i v[3];
          for (int c = 0; c < 3; ++c)
            v[c] = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(&smoothed[c][at + offset]));
          CromaWideAccept(v, s, t, S, &n);
        }
      }
      __m256i out[3];
      CromaWideReconstruct(o, S, n, out);
      for (int c = 0; c < 3; ++c) _mm256_store_si256(reinterpret_cast<__m256i*>(result[c]), out[c]);
      CromaLanesPutHorizontal(centre, dst, x, result);
    }
    x0 += count;
  }
  return x0;
}

// The vertical pass in groups of eight; answers the first pixel it left.
RAVE_CROMA_AVX2 int32_t CromaVerticalWide(uint8_t* const* rows, int32_t begin, int32_t end, int32_t radius,
                                          uint8_t* dst) {
  alignas(32) int32_t result[3][8];
  alignas(32) int32_t counts[8];
  int32_t x = begin;
  for (; end - x >= 8; x += 8) {
    const std::ptrdiff_t at = static_cast<std::ptrdiff_t>(x) * 8;
    __m256i centre[4], S[3];
    CromaWideSplit4022(rows[0] + at, centre);
    for (int c = 0; c < 3; ++c) S[c] = centre[c];
    const __m256i t = centre[3];
    __m256i n = _mm256_setzero_si256();
    for (int32_t a = 1; a <= radius; ++a) {
      for (const int32_t offset : {a, -a}) {
        __m256i v[4];
        CromaWideSplit4022(rows[offset] + at, v);
        CromaWideAccept(v, centre, t, S, &n);
      }
    }
    __m256i out[3];
    CromaWideReconstruct(centre, S, _mm256_add_epi32(n, _mm256_set1_epi32(1)), out);
    for (int c = 0; c < 3; ++c) _mm256_store_si256(reinterpret_cast<__m256i*>(result[c]), out[c]);
    _mm256_store_si256(reinterpret_cast<__m256i*>(counts), n);
    for (int l = 0; l < 8; ++l) {
      const int32_t p = kCromaWideOrder[l];
      const uint8_t* record = rows[0] + at + 8 * p;
      uint8_t* to = dst + static_cast<std::ptrdiff_t>(x + p) * 6;
      // No threshold, or no neighbour taken: the pixel as it came.
      if (CromaLanesWord(record + 6) == 0 || counts[l] == 0) {
        std::memcpy(to, record, 6);
        continue;
      }
      CromaLanesPutColours(to, result, l);
    }
  }
  return x;
}

}  // namespace
#endif

int32_t RavECromaNRHorizontalLanes(uint8_t* const* rows, int32_t begin, int32_t end, int32_t radius, uint8_t* dst) {
#if defined(__SSE2__)
  if (radius < 1 || radius > kCromaLanesMaxRadius) return begin;
  // The block's smoothed colours, transposed: pixel x0 - radius + i at i.
  alignas(16) int32_t smoothed[3][kCromaLanesBlock + 2 * kCromaLanesMaxRadius + 4];
  alignas(16) int32_t result[3][4];
  const uint8_t* line = rows[0];
  int32_t x0 = begin;
#if defined(RAVE_CROMA_WIDE)
  if (RavZSemaphoreXUseAVX2()) x0 = CromaHorizontalWide(rows, begin, end, radius, dst);
#endif
  while (end - x0 >= 4) {
    const int32_t count = (end - x0 < kCromaLanesBlock ? end - x0 : kCromaLanesBlock) & ~3;
    for (int32_t i = 0; i < count + 2 * radius; ++i) {
      const uint8_t* record = line + static_cast<std::ptrdiff_t>(x0 - radius + i) * 14 + 6;
      for (int c = 0; c < 3; ++c) smoothed[c][i] = CromaLanesWord(record + 2 * c);
    }
    for (int32_t x = x0; x < x0 + count; x += 4) {
      const int32_t at = x - x0 + radius;
      const uint8_t* centre = line + static_cast<std::ptrdiff_t>(x) * 14;
      __m128i s[3], S[3], o[3];
      for (int c = 0; c < 3; ++c) {
        s[c] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(&smoothed[c][at]));
        S[c] = s[c];
        o[c] = _mm_setr_epi32(CromaLanesWord(centre + 2 * c), CromaLanesWord(centre + 14 + 2 * c),
                              CromaLanesWord(centre + 28 + 2 * c), CromaLanesWord(centre + 42 + 2 * c));
      }
      const __m128i t = _mm_setr_epi32(CromaLanesWord(centre + 12), CromaLanesWord(centre + 26),
                                       CromaLanesWord(centre + 40), CromaLanesWord(centre + 54));
      __m128i n = _mm_set1_epi32(1);
      for (int32_t a = 1; a <= radius; ++a) {
        for (const int32_t offset : {a, -a}) {
          __m128i v[3];
          for (int c = 0; c < 3; ++c)
            v[c] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(&smoothed[c][at + offset]));
          CromaLanesAccept(v, s, t, S, &n);
        }
      }
      __m128i out[3];
      CromaLanesReconstruct(o, S, n, out);
      for (int c = 0; c < 3; ++c) _mm_store_si128(reinterpret_cast<__m128i*>(result[c]), out[c]);
      CromaLanesPutHorizontal(centre, dst, x, result);
    }
    x0 += count;
  }
  return x0;
#else
  (void)rows;
  (void)end;
  (void)radius;
  (void)dst;
  return begin;
#endif
}

int32_t RavECromaNRVerticalLanes(uint8_t* const* rows, int32_t begin, int32_t end, int32_t radius, uint8_t* dst) {
#if defined(__SSE2__)
  if (radius < 1 || radius > kCromaLanesMaxRadius) return begin;
  alignas(16) int32_t result[3][4];
  alignas(16) int32_t counts[4];
  int32_t x = begin;
#if defined(RAVE_CROMA_WIDE)
  if (RavZSemaphoreXUseAVX2()) x = CromaVerticalWide(rows, begin, end, radius, dst);
#endif
  for (; end - x >= 4; x += 4) {
    const std::ptrdiff_t at = static_cast<std::ptrdiff_t>(x) * 8;
    __m128i centre[4], S[3];
    CromaLanesSplit4022(rows[0] + at, centre);
    for (int c = 0; c < 3; ++c) S[c] = centre[c];
    const __m128i t = centre[3];
    __m128i n = _mm_setzero_si128();
    for (int32_t a = 1; a <= radius; ++a) {
      for (const int32_t offset : {a, -a}) {
        __m128i v[4];
        CromaLanesSplit4022(rows[offset] + at, v);
        CromaLanesAccept(v, centre, t, S, &n);
      }
    }
    __m128i out[3];
    CromaLanesReconstruct(centre, S, _mm_add_epi32(n, _mm_set1_epi32(1)), out);
    for (int c = 0; c < 3; ++c) _mm_store_si128(reinterpret_cast<__m128i*>(result[c]), out[c]);
    _mm_store_si128(reinterpret_cast<__m128i*>(counts), n);
    for (int p = 0; p < 4; ++p) {
      const uint8_t* record = rows[0] + at + 8 * p;
      uint8_t* to = dst + static_cast<std::ptrdiff_t>(x + p) * 6;
      // No threshold, or no neighbour taken: the pixel as it came.
      if (CromaLanesWord(record + 6) == 0 || counts[p] == 0) {
        std::memcpy(to, record, 6);
        continue;
      }
      CromaLanesPutColours(to, result, p);
    }
  }
  return x;
#else
  (void)rows;
  (void)end;
  (void)radius;
  (void)dst;
  return begin;
#endif
}
