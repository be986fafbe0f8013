// The passes of the direction-correction stages over working records: each
// pixel that the main stage classified with a direction is tested for
// alternation (a zipper) along that direction with the kernels of
// RavEAlternationKernels.h, and a correction that fires is remembered in one
// of the record's four correction flags, so a pixel is corrected at most once
// per direction class.  Flat records pass through unchanged.
//
// Row pass: records with row structure (dirHV < 128) and no flag yet, with
// the all-channel kernel where asked or where mag >= 64, else the
// two-channel kernel of the site's position (its own measured colour is
// never touched).
//
// Column and diagonal pass: records with column structure (dirHV > 128) and
// no flag yet are corrected along the column; the others along the
// diagonal that dirDiag names, unless a diagonal correction already fired.
// AVG uses the all-channel kernel throughout.  FIX uses the two-channel
// kernels, blends in the all-channel result by min(4 mag, 255) where the
// two-channel kernel fired, corrects diagonals only at red and blue sites and
// keeps two running diagonal thresholds: a green site whose own green
// alternates along a diagonal raises that diagonal's threshold by four times
// the alternation (held within 32 bits), any other green or a flat green
// site halves it back toward the base.
//
// Position codes outside 0-3 (no Bayer position): where the position would
// pick a two-channel kernel the record is copied with the flag written 0,
// and for the running thresholds they count as green sites.
//
// Templates over the record, so the dual-pixel twins (18-byte records) run
// the same bodies; a corrected record keeps every byte but its colours and
// the flag of its test.
#pragma once

#include <algorithm>
#include <cstdint>

#include "RavE/demosaic_core/RavEAlternationKernels.h"
#include "RavE/demosaic_core/RavECFACode.h"
#include "RavE/demosaic_core/RavEDemosaicPixels.h"

namespace rave_dc_detail {

template <class Rec>
inline bool NoFlags(const Rec& r) {
  return (r.fixedH | r.fixedV | r.fixedRising | r.fixedFalling) == 0;
}

// Halves a running threshold back toward the base.
inline int32_t Decay(int32_t t, int32_t base) { return std::max(t / 2, base); }

// Raises a running threshold by 4 v, held within 32 bits.
inline int32_t Raise(int32_t t, int32_t v) {
  return static_cast<int32_t>(std::min<int64_t>(int64_t{t} + 4 * int64_t{v}, INT32_MAX));
}

// A green site's (or a site of no position's) adaptation of FIX's running
// thresholds: raised by the alternation of its own green along each
// diagonal, else halved back toward the base.
template <class Rec>
inline void AdaptAtGreen(const RavEAltWindow<Rec>& falling, const RavEAltWindow<Rec>& rising, int32_t base,
                         int32_t* tf, int32_t* tr) {
  const int32_t vf = RavEAlternationValue(falling.w0->c1, falling.w1->c1, falling.w2->c1, falling.w3->c1);
  *tf = vf > 0 ? Raise(*tf, vf) : Decay(*tf, base);
  const int32_t vr = RavEAlternationValue(rising.w0->c1, rising.w1->c1, rising.w2->c1, rising.w3->c1);
  *tr = vr > 0 ? Raise(*tr, vr) : Decay(*tr, base);
}

}  // namespace rave_dc_detail

// FIX's running diagonal thresholds at some pixel of a run.
struct RavEDCRunningThresholds {
  int32_t falling;
  int32_t rising;
};

// Row pass over `count` records: in[-1] and in[count], in[count + 1] must be
// readable (the row window's neighbours).  Returns 0.
template <class Rec>
int16_t RavEDCCorrectHorizontalT(int32_t threshold, int32_t cfaCode, Rec* out, const Rec* in, int32_t count,
                                 bool allChannels) {
  for (int32_t x = 0; x < count; ++x) {
    const Rec& r = in[x];
    Rec& o = out[x];
    if (r.flat != 0 || !rave_dc_detail::NoFlags(r) || r.dirHV >= 128) {
      o = r;
      continue;
    }
    const auto w = RavEAltWindow<Rec>::Consecutive(in + x - 1);
    uint8_t flag = 0;
    if (allChannels || r.mag >= 64) {
      RavERemoveIsolatedPixelAll(w, &o, threshold, &flag);
    } else {
      switch (RavECFACodeAt(x, 0, cfaCode)) {
        case 0:
          RavERemoveIsolatedPixel01(w, &o, threshold, &flag);
          break;
        case 1:
          RavFDCInterpolate02(w, &o, threshold, &flag);
          break;
        case 2:
          RavERemoveIsolatedPixel02(w, &o, threshold, &flag);
          break;
        case 3:
          RavFDCInterpolate12(w, &o, threshold, &flag);
          break;
        default:
          o = r;
          break;
      }
    }
    o.fixedH = flag;
  }
  return 0;
}

