// The fast development chain's own pixel steps: input tables, reduction,
// colour step, luminance layout, highlight and tone.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "RavZ/foundation/RavZMath.h"
#include "fastdevelop/RavFDevelop.h"

namespace {

inline uint16_t StepU16(int64_t v) { return static_cast<uint16_t>(std::clamp<int64_t>(v, 0, 65535)); }
inline uint16_t StepS16(int64_t v) {
  return static_cast<uint16_t>(static_cast<int16_t>(std::clamp<int64_t>(v, -32768, 32767)));
}
// A double to 0..65535: below 0 (and not a number) 0, above 65535 65535,
// else its integer part.
inline uint16_t StepClampD(double v) { return RavZClampU16(v); }
inline int64_t StepFloor(double v) { return RavZFloorSat32(v); }

// Knot of the point form.
struct StepKnot {
  int64_t x;
  int64_t y;
};

// yb + (yb - ya) x (65536 - xb) / (xb - xa), truncated toward zero and held
// to 64 bits; a vertical last segment continues flat.
int64_t StepExtend(const StepKnot& a, const StepKnot& b) {
  if (b.x == a.x) return b.y;
  const __int128 v = static_cast<__int128>(b.y) +
                     static_cast<__int128>(b.y - a.y) * (65536 - static_cast<__int128>(b.x)) / (b.x - a.x);
  const __int128 lo = std::numeric_limits<int64_t>::min(), hi = std::numeric_limits<int64_t>::max();
  return static_cast<int64_t>(v < lo ? lo : v > hi ? hi : v);
}

// The luminance layout of three colour values (output rule).
inline void StepLuminance(_RAVZPIXEL64& p, double c0, double c1, double c2) {
  const int64_t y = StepFloor(0.114 * c0 + 0.587 * c1 + 0.299 * c2 + 0.5);
  p.ch[0] = p.ch[3] = StepU16(y);
  p.ch[1] = StepS16(StepFloor(0.5 * c0 - (0.16874 * c2 + 0.33126 * c1) + 0.5));
  p.ch[2] = StepS16(StepFloor(0.5 * c2 - 0.41869 * c1 - 0.08131 * c0 + 0.5));
}

// Step 2 of both highlight forms: with A, B, C the current channels, the
// largest becomes S and the other two share E + S in proportion to their
// distance from it.  A negative share (possible only for extreme inputs)
// gives 0; with `cap` the two are held to at most S.
void StepRedistribute(int64_t c[3], int64_t e, int64_t s, bool cap) {
  const int64_t a = c[0], b = c[1], cc = c[2];
  auto share = [&](int64_t num, int64_t d) {
    const int64_t v = d == 0 ? 0 : std::max<int64_t>(num / d, 0);
    return cap ? std::min(v, s) : v;
  };
  const bool cNotLargest = cc < b || cc < a;
  if (cNotLargest && b < a) {
    const int64_t d = 2 * a - cc - b;
    c[2] = share((a - cc) * e + (a - b) * s, d);
    c[1] = share((a - b) * e + (a - cc) * s, d);
    c[0] = s;
  } else if (cNotLargest) {
    const int64_t d = 2 * b - cc - a;
    c[2] = share((b - cc) * e + (b - a) * s, d);
    c[0] = share((b - a) * e + (b - cc) * s, d);
    c[1] = s;
  } else {
    const int64_t d = 2 * cc - b - a;
    if (d != 0) {
      c[1] = share((cc - b) * e + (cc - a) * s, d);
      c[0] = share((cc - a) * e + (cc - b) * s, d);
    }
    c[2] = s;
  }
}

// The cap of the input tables is the smallest of the three channels'
// values at their saturation levels, so that a white the sensor clipped
// develops neutral.  A white-balance gain below 1 puts that channel's
// saturation, and with it the cap, below the level the white would have at
// unit gains (`top`: that level, at most the full scale), and the clipped
// white would develop as a light grey.  The tables' values are then taken
// through one neutral highlight shoulder, the same for the three channels:
// up to half the cap unchanged, from there a parabola that leaves the
// knee with slope 1 and meets `top` at the cap.  The cap develops at
// `top`, a grey the gains balance stays balanced at every level, and the
// darker half of the picture keeps its values.  With no gain below 1 the
// cap is already at `top` and the tables stay as they are.
void StepLiftCap(uint16_t* const t[3], uint16_t cap, double unit) {
  const uint16_t top = std::min(StepClampD(unit), static_cast<uint16_t>(RavFDevelop::kFullScale));
  if (cap == 0 || cap >= top) return;
  const int32_t knee = cap / 2;
  const double span = cap - knee, lift = top - cap;
  uint16_t shoulder[RavFDevelop::kFullScale + 1];
  for (int32_t v = 0; v <= cap; ++v) {
    const double r = v <= knee ? 0.0 : (v - knee) / span;
    shoulder[v] = std::min(top, StepClampD(std::floor(v + lift * r * r + 0.5)));
  }
  for (int c = 0; c < 3; ++c)
    for (int32_t j = 0; j < 65536; ++j) t[c][j] = shoulder[std::min(t[c][j], cap)];
}

}  // namespace

