// The light-source estimator over block statistics (see RavKAWBFactTbl.h).
#include <algorithm>
#include <cmath>
#include <cstring>

#include "RavY/RavYThread.h"
#include "RavZ/foundation/RavZMath.h"
#include "awb/RavKAWBFactTbl.h"

namespace {

// Channel means scaled by 32, which keeps five fraction bits in integer arithmetic. The 64-bit
// fields leave room for signed differences and for products with factors scaled by 4096.
struct Mean32 {
  int64_t r = 0, g = 0, b = 0;
};

// The 32-times mean of a sum: (s * 32) / n below 1024 samples, s / (n >> 5)
// from 1024 on, in unsigned 32-bit arithmetic.
uint32_t X32(uint32_t s, uint32_t n) { return n < 1024 ? (s * 32u) / n : s / (n >> 5); }

// An empty set gives zeros, which also keeps a zero count away from the divisions in X32. Example:
// a sum of 3000 over 100 samples gives 96000 / 100 = 960, a mean of 30.
Mean32 MeanOf(uint32_t r, uint32_t g, uint32_t b, uint32_t n) {
  Mean32 m;
  if (n == 0) return m;
  m.r = X32(r, n);
  m.g = X32(g, n);
  m.b = X32(b, n);
  return m;
}

// Fixed point with 12 fraction bits, undone by a shift of 12 after multiplying: 1.5 becomes 6144.
int32_t To4096(double v) { return RavZRound(v * 4096); }

// State of one estimate. Calc1 sets the limits and factors once, then each Evaluate call adds to
// the sums. The limits use the scale of Mean32, and k, pR, pB, wMin and wMax are scaled by 4096.
struct Estimation {
  const RAVKCAWB_FACTTBL* t = nullptr;
  const uint8_t* likelihood = nullptr;  // 64 x 64, row = blue cell
  int64_t k = 4096, pR = 4096, pB = 4096;
  int64_t lower = 1, upper = 0;
  int64_t wMin[2] = {0, 0}, wMax[2] = {0, 0};
  double S0 = 0, S1 = 0, S2 = 0, SR = 0, SG = 0, SB = 0;
  int32_t candidates = 0, accepted = 0;

  // One pair; own tells a pair formed within its block, whose merged mean
  // (M) may stand in for a difference below the lower limit.
  void Evaluate(const Mean32& m1, const Mean32& m2, int64_t w0, bool own, const Mean32& M,
                RavKAWBScanInfoElement* block) {
    // The difference removes k parts of the second mean from the first, then red and blue are
    // pre-multiplied. With k = 4096, pR = 8192 and reds 3200 and 1600, dR is (1600 * 8192) >> 12 =
    // 3200.
    int64_t dR = ((m1.r - ((m2.r * k) >> 12)) * pR) >> 12;
    int64_t dG = m1.g - ((m2.g * k) >> 12);
    int64_t dB = ((m1.b - ((m2.b * k) >> 12)) * pB) >> 12;
    if (dR > upper || dG > upper || dB > upper) return;
    if (dR < lower || dG < lower || dB < lower) {
      if (!own) return;
      // Only near-zero differences in all three channels, up to 1310 / 32 or about 41 sample steps
      // either way, let the merged mean stand in.
      auto small = [](int64_t v) { return v >= -1310 && v <= 1310; };
      if (!small(dR) || !small(dG) || !small(dB)) return;
      // The shift of 15 undoes the 4096 scale and takes an eighth; green has no pre-multiplier, so
      // 3 is enough. The floor of 655 therefore asks for a merged green of at least 5240, a sample
      // mean of 163.75.
      dR = (M.r * pR) >> 15;
      dG = M.g >> 3;
      dB = (M.b * pB) >> 15;
      if (dR < 655 || dG < 655 || dB < 655) return;
    }
    // Counts pairs that pass the difference limits; accepted counts those that also reach the
    // sums. From here dR, dG and dB are positive, so the divisions by dG below are defined.
    ++candidates;
    // Tests the gains dG / dR and dG / dB against their bounds by cross-multiplying, without
    // division. With dR = 1000, dG = 1500 and a maximum of 2.0 (8192), 6144000 <= 8192000 passes.
    const int64_t G4 = dG * 4096;
    if (!(dR * wMin[0] <= G4 && dB * wMin[1] <= G4 && G4 <= dR * wMax[0] && G4 <= dB * wMax[1])) return;
    // The centre gain lands on 32.5, in the middle of cell 32, and larger gains move up. A gain
    // 1.25 times the centre with a factor of 0.5 gives 32 * 0.2 / 0.5 + 32.5 = 45.3, cell 45.
    const double cx = 32 * (1 - t->m_WBCenter[0] * static_cast<double>(dR) / static_cast<double>(dG)) /
                          t->m_LogFact[0] +
                      32.5;
    const double cy = 32 * (1 - t->m_WBCenter[1] * static_cast<double>(dB) / static_cast<double>(dG)) /
                          t->m_LogFact[1] +
                      32.5;
    // The cast truncates toward zero, so positions between -1 and 0 fall in cell 0. Written as a
    // negated test, this also rejects NaN.
    if (!(cx > -1 && cx < 64 && cy > -1 && cy < 64)) return;
    const int x = static_cast<int>(cx), y = static_cast<int>(cy);
    const int p = likelihood[y * 64 + x];
    // A cell of likelihood 0 vetoes the pair; a zero blue mean would divide by zero in the weight.
    if (p == 0 || m1.b == 0) return;
    // The weight grows with the blue difference relative to the first blue mean. For p = 100, w0 =
    // 200, dB = 800, m1.b = 1600 and an offset of 0.1 it is 20000 * 0.6 = 12000.
    const double W = p * static_cast<double>(w0) *
                     (static_cast<double>(dB) / static_cast<double>(m1.b) + t->m_SFactOffset);
    // S0, S1 and S2 are the weighted moments of the blue cell, from which Calc1 derives the
    // spread.
    S0 += W;
    S1 += W * y;
    S2 += W * y * y;
    SR += W * static_cast<double>(dR);
    SG += W * static_cast<double>(dG);
    SB += W * static_cast<double>(dB);
    // The block being visited gets the whole share, also for a pair formed with a neighbour.
    block->accR += W * static_cast<double>(dR);
    block->accG += W * static_cast<double>(dG);
    block->accB += W * static_cast<double>(dB);
    ++accepted;
  }
};

}  // namespace

