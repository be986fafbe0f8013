// What the two directional demosaic pairs of the fast chain share: the
// direction rules that classify a pixel's 3 x 3 neighbourhood into an edge
// strength and the two direction bytes, the sixteen colour-difference pairs
// of the 5 x 5 neighbourhood, and the smoothing of direction and strength
// bytes.
//
// Direction bytes: 128 is neutral; hv above 128 favours the column (vertical
// neighbours), below 128 the row; diag above 128 favours the upper-left to
// lower-right diagonal.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdlib>

#include "fastdevelop/RavFDevelopPixel.h"

// The 3 x 3 own-colour samples around a pixel (rows -1..+1).
struct RavFNeighbourhood {
  int32_t C, N, S, W, E, NW, NE, SW, SE;
};

struct RavFDirection {
  uint8_t strength = 0;
  uint8_t hv = 128;
  uint8_t diag = 128;
};

// The direction rules.  colourSite: a blue or red site (else green).  kx0:
// the variant of the flat-area pair, whose strong green branch treats a
// small left-right gap like the colour site does and whose final comparison
// reads only the diagonals, clamped to 65..191.
inline RavFDirection RavFDirectionRule(const RavFNeighbourhood& n, bool colourSite, bool kx0) {
  RavFDirection d;
  auto hvPlus = [&](int32_t x) { d.hv = static_cast<uint8_t>(std::min<int64_t>(128 + int64_t{x}, 255)); };
  auto hvMinus = [&](int32_t x) { d.hv = static_cast<uint8_t>(std::max<int64_t>(128 - int64_t{x}, 1)); };
  auto diagPlus = [&](int32_t x) { d.diag = static_cast<uint8_t>(std::min<int64_t>(128 + int64_t{x}, 255)); };
  auto diagMinus = [&](int32_t x) { d.diag = static_cast<uint8_t>(std::max<int64_t>(128 - int64_t{x}, 1)); };
  auto finalComparison = [&]() {
    int64_t L;
    if (kx0) {
      L = std::abs(int64_t{n.NW} + n.SW - n.NE - n.SE) - std::abs(int64_t{n.NW} + n.NE - n.SW - n.SE);
      d.hv = static_cast<uint8_t>(std::clamp<int64_t>(128 + L, 65, 191));
    } else {
      L = std::abs(2 * int64_t{n.C} - n.W - n.E) - std::abs(2 * int64_t{n.C} - n.N - n.S);
      d.hv = static_cast<uint8_t>(std::clamp<int64_t>(128 + L, 1, 255));
    }
    d.diag = 128;
  };
  int32_t m;
  if (colourSite) {
    m = RangeGap(n.N, n.S, n.W, n.E);
  } else {
    const int32_t hi = std::max({n.NW, n.NE, n.SW, n.SE}), lo = std::min({n.NW, n.NE, n.SW, n.SE});
    m = std::max(n.C - hi, lo - n.C);
  }
  const int32_t s1 = RangeGap(n.NW, n.SW, n.NE, n.SE);
  const int32_t s2 = RangeGap(n.NW, n.NE, n.SW, n.SE);
  const int32_t d1 = InsideMargin2(n.NE, n.NW, n.SE, n.SW);
  const int32_t d2 = InsideMargin2(n.NW, n.NE, n.SW, n.SE);
  int32_t t;
  if (m <= 0) {
    const int32_t k = RangeGap(n.NW, n.SE, n.NE, n.SW);
    if (k > 0) d.strength = static_cast<uint8_t>(std::min(k, 255));
    if (colourSite) {
      if ((t = InsideMargin2(n.W, n.N, n.S, n.E)) > 0)
        hvPlus(t);
      else if ((t = InsideMargin2(n.N, n.W, n.E, n.S)) > 0)
        hvMinus(t);
      else if ((t = RangeGap(n.N, n.E, n.W, n.S)) > 0)
        diagPlus(t);
      else if ((t = RangeGap(n.N, n.W, n.E, n.S)) > 0)
        diagMinus(t);
    } else {
      t = std::min(std::min({n.C, n.NW, n.SE}) - std::min(n.NE, n.SW),
                   std::max(n.NE, n.SW) - std::max({n.C, n.NW, n.SE}));
      if (t > 0)
        diagPlus(t);
      else if ((t = InsideMargin3(n.NW, n.NE, n.C, n.SW, n.SE)) > 0)
        diagMinus(t);
      else if (s1 > 0)
        hvPlus(s1);
      else if (s2 > 0)
        hvMinus(s2);
    }
    return d;
  }
  if (m <= 64) {
    d.strength = static_cast<uint8_t>(m);
    if (s1 > 0)
      hvPlus(s1);
    else if (s2 > 0)
      hvMinus(s2);
    else if (d1 > 0)
      diagPlus(d1);
    else if (d2 > 0)
      diagMinus(d2);
    return d;
  }
  d.strength = static_cast<uint8_t>(std::min(m, 255));
  if (!colourSite && !kx0) {
    if (s1 > 0) {
      hvPlus(s1);
      return d;
    }
  } else {
    if (s1 >= 64) {
      hvPlus(s1);
      return d;
    }
    if (s1 >= 1) {
      finalComparison();
      return d;
    }
  }
  if (s2 >= 64) {
    hvMinus(s2);
    return d;
  }
  if (s2 >= 1) {
    finalComparison();
    return d;
  }
  if (d1 >= 64) {
    diagPlus(d1);
    return d;
  }
  if (d1 >= 1) {
    finalComparison();
    return d;
  }
  // No measure decided (the last one below 64): the final comparison, as
  // after a small positive measure.
  if (d2 >= 64)
    diagMinus(d2);
  else
    finalComparison();
  return d;
}

