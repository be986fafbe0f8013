// The machinery the KX16 and KX17 pre-stages share (see
// RavEKX16PreprocessKernels.h for what they compute): the group measures,
// the structure decisions of red/blue and green sites, the flat tests and
// the line loops, plain and SSE2, written once over a rule set.
//
// A rule set supplies the weak direction result (KX16: the corner sums held
// within 65..191; KX17: a signed diagonal measure blended with the row and
// column curvatures at the site) and a check that may change dirHV of a
// non-flat red or blue site afterwards (KX16: none; KX17: the same-colour
// cross two sites away).  Everything else, records, flat tests, means and
// the SSE2 flat pre-test, is common.
//
// Internal to the demosaic target; included by the pre-stage kernel sources.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "RavE/demosaic/RavEKX16PreprocessKernels.h"
#include "RavE/demosaic_core/RavEDemosaicPixels.h"

namespace rave_kx16pre {

// Separation of the pairs (p1, p2) and (q1, q2): positive exactly when their
// ranges do not overlap, then the distance between them.
inline int32_t Gap(int32_t p1, int32_t p2, int32_t q1, int32_t q2) {
  return p2 <= q1 ? std::min(q1, q2) - std::max(p1, p2) : std::min(p1, p2) - std::max(q1, q2);
}

// Nesting margin of a group with extremes (lo, hi) inside the pair (o1, o2):
// positive exactly when the group lies strictly inside the pair's range.
inline int32_t Nest(int32_t lo, int32_t hi, int32_t o1, int32_t o2) {
  return std::min(lo - std::min(o1, o2), std::max(o1, o2) - hi);
}

inline uint8_t Above(int32_t k) { return static_cast<uint8_t>(std::min(128 + k, 255)); }
inline uint8_t Below(int32_t k) { return static_cast<uint8_t>(std::max(128 - k, 1)); }
inline int32_t Max4(int32_t a, int32_t b, int32_t c, int32_t d) { return std::max(std::max(a, b), std::max(c, d)); }
inline int32_t Min4(int32_t a, int32_t b, int32_t c, int32_t d) { return std::min(std::min(a, b), std::min(c, d)); }

// The 3x3 neighbourhood of one site.
struct Hood {
  int32_t c, up, dn, lf, rt, ul, ur, dl, dr;
};
// lines[k] (k = -1..1, and -2..2 for the KX17 rules) point at the run's
// first site.
inline Hood HoodAt(const uint16_t* const* lines, int32_t x) {
  const uint16_t *u = lines[-1], *m = lines[0], *d = lines[1];
  return {m[x], u[x], d[x], m[x - 1], m[x + 1], u[x - 1], u[x + 1], d[x - 1], d[x + 1]};
}

struct KX16Rules {
  // The weak result from the corner sums.
  static uint8_t Weak(const Hood& h, int32_t) {
    const int32_t v = 128 + std::abs((h.ul + h.dl) - (h.ur + h.dr)) - std::abs((h.ul + h.ur) - (h.dl + h.dr));
    return static_cast<uint8_t>(std::clamp(v, 65, 191));
  }
  static constexpr bool kCrossCheck = false;
  // The weak result does not depend on the diagonal measure, so the SSE2
  // line can take every decision in lanes (DecidedGroup).
  static constexpr bool kLaneDecisions = true;
  static void CrossCheck(RavEKX16Class&, const uint16_t* const*, int32_t) {}
};

struct KX17Rules {
  // The weak result from the signed diagonal measure v and the row and
  // column curvatures at the site.
  static uint8_t Weak(const Hood& h, int32_t v) {
    const int32_t t = (std::abs(2 * h.c - h.lf - h.rt) + 31 * v - std::abs(2 * h.c - h.up - h.dn)) / 32;
    return static_cast<uint8_t>(std::clamp(128 + t, 1, 255));
  }
  static constexpr bool kLaneDecisions = false;
  // A non-flat red or blue site against its same-colour cross two sites
  // away: a separation or nesting of the column triple and the row pair
  // stronger than the direction found so far decides dirHV.
  static constexpr bool kCrossCheck = true;
  static void CrossCheck(RavEKX16Class& k, const uint16_t* const* lines, int32_t x) {
    const int32_t c = lines[0][x], up2 = lines[-2][x], dn2 = lines[2][x], lf2 = lines[0][x - 2],
                  rt2 = lines[0][x + 2];
    const int32_t q = std::abs(int32_t{k.dirHV} - 128);
    const int32_t colLo = std::min({up2, c, dn2}), colHi = std::max({up2, c, dn2});
    const int32_t rowLo = std::min({lf2, c, rt2}), rowHi = std::max({lf2, c, rt2});
    const int32_t p1 = Nest(colLo, colHi, lf2, rt2);
    if (q < p1) {
      k.dirHV = Above(p1);
      return;
    }
    const int32_t r = Nest(rowLo, rowHi, up2, dn2);
    if (q < r) {
      k.dirHV = Below(r);
      return;
    }
    const int32_t p2 = std::max(colLo - std::max(lf2, rt2), std::min(lf2, rt2) - colHi);
    if (q < p2) {
      k.dirHV = Above(p2);
      return;
    }
    const int32_t p3 = std::max(rowLo - std::max(up2, dn2), std::min(up2, dn2) - rowHi);
    if (q < p3) k.dirHV = Below(p3);
  }
};

// The diagonal decision shared by both analyses, with the threshold t (64
// for a strong pattern, 1 for a weak one).  The weak result gets the signed
// diagonal measure: d1, or -d2 when the top/bottom rows decided weakly.
template <class Rules>
void DiagonalDecision(const Hood& h, int32_t t, RavEKX16Class& k) {
  const int32_t d1 = Gap(h.ul, h.dl, h.ur, h.dr);  // left column against right column
  if (d1 >= t) {
    k.dirHV = Above(d1);
    return;
  }
  if (d1 > 0) {
    k.dirHV = Rules::Weak(h, d1);
    return;
  }
  const int32_t d2 = Gap(h.ul, h.ur, h.dl, h.dr);  // top row against bottom row
  if (d2 >= t) {
    k.dirHV = Below(d2);
    return;
  }
  if (d2 > 0) {
    k.dirHV = Rules::Weak(h, -d2);
    return;
  }
  const int32_t d3 = Nest(std::min(h.ul, h.dr), std::max(h.ul, h.dr), h.ur, h.dl);
  if (d3 >= t) {
    k.dirDiag = Above(d3);
    return;
  }
  if (d3 > 0) {
    k.dirHV = Rules::Weak(h, d1);
    return;
  }
  const int32_t d4 = Nest(std::min(h.ur, h.dl), std::max(h.ur, h.dl), h.ul, h.dr);
  if (d4 >= t)
    k.dirDiag = Below(d4);
  else if (t == 64)
    k.dirHV = Rules::Weak(h, d1);
}

// The structure of a red or blue site (green cross, diagonals of the other
// non-green colour) that the flat test left non-flat.
template <class Rules>
RavEKX16Class RedBlueStructure(const Hood& h) {
  RavEKX16Class k;
  const int32_t f = Gap(h.up, h.dn, h.lf, h.rt);  // column pair against row pair
  if (f > 0) {
    k.mag = static_cast<uint8_t>(std::min(f, 255));
    DiagonalDecision<Rules>(h, f > 64 ? 64 : 1, k);
    return k;
  }
  const int32_t g = Gap(h.ul, h.dr, h.ur, h.dl);
  if (g > 0) k.mag = static_cast<uint8_t>(std::min(g, 255));
  const int32_t k1 = Nest(std::min(h.up, h.dn), std::max(h.up, h.dn), h.lf, h.rt);
  if (k1 > 0) {
    k.dirHV = Above(k1);
    return k;
  }
  const int32_t k2 = Nest(std::min(h.lf, h.rt), std::max(h.lf, h.rt), h.up, h.dn);
  if (k2 > 0) {
    k.dirHV = Below(k2);
    return k;
  }
  const int32_t k3 = Gap(h.up, h.rt, h.lf, h.dn);
  if (k3 > 0) {
    k.dirDiag = Above(k3);
    return k;
  }
  const int32_t k4 = Gap(h.up, h.lf, h.rt, h.dn);
  if (k4 > 0) k.dirDiag = Below(k4);
  return k;
}

// The structure of a green site (diagonal greens) left non-flat.
template <class Rules>
RavEKX16Class GreenStructure(const Hood& h) {
  RavEKX16Class k;
  // How far c lies outside the range of the four diagonal greens.
  const int32_t f = std::max(Min4(h.ul, h.ur, h.dl, h.dr) - h.c, h.c - Max4(h.ul, h.ur, h.dl, h.dr));
  if (f > 0) {
    k.mag = static_cast<uint8_t>(std::min(f, 255));
    DiagonalDecision<Rules>(h, f > 64 ? 64 : 1, k);
    return k;
  }
  const int32_t g = Gap(h.ul, h.dr, h.ur, h.dl);
  if (g > 0) k.mag = static_cast<uint8_t>(std::min(g, 255));
  const int32_t k1 = Nest(std::min({h.ul, h.c, h.dr}), std::max({h.ul, h.c, h.dr}), h.ur, h.dl);
  if (k1 > 0) {
    k.dirDiag = Above(k1);
    return k;
  }
  const int32_t k2 = Nest(std::min({h.ur, h.c, h.dl}), std::max({h.ur, h.c, h.dl}), h.ul, h.dr);
  if (k2 > 0) {
    k.dirDiag = Below(k2);
    return k;
  }
  const int32_t d1 = Gap(h.ul, h.dl, h.ur, h.dr);
  if (d1 > 0) {
    k.dirHV = Above(d1);
    return k;
  }
  const int32_t d2 = Gap(h.ul, h.ur, h.dl, h.dr);
  if (d2 > 0) k.dirHV = Below(d2);
  return k;
}

// The structure of the non-flat site x at position p, with the rule set's
// check at red and blue sites.
template <class Rules>
RavEKX16Class Structure(const uint16_t* const* lines, int32_t x, int32_t p) {
  const Hood h = HoodAt(lines, x);
  if (p == 1 || p == 2) return GreenStructure<Rules>(h);
  RavEKX16Class k = RedBlueStructure<Rules>(h);
  Rules::CrossCheck(k, lines, x);
  return k;
}

// The default record of a site without a Bayer position (also the start of
// every record of the plain loop).
inline void DefaultRecord(_RAVEKX16PPIXEL& r, const Hood& h) {
  r.c0 = r.c1 = r.c2 = r.raw = static_cast<uint16_t>(h.c);
  r.flat = 1;
  r.mag = 0;
  r.dirHV = 128;
  r.dirDiag = 128;
  r.absH = static_cast<uint16_t>(std::abs(h.lf - h.rt));
  r.absV = static_cast<uint16_t>(std::abs(h.up - h.dn));
}

// The plain flat tests of a red or blue site (green cross and diagonals)
// and of a green site (its own sample against the diagonal greens).
inline bool RedBlueFlat(const Hood& h, int32_t level) {
  return Max4(h.ul, h.ur, h.dl, h.dr) - Min4(h.ul, h.ur, h.dl, h.dr) <=
             RavEKX16Threshold(level, static_cast<uint32_t>(h.ul)) &&
         Max4(h.up, h.dn, h.lf, h.rt) - Min4(h.up, h.dn, h.lf, h.rt) <=
             RavEKX16Threshold(level, static_cast<uint32_t>(h.up));
}

inline bool GreenFlat(const Hood& h, int32_t level) {
  return Max4(h.ul, h.ur, h.dl, h.dr) - Min4(h.ul, h.ur, h.dl, h.dr) <=
             RavEKX16Threshold(level, static_cast<uint32_t>(h.ul)) &&
         std::abs(h.up - h.dn) <= RavEKX16Threshold(level, static_cast<uint32_t>(h.up)) &&
         std::abs(h.lf - h.rt) <= RavEKX16Threshold(level, static_cast<uint32_t>(h.lf)) &&
         std::abs(h.ul - h.c) <= RavEKX16Threshold(level, static_cast<uint32_t>(h.c)) + std::abs(h.up - h.lf) / 4;
}

// The flat green estimate.
inline uint16_t FlatGreen(const Hood& h) {
  return static_cast<uint16_t>((h.ul + 4 * h.c + h.ur + h.dl + h.dr) / 8);
}

inline void DefaultLine(_RAVEKX16PPIXEL* out, const uint16_t* const* lines, int32_t count) {
  for (int32_t x = 0; x < count; ++x) DefaultRecord(out[x], HoodAt(lines, x));
}

template <class Rules>
void PlainLine(_RAVEKX16PPIXEL* out, const uint16_t* const* lines, int32_t count, int32_t cfaCode, int32_t level) {
  if (cfaCode < 0 || cfaCode > 3) {
    DefaultLine(out, lines, count);
    return;
  }
  for (int32_t x = 0; x < count; ++x) {
    const Hood h = HoodAt(lines, x);
    _RAVEKX16PPIXEL& r = out[x];
    DefaultRecord(r, h);
    const int32_t p = cfaCode ^ (x & 1);
    RavEKX16Class k;
    if (p == 0 || p == 3) {
      const auto cross = static_cast<uint16_t>((h.up + h.dn + h.lf + h.rt) / 4);
      const auto diag = static_cast<uint16_t>((h.ul + h.ur + h.dl + h.dr) / 4);
      if (!RedBlueFlat(h, level)) {
        r.flat = 0;
        k = Structure<Rules>(lines, x, p);
      }
      r.c1 = cross;
      if (p == 0)
        r.c0 = diag;
      else
        r.c2 = diag;
    } else {
      const auto rowMean = static_cast<uint16_t>((h.lf + h.rt) / 2);
      const auto colMean = static_cast<uint16_t>((h.up + h.dn) / 2);
      if (GreenFlat(h, level)) {
        r.c1 = FlatGreen(h);
      } else {
        r.flat = 0;
        k = Structure<Rules>(lines, x, p);
      }
      r.c0 = p == 1 ? colMean : rowMean;
      r.c2 = p == 1 ? rowMean : colMean;
    }
    r.mag = k.mag;
    r.dirHV = k.dirHV;
    r.dirDiag = k.dirDiag;
  }
}

#if defined(__SSE2__)

// Unsigned 16-bit lane helpers (SSE2 has only signed 16-bit maxima).
inline __m128i MaxU(__m128i a, __m128i b) { return _mm_add_epi16(_mm_subs_epu16(a, b), b); }
inline __m128i MinU(__m128i a, __m128i b) { return _mm_sub_epi16(a, _mm_subs_epu16(a, b)); }
inline __m128i AbsDiffU(__m128i a, __m128i b) { return _mm_or_si128(_mm_subs_epu16(a, b), _mm_subs_epu16(b, a)); }
// All ones where a <= b.
inline __m128i LessEqU(__m128i a, __m128i b) { return _mm_cmpeq_epi16(_mm_subs_epu16(a, b), _mm_setzero_si128()); }
inline __m128i Select(__m128i mask, __m128i a, __m128i b) {
  return _mm_or_si128(_mm_and_si128(mask, a), _mm_andnot_si128(mask, b));
}

// The per-line constants of the vector flat tests and the lane masks of the
// four positions (lane j of a group has position code ^ (j & 1): groups
// start at even offsets of the run).
struct GroupConstants {
  __m128i k;   // min(65535, L * 65536 / 4095)
  __m128i l4;  // min(65535, L / 4)
  __m128i m0, m1, m2, m3, green;
};

inline GroupConstants MakeConstants(int32_t level, int32_t cfaCode) {
  GroupConstants g;
  const int64_t k = std::clamp<int64_t>(int64_t{level} * 65536 / 4095, 0, 65535);
  const int64_t l4 = std::clamp<int64_t>(level / 4, 0, 65535);
  g.k = _mm_set1_epi16(static_cast<int16_t>(static_cast<uint16_t>(k)));
  g.l4 = _mm_set1_epi16(static_cast<int16_t>(static_cast<uint16_t>(l4)));
  int16_t lanes[4][8];
  for (int j = 0; j < 8; ++j)
    for (int p = 0; p < 4; ++p) lanes[p][j] = (cfaCode ^ (j & 1)) == p ? -1 : 0;
  g.m0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(lanes[0]));
  g.m1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(lanes[1]));
  g.m2 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(lanes[2]));
  g.m3 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(lanes[3]));
  g.green = _mm_or_si128(g.m1, g.m2);
  return g;
}