// Returns a 64 x 64 table that lies either inside t or in work, so work needs 4096 bytes and both
// must stay unchanged while the result is in use. Null means that no table fits.
const uint8_t* RavKCAWBChooseLikelihood(const RAVKCAWB_FACTTBL* t, double bv, double flash, uint8_t* work) {
  if (!t || !t->m_pElm || t->m_nElementNum <= 0 || !work) return nullptr;
  const int32_t last = t->m_nElementNum - 1;
  const RAVKCAWB_FACTTBL_ELEMENT* e = t->m_pElm;
  if (t->m_bLastIsFlash) {
    if (flash == 101 || (flash == 102 && (bv == 100 || bv <= t->m_BvFlashELimit))) return &e[last].table[0][0];
    if (bv == 100 || last <= 0) return nullptr;
  } else if (bv == 100 || last <= 0) {
    return &e[last].table[0][0];
  }
  // The last entry is kept out of the brightness search. The others must be ordered by falling bv;
  // g is the first one not above bv, or last when there is none.
  int32_t g = last;
  for (int32_t i = 0; i < last; ++i) {
    if (e[i].bv <= bv) {
      g = i;
      break;
    }
  }
  // Brightness outside the range of the entries takes the nearest end instead of extrapolating.
  if (g == 0) return &e[0].table[0][0];
  if (g == last) return &e[last - 1].table[0][0];
  // Here e[g - 1].bv > bv >= e[g].bv, so the divisor is positive and h runs from 0 to 256. For bv
  // 6 between 8 and 4, h is 128, and cells of 200 and 100 blend to 150.
  const int64_t h = RavZRound((bv - e[g].bv) * 256 / (e[g - 1].bv - e[g].bv));
  const uint8_t* a = &e[g - 1].table[0][0];
  const uint8_t* b = &e[g].table[0][0];
  for (int i = 0; i < 4096; ++i) {
    const int64_t v = (h * a[i] + (256 - h) * b[i]) >> 8;
    work[i] = static_cast<uint8_t>(std::clamp<int64_t>(v, 0, 255));
  }
  return work;
}

