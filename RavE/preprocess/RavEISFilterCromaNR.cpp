// Chroma noise reduction, first family: parameters, the colour matrix, the
// reconstruction shared by every pass and the base's one-pass filter.
#include "RavE/preprocess/RavEISFilterCromaNR.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "RavE/pipeline/RavEStageHelpers.h"
#include "RavZ/foundation/RavZMath.h"

namespace {

inline uint16_t CromaClamp16(int64_t v) { return static_cast<uint16_t>(v < 0 ? 0 : (v > 65535 ? 65535 : v)); }

// sign(d) * ((|d| * m) >> 14).
inline int64_t ScaleDifference(int64_t d, int64_t m) { return d < 0 ? -((-d * m) >> 14) : (d * m) >> 14; }

}  // namespace

int16_t RavEISFilterCromaNR::SetSourceRaw(RavEImageServer* source) {
  if (source && source->GetPixelFormat() != RAVE_PIXEL_CROMANR) return -1;
  return RavEImageServerFilter::SetSourceRaw(source);
}

int16_t RavEISFilterCromaNR::GetKernelSize(int32_t* kx, int32_t* ky, int32_t /*width*/) {
  *kx = m_radius;
  *ky = m_radius;
  return 0;
}

int16_t RavEISFilterCromaNR::SetParam(int32_t level, int32_t radius, int32_t /*ignored*/, bool wide, bool foveon,
                                      bool twoD, bool weighted) {
  // The cast turns a negative level into a large number, so one comparison covers both ends. Every
  // check precedes the first store, so a refused call changes nothing.
  if (static_cast<uint32_t>(level) > 256) return -1;
  int32_t r = radius;
  // A derived radius is rounded and stays in the accepted range: levels 0, 128 and 256 give 16, 26
  // and 36 when wide, and 3, 6 and 9 otherwise.
  if (wide) {
    if (radius == -1)
      r = 16 + (20 * level + 128) / 256;
    else if (radius < 16 || radius > 36)
      return -1;
  } else {
    if (radius == -1)
      r = 3 + (6 * level + 128) / 256;
    else if (radius < 3 || radius > 9)
      return -1;
  }
  m_radius = r;
  m_foveon = foveon ? 1 : 0;
  m_twoD = twoD ? 1 : 0;
  m_weighted = weighted ? 1 : 0;
  return 0;
}

int16_t RavEISFilterCromaNR::SetYCCMatrix(double a, double b) {
  m_ratio1 = a;
  m_ratio2 = b;
  // Switching off resets the ratios but not the integer weights, so m_matrixValid has to be
  // checked before those are used.
  auto off = [&]() -> int16_t {
    m_ratio1 = m_ratio2 = -1;
    m_matrixValid = 0;
    return 0;
  };
  // Written as !(a > 0) so that NaN is refused too.
  if (!(a > 0) || !(b > 0) || !std::isfinite(a) || !std::isfinite(b)) return off();
  // The luminance weights: the cross product of (0, -1, a) and (b, -1, 0),
  // that is (a, a b, b), scaled to sum to 4.
  const double sum = a + a * b + b;
  // Two finite ratios can still overflow to infinity in a * b.
  if (!std::isfinite(sum)) return off();
  // Weights adding up to 4 give a grey of value v the luminance 4v, on the scale of the 1:2:1 sum.
  // Ratios of 2 and 2 give exactly 1, 2, 1.
  const double w0 = 4 * a / sum, w1 = 4 * a * b / sum, w2 = 4 * b / sum;
  m_forward = RavZMatrix3(RavZVector3(w0, 1, 0), RavZVector3(w1, -1, -1), RavZVector3(w2, 0, 1));
  if (m_forward.Solve(&m_inverse) != 0) return off();
  m_kY[0] = RavZRoundU32(w0 * 16384);
  m_kY[1] = RavZRoundU32(w1 * 16384);
  m_kY[2] = RavZRoundU32(w2 * 16384);
  // These are the shares of the two differences in channel 1, with 14 fraction bits. For ratios 2
  // and 2 both are -4096, or -1/4, which matches the (l - d1 - d2) / 4 used with the matrix off.
  m_kD1 = RavZRound(m_inverse.m[1][1] * 16384);
  m_kD2 = RavZRound(m_inverse.m[2][1] * 16384);
  m_matrixValid = 1;
  return 0;
}

