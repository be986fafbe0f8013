/*
 * Demosaics in two line stages that pass on the same 14-byte record. The first copies the Bayer
 * values into records and adds an edge strength and two direction bytes; the second smooths those
 * bytes, then estimates the colours a site lacks. Each estimate adds a mean of sixteen
 * neighbouring colour differences to a known base, with the direction byte weighing row against
 * column differences. The second stage needs records whose strength and directions are already
 * filled, and its smoothing pass must precede its estimation pass, which reads the smoothed bytes
 * back from the output line.
 */
#include "fastdevelop/RavFDevelopRD.h"

#include <cstring>
#include <limits>

#include "RavE/demosaic_core/RavFSelectMiddleFour.h"
#include "RavZ/foundation/RavZPixel48.h"

// Offsets run from -2 to 2 around the centre; adding 2 turns them into window rows and padded
// columns 0..4, so (-2, -1, -2, 0) is stored as {0, 1, 0, 2}.
#define RAVF_PAIR(dy1, dx1, dy2, dx2) {(dy1) + 2, (dx1) + 2, (dy2) + 2, (dx2) + 2}

namespace {

// In each set the first eight pairs lie along a row and the last eight along a column, and
// PairKernel relies on that split. The difference is first sample minus second. Around a red
// centre, A gives green minus red and B blue minus green, so B needs a green base. Around a green
// centre, C gives the colour of the left and right neighbours minus green, and D that of the
// neighbours above and below.
constexpr RavFDiffPair kRdPairSets[4][16] = {
    // A
    {RAVF_PAIR(-2, -1, -2, 0), RAVF_PAIR(-2, 1, -2, 0), RAVF_PAIR(0, -1, 0, -2), RAVF_PAIR(0, -1, 0, 0),
     RAVF_PAIR(0, 1, 0, 0), RAVF_PAIR(0, 1, 0, 2), RAVF_PAIR(2, -1, 2, 0), RAVF_PAIR(2, 1, 2, 0),
     RAVF_PAIR(-1, 0, -2, 0), RAVF_PAIR(-1, -2, 0, -2), RAVF_PAIR(-1, 0, 0, 0), RAVF_PAIR(-1, 2, 0, 2),
     RAVF_PAIR(1, -2, 0, -2), RAVF_PAIR(1, 0, 0, 0), RAVF_PAIR(1, 2, 0, 2), RAVF_PAIR(1, 0, 2, 0)},
    // B
    {RAVF_PAIR(-1, -1, -1, -2), RAVF_PAIR(-1, -1, -1, 0), RAVF_PAIR(-1, 1, -1, 0), RAVF_PAIR(-1, 1, -1, 2),
     RAVF_PAIR(1, -1, 1, -2), RAVF_PAIR(1, -1, 1, 0), RAVF_PAIR(1, 1, 1, 0), RAVF_PAIR(1, 1, 1, 2),
     RAVF_PAIR(-1, -1, -2, -1), RAVF_PAIR(-1, 1, -2, 1), RAVF_PAIR(-1, -1, 0, -1), RAVF_PAIR(-1, 1, 0, 1),
     RAVF_PAIR(1, -1, 0, -1), RAVF_PAIR(1, 1, 0, 1), RAVF_PAIR(1, -1, 2, -1), RAVF_PAIR(1, 1, 2, 1)},
    // C
    {RAVF_PAIR(-2, -1, -2, 0), RAVF_PAIR(-2, 1, -2, 0), RAVF_PAIR(0, -1, 0, -2), RAVF_PAIR(0, -1, 0, 0),
     RAVF_PAIR(0, 1, 0, 0), RAVF_PAIR(0, 1, 0, 2), RAVF_PAIR(2, -1, 2, 0), RAVF_PAIR(2, 1, 2, 0),
     RAVF_PAIR(-2, -1, -1, -1), RAVF_PAIR(-2, 1, -1, 1), RAVF_PAIR(0, -1, -1, -1), RAVF_PAIR(0, 1, -1, 1),
     RAVF_PAIR(0, -1, 1, -1), RAVF_PAIR(0, 1, 1, 1), RAVF_PAIR(2, -1, 1, -1), RAVF_PAIR(2, 1, 1, 1)},
    // D
    {RAVF_PAIR(-1, -2, -1, -1), RAVF_PAIR(-1, 0, -1, -1), RAVF_PAIR(-1, 0, -1, 1), RAVF_PAIR(-1, 2, -1, 1),
     RAVF_PAIR(1, -2, 1, -1), RAVF_PAIR(1, 0, 1, -1), RAVF_PAIR(1, 0, 1, 1), RAVF_PAIR(1, 2, 1, 1),
     RAVF_PAIR(-1, 0, -2, 0), RAVF_PAIR(-1, -2, 0, -2), RAVF_PAIR(-1, 0, 0, 0), RAVF_PAIR(-1, 2, 0, 2),
     RAVF_PAIR(1, -2, 0, -2), RAVF_PAIR(1, 0, 0, 0), RAVF_PAIR(1, 2, 0, 2), RAVF_PAIR(1, 0, 2, 0)},
};

inline const _RAVZPIXEL48* RdBayer(unsigned char* line) { return reinterpret_cast<const _RAVZPIXEL48*>(line); }
inline const _RAVEKX1xPIXEL* RdRecords(unsigned char* line) {
  return reinterpret_cast<const _RAVEKX1xPIXEL*>(line);
}

// The encoded differences of step 5 hold 2d + 1: keep d where that fits.
constexpr int64_t kRdDiffLimit = (int64_t{1} << 30) - 1;

}  // namespace