void RavFHighlightCompress(_RAVZPIXEL64* p, int32_t s) {
  int64_t c[3] = {p->ch[0], p->ch[1], p->ch[2]}, u[3];
  int32_t clipped = 0;
  for (int k = 0; k < 3; ++k) {
    if (c[k] > s) {
      c[k] = s + (c[k] - s) / 2;
      u[k] = s;
      ++clipped;
    } else {
      u[k] = c[k];
    }
  }
  if (clipped == 3) {
    c[0] = c[1] = c[2] = s;
  } else if (clipped > 0) {
    StepRedistribute(c, u[0] + u[1] + u[2] - 2 * int64_t{s}, s, false);
  }
  for (int k = 0; k < 3; ++k) p->ch[k] = StepU16(c[k]);
  p->ch[3] = StepU16(std::min<int64_t>(p->ch[3], s));
}

void RavFHighlightBlend(_RAVZPIXEL64* p, int32_t s, int32_t b, int32_t k) {
  int64_t c[3] = {p->ch[0], p->ch[1], p->ch[2]};
  int32_t above = 0;
  for (int i = 0; i < 3; ++i) above += c[i] > s;
  if (above == 0) return;
  if (above == 3) {
    p->ch[0] = p->ch[1] = p->ch[2] = StepU16(s);
    return;
  }
  int64_t t = 0;
  for (int i = 0; i < 3; ++i) {
    if (c[i] > s) {
      t += b > 0 ? s + (c[i] - s) * b / 256 : s;
      if (k != 256) c[i] = s + (c[i] - s) * k / 256;
    } else {
      t += c[i];
    }
  }
  StepRedistribute(c, t - 2 * int64_t{s}, s, true);
  for (int i = 0; i < 3; ++i) p->ch[i] = StepU16(c[i]);
}

void RavFDevelop::BuildInputTables() {
  uint16_t* t[3] = {m_input[0].GetData(), m_input[1].GetData(), m_input[2].GetData()};
  const RavFDevelopParam& p = m_param;
  uint16_t w = kFullScale;
  if (p.inputCurve.IsActive()) {
    // Curve form: channel c's entry j is factor_c x R x curve_c(j / R).  The
    // curves linearise the raw sample first (they take the black level off
    // and bring the white onto the full scale R), and the gains then scale
    // the linear value: a sample at a channel's black level gives 0 at any
    // gain, and a grey balanced by the gains stays balanced.  Gains applied
    // to the raw sample before the curves would scale its black as well and
    // lift and tint every shadow.
    const double r = p.clipLevel[0] > 0 ? p.clipLevel[0] : kFullScale;
    RavZCurveRGB curves = p.inputCurve;
    curves.SetScalars(r, 100.0, 1.0, 1.0, 1.0);
    const double k = kFullScale * p.exposureGain / r;
    const double f[3] = {k * p.wbGainB, k, k * p.wbGainR};
    RavZVector3 v;
    curves.Apply(&v, RavZVector3(r, r, r));
    w = std::min({StepClampD(f[0] * v.x), StepClampD(f[1] * v.y), StepClampD(f[2] * v.z)});
    // The white at unit white-balance gains (the exposure gain kept).
    const double unit = std::min({k * v.x, k * v.y, k * v.z});
    bool reached[3] = {false, false, false};
    int32_t j = 0;
    for (; j < 65536; ++j) {
      curves.Apply(&v, RavZVector3(j, j, j));
      const double vals[3] = {f[0] * v.x, f[1] * v.y, f[2] * v.z};
      for (int c = 0; c < 3; ++c) {
        if (reached[c]) {
          t[c][j] = w;
          continue;
        }
        const uint16_t e = StepClampD(vals[c]);
        if (e >= w) {
          t[c][j] = w;
          reached[c] = true;
        } else {
          t[c][j] = e;
        }
      }
      if (reached[0] && reached[1] && reached[2]) break;
    }
    for (int c = 0; c < 3; ++c)
      for (int32_t i = j; i < 65536; ++i) t[c][i] = w;
    StepLiftCap(t, w, unit);
    return;
  }
  // Point form: a polyline through (0, 0), (black, 0) and the points (or
  // (white, 4087)), continued beyond its last knot, then capped.
  const int32_t n = std::clamp(p.levelPointCount, 0, RavFDevelopParam::kMaxPoints);
  for (int c = 0; c < 3; ++c) {
    std::vector<StepKnot> knots;
    knots.reserve(static_cast<size_t>(n) + 4);
    knots.push_back({0, 0});
    knots.push_back({p.blackLevel[c], 0});
    const int64_t white = p.whiteLevel[c];
    for (int32_t i = 0; i < n; ++i)
      knots.push_back({int64_t{p.levelPoints[c][2 * i]} * white / kFullScale, p.levelPoints[c][2 * i + 1]});
    if (n == 0) knots.push_back({white, kFullScale});
    knots.push_back({65536, StepExtend(knots[knots.size() - 2], knots.back())});
    std::memset(t[c], 0, 65536 * sizeof(uint16_t));
    for (size_t s = 0; s + 1 < knots.size(); ++s) {
      const StepKnot a = knots[s], b = knots[s + 1];
      if (a.x >= b.x) continue;
      // Only the part of the segment inside the table is filled.
      const int64_t lo = std::max<int64_t>(a.x, 0), hi = std::min<int64_t>(b.x, 65536);
      const double slope = static_cast<double>(b.y - a.y) / static_cast<double>(b.x - a.x);
      for (int64_t j = lo; j < hi; ++j)
        t[c][j] = StepClampD(static_cast<double>(a.y) + static_cast<double>(j - a.x) * slope);
    }
  }
  // The white at unit white-balance gains: the levels of the point form
  // carry the gains (a gain shortens its channel's range above the black),
  // and the block's gains tell how much.
  double unit = 0.0;
  if (p.clipLevel[0] > 0 && p.clipLevel[1] > 0 && p.clipLevel[2] > 0) {
    w = 65535;
    unit = std::numeric_limits<double>::max();
    const double gain[3] = {p.wbGainB, 1.0, p.wbGainR};
    for (int c = 0; c < 3; ++c) {
      const uint16_t at = t[c][std::min(p.clipLevel[c], 65535)];
      w = std::min(w, at);
      unit = std::min(unit, std::isfinite(gain[c]) && gain[c] > 0.0 ? at / gain[c] : static_cast<double>(at));
    }
  }
  for (int c = 0; c < 3; ++c)
    for (int32_t j = 0; j < 65536; ++j) t[c][j] = std::min(t[c][j], w);
  StepLiftCap(t, w, unit);
}

