// Smart sharpening, last pass: the detail response and the output samples.
#include "RavE/filters/RavEISFilterSmartSharp3.h"

#include <algorithm>
#include <cstring>

#include "RavE/pipeline/RavEStageHelpers.h"
#include "RavY/RavYPerformanceProfiler.h"
#include "RavZ/foundation/RavZMath.h"
#include "RavZ/foundation/RavZSemaphoreXSpin.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#include <immintrin.h>
#endif

namespace {

inline uint8_t MonitorByte(int64_t r) { return static_cast<uint8_t>(std::clamp<int64_t>(r / 20 / 16 + 128, 0, 255)); }

constexpr int32_t kSharpTile = 256;

// Word w (0-8: samples, limited details, reversal marks) of the record at
// column x of row dy.
inline int32_t SharpWord(uint8_t* const* rows, int32_t dy, int32_t x, int w) {
  int16_t v;
  std::memcpy(&v, rows[dy] + static_cast<ptrdiff_t>(x) * 18 + 2 * w, 2);
  return v;
}

// A tile of n columns from x0: the reversal marks' column sums (a3: rows
// -1..1 at column x0 - 2 + i; a5: rows -2..2 at column x0 - 1 + i), whose
// five additions give every 21-point window sum SR, and the limited details
// L and reversal marks R, channel by channel (index 3 i + c).
void SharpTile(uint8_t* const* rows, int32_t x0, int32_t n, int32_t* a3, int32_t* a5, int32_t* L, int32_t* R,
               int32_t* SR) {
  for (int32_t i = 0; i < n + 4; ++i) {
    const int32_t x = x0 - 2 + i;
    for (int c = 0; c < 3; ++c)
      a3[i * 3 + c] = SharpWord(rows, -1, x, 6 + c) + SharpWord(rows, 0, x, 6 + c) + SharpWord(rows, 1, x, 6 + c);
  }
  for (int32_t i = 0; i < n + 2; ++i) {
    const int32_t x = x0 - 1 + i;
    for (int c = 0; c < 3; ++c)
      a5[i * 3 + c] = a3[(i + 1) * 3 + c] + SharpWord(rows, -2, x, 6 + c) + SharpWord(rows, 2, x, 6 + c);
  }
  for (int32_t i = 0; i < n; ++i) {
    for (int c = 0; c < 3; ++c) {
      const int32_t j = i * 3 + c;
      L[j] = SharpWord(rows, 0, x0 + i, 3 + c);
      R[j] = SharpWord(rows, 0, x0 + i, 6 + c);
      SR[j] = a5[j] + a5[j + 3] + a5[j + 6] + a3[j] + a3[j + 12];
    }
  }
}

// The three-segment response of one channel: L the limited detail, R its
// reversal mark, SR the sum of the 21 reversal marks around it (below 2^20
// in magnitude).  The result is limited to +-2^40: beyond it a response
// saturates the sample whatever the coupling.
struct SharpResponse {
  int64_t T = 0, Q = 0, basep = 0, basen = 0, gp = 0, gn = 0, sl = 0, sh = 0;

  int64_t Of(int64_t L, int64_t R, int64_t SR) const {
    constexpr int64_t kLimit = int64_t{1} << 40;
    if (R != 0) return std::clamp<int64_t>(L - (SR - R) / 20, -kLimit, kLimit);
    int64_t u = L + SR / 20;
    int64_t a = std::abs(u);
    if (SR > 0) {
      u = (a * u) / (SR + a);
      a = std::abs(u);
    }
    if (a <= 0) return u;
    int64_t g = gp, base = basep;
    if (u < 0 && gn >= 0) {
      g = gn;
      base = basen;
    }
    int64_t r;
    if (a <= T) {
      int64_t v = RavESatMul64(a - T, sl) / 256;
      if (u < 0) v = -v;
      r = std::clamp(v, -a, a);
    } else if (a <= Q) {
      r = RavESatMul64(a - T, g) / 256;
      if (u < 0) r = -r;
    } else {
      r = RavESatAdd64(RavESatMul64(a - Q, sh) / 256, base);
      if (r < 1)
        r = 0;
      else if (u < 0)
        r = -r;
    }
    return std::clamp<int64_t>(r, -kLimit, kLimit);
  }

