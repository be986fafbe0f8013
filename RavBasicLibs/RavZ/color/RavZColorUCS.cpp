/*
 * Converts lines of 16-bit pixels between RGB and lightness with chromaticity offsets from the
 * white, using fixed-point matrices and lookup tables. FillFixed prepares the two matrices and
 * MakeTables the two tables and the white's fixed-point chromaticity; both must have run before a
 * line is converted. ConvertLine takes the forward matrix and the lightness table,
 * ConvertLineInverse the luminance table and the inverse matrix. The conversions change no member,
 * and each reads a source pixel fully before writing, so a line may be converted in place.
 */
#include "RavZ/color/RavZColorUCS.h"

#include <algorithm>
#include <cmath>
#include <new>

#include "RavZ/color/RavZColorCIE.h"
#include "RavZ/color/RavZColorRGBTableHelpers.h"
#include "RavZ/foundation/RavZMath.h"

namespace {

using RavZColorRGBTable::Clamp32;
using RavZColorRGBTable::ForwardCount;
using RavZColorRGBTable::RawRow;

// Entries stand 1/256 of L* apart, so the table runs from 0 to just under L* 300, with L* 100 at
// entry 25600.
constexpr int32_t kUCSInverseCount = 76800;

}  // namespace

// ---------------------------------------------------------------------------
// UCS

RavZColorUCS* RavZColorUCS::Clone() const {
  RavZColorUCS* c = new (std::nothrow) RavZColorUCS(*this);
  // The buffers cannot report a failed copy from the constructor, so a table length that differs
  // from the source is taken as failure and the clone is dropped.
  if (c && (c->m_lightness.GetCount() != m_lightness.GetCount() ||
            c->m_luminance.GetCount() != m_luminance.GetCount())) {
    delete c;
    return nullptr;
  }
  return c;
}

RavZCacheMan<RavZColorUCS>& RavZColorUCS::Cache() {
  static RavZCacheMan<RavZColorUCS> cache;
  return cache;
}

int16_t RavZColorUCS::GetCached(RavZObjContainer<RavZColorUCS>* out, const RavZMatrix3& matrix, int32_t whiteLevel) {
  return RavZColorGetCached(Cache(), out, matrix, whiteLevel);
}

void RavZColorUCS::FillFixed() {
  // T maps (X, Y, Z) to (X + 15Y + 3Z, 4X, 9Y); the forward matrix applies
  // the RGB-to-XYZ matrix first.
  const RavZMatrix3 T(RavZVector3(1, 4, 0), RavZVector3(15, 0, 9), RavZVector3(3, 0, 0));
  // Row 0 of the product is the common denominator, row 1 over row 0 is u' and row 2 over row 0 is
  // v'. Row 2 alone is 9Y and also serves as the lightness index.
  RavZMatrix3ToFixed16(&m_forward, T.Multiply(m_rgbToXYZ));
  RavZMatrix3ToFixed16(&m_inverse, m_xyzToRGB);
}

int16_t RavZColorUCS::MakeTables() {
  const double w = m_white.z;
  const int32_t n = ForwardCount(w);
  // Marked unusable first and set to real indices at the very end, so after a failed build both
  // conversions give black instead of reading a partial table.
  m_lightHighest = -1;
  m_lumHighest = -1;
  if (n < 1 || !m_lightness.AllocWithRetry(n, true, -1)) return -1;
  if (ComputeWhite() != 0 || RavZColorCIE::XYZToUVY(&m_whiteUVY, m_whiteXYZ) != 0) return -1;
  m_uW = RavZRound(m_whiteUVY.x * 65536.0);
  m_vW = RavZRound(m_whiteUVY.y * 65536.0);
  uint16_t* l = m_lightness.GetData();
  for (int32_t i = 0; i < n; ++i) {
    // Entry i stands for Y = i / 4, and the table reaches twice the white level. For w = 1000
    // there are 8000 entries; entry 2000 is Y = 500, t = 0.5, L* about 76.07, stored as 19474.
    const double t = i / (4.0 * w);
    const double L = t > 0.008856 ? (116.0 * std::cbrt(t) - 16.0) * 256.0 : t * 231243.8516513477;
    l[i] = RavZRoundU16(L);
  }
  if (!m_luminance.AllocWithRetry(kUCSInverseCount, true, -1)) return -1;
  uint16_t* y = m_luminance.GetData();
  for (int32_t i = 0; i < kUCSInverseCount; ++i) {
    const double L = i / 256.0;
    double Y;
    // This is the L* at which the forward formula changes from its linear part to the cube root,
    // so both tables switch at the same point.
    if (L > 7.9995919930638095) {
      const double f = (L + 16.0) / 116.0;
      Y = f * f * f;
    } else {
      Y = L / 903.296295513077;
    }
    y[i] = RavZRoundU16(Y * w);
  }
  m_lightHighest = n - 1;
  m_lumHighest = kUCSInverseCount - 1;
  return 0;
}