inline __m128i Threshold(const GroupConstants& g, __m128i s) { return _mm_adds_epu16(_mm_mulhi_epu16(s, g.k), g.l4); }

// Truncated mean (a + b) / 2 of unsigned lanes, without overflow.
inline __m128i Mean2(__m128i a, __m128i b) {
  return _mm_add_epi16(_mm_and_si128(a, b), _mm_srli_epi16(_mm_xor_si128(a, b), 1));
}

// (a + b + c + d + 4 * e) >> shift on unsigned lanes, summed in 32 bits;
// the result must fit 16 bits.
__attribute__((always_inline)) inline __m128i WeightedMean(__m128i a, __m128i b, __m128i c, __m128i d, __m128i e, int shift) {
  const __m128i zero = _mm_setzero_si128();
  const __m128i bias = _mm_set1_epi32(32768);
  __m128i half[2];
  for (int h = 0; h < 2; ++h) {
    auto widen = [&](__m128i v) { return h == 0 ? _mm_unpacklo_epi16(v, zero) : _mm_unpackhi_epi16(v, zero); };
    __m128i sum = _mm_add_epi32(_mm_add_epi32(widen(a), widen(b)), _mm_add_epi32(widen(c), widen(d)));
    sum = _mm_add_epi32(sum, _mm_slli_epi32(widen(e), 2));
    // Moved into the signed range for the saturating pack, moved back below.
    half[h] = _mm_sub_epi32(_mm_srli_epi32(sum, shift), bias);
  }
  return _mm_xor_si128(_mm_packs_epi32(half[0], half[1]), _mm_set1_epi16(-32768));
}

