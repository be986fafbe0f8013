// KX10 line kernels and the KX10/KX15 classifiers (see RavEKX10Kernels.h).
#include "RavE/demosaic/RavEKX10Kernels.h"

#include <algorithm>
#include <cstdlib>

#include "RavE/demosaic/RavEDemosaicSmoothing.h"
#include "RavE/demosaic_core/RavECFACode.h"
#include "RavE/demosaic_core/RavFSelectMiddleFour.h"

namespace rave_kx10 {

// The distance between the ranges of two sample groups, 0 when they overlap.
inline int32_t Gap(int32_t loX, int32_t hiX, int32_t loY, int32_t hiY) {
  if (loX - hiY > 0) return loX - hiY;
  if (loY - hiX > 0) return loY - hiX;
  return 0;
}
inline int32_t Gap2(int32_t x1, int32_t x2, int32_t y1, int32_t y2) {
  return Gap(std::min(x1, x2), std::max(x1, x2), std::min(y1, y2), std::max(y1, y2));
}
// How far the range of X lies inside the range of Y (positive when strictly
// inside).
inline int32_t Inside(int32_t loX, int32_t hiX, int32_t y1, int32_t y2) {
  return std::min(loX - std::min(y1, y2), std::max(y1, y2) - hiX);
}
inline int32_t Inside2(int32_t x1, int32_t x2, int32_t y1, int32_t y2) {
  return Inside(std::min(x1, x2), std::max(x1, x2), y1, y2);
}
inline uint8_t Clip(int32_t v) { return static_cast<uint8_t>(std::clamp(v, 1, 255)); }

// Four measures with the byte and sign each one sets when it decides.
struct Measure {
  int32_t value;
  bool diagonal;  // dirDiag, else dirHV
  bool up;        // 128 + value, else 128 - value
};

inline void Decide(const Measure& m, RavEKX10Class& k) {
  const uint8_t v = Clip(m.up ? 128 + m.value : 128 - m.value);
  if (m.diagonal)
    k.dirDiag = v;
  else
    k.dirHV = v;
}

// The first positive measure decides.
inline void FirstPositive(const Measure (&ms)[4], RavEKX10Class& k) {
  for (const Measure& m : ms)
    if (m.value > 0) {
      Decide(m, k);
      return;
    }
}

// The strong case: a measure of 64 or more decides (from `anyFrom` on a
// positive one already), a smaller positive one ends the tests; true when
// one decided.
inline bool FirstStrong(const Measure (&ms)[4], int32_t anyBefore, RavEKX10Class& k) {
  for (int32_t i = 0; i < 4; ++i) {
    const Measure& m = ms[i];
    if (m.value >= 64 || (i < anyBefore && m.value > 0)) {
      Decide(m, k);
      return true;
    }
    if (m.value > 0) return false;
  }
  return false;
}

// The last resort of the strong case.
inline uint8_t LastResort(int32_t c, int32_t n, int32_t s, int32_t w, int32_t e, int32_t nw, int32_t ne, int32_t sw,
                          int32_t se, RavEKX10Rules rules) {
  if (rules == RavEKX10Rules::kKX10) return Clip(128 + std::abs(2 * c - w - e) - std::abs(2 * c - n - s));
  const int32_t v = 128 + std::abs((nw + sw) - (ne + se)) - std::abs((nw + ne) - (sw + se));
  return static_cast<uint8_t>(std::clamp(v, 65, 191));
}

// The four corner measures of the weak and strong cases: west corners
// against east corners, north against south, and the two diagonal pairs
// nested in each other.
inline void CornerMeasures(int32_t nw, int32_t ne, int32_t sw, int32_t se, Measure (&ms)[4]) {
  ms[0] = {Gap2(nw, sw, ne, se), false, true};
  ms[1] = {Gap2(nw, ne, sw, se), false, false};
  ms[2] = {Inside2(nw, se, ne, sw), true, true};
  ms[3] = {Inside2(ne, sw, nw, se), true, false};
}

}  // namespace rave_kx10

