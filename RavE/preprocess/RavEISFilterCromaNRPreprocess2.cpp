// Pre-pass of the second chroma noise-reduction family.
#include "RavE/preprocess/RavEISFilterCromaNRPreprocess2.h"

#include <algorithm>
#include <cstring>

#include "RavE/pipeline/RavEStageHelpers.h"
#include "RavY/RavYPerformanceProfiler.h"

namespace {

// The window margin whatever the radius.
constexpr int32_t kCromaPre2Margin = 2;

RavYPerformanceProfiler& CromaPre2Profiler() {
  static RavYPerformanceProfiler p("RavEISFilterCromaNRPreprocess2::FilteringLine() : 処理時間");
  return p;
}

inline int64_t CromaPre2Load16(const uint8_t* p) {
  uint16_t v;
  std::memcpy(&v, p, 2);
  return v;
}

inline void CromaPre2Store16(uint8_t* p, int64_t v) {
  const uint16_t w = static_cast<uint16_t>(v);
  std::memcpy(p, &w, 2);
}

// The colour of a pixel: 8-bit channels as they are, 16-bit ones, the
// first three values of a record.
inline void CromaPre2Colour(const uint8_t* p, bool bytes, int64_t v[3]) {
  if (bytes) {
    v[0] = p[0];
    v[1] = p[1];
    v[2] = p[2];
  } else {
    v[0] = CromaPre2Load16(p);
    v[1] = CromaPre2Load16(p + 2);
    v[2] = CromaPre2Load16(p + 4);
  }
}

// A box of radius r sliding along the line: the sums of the (2r+1)^2
// window's colours around the current column.
struct CromaPre2Box {
  int32_t r = 1;
  int64_t sum[3] = {0, 0, 0};

  // The column's sums go through scalars (one vector load of values just
  // stored one by one would wait for the stores).
  void Column(uint8_t* const* rows, int64_t x, int32_t bpp, bool bytes, int64_t sign) {
    int64_t s0 = 0, s1 = 0, s2 = 0;
    for (int32_t dy = -r; dy <= r; ++dy) {
      const uint8_t* q = rows[dy] + x * bpp;
      if (bytes) {
        s0 += q[0];
        s1 += q[1];
        s2 += q[2];
      } else {
        s0 += CromaPre2Load16(q);
        s1 += CromaPre2Load16(q + 2);
        s2 += CromaPre2Load16(q + 4);
      }
    }
    sum[0] += sign * s0;
    sum[1] += sign * s1;
    sum[2] += sign * s2;
  }
  // Columns begin - r .. begin + r - 1: the first Enter completes the box.
  void Start(uint8_t* const* rows, int64_t begin, int32_t bpp, bool bytes) {
    for (int64_t x = begin - r; x < begin + r; ++x) Column(rows, x, bpp, bytes, 1);
  }
  void Enter(uint8_t* const* rows, int64_t x, int32_t bpp, bool bytes) { Column(rows, x + r, bpp, bytes, 1); }
  void Leave(uint8_t* const* rows, int64_t x, int32_t bpp, bool bytes) { Column(rows, x - r, bpp, bytes, -1); }
  // The truncated mean, kept to 16 bits (the sums are never negative; the
  // two areas as constants let the compiler divide by multiplying).
  int64_t Mean(int32_t c) const {
    const uint32_t v = static_cast<uint32_t>(sum[c]);
    return static_cast<uint16_t>(r == 1 ? v / 9u : v / 25u);
  }
};

}  // namespace

RavEISFilterCromaNRPreprocess2::RavEISFilterCromaNRPreprocess2() { m_radius = 1; }

RavEISFilterCromaNRPreprocess2::~RavEISFilterCromaNRPreprocess2() { StopAndWait(); }

int32_t RavEISFilterCromaNRPreprocess2::GetPixelFormat() {
  switch (GetSourcePixelFormat()) {
    case 4010:
      return RAVE_PIXEL_CROMANR2_KX1;
    case 4011:
      return RAVE_PIXEL_CROMANR2_KX1SR;
    default:
      return 4021;
  }
}

int16_t RavEISFilterCromaNRPreprocess2::SetSourceRaw(RavEImageServer* source) {
  if (source) {
    switch (source->GetPixelFormat()) {
      case 24:
      case 32:
      case 48:
      case 64:
      case 4010:
      case 4011:
        break;
      default:
        return -1;
    }
  }
  return RavEISFilterNxNBase::SetSourceRaw(source);
}

int16_t RavEISFilterCromaNRPreprocess2::SetParam(int32_t strength, int32_t radius, int32_t classGain, bool, bool,
                                                 bool, bool) {
  const bool valid = static_cast<uint32_t>(strength) <= 256 && (radius == 1 || radius == 2 || radius == -1) &&
                     (classGain == -1 || static_cast<uint32_t>(classGain) <= 256);
  if (!valid) return -1;
  m_strength = strength;
  m_radius = radius == -1 ? (strength + 128) / 256 + 1 : radius;
  m_classGain = classGain == -1 ? std::min(4 * strength, 256) : classGain;
  return 0;
}