// The three colour estimates of each lane from its neighbours, taking the
// flat lanes' green as the mean of the diagonals and the site.
__attribute__((always_inline)) inline void EstimateLanes(__m128i c, __m128i up, __m128i dn, __m128i lf, __m128i rt,
                                                         __m128i ul, __m128i ur, __m128i dl, __m128i dr, __m128i flat,
                                                         const GroupConstants& g, __m128i est[3]) {
  const __m128i zero = _mm_setzero_si128();
  const __m128i colMean = Mean2(up, dn);
  const __m128i rowMean = Mean2(lf, rt);
  const __m128i cross = WeightedMean(up, dn, lf, rt, zero, 2);
  const __m128i diag = WeightedMean(ul, ur, dl, dr, zero, 2);
  const __m128i green = Select(flat, WeightedMean(ul, ur, dl, dr, c, 3), c);
  est[0] = _mm_or_si128(_mm_or_si128(_mm_and_si128(g.m0, diag), _mm_and_si128(g.m3, c)),
                        _mm_or_si128(_mm_and_si128(g.m1, colMean), _mm_and_si128(g.m2, rowMean)));
  est[1] = Select(g.green, green, cross);
  est[2] = _mm_or_si128(_mm_or_si128(_mm_and_si128(g.m0, c), _mm_and_si128(g.m3, diag)),
                        _mm_or_si128(_mm_and_si128(g.m1, rowMean), _mm_and_si128(g.m2, colMean)));
}