// One colour-difference pair: minuend minus subtrahend, as offsets into a
// 5 x 5 window (row 0..4, column 0..4; the pixel at 2, 2).
struct RavFDiffPair {
  uint8_t r1, c1, r2, c2;
};

// The four pair sets, eight row pairs (group H) then eight column pairs
// (group V) each.
enum RavFPairSet { kRavFPairSetA = 0, kRavFPairSetB, kRavFPairSetC, kRavFPairSetD };
const RavFDiffPair* RavFPairSetTable(int32_t set);

// Per site code: the pair sets of the first and the second estimate, the
// channels they estimate, and whether the second estimate's base is the
// first estimate (blue and red sites) or the own sample (green sites).
struct RavFEstimatePlan {
  int32_t firstSet, firstChannel, secondSet, secondChannel;
  bool secondOnFirst;
};
inline RavFEstimatePlan RavFPlanOfSite(int32_t site) {
  switch (site) {
    case 0:
      return {kRavFPairSetA, 1, kRavFPairSetB, 2, true};
    case 1:
      return {kRavFPairSetD, 0, kRavFPairSetC, 2, false};
    case 2:
      return {kRavFPairSetC, 0, kRavFPairSetD, 2, false};
    default:
      return {kRavFPairSetA, 1, kRavFPairSetB, 0, true};
  }
}

// Smoothing of the direction bytes: (sum - min - max) / divisor of each,
// then the one closer to 128 is made neutral (diag on a tie).
inline void RavFNeutraliseWeaker(int32_t hv, int32_t diag, uint8_t* hvOut, uint8_t* diagOut) {
  if (std::abs(hv - 128) < std::abs(diag - 128))
    hv = 128;
  else
    diag = 128;
  *hvOut = static_cast<uint8_t>(hv);
  *diagOut = static_cast<uint8_t>(diag);
}

// Strength smoothing from the 25 values around a pixel: m their sum, n the
// number above 40, s the sum of those.
inline uint8_t RavFSmoothStrength(int32_t m, int32_t n, int32_t s) {
  int32_t v;
  if (n < 6)
    v = m / 25;
  else if (n <= 8)
    v = ((9 - n) * m / 25 + (n - 5) * (s / n)) / 4;
  else
    v = s / n;
  return static_cast<uint8_t>(std::clamp(v, 0, 255));
}
