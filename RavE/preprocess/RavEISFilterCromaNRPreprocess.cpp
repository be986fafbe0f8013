// Pre-pass of the first chroma noise-reduction family.
#include "RavE/preprocess/RavEISFilterCromaNRPreprocess.h"

#include <algorithm>
#include <cstring>

#include "RavE/demosaic_core/RavEDemosaicPixels.h"
#include "RavE/pipeline/RavEStageHelpers.h"
#include "RavY/RavYPerformanceProfiler.h"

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
