// Shading correction: curves, the cos⁴ model, the gain tables and the line
// step.
#include "RavE/filters/RavEISFilterShading.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "RavE/pipeline/RavEPixelFormat.h"
#include "RavE/pipeline/RavEStageHelpers.h"
#include "RavY/RavYPerformanceProfiler.h"
#include "RavZ/foundation/RavZMath.h"

namespace {

constexpr const char* kRavEISFilterShadingLockLabel = ".\\RavEISFilterShading";
constexpr double kShadingTolerance = 1e-10;
constexpr int32_t kCos4Points = 64;
// The largest gain a table holds, in 1/4096.
constexpr int64_t kMaxGain = int64_t{65535} * 4096;

// The gain of a relative illumination y, limited to 0..65535: y near 0 or
// below gives the largest gain or none, a gain that is not a number counts
// as 1 (no correction).
double GainOfIllumination(double y) {
  // y = 0.5 gives 2 and y = 0 gives infinity, which the clamp turns into 65535. The test for
  // not-a-number has to come before the clamp, which would let such a value through.
  const double g = 1.0 / y;
  if (std::isnan(g)) return 1.0;
  return std::clamp(g, 0.0, 65535.0);
}

// Which table the even and the odd columns of a Bayer phase 0..3 use.
constexpr int32_t kPhaseTables[4][2] = {{2, 1}, {1, 2}, {1, 0}, {0, 1}};

}  // namespace

int16_t RavEISFilterShading::SetSourceRaw(RavEImageServer* source) {
  if (!source) return RavEImageServerFilter::SetSourceRaw(nullptr);
  const int32_t format = source->GetPixelFormat();
  if (format != RAVE_PIXEL_BAYER && format != RAVE_PIXEL_RGB48) return -1;
  return RavEImageServerFilter::SetSourceRaw(source);
}

int16_t RavEISFilterShading::SetGainCurves(double amount, const RavZCurve* c0, const RavZCurve* c1,
                                           const RavZCurve* c2) {
  // Refused before anything is touched, so the curves and the cached key still belong together
  // after a -1.
  if (!std::isfinite(amount)) return -1;
  m_key = RavZCacheManKey();
  if (std::fabs(amount) <= kShadingTolerance || (!c0 && !c1 && !c2)) {
    // With all curves empty BuildTables leaves m_tablesBuilt false, and GetLine then hands the
    // source's lines on unchanged.
    for (RavZCurve& c : m_curves) c.Clear();
    m_sameBGR = true;
    return 0;
  }
  int16_t st = c0 ? m_curves[0].AssignBias(*c0, amount) : m_curves[0].Clear();
  if (!c1 && !c2) {
    m_curves[1].Clear();
    m_curves[2].Clear();
    m_sameBGR = true;
    return st;
  }
  // A failure in one channel does not stop the others from being assigned; the first failing
  // status is the one returned. If only curve 1 or 2 was given, curve 0 is empty here and the
  // missing one becomes an empty copy, which means gain 1 for that channel.
  for (int32_t k = 1; k < 3; ++k) {
    const RavZCurve* given = k == 1 ? c1 : c2;
    int16_t s = 0;
    if (given) {
      s = m_curves[k].AssignBias(*given, amount);
    } else {
      m_curves[k] = m_curves[0];
    }
    if (st == 0) st = s;
  }
  // Compared by content, so three separately given but equal curves also take the path with one
  // lookup per pixel.
  m_sameBGR = m_curves[0].Equals(m_curves[1]) && m_curves[0].Equals(m_curves[2]);
  return st;
}

int16_t RavEISFilterShading::MakeCos4Curve(RavZCurve* out, double angle) {
  if (!out) return -1;
  const double t = std::tan(angle / 2.0);
  _RAVZVECTOR2 points[kCos4Points];
  for (int32_t i = 0; i < kCos4Points; ++i) {
    // r runs to 2, the whole diagonal, because a centre placed in one corner is that far from the
    // opposite one. For a field angle of 90 degrees t is 1, and the last point (i = 63, r = 2) has
    // cos² = 1 / (1 + 4) = 0.2, so y = 0.04.
    const double r = 2.0 * i / (kCos4Points - 1);
    const double c = std::cos(std::atan(r * t));
    points[i] = _RAVZVECTOR2{r, c * c * c * c};
  }
  return out->SetPoints(points, kCos4Points, false);
}

