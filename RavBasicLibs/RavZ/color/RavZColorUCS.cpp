#include "RavZ/color/RavZColorUCS.h"

#include <algorithm>
#include <cmath>
#include <new>

#include "RavZ/color/RavZColorCIE.h"
#include "RavZ/foundation/RavZMath.h"

namespace {

constexpr double kF = 7.78703703028514;
constexpr double k16By116 = 0.13793103448275862;
constexpr int32_t kInverseCount = 76800;

inline int32_t Clamp32(int64_t v, int32_t lo, int32_t hi) {
  return v < lo ? lo : (v > hi ? hi : static_cast<int32_t>(v));
}

inline int64_t RawRow(const RavZMatrix3Fixed16& m, int k, int64_t a, int64_t b, int64_t c) {
  return m.c[3 * k] * a + m.c[3 * k + 1] * b + m.c[3 * k + 2] * c;
}

double LabF(double t) { return t > 0.008856 ? std::cbrt(t) : kF * t + k16By116; }
double LabG(double e) { return e > 0.2068930344229638 ? e * e * e : (e - k16By116) / kF; }

// Table length for a white level: ceil(8 w - 1e-10), as a 32-bit value.
int32_t ForwardCount(double w) { return std::max(0, RavZCeilSat32(8.0 * w - 1e-10)); }

// The shared cache search of both objects: a hit shares the cached object;
// a miss copies the most recent entry's object (or makes a new one), sets it
// and adds it under the key, keeping at most eight entries.
template <class T>
int16_t GetCachedT(RavZCacheMan<T>& cache, RavZObjContainer<T>* out, const RavZMatrix3& matrix,
                   int32_t whiteLevel) {
  if (!out) return -1;
  RavZCacheManKey key;
  key.AddMatrix3(matrix);
  key.AddInt32(static_cast<uint32_t>(whiteLevel));
  RavZObjContainer<T> found;
  const int16_t st = cache.Find(key, &found, true, nullptr);
  if (st == 0 && found.Get()) {
    *out = found;
    return 0;
  }
  RavZObjContainer<T> recent;
  T* object = nullptr;
  if (cache.GetAt(&recent, 0, nullptr, nullptr) == 0 && recent.Get()) {
    object = recent.Get()->Clone();
  } else {
    object = new (std::nothrow) T();
  }
  if (!object) return st != 0 ? st : int16_t{-1};
  RavZObjContainer<T> local(object);
  const int16_t set = object->SetRGBMatrix(matrix, whiteLevel);
  if (set != 0) return set;
  if (cache.Add(key, local) != 0) return -1;
  cache.SetMaxCount(8);
  *out = local;
  return 0;
}

}  // namespace

// ---------------------------------------------------------------------------

RavZColorRGBBase::RavZColorRGBBase() {
  RavZVector2 primaries[3];
  RavZVector2 white(0.3127, 0.329);
  RavZColorCIE::GetSRGBPrimaries(primaries, &white);
  m_white = RavZVector3(white.x, white.y, 0.0);
}

int16_t RavZColorRGBBase::SetRGBMatrix(const RavZMatrix3& matrix, int32_t whiteLevel) {
  RavZVector2 primaries[3];
  const int16_t st = RavZColorCIE::SRGBRatio3ToXY(primaries, matrix);
  if (st != 0) return st;
  return SetPrimaries(primaries, whiteLevel);
}

int16_t RavZColorRGBBase::ComputeWhite() {
  return RavZColorCIE::XYToXYZ(&m_whiteXYZ, m_white);
}

int16_t RavZColorRGBBase::SetPrimaries(const RavZVector2* primaries, int32_t whiteLevel) {
  // A white level of 0 would leave the tables empty; one above the 16-bit
  // range has no pixel value.
  if (!primaries || whiteLevel < 1 || whiteLevel > 65535) return -1;
  const double w = whiteLevel;
  if (RavZAbsDouble(m_white.z - w) > RavZAbsDouble(w) * 1e-10) {
    const double old = m_white.z;
    m_white.z = w;
    const int16_t st = MakeTables();
    if (st != 0) {
      m_white.z = old;
      return st;
    }
  }
  RavZMatrix3 M;
  int16_t st = RavZColorCIE::MakeRGBToXYZMatrix(&M, primaries, RavZVector2(m_white.x, m_white.y), false);
  if (st != 0) return st;
  bool same = true;
  for (int k = 0; k < 3; ++k) same = same && M.Row(k).NearlyEquals(m_rgbToXYZ.Row(k)) && M.Row(k).Length() > 0;
  if (same) return 0;
  if (RavZAbsDouble(M.Determinant()) <= 1e-10) return -10101;
  RavZMatrix3 inv;
  st = M.Inverse(&inv);
  if (st != 0) return st;
  m_rgbToXYZ = M;
  m_xyzToRGB = inv;
  FillFixed();
  return 0;
}