void RavFDevelop::ApplyInputTables(_RAVZPIXEL48* px, int32_t n) const {
  const uint16_t* t0 = m_input[0].GetData();
  const uint16_t* t1 = m_input[1].GetData();
  const uint16_t* t2 = m_input[2].GetData();
  for (int32_t i = 0; i < n; ++i) {
    px[i].ch[0] = t0[px[i].ch[0]];
    px[i].ch[1] = t1[px[i].ch[1]];
    px[i].ch[2] = t2[px[i].ch[2]];
  }
}

void RavFDevelop::ReduceLines(const _RAVZPIXEL48* a, const _RAVZPIXEL48* b, _RAVZPIXEL48* out, int32_t n,
                              int32_t l) {
  for (int32_t i = 0; i < n; ++i) {
    const size_t x = static_cast<size_t>(i) * static_cast<size_t>(l);
    out[i].ch[2] = a[x].ch[2];
    out[i].ch[1] = static_cast<uint16_t>((uint32_t{a[x + 1].ch[1]} + b[x].ch[1]) / 2);
    out[i].ch[0] = b[x + 1].ch[0];
  }
}

void RavFDevelop::ColourStep(_RAVZPIXEL64* px, int32_t n, bool lum) const {
  const int32_t count = m_param.colorMatrixCount;
  const bool avgc = NeedsAVGCLuma();
  if (m_intPath) {
    const int32_t* k = m_coef;
    for (int32_t i = 0; i < n; ++i) {
      const int64_t c0 = px[i].ch[0], c1 = px[i].ch[1], c2 = px[i].ch[2];
      const int64_t o0 = (c0 * k[0] + c1 * k[3] + c2 * k[6]) / 8192;
      const int64_t o1 = (c0 * k[1] + c1 * k[4] + c2 * k[7]) / 8192;
      const int64_t o2 = (c0 * k[2] + c1 * k[5] + c2 * k[8]) / 8192;
      if (lum) {
        px[i].ch[0] = px[i].ch[3] = StepU16(o0);
        px[i].ch[1] = StepS16(o1);
        px[i].ch[2] = StepS16(o2);
      } else {
        px[i].ch[0] = StepU16(o0);
        px[i].ch[1] = StepU16(o1);
        px[i].ch[2] = StepU16(o2);
        px[i].ch[3] = avgc ? static_cast<uint16_t>((3u * px[i].ch[2] + 6u * px[i].ch[1] + px[i].ch[0]) / 10u) : 0;
      }
    }
    return;
  }
  const uint16_t* b[3] = {m_tableB.Channel(0), m_tableB.Channel(1), m_tableB.Channel(2)};
  auto throughB = [&](double v, int c) -> double {
    const int64_t i = RavZSaturateToInt32(v);  // not a number gives 0
    return i <= 0 ? b[c][0] : i > kFullScale ? kFullScale : b[c][i];
  };
  for (int32_t i = 0; i < n; ++i) {
    const RavZVector3 c(px[i].ch[0], px[i].ch[1], px[i].ch[2]);
    RavZVector3 v = c;
    if (count >= 1) {
      if (count == 1) {
        v = m_param.colorMatrix[0].MultiplyVector(c);
      } else {
        v = RavZVector3(0, 0, 0);
        for (int32_t m = 0; m < count; ++m) {
          const RavZVector3 t = m_param.colorMatrix2[m].MultiplyVector(c);
          if (t.y >= -0.001 && t.z >= -0.001) {
            v = m_param.colorMatrix[m].MultiplyVector(c);
            break;
          }
        }
      }
    }
    if (m_useB) {
      if (count < 1) {
        v = RavZVector3(c.x > kFullScale ? kFullScale : b[0][px[i].ch[0]],
                        c.y > kFullScale ? kFullScale : b[1][px[i].ch[1]],
                        c.z > kFullScale ? kFullScale : b[2][px[i].ch[2]]);
      } else {
        v = RavZVector3(throughB(v.x, 0), throughB(v.y, 1), throughB(v.z, 2));
      }
    }
    if (lum) {
      StepLuminance(px[i], v.x, v.y, v.z);
    } else {
      px[i].ch[0] = StepClampD(v.x);
      px[i].ch[1] = StepClampD(v.y);
      px[i].ch[2] = StepClampD(v.z);
      px[i].ch[3] = avgc ? StepU16(RavZRound(0.114 * v.x + 0.587 * v.y + 0.299 * v.z)) : 0;
    }
  }
}