RavEKX10Class RavEKX10ClassifyNonGreen(int32_t c, int32_t n, int32_t s, int32_t w, int32_t e, int32_t nw, int32_t ne,
                                       int32_t sw, int32_t se, RavEKX10Rules rules) {
  using namespace rave_kx10;
  RavEKX10Class k;
  const int32_t u = Gap2(n, s, w, e);
  if (u <= 0) {
    k.mag = static_cast<uint8_t>(std::min(Gap2(nw, se, ne, sw), 255));
    const Measure ms[4] = {{Inside2(n, s, w, e), false, true},
                           {Inside2(w, e, n, s), false, false},
                           {Gap2(n, e, s, w), true, true},
                           {Gap2(n, w, s, e), true, false}};
    FirstPositive(ms, k);
    return k;
  }
  Measure ms[4];
  CornerMeasures(nw, ne, sw, se, ms);
  if (u <= 64) {
    k.mag = static_cast<uint8_t>(u);
    FirstPositive(ms, k);
    return k;
  }
  k.mag = static_cast<uint8_t>(std::min(u, 255));
  if (!FirstStrong(ms, 0, k)) k.dirHV = LastResort(c, n, s, w, e, nw, ne, sw, se, rules);
  return k;
}

RavEKX10Class RavEKX10ClassifyGreen(int32_t c, int32_t n, int32_t s, int32_t w, int32_t e, int32_t nw, int32_t ne,
                                    int32_t sw, int32_t se, RavEKX10Rules rules) {
  using namespace rave_kx10;
  RavEKX10Class k;
  const int32_t lo = std::min({nw, ne, sw, se}), hi = std::max({nw, ne, sw, se});
  const int32_t t = std::max(c - hi, lo - c);
  if (t <= 0) {
    k.mag = static_cast<uint8_t>(std::min(Gap2(nw, se, ne, sw), 255));
    const Measure ms[4] = {{Inside(std::min({nw, c, se}), std::max({nw, c, se}), ne, sw), true, true},
                           {Inside(std::min({ne, c, sw}), std::max({ne, c, sw}), nw, se), true, false},
                           {Gap2(nw, sw, ne, se), false, true},
                           {Gap2(nw, ne, sw, se), false, false}};
    FirstPositive(ms, k);
    return k;
  }
  Measure ms[4];
  CornerMeasures(nw, ne, sw, se, ms);
  if (t <= 64) {
    k.mag = static_cast<uint8_t>(t);
    FirstPositive(ms, k);
    return k;
  }
  k.mag = static_cast<uint8_t>(std::min(t, 255));
  // KX10 lets the west-east corner measure decide at any positive size.
  if (!FirstStrong(ms, rules == RavEKX10Rules::kKX10 ? 1 : 0, k))
    k.dirHV = LastResort(c, n, s, w, e, nw, ne, sw, se, rules);
  return k;
}

void RavEKX10PreprocessLine(_RAVEKX10PPIXEL* out, const uint16_t* const* lines, int32_t count, int32_t cfaCode) {
  const uint16_t *u = lines[-1], *m = lines[0], *d = lines[1];
  for (int32_t x = 0; x < count; ++x) {
    _RAVEKX10PPIXEL& r = out[x];
    r.sample = m[x];
    RavEKX10Class k;
    const int32_t code = RavECFACodeAt(x, 0, cfaCode);
    if (code == 0 || code == 3)
      k = RavEKX10ClassifyNonGreen(m[x], u[x], d[x], m[x - 1], m[x + 1], u[x - 1], u[x + 1], d[x - 1], d[x + 1],
                                   RavEKX10Rules::kKX10);
    else if (code == 1 || code == 2)
      k = RavEKX10ClassifyGreen(m[x], u[x], d[x], m[x - 1], m[x + 1], u[x - 1], u[x + 1], d[x - 1], d[x + 1],
                                RavEKX10Rules::kKX10);
    r.mag = k.mag;
    r.dirHV = k.dirHV;
    r.dirDiag = k.dirDiag;
  }
}

