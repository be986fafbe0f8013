/*
 * Converts lines of RGB pixels to L*a*b* words and back through lookup tables and fixed-point
 * matrices. MakeTables sizes and fills the forward tables, then goes on to MakeInverseTables;
 * FillFixed prepares the matrices that the line functions multiply with. Both line functions
 * depend on that work, and the two highest-index fields tell them whether their tables are
 * complete.
 */
#include "RavZ/color/RavZColorLAB.h"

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

constexpr double kF = 7.78703703028514;
constexpr double k16By116 = 0.13793103448275862;
constexpr int32_t kInverseCount = 76800;

// The cube root becomes a straight line near 0, where its slope would grow without bound; both
// pieces give about 0.206893 at the switch.
double LabF(double t) { return t > 0.008856 ? std::cbrt(t) : kF * t + k16By116; }
// Inverse of LabF. The threshold is LabF's linear value at 0.008856: 7.787037 x 0.008856 +
// 0.137931 = 0.206893.
double LabG(double e) { return e > 0.2068930344229638 ? e * e * e : (e - k16By116) / kF; }

}  // namespace

// ---------------------------------------------------------------------------
// LAB

RavZColorLAB* RavZColorLAB::Clone() const {
  RavZColorLAB* c = new (std::nothrow) RavZColorLAB(*this);
  // A count that differs from the source means a table was not copied completely. The partial
  // clone is deleted, so the caller gets a complete object, which it owns, or null.
  if (c && (c->m_fz.GetCount() != m_fz.GetCount() || c->m_zt.GetCount() != m_zt.GetCount() ||
            c->m_lightness.GetCount() != m_lightness.GetCount() || c->m_fx.GetCount() != m_fx.GetCount() ||
            c->m_fy.GetCount() != m_fy.GetCount() || c->m_fyl.GetCount() != m_fyl.GetCount() ||
            c->m_xt.GetCount() != m_xt.GetCount() || c->m_yt.GetCount() != m_yt.GetCount())) {
    delete c;
    return nullptr;
  }
  return c;
}

RavZCacheMan<RavZColorLAB>& RavZColorLAB::Cache() {
  static RavZCacheMan<RavZColorLAB> cache;
  return cache;
}

int16_t RavZColorLAB::GetCached(RavZObjContainer<RavZColorLAB>* out, const RavZMatrix3& matrix, int32_t whiteLevel) {
  return RavZColorGetCached(Cache(), out, matrix, whiteLevel);
}

void RavZColorLAB::FillFixed() {
  RavZMatrix3ToFixed16(&m_forward, m_rgbToXYZ);
  RavZMatrix3ToFixed16(&m_inverse, m_xyzToRGB);
}

int16_t RavZColorLAB::MakeTables() {
  const int32_t n = ForwardCount(m_white.z);
  // Marked unusable first: if an allocation fails, the line functions see -1 and write zeros
  // instead of reading half-built tables.
  m_fwdHighest = -1;
  m_invHighest = -1;
  bool ok = n >= 1;
  ok = m_lightness.AllocWithRetry(n, true, -1) != nullptr && ok;
  ok = m_fx.AllocWithRetry(n, true, -1) != nullptr && ok;
  ok = m_fy.AllocWithRetry(n, true, -1) != nullptr && ok;
  ok = m_fz.AllocWithRetry(n, true, -1) != nullptr && ok;
  if (!ok || ComputeWhite() != 0) return -1;
  const double Xw = m_whiteXYZ.x, Yw = m_whiteXYZ.y, Zw = m_whiteXYZ.z;
  uint16_t* l = m_lightness.GetData();
  int32_t* fx = m_fx.GetData();
  int32_t* fy = m_fy.GetData();
  int32_t* fz = m_fz.GetData();
  for (int32_t i = 0; i < n; ++i) {
    // Index i stands for the tristimulus value i / 4, so the forward tables resolve quarter steps.
    const double tx = i / (4.0 * Xw), ty = i / (4.0 * Yw), tz = i / (4.0 * Zw);
    fx[i] = RavZRound(64000.0 * LabF(tx));
    if (ty > 0.008856) {
      const double c = std::cbrt(ty);
      l[i] = RavZRoundU16((116.0 * c - 16.0) * 256.0);
      fy[i] = RavZRound(64000.0 * c);
    } else {
      // Linear part of lightness in 1/256 units: 903.2963 x 256 = 231243.85.
      l[i] = RavZRoundU16(ty * 231243.8516513477);
      fy[i] = RavZRound(64000.0 * (kF * ty + k16By116));
    }
    fz[i] = RavZRound(64000.0 * LabF(tz));
  }
  m_fwdHighest = n - 1;
  return MakeInverseTables();
}

