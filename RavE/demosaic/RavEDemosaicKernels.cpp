// Line kernels of the simple demosaic stages (see RavEDemosaicKernels.h).
//
// The Bayer kernels are specialised on the code of the first pixel of each
// pair, so the inner loop carries no per-pixel dispatch: pixel i has code
// c ^ (i & 1) for a run code c of 0-3.
#include "RavE/demosaic/RavEDemosaicKernels.h"

#include <cstring>

#include "RavE/demosaic_core/RavECFACode.h"

namespace {

// Builds output rows from CFA sample rows: bilinear, nearest-neighbour and plain placement give
// 48-bit pixels, while diagonal repair and zero filling give samples again. The bilinear and
// nearest line functions switch once on the run's code and enter a template instance, in which the
// code alternates between c and c ^ 1; the sampled bilinear kernel switches per pixel but shares
// the same pixel rule. Nothing is kept between calls. Neighbours are read without bounds checks,
// so the caller must supply the rows and margins that each kernel reaches.
inline _RAVZPIXEL48 Bgr(uint32_t b, uint32_t g, uint32_t r) {
  return _RAVZPIXEL48{{static_cast<uint16_t>(b), static_cast<uint16_t>(g), static_cast<uint16_t>(r)}};
}

// Bilinear pixel at sample x of code C.
template <int C>
inline _RAVZPIXEL48 BLPixel(const uint16_t* U, const uint16_t* M, const uint16_t* D, int32_t x) {
  const uint32_t c = M[x];
  if constexpr (C == 0 || C == 3) {
    // On a red or blue site the four edge neighbours are green and the four diagonal ones carry
    // the opposite colour. Division truncates: 10, 11, 11, 11 sum to 43 and give 10.
    const uint32_t cross = (static_cast<uint32_t>(U[x]) + D[x] + M[x - 1] + M[x + 1]) / 4;
    const uint32_t diag = (static_cast<uint32_t>(U[x - 1]) + U[x + 1] + D[x - 1] + D[x + 1]) / 4;
    return C == 0 ? Bgr(diag, cross, c) : Bgr(c, cross, diag);
  } else {
    // On a green site the row neighbours share one colour and the column neighbours the other;
    // code 1 has red in its row, code 2 has blue.
    const uint32_t row = (static_cast<uint32_t>(M[x - 1]) + M[x + 1]) / 2;
    const uint32_t col = (static_cast<uint32_t>(U[x]) + D[x]) / 2;
    return C == 1 ? Bgr(col, c, row) : Bgr(row, c, col);
  }
}

// True when a sample the bilinear rule reads at x reaches its colour's
// limit.  lim[] is indexed by channel (0 blue, 1 green, 2 red).
template <int C>
inline bool BLMarked(const uint16_t* U, const uint16_t* M, const uint16_t* D, int32_t x, const uint32_t* lim) {
  // Channel of the site itself, of its row neighbours and of its column
  // neighbours, and of its diagonal neighbours.
  constexpr int self = C == 0 ? 2 : C == 3 ? 0 : 1;
  constexpr int rowCh = C == 0 || C == 3 ? 1 : C == 1 ? 2 : 0;
  constexpr int colCh = C == 0 || C == 3 ? 1 : C == 1 ? 0 : 2;
  // -1 for green sites, whose bilinear rule reads no diagonals; testing them would mark pixels for
  // samples that do not contribute.
  constexpr int diagCh = C == 0 ? 0 : C == 3 ? 2 : -1;
  if (M[x] >= lim[self]) return true;
  if (M[x - 1] >= lim[rowCh] || M[x + 1] >= lim[rowCh]) return true;
  if (U[x] >= lim[colCh] || D[x] >= lim[colCh]) return true;
  if constexpr (diagCh >= 0) {
    const uint32_t l = lim[diagCh];
    if (U[x - 1] >= l || U[x + 1] >= l || D[x - 1] >= l || D[x + 1] >= l) return true;
  }
  return false;
}

// Marking is tested once per run, so the unmarked loop pays nothing for it. A leftover pixel of an
// odd count has an even index and therefore takes C0.
template <int C0>
void BLRun(_RAVZPIXEL48* out, const uint16_t* U, const uint16_t* M, const uint16_t* D, int32_t count,
           const RavEDemosaicMarking* marking) {
  constexpr int C1 = C0 ^ 1;
  int32_t i = 0;
  if (!marking) {
    for (; i + 1 < count; i += 2) {
      out[i] = BLPixel<C0>(U, M, D, i);
      out[i + 1] = BLPixel<C1>(U, M, D, i + 1);
    }
    if (i < count) out[i] = BLPixel<C0>(U, M, D, i);
    return;
  }
  const uint32_t* lim = marking->limit;
  for (; i + 1 < count; i += 2) {
    out[i] = BLMarked<C0>(U, M, D, i, lim) ? marking->color : BLPixel<C0>(U, M, D, i);
    out[i + 1] = BLMarked<C1>(U, M, D, i + 1, lim) ? marking->color : BLPixel<C1>(U, M, D, i + 1);
  }
  if (i < count) out[i] = BLMarked<C0>(U, M, D, i, lim) ? marking->color : BLPixel<C0>(U, M, D, i);
}

void Black(_RAVZPIXEL48* out, int32_t count) {
  if (count > 0) std::memset(out, 0, static_cast<size_t>(count) * sizeof(_RAVZPIXEL48));
}

template <int C0>
void NNRun(_RAVZPIXEL48* out, const uint16_t* M, const uint16_t* D, int32_t count) {
  // Code of sample i: c ^ (i & 1); the block is M[x], M[x+1], D[x], D[x+1].
  for (int32_t x = 0; x < count; ++x) {
    const int c = C0 ^ (x & 1);
    // Green comes from the current row in all four cases, so the block's second green, in the row
    // below, is left unused. Code 3 falls to the default, as c cannot leave 0-3 here.
    switch (c) {
      case 0: out[x] = Bgr(D[x + 1], M[x + 1], M[x]); break;
      case 1: out[x] = Bgr(D[x], M[x], M[x + 1]); break;
      case 2: out[x] = Bgr(M[x + 1], M[x], D[x]); break;
      default: out[x] = Bgr(M[x], M[x + 1], D[x + 1]); break;
    }
  }
}

// Channel of a code 0-3: red, green, green, blue.
constexpr int kChannelOfCode[4] = {2, 1, 1, 0};

inline uint32_t AbsDiff(uint32_t a, uint32_t b) { return a > b ? a - b : b - a; }

}  // namespace