  // True when the vector form gives Of's results: the threshold and knee
  // within +-2^17 and the slopes and gains within +-2^19 (a negative gain
  // gn is never used), so that a detail (below 2^17) minus T or Q times a
  // slope stays below 2^37, each segment below 2^30 and every value a
  // double holds exactly; no product saturates and no limit applies.
  bool LanesApply() const {
    constexpr int64_t k17 = int64_t{1} << 17, k19 = int64_t{1} << 19;
    auto within = [](int64_t v, int64_t b) { return v >= -b && v <= b; };
    return within(T, k17) && within(Q, k17) && within(gp, k19) && gn <= k19 && within(sl, k19) &&
           within(sh, k19);
  }
};

#if defined(__SSE2__)
// SharpResponse::Of on two details at once in double lanes, without
// branches, for parameters where LanesApply.  Integers below 2^53 are exact
// in doubles; a truncating division by 20 is a product with 0.05 (the
// rounding moves a quotient by far less than the 1/20 that separates it
// from the next integer, and an integer quotient never below itself); the
// one true division, a * u / (SR + a), has a quotient below 2^17 that lies
// at least 1 / (SR + a) > 2^-21 from the next integer unless it is one.
class SharpLanes {
 public:
  explicit SharpLanes(const SharpResponse& k)
      : m_T(_mm_set1_pd(static_cast<double>(k.T))),
        m_Q(_mm_set1_pd(static_cast<double>(k.Q))),
        m_sl(_mm_set1_pd(static_cast<double>(k.sl) / 256.0)),
        m_sh(_mm_set1_pd(static_cast<double>(k.sh) / 256.0)),
        m_gp(_mm_set1_pd(static_cast<double>(k.gp) / 256.0)),
        m_gn(_mm_set1_pd(static_cast<double>(k.gn) / 256.0)),
        m_basep(_mm_set1_pd(static_cast<double>(k.basep))),
        m_basen(_mm_set1_pd(static_cast<double>(k.basen))),
        m_useGn(k.gn >= 0 ? _mm_castsi128_pd(_mm_set1_epi32(-1)) : _mm_setzero_pd()) {}

  void Two(const int32_t* L, const int32_t* R, const int32_t* SR, int64_t* out) const {
    const __m128d zero = _mm_setzero_pd(), one = _mm_set1_pd(1.0);
    const __m128d signBit = _mm_set1_pd(-0.0);
    const __m128d twentieth = _mm_set1_pd(0.05);
    const __m128d l = Load(L), rv = Load(R), sr = Load(SR);
    const __m128d rR = _mm_sub_pd(l, Trunc(_mm_mul_pd(_mm_sub_pd(sr, rv), twentieth)));
    const __m128d u0 = _mm_add_pd(l, Trunc(_mm_mul_pd(sr, twentieth)));
    const __m128d a0 = _mm_andnot_pd(signBit, u0);
    const __m128d spread = _mm_cmpgt_pd(sr, zero);
    const __m128d num = _mm_mul_pd(u0, Pick(spread, a0, one));
    const __m128d den = Pick(spread, _mm_add_pd(sr, a0), one);
    const __m128d u = Trunc(_mm_div_pd(num, den));
    const __m128d a = _mm_andnot_pd(signBit, u);
    const __m128d negative = _mm_cmplt_pd(u, zero);
    const __m128d sign = _mm_and_pd(negative, signBit);
    const __m128d useN = _mm_and_pd(negative, m_useGn);
    const __m128d v1 = Trunc(_mm_mul_pd(_mm_sub_pd(a, m_T), m_sl));
    const __m128d r1 = _mm_min_pd(_mm_max_pd(_mm_xor_pd(v1, sign), _mm_xor_pd(a, signBit)), a);
    const __m128d v2 = Trunc(_mm_mul_pd(_mm_sub_pd(a, m_T), Pick(useN, m_gn, m_gp)));
    const __m128d r2 = _mm_xor_pd(v2, sign);
    const __m128d v3 = _mm_add_pd(Trunc(_mm_mul_pd(_mm_sub_pd(a, m_Q), m_sh)),
                                  Pick(useN, m_basen, m_basep));
    const __m128d r3 = _mm_and_pd(_mm_cmpge_pd(v3, one), _mm_xor_pd(v3, sign));
    __m128d r = Pick(_mm_cmple_pd(a, m_T), r1, Pick(_mm_cmple_pd(a, m_Q), r2, r3));
    r = _mm_and_pd(_mm_cmpgt_pd(a, zero), r);
    r = Pick(_mm_cmpneq_pd(rv, zero), rR, r);
    const __m128i w = _mm_cvttpd_epi32(r);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_unpacklo_epi32(w, _mm_srai_epi32(w, 31)));
  }

