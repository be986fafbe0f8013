/*
 * Rebuilds the missing colours of a Bayer mosaic in two window passes. The first pass, KX0_DIR,
 * judges from the 3 x 3 neighbourhood whether a pixel is flat; it fills flat pixels with plain
 * averages and gives the others an edge strength and two direction bytes. The second pass, KX0,
 * reads records of that layout in a 5 x 5 window, so it depends on the flat flag, strength and
 * directions being set. It refines flat areas with wider averages, and for the other pixels it
 * smooths the direction data and estimates both missing colours from trimmed colour differences.
 */
#include "fastdevelop/RavFDevelopKX0.h"

#include <cstring>

#include "RavZ/foundation/RavZPixel48.h"

namespace {

inline const _RAVZPIXEL48* KxBayer(unsigned char* line) { return reinterpret_cast<const _RAVZPIXEL48*>(line); }
inline const _RAVEKX1xPIXEL* KxRecords(unsigned char* line) {
  return reinterpret_cast<const _RAVEKX1xPIXEL*>(line);
}

// Every pairwise difference of four values lies within +-t.
inline bool KxWithin(int32_t a, int32_t b, int32_t c, int32_t d, int64_t t) {
  return std::max({a, b, c, d}) - int64_t{std::min({a, b, c, d})} <= t;
}

}  // namespace

// ---------------------------------------------------------------- KX0_DIR

int16_t RavFDevelopKX0_DIR::GetDefaultParam(void* param) {
  if (param) static_cast<_RavFDevelopKX0_DIRParam*>(param)->flatThreshold = 150;
  return 0;
}

int16_t RavFDevelopKX0_DIR::Open(const _RAVFIMAGEINFO* in, _RAVFIMAGEINFO* out, RavFGetLineFunc source,
                                 const void* param) {
  // The parameters are copied, so the caller's block need not outlive this call; null selects the
  // defaults.
  if (param)
    std::memcpy(&m_param, param, sizeof m_param);
  else
    GetDefaultParam(&m_param);
  return OpenWindow(in, out, source, 5, 5);
}