// An empty factor gives an empty product. out is written only after both inputs have been read, so
// it may be the same object as a or b. Example: a = (0, 1), (2, 0.5) and b = (0, 1), (1, 0.8), (2,
// 0.4) give five products that reduce to (0, 1), (1, 0.6), (2, 0.2).
int16_t RavEISFilterShading::MultiplyCurves(RavZCurve* out, const RavZCurve& a, const RavZCurve& b) {
  if (!out) return -1;
  if (a.GetCount() < 1 || b.GetCount() < 1) return out->Clear();
  RavZCurve ea(a);
  RavZCurve eb(b);
  std::vector<_RAVZVECTOR2> points;
  points.reserve(static_cast<size_t>(a.GetCount()) + static_cast<size_t>(b.GetCount()));
  for (int32_t i = 0; i < a.GetCount(); ++i) {
    const _RAVZVECTOR2 p = a.GetPoints()[i];
    points.push_back(_RAVZVECTOR2{p.x, p.y * eb.EvaluateLinear(p.x, false)});
  }
  for (int32_t i = 0; i < b.GetCount(); ++i) {
    const _RAVZVECTOR2 p = b.GetPoints()[i];
    points.push_back(_RAVZVECTOR2{p.x, p.y * ea.EvaluateLinear(p.x, false)});
  }
  // std::unique removes only neighbouring duplicates, so the points must be sorted by x first.
  // Which of two points at one x survives does not matter, since both hold the same product.
  std::stable_sort(points.begin(), points.end(),
                   [](const _RAVZVECTOR2& l, const _RAVZVECTOR2& r) { return l.x < r.x; });
  // A radius both curves have gives one point.
  points.erase(std::unique(points.begin(), points.end(),
                           [](const _RAVZVECTOR2& l, const _RAVZVECTOR2& r) { return l.x == r.x; }),
               points.end());
  return out->SetPoints(points.data(), static_cast<int32_t>(points.size()), false);
}

int16_t RavEISFilterShading::SetCos4Model(double amount, double angle, bool asGiven, const RavZCurve* c0,
                                          const RavZCurve* c1, const RavZCurve* c2) {
  if (!std::isfinite(amount) || !std::isfinite(angle)) return -1;
  const bool none = !c0 && !c1 && !c2;
  const bool one = c0 && !c1 && !c2;
  const bool three = c0 && c1 && c2;
  if (!none && !one && !three) return -1;
  // Amount 0 gives x = 0 and clears the correction; amount 1 gives x = 1, the curve itself. Where
  // y is 0.5 the gain becomes x * (2 - 1) + 1 = 2^amount, for instance 4 at amount 2. An amount so
  // large that the power becomes infinite is refused by SetGainCurves.
  const double x = std::pow(2.0, amount) - 1.0;
  RavZCurve cos4;
  if (MakeCos4Curve(&cos4, angle) != 0) return -1;
  if (none) return SetGainCurves(x, &cos4, nullptr, nullptr);
  // The products are collected in locals, so a failure in a later channel returns before any
  // member has changed.
  RavZCurve s[3];
  const RavZCurve* given[3] = {c0, c1, c2};
  const int32_t n = one ? 1 : 3;
  for (int32_t k = 0; k < n; ++k) {
    if (asGiven) {
      s[k] = *given[k];
    } else if (MultiplyCurves(&s[k], *given[k], cos4) != 0) {
      return -1;
    }
  }
  return one ? SetGainCurves(x, &s[0], nullptr, nullptr) : SetGainCurves(x, &s[0], &s[1], &s[2]);
}

int16_t RavEISFilterShading::SetCos4(double amount, double d, double f) {
  return SetCos4Model(amount, 2.0 * std::atan((d / 2.0) / f), false, nullptr, nullptr, nullptr);
}

int16_t RavEISFilterShading::SetCentre(double fx, double fy) {
  // Written as a negated conjunction so that a fraction that is not a number fails too.
  if (!(fx >= 0.0 && fx <= 1.0 && fy >= 0.0 && fy <= 1.0)) return -1;
  m_fx = fx;
  m_fy = fy;
  // Only the key is dropped here. The pixel centre m_cx, m_cy is computed in BuildTables, so a
  // pass that is already open keeps its old centre.
  m_key = RavZCacheManKey();
  return 0;
}