 private:
  static __m128d Load(const int32_t* p) {
    return _mm_cvtepi32_pd(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)));
  }
  // Truncation toward zero of values within the 32-bit range.
  static __m128d Trunc(__m128d v) { return _mm_cvtepi32_pd(_mm_cvttpd_epi32(v)); }
  static __m128d Pick(__m128d mask, __m128d a, __m128d b) {
    return _mm_or_pd(_mm_and_pd(mask, a), _mm_andnot_pd(mask, b));
  }

  // The slopes and gains are held over 256 (exact: a power of two), so a
  // segment is one product whose value is the exact (a - T) x slope / 256.
  __m128d m_T, m_Q, m_sl, m_sh, m_gp, m_gn, m_basep, m_basen, m_useGn;
};
#endif

#if defined(__SSE2__)
// Words w..w+2 of the record at column x of row dy in the low three 32-bit
// lanes, sign-extended (the fourth lane 0).  The eight bytes read start one
// word before w, so for w >= 1 they stay within the record.
inline __m128i SharpTriple(uint8_t* const* rows, int32_t dy, int32_t x, int w) {
  const uint8_t* p = rows[dy] + static_cast<ptrdiff_t>(x) * 18 + 2 * w - 2;
  const __m128i v = _mm_srli_si128(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)), 2);
  return _mm_srai_epi32(_mm_unpacklo_epi16(v, v), 16);
}
inline __m128i SharpLoad4(const int32_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }
inline void SharpStore4(int32_t* p, __m128i v) { _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v); }

// Pixel x's three channels, 32-bit lanes 0..2 within 0..65535, as the
// 16-bit words of the 48-bit output line.
inline void SharpStorePixel(uint8_t* dst, int32_t x, __m128i o) {
  // Moved into the signed range for the saturating pack, moved back after.
  const __m128i bias = _mm_set1_epi32(32768);
  const __m128i moved = _mm_sub_epi32(o, bias);
  const __m128i words = _mm_xor_si128(_mm_packs_epi32(moved, moved), _mm_set1_epi16(-32768));
  const auto low = static_cast<uint32_t>(_mm_cvtsi128_si32(words));
  const auto high = static_cast<uint16_t>(_mm_extract_epi16(words, 2));
  std::memcpy(dst + static_cast<size_t>(x) * 6, &low, 4);
  std::memcpy(dst + static_cast<size_t>(x) * 6 + 4, &high, 2);
}