// Only the middle three of the five lines are read. At interior pixels that are not flat, the
// missing channels stay as the input line held them, and the second pass computes them.
void RavFDevelopKX0_DIR::Kernel(unsigned char** lines, unsigned char* outLine, int32_t row) {
  const _RAVZPIXEL48* up = KxBayer(lines[1]);
  const _RAVZPIXEL48* cur = KxBayer(lines[2]);
  const _RAVZPIXEL48* down = KxBayer(lines[3]);
  auto* out = reinterpret_cast<_RAVEKX1xPIXEL*>(outLine);
  const int32_t w = m_info.width;
  const int64_t P = m_param.flatThreshold;
  // The tolerance grows with the sample and has a fixed part of P / 4. With P = 150 and x = 1000
  // it is 36 + 37 = 73.
  auto T = [P](int64_t x) { return x * P / 4087 + P / 4; };
  // The mosaic repeats every two rows, so the channels found for the row above also serve the row
  // below.
  const int32_t upCh[2] = {RavFOwnChannel(row - 1, 0), RavFOwnChannel(row - 1, 1)};
  const int32_t curCh[2] = {RavFOwnChannel(row, 0), RavFOwnChannel(row, 1)};
  auto U = [&](int32_t x) { return int32_t{up[x].ch[upCh[x & 1]]}; };
  auto M = [&](int32_t x) { return int32_t{cur[x].ch[curCh[x & 1]]}; };
  auto D = [&](int32_t x) { return int32_t{down[x].ch[upCh[x & 1]]}; };
  for (int32_t i = 0; i < w; ++i) {
    _RAVEKX1xPIXEL p{};
    p.c0 = cur[i].ch[0];
    p.c1 = cur[i].ch[1];
    p.c2 = cur[i].ch[2];
    p.flat = 1;
    p.dirHV = 128;
    p.dirDiag = 128;
    const int32_t k = RavFSiteCode(row, i);
    const int32_t own = curCh[i & 1];
    const bool colourSite = k == 0 || k == 3;
    // Channels: above/below and left/right of a green site; the diagonal
    // colour of a blue or red site.
    const int32_t vertCh = colourSite ? 1 : (k == 1 ? 0 : 2);
    const int32_t horzCh = k == 1 ? 2 : 0;
    const int32_t diagCh = k == 0 ? 2 : 0;
    if (i < 2 || i >= w - 2) {
      // Edge fill.
      RavFSetChannel(p, own, static_cast<uint16_t>(M(i)));
      RavFSetChannel(p, vertCh, static_cast<uint16_t>((U(i) + D(i)) >> 1));
      // The left neighbour stands in for both sides, and column 0 takes column 1 instead, so the
      // last column never reads past the line.
      const int32_t side = i == 0 ? 1 : i - 1;
      if (colourSite)
        RavFSetChannel(p, diagCh, static_cast<uint16_t>((U(side) + D(side)) >> 1));
      else
        RavFSetChannel(p, horzCh, static_cast<uint16_t>(M(side)));
      out[i] = p;
      continue;
    }
    // The order must follow the struct's C, N, S, W, E, NW, NE, SW, SE; all are plain integers, so
    // a swap would compile unnoticed.
    const RavFNeighbourhood n = {M(i), U(i), D(i), M(i - 1), M(i + 1), U(i - 1), U(i + 1), D(i - 1), D(i + 1)};
    bool flat;
    if (colourSite) {
      flat = KxWithin(n.NW, n.NE, n.SW, n.SE, T(n.NW)) && KxWithin(n.N, n.S, n.W, n.E, T(n.N));
      if (flat) {
        p.c1 = static_cast<uint16_t>((n.N + n.S + n.W + n.E) >> 2);
        RavFSetChannel(p, diagCh, static_cast<uint16_t>((n.NW + n.NE + n.SW + n.SE) >> 2));
      }
    } else {
      // At a green site N and W are of different colours. A quarter of their gap widens the band
      // in which NW must lie around C: N = 400 and W = 800 add 100 on each side.
      const int64_t q = std::abs(n.N - n.W) / 4;
      const int64_t tc = T(n.C);
      flat = KxWithin(n.NW, n.NE, n.SW, n.SE, T(n.NW)) && std::abs(n.N - n.S) <= T(n.N) &&
             std::abs(n.W - n.E) <= T(n.W) && n.NW >= n.C - tc - q && n.NW <= n.C + tc + q;
      if (flat) {
        // In flat areas the own green sample is smoothed too, with half the weight on C. The
        // second pass therefore sees this value, not the raw one, when it reads the site's own
        // channel.
        p.c1 = static_cast<uint16_t>((n.NW + n.NE + n.SW + n.SE + 4 * n.C) >> 3);
        RavFSetChannel(p, horzCh, static_cast<uint16_t>((n.W + n.E) >> 1));
        RavFSetChannel(p, vertCh, static_cast<uint16_t>((n.N + n.S) >> 1));
      }
    }
    if (!flat) {
      p.flat = 0;
      const RavFDirection d = RavFDirectionRule(n, colourSite, true);
      p.mag = d.strength;
      p.dirHV = d.hv;
      p.dirDiag = d.diag;
    }
    out[i] = p;
  }
}

// ---------------------------------------------------------------- KX0

int16_t RavFDevelopKX0::GetDefaultParam(void* param) {
  if (param) {
    auto* p = static_cast<_RavFDevelopKX0Param*>(param);
    p->spreadThreshold = 200;
    p->prefilterThreshold = 0;
  }
  return 0;
}