int16_t RavEISFilterShading::BuildTables(const RavZRect& image) {
  m_tablesBuilt = false;
  const int64_t w = int64_t{image.right} - image.left;
  const int64_t h = int64_t{image.bottom} - image.top;
  // A 40000 x 20000 image gives 2.0e9 and fits; 40000 x 30000 gives 2.5e9 and is refused.
  const int64_t d2 = w * w + h * h;
  // The tables' x is a 32-bit r² in pixels².
  if (d2 > INT32_MAX) return -1;
  const double diagonal2 = static_cast<double>(d2);
  const int32_t used = m_sameBGR ? 1 : 3;
  for (int32_t k = 0; k < 3; ++k) {
    if (k >= used) {
      m_tables[k].Build(nullptr, 0, 1.0, 4096.0);
      continue;
    }
    const RavZCurve& c = m_curves[k];
    int16_t st;
    if (c.GetCount() < 2) {
      // A channel without a usable curve gets gain 1 everywhere, which it needs when another
      // channel does have a curve. It does not set m_tablesBuilt, so if all channels are flat the
      // lines are not touched at all.
      const _RAVZVECTOR2 flat[2] = {{0.0, 1.0}, {diagonal2, 1.0}};
      st = m_tables[k].Build(flat, 2, 1.0, 4096.0);
    } else {
      std::unique_ptr<_RAVZVECTOR2[]> p(RavZCurve::NewPointArray(c.GetCount()));
      if (!p) return -1;
      for (int32_t i = 0; i < c.GetCount(); ++i) {
        const double r = c.GetPoints()[i].x;
        // r = 1 is half the diagonal, hence the division by 4 after squaring. For 6000 x 4000
        // pixels diagonal2 is 52000000, so r = 1 lands at 13000000 and r = 2 at the full 52000000.
        p[i] = _RAVZVECTOR2{diagonal2 * r * r / 4.0, GainOfIllumination(c.GetPoints()[i].y)};
      }
      st = m_tables[k].Build(p.get(), c.GetCount(), 1.0, 4096.0);
      m_tablesBuilt = true;
    }
    if (st != 0) return st;
  }
  // The centre is rounded to a whole pixel in the image's own coordinates, including its left and
  // top offset, to match the positions built from m_open and m_line.
  m_cx = RavZFloorSat32(m_fx * static_cast<double>(w) + image.left + 0.5);
  m_cy = RavZFloorSat32(m_fy * static_cast<double>(h) + image.top + 0.5);
  return 0;
}

int16_t RavEISFilterShading::OpenSequentialRead(const RavZRect* rect, RavZProgress* progress) {
  if (!GetSource()) return -1;
  m_passLock.Open(__LINE__, kRavEISFilterShadingLockLabel);
  m_format = GetSourcePixelFormat();
  if (m_format != RAVE_PIXEL_BAYER && m_format != RAVE_PIXEL_RGB48) {
    m_passLock.Abandon();
    return -1;
  }
  ClipRequestRect(&m_open, rect, true);
  const int16_t st = RavEImageServerFilter::OpenSequentialRead(&m_open, progress);
  if (st != 0) {
    m_passLock.Abandon();
    return st;
  }
  RavZRect image;
  GetSourceImageRect(&image);
  // The source is already open at this point, so it has to be closed before the lock is abandoned;
  // the earlier exits have only the lock to give back.
  if (BuildTables(image) != 0) {
    RavEImageServerFilter::CloseSequentialRead();
    m_passLock.Abandon();
    return -1;
  }
  m_bayer = GetSourceBayerPattern();
  m_line = m_open.top;
  return 0;
}

int16_t RavEISFilterShading::CloseSequentialRead() {
  if (!m_passLock.IsOpenByCaller()) return -1;
  const int16_t st = RavEImageServerFilter::CloseSequentialRead();
  m_line = 0;
  m_passLock.Close();
  return st;
}

// The upper limit keeps the product in ShadeSample at or below about 1.8e13, far inside 64 bits.
int64_t RavEISFilterShading::Gain(int32_t table, int64_t r2) {
  return std::clamp<int64_t>(m_tables[table].Evaluate64(r2), 0, kMaxGain);
}

namespace {

inline uint16_t ShadeSample(uint16_t s, int64_t g) {
  // Adding 2048, half of 4096, rounds to nearest: s = 1001 with g = 6144 (a gain of 1.5) gives
  // 1502. Bright samples saturate, so 50000 at the same gain becomes 65535.
  return static_cast<uint16_t>(std::min<int64_t>((s * g + 2048) / 4096, 65535));
}

}  // namespace