#undef RAVF_PAIR

const RavFDiffPair* RavFPairSetTable(int32_t set) { return kRdPairSets[set & 3]; }

// ---------------------------------------------------------------- RD_DIR

int16_t RavFDevelopRD_DIR::GetDefaultParam(void* param) {
  if (param) static_cast<_RavFDevelopRD_DIRParam*>(param)->reserved = 0;
  return 0;
}

int16_t RavFDevelopRD_DIR::Open(const _RAVFIMAGEINFO* in, _RAVFIMAGEINFO* out, RavFGetLineFunc source,
                                const void*) {
  return OpenWindow(in, out, source, 5, 5);
}

void RavFDevelopRD_DIR::Kernel(unsigned char** lines, unsigned char* outLine, int32_t row) {
  const _RAVZPIXEL48* up = RdBayer(lines[1]);
  const _RAVZPIXEL48* cur = RdBayer(lines[2]);
  const _RAVZPIXEL48* down = RdBayer(lines[3]);
  auto* out = reinterpret_cast<_RAVEKX1xPIXEL*>(outLine);
  const int32_t w = m_info.width;
  // Own channel of even and odd columns on the three rows.
  const int32_t upCh[2] = {RavFOwnChannel(row - 1, 0), RavFOwnChannel(row - 1, 1)};
  const int32_t curCh[2] = {RavFOwnChannel(row, 0), RavFOwnChannel(row, 1)};
  auto U = [&](int32_t x) { return int32_t{up[x].ch[upCh[x & 1]]}; };
  auto M = [&](int32_t x) { return int32_t{cur[x].ch[curCh[x & 1]]}; };
  // The rows above and below have the same parity, so upCh serves both. At row 0 the test (-1 & 1)
  // still yields 1, which keeps the phase.
  auto D = [&](int32_t x) { return int32_t{down[x].ch[upCh[x & 1]]}; };
  for (int32_t i = 0; i < w; ++i) {
    _RAVEKX1xPIXEL p{};
    p.c0 = cur[i].ch[0];
    p.c1 = cur[i].ch[1];
    p.c2 = cur[i].ch[2];
    p.dirHV = 128;
    p.dirDiag = 128;
    // The first and last columns lack a neighbour on one side, so they keep strength 0 and 128 in
    // both direction bytes.
    if (i > 0 && i < w - 1) {
      const RavFNeighbourhood n = {M(i), U(i), D(i), M(i - 1), M(i + 1), U(i - 1), U(i + 1), D(i - 1), D(i + 1)};
      const int32_t k = RavFSiteCode(row, i);
      const RavFDirection d = RavFDirectionRule(n, k == 0 || k == 3, false);
      p.mag = d.strength;
      p.dirHV = d.hv;
      p.dirDiag = d.diag;
    }
    out[i] = p;
  }
}

// ---------------------------------------------------------------- RD

int16_t RavFDevelopRD::GetDefaultParam(void* param) {
  if (param) {
    auto* p = static_cast<_RavFDevelopRDParam*>(param);
    p->spreadThreshold = 100;
    p->ratioMode = 0;
  }
  return 0;
}

int16_t RavFDevelopRD::Open(const _RAVFIMAGEINFO* in, _RAVFIMAGEINFO* out, RavFGetLineFunc source,
                            const void* param) {
  if (param)
    std::memcpy(&m_param, param, sizeof m_param);
  else
    GetDefaultParam(&m_param);
  const int16_t st = OpenWindow(in, out, source, 5, 5);
  if (st != 0) return st;
  // 5 padded sample rows and six per-column sums.
  const int64_t count = 5 * (int64_t{in->width} + 4) + 6 * int64_t{in->width};
  // The count is formed in 64 bits so that a huge width is caught here instead of wrapping. Close
  // is called on failure because the window is already open.
  if (count > std::numeric_limits<int32_t>::max() || !m_work.AllocWithRetry(static_cast<int32_t>(count), true, -1)) {
    Close();
    return -1;
  }
  return 0;
}