// ---------------------------------------------------------------------------
// UCS

RavZColorUCS* RavZColorUCS::Clone() const {
  RavZColorUCS* c = new (std::nothrow) RavZColorUCS(*this);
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
  return GetCachedT(Cache(), out, matrix, whiteLevel);
}

void RavZColorUCS::FillFixed() {
  // T maps (X, Y, Z) to (X + 15Y + 3Z, 4X, 9Y); the forward matrix applies
  // the RGB-to-XYZ matrix first.
  const RavZMatrix3 T(RavZVector3(1, 4, 0), RavZVector3(15, 0, 9), RavZVector3(3, 0, 0));
  RavZMatrix3ToFixed16(&m_forward, T.Multiply(m_rgbToXYZ));
  RavZMatrix3ToFixed16(&m_inverse, m_xyzToRGB);
}

int16_t RavZColorUCS::MakeTables() {
  const double w = m_white.z;
  const int32_t n = ForwardCount(w);
  m_lightHighest = -1;
  m_lumHighest = -1;
  if (n < 1 || !m_lightness.AllocWithRetry(n, true, -1)) return -1;
  if (ComputeWhite() != 0 || RavZColorCIE::XYZToUVY(&m_whiteUVY, m_whiteXYZ) != 0) return -1;
  m_uW = RavZRound(m_whiteUVY.x * 65536.0);
  m_vW = RavZRound(m_whiteUVY.y * 65536.0);
  uint16_t* l = m_lightness.GetData();
  for (int32_t i = 0; i < n; ++i) {
    const double t = i / (4.0 * w);
    const double L = t > 0.008856 ? (116.0 * std::cbrt(t) - 16.0) * 256.0 : t * 231243.8516513477;
    l[i] = RavZRoundU16(L);
  }
  if (!m_luminance.AllocWithRetry(kInverseCount, true, -1)) return -1;
  uint16_t* y = m_luminance.GetData();
  for (int32_t i = 0; i < kInverseCount; ++i) {
    const double L = i / 256.0;
    double Y;
    if (L > 7.9995919930638095) {
      const double f = (L + 16.0) / 116.0;
      Y = f * f * f;
    } else {
      Y = L / 903.296295513077;
    }
    y[i] = RavZRoundU16(Y * w);
  }
  m_lightHighest = n - 1;
  m_lumHighest = kInverseCount - 1;
  return 0;
}

namespace {

// One chromaticity word: num / A relative to the white's fixed value.
inline uint16_t ChromaWord(int64_t num, int64_t A, int32_t white) {
  int64_t v;
  if (num <= 0) {
    v = -white;
  } else if (num >= A) {
    v = std::clamp<int64_t>(65535 - white, -32768, 32767);
  } else {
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
    const int64_t idx = C < 0 ? 0 : std::min((C + 73728) / 147456, highest);
    _RAVZPIXEL48 o;
    o.ch[0] = light[idx];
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
    const int64_t u = std::clamp<int64_t>(static_cast<int16_t>(src[i].ch[1]) + int64_t{m_uW}, 128, 65535);
    const int64_t v = std::clamp<int64_t>(static_cast<int16_t>(src[i].ch[2]) + int64_t{m_vW}, 1024, 65535);
    const int64_t Y = (m_lumHighest < 0 || !lum) ? 0 : lum[std::min<int32_t>(src[i].ch[0], m_lumHighest)];
    if (Y == 0) {
      dst[i] = {{0, 0, 0}};
      continue;
    }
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

// ---------------------------------------------------------------------------
// LAB

RavZColorLAB* RavZColorLAB::Clone() const {
  RavZColorLAB* c = new (std::nothrow) RavZColorLAB(*this);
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
  return GetCachedT(Cache(), out, matrix, whiteLevel);
}

void RavZColorLAB::FillFixed() {
  RavZMatrix3ToFixed16(&m_forward, m_rgbToXYZ);
  RavZMatrix3ToFixed16(&m_inverse, m_xyzToRGB);
}

int16_t RavZColorLAB::MakeTables() {
  const int32_t n = ForwardCount(m_white.z);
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
    const double tx = i / (4.0 * Xw), ty = i / (4.0 * Yw), tz = i / (4.0 * Zw);
    fx[i] = RavZRound(64000.0 * LabF(tx));
    if (ty > 0.008856) {
      const double c = std::cbrt(ty);
      l[i] = RavZRoundU16((116.0 * c - 16.0) * 256.0);
      fy[i] = RavZRound(64000.0 * c);
    } else {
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