// SharpTile with the three channels of a column side by side: each
// column's four lanes are stored three integers apart, in rising order, so
// every store's fourth lane is overwritten by the next column's (the
// arrays hold one integer more than their columns).
void SharpTileSSE2(uint8_t* const* rows, int32_t x0, int32_t n, int32_t* a3, int32_t* a5, int32_t* L, int32_t* R,
                   int32_t* SR) {
  for (int32_t i = 0; i < n + 4; ++i) {
    const int32_t x = x0 - 2 + i;
    SharpStore4(a3 + i * 3, _mm_add_epi32(_mm_add_epi32(SharpTriple(rows, -1, x, 6), SharpTriple(rows, 0, x, 6)),
                                          SharpTriple(rows, 1, x, 6)));
  }
  for (int32_t i = 0; i < n + 2; ++i) {
    const int32_t x = x0 - 1 + i;
    SharpStore4(a5 + i * 3, _mm_add_epi32(_mm_add_epi32(SharpLoad4(a3 + (i + 1) * 3), SharpTriple(rows, -2, x, 6)),
                                          SharpTriple(rows, 2, x, 6)));
  }
  for (int32_t i = 0; i < n; ++i) {
    const int32_t j = i * 3;
    SharpStore4(L + j, SharpTriple(rows, 0, x0 + i, 3));
    SharpStore4(R + j, SharpTriple(rows, 0, x0 + i, 6));
    const __m128i five = _mm_add_epi32(_mm_add_epi32(SharpLoad4(a5 + j), SharpLoad4(a5 + j + 3)),
                                       _mm_add_epi32(SharpLoad4(a5 + j + 6), SharpLoad4(a3 + j)));
    SharpStore4(SR + j, _mm_add_epi32(five, SharpLoad4(a3 + j + 12)));
  }
}

// The coupling and the output samples of FilteringLine for responses that
// fit in 32 bits (those of the vector forms), in double lanes: with S the
// sum of a pixel's three responses, a sample gains
// ((v (768 - 3W) + S W) / 768) / 20, two truncating divisions that make one
// by 15360.  The dividend is below 2^42, so exact; its product with 1/15360
// errs by less than 2^-25, and a quotient that is no integer lies at least
// 1/15360 (above 2^-14) from the next one, so a nudge of 2^-16 away from
// zero before the truncation gives the exact quotient.
void SharpOutputSSE2(uint8_t* const* rows, int32_t x0, int32_t n, const int64_t* r, int64_t W, uint8_t* dst) {
  const __m128d own = _mm_set1_pd(static_cast<double>(768 - 3 * W));
  const __m128d shared = _mm_set1_pd(static_cast<double>(W));
  const __m128d scale = _mm_set1_pd(1.0 / 15360.0);
  const __m128d nudge = _mm_set1_pd(1.0 / 65536.0), signBit = _mm_set1_pd(-0.0);
  const __m128d top = _mm_set1_pd(65535.0), zero = _mm_setzero_pd();
  auto quotient = [&](__m128d v, __m128d sum) {
    const __m128d y = _mm_mul_pd(_mm_add_pd(_mm_mul_pd(v, own), _mm_mul_pd(sum, shared)), scale);
    return _mm_cvtepi32_pd(_mm_cvttpd_epi32(_mm_add_pd(y, _mm_or_pd(_mm_and_pd(y, signBit), nudge))));
  };
  for (int32_t i = 0; i < n; ++i) {
    const int32_t x = x0 + i;
    const int64_t* v = r + i * 3;
    const __m128d sum = _mm_set1_pd(static_cast<double>(v[0] + v[1] + v[2]));
    const __m128d v01 = _mm_cvtepi32_pd(_mm_set_epi32(0, 0, static_cast<int32_t>(v[1]), static_cast<int32_t>(v[0])));
    const __m128d v2 = _mm_cvtepi32_pd(_mm_cvtsi32_si128(static_cast<int32_t>(v[2])));
    const __m128i samples = _mm_unpacklo_epi16(
        _mm_loadl_epi64(reinterpret_cast<const __m128i*>(rows[0] + static_cast<ptrdiff_t>(x) * 18)), _mm_setzero_si128());
    const __m128d s01 = _mm_cvtepi32_pd(samples), s2 = _mm_cvtepi32_pd(_mm_srli_si128(samples, 8));
    const __m128d o01 = _mm_min_pd(_mm_max_pd(_mm_add_pd(s01, quotient(v01, sum)), zero), top);
    const __m128d o2 = _mm_min_pd(_mm_max_pd(_mm_add_pd(s2, quotient(v2, sum)), zero), top);
    const __m128i o = _mm_unpacklo_epi64(_mm_cvttpd_epi32(o01), _mm_cvttpd_epi32(o2));
    SharpStorePixel(dst, x, o);
  }
}
#endif