int16_t RavFDevelopRD::Close() {
  m_work.Free();
  return RavFBuffer::Close();
}

int64_t RavFDevelopRD::PairEstimate(const int32_t* const* window, int32_t column, int32_t set, int64_t base,
                                    int32_t hv, int32_t strength, const _RavFDevelopRDParam& param) {
  const RavFDiffPair* pairs = RavFPairSetTable(set);
  int64_t d[16];
  int32_t sub[16];
  for (int32_t k = 0; k < 16; ++k) {
    const RavFDiffPair& pr = pairs[k];
    sub[k] = window[pr.r2][column + pr.c2];
    d[k] = int64_t{window[pr.r1][column + pr.c1]} - sub[k];
  }
  return PairKernel(d, sub, base, hv, strength, param);
}

int64_t RavFDevelopRD::PairKernel(const int64_t* din, const int32_t* sub, int64_t base, int32_t hv,
                                  int32_t strength, const _RavFDevelopRDParam& param) {
  int64_t d[16];
  int64_t sumH = 0, sumV = 0, lo = din[0], hi = din[0];
  for (int32_t k = 0; k < 16; ++k) {
    d[k] = din[k];
    (k < 8 ? sumH : sumV) += d[k];
    lo = std::min(lo, d[k]);
    hi = std::max(hi, d[k]);
  }
  // The divisor is 8 differences times a weight total of 256. Row differences of 10, column
  // differences of 30 and hv 192 give (240 * 192 + 80 * 64) / 2048 = 25.
  const int64_t d0 = (sumV * hv + sumH * (256 - hv)) / 2048;
  // At strength 255 the final blend would give d1 no weight, so the costlier path is skipped. A
  // spread equal to the threshold does take that path.
  if (strength == 255 || hi - lo < param.spreadThreshold) return base + d0;
  if (param.ratioMode) {
    // Flooring both levels at 400 keeps a dark subtrahend from inflating the ratio and rules out a
    // zero divisor. A difference of 100 with base 2000 and subtrahend 1000 becomes 200. The mean
    // d0 was formed before this and stays unscaled.
    const int64_t level = std::max<int64_t>(base, 400);
    for (int32_t k = 0; k < 16; ++k) d[k] = d[k] * level / std::max(sub[k], 400);
  }
  // Row differences even, column differences odd: the four middle values
  // keep their group.
  int32_t e[16];
  for (int32_t k = 0; k < 16; ++k)
    e[k] = static_cast<int32_t>(2 * std::clamp(d[k], -kRdDiffLimit, kRdDiffLimit) + (k < 8 ? 0 : 1));
  RavFSelectMiddleFour(e, e);
  int64_t num = 0, den = 0;
  for (int32_t k = 6; k < 10; ++k) {
    // Bit 0 names the group and the shift restores the difference, negatives included: a column
    // difference of -3 is stored as -5, which is odd and shifts back to -3. Middle values 10 and
    // 12 from rows, 14 and 16 from columns, with hv 64, give (22 * 192 + 30 * 64) / 512 = 12.
    const int64_t weight = (e[k] & 1) ? hv : 256 - hv;
    num += int64_t{e[k] >> 1} * weight;
    den += weight;
  }
  // hv lies in 1..255 behind the direction stage, so den > 0; a record
  // with hv 0 falls back on the plain mean.
  int64_t d1 = den > 0 ? num / den : d0;
  // Strength moves the result from d1 toward d0: strength 51 with d1 = 10 and d0 = 20 gives (10 *
  // 204 + 51 * 20) / 255 = 12.
  if (strength != 0) d1 = (d1 * (255 - strength) + strength * d0) / 255;
  return base + d1;
}