// A stored bv wins; otherwise it is av + tv - sv. A missing sv counts as 5 and a missing av is
// derived from tv, held to 4..8: tv = 7 alone gives 5 + 7 - 5 = 7. Without tv the result stays
// 100, not available.
double RavKCAWB_GetBv(const _RAVKCAWB_AS_SHOT_INFO* s) {
  if (!s) return 100;
  if (s->bv != 100) return s->bv;
  double av = s->av;
  const double tv = s->tv;
  const double sv = s->sv == 100 ? 5 : s->sv;
  if (av == 100 && tv != 100) av = tv <= 6 ? 4 : (tv >= 10 ? 8 : tv - 2);
  if (av == 100 || tv == 100) return 100;
  return av + tv - sv;
}

// Maps a gain pair through the 64 x 64 conversion table by bilinear interpolation. Divisors are
// taken out before the lookup and multiplied back afterwards. On failure out is left untouched.
int32_t RavKCAWB_CnvGain(double out[2], const double in[2], const RAVKCAWB_FACTTBL* t, const double* divisors) {
  if (!out || !in || !t) return RAVZ_ST_AWB_BAD_ARGUMENT;
  double g[2] = {in[0], in[1]};
  if (divisors) {
    g[0] /= divisors[0];
    g[1] /= divisors[1];
  }
  double pos[2];
  for (int a = 0; a < 2; ++a) {
    if (!(g[a] > 0) || !std::isfinite(g[a])) return RAVZ_ST_AWB_OUT_OF_GRID;
    pos[a] = RavKCAWBGridPosition(*t, a, g[a]);
    if (!(pos[a] > -1 && pos[a] < 64)) return RAVZ_ST_AWB_OUT_OF_GRID;
  }
  const int u = static_cast<int>(pos[0]), w = static_cast<int>(pos[1]);
  // At the last cell the neighbour is the cell itself, so the blend stays inside the table.
  const int u1 = std::min(u + 1, 63), w1 = std::min(w + 1, 63);
  const int64_t fx = static_cast<int64_t>(std::floor((pos[0] - u) * 256 + 0.5));
  const int64_t fy = static_cast<int64_t>(std::floor((pos[1] - w) * 256 + 0.5));
  for (int c = 0; c < 2; ++c) {
    // The four weights add up to 65536, and 67108864 is 65536 * 1024, so table entries count
    // 1/1024 steps: four entries of 1536 give 1.5.
    const int64_t v = (256 - fy) * (fx * t->m_WBCnvTbl[w][u1][c] + (256 - fx) * t->m_WBCnvTbl[w][u][c]) +
                      fy * ((256 - fx) * t->m_WBCnvTbl[w1][u][c] + fx * t->m_WBCnvTbl[w1][u1][c]);
    out[c] = static_cast<double>(v) / 67108864.0;
    if (divisors) out[c] *= divisors[c];
  }
  return 0;
}

// Null pointers are recorded as -1, which lets Calc1 report its failures through the same call.
void RavKCAWB_SetDebugCalc(RAVKCAWB_DEBUG_INFO* debug, int32_t mark1, int32_t mark2, int32_t result,
                           const double* gains, const double* confidence, const double* preMultipliers,
                           const double* referenceGains, int32_t across, int32_t down, int32_t candidates,
                           int32_t accepted, double spread, int32_t ticks) {
  if (!debug) return;
  RAVKCAWB_DEBUG_RECORD& r = debug->record;
  r.calcMarks[0] = mark1;
  r.calcMarks[1] = mark2;
  r.calcResult = result;
  r.gains[0] = gains ? gains[0] : -1;
  r.gains[1] = gains ? gains[1] : -1;
  r.confidence = confidence ? *confidence : -1;
  r.preMultipliers[0] = preMultipliers ? preMultipliers[0] : -1;
  r.preMultipliers[1] = preMultipliers ? preMultipliers[1] : -1;
  r.referenceGains[0] = referenceGains ? referenceGains[0] : -1;
  r.referenceGains[1] = referenceGains ? referenceGains[1] : -1;
  r.across = across;
  r.down = down;
  r.candidates = candidates;
  r.accepted = accepted;
  r.spread = spread;
  r.calcTicks = ticks;
}

