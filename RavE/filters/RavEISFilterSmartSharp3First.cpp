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

namespace {

inline int64_t Sample(uint8_t** rows, int32_t dy, int32_t x, int c) {
  uint16_t v;
  std::memcpy(&v, rows[dy] + static_cast<ptrdiff_t>(x) * 6 + 2 * c, 2);
  return v;
}

inline int16_t FirstSaturate16(int64_t v) { return static_cast<int16_t>(std::clamp<int64_t>(v, -32768, 32767)); }

inline uint8_t FirstMonitorByte(int64_t detail) { return static_cast<uint8_t>(std::clamp<int64_t>(detail / 20 / 16 + 128, 0, 255)); }

RavYPerformanceProfiler& FirstProfiler() {
  static RavYPerformanceProfiler p("RavEISFilterSmartSharp3First::FilteringLine() : 処理時間");
  return p;
}

}  // namespace

int16_t RavEISFilterSmartSharp3First::SetSourceRaw(RavEImageServer* source) {
  if (source) {
    const int32_t f = source->GetPixelFormat();
    if (f != 48 && f != RAVE_PIXEL_GAUSS48) return -1;
  }
  return RavEImageServerFilter::SetSourceRaw(source);
}

int16_t RavEISFilterSmartSharp3First::GetKernelSize(int32_t* kx, int32_t* ky, int32_t /*width*/) {
  *kx = *ky = 2;
  if (GetSourcePixelFormat() != RAVE_PIXEL_GAUSS48) return 0;
  if (!m_smooth) *kx = *ky = 0;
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
  if (RavZFilterObject2D::MakeOuterProduct(&kernel, kh, kv) != 0 || kernel.GetSum() <= 0) return -1;
  int32_t cx = 0, cy = 0;
  double x = 0;
  if (!m_smooth) {
    kernel.GetCentre(&cx, &cy);
    x = static_cast<double>(kernel.GetTap(cx, cy)) / kernel.GetSum();
  } else {
    static constexpr int32_t kBinomial[9] = {1, 2, 1, 2, 4, 2, 1, 2, 1};
    RavZFilterObject2D binomial, smoothed;
    if (binomial.SetTaps(kBinomial, 3, 3, 1, 1) != 0) return -1;
    if (RavZFilterObject2D::MakeConvolution(&smoothed, binomial, kernel) != 0 || smoothed.GetSum() <= 0) return -1;
    smoothed.GetCentre(&cx, &cy);
    x = (static_cast<double>(smoothed.GetTap(cx, cy)) / smoothed.GetSum()) / (4.0 / 16.0);
  }
  if (std::fabs(1.0 - x) <= RAVZ_TOLERANCE) return -1;
  m_k1 = RavZRound(256.0 / (1.0 - x));
  m_k2 = m_k1 - 256;
  return 0;
}

int16_t RavEISFilterSmartSharp3First::GetCacheManKey(RavZCacheManKey* key, RavZCacheManKey* key2, RavZRect* rect) {
  const int16_t st = GetSourceCacheManKey(key, key2, rect);
  if (st != 0 || !key) return st;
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
  for (int c = 0; c < 3; ++c) {
    for (int32_t x = begin - 2; x <= begin + 2; ++x) s3[c] += col3(x, c);
    for (int32_t x = begin - 1; x <= begin + 1; ++x) s2[c] += col2(x, c);
  }
  for (int32_t x = begin; x < end; ++x) {
    if (x > begin) {
      for (int c = 0; c < 3; ++c) {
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
  RavEChunkColumns(chunk, chunks, count, &begin, &end);
  RavYPerformanceScope scope;
  scope.Begin(&FirstProfiler(), end - begin);
  switch (GetSourcePixelFormat()) {
    case 48:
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