int16_t RavEISFilterCromaNRPreprocess2::GetKernelSize(int32_t* kx, int32_t* ky, int32_t) {
  *kx = kCromaPre2Margin;
  *ky = kCromaPre2Margin;
  if (m_noiseLevel < 0) {
    RavZChannelInfo ci;
    GetSourceChannelInfo(&ci);
    m_noiseLevel = (int32_t{ci.ch[0]} + ci.ch[1] + ci.ch[2]) / 3;
  }
  return 0;
}

int16_t RavEISFilterCromaNRPreprocess2::GetCacheManKey(RavZCacheManKey* key, RavZCacheManKey* key2, RavZRect* rect) {
  const int16_t st = GetSourceCacheManKey(key, key2, rect);
  if (st != 0 || !key) return st;
  const int32_t extra[2] = {m_strength, m_classGain};
  RavEAddStageKey(key, key2, rect, MakeKey(extra, 2), kCromaPre2Margin, kCromaPre2Margin);
  return 0;
}

int16_t RavEISFilterCromaNRPreprocess2::FilteringLine(uint8_t* dst, uint8_t** rows, int32_t count, _RAVZPIXEL32*,
                                                      int32_t chunk, int32_t chunks, const RavELinePosition&) {
  if (!dst) return 0;
  const int32_t format = GetSourcePixelFormat();
  int32_t bpp = 0;
  int32_t record = 0;  // bytes of the record kept whole (0: plain pixels)
  switch (format) {
    case 24: bpp = 3; break;
    case 32: bpp = 4; break;
    case 48: bpp = 6; break;
    case 64: bpp = 8; break;
    case 4010: bpp = record = 14; break;
    case 4011: bpp = record = 18; break;
    default: return -1;
  }
  const int32_t R = m_radius;
  // Every read lies within radius 2 of the pixel: the locked margins.
  if (!rows || R < 1 || R > kCromaPre2Margin || GetWindowMarginX() < kCromaPre2Margin ||
      GetWindowMarginY() < kCromaPre2Margin)
    return -1;
  RavYPerformanceScope scope;
  scope.Begin(&CromaPre2Profiler(), count);
  const bool bytes = bpp <= 4;
  const int32_t outStride = record ? record + 8 : 14;
  const int64_t noise = m_noiseLevel < 0 ? 0 : m_noiseLevel;
  int32_t begin = 0, end = 0;
  RavEChunkColumns(chunk, chunks, count, &begin, &end);
  // A 4011 record may widen its own radius to 2; the other paths use R.
  CromaPre2Box own;
  own.r = R;
  CromaPre2Box wide;
  wide.r = kCromaPre2Margin;
  const bool perPixel = format == 4011 && R < kCromaPre2Margin;
  own.Start(rows, begin, bpp, bytes);
  if (perPixel) wide.Start(rows, begin, bpp, bytes);
  for (int64_t x = begin; x < end; ++x) {
    own.Enter(rows, x, bpp, bytes);
    if (perPixel) wide.Enter(rows, x, bpp, bytes);
    const uint8_t* pixel = rows[0] + x * bpp;
    uint8_t* out = dst + x * outStride;
    int64_t in[3];
    CromaPre2Colour(pixel, bytes, in);
    int64_t s = m_strength;
    const CromaPre2Box* box = &own;
    if (record == 14) {
      s = std::min<int64_t>(int64_t{pixel[7]} * m_classGain / 256 + m_strength, 256);
    } else if (record == 18) {
      const int64_t q = CromaPre2Load16(pixel + 16);
      s = std::min<int64_t>((int64_t{pixel[7]} + q) * m_classGain / 256 + m_strength, 256);
      if (perPixel && (q >> 6) + R >= kCromaPre2Margin) box = &wide;
    }
    s = std::min<int64_t>(s, 256);
    uint8_t* tail = out;
    if (record) {
      std::memcpy(out, pixel, static_cast<size_t>(record));
      tail = out + record;
    } else {
      for (int32_t c = 0; c < 3; ++c) CromaPre2Store16(out + 2 * c, in[c]);
      tail = out + 6;
    }
    if (s <= 0) {
      for (int32_t c = 0; c < 3; ++c) CromaPre2Store16(tail + 2 * c, in[c]);
      CromaPre2Store16(tail + 6, 0);
    } else {
      CromaPre2Store16(tail + 6, s * noise / 4096);
      for (int32_t c = 0; c < 3; ++c) {
        const int64_t mean = box->Mean(c);
        CromaPre2Store16(tail + 2 * c, s < 256 ? (in[c] * (256 - s) + s * mean) / 256 : mean);
      }
    }
    own.Leave(rows, x, bpp, bytes);
    if (perPixel) wide.Leave(rows, x, bpp, bytes);
  }
  scope.Stop();
  return 0;
}