// Column and diagonal pass over `count` records; lines[-1] .. lines[2] are
// the rows y - 1 .. y + 2, each at the run's first pixel and readable two
// records beyond both ends.  avg: AVG mode, else FIX, whose running
// thresholds start at `start` (both thresholdB when null).  Returns 0.
template <class Rec>
int16_t RavEDCCorrectVerticalDiagonalT(int32_t thresholdA, int32_t thresholdB, int32_t cfaCode, Rec* out,
                                       const Rec* const* lines, int32_t count, bool avg,
                                       const RavEDCRunningThresholds* start = nullptr) {
  using rave_dc_detail::Decay;
  using rave_dc_detail::NoFlags;
  const Rec *up = lines[-1], *row = lines[0], *dn = lines[1], *dn2 = lines[2];
  // Running thresholds of FIX.
  int32_t tf = start ? start->falling : thresholdB;
  int32_t tr = start ? start->rising : thresholdB;
  for (int32_t x = 0; x < count; ++x) {
    const Rec& r = row[x];
    Rec& o = out[x];
    const int32_t pos = RavECFACodeAt(x, 0, cfaCode);
    const RavEAltWindow<Rec> column{up + x, row + x, dn + x, dn2 + x};
    const RavEAltWindow<Rec> falling{up + x - 1, row + x, dn + x + 1, dn2 + x + 2};
    const RavEAltWindow<Rec> rising{up + x + 1, row + x, dn + x - 1, dn2 + x - 2};
    if (r.flat != 0) {
      o = r;
      if (!avg && (pos == 1 || pos == 2)) {
        tf = Decay(tf, thresholdB);
        tr = Decay(tr, thresholdB);
      }
      continue;
    }
    if (avg) {
      if (NoFlags(r) && r.dirHV > 128) {
        uint8_t flag = 0;
        RavERemoveIsolatedPixelAll(column, &o, thresholdA, &flag);
        o.fixedV = flag;
        continue;
      }
      o = r;
      if (r.fixedRising == 0 && r.fixedFalling == 0 && r.dirDiag != 128) {
        uint8_t flag = 0;
        if (r.dirDiag > 128) {
          RavERemoveIsolatedPixelAll(falling, &o, thresholdB, &flag);
          o.fixedFalling = flag;
        } else {
          RavERemoveIsolatedPixelAll(rising, &o, thresholdB, &flag);
          o.fixedRising = flag;
        }
      }
      continue;
    }

    // FIX.
    if (NoFlags(r) && r.dirHV > 128) {
      uint8_t flag = 0;
      Rec result;
      switch (pos) {
        case 0:
          RavERemoveIsolatedPixel01(column, &result, thresholdA, &flag);
          break;
        case 1:
          RavERemoveIsolatedPixel02(column, &result, thresholdA, &flag);
          break;
        case 2:
          RavFDCInterpolate02(column, &result, thresholdA, &flag);
          break;
        case 3:
          RavFDCInterpolate12(column, &result, thresholdA, &flag);
          break;
        default:
          result = r;
          break;
      }
      if (flag && r.mag > 0) {
        uint8_t unused = 0;
        Rec all;
        RavERemoveIsolatedPixelAll(column, &all, thresholdA, &unused);
        RavEBlendPixel(&all, &result, static_cast<uint8_t>(std::min(4 * int32_t{r.mag}, 255)));
      }
      result.fixedV = flag;
      o = result;
      continue;
    }
    o = r;
    if (pos == 0 || pos == 3) {
      if (r.fixedRising != 0 || r.fixedFalling != 0 || r.dirDiag == 128) continue;
      const bool fall = r.dirDiag > 128;
      const RavEAltWindow<Rec>& w = fall ? falling : rising;
      const int32_t t = fall ? tf : tr;
      uint8_t flag = 0;
      Rec result;
      if (pos == 0)
        RavFDCInterpolate01(w, &result, t, &flag);
      else
        RavERemoveIsolatedPixel12(w, &result, t, &flag);
      if (flag && r.mag > 0) {
        uint8_t unused = 0;
        Rec all;
        RavERemoveIsolatedPixelAll(w, &all, t, &unused);
        RavEBlendPixel(&all, &result, static_cast<uint8_t>(std::min(4 * int32_t{r.mag}, 255)));
      }
      if (fall)
        result.fixedFalling = flag;
      else
        result.fixedRising = flag;
      o = result;
    } else {
      // Green sites (and sites of no position) only adapt the thresholds.
      rave_dc_detail::AdaptAtGreen(falling, rising, thresholdB, &tf, &tr);
    }
  }
  return 0;
}