// After CC (which sees colours only): the fourth channel again by the colour
// step's rule, or the luminance layout for the second sharpening.
void RavFDevelop::ChannelsAfterColour(_RAVZPIXEL64* px, int32_t n) const {
  if (m_lum) {
    ToLuminance(px, n);
    return;
  }
  const bool avgc = NeedsAVGCLuma();
  for (int32_t i = 0; i < n; ++i) {
    const uint16_t c0 = px[i].ch[0], c1 = px[i].ch[1], c2 = px[i].ch[2];
    if (!avgc)
      px[i].ch[3] = 0;
    else if (m_intPath)
      px[i].ch[3] = static_cast<uint16_t>((3u * c2 + 6u * c1 + c0) / 10u);
    else
      px[i].ch[3] = StepU16(RavZRound(0.114 * c0 + 0.587 * c1 + 0.299 * c2));
  }
}

void RavFDevelop::ToLuminance(_RAVZPIXEL64* px, int32_t n) {
  for (int32_t i = 0; i < n; ++i) StepLuminance(px[i], px[i].ch[0], px[i].ch[1], px[i].ch[2]);
}

void RavFDevelop::FromLuminance(_RAVZPIXEL64* px, int32_t n) {
  for (int32_t i = 0; i < n; ++i) {
    const double y = px[i].ch[3];
    const double cb = static_cast<int16_t>(px[i].ch[1]);
    const double cr = static_cast<int16_t>(px[i].ch[2]);
    px[i].ch[3] = px[i].ch[0];
    px[i].ch[2] = StepU16(StepFloor(y + 1.402 * cr + 0.5));
    px[i].ch[1] = StepU16(StepFloor(y - 0.34414 * cb - 0.71414 * cr + 0.5));
    px[i].ch[0] = StepU16(StepFloor(y + 1.772 * cb + 0.5));
  }
}

void RavFDevelop::HighlightAndTone(_RAVZPIXEL64* px, int32_t n) const {
  const RavFDevelopParam& p = m_param;
  if (p.optionFlag) {
    for (int32_t i = 0; i < n; ++i) RavFHighlightBlend(&px[i], kFullScale, p.optionValue1, p.optionValue2);
  } else if (p.highlightCompress) {
    for (int32_t i = 0; i < n; ++i) RavFHighlightCompress(&px[i], kFullScale);
  }
  if (!p.toneTableValid) return;
  // Every index is held to the table, whichever highlight form ran.
  for (int32_t i = 0; i < n; ++i)
    for (int c = 0; c < 3; ++c) px[i].ch[c] = p.toneTable[c][std::min<int32_t>(px[i].ch[c], kFullScale)];
}