namespace rave_kx10 {

// A pair of position lists of the 5x5 window (p = 5 row + column, the pixel
// at 12): difference k is window[a[k]] - window[b[k]], entries 0-7 along
// rows, 8-15 along columns; a holds the wanted colour, b the reference.
struct Pair {
  uint8_t a[16];
  uint8_t b[16];
};
constexpr Pair kGreenPair = {{1, 3, 11, 11, 13, 13, 21, 23, 7, 5, 7, 9, 15, 17, 19, 17},
                             {2, 2, 10, 12, 12, 14, 22, 22, 2, 10, 12, 14, 10, 12, 14, 22}};
constexpr Pair kDiagonalPair = {{6, 6, 8, 8, 16, 16, 18, 18, 6, 8, 6, 8, 16, 18, 16, 18},
                                {5, 7, 7, 9, 15, 17, 17, 19, 1, 3, 11, 13, 11, 13, 21, 23}};
constexpr Pair kRowPair = {{1, 3, 11, 11, 13, 13, 21, 23, 1, 3, 11, 13, 11, 13, 21, 23},
                           {2, 2, 10, 12, 12, 14, 22, 22, 6, 8, 6, 8, 16, 18, 16, 18}};
constexpr Pair kColumnPair = {{5, 7, 7, 9, 15, 17, 17, 19, 7, 5, 7, 9, 15, 17, 19, 17},
                              {6, 6, 8, 8, 16, 16, 18, 18, 2, 10, 12, 14, 10, 12, 14, 22}};

// The settings of one pixel's estimates.
struct PixelParams {
  int32_t a;  // smoothed dirHV: the column weight
  int32_t b;  // smoothed mag
  int32_t level;
  bool ratioScaling;
};

// One estimate from the window w around the pixel; *flat is set when the
// sixteen differences lie within the level.
int64_t Estimate(const Pair& pair, const uint16_t* w, int64_t base, const PixelParams& p, bool* flat) {
  int32_t d[16];
  int32_t s1 = 0, s2 = 0, lo = INT32_MAX, hi = INT32_MIN;
  for (int k = 0; k < 16; ++k) {
    d[k] = int32_t{w[pair.a[k]]} - int32_t{w[pair.b[k]]};
    (k < 8 ? s1 : s2) += d[k];
    lo = std::min(lo, d[k]);
    hi = std::max(hi, d[k]);
  }
  // The row and column means blended by the direction (a / 256 for the
  // column); every term fits 32 bits, the sum is taken in 64.
  const int64_t g = (int64_t{p.a} * s2 + int64_t{256 - p.a} * s1) / 2048;
  if (p.b == 255) return base + g;
  if (int64_t{hi} - lo < p.level) {
    *flat = true;
    return base + g;
  }
  if (p.ratioScaling) {
    // The product needs 64 bits: base may be the unclamped green estimate.
    const int64_t scale = std::max<int64_t>(base, 400);
    for (int k = 0; k < 16; ++k)
      d[k] = static_cast<int32_t>(scale * d[k] / std::max<int32_t>(w[pair.b[k]], 400));
  }
  // The four middle differences, a column difference ranking above a row
  // difference of equal value: keys 2d + 1 for columns, 2d for rows.  A
  // rescaled difference stays within 65535 * 131070 / 400, so the keys fit.
  int32_t keys[16];
  for (int k = 0; k < 16; ++k) keys[k] = 2 * d[k] + (k >= 8 ? 1 : 0);
  RavFSelectMiddleFour(keys, keys);
  int64_t sumW = 0, sumWD = 0, sumD = 0;
  for (int k = 6; k < 10; ++k) {
    const int32_t diff = keys[k] >> 1;  // floor: the key's difference for either sign
    const int64_t weight = (keys[k] & 1) ? p.a : 256 - p.a;
    sumW += weight;
    sumWD += weight * diff;
    sumD += diff;
  }
  // Records of a foreign source may carry dirHV 0, leaving four column
  // differences without weight: their plain mean then.
  int64_t mean = sumW > 0 ? sumWD / sumW : sumD / 4;
  if (p.b != 0) mean = ((255 - p.b) * mean + p.b * g) / 255;
  return base + mean;
}

inline uint16_t Clamp16(int64_t v) { return static_cast<uint16_t>(std::clamp<int64_t>(v, 0, 65535)); }

// Direction summary of one column over three rows, and mag summary over
// five.
struct DirColumn3 {
  int32_t sumHV, maxHV, minHV, sumDD, maxDD, minDD;
};
struct MagColumn5 {
  int32_t n, hi, all;
};

inline DirColumn3 SummariseDir(const _RAVEKX10PPIXEL* const* lines, int32_t c) {
  DirColumn3 e{0, 0, 255, 0, 0, 255};
  for (int k = -1; k <= 1; ++k) {
    const _RAVEKX10PPIXEL& p = lines[k][c];
    e.sumHV += p.dirHV;
    e.maxHV = std::max<int32_t>(e.maxHV, p.dirHV);
    e.minHV = std::min<int32_t>(e.minHV, p.dirHV);
    e.sumDD += p.dirDiag;
    e.maxDD = std::max<int32_t>(e.maxDD, p.dirDiag);
    e.minDD = std::min<int32_t>(e.minDD, p.dirDiag);
  }
  return e;
}

inline MagColumn5 SummariseMag(const _RAVEKX10PPIXEL* const* lines, int32_t c) {
  MagColumn5 e{0, 0, 0};
  for (int k = -2; k <= 2; ++k) {
    const int32_t v = lines[k][c].mag;
    e.all += v;
    if (v > 40) {
      ++e.n;
      e.hi += v;
    }
  }
  return e;
}

}  // namespace rave_kx10