void RavEDemosaicBLLine(_RAVZPIXEL48* out, const uint16_t* const* lines, int32_t count, int32_t cfaCode,
                        const RavEDemosaicMarking* marking) {
  if (count <= 0) return;
  const uint16_t* U = lines[-1];
  const uint16_t* M = lines[0];
  const uint16_t* D = lines[1];
  switch (cfaCode) {
    case 0: BLRun<0>(out, U, M, D, count, marking); break;
    case 1: BLRun<1>(out, U, M, D, count, marking); break;
    case 2: BLRun<2>(out, U, M, D, count, marking); break;
    case 3: BLRun<3>(out, U, M, D, count, marking); break;
    default: Black(out, count); break;
  }
}

void RavEDemosaicBLSampled(_RAVZPIXEL48* out, const uint16_t* const* lines, int32_t first, int32_t last,
                           int32_t cfaCode, int32_t d) {
  if (last < first) return;
  const uint16_t* U = lines[-1];
  const uint16_t* M = lines[0];
  const uint16_t* D = lines[1];
  for (int32_t j = first; j <= last; ++j) {
    // The output index counts from pixel 0, not from first, and j * d must fit 32 bits. The code
    // is looked up per pixel because an odd d changes parity: with d = 3, pixel 2 reads sample 6
    // and keeps the run's code, while pixel 3 reads sample 9 and gets its partner.
    const int32_t x = j * d;
    switch (RavECFACodeAt(x, 0, cfaCode)) {
      case 0: out[j] = BLPixel<0>(U, M, D, x); break;
      case 1: out[j] = BLPixel<1>(U, M, D, x); break;
      case 2: out[j] = BLPixel<2>(U, M, D, x); break;
      case 3: out[j] = BLPixel<3>(U, M, D, x); break;
      default: out[j] = _RAVZPIXEL48{}; break;
    }
  }
}

void RavEDemosaicNNLine(_RAVZPIXEL48* out, const uint16_t* const* lines, int32_t count, int32_t cfaCode) {
  if (count <= 0) return;
  const uint16_t* M = lines[0];
  const uint16_t* D = lines[1];
  switch (cfaCode) {
    case 0: NNRun<0>(out, M, D, count); break;
    case 1: NNRun<1>(out, M, D, count); break;
    case 2: NNRun<2>(out, M, D, count); break;
    case 3: NNRun<3>(out, M, D, count); break;
    default: Black(out, count); break;
  }
}

void RavEDemosaic0Line(_RAVZPIXEL48* out, const uint16_t* row, int32_t count, int32_t cfaCode) {
  // Clearing first supplies the two zero channels of each pixel, since the loop below stores only
  // one. It also leaves the run black when the code is rejected.
  Black(out, count);
  if (cfaCode < 0 || cfaCode > 3) return;
  const int ch0 = kChannelOfCode[cfaCode], ch1 = kChannelOfCode[cfaCode ^ 1];
  int32_t x = 0;
  for (; x + 1 < count; x += 2) {
    out[x].ch[ch0] = row[x];
    out[x + 1].ch[ch1] = row[x + 1];
  }
  if (x < count) out[x].ch[ch0] = row[x];
}

void RavEDemosaicKX1xToBGR48(_RAVZPIXEL48* out, const _RAVEKX1xPIXEL* in, int32_t count) {
  for (int32_t i = 0; i < count; ++i) out[i] = _RAVZPIXEL48{{in[i].c0, in[i].c1, in[i].c2}};
}

