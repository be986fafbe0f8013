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

}  // namespace rave_dc_detail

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
// records beyond both ends.  avg: AVG mode, else FIX.  Returns 0.
template <class Rec>
int16_t RavEDCCorrectVerticalDiagonalT(int32_t thresholdA, int32_t thresholdB, int32_t cfaCode, Rec* out,
                                       const Rec* const* lines, int32_t count, bool avg) {
  using rave_dc_detail::Decay;
  using rave_dc_detail::NoFlags;
  const Rec *up = lines[-1], *row = lines[0], *dn = lines[1], *dn2 = lines[2];
  int32_t tf = thresholdB, tr = thresholdB;  // running thresholds of FIX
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
      const int32_t vf = RavEAlternationValue(falling.w0->c1, falling.w1->c1, falling.w2->c1, falling.w3->c1);
      tf = vf > 0 ? rave_dc_detail::Raise(tf, vf) : Decay(tf, thresholdB);
      const int32_t vr = RavEAlternationValue(rising.w0->c1, rising.w1->c1, rising.w2->c1, rising.w3->c1);
      tr = vr > 0 ? rave_dc_detail::Raise(tr, vr) : Decay(tr, thresholdB);
    }
  }
  return 0;
}

// Pads the working records of a range of n pixels (record i + 1 holds
// pixel i) for a row pass: with two or more pixels, mirror copies (pixel -1
// takes pixel 1, pixel n takes n - 2, pixel n + 1 takes n - 1); a single
// pixel is repeated into all three.
template <class Rec>
void RavEDCPadEdges(Rec* work, int32_t n) {
  if (n >= 2) {
    work[0] = work[2];
    work[n + 1] = work[n - 1];
    work[n + 2] = work[n];
  } else if (n == 1) {
    work[0] = work[2] = work[3] = work[1];
  }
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