void RavEISFilterCromaNR::Reconstruct(const int32_t o[3], const int64_t S[3], int64_t N, uint16_t out[3]) const {
  int64_t d1, d2, g;
  if (m_matrixValid) {
    const int64_t yo = (int64_t{m_kY[0]} * o[0] + int64_t{m_kY[1]} * o[1] + int64_t{m_kY[2]} * o[2]) >> 14;
    const int64_t k = yo <= 64 ? 64 : yo;
    const int64_t sy = (int64_t{m_kY[0]} * S[0] + int64_t{m_kY[1]} * S[1] + int64_t{m_kY[2]} * S[2]) / 16384;
    // The floor of 64 per neighbour limits the gain in dark areas and keeps the divisor above 0,
    // provided N is at least 1. S and sy are both sums over the neighbours, so N cancels out of
    // the ratio.
    const int64_t d = std::max(64 * N, sy);
    const int64_t m = k * 16384 / d;
    d1 = ScaleDifference(S[0] - S[1], m);
    d2 = ScaleDifference(S[2] - S[1], m);
    g = (yo >> 2) + (int64_t{m_kD2} * d2 + int64_t{m_kD1} * d1) / 16384;
  } else {
    // For example, o = (100, 100, 100) and S = (240, 200, 220) with N = 2 give l = 400, sl = 860
    // and m = 7620, so d1 = 18, d2 = 9, g = 93 and the output is 111, 93, 102.
    const int64_t l = int64_t{o[0]} + 2 * int64_t{o[1]} + o[2];
    const int64_t k = l <= 64 ? 64 : l;
    const int64_t sl = S[0] + 2 * S[1] + S[2];
    const int64_t d = std::max(64 * N, sl);
    const int64_t m = k * 16384 / d;
    d1 = ScaleDifference(S[0] - S[1], m);
    d2 = ScaleDifference(S[2] - S[1], m);
    g = (l - d1 - d2) / 4;
  }
  out[0] = CromaClamp16(d1 + g);
  out[1] = CromaClamp16(g);
  out[2] = CromaClamp16(d2 + g);
}

RavZCacheManKey RavEISFilterCromaNR::MakeKey(const int32_t* extra, int32_t extraCount) {
  RavZCacheManKey local;
  local.AddInt32(static_cast<uint32_t>(GetClassID()));
  // The level is not kept, only the radius it led to, so two levels with the same radius share a
  // key.
  local.AddInt32(static_cast<uint32_t>(m_radius));
  local.AddInt32(m_matrixValid);
  if (m_matrixValid) {
    local.AddDouble(m_ratio1);
    local.AddDouble(m_ratio2);
  }
  local.AddInt32(m_sampled);
  for (int32_t i = 0; i < extraCount; ++i) local.AddInt32(static_cast<uint32_t>(extra[i]));
  local.AddInt32(m_foveon);
  local.AddInt32(m_twoD);
  local.AddInt32(m_weighted);
  return local;
}

int16_t RavEISFilterCromaNR::GetCacheManKey(RavZCacheManKey* key, RavZCacheManKey* key2, RavZRect* rect) {
  const int16_t st = GetSourceCacheManKey(key, key2, rect);
  if (st != 0 || !key) return st;
  RavEAddStageKey(key, key2, rect, MakeKey(nullptr, 0), m_radius, m_radius);
  return 0;
}

int16_t RavEISFilterCromaNR::FilteringLine(uint8_t* dst, uint8_t** rows, int32_t count, _RAVZPIXEL32* /*aux*/,
                                           int32_t chunk, int32_t chunks, const RavELinePosition& /*pos*/) {
  if (!dst) return 0;
  if (GetSourcePixelFormat() != RAVE_PIXEL_CROMANR) return -1;
  int32_t begin = 0, end = 0;
  RavEChunkColumns(chunk, chunks, count, &begin, &end);
  const int32_t R = m_radius;
  for (int32_t x = begin; x < end; ++x) {
    const auto* centre = reinterpret_cast<const _RAVECROMANRPIXEL*>(rows[0]) + x;
    uint16_t out[3] = {centre->input[0], centre->input[1], centre->input[2]};
    const int32_t T = centre->threshold;
    if (T != 0) {
      const int32_t s0 = centre->smoothed[0], s1 = centre->smoothed[1], s2 = centre->smoothed[2];
      int64_t S[3] = {0, 0, 0};
      int64_t n = 0;
      for (int32_t dy = -R; dy <= R; ++dy) {
        const auto* row = reinterpret_cast<const _RAVECROMANRPIXEL*>(rows[dy]) + x;
        for (int32_t dx = -R; dx <= R; ++dx) {
          const _RAVECROMANRPIXEL& q = row[dx];
          const int32_t dist = std::abs(q.smoothed[0] - s0) + std::abs(q.smoothed[1] - s1) + std::abs(q.smoothed[2] - s2);
          // The limit is strict, yet the centre passes at distance 0 whenever T is not 0, so n is
          // at least 1 as Reconstruct needs.
          if (dist >= T) continue;
          S[0] += q.smoothed[0];
          S[1] += q.smoothed[1];
          S[2] += q.smoothed[2];
          ++n;
        }
      }
      const int32_t o[3] = {centre->input[0], centre->input[1], centre->input[2]};
      // The colour ratio comes from the smoothed values but the luminance from the unsmoothed
      // input, so fine brightness detail survives.
      Reconstruct(o, S, n, out);
    }
    std::memcpy(dst + static_cast<size_t>(x) * 6, out, 6);
  }
  return 0;
}
