/*
 * Evaluates piecewise-linear tables and uses eight of them as a cache for x^g. Build turns a curve
 * into segments with ready slopes, and Evaluate searches them from the segment found last, which
 * makes runs of nearby values cheap. RavZGammaCached picks or builds the table for an exponent
 * under one lock; the lock also covers the look-up, because Evaluate changes the remembered
 * segment.
 */
#include "RavZ/color/RavZCnvPolyLineHS.h"

#include <cmath>

#include "RavZ/color/RavZCurve.h"
#include "RavZ/foundation/RavZMath.h"
#include "RavZ/foundation/RavZSemaphoreXSpin.h"

int16_t RavZCnvPolyLineHS::Build(const RavZCurve& curve) {
  const int32_t n = curve.GetCount();
  if (!curve.HasPoints() || n < 2) {
    m_pointCount = 0;
    m_segments.Free();
    return 0;
  }
  m_pointCount = n;
  if (!m_segments.Alloc(n, true)) {
    m_pointCount = 0;
    return -1;
  }
  const _RAVZVECTOR2* p = curve.GetPoints();
  for (int32_t i = 0; i + 1 < n; ++i) {
    RavZCnvPolyLineHSPoint& s = m_segments[i];
    s.x = p[i].x;
    s.y = p[i].y;
    // Two points at the same x would divide by zero; such a segment gets slope 0.
    s.slope = p[i + 1].x == p[i].x ? 0.0 : (p[i + 1].y - p[i].y) / (p[i + 1].x - p[i].x);
  }
  m_segments[n - 1] = RavZCnvPolyLineHSPoint{p[n - 1].x, p[n - 1].y, 0};
  return 0;
}

double RavZCnvPolyLineHS::Evaluate(const double* px) {
  const double x = *px;
  if (m_pointCount < 2 || !m_segments.GetData()) return x;
  const RavZCnvPolyLineHSPoint* s = m_segments.GetData();
  int32_t lo = 0;
  int32_t hi = m_pointCount - 2;
  // Build does not reset the hint, so one left by a longer table is range-checked here.
  int32_t c = (m_hint >= 0 && m_hint <= hi) ? m_hint : (m_pointCount - 1) / 2;
  for (;;) {
    if (x >= s[c].x) {
      if (c >= hi || s[c + 1].x > x) break;
      lo = c;
      // Rounding up makes c grow even when hi is c + 1; rounding down would repeat the same c
      // forever.
      c = (hi + c + 1) / 2;
    } else {
      // Only an x below the first point (or not a number) gets here with c at lo; segment 0 is
      // then extended.
      if (lo >= c) break;
      hi = c - 1;
      if (x >= s[c - 1].x) {
        --c;
        break;
      }
      c = (lo + c - 1) / 2;
    }
  }
  m_hint = c;
  return s[c].y + (x - s[c].x) * s[c].slope;
}

int16_t RavZCnvPolyLineHS::SetPower(double g) {
  constexpr int32_t kPoints = 512;
  _RAVZVECTOR2 points[kPoints];
  const double step = 1.0 / (kPoints - 1);
  for (int32_t i = 0; i < kPoints; ++i) {
    // The last x is set to exactly 1, as 511 rounded steps might miss it. Between points the table
    // follows the chord: for g = 2, x = 0.5 gives about 0.250001.
    const double x = i == kPoints - 1 ? 1.0 : i * step;
    points[i] = _RAVZVECTOR2{x, std::pow(x, g)};
  }
  RavZCurve curve;
  const int16_t status = curve.SetPoints(points, kPoints, false);
  if (status != 0) return status;
  return Build(curve);
}

namespace {

struct GammaCache {
  RavZCnvPolyLineHS slots[8];
  double exponents[8] = {};
  int32_t lastSlot = 0;
};

// The lock is a static record (built at compile time); the slots are made on
// first use under it and live until the process ends.
RavZSemaphoreXSpin g_gammaLock;
GammaCache* g_gammaCache = nullptr;

GammaCache* GammaCacheInstance() {
  if (!g_gammaCache) {
    static GammaCache cache;
    g_gammaCache = &cache;
  }
  return g_gammaCache;
}

}  // namespace

double RavZGammaCached(const double* px, const double* pg) {
  const double x = *px;
  const double g = *pg;
  if (1 - 1e-10 <= g && g <= 1 + 1e-10) return x;
  // Written as a negation so that a NaN takes this path too.
  if (!(x >= 0 && x <= 1)) return std::pow(x, g);
  if (!g_gammaLock.TryLockUncounted(__LINE__, __FILE__)) return std::pow(x, g);
  GammaCache* cache = GammaCacheInstance();
  int32_t slot = -1;
  for (int32_t j = 0; j < 8; ++j) {
    const int32_t s = (cache->lastSlot + j) % 8;
    // An unused slot holds exponent 0, so without the point count a g of 0 could match a slot that
    // has no table.
    if (cache->slots[s].GetPointCount() >= 2 && RavZEqualRel(g, cache->exponents[s], 1e-10)) {
      slot = s;
      break;
    }
  }
  if (slot < 0) {
    // Replaces the slot the search reaches last, the one before lastSlot. Starting from 0, new
    // exponents go to slots 7, 6, 5 and so on, and the next search meets the newest first.
    slot = (cache->lastSlot + 7) % 8;
    if (cache->slots[slot].SetPower(g) != 0) {
      cache->exponents[slot] = 0;
      g_gammaLock.UnlockUncounted();
      return std::pow(x, g);
    }
    cache->exponents[slot] = g;
  }
  const double result = cache->slots[slot].Evaluate(&x);
  cache->lastSlot = slot;
  g_gammaLock.UnlockUncounted();
  return result;
}

double RavZGammaCachedSlotExponent(int32_t slot) {
  if (slot < 0 || slot >= 8) return 0;
  RavZSemaphoreXSpinLock guard(&g_gammaLock, __LINE__, __FILE__);
  return GammaCacheInstance()->exponents[slot];
}

int32_t RavZGammaCachedLastSlot() {
  RavZSemaphoreXSpinLock guard(&g_gammaLock, __LINE__, __FILE__);
  return GammaCacheInstance()->lastSlot;
}