int16_t RavFDevelopKX0::Open(const _RAVFIMAGEINFO* in, _RAVFIMAGEINFO* out, RavFGetLineFunc source,
                             const void* param) {
  if (param)
    std::memcpy(&m_param, param, sizeof m_param);
  else
    GetDefaultParam(&m_param);
  return OpenWindow(in, out, source, 5, 5);
}

// Averages eight differences, dropping the largest and smallest in up to three rounds while the
// spread reaches the tolerance: mean of eight, of six, of four, then of the middle two.
int64_t RavFDevelopKX0::TrimmedEstimate(const int64_t* din, const int32_t* v, int64_t base, int32_t strength,
                                        int32_t spreadThreshold) {
  int64_t d[8];
  int64_t sum = 0;
  for (int32_t k = 0; k < 8; ++k) {
    d[k] = din[k];
    sum += d[k];
  }
  const int64_t mean8 = sum / 8;
  // The two indices start apart and the strict comparisons keep them apart even when all values
  // are equal, so exactly six values remain below.
  int32_t iMax = 0, iMin = 1;
  if (d[1] > d[0]) {
    iMax = 1;
    iMin = 0;
  }
  for (int32_t k = 2; k < 8; ++k) {
    if (d[k] > d[iMax]) iMax = k;
    if (d[k] < d[iMin]) iMin = k;
  }
  int64_t T = spreadThreshold;
  // A strong edge raises the tolerance, less so as the mean difference grows, and not at all from
  // 510 up. With strength 100 and threshold 200, a mean of 0 gives 200 + 1602 = 1802 and a mean of
  // 255 gives 1001.
  const int64_t g = 510 - std::abs(mean8);
  if (strength != 0 && g > 0) T += (g * strength / 510) * 4087 / 255;
  if (d[iMax] - d[iMin] < T) return mean8;
  // Each difference is rescaled from the level of its subtrahend to that of the base: 100 at level
  // 1000 becomes 200 at base 2000. The floors of 256 prevent a division by zero and curb the ratio
  // in dark areas; they also cover a negative base.
  const int64_t M = std::max<int64_t>(base, 256);
  for (int32_t k = 0; k < 8; ++k) d[k] = d[k] * M / std::max(v[k], 256);
  // The six left after the two extremes of the unscaled values.
  int64_t six[6];
  int32_t n = 0;
  for (int32_t k = 0; k < 8; ++k)
    if (k != iMax && k != iMin) six[n++] = d[k];
  int64_t s6 = 0;
  int32_t jMax = 0, jMin = 0;
  for (int32_t k = 0; k < 6; ++k) {
    s6 += six[k];
    if (six[k] > six[jMax]) jMax = k;
    if (six[k] < six[jMin]) jMin = k;
  }
  if (six[jMax] - six[jMin] < T) return s6 / 6;
  // All six equal (only with a tolerance of 0 or less): any two go.
  if (jMax == jMin) jMin = (jMax + 1) % 6;
  // Holds exactly four values only because jMax and jMin differ here; equal indices would let a
  // fifth be written past the end.
  int64_t four[4];
  n = 0;
  for (int32_t k = 0; k < 6; ++k)
    if (k != jMax && k != jMin) four[n++] = six[k];
  const int64_t s4 = four[0] + four[1] + four[2] + four[3];
  const int64_t hi = std::max({four[0], four[1], four[2], four[3]});
  const int64_t lo = std::min({four[0], four[1], four[2], four[3]});
  if (hi - lo < T) return s4 / 4;
  return (s4 - hi - lo) / 2;
}