int16_t RavZColorLAB::MakeInverseTables() {
  bool ok = m_fyl.AllocWithRetry(kInverseCount, true, -1) != nullptr;
  ok = m_xt.AllocWithRetry(kInverseCount, true, -1) != nullptr && ok;
  ok = m_yt.AllocWithRetry(kInverseCount, true, -1) != nullptr && ok;
  ok = m_zt.AllocWithRetry(kInverseCount, true, -1) != nullptr && ok;
  if (!ok || ComputeWhite() != 0) return -1;
  const double Xw = m_whiteXYZ.x, Yw = m_whiteXYZ.y, Zw = m_whiteXYZ.z;
  uint32_t* fyl = m_fyl.GetData();
  uint16_t* xt = m_xt.GetData();
  uint16_t* yt = m_yt.GetData();
  uint16_t* zt = m_zt.GetData();
  for (int32_t i = 0; i < kInverseCount; ++i) {
    // Here the index is 64000 x f, the scale of the forward fx table, so 64000 returns Xw. The
    // last index, 76799, reaches f = 1.2.
    xt[i] = RavZRoundU16(Xw * LabG(i / 64000.0));
    const double L = i / 256.0;
    double f, ratio;
    if (L > 7.9995919930638095) {
      f = (L + 16.0) / 116.0;
      ratio = f * f * f;
    } else {
      f = L * 0.008620689655172407 + k16By116;
      ratio = L / 903.296295513077;
    }
    fyl[i] = RavZRoundU32(64000.0 * f);
    yt[i] = RavZRoundU16(ratio * Yw);
    // The z table is indexed by 25600 x f, because b* words use 128 x 200 = 25600 units per unit
    // of f.
    zt[i] = RavZRoundU16(Zw * LabG(i / 25600.0));
  }
  m_invHighest = kInverseCount - 1;
  return 0;
}

int16_t RavZColorLAB::ConvertLine(const _RAVZPIXEL48* src, _RAVZPIXEL48* dst, int32_t count) const {
  if (count <= 0 || !src || !dst) return 0;
  const int64_t highest = m_fwdHighest;
  const uint16_t* l = m_lightness.GetData();
  const int32_t* fx = m_fx.GetData();
  const int32_t* fy = m_fy.GetData();
  const int32_t* fz = m_fz.GetData();
  for (int32_t i = 0; i < count; ++i) {
    if (highest < 0) {
      dst[i] = {{0, 0, 0}};
      continue;
    }
    const int64_t R = src[i].ch[2], G = src[i].ch[1], B = src[i].ch[0];
    // Exact sums: saturating them at 32 bits would cut every luminance above
    // half of the 16-bit range to the same index.
    const int64_t iX = std::clamp<int64_t>((RawRow(m_forward, 0, R, G, B) + 8192) / 16384, 0, highest);
    const int64_t iY = std::clamp<int64_t>((RawRow(m_forward, 1, R, G, B) + 8192) / 16384, 0, highest);
    const int64_t iZ = std::clamp<int64_t>((RawRow(m_forward, 2, R, G, B) + 8192) / 16384, 0, highest);
    _RAVZPIXEL48 o;
    // Scales work out without floating point: a* = 500 (fx - fy), and 128 x 500 = 64000 is the
    // table scale already. b* needs 128 x 200 = 25600, hence the factor 200 / 500.
    o.ch[0] = l[iY];
    o.ch[1] = static_cast<uint16_t>(static_cast<int16_t>(Clamp32(int64_t{fx[iX]} - fy[iY], -32768, 32767)));
    o.ch[2] = static_cast<uint16_t>(
        static_cast<int16_t>(Clamp32((int64_t{fy[iY]} - fz[iZ]) * 200 / 500, -32768, 32767)));
    dst[i] = o;
  }
  return 0;
}

int16_t RavZColorLAB::ConvertLineInverse(const _RAVZPIXEL48* src, _RAVZPIXEL48* dst, int32_t count) const {
  if (count <= 0 || !src || !dst) return 0;
  const uint32_t* fyl = m_fyl.GetData();
  const uint16_t* xt = m_xt.GetData();
  const uint16_t* yt = m_yt.GetData();
  const uint16_t* zt = m_zt.GetData();
  const int64_t top = kInverseCount - 1;
  for (int32_t i = 0; i < count; ++i) {
    if (m_invHighest < 0) {
      dst[i] = {{0, 0, 0}};
      continue;
    }
    const int32_t iL = std::min<int32_t>(src[i].ch[0], m_invHighest);
    const int64_t f = fyl[iL];
    // Undoes the forward differences. Words (25600, 0, 0) mean L* = 100: f = 64000, iX = 64000 and
    // iZ = 25600, which select the white point itself.
    const int64_t iX = std::clamp<int64_t>(static_cast<int16_t>(src[i].ch[1]) + f, 0, top);
    const int64_t iZ = std::clamp<int64_t>(f * 200 / 500 - static_cast<int16_t>(src[i].ch[2]), 0, top);
    int32_t r, g, b;
    m_inverse.Transform(r, g, b, xt[iX], yt[iL], zt[iZ]);
    dst[i].ch[2] = static_cast<uint16_t>(Clamp32(r, 0, 65535));
    dst[i].ch[1] = static_cast<uint16_t>(Clamp32(g, 0, 65535));
    dst[i].ch[0] = static_cast<uint16_t>(Clamp32(b, 0, 65535));
  }
  return 0;
}