void RavEDemosaic43ALine(uint16_t* out, const uint16_t* const* lines, int32_t count, int32_t cfaCode) {
  if (count <= 0) return;
  const uint16_t* U2 = lines[-2];
  const uint16_t* U1 = lines[-1];
  const uint16_t* C = lines[0];
  const uint16_t* D1 = lines[1];
  const uint16_t* D2 = lines[2];
  for (int32_t x = 0; x < count; ++x) {
    const int32_t code = RavECFACodeAt(x, 0, cfaCode);
    if (code != 4 && code != 8) {
      out[x] = C[x];
      continue;
    }
    // The site's own value only steers the weights; it does not enter the mean.
    const uint32_t c = C[x];
    const uint32_t ul = U1[x - 1], ur = U1[x + 1], dl = D1[x - 1], dr = D1[x + 1];
    const uint32_t l = AbsDiff(ul, dr), o = AbsDiff(ur, dl);
    // Each weight falls as the difference along its diagonal grows, and ranges from 1 to 513, so
    // the divisor is at least 4. With c, ul, ur, dr and the four outer samples at 100 and dl at
    // 612, l is 0 and o is 512: wUL and wDR are 513, wUR and wDL are 1, and the result is 103312 /
    // 1028 = 100, where a plain mean would give 228.
    const uint32_t wUL = 512 / (AbsDiff(U2[x - 2], c) + l + 1) + 1;
    const uint32_t wDR = 512 / (AbsDiff(D2[x + 2], c) + l + 1) + 1;
    const uint32_t wUR = 512 / (AbsDiff(U2[x + 2], c) + o + 1) + 1;
    const uint32_t wDL = 512 / (AbsDiff(D2[x - 2], c) + o + 1) + 1;
    // At most 4 x 65535 x 513: within 32 bits.
    out[x] = static_cast<uint16_t>((dl * wDL + ur * wUR + dr * wDR + ul * wUL) / (wDR + wDL + wUR + wUL));
  }
}

uint16_t RavEZeroFillValue(uint32_t up, uint32_t left, uint32_t right, uint32_t down) {
  const uint32_t all[4] = {up, left, right, down};
  int64_t v[4];
  int n = 0;
  for (uint32_t a : all)
    if (a != 0) v[n++] = a;
  switch (n) {
    case 0: return 0;
    case 1: return static_cast<uint16_t>(v[0]);
    case 2: return static_cast<uint16_t>((v[0] + v[1]) / 2);
    case 3: {
      const int64_t pq = v[0] > v[1] ? v[0] - v[1] : v[1] - v[0];
      const int64_t pr = v[0] > v[2] ? v[0] - v[2] : v[2] - v[0];
      const int64_t qr = v[1] > v[2] ? v[1] - v[2] : v[2] - v[1];
      // Each value is weighted by the difference between the other two, so an outlier counts
      // least. For 100, 102, 200 the weights are 98, 100 and 2, giving 20400 / 200 = 102. Three
      // equal values make the sum 0 and must return before the division.
      const int64_t s = pq + pr + qr;
      if (s == 0) return static_cast<uint16_t>(v[0]);
      return static_cast<uint16_t>((qr * v[0] + pr * v[1] + pq * v[2]) / s);
    }
    default: {
      // Each pair is weighted by the other pair's difference, which favours the direction of
      // smaller change. Up 100, down 110, left 100, right 200 give vd = 10 and hd = 100, so the
      // result is 24000 / 220 = 109.
      const int64_t vd = AbsDiff(up, down), hd = AbsDiff(left, right);
      if (vd + hd == 0) return static_cast<uint16_t>(up);
      return static_cast<uint16_t>((hd * (static_cast<int64_t>(up) + down) + vd * (static_cast<int64_t>(left) + right)) /
                                   (2 * (vd + hd)));
    }
  }
}

void RavEZeroFillLine(uint16_t* out, const uint16_t* const* lines, int32_t count) {
  if (count <= 0) return;
  const uint16_t* U4 = lines[-4];
  const uint16_t* U2 = lines[-2];
  const uint16_t* C = lines[0];
  const uint16_t* D2 = lines[2];
  const uint16_t* D4 = lines[4];
  for (int32_t x = 0; x < count; ++x) {
    if (C[x] != 0) {
      out[x] = C[x];
      continue;
    }
    uint32_t up = U2[x], left = C[x - 2], right = C[x + 2], down = D2[x];
    uint16_t v = RavEZeroFillValue(up, left, right, down);
    // Only the zero neighbours are replaced; the two usable ones stay. With left 100, down 120 and
    // the others 0, the first value is 110; if the samples at distance 4 are 110 above and 130 to
    // the right, the second call gives 9200 / 80 = 115. A replacement that is 0 as well is left
    // out again.
    if ((up == 0) + (left == 0) + (right == 0) + (down == 0) == 2) {
      if (up == 0) up = U4[x];
      if (left == 0) left = C[x - 4];
      if (right == 0) right = C[x + 4];
      if (down == 0) down = D4[x];
      v = RavEZeroFillValue(up, left, right, down);
    }
    // Stays 0 when all four near neighbours are 0, as the farther samples are not tried then.
    // Writing over lines[0] would let later sites read filled values as their left neighbours.
    out[x] = v;
  }
}