// FIX's running thresholds after the first `count` pixels of a run (lines as
// for the pass, at the run's first pixel), adapted exactly as the FIX pass
// adapts them but with nothing corrected: where a later part of the run
// starts them.  *t holds the thresholds at the run's first pixel on entry.
template <class Rec>
void RavEDCAdvanceThresholdsT(int32_t thresholdB, int32_t cfaCode, const Rec* const* lines, int32_t count,
                              RavEDCRunningThresholds* t) {
  using rave_dc_detail::Decay;
  const Rec *up = lines[-1], *row = lines[0], *dn = lines[1], *dn2 = lines[2];
  for (int32_t x = 0; x < count; ++x) {
    const Rec& r = row[x];
    const int32_t pos = RavECFACodeAt(x, 0, cfaCode);
    if (r.flat != 0) {
      if (pos == 1 || pos == 2) {
        t->falling = Decay(t->falling, thresholdB);
        t->rising = Decay(t->rising, thresholdB);
      }
      continue;
    }
    if ((rave_dc_detail::NoFlags(r) && r.dirHV > 128) || pos == 0 || pos == 3) continue;
    const RavEAltWindow<Rec> falling{up + x - 1, row + x, dn + x + 1, dn2 + x + 2};
    const RavEAltWindow<Rec> rising{up + x + 1, row + x, dn + x - 1, dn2 + x - 2};
    rave_dc_detail::AdaptAtGreen(falling, rising, thresholdB, &t->falling, &t->rising);
  }
}

// FIXAVG over the part [s, s + n) of a run of `count` pixels (lines and out
// at the run's first pixel, 1 <= n, s + n <= count): the FIX pass into work
// records for pixels s - 1 .. s + n + 1 (work[p - s + 1] holds pixel p, so
// n + 3 records), with the thresholds the run has at the first of them;
// where those pixels lie outside the run, mirror copies at the run's ends
// (pixel -1 takes pixel 1, pixel count takes count - 2, pixel count + 1
// takes count - 1; a one-pixel run repeats its pixel).  Then the all-channel row pass into
// out[s .. s + n).  A part's edge thus reads its neighbour's real records,
// and any split of a run gives the bytes of the run in one part.  Returns 0.
template <class Rec>
int16_t RavEDCFixAvgPartT(int32_t thresholdA, int32_t thresholdB, int32_t cfaCode, Rec* out, const Rec* const* lines,
                          int32_t count, int32_t s, int32_t n, Rec* work) {
  auto at = [&](int32_t p) -> Rec& { return work[p - s + 1]; };
  const int32_t a = std::max(s - 1, 0);
  const int32_t b = std::min(s + n + 2, count);
  RavEDCRunningThresholds t{thresholdB, thresholdB};
  RavEDCAdvanceThresholdsT(thresholdB, cfaCode, lines, a, &t);
  const Rec* rows[4] = {lines[-1] + a, lines[0] + a, lines[1] + a, lines[2] + a};
  RavEDCCorrectVerticalDiagonalT(thresholdA, thresholdB, RavECFACodeAt(a, 0, cfaCode), &at(a), rows + 1, b - a, false,
                                 &t);
  if (count == 1) {
    at(-1) = at(1) = at(2) = at(0);
  } else {
    if (s == 0) at(-1) = at(1);
    if (s + n + 1 >= count) at(count) = at(count - 2);
    if (s + n >= count) at(count + 1) = at(count - 1);
  }
  return RavEDCCorrectHorizontalT(thresholdA, RavECFACodeAt(s, 0, cfaCode), out + s, &at(s), n, true);
}

// The single-pixel passes by their names.
inline int16_t RavEDCCorrectHorizontal(int32_t threshold, int32_t cfaCode, _RAVEKX1xPIXEL* out,
                                       const _RAVEKX1xPIXEL* in, int32_t count, bool allChannels) {
  return RavEDCCorrectHorizontalT(threshold, cfaCode, out, in, count, allChannels);
}
inline int16_t RavEDCCorrectVerticalDiagonal(int32_t thresholdA, int32_t thresholdB, int32_t cfaCode,
                                             _RAVEKX1xPIXEL* out, const _RAVEKX1xPIXEL* const* lines, int32_t count,
                                             bool avg) {
  return RavEDCCorrectVerticalDiagonalT(thresholdA, thresholdB, cfaCode, out, lines, count, avg);
}