namespace {

// One chromaticity word: num / A relative to the white's fixed value.
inline uint16_t ChromaWord(int64_t num, int64_t A, int32_t white) {
  // A ratio at or below 0 counts as 0 and one of 1 or more as 65535, before the white is
  // subtracted. A ratio of 0.25 with white 13000 gives 16384 - 13000 = 3384.
  int64_t v;
  if (num <= 0) {
    v = -white;
  } else if (num >= A) {
    v = std::clamp<int64_t>(65535 - white, -32768, 32767);
  } else {
    // For a large A the denominator is scaled down instead of the numerator up, which keeps the
    // product within 64 bits. Truncating the divisor, at least 32768 here, raises the quotient by
    // about 2 at most.
    const int64_t q = A < (int64_t{1} << 31) ? (num * 65536) / A : num / (A / 65536);
    v = q - white;
    if (v < -32768) v = -32767;
    if (v > 32767) v = 32767;
  }
  return static_cast<uint16_t>(static_cast<int16_t>(v));
}

}  // namespace

int16_t RavZColorUCS::ConvertLine(const _RAVZPIXEL48* src, _RAVZPIXEL48* dst, int32_t count) const {
  if (count <= 0 || !src || !dst) return 0;
  const uint16_t* light = m_lightness.GetData();
  const int64_t highest = m_lightHighest;
  for (int32_t i = 0; i < count; ++i) {
    const int64_t R = src[i].ch[2], G = src[i].ch[1], B = src[i].ch[0];
    if (highest < 0 || !light) {
      dst[i] = {{0, 0, 0}};
      continue;
    }
    const int64_t A = RawRow(m_forward, 0, R, G, B);
    const int64_t Bn = RawRow(m_forward, 1, R, G, B);
    const int64_t C = RawRow(m_forward, 2, R, G, B);
    // C is 9Y in 16.16, that is 589824 * Y, so dividing by 147456 gives 4Y, the table's index
    // scale; 73728 is half the divisor, for rounding. Brighter input is held at the last entry.
    const int64_t idx = C < 0 ? 0 : std::min((C + 73728) / 147456, highest);
    _RAVZPIXEL48 o;
    o.ch[0] = light[idx];
    // Without a positive denominator there is no chromaticity, and zero offsets mean that of the
    // white.
    if (A <= 0) {
      o.ch[1] = o.ch[2] = 0;
    } else {
      o.ch[1] = ChromaWord(Bn, A, m_uW);
      o.ch[2] = ChromaWord(C, A, m_vW);
    }
    dst[i] = o;
  }
  return 0;
}

int16_t RavZColorUCS::ConvertLineInverse(const _RAVZPIXEL48* src, _RAVZPIXEL48* dst, int32_t count) const {
  if (count <= 0 || !src || !dst) return 0;
  const uint16_t* lum = m_luminance.GetData();
  for (int32_t i = 0; i < count; ++i) {
    // The offsets are signed words, hence the cast before the white is added. The lower limit on v
    // keeps the divisions below away from zero and, with Y at most 65535, X and Z within 32 bits.
    const int64_t u = std::clamp<int64_t>(static_cast<int16_t>(src[i].ch[1]) + int64_t{m_uW}, 128, 65535);
    const int64_t v = std::clamp<int64_t>(static_cast<int16_t>(src[i].ch[2]) + int64_t{m_vW}, 1024, 65535);
    const int64_t Y = (m_lumHighest < 0 || !lum) ? 0 : lum[std::min<int32_t>(src[i].ch[0], m_lumHighest)];
    if (Y == 0) {
      dst[i] = {{0, 0, 0}};
      continue;
    }
    // With u and v in 1/65536, X = 9Yu / 4v and Z = Y(12 - 3u - 20v) / 4v, where 3 * 262144 is 12
    // in that scale. Y = 1000, u = 13000, v = 30720 gives X = 952 and Z = 1082. Z can be negative,
    // so the RGB results are clamped.
    const int64_t X = 9 * Y * u / (4 * v);
    const int64_t Z = Y * (3 * (262144 - u) - 20 * v) / (4 * v);
    int32_t r, g, b;
    m_inverse.Transform(r, g, b, static_cast<int32_t>(X), static_cast<int32_t>(Y), static_cast<int32_t>(Z));
    dst[i].ch[2] = static_cast<uint16_t>(Clamp32(r, 0, 65535));
    dst[i].ch[1] = static_cast<uint16_t>(Clamp32(g, 0, 65535));
    dst[i].ch[0] = static_cast<uint16_t>(Clamp32(b, 0, 65535));
  }
  return 0;
}

