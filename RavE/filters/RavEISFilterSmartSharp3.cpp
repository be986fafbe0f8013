// Smart sharpening, last pass: the detail response and the output samples.
#include "RavE/filters/RavEISFilterSmartSharp3.h"

#include <algorithm>
#include <cstring>

#include "RavE/pipeline/RavEStageHelpers.h"
#include "RavY/RavYPerformanceProfiler.h"
#include "RavZ/foundation/RavZMath.h"

namespace {

inline uint8_t MonitorByte(int64_t r) { return static_cast<uint8_t>(std::clamp<int64_t>(r / 20 / 16 + 128, 0, 255)); }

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
  const int64_t T = RavZFloorEps(static_cast<double>(M) * m_threshold * 20.0 / 4096.0);
  // Parameters of any value: their products saturate (results far beyond
  // a 16-bit sample saturate at the output anyway).
  const int64_t Q = RavESatMul64(RavESatMul64(m_knee, M), 20) / 4096;
  const int64_t basep = RavESatMul64(m_gp, Q - T) / 256;
  const int64_t basen = RavESatMul64(m_gn, Q - T) / 256;
  const int64_t W = std::clamp(m_coupling, 0, 256);
  const int64_t sl = m_lowSlope, sh = m_highSlope;
  auto reversal = [&](int32_t dy, int32_t x, int c) {
    int16_t v;
    std::memcpy(&v, rows[dy] + static_cast<ptrdiff_t>(x) * 18 + 12 + 2 * c, 2);
    return int64_t{v};
  };
  // Running sums of the reversal marks over the 21-point window.
  auto col3 = [&](int32_t x, int c) { return reversal(-1, x, c) + reversal(0, x, c) + reversal(1, x, c); };
  auto col2 = [&](int32_t x, int c) { return reversal(-2, x, c) + reversal(2, x, c); };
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
    _RAVESHARPLIMITPIXEL in;
    std::memcpy(&in, rows[0] + static_cast<ptrdiff_t>(x) * 18, sizeof(in));
    int64_t r[3];
    for (int c = 0; c < 3; ++c) {
      const int64_t L = in.limited[c], R = in.reversal[c];
      const int64_t SR = s3[c] + s2[c];
      if (R != 0) {
        r[c] = L - (SR - R) / 20;
        continue;
      }
      int64_t u = L + SR / 20;
      int64_t a = std::abs(u);
      if (SR > 0) {
        u = (a * u) / (SR + a);
        a = std::abs(u);
      }
      r[c] = u;
      if (a <= 0) continue;
      int64_t g = m_gp, base = basep;
      if (u < 0 && m_gn >= 0) {
        g = m_gn;
        base = basen;
      }
      if (a <= T) {
        int64_t v = RavESatMul64(a - T, sl) / 256;
        if (u < 0) v = -v;
        r[c] = std::clamp(v, -a, a);
      } else if (a <= Q) {
        r[c] = RavESatMul64(a - T, g) / 256;
        if (u < 0) r[c] = -r[c];
      } else {
        r[c] = RavESatAdd64(RavESatMul64(a - Q, sh) / 256, base);
        if (r[c] < 1)
          r[c] = 0;
        else if (u < 0)
          r[c] = -r[c];
      }
    }
    // Beyond 2^40 a response saturates the sample whatever the coupling.
    for (int64_t& v : r) v = std::clamp<int64_t>(v, -(int64_t{1} << 40), int64_t{1} << 40);
    if (W > 0) {
      const int64_t m = (r[0] + r[1] + r[2]) * W;
      for (int64_t& v : r) v = (v * (768 - 3 * W) + m) / 768;
    }
    uint16_t o[3];
    for (int c = 0; c < 3; ++c) o[c] = static_cast<uint16_t>(std::clamp<int64_t>(in.sample[c] + r[c] / 20, 0, 65535));
    std::memcpy(dst + static_cast<size_t>(x) * 6, o, 6);
    if (aux) {
      for (int c = 0; c < 3; ++c) aux[x].ch[c] = MonitorByte(r[c]);
      aux[x].ch[3] = (r[0] == 0 && r[1] == 0 && r[2] == 0) ? 0 : 255;
    }
  }
  scope.Stop();
  return 0;
}