void RavFDevelopKX0::Kernel(unsigned char** lines, unsigned char* outLine, int32_t row) {
  const int32_t w = m_info.width;
  const _RAVEKX1xPIXEL* rec[5];
  for (int32_t r = 0; r < 5; ++r) rec[r] = KxRecords(lines[r]);
  auto* out = reinterpret_cast<_RAVEKX1xPIXEL*>(outLine);
  // Own channel of even and odd columns per window row.
  int32_t ownCh[5][2];
  for (int32_t r = 0; r < 5; ++r) {
    ownCh[r][0] = RavFOwnChannel(row + r - 2, 0);
    ownCh[r][1] = RavFOwnChannel(row + r - 2, 1);
  }
  // Reads the window's own-colour sample at an offset from column i. It sees the input records,
  // never the changes made to p, so results do not depend on the order of the columns.
  auto S = [&](int32_t i, int32_t dy, int32_t dx) {
    const int32_t x = i + dx;
    return int32_t{RavFChannel(rec[dy + 2][x], ownCh[dy + 2][x & 1])};
  };
  const int32_t H = m_param.prefilterThreshold;
  for (int32_t i = 0; i < w; ++i) {
    if (i < 2 || i >= w - 2) {
      out[i] = rec[2][i];
      continue;
    }
    _RAVEKX1xPIXEL p = rec[2][i];
    const int32_t k = RavFSiteCode(row, i);
    const int32_t o = ownCh[2][i & 1];
    const bool colourSite = k == 0 || k == 3;
    // 2. Impulse filter on the own sample.
    if (H > 0) {
      // Blue and red recur only at steps of two, whereas green also lies on the diagonals, so
      // green sites can use closer neighbours.
      static constexpr int8_t kColourOffsets[8][2] = {{-2, -2}, {-2, 0}, {-2, 2}, {0, -2},
                                                      {0, 2},   {2, -2}, {2, 0},  {2, 2}};
      static constexpr int8_t kGreenOffsets[8][2] = {{-2, 0}, {-1, -1}, {-1, 1}, {0, -2},
                                                     {0, 2},  {1, -1},  {1, 1},  {2, 0}};
      const auto& offs = colourSite ? kColourOffsets : kGreenOffsets;
      const int32_t C = S(i, 0, 0);
      int32_t near = 0, nearSum = 0, all = 0;
      bool above = true, below = true;
      for (const auto& o2 : offs) {
        const int32_t v = S(i, o2[0], o2[1]);
        all += v;
        // Neighbours strictly closer than H are averaged with C: H = 10, C = 100 and near values
        // 95 and 108 give 303 / 3 = 101. With none that close, C is replaced by the mean of all
        // eight only if the pixel is flat and C lies beyond all of them.
        if (C - v > -H && C - v < H) {
          ++near;
          nearSum += v;
        }
        above = above && C > v;
        below = below && C < v;
      }
      if (near >= 1)
        RavFSetChannel(p, o, static_cast<uint16_t>((C + nearSum) / (near + 1)));
      else if (p.flat && (above || below))
        RavFSetChannel(p, o, static_cast<uint16_t>(all >> 3));
    }
    // 3. Flat refill.
    bool allFlat = true;
    for (int32_t r = 1; r <= 3 && allFlat; ++r)
      for (int32_t c = i - 1; c <= i + 1; ++c) allFlat = allFlat && rec[r][c].flat != 0;
    if (allFlat) {
      if (colourSite) {
        // The first pass left the mean of the four adjacent greens in c1. It keeps half the weight
        // and the eight next greens share the rest: 100 with eight values of 110 gives 1680 >> 4 =
        // 105.
        const int32_t greens = S(i, -2, -1) + S(i, -2, 1) + S(i, -1, -2) + S(i, -1, 2) + S(i, 1, -2) + S(i, 1, 2) +
                               S(i, 2, -1) + S(i, 2, 1);
        p.c1 = static_cast<uint16_t>((8 * int32_t{p.c1} + greens) >> 4);
      } else {
        const int32_t rowColour = S(i, -2, -1) + S(i, -2, 1) + S(i, 0, -1) + S(i, 0, 1) + S(i, 2, -1) + S(i, 2, 1);
        const int32_t colColour = S(i, -1, -2) + S(i, -1, 0) + S(i, -1, 2) + S(i, 1, -2) + S(i, 1, 0) + S(i, 1, 2);
        // On a red row the row's colour is red; on a blue row blue.
        RavFSetChannel(p, k == 1 ? 2 : 0, static_cast<uint16_t>(rowColour / 6));
        RavFSetChannel(p, k == 1 ? 0 : 2, static_cast<uint16_t>(colColour / 6));
      }
    }
    // A flat pixel with a neighbour that is not flat keeps the first pass's averages.
    if (p.flat) {
      out[i] = p;
      continue;
    }
    // 5. Direction smoothing over rows -1..+2, columns i-1..i+2.
    int32_t sh = 0, sd = 0, mnh = 255, mnd = 255, mxh = 0, mxd = 0;
    // Sixteen values less the two extremes leave fourteen, so a lone outlier vanishes: fifteen of
    // 128 and one of 200 give 1792 / 14 = 128. The window reaches column i + 2, which the edge
    // test above keeps inside the line.
    for (int32_t r = 1; r <= 4; ++r)
      for (int32_t c = i - 1; c <= i + 2; ++c) {
        const int32_t h = rec[r][c].dirHV, g = rec[r][c].dirDiag;
        sh += h;
        sd += g;
        mnh = std::min(mnh, h);
        mxh = std::max(mxh, h);
        mnd = std::min(mnd, g);
        mxd = std::max(mxd, g);
      }
    // Only dirHV steers the blend below. Where the diagonal is stronger, it becomes 128 and both
    // estimates count equally: 140 against a diagonal of 90 turns into 128.
    RavFNeutraliseWeaker((sh - mnh - mxh) / 14, (sd - mnd - mxd) / 14, &p.dirHV, &p.dirDiag);
    // 6. Strength smoothing over rows -2..+2, columns i-2..i+2.
    int32_t m = 0, n = 0, s = 0;
    for (int32_t r = 0; r < 5; ++r)
      for (int32_t c = i - 2; c <= i + 2; ++c) {
        const int32_t v = rec[r][c].mag;
        m += v;
        if (v > 40) {
          ++n;
          s += v;
        }
      }
    p.mag = RavFSmoothStrength(m, n, s);
    // 7. The two missing colours.
    const RavFEstimatePlan plan = RavFPlanOfSite(k);
    // Taken from p, so the base includes the impulse filter's result.
    const int64_t own = RavFChannel(p, o);
    const int32_t hv = p.dirHV;
    auto estimate = [&](int32_t set, int64_t base) {
      const RavFDiffPair* pairs = RavFPairSetTable(set);
      int64_t d[16];
      int32_t v[16];
      for (int32_t j = 0; j < 16; ++j) {
        // Table offsets run from 0 to 4 with the pixel at 2, hence the shift by 2.
        v[j] = S(i, pairs[j].r2 - 2, pairs[j].c2 - 2);
        d[j] = int64_t{S(i, pairs[j].r1 - 2, pairs[j].c1 - 2)} - v[j];
      }
      const int64_t eH = TrimmedEstimate(d, v, base, p.mag, m_param.spreadThreshold);
      const int64_t eV = TrimmedEstimate(d + 8, v + 8, base, p.mag, m_param.spreadThreshold);
      // Row pairs weigh 256 - hv and column pairs hv. With base 1000, eH = 40, eV = 80 and hv =
      // 192 the result is 1000 + (2560 + 15360) / 256 = 1070.
      return ((base + eH) * (256 - hv) + (base + eV) * hv) / 256;
    };
    // At blue and red sites the second estimate builds on this one, so it is passed on unclamped;
    // clamping happens only on storing.
    const int64_t first = estimate(plan.firstSet, own);
    const int64_t second = estimate(plan.secondSet, plan.secondOnFirst ? first : own);
    RavFSetChannel(p, plan.firstChannel, RavFClamp16(first));
    RavFSetChannel(p, plan.secondChannel, RavFClamp16(second));
    out[i] = p;
  }
}