// Transposes the eight field vectors of a group into records and stores the
// first n (at most eight).
__attribute__((always_inline)) inline void StoreRecords(_RAVEKX16PPIXEL* out, int32_t n, const __m128i est[3],
                                                        __m128i c, __m128i flatMag, __m128i dirs, __m128i absH,
                                                        __m128i absV) {
  const __m128i t0 = _mm_unpacklo_epi16(est[0], est[1]), t4 = _mm_unpackhi_epi16(est[0], est[1]);
  const __m128i t1 = _mm_unpacklo_epi16(est[2], c), t5 = _mm_unpackhi_epi16(est[2], c);
  const __m128i t2 = _mm_unpacklo_epi16(flatMag, dirs), t6 = _mm_unpackhi_epi16(flatMag, dirs);
  const __m128i t3 = _mm_unpacklo_epi16(absH, absV), t7 = _mm_unpackhi_epi16(absH, absV);
  const __m128i a01 = _mm_unpacklo_epi32(t0, t1), b01 = _mm_unpacklo_epi32(t2, t3);
  const __m128i a23 = _mm_unpackhi_epi32(t0, t1), b23 = _mm_unpackhi_epi32(t2, t3);
  const __m128i a45 = _mm_unpacklo_epi32(t4, t5), b45 = _mm_unpacklo_epi32(t6, t7);
  const __m128i a67 = _mm_unpackhi_epi32(t4, t5), b67 = _mm_unpackhi_epi32(t6, t7);
  const __m128i rec[8] = {_mm_unpacklo_epi64(a01, b01), _mm_unpackhi_epi64(a01, b01), _mm_unpacklo_epi64(a23, b23),
                          _mm_unpackhi_epi64(a23, b23), _mm_unpacklo_epi64(a45, b45), _mm_unpackhi_epi64(a45, b45),
                          _mm_unpacklo_epi64(a67, b67), _mm_unpackhi_epi64(a67, b67)};
  for (int32_t j = 0; j < n; ++j) _mm_storeu_si128(reinterpret_cast<__m128i*>(out + j), rec[j]);
}

