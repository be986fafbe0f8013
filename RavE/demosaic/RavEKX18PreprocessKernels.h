// Line kernel of the KX18 and KX18SR pre-stages: Bayer samples (or the
// first values of dual-pixel sites) into the records of the KX16 pre-stage,
// with the same colour estimates and flat tests in the KX16 shape but their
// own thresholds thr18(s) = s * L / 8190 + L / 16, and the pattern size and
// direction bytes from sums of absolute differences of the 3x3 window:
//   H (horizontal neighbours), V (vertical), A (up-right steps) and B
//   (down-right steps); dirHV = scale(H - V), dirDiag = scale(A - B), with
//   scale(x) = 128 + x * indicatorScale / 256 held within 1..255;
//   mag = min(Z * magScale / 256, 255), Z the sum of the zig-zag pairs
//   (pairs of differences of which exactly one is negative).
// The two scales come from the level when the stage opens
// (RavEKX18ScalesOf).  Dual-pixel records carry the site's two further
// values into dp1 and dp2 at every site.  Sums and products are 64-bit, so
// any level is safe.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdlib>

#include "RavE/demosaic_core/RavEDemosaicPixels.h"

struct RavEKX18Scales {
  int32_t indicatorScale;
  int32_t magScale;
};

// The factors (in 1/256) of the direction sums and the zig-zag sum: a lower
// level gives larger ones.
inline RavEKX18Scales RavEKX18ScalesOf(int32_t level) {
  if (level <= 149) return {(262 - level) / 4, 213 - level};
  const int64_t l = level;
  return {static_cast<int32_t>(std::max<int64_t>((601 - l) / 16, 16)),
          static_cast<int32_t>(std::max<int64_t>((405 - l) / 4, 24))};
}

namespace rave_kx18 {

inline int32_t SampleOf(uint16_t s) { return s; }
inline int32_t SampleOf(const _RAVEPIXEL_BAYER_SR& s) { return s.sample; }
inline void CarryDualPixel(_RAVEKX16PPIXEL&, uint16_t) {}
inline void CarryDualPixel(_RAVEKX16SRPPIXEL& r, const _RAVEPIXEL_BAYER_SR& s) {
  r.dp1 = s.dp1;
  r.dp2 = s.dp2;
}

inline int64_t Threshold18(int32_t level, int32_t s) { return int64_t{s} * level / 8190 + level / 16; }

// |a| + |b| when exactly one of a and b is negative.
inline int32_t ZigZag(int32_t a, int32_t b) { return (a < 0) != (b < 0) ? std::abs(a) + std::abs(b) : 0; }

inline uint8_t Scale(int64_t x, int32_t indicatorScale) {
  return static_cast<uint8_t>(std::clamp<int64_t>(128 + x * indicatorScale / 256, 1, 255));
}

}  // namespace rave_kx18

// One run: lines[-1..1] point at the run's first site, readable one site
// beyond both ends.  In is a Bayer sample or a dual-pixel site; Out the
// matching pre-stage record.
template <class In, class Out>
void RavEKX18PreprocessLine(Out* out, const In* const* lines, int32_t count, int32_t cfaCode, int32_t level,
                            const RavEKX18Scales& scales) {
  using namespace rave_kx18;
  const In *u = lines[-1], *m = lines[0], *d = lines[1];
  for (int32_t x = 0; x < count; ++x) {
    const int32_t c = SampleOf(m[x]), up = SampleOf(u[x]), dn = SampleOf(d[x]);
    const int32_t lf = SampleOf(m[x - 1]), rt = SampleOf(m[x + 1]);
    const int32_t ul = SampleOf(u[x - 1]), ur = SampleOf(u[x + 1]), dl = SampleOf(d[x - 1]), dr = SampleOf(d[x + 1]);
    Out& r = out[x];
    CarryDualPixel(r, m[x]);
    r.c0 = r.c1 = r.c2 = r.raw = static_cast<uint16_t>(c);
    r.flat = 1;
    r.mag = 0;
    r.dirHV = 128;
    r.dirDiag = 128;
    r.absH = static_cast<uint16_t>(std::abs(lf - rt));
    r.absV = static_cast<uint16_t>(std::abs(up - dn));
    if (cfaCode < 0 || cfaCode > 3) continue;
    const int32_t p = cfaCode ^ (x & 1);
    const int32_t diagRange = std::max({ul, ur, dl, dr}) - std::min({ul, ur, dl, dr});
    int32_t z = 0;
    if (p == 0 || p == 3) {
      const auto cross = static_cast<uint16_t>((up + dn + lf + rt) / 4);
      const auto diag = static_cast<uint16_t>((ul + ur + dl + dr) / 4);
      r.c1 = cross;
      if (p == 0)
        r.c0 = diag;
      else
        r.c2 = diag;
      const int32_t crossRange = std::max({up, dn, lf, rt}) - std::min({up, dn, lf, rt});
      if (crossRange <= Threshold18(level, up) && diagRange <= Threshold18(level, ul)) continue;
      z = ZigZag(up - rt, lf - dn) + ZigZag(lf - up, dn - rt) + ZigZag(ul - dl, ur - dr) + ZigZag(ul - ur, dl - dr);
    } else {
      const auto rowMean = static_cast<uint16_t>((lf + rt) / 2);
      const auto colMean = static_cast<uint16_t>((up + dn) / 2);
      r.c0 = p == 1 ? colMean : rowMean;
      r.c2 = p == 1 ? rowMean : colMean;
      if (diagRange <= Threshold18(level, ul) && std::abs(up - dn) <= Threshold18(level, up) &&
          std::abs(lf - rt) <= Threshold18(level, lf) &&
          std::abs(ul - c) <= Threshold18(level, c) + std::abs(up - lf) / 4) {
        r.c1 = static_cast<uint16_t>((ul + 4 * c + ur + dl + dr) / 8);
        continue;
      }
      z = ZigZag(ul - dl, ur - dr) + ZigZag(ul - ur, dl - dr) + ZigZag(c - dr, ul - c) + ZigZag(c - dl, ur - c);
    }
    r.flat = 0;
    const int32_t h = std::abs(ul - up) + std::abs(up - ur) + std::abs(lf - c) + std::abs(c - rt) +
                      std::abs(dl - dn) + std::abs(dn - dr);
    const int32_t v = std::abs(ul - lf) + std::abs(lf - dl) + std::abs(up - c) + std::abs(c - dn) +
                      std::abs(ur - rt) + std::abs(rt - dr);
    const int32_t a = std::abs(lf - up) + std::abs(dl - c) + std::abs(c - ur) + std::abs(dn - rt);
    const int32_t b = std::abs(ul - c) + std::abs(c - dr) + std::abs(up - rt) + std::abs(lf - dn);
    r.dirDiag = Scale(int64_t{a} - b, scales.indicatorScale);
    r.mag = static_cast<uint8_t>(std::clamp<int64_t>(int64_t{z} * scales.magScale / 256, 0, 255));
    r.dirHV = Scale(int64_t{h} - v, scales.indicatorScale);
  }
}