#if defined(__SSE2__) && defined(__GNUC__)
// SharpLanes::Two on four details at once in 256-bit lanes (the same
// operations in the same order, so the same doubles), for processors with
// AVX; the helpers carry the target too, so that they inline.
#define RAVE_SHARP_AVX __attribute__((target("avx"))) inline
RAVE_SHARP_AVX __m256d SharpAvxLoad(const int32_t* p) {
  return _mm256_cvtepi32_pd(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
}
RAVE_SHARP_AVX __m256d SharpAvxTrunc(__m256d v) { return _mm256_cvtepi32_pd(_mm256_cvttpd_epi32(v)); }
RAVE_SHARP_AVX __m256d SharpAvxPick(__m256d mask, __m256d a, __m256d b) {
  return _mm256_or_pd(_mm256_and_pd(mask, a), _mm256_andnot_pd(mask, b));
}

// Responses of details [0, count) in blocks of four; answers the first
// detail it left.
__attribute__((target("avx"))) int32_t SharpLanesAVX(const SharpResponse& k, const int32_t* L, const int32_t* R,
                                                     const int32_t* SR, int64_t* out, int32_t count) {
  const __m256d T = _mm256_set1_pd(static_cast<double>(k.T)), Q = _mm256_set1_pd(static_cast<double>(k.Q));
  const __m256d sl = _mm256_set1_pd(static_cast<double>(k.sl) / 256.0);
  const __m256d sh = _mm256_set1_pd(static_cast<double>(k.sh) / 256.0);
  const __m256d gp = _mm256_set1_pd(static_cast<double>(k.gp) / 256.0);
  const __m256d gn = _mm256_set1_pd(static_cast<double>(k.gn) / 256.0);
  const __m256d basep = _mm256_set1_pd(static_cast<double>(k.basep));
  const __m256d basen = _mm256_set1_pd(static_cast<double>(k.basen));
  const __m256d useGn = k.gn >= 0 ? _mm256_castsi256_pd(_mm256_set1_epi32(-1)) : _mm256_setzero_pd();
  const __m256d zero = _mm256_setzero_pd(), one = _mm256_set1_pd(1.0), signBit = _mm256_set1_pd(-0.0);
  const __m256d twentieth = _mm256_set1_pd(0.05);
  int32_t j = 0;
  for (; j + 4 <= count; j += 4) {
    const __m256d l = SharpAvxLoad(L + j), rv = SharpAvxLoad(R + j), sr = SharpAvxLoad(SR + j);
    const __m256d rR = _mm256_sub_pd(l, SharpAvxTrunc(_mm256_mul_pd(_mm256_sub_pd(sr, rv), twentieth)));
    const __m256d u0 = _mm256_add_pd(l, SharpAvxTrunc(_mm256_mul_pd(sr, twentieth)));
    const __m256d a0 = _mm256_andnot_pd(signBit, u0);
    const __m256d spread = _mm256_cmp_pd(sr, zero, _CMP_GT_OQ);
    const __m256d num = _mm256_mul_pd(u0, SharpAvxPick(spread, a0, one));
    const __m256d den = SharpAvxPick(spread, _mm256_add_pd(sr, a0), one);
    const __m256d u = SharpAvxTrunc(_mm256_div_pd(num, den));
    const __m256d a = _mm256_andnot_pd(signBit, u);
    const __m256d negative = _mm256_cmp_pd(u, zero, _CMP_LT_OQ);
    const __m256d sign = _mm256_and_pd(negative, signBit);
    const __m256d useN = _mm256_and_pd(negative, useGn);
    const __m256d v1 = SharpAvxTrunc(_mm256_mul_pd(_mm256_sub_pd(a, T), sl));
    const __m256d r1 =
        _mm256_min_pd(_mm256_max_pd(_mm256_xor_pd(v1, sign), _mm256_xor_pd(a, signBit)), a);
    const __m256d v2 = SharpAvxTrunc(_mm256_mul_pd(_mm256_sub_pd(a, T), SharpAvxPick(useN, gn, gp)));
    const __m256d r2 = _mm256_xor_pd(v2, sign);
    const __m256d v3 = _mm256_add_pd(SharpAvxTrunc(_mm256_mul_pd(_mm256_sub_pd(a, Q), sh)),
                                     SharpAvxPick(useN, basen, basep));
    const __m256d r3 = _mm256_and_pd(_mm256_cmp_pd(v3, one, _CMP_GE_OQ), _mm256_xor_pd(v3, sign));
    __m256d r = SharpAvxPick(_mm256_cmp_pd(a, T, _CMP_LE_OQ), r1,
                             SharpAvxPick(_mm256_cmp_pd(a, Q, _CMP_LE_OQ), r2, r3));
    r = _mm256_and_pd(_mm256_cmp_pd(a, zero, _CMP_GT_OQ), r);
    r = SharpAvxPick(_mm256_cmp_pd(rv, zero, _CMP_NEQ_OQ), rR, r);
    const __m128i w = _mm256_cvttpd_epi32(r);
    const __m128i signs = _mm_srai_epi32(w, 31);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + j), _mm_unpacklo_epi32(w, signs));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + j + 2), _mm_unpackhi_epi32(w, signs));
  }
  return j;
}
#undef RAVE_SHARP_AVX