// n (1..6) sites starting at site x0 of the run; u, m, d point one sample
// left of site x0 in the rows above, at and below, each with eight readable
// samples (a local copy for the last group).  The scalar decisions read the
// window's own lines.
template <class Rules>
void Group(_RAVEKX16PPIXEL* out, const uint16_t* u, const uint16_t* m, const uint16_t* d, int32_t n,
           const GroupConstants& g, const uint16_t* const* lines, int32_t x0, int32_t cfaCode, int32_t level) {
  const __m128i U = _mm_loadu_si128(reinterpret_cast<const __m128i*>(u));
  const __m128i C = _mm_loadu_si128(reinterpret_cast<const __m128i*>(m));
  const __m128i D = _mm_loadu_si128(reinterpret_cast<const __m128i*>(d));
  const __m128i c = _mm_srli_si128(C, 2), lf = C, rt = _mm_srli_si128(C, 4);
  const __m128i up = _mm_srli_si128(U, 2), ul = U, ur = _mm_srli_si128(U, 4);
  const __m128i dn = _mm_srli_si128(D, 2), dl = D, dr = _mm_srli_si128(D, 4);

  const __m128i absH = AbsDiffU(lf, rt);
  const __m128i absV = AbsDiffU(up, dn);
  const __m128i diagRange = _mm_sub_epi16(MaxU(MaxU(ul, ur), MaxU(dl, dr)), MinU(MinU(ul, ur), MinU(dl, dr)));
  const __m128i crossRange = _mm_sub_epi16(MaxU(MaxU(up, dn), MaxU(lf, rt)), MinU(MinU(up, dn), MinU(lf, rt)));
  const __m128i diagOk = LessEqU(diagRange, Threshold(g, ul));
  const __m128i rbFlat = _mm_and_si128(diagOk, LessEqU(crossRange, Threshold(g, up)));
  const __m128i allow = _mm_adds_epu16(Threshold(g, c), _mm_srli_epi16(AbsDiffU(up, lf), 2));
  __m128i gFlat = _mm_and_si128(diagOk, LessEqU(absV, Threshold(g, up)));
  gFlat = _mm_and_si128(gFlat, LessEqU(absH, Threshold(g, lf)));
  gFlat = _mm_and_si128(gFlat, LessEqU(_mm_subs_epu16(c, allow), ul));
  gFlat = _mm_and_si128(gFlat, LessEqU(ul, _mm_adds_epu16(c, allow)));
  // A negative level gives negative plain thresholds: no lane is taken as
  // flat here, the plain test below decides every site.
  const __m128i flat = level < 0 ? _mm_setzero_si128() : Select(g.green, gFlat, rbFlat);

  __m128i est[3];
  EstimateLanes(c, up, dn, lf, rt, ul, ur, dl, dr, flat, g, est);
  // flat | mag << 8 and dirHV | dirDiag << 8 of the default classification.
  const __m128i flatMag = _mm_and_si128(flat, _mm_set1_epi16(1));
  const __m128i dirs = _mm_set1_epi16(static_cast<int16_t>(0x8080));

  StoreRecords(out, n, est, c, flatMag, dirs, absH, absV);

  // Sites the vector flat test left non-flat.  Its threshold can lie below
  // the plain one (never above it), so the plain test decides them again,
  // then the scalar structure decisions run on the non-flat ones.
  const int flatBits = _mm_movemask_epi8(flat);
  if ((flatBits & 0xFFF) == 0xFFF) return;
  for (int32_t j = 0; j < n; ++j) {
    if (flatBits & (1 << (2 * j))) continue;
    const int32_t p = cfaCode ^ (j & 1);
    const Hood h = HoodAt(lines, x0 + j);
    const bool redBlue = p == 0 || p == 3;
    if (redBlue ? RedBlueFlat(h, level) : GreenFlat(h, level)) {
      out[j].flat = 1;
      if (!redBlue) out[j].c1 = FlatGreen(h);
      continue;
    }
    const RavEKX16Class k = Structure<Rules>(lines, x0 + j, p);
    out[j].mag = k.mag;
    out[j].dirHV = k.dirHV;
    out[j].dirDiag = k.dirDiag;
  }
}

