// SSE2 kernels of the plain display copies: four pixels per step, the tail
// pixel by pixel through the scalar rule.  Each step loads its source pixels
// before it stores, so the work-buffer conversions may run in place (the
// destination never runs ahead of the source).
#include "host/RavXDispConvert.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <cstring>

namespace {

#if defined(__SSE2__)

// Four 32-bit pixels to four 5-6-5 words in the low 64 bits.
inline __m128i Pack565(__m128i p) {
  const __m128i blue = _mm_and_si128(_mm_srli_epi32(p, 3), _mm_set1_epi32(0x001F));
  const __m128i green = _mm_and_si128(_mm_srli_epi32(p, 5), _mm_set1_epi32(0x07E0));
  const __m128i red = _mm_and_si128(_mm_srli_epi32(p, 8), _mm_set1_epi32(0xF800));
  __m128i v = _mm_or_si128(_mm_or_si128(blue, green), red);
  // Signed packing: move 0..65535 into the signed range and back.
  v = _mm_sub_epi32(v, _mm_set1_epi32(0x8000));
  v = _mm_packs_epi32(v, v);
  return _mm_xor_si128(v, _mm_set1_epi16(static_cast<int16_t>(0x8000)));
}

void Row16(int32_t w, const uint8_t* s, uint8_t* d) {
  int32_t x = 0;
  for (; x + 4 <= w; x += 4, s += 16, d += 8) {
    const __m128i p = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(d), Pack565(p));
  }
  for (; x < w; ++x, s += 4, d += 2) {
    const uint16_t v = static_cast<uint16_t>((s[0] >> 3) | ((s[1] >> 2) << 5) | ((s[2] >> 3) << 11));
    d[0] = static_cast<uint8_t>(v);
    d[1] = static_cast<uint8_t>(v >> 8);
  }
}

void Row24(int32_t w, const uint8_t* s, uint8_t* d) {
  const __m128i low24 = _mm_set1_epi32(0x00FFFFFF);
  const __m128i lowDwords = _mm_set_epi32(0, -1, 0, -1);
  const __m128i movedPixel = _mm_set_epi32(0x0000FFFF, static_cast<int32_t>(0xFF000000u), 0x0000FFFF,
                                           static_cast<int32_t>(0xFF000000u));
  const __m128i lowHalf = _mm_set_epi32(0, 0, -1, -1);
  int32_t x = 0;
  for (; x + 4 <= w; x += 4, s += 16, d += 12) {
    const __m128i m = _mm_and_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(s)), low24);
    // Per 64-bit half: its first pixel in bytes 0..2, its second moved to 3..5.
    const __m128i t = _mm_or_si128(_mm_and_si128(m, lowDwords), _mm_and_si128(_mm_srli_epi64(m, 8), movedPixel));
    // The second half's six bytes follow the first half's.
    const __m128i packed = _mm_or_si128(_mm_and_si128(t, lowHalf), _mm_srli_si128(_mm_andnot_si128(lowHalf, t), 2));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(d), packed);
    const int32_t tail = _mm_cvtsi128_si32(_mm_srli_si128(packed, 8));
    std::memcpy(d + 8, &tail, 4);
  }
  for (; x < w; ++x, s += 4, d += 3) {
    const uint8_t b = s[0], g = s[1], r = s[2];
    d[0] = b;
    d[1] = g;
    d[2] = r;
  }
}

void Row32(int32_t w, const uint8_t* s, uint8_t* d) {
  const __m128i low24 = _mm_set1_epi32(0x00FFFFFF);
  int32_t x = 0;
  for (; x + 4 <= w; x += 4, s += 16, d += 16) {
    const __m128i p = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(d), _mm_and_si128(p, low24));
  }
  for (; x < w; ++x, s += 4, d += 4) {
    d[0] = s[0];
    d[1] = s[1];
    d[2] = s[2];
    d[3] = 0;
  }
}

template <void (*Row)(int32_t, const uint8_t*, uint8_t*)>
int32_t Rows(int32_t w, int32_t h, const uint8_t* source, int32_t sourceStride, uint8_t* destination,
             int32_t stride) {
  for (int32_t y = 0; y < h; ++y)
    Row(w, source + static_cast<int64_t>(y) * sourceStride, destination + static_cast<int64_t>(y) * stride);
  return 0;
}

#endif

}  // namespace

#if defined(__SSE2__)

RAVX_TILE_COPY(RavXTileCopy16_SSE2) { return Rows<Row16>(w, h, source, w * 4, destination, stride); }
RAVX_TILE_COPY(RavXTileCopy24_SSE2) { return Rows<Row24>(w, h, source, w * 4, destination, stride); }
RAVX_TILE_COPY(RavXTileCopy32_SSE2) { return Rows<Row32>(w, h, source, w * 4, destination, stride); }
RAVX_WORK_CONVERT(RavXWorkConvert16_SSE2) {
  return Rows<Row16>(w, h, source, sourceStride, destination, destinationStride);
}
RAVX_WORK_CONVERT(RavXWorkConvert24_SSE2) {
  return Rows<Row24>(w, h, source, sourceStride, destination, destinationStride);
}

#else

RAVX_TILE_COPY(RavXTileCopy16_SSE2) { return RavXTileCopy16(w, h, source, destination, stride); }
RAVX_TILE_COPY(RavXTileCopy24_SSE2) { return RavXTileCopy24(w, h, source, destination, stride); }
RAVX_TILE_COPY(RavXTileCopy32_SSE2) { return RavXTileCopy32(w, h, source, destination, stride); }
RAVX_WORK_CONVERT(RavXWorkConvert16_SSE2) {
  return RavXWorkConvert16(w, h, source, destination, sourceStride, destinationStride);
}
RAVX_WORK_CONVERT(RavXWorkConvert24_SSE2) {
  return RavXWorkConvert24(w, h, source, destination, sourceStride, destinationStride);
}

#endif