// SharpOutputSSE2 with a pixel's three channels in one 256-bit register
// (the same doubles; the fourth lane is left over).
__attribute__((target("avx"))) void SharpOutputAVX(uint8_t* const* rows, int32_t x0, int32_t n, const int64_t* r,
                                                   int64_t W, uint8_t* dst) {
  const __m256d own = _mm256_set1_pd(static_cast<double>(768 - 3 * W));
  const __m256d shared = _mm256_set1_pd(static_cast<double>(W));
  const __m256d scale = _mm256_set1_pd(1.0 / 15360.0);
  const __m256d nudge = _mm256_set1_pd(1.0 / 65536.0), signBit = _mm256_set1_pd(-0.0);
  const __m256d top = _mm256_set1_pd(65535.0), zero = _mm256_setzero_pd();
  for (int32_t i = 0; i < n; ++i) {
    const int32_t x = x0 + i;
    const int64_t* v = r + i * 3;
    const __m256d sum = _mm256_set1_pd(static_cast<double>(v[0] + v[1] + v[2]));
    const __m256d lanes = _mm256_cvtepi32_pd(
        _mm_set_epi32(0, static_cast<int32_t>(v[2]), static_cast<int32_t>(v[1]), static_cast<int32_t>(v[0])));
    const __m256d y = _mm256_mul_pd(_mm256_add_pd(_mm256_mul_pd(lanes, own), _mm256_mul_pd(sum, shared)), scale);
    const __m256d q =
        _mm256_cvtepi32_pd(_mm256_cvttpd_epi32(_mm256_add_pd(y, _mm256_or_pd(_mm256_and_pd(y, signBit), nudge))));
    const __m256d samples = _mm256_cvtepi32_pd(_mm_unpacklo_epi16(
        _mm_loadl_epi64(reinterpret_cast<const __m128i*>(rows[0] + static_cast<ptrdiff_t>(x) * 18)), _mm_setzero_si128()));
    const __m128i o = _mm256_cvttpd_epi32(_mm256_min_pd(_mm256_max_pd(_mm256_add_pd(samples, q), zero), top));
    SharpStorePixel(dst, x, o);
  }
}
#endif