// The decisions in lanes (KX16 rules, levels 0..65535): eight sites at
// once, every measure as its positive part on unsigned 16-bit lanes (a gap
// or nesting margin is only ever used when positive: then it is exact), the
// plain flat tests exactly and the decision chains as selections from the
// last choice to the first.

// Unsigned 32-bit products of 16-bit lanes as high and low halves.
struct Wide16 {
  __m128i hi, lo;
};
inline Wide16 Mul16(__m128i a, __m128i b) { return {_mm_mulhi_epu16(a, b), _mm_mullo_epi16(a, b)}; }

// All ones where r <= L * s / 4095 + L / 4 (truncated), the plain test:
// with r' = r - L / 4 (0 when below), r' <= floor(L * s / 4095) exactly when
// r' * 4095 <= L * s.  ls is L * s.
inline __m128i FlatAt(__m128i r, const Wide16& ls, __m128i l4) {
  const Wide16 lhs = Mul16(_mm_subs_epu16(r, l4), _mm_set1_epi16(4095));
  const __m128i hiLess = _mm_andnot_si128(LessEqU(ls.hi, lhs.hi), _mm_set1_epi16(-1));
  return _mm_or_si128(hiLess, _mm_and_si128(_mm_cmpeq_epi16(lhs.hi, ls.hi), LessEqU(lhs.lo, ls.lo)));
}

// Positive parts of Gap and Nest.
inline __m128i GapP(__m128i p1, __m128i p2, __m128i q1, __m128i q2) {
  return _mm_or_si128(_mm_subs_epu16(MinU(q1, q2), MaxU(p1, p2)), _mm_subs_epu16(MinU(p1, p2), MaxU(q1, q2)));
}
inline __m128i NestP(__m128i lo, __m128i hi, __m128i o1, __m128i o2) {
  return MinU(_mm_subs_epu16(lo, MinU(o1, o2)), _mm_subs_epu16(MaxU(o1, o2), hi));
}
// Above and Below of positive lanes; the size of a pattern.
inline __m128i AboveP(__m128i k) { return _mm_add_epi16(_mm_set1_epi16(128), MinU(k, _mm_set1_epi16(127))); }
inline __m128i BelowP(__m128i k) { return _mm_sub_epi16(_mm_set1_epi16(128), MinU(k, _mm_set1_epi16(127))); }
inline __m128i MagP(__m128i k) { return MinU(k, _mm_set1_epi16(255)); }
inline __m128i NonZero(__m128i k) { return _mm_andnot_si128(_mm_cmpeq_epi16(k, _mm_setzero_si128()), _mm_set1_epi16(-1)); }

// The KX16 weak result, 128 + |(ul + dl) - (ur + dr)| - |(ul + ur) - (dl +
// dr)| held within 65..191, in 32-bit lanes.
inline __m128i WeakKX16(__m128i ul, __m128i ur, __m128i dl, __m128i dr) {
  const __m128i zero = _mm_setzero_si128();
  __m128i half[2];
  for (int h = 0; h < 2; ++h) {
    auto widen = [&](__m128i v) { return h == 0 ? _mm_unpacklo_epi16(v, zero) : _mm_unpackhi_epi16(v, zero); };
    auto abs32 = [](__m128i v) {
      const __m128i sign = _mm_srai_epi32(v, 31);
      return _mm_sub_epi32(_mm_xor_si128(v, sign), sign);
    };
    const __m128i a = widen(ul), b = widen(ur), c = widen(dl), d = widen(dr);
    const __m128i cols = abs32(_mm_sub_epi32(_mm_add_epi32(a, c), _mm_add_epi32(b, d)));
    const __m128i rows = abs32(_mm_sub_epi32(_mm_add_epi32(a, b), _mm_add_epi32(c, d)));
    half[h] = _mm_sub_epi32(cols, rows);
  }
  const __m128i t = _mm_packs_epi32(half[0], half[1]);
  return _mm_add_epi16(_mm_set1_epi16(128), _mm_max_epi16(_mm_min_epi16(t, _mm_set1_epi16(63)), _mm_set1_epi16(-63)));
}