void RavEISFilterShading::ApplyBayer(uint16_t* samples, int32_t width, int64_t dy2) {
  const int32_t x0 = m_open.left;
  if (m_sameBGR) {
    RAVY_PERFORMANCE_SCOPE_AMOUNT("RavEISFilterShading::GetLine(PF_BAYER SameBGR) : 処理時間", width);
    for (int32_t i = 0; i < width; ++i) {
      const int64_t dx = int64_t{x0} + i - m_cx;
      samples[i] = ShadeSample(samples[i], Gain(0, dx * dx + dy2));
    }
    return;
  }
  // Pattern codes of the other 2 x 2 layouts, and no pattern, pass.
  if (m_bayer < 0 || m_bayer > 3) return;
  RAVY_PERFORMANCE_SCOPE_AMOUNT("RavEISFilterShading::GetLine(PF_BAYER) : 処理時間", width);
  // The line's parity flips bit 1 of the pattern code and the left edge's parity flips bit 0, so
  // the column index below can count from the start of the window. Pattern 0 at an even left edge
  // uses tables 2, 1 on even lines and, as phase 2, tables 1, 0 on odd ones; at an odd left edge
  // an even line becomes phase 1 with 1, 2.
  const int32_t phase = m_bayer ^ (((m_line & 1) * 2) | (x0 & 1));
  const int32_t* tables = kPhaseTables[phase];
  for (int32_t i = 0; i < width; ++i) {
    const int64_t dx = int64_t{x0} + i - m_cx;
    samples[i] = ShadeSample(samples[i], Gain(tables[i & 1], dx * dx + dy2));
  }
}

void RavEISFilterShading::ApplyBGR(uint16_t* samples, int32_t width, int64_t dy2) {
  const int32_t x0 = m_open.left;
  if (m_sameBGR) {
    RAVY_PERFORMANCE_SCOPE_AMOUNT("RavEISFilterShading::GetLine(PF_BGR48 SameBGR) : 処理時間", width);
    for (int32_t i = 0; i < width; ++i, samples += 3) {
      const int64_t dx = int64_t{x0} + i - m_cx;
      const int64_t g = Gain(0, dx * dx + dy2);
      samples[0] = ShadeSample(samples[0], g);
      samples[1] = ShadeSample(samples[1], g);
      samples[2] = ShadeSample(samples[2], g);
    }
    return;
  }
  RAVY_PERFORMANCE_SCOPE_AMOUNT("RavEISFilterShading::GetLine(PF_BGR48) : 処理時間", width);
  for (int32_t i = 0; i < width; ++i, samples += 3) {
    const int64_t dx = int64_t{x0} + i - m_cx;
    const int64_t r2 = dx * dx + dy2;
    for (int32_t k = 0; k < 3; ++k) samples[k] = ShadeSample(samples[k], Gain(k, r2));
  }
}

int16_t RavEISFilterShading::GetLine(void* line) {
  const int16_t st = RavEImageServerFilter::GetLine(line);
  if (st != 0) return st;
  if (line && m_tablesBuilt) {
    const int64_t dy = int64_t{m_line} - m_cy;
    const int32_t width = m_open.Width();
    auto* samples = static_cast<uint16_t*>(line);
    if (m_format == RAVE_PIXEL_BAYER) {
      ApplyBayer(samples, width, dy * dy);
    } else if (m_format == RAVE_PIXEL_RGB48) {
      ApplyBGR(samples, width, dy * dy);
    } else {
      return -1;
    }
  }
  // Advances for a null line and for an uncorrected one too, because the distance from the centre
  // and the Bayer phase of the following lines depend on it. A failed read returns earlier and
  // does not count.
  ++m_line;
  return 0;
}

int16_t RavEISFilterShading::GetCacheManKey(RavZCacheManKey* key, RavZCacheManKey* key2, RavZRect* rect) {
  const int16_t st = GetSourceCacheManKey(key, key2, rect);
  if (st != 0) return st;
  // The key is kept until SetGainCurves or SetCentre resets it, so a new setting that affects the
  // pixels must reset it as well. With m_sameBGR set only curve 0 enters, the only one the line
  // step then uses.
  if (!m_key.IsSet()) {
    RavZCacheManKey local;
    local.AddInt32(RAVE_CLASSID_FILTER_SHADING);
    local.AddFlag(m_sameBGR);
    const int32_t n = m_sameBGR ? 1 : 3;
    for (int32_t k = 0; k < n; ++k) local.AddCurve(m_curves[k]);
    local.AddDouble(m_fx);
    local.AddDouble(m_fy);
    m_key = local;
  }
  RavEAddStageKey(key, key2, rect, m_key, 0, 0);
  return 0;
}
