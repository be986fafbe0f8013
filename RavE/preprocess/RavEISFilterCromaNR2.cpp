// Chroma noise reduction, second family: parameters, the orthogonal colour
// matrix, the reconstruction shared by every pass and the base's one-pass
// filter.
#include "RavE/preprocess/RavEISFilterCromaNR2.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "RavE/pipeline/RavEPixelFormat.h"
#include "RavE/pipeline/RavEStageHelpers.h"
#include "RavZ/foundation/RavZMath.h"

namespace {

// Replaces the colour of each record with one whose luminance comes from the pixel itself and
// whose colour differences come from similar neighbours. FilteringLine sums the smoothed colours
// in a square window that lie within the record's own threshold, and Reconstruct turns those sums
// and the original colour into the new one. SetParam fixes the window radius and SetYCCMatrix
// chooses between the matrix and the integer path of Reconstruct. Both settings are members that
// the filter loop reads and MakeKey writes into the cache key, so they must be in place before
// lines are filtered.
inline int64_t CromaNR2Load(const uint8_t* p) {
  uint16_t v;
  std::memcpy(&v, p, 2);
  return v;
}

inline bool CromaNR2Finite(const RavZVector3& v) {
  return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

}  // namespace

// Called in this body, while a virtual call still lands on this class's overrides; once the body
// ends, such calls would reach the base's.
RavEISFilterCromaNR2::~RavEISFilterCromaNR2() { StopAndWait(); }

// Counts the leading record only. Callers add the tail themselves: 8 bytes for three smoothed
// words and a threshold, or 2 bytes for the threshold alone in the H formats.
int32_t RavEISFilterCromaNR2::RecordBytesOf(int32_t format) {
  switch (format) {
    case RAVE_PIXEL_CROMANR2_KX1:
    case RAVE_PIXEL_CROMANR2H_KX1:
      return 14;
    case RAVE_PIXEL_CROMANR2_KX1SR:
    case RAVE_PIXEL_CROMANR2H_KX1SR:
      return 18;
    default:
      return 0;
  }
}

int32_t RavEISFilterCromaNR2::GetPixelFormat() {
  switch (GetSourcePixelFormat()) {
    case RAVE_PIXEL_CROMANR2_KX1:
      return 4010;
    case RAVE_PIXEL_CROMANR2_KX1SR:
      return 4011;
    default:
      return 48;
  }
}

int32_t RavEISFilterCromaNR2::GetBitsPerPixel() { return 8 * GetBytesPerPixel(); }
int32_t RavEISFilterCromaNR2::GetBytesPerPixel() { return RavEPixelFormatBytes(GetPixelFormat()); }

int16_t RavEISFilterCromaNR2::SetSourceRaw(RavEImageServer* source) {
  if (source) {
    const int32_t f = source->GetPixelFormat();
    if (f != 4021 && f != RAVE_PIXEL_CROMANR2_KX1 && f != RAVE_PIXEL_CROMANR2_KX1SR) return -1;
  }
  return RavEISFilterNxNBase::SetSourceRaw(source);
}

int16_t RavEISFilterCromaNR2::GetKernelSize(int32_t* kx, int32_t* ky, int32_t) {
  *kx = m_radius;
  *ky = m_radius;
  return 0;
}

int16_t RavEISFilterCromaNR2::SetParam(int32_t level, int32_t radius, int32_t, bool, bool, bool, bool) {
  // The unsigned cast turns a negative level into a huge value, so one comparison covers both ends
  // of the range.
  if (static_cast<uint32_t>(level) > 256) return -1;
  int32_t r = radius;
  // Rounds 6 * level / 256 to the nearest step: level 0 gives 3, level 100 gives 3 + 728 / 256 =
  // 5, level 256 gives 3 + 1664 / 256 = 9. The level has no other effect.
  if (radius == -1)
    r = 3 + (6 * level + 128) / 256;
  else if (radius < 3 || radius > 9)
    return -1;
  m_radius = r;
  return 0;
}

int16_t RavEISFilterCromaNR2::SetYCCMatrix(double a, double b) {
  m_ratio1 = a;
  m_ratio2 = b;
  // Turning the matrix off still returns 0, so a caller learns of it only through IsMatrixValid or
  // the ratios of -1.
  auto off = [&]() -> int16_t {
    m_ratio1 = m_ratio2 = -1;
    m_matrixValid = 0;
    return 0;
  };
  // Ratios that are not finite would carry NaN into every axis.
  if (!(a > 0) || !(b > 0) || !std::isfinite(a) || !std::isfinite(b)) return off();
  // The product a * b can overflow even when both ratios are finite, hence the second check on the
  // sum.
  const double sum = a + a * b + b;
  if (!std::isfinite(sum) || !(sum > 0)) return off();
  // The cross product of (0, -1, a) and (b, -1, 0), scaled to sum 1.
  const RavZVector3 w(a / sum, a * b / sum, b / sum);
  const double length = w.Length();
  // Perpendicular to w by construction, since w.x * w.y - w.y * w.x is 0. For a = b = 1, w is
  // (1/3, 1/3, 1/3), and after scaling u is about (0.408, -0.408, 0) and v about (-0.236, -0.236,
  // 0.471), so a grey colour has no part along u or v.
  RavZVector3 u(w.y, -w.x, 0);
  const double ul = u.Length();
  if (!(ul > 0) || !(length > 0)) return off();
  u = RavZVector3(u.x * length / ul, u.y * length / ul, 0);
  RavZVector3 v = u.Cross(w);
  const double vl = v.Length();
  if (!(vl > 0)) return off();
  v = RavZVector3(v.x * length / vl, v.y * length / vl, v.z * length / vl);
  if (!CromaNR2Finite(w) || !CromaNR2Finite(u) || !CromaNR2Finite(v)) return off();
  // Row c is channel c; the columns are the axes.
  m_forward = RavZMatrix3(RavZVector3(w.x, u.x, v.x), RavZVector3(w.y, u.y, v.y), RavZVector3(w.z, u.z, v.z));
  if (m_forward.Solve(&m_inverse) != 0) return off();
  // Set last, once both matrices are filled, because Reconstruct relies on this flag alone before
  // it reads them.
  m_matrixValid = 1;
  return 0;
}

// S and N must cover the same values and N must be at least 1, otherwise the divisor can be 0.
// Dividing by the luminance of the sums makes the count cancel out, so no mean is needed.
void RavEISFilterCromaNR2::Reconstruct(const int64_t o[3], const int64_t S[3], int64_t N, uint16_t out[3]) const {
  if (m_matrixValid) {
    const double (*M)[3] = m_forward.m;
    const double (*I)[3] = m_inverse.m;
    const double o0 = static_cast<double>(o[0]), o1 = static_cast<double>(o[1]), o2 = static_cast<double>(o[2]);
    const double s0 = static_cast<double>(S[0]), s1 = static_cast<double>(S[1]), s2 = static_cast<double>(S[2]);
    const double yo = M[0][0] * o0 + M[1][0] * o1 + M[2][0] * o2;
    const double sy = M[0][0] * s0 + M[1][0] * s1 + M[2][0] * s2;
    // The floor of 64 per summed value keeps the quotient bounded in near-black areas.
    const double d = std::max(sy, 64.0 * static_cast<double>(N));
    const double c1 = yo * (M[0][1] * s0 + M[1][1] * s1 + M[2][1] * s2) / d;
    const double c2 = yo * (M[0][2] * s0 + M[1][2] * s1 + M[2][2] * s2) / d;
    for (int32_t j = 0; j < 3; ++j)
      out[j] = RavEPreClampU16(RavZRound(I[0][j] * yo + I[1][j] * c1 + I[2][j] * c2));
    return;
  }
  // Example: o = (1200, 1000, 800) gives l = 4000, and S = (2200, 2000, 1800) with N = 2 gives sl
  // = 8000. Then d1 = 200 * 4000 / 8000 = 100, d2 = -100, g = 1000 and the result is (1100, 1000,
  // 900), whose weighted sum is still 4000.
  const int64_t l = o[0] + 2 * o[1] + o[2];
  const int64_t k = std::max<int64_t>(l, 64);
  const int64_t sl = S[0] + 2 * S[1] + S[2];
  const int64_t d = std::max<int64_t>(sl, 64 * N);
  const int64_t d1 = (S[0] - S[1]) * k / d;
  const int64_t d2 = (S[2] - S[1]) * k / d;
  // Solves (d1 + g) + 2g + (d2 + g) = l for g, which preserves the weighted sum up to integer
  // truncation and the final clamp.
  const int64_t g = (l - d1 - d2) / 4;
  out[0] = RavEPreClampU16(d1 + g);
  out[1] = RavEPreClampU16(g);
  out[2] = RavEPreClampU16(d2 + g);
}

RavZCacheManKey RavEISFilterCromaNR2::MakeKey(const int32_t* extra, int32_t extraCount) {
  RavZCacheManKey local;
  local.AddInt32(static_cast<uint32_t>(GetClassID()));
  local.AddInt32(static_cast<uint32_t>(m_radius));
  local.AddFlag(m_matrixValid != 0);
  if (m_matrixValid) {
    local.AddDouble(m_ratio1);
    local.AddDouble(m_ratio2);
  }
  local.AddFlag(m_pairMode != 0);
  for (int32_t i = 0; i < extraCount; ++i) local.AddInt32(static_cast<uint32_t>(extra[i]));
  return local;
}

int16_t RavEISFilterCromaNR2::GetCacheManKey(RavZCacheManKey* key, RavZCacheManKey* key2, RavZRect* rect) {
  const int16_t st = GetSourceCacheManKey(key, key2, rect);
  if (st != 0 || !key) return st;
  RavEAddStageKey(key, key2, rect, MakeKey(nullptr, 0), m_radius, m_radius);
  return 0;
}

int16_t RavEISFilterCromaNR2::FilteringLine(uint8_t* dst, uint8_t** rows, int32_t count, _RAVZPIXEL32*, int32_t chunk,
                                            int32_t chunks, const RavELinePosition&) {
  if (!dst) return 0;
  const int32_t format = GetSourcePixelFormat();
  // RecordBytesOf also knows the H formats, but their shorter tail does not fit the stride used
  // below, so they are refused here.
  const int32_t rec = format == RAVE_PIXEL_CROMANR2_KX1 || format == RAVE_PIXEL_CROMANR2_KX1SR ? RecordBytesOf(format)
                                                                                               : 0;
  if (rec == 0 || !rows) return -1;
  const int32_t R = m_radius;
  // The window reads rows[-R] to rows[R] and R columns past either end of the line, so the margins
  // must cover R.
  if (R < 0 || R > GetWindowMarginX() || R > GetWindowMarginY()) return -1;
  const int32_t stride = rec + 8;
  int32_t begin = 0, end = 0;
  RavEChunkColumns(chunk, chunks, count, &begin, &end);
  auto smoothed = [&](const uint8_t* p, int64_t s[3]) {
    for (int32_t c = 0; c < 3; ++c) s[c] = CromaNR2Load(p + rec + 2 * c);
  };
  for (int64_t x = begin; x < end; ++x) {
    const uint8_t* in = rows[0] + x * stride;
    uint8_t* out = dst + x * rec;
    // Copying the whole record first carries its remaining bytes through and leaves a finished
    // pixel when the threshold is 0.
    std::memcpy(out, in, static_cast<size_t>(rec));
    const int64_t T = CromaNR2Load(in + rec + 6);
    // No distance is below 0, so going on would leave n at 0 and Reconstruct with a zero divisor.
    if (T == 0) continue;
    int64_t s[3];
    smoothed(in, s);
    int64_t S[3] = {0, 0, 0};
    int64_t n = 0;
    for (int32_t dy = -R; dy <= R; ++dy)
      for (int32_t dx = -R; dx <= R; ++dx) {
        int64_t q[3];
        smoothed(rows[dy] + (x + dx) * stride, q);
        // The centre has distance 0 and T is at least 1 here, so it passes this test itself and n
        // ends at 1 or more.
        if (RavECromaNR2Distance(q, s) >= T) continue;
        for (int32_t c = 0; c < 3; ++c) S[c] += q[c];
        ++n;
      }
    const int64_t o[3] = {CromaNR2Load(in), CromaNR2Load(in + 2), CromaNR2Load(in + 4)};
    uint16_t rebuilt[3];
    Reconstruct(o, S, n, rebuilt);
    std::memcpy(out, rebuilt, 6);
  }
  return 0;
}