void RavEKX10MainLine(_RAVEKX1xPIXEL* out, const _RAVEKX10PPIXEL* const* lines, int32_t count, int32_t cfaCode,
                      int32_t level, bool ratioScaling, uint16_t* window) {
  using namespace rave_kx10;
  if (count <= 0) return;
  DirColumn3 dir[3] = {SummariseDir(lines, -1), SummariseDir(lines, 0), SummariseDir(lines, 1)};
  MagColumn5 mag[5];
  int32_t n = 0, sHi = 0, sAll = 0;
  for (int32_t c = -2; c <= 2; ++c) {
    mag[(c + 2) % 5] = SummariseMag(lines, c);
    n += mag[(c + 2) % 5].n;
    sHi += mag[(c + 2) % 5].hi;
    sAll += mag[(c + 2) % 5].all;
  }
  // The sliding 5x5 window of samples: position p of pixel x is
  // window[x + p]; each pixel writes only its new right column.
  for (int32_t r = 0; r < 5; ++r)
    for (int32_t c = 0; c < 5; ++c) window[5 * r + c] = lines[r - 2][c - 2].sample;

  for (int32_t x = 0; x < count; ++x) {
    if (x > 0) {
      // Slide every summary one column to the right.
      // Column c sits in dir[(c + 1) % 3] and mag[(c + 2) % 5]; the new
      // column takes the slot of the one that leaves.
      dir[(x + 2) % 3] = SummariseDir(lines, x + 1);
      const MagColumn5 gone = mag[(x + 4) % 5];
      const MagColumn5 added = SummariseMag(lines, x + 2);
      mag[(x + 4) % 5] = added;
      n += added.n - gone.n;
      sHi += added.hi - gone.hi;
      sAll += added.all - gone.all;
      for (int32_t r = 0; r < 5; ++r) window[x + 5 * r + 4] = lines[r - 2][x + 2].sample;
    }
    // Pass 1: the indications.
    int32_t sumHV = 0, maxHV = 0, minHV = 255, sumDD = 0, maxDD = 0, minDD = 255;
    for (const DirColumn3& e : dir) {
      sumHV += e.sumHV;
      maxHV = std::max(maxHV, e.maxHV);
      minHV = std::min(minHV, e.minHV);
      sumDD += e.sumDD;
      maxDD = std::max(maxDD, e.maxDD);
      minDD = std::min(minDD, e.minDD);
    }
    int32_t dirHV = (sumHV - maxHV - minHV) / 7;
    int32_t dirDiag = (sumDD - maxDD - minDD) / 7;
    RavEDemosaicKeepStrongerDirection(&dirHV, &dirDiag);
    const int32_t m = RavEDemosaicMag25(n, sHi, sAll);

    // Pass 2: the colours.
    _RAVEKX1xPIXEL& o = out[x];
    o.mag = static_cast<uint8_t>(m);
    o.dirHV = static_cast<uint8_t>(dirHV);
    o.dirDiag = static_cast<uint8_t>(dirDiag);
    o.fixedH = o.fixedV = o.fixedRising = o.fixedFalling = 0;
    const uint16_t* w = window + x;
    const int32_t s = w[12];
    const PixelParams p{dirHV, m, level, ratioScaling};
    bool flat = false;
    switch (RavECFACodeAt(x, 0, cfaCode)) {
      case 0: {
        const int64_t g = Estimate(kGreenPair, w, s, p, &flat);
        o.c2 = static_cast<uint16_t>(s);
        o.c1 = Clamp16(g);
        o.c0 = Clamp16(Estimate(kDiagonalPair, w, g, p, &flat));
        break;
      }
      case 3: {
        const int64_t g = Estimate(kGreenPair, w, s, p, &flat);
        o.c0 = static_cast<uint16_t>(s);
        o.c1 = Clamp16(g);
        o.c2 = Clamp16(Estimate(kDiagonalPair, w, g, p, &flat));
        break;
      }
      case 1:
        o.c1 = static_cast<uint16_t>(s);
        o.c0 = Clamp16(Estimate(kColumnPair, w, s, p, &flat));
        o.c2 = Clamp16(Estimate(kRowPair, w, s, p, &flat));
        break;
      case 2:
        o.c1 = static_cast<uint16_t>(s);
        o.c0 = Clamp16(Estimate(kRowPair, w, s, p, &flat));
        o.c2 = Clamp16(Estimate(kColumnPair, w, s, p, &flat));
        break;
      default:
        // No Bayer position: the sample in all three colours.
        o.c0 = o.c1 = o.c2 = static_cast<uint16_t>(s);
        break;
    }
    o.flat = flat ? 1 : 0;
  }
}