// The classification of the sites the flat test left busy (flat lanes get
// mag 0 and both directions 128), from the 3x3 neighbourhoods in lanes.
inline void DecideLanes(__m128i c, __m128i up, __m128i dn, __m128i lf, __m128i rt, __m128i ul, __m128i ur, __m128i dl,
                        __m128i dr, __m128i diagLo, __m128i diagHi, __m128i flat, const GroupConstants& g, __m128i* mag,
                        __m128i* hv, __m128i* dg) {
  const __m128i v128 = _mm_set1_epi16(128);
  // The pattern size f: the column pair against the row pair (red, blue),
  // how far c lies outside the diagonal greens (green).
  const __m128i f = Select(g.green, _mm_or_si128(_mm_subs_epu16(diagLo, c), _mm_subs_epu16(c, diagHi)),
                           GapP(up, dn, lf, rt));
  const __m128i hasF = NonZero(f);
  const __m128i strong = _mm_andnot_si128(LessEqU(f, _mm_set1_epi16(64)), _mm_set1_epi16(-1));
  const __m128i t = Select(strong, _mm_set1_epi16(64), _mm_set1_epi16(1));
  auto reaches = [&](__m128i k) { return LessEqU(t, k); };
  const __m128i weak = WeakKX16(ul, ur, dl, dr);
  const __m128i d1 = GapP(ul, dl, ur, dr), d2 = GapP(ul, ur, dl, dr);
  const __m128i d3 = NestP(MinU(ul, dr), MaxU(ul, dr), ur, dl), d4 = NestP(MinU(ur, dl), MaxU(ur, dl), ul, dr);

  // The diagonal decision, its last choice first.
  __m128i hvF = Select(strong, weak, v128), dgF = v128;
  __m128i s = reaches(d4);
  hvF = Select(s, v128, hvF);
  dgF = Select(s, BelowP(d4), dgF);
  s = NonZero(d3);
  hvF = Select(s, Select(reaches(d3), v128, weak), hvF);
  dgF = Select(s, Select(reaches(d3), AboveP(d3), v128), dgF);
  s = NonZero(d2);
  hvF = Select(s, Select(reaches(d2), BelowP(d2), weak), hvF);
  dgF = Select(s, v128, dgF);
  s = NonZero(d1);
  hvF = Select(s, Select(reaches(d1), AboveP(d1), weak), hvF);
  dgF = Select(s, v128, dgF);

  // Without f: two pairs of margins, the first pair deciding one direction
  // byte (dirHV at red and blue, dirDiag at green), the second the other.
  const __m128i gap = GapP(ul, dr, ur, dl);
  const __m128i k1 = Select(g.green, NestP(MinU(MinU(ul, c), dr), MaxU(MaxU(ul, c), dr), ur, dl),
                            NestP(MinU(up, dn), MaxU(up, dn), lf, rt));
  const __m128i k2 = Select(g.green, NestP(MinU(MinU(ur, c), dl), MaxU(MaxU(ur, c), dl), ul, dr),
                            NestP(MinU(lf, rt), MaxU(lf, rt), up, dn));
  const __m128i k3 = Select(g.green, d1, GapP(up, rt, lf, dn));
  const __m128i k4 = Select(g.green, d2, GapP(up, lf, rt, dn));
  const __m128i firstSet = _mm_or_si128(NonZero(k1), NonZero(k2));
  const __m128i first = Select(NonZero(k1), AboveP(k1), Select(NonZero(k2), BelowP(k2), v128));
  const __m128i second = Select(firstSet, v128, Select(NonZero(k3), AboveP(k3), Select(NonZero(k4), BelowP(k4), v128)));
  const __m128i hvN = Select(g.green, second, first), dgN = Select(g.green, first, second);

  const __m128i busy = _mm_andnot_si128(flat, _mm_set1_epi16(-1));
  *mag = _mm_and_si128(busy, MagP(Select(hasF, f, gap)));
  *hv = Select(busy, Select(hasF, hvF, hvN), v128);
  *dg = Select(busy, Select(hasF, dgF, dgN), v128);

}