// The second pass takes its direction and strength bytes from the output line but its samples from
// the input lines, so finished pixels do not influence their neighbours. The output must therefore
// not be one of the window lines.
void RavFDevelopRD::Kernel(unsigned char** lines, unsigned char* outLine, int32_t row) {
  const int32_t w = m_info.width;
  const int32_t padded = w + 4;
  int32_t* samples = m_work.GetData();
  int32_t* colSum = samples + 5 * padded;
  int32_t* colMin = colSum + w;
  int32_t* colMax = colMin + w;
  int32_t* colStrength = colMax + w;
  int32_t* colStrongN = colStrength + w;
  int32_t* colStrongS = colStrongN + w;
  const _RAVEKX1xPIXEL* rec[5];
  for (int32_t r = 0; r < 5; ++r) rec[r] = RdRecords(lines[r]);
  auto* out = reinterpret_cast<_RAVEKX1xPIXEL*>(outLine);

  // First pass: smoothed direction and strength bytes, from per-column sums.
  for (int32_t x = 0; x < w; ++x) {
    int32_t sum = 0, mn = 255, mx = 0, sumD = 0, mnD = 255, mxD = 0;
    for (int32_t r = 1; r <= 3; ++r) {
      const int32_t h = rec[r][x].dirHV, g = rec[r][x].dirDiag;
      sum += h;
      mn = std::min(mn, h);
      mx = std::max(mx, h);
      sumD += g;
      mnD = std::min(mnD, g);
      mxD = std::max(mxD, g);
    }
    // hv and diag packed: sum in the low 16 bits, min and max in bytes.
    colSum[x] = sum | (sumD << 16);
    colMin[x] = mn | (mnD << 16);
    colMax[x] = mx | (mxD << 16);
    int32_t m = 0, n = 0, s = 0;
    for (int32_t r = 0; r < 5; ++r) {
      const int32_t v = rec[r][x].mag;
      m += v;
      if (v > 40) {
        ++n;
        s += v;
      }
    }
    colStrength[x] = m;
    colStrongN[x] = n;
    colStrongS[x] = s;
  }
  for (int32_t i = 0; i < w; ++i) {
    _RAVEKX1xPIXEL p = rec[2][i];
    int32_t sh = 0, sd = 0, mnh = 255, mnd = 255, mxh = 0, mxd = 0;
    for (int32_t c = i - 1; c <= i + 1; ++c) {
      const int32_t x = std::clamp(c, 0, w - 1);
      // hv sits in the low half and diag in the high half. Three bytes sum to at most 765, so the
      // halves cannot run into each other.
      sh += colSum[x] & 0xFFFF;
      sd += colSum[x] >> 16;
      mnh = std::min(mnh, colMin[x] & 0xFFFF);
      mnd = std::min(mnd, colMin[x] >> 16);
      mxh = std::max(mxh, colMax[x] & 0xFFFF);
      mxd = std::max(mxd, colMax[x] >> 16);
    }
    // Nine bytes less the smallest and the largest leave seven, a trimmed mean. Eight values of
    // 128 and one of 255 give (1279 - 128 - 255) / 7 = 128, so a lone outlier drops out. At the
    // line ends the clamped column counts twice, which keeps the number at nine.
    RavFNeutraliseWeaker((sh - mnh - mxh) / 7, (sd - mnd - mxd) / 7, &p.dirHV, &p.dirDiag);
    int32_t m = 0, n = 0, s = 0;
    for (int32_t c = i - 2; c <= i + 2; ++c) {
      const int32_t x = std::clamp(c, 0, w - 1);
      m += colStrength[x];
      n += colStrongN[x];
      s += colStrongS[x];
    }
    p.mag = RavFSmoothStrength(m, n, s);
    out[i] = p;
  }

  // Second pass: own-colour samples of the window, two columns of padding
  // each side taken from two columns further inside (same phase).
  const int32_t* window[5];
  for (int32_t r = 0; r < 5; ++r) {
    int32_t* dst = samples + r * padded;
    // The row number may fall outside the image here; the mirrored line that stands in has the
    // same parity, so the channel still matches.
    const int32_t ch[2] = {RavFOwnChannel(row + r - 2, 0), RavFOwnChannel(row + r - 2, 1)};
    for (int32_t x = 0; x < w; ++x) dst[x + 2] = RavFChannel(rec[r][x], ch[x & 1]);
    dst[0] = dst[2];
    dst[1] = dst[3];
    dst[w + 2] = dst[w];
    dst[w + 3] = dst[w + 1];
    window[r] = dst;
  }
  for (int32_t i = 0; i < w; ++i) {
    _RAVEKX1xPIXEL& p = out[i];
    const int32_t site = RavFSiteCode(row, i);
    const RavFEstimatePlan plan = RavFPlanOfSite(site);
    const int64_t own = window[2][i + 2];
    // This order is fixed because the second estimate may use the first as its base. It gets the
    // unclamped value; clamping happens only on storing.
    const int64_t first = PairEstimate(window, i, plan.firstSet, own, p.dirHV, p.mag, m_param);
    const int64_t second =
        PairEstimate(window, i, plan.secondSet, plan.secondOnFirst ? first : own, p.dirHV, p.mag, m_param);
    RavFSetChannel(p, plan.firstChannel, RavFClamp16(first));
    RavFSetChannel(p, plan.secondChannel, RavFClamp16(second));
  }
}