// Pairs of colour means vote with weights, the summed differences give one gain pair, and the
// conversion table turns it into the result. Also adds to the accumulators of the elements in
// info.
int32_t RavKCAWB_Calc1(double gains[2], double* confidence, _RAVKCAWB_SCAN_INFO* info,
                       const _RAVKCAWB_AS_SHOT_INFO* asShot, const double* pre, const double* refGains,
                       uint8_t* work, const RAVKCAWB_FACTTBL* t, RAVKCAWB_DEBUG_INFO* debug) {
  const int64_t start = debug ? RavYQueryPerformanceCounter() : 0;
  Estimation est;
  double spread = -1;
  int32_t result = 0;
  // Every exit goes through here, so failures reach the debug record too, with the counts and
  // spread as they stand at that moment.
  auto finish = [&](int32_t r) {
    if (debug) {
      RavKCAWB_SetDebugCalc(debug, 1, 0, r, gains, confidence, pre,
                            refGains, info ? info->across : -1,
                            info ? info->down : -1, est.candidates, est.accepted, spread,
                            RavKCAWBElapsedTicks(start));
    }
    return r;
  };
  if (!gains || !info || !work || !t || info->across <= 0 || info->down <= 0 || info->white <= 0 ||
      !info->elements || t->m_nElementNum <= 0 || !t->m_pElm) {
    return finish(RAVZ_ST_AWB_BAD_ARGUMENT);
  }
  // A grid whose centre is not a finite positive gain or whose half-span
  // factor lies outside (0, 1) places nothing.
  for (int a = 0; a < 2; ++a) {
    // The negated comparisons also catch NaN.
    if (!(t->m_WBCenter[a] > 0) || !std::isfinite(t->m_WBCenter[a]) || !(t->m_LogFact[a] > 0) ||
        !(t->m_LogFact[a] < 1)) {
      return finish(RAVZ_ST_AWB_BAD_ARGUMENT);
    }
  }
  const double bv = asShot ? RavKCAWB_GetBv(asShot) : 100;
  const double flash = asShot ? asShot->flash : 100;
  est.t = t;
  est.likelihood = RavKCAWBChooseLikelihood(t, bv, flash, work);
  if (!est.likelihood) return finish(RAVZ_ST_AWB_BAD_ARGUMENT);

  est.k = To4096(t->m_BFact);
  est.pR = pre ? To4096(pre[0]) : 4096;
  est.pB = pre ? To4096(pre[1]) : 4096;
  for (int a = 0; a < 2; ++a) {
    est.wMin[a] = To4096(t->m_WBMin[a]);
    est.wMax[a] = To4096(t->m_WBMax[a]);
  }
  // 131040 is 32 * 4095, so a factor of 1 is a sample difference of 4095 in the scale of Mean32.
  // The floor of 1 keeps accepted differences positive.
  est.lower = std::max<int64_t>(RavZSaturateToInt32(t->m_SLimitFactMin * 131040), 1);
  est.upper = RavZSaturateToInt32(t->m_SLimitFactMax * 131040);
  const int64_t skinR = To4096(t->m_SkinBalance[0]), skinB = To4096(t->m_SkinBalance[1]);
  const uint32_t minCount = static_cast<uint32_t>(t->m_ACntMin);

  const int32_t across = info->across, down = info->down;
  for (int32_t by = 0; by < down; ++by) {
    for (int32_t bx = 0; bx < across; ++bx) {
      RavKAWBScanInfoElement& e = info->elements[by * across + bx];
      if (e.weight == 0 || e.count1 < minCount) continue;
      const int64_t w = e.weight;
      // The test against 0 matters when minCount is 0, where an empty second set would otherwise
      // count as present.
      const bool second = e.count2 >= minCount && e.count2 != 0;
      // An object block is judged by its merged colour, corrected by the skin balance. Subtracting
      // a zero mean leaves that colour itself as the difference, and the block starts no neighbour
      // pairs.
      if (e.object == 1) {
        Mean32 m1 = second ? MeanOf(e.sumR1 + e.sumR2, e.sumG1 + e.sumG2, e.sumB1 + e.sumB2, e.count1 + e.count2)
                           : MeanOf(e.sumR1, e.sumG1, e.sumB1, e.count1);
        m1.r = (m1.r * skinR) >> 12;
        m1.b = (m1.b * skinB) >> 12;
        est.Evaluate(m1, Mean32(), w, true, m1, &e);
        continue;
      }
      const Mean32 m1 = MeanOf(e.sumR1, e.sumG1, e.sumB1, e.count1);
      Mean32 M = m1;
      if (second) {
        const Mean32 m2 = MeanOf(e.sumR2, e.sumG2, e.sumB2, e.count2);
        M = MeanOf(e.sumR1 + e.sumR2, e.sumG1 + e.sumG2, e.sumB1 + e.sumB2, e.count1 + e.count2);
        // A pair within one block weighs twice as much as a pair across blocks.
        est.Evaluate(m1, m2, 2 * w, true, M, &e);
      }
      auto neighbour = [&](const RavKAWBScanInfoElement& n) {
        uint32_t r = 0, g = 0, b = 0, c = 0;
        // A first set with too few samples is dropped whole, sums with count.
        if (n.count1 >= minCount) {
          r = n.sumR1;
          g = n.sumG1;
          b = n.sumB1;
          c = n.count1;
        }
        if (n.count2 >= minCount) {
          r += n.sumR2;
          g += n.sumG2;
          b += n.sumB2;
          c += n.count2;
        }
        if (c == 0) return;
        const Mean32 N = MeanOf(r, g, b, c);
        // The side with more red comes first, since Evaluate needs positive differences.
        if (M.r < N.r) {
          est.Evaluate(N, M, w, false, M, &e);
        } else {
          est.Evaluate(M, N, w, false, M, &e);
        }
      };
      // Looking only right and down keeps a pair of adjacent blocks from being counted twice.
      if (bx + 1 < across) neighbour(info->elements[by * across + bx + 1]);
      if (by + 1 < down) neighbour(info->elements[(by + 1) * across + bx]);
    }
  }

  // Weighted standard deviation of the blue cell, scaled by the table's factor. Cells 30 and 34
  // with equal weights give sqrt(1028 - 1024) = 2 cells. The clamp stops rounding from producing
  // the root of a negative number; below two pairs the spread stays -1.
  if (est.accepted > 1) {
    const double mean = est.S1 / est.S0;
    spread = std::sqrt(std::max(0.0, est.S2 / est.S0 - mean * mean)) * t->m_FactIndex2duvY;
  }
  bool fallback = false;
  if (est.SR > 0 && est.SG > 0 && est.SB > 0) {
    // These ratios belong to pre-multiplied samples, so the converted gains are multiplied by pre
    // to apply to the samples as scanned.
    const double ratio[2] = {est.SG / est.SR, est.SG / est.SB};
    double converted[2];
    result = RavKCAWB_CnvGain(converted, ratio, t, nullptr);
    if (result == 0) {
      gains[0] = converted[0] * (pre ? pre[0] : 1.0);
      gains[1] = converted[1] * (pre ? pre[1] : 1.0);
    } else {
      gains[0] = ratio[0];
      gains[1] = ratio[1];
    }
  } else {
    fallback = true;
  }
  if (confidence) {
    if (fallback || result != 0) {
      *confidence = 1;
    } else if (refGains) {
      const double dy = (RavKCAWBGridPosition(*t, 1, gains[1]) - RavKCAWBGridPosition(*t, 1, refGains[1])) *
                        t->m_FactIndex2duvY;
      const double dx = (RavKCAWBGridPosition(*t, 0, gains[0]) - RavKCAWBGridPosition(*t, 0, refGains[0])) *
                        t->m_FactIndex2duvX;
      // Confidence falls linearly with the distance from the reference and reaches 0 at E, which
      // widens with the spread. A spread of 0.03 gives E = 0.05, so a distance of 0.02 yields 0.6.
      const double M = std::sqrt(dx * dx + dy * dy);
      const double E = spread > 0 ? spread + 0.02 : 0.02;
      *confidence = M < E ? 1 - M / E : 0;
    } else {
      *confidence = 0;
    }
  }
  // Without usable sums the neutral gains of the table are returned as a success.
  if (fallback) {
    gains[0] = t->m_WBNeutral[0] * (pre ? pre[0] : 1.0);
    gains[1] = t->m_WBNeutral[1] * (pre ? pre[1] : 1.0);
    result = 0;
  }
  return finish(result);
}

// Runs with the built-in table; work is still required, since Calc1 refuses a null one.
int32_t RavKCAWB_Calc1Default(double gains[2], double* confidence, _RAVKCAWB_SCAN_INFO* info,
                              const _RAVKCAWB_AS_SHOT_INFO* asShot, const double* pre, const double* refGains,
                              uint8_t* work, RAVKCAWB_DEBUG_INFO* debug) {
  return RavKCAWB_Calc1(gains, confidence, info, asShot, pre, refGains, work, &g_RavKCAWBFactTbl, debug);
}