RavYPerformanceProfiler& SmartSharp3Profiler() {
  static RavYPerformanceProfiler p("RavEISFilterSmartSharp3::FilteringLine() : 処理時間");
  return p;
}

}  // namespace

int16_t RavEISFilterSmartSharp3::SetSourceRaw(RavEImageServer* source) {
  if (source && source->GetPixelFormat() != RAVE_PIXEL_SHARPLIMIT) return -1;
  return RavEImageServerFilter::SetSourceRaw(source);
}

int16_t RavEISFilterSmartSharp3::SetParam(int32_t gp, double t, int32_t kn, int32_t sl, int32_t sh, int32_t gn,
                                          int32_t w) {
  m_gp = gp;
  m_threshold = t;
  m_knee = kn;
  m_lowSlope = sl;
  m_highSlope = sh;
  m_gn = gn;
  m_coupling = w;
  return 0;
}

int16_t RavEISFilterSmartSharp3::GetParam(int32_t* gp, double* t, int32_t* kn, int32_t* sl, int32_t* sh,
                                          int32_t* gn, int32_t* w) {
  if (gp) *gp = m_gp;
  if (t) *t = m_threshold;
  if (kn) *kn = m_knee;
  if (sl) *sl = m_lowSlope;
  if (sh) *sh = m_highSlope;
  if (gn) *gn = m_gn;
  if (w) *w = m_coupling;
  return 0;
}

int16_t RavEISFilterSmartSharp3::SetChannelLevel(const RavZChannelInfo* levels) {
  m_level = levels ? (int32_t{levels->ch[0]} + levels->ch[1] + levels->ch[2]) / 3 : -1;
  return 0;
}

int16_t RavEISFilterSmartSharp3::GetKernelSize(int32_t* kx, int32_t* ky, int32_t /*width*/) {
  *kx = *ky = 2;
  if (m_level < 0) {
    RavZChannelInfo ci;
    GetChannelInfo(&ci);
    m_level = (int32_t{ci.ch[0]} + ci.ch[1] + ci.ch[2]) / 3;
  }
  return 0;
}

int16_t RavEISFilterSmartSharp3::GetCacheManKey(RavZCacheManKey* key, RavZCacheManKey* key2, RavZRect* rect) {
  const int16_t st = GetSourceCacheManKey(key, key2, rect);
  if (st != 0 || !key) return st;
  RavZCacheManKey local;
  local.AddInt32(RAVE_CLASSID_SMARTSHARP3);
  local.AddInt32(static_cast<uint32_t>(m_gp));
  local.AddDouble(m_threshold);
  local.AddInt32(static_cast<uint32_t>(m_knee));
  local.AddInt32(static_cast<uint32_t>(m_lowSlope));
  local.AddInt32(static_cast<uint32_t>(m_highSlope));
  local.AddInt32(static_cast<uint32_t>(m_gn));
  local.AddInt32(static_cast<uint32_t>(m_coupling));
  RavEAddStageKey(key, key2, rect, local, 2, 2);
  return 0;
}