// Eight sites from x0 of the run (n of them stored); u, m, d point one
// sample left of site x0, each with ten readable samples.
inline void DecidedGroup(_RAVEKX16PPIXEL* out, const uint16_t* u, const uint16_t* m, const uint16_t* d, int32_t n,
                         const GroupConstants& g, __m128i level16) {
  auto load = [](const uint16_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); };
  const __m128i ul = load(u), up = load(u + 1), ur = load(u + 2);
  const __m128i lf = load(m), c = load(m + 1), rt = load(m + 2);
  const __m128i dl = load(d), dn = load(d + 1), dr = load(d + 2);
  const __m128i v128 = _mm_set1_epi16(128);

  const __m128i absH = AbsDiffU(lf, rt);
  const __m128i absV = AbsDiffU(up, dn);
  const __m128i diagLo = MinU(MinU(ul, ur), MinU(dl, dr)), diagHi = MaxU(MaxU(ul, ur), MaxU(dl, dr));
  const __m128i crossLo = MinU(MinU(up, dn), MinU(lf, rt)), crossHi = MaxU(MaxU(up, dn), MaxU(lf, rt));

  // The flat tests.
  const Wide16 lsUl = Mul16(ul, level16), lsUp = Mul16(up, level16), lsLf = Mul16(lf, level16),
               lsC = Mul16(c, level16);
  const __m128i diagOk = FlatAt(_mm_sub_epi16(diagHi, diagLo), lsUl, g.l4);
  const __m128i rbFlat = _mm_and_si128(diagOk, FlatAt(_mm_sub_epi16(crossHi, crossLo), lsUp, g.l4));
  __m128i gFlat = _mm_and_si128(diagOk, FlatAt(absV, lsUp, g.l4));
  gFlat = _mm_and_si128(gFlat, FlatAt(absH, lsLf, g.l4));
  gFlat = _mm_and_si128(gFlat, FlatAt(_mm_subs_epu16(AbsDiffU(ul, c), _mm_srli_epi16(AbsDiffU(up, lf), 2)), lsC, g.l4));
  const __m128i flat = Select(g.green, gFlat, rbFlat);

  // Groups where every site is flat (common on smooth ground) skip the
  // decisions.
  __m128i mag = _mm_setzero_si128(), hv = v128, dg = v128;
  if (_mm_movemask_epi8(flat) != 0xFFFF) DecideLanes(c, up, dn, lf, rt, ul, ur, dl, dr, diagLo, diagHi, flat, g, &mag, &hv, &dg);

  __m128i est[3];
  EstimateLanes(c, up, dn, lf, rt, ul, ur, dl, dr, flat, g, est);
  const __m128i flatMag = _mm_or_si128(_mm_and_si128(flat, _mm_set1_epi16(1)), _mm_slli_epi16(mag, 8));
  const __m128i dirs = _mm_or_si128(hv, _mm_slli_epi16(dg, 8));
  StoreRecords(out, n, est, c, flatMag, dirs, absH, absV);
}

inline void DecidedLine(_RAVEKX16PPIXEL* out, const uint16_t* const* lines, int32_t count, int32_t cfaCode,
                        int32_t level) {
  const GroupConstants g = MakeConstants(level, cfaCode);
  const __m128i level16 = _mm_set1_epi16(static_cast<int16_t>(static_cast<uint16_t>(level)));
  const uint16_t *u = lines[-1], *m = lines[0], *d = lines[1];
  int32_t x = 0;
  // Whole groups whose ten samples (x - 1 .. x + 8) end within the margin.
  for (; x + 8 <= count; x += 8) DecidedGroup(out + x, u + x - 1, m + x - 1, d + x - 1, 8, g, level16);
  if (x < count) {
    uint16_t tu[10] = {}, tm[10] = {}, td[10] = {};
    const size_t have = static_cast<size_t>(count - x + 2);
    std::memcpy(tu, u + x - 1, have * sizeof(uint16_t));
    std::memcpy(tm, m + x - 1, have * sizeof(uint16_t));
    std::memcpy(td, d + x - 1, have * sizeof(uint16_t));
    DecidedGroup(out + x, tu, tm, td, count - x, g, level16);
  }
}

template <class Rules>
void SSE2Line(_RAVEKX16PPIXEL* out, const uint16_t* const* lines, int32_t count, int32_t cfaCode, int32_t level) {
  if (cfaCode < 0 || cfaCode > 3) {
    DefaultLine(out, lines, count);
    return;
  }
  if constexpr (Rules::kLaneDecisions) {
    if (level >= 0 && level <= 65535) {
      DecidedLine(out, lines, count, cfaCode, level);
      return;
    }
  }
  const GroupConstants g = MakeConstants(level, cfaCode);
  const uint16_t *u = lines[-1], *m = lines[0], *d = lines[1];
  int32_t x = 0;
  // Whole groups whose eight samples (x - 1 .. x + 6) end within the margin.
  for (; x + 6 <= count; x += 6) Group<Rules>(out + x, u + x - 1, m + x - 1, d + x - 1, 6, g, lines, x, cfaCode, level);
  if (x < count) {
    // The last group through a local copy of the samples up to the margin.
    uint16_t tu[8] = {}, tm[8] = {}, td[8] = {};
    const size_t have = static_cast<size_t>(count - x + 2);
    std::memcpy(tu, u + x - 1, have * sizeof(uint16_t));
    std::memcpy(tm, m + x - 1, have * sizeof(uint16_t));
    std::memcpy(td, d + x - 1, have * sizeof(uint16_t));
    Group<Rules>(out + x, tu, tm, td, count - x, g, lines, x, cfaCode, level);
  }
}

#else

template <class Rules>
void SSE2Line(_RAVEKX16PPIXEL* out, const uint16_t* const* lines, int32_t count, int32_t cfaCode, int32_t level) {
  PlainLine<Rules>(out, lines, count, cfaCode, level);
}

#endif

}  // namespace rave_kx16pre