int16_t RavEISFilterSmartSharp3::FilteringLine(uint8_t* dst, uint8_t** rows, int32_t count, _RAVZPIXEL32* aux,
                                               int32_t chunk, int32_t chunks, const RavELinePosition& /*pos*/) {
  if (!dst) return 0;
  if (GetSourcePixelFormat() != RAVE_PIXEL_SHARPLIMIT) return -1;
  int32_t begin = 0, end = 0;
  RavEChunkColumns(chunk, chunks, count, &begin, &end);
  RavYPerformanceScope scope;
  scope.Begin(&SmartSharp3Profiler(), end - begin);
  const int64_t M = m_level;
  SharpResponse k;
  k.T = RavZFloorEps(static_cast<double>(M) * m_threshold * 20.0 / 4096.0);
  // Parameters of any value: their products saturate (results far beyond
  // a 16-bit sample saturate at the output anyway).
  k.Q = RavESatMul64(RavESatMul64(m_knee, M), 20) / 4096;
  k.basep = RavESatMul64(m_gp, k.Q - k.T) / 256;
  k.basen = RavESatMul64(m_gn, k.Q - k.T) / 256;
  k.gp = m_gp;
  k.gn = m_gn;
  k.sl = m_lowSlope;
  k.sh = m_highSlope;
  const int64_t W = std::clamp(m_coupling, 0, 256);
#if defined(__SSE2__)
  const bool vector = k.LanesApply() && RavZSemaphoreXUseSSE2();
  const bool wide = vector && RavZSemaphoreXUseAVX();
#endif
  // The line goes in tiles: the tile's window sums (SharpTile), then the
  // responses of all its details at once, then the coupling and the output
  // samples pixel by pixel.  (The arrays hold one integer more than their
  // columns for the vector form's last store.)
  int32_t a3[(kSharpTile + 4) * 3 + 1];
  int32_t a5[(kSharpTile + 2) * 3 + 1];
  alignas(16) int32_t L[kSharpTile * 3 + 1], R[kSharpTile * 3 + 1], SR[kSharpTile * 3 + 1];
  alignas(16) int64_t r[kSharpTile * 3];
  for (int32_t x0 = begin; x0 < end; x0 += kSharpTile) {
    const int32_t n = std::min(kSharpTile, end - x0);
#if defined(__SSE2__)
    if (vector)
      SharpTileSSE2(rows, x0, n, a3, a5, L, R, SR);
    else
#endif
      SharpTile(rows, x0, n, a3, a5, L, R, SR);
    int32_t j = 0;
#if defined(__SSE2__)
    if (vector) {
#if defined(__GNUC__)
      if (wide) j = SharpLanesAVX(k, L, R, SR, r, n * 3);
#endif
      const SharpLanes lanes(k);
      for (; j + 2 <= n * 3; j += 2) lanes.Two(L + j, R + j, SR + j, r + j);
    }
#endif
    for (; j < n * 3; ++j) r[j] = k.Of(L[j], R[j], SR[j]);
#if defined(__SSE2__)
    if (vector && !aux) {
#if defined(__GNUC__)
      if (wide) {
        SharpOutputAVX(rows, x0, n, r, W, dst);
        continue;
      }
#endif
      SharpOutputSSE2(rows, x0, n, r, W, dst);
      continue;
    }
#endif
    for (int32_t i = 0; i < n; ++i) {
      const int32_t x = x0 + i;
      int64_t* v = r + i * 3;
      if (W > 0) {
        const int64_t m = (v[0] + v[1] + v[2]) * W;
        for (int c = 0; c < 3; ++c) v[c] = (v[c] * (768 - 3 * W) + m) / 768;
      }
      // Each sample is stored by itself: a 6-byte copy of a just-written
      // local would wait for its three stores.
      for (int c = 0; c < 3; ++c) {
        const int64_t sample = static_cast<uint16_t>(SharpWord(rows, 0, x, c));
        const auto o = static_cast<uint16_t>(std::clamp<int64_t>(sample + v[c] / 20, 0, 65535));
        std::memcpy(dst + static_cast<size_t>(x) * 6 + 2 * c, &o, 2);
      }
      if (aux) {
        for (int c = 0; c < 3; ++c) aux[x].ch[c] = MonitorByte(v[c]);
        aux[x].ch[3] = (v[0] == 0 && v[1] == 0 && v[2] == 0) ? 0 : 255;
      }
    }
  }
  scope.Stop();
  return 0;
}
