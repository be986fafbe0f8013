// KX15 line kernels (see RavEKX15Kernels.h).
#include "RavE/demosaic/RavEKX15Kernels.h"

#include <algorithm>
#include <cstdlib>

#include "RavE/demosaic/RavEKX10Kernels.h"
#include "RavE/demosaic_core/RavECFACode.h"

namespace rave_kx15 {

// The flatness tolerance of a sample (64 bits: any level is stored).
inline int64_t Tolerance(int32_t level, int32_t v) { return int64_t{v} * level / 4095 + level / 4; }

// Spread of four samples, 0 when they are equal. Callers compare it with a tolerance scaled from
// one of the four.
inline int32_t Range4(int32_t a, int32_t b, int32_t c, int32_t d) {
  return std::max({a, b, c, d}) - std::min({a, b, c, d});
}

// A channel of a record by number (0 blue, 1 green, 2 red).
template <class Rec>
inline uint16_t& Channel(Rec& r, int32_t ch) {
  // Returns a reference so callers can assign through it. Any number other than 0 or 1 selects c2.
  return ch == 0 ? r.c0 : ch == 1 ? r.c1 : r.c2;
}
template <class Rec>
inline uint16_t Channel(const Rec& r, int32_t ch) {
  return ch == 0 ? r.c0 : ch == 1 ? r.c1 : r.c2;
}

struct Offset {
  int8_t dx, dy;
};
// The eight same-colour sites of a red or blue site and of a green site.
constexpr Offset kSameRedBlue[8] = {{-2, -2}, {0, -2}, {2, -2}, {-2, 0}, {2, 0}, {-2, 2}, {0, 2}, {2, 2}};
// Greens also sit on the diagonals, so the nearest eight include the four corners at distance one.
constexpr Offset kSameGreen[8] = {{0, -2}, {-1, -1}, {1, -1}, {-2, 0}, {2, 0}, {-1, 1}, {1, 1}, {0, 2}};
// The greens around a red or blue site that the flat smoothing averages.
constexpr Offset kGreenRing[8] = {{1, 2}, {-1, 2}, {1, -2}, {-1, -2}, {2, 1}, {2, -1}, {-2, 1}, {-2, -1}};
// Around a green site: the sites of its row neighbours' colour and of its
// column neighbours' colour.
constexpr Offset kRowColour[6] = {{1, 0}, {-1, 0}, {1, -2}, {-1, -2}, {1, 2}, {-1, 2}};
// The row table with dx and dy swapped, which keeps the two colours' averages symmetric.
constexpr Offset kColumnColour[6] = {{0, 1}, {0, -1}, {-2, 1}, {-2, -1}, {2, 1}, {2, -1}};

}  // namespace rave_kx15

// Turns each sample into either a flat record with all three colours averaged, or a non-flat one
// holding the raw sample and its classification. Reads one sample beyond both ends of the three
// rows.
void RavEKX15PreprocessLine(_RAVEKX15PPIXEL* out, const uint16_t* const* lines, int32_t count, int32_t cfaCode,
                            int32_t level) {
  using namespace rave_kx15;
  const uint16_t *u = lines[-1], *m = lines[0], *d = lines[1];
  for (int32_t x = 0; x < count; ++x) {
    const int32_t c = m[x], n = u[x], s = d[x], w = m[x - 1], e = m[x + 1];
    const int32_t nw = u[x - 1], ne = u[x + 1], sw = d[x - 1], se = d[x + 1];
    _RAVEKX15PPIXEL& r = out[x];
    // A non-flat record keeps the sample in all three channels. Only its own colour is meaningful
    // there, and the main row must estimate the other two.
    r.c0 = r.c1 = r.c2 = static_cast<uint16_t>(c);
    r.flat = 1;
    r.mag = 0;
    r.dirHV = 128;
    r.dirDiag = 128;
    const int32_t code = RavECFACodeAt(x, 0, cfaCode);
    RavEKX10Class k;
    if (code == 0 || code == 3) {
      // Corners and orthogonal neighbours are different colours, so each group is tested against
      // its own tolerance. With level 400 and n = 2000 the greens may spread by 195 + 100 = 295.
      if (Range4(nw, ne, sw, se) <= Tolerance(level, nw) && Range4(n, s, w, e) <= Tolerance(level, n)) {
        r.c1 = static_cast<uint16_t>((n + s + w + e) / 4);
        Channel(r, code == 0 ? 0 : 2) = static_cast<uint16_t>((nw + ne + sw + se) / 4);
        continue;
      }
      r.flat = 0;
      k = RavEKX10ClassifyNonGreen(c, n, s, w, e, nw, ne, sw, se, RavEKX10Rules::kKX15);
    } else if (code == 1 || code == 2) {
      // The centre may differ from a corner green by more where the row and column colours differ.
      // Level 400, c = 2000, n = 900 and w = 500 allow 100 + 195 + 100 = 395.
      const int64_t allowance = int64_t{level} / 4 + int64_t{level} * c / 4095 + std::abs(n - w) / 4;
      if (Range4(nw, ne, sw, se) <= Tolerance(level, nw) && std::abs(n - s) <= Tolerance(level, n) &&
          std::abs(w - e) <= Tolerance(level, w) && std::abs(nw - c) <= allowance) {
        // The centre weighs as much as the four corners together: corners of 1000 around 1040 give
        // 1020. The raw sample is therefore not kept at a flat green site.
        r.c1 = static_cast<uint16_t>((nw + ne + sw + se + 4 * c) / 8);
        // Code 1: red left and right, blue above and below; code 2 the reverse.
        Channel(r, code == 1 ? 2 : 0) = static_cast<uint16_t>((w + e) / 2);
        Channel(r, code == 1 ? 0 : 2) = static_cast<uint16_t>((n + s) / 2);
        continue;
      }
      r.flat = 0;
      k = RavEKX10ClassifyGreen(c, n, s, w, e, nw, ne, sw, se, RavEKX10Rules::kKX15);
    } else {
      // Outside the Bayer positions the record stays flat, with the sample in all three colours.
      continue;
    }
    r.mag = k.mag;
    r.dirHV = k.dirHV;
    r.dirDiag = k.dirDiag;
  }
}

// Copies the input record, optionally denoises it, and finishes there if it is flat. Otherwise it
// smooths the classification and estimates the two missing colours. Neighbours are read from the
// input rows, never from finished output, so the result does not depend on the order of pixels.
void RavEKX15MainRow::Pixel(int32_t x) {
  using namespace rave_kx15;
  using namespace rave_kx16;
  auto at = [&](int32_t dx, int32_t dy) -> const _RAVEKX15PPIXEL& { return m_lines[dy][x + dx]; };
  const _RAVEKX15PPIXEL& in = at(0, 0);
  _RAVEKX1xPIXEL& o = m_out[x];
  o.c0 = in.c0;
  o.c1 = in.c1;
  o.c2 = in.c2;
  o.flat = in.flat;
  o.mag = in.mag;
  o.dirHV = in.dirHV;
  o.dirDiag = in.dirDiag;
  o.fixedH = o.fixedV = o.fixedRising = o.fixedFalling = 0;

  const int32_t pos = RavECFACodeAt(x, 0, m_cfaCode);
  const bool bayer = pos >= 0 && pos <= 3;
  // The pixel's own colour.
  const int32_t own = pos == 0 ? 2 : pos == 3 ? 0 : 1;
  if (m_params.denoiseLimit > 0 && bayer) {
    const int32_t limit = m_params.denoiseLimit;
    const Offset* same = (pos == 0 || pos == 3) ? kSameRedBlue : kSameGreen;
    int32_t b = Channel(o, own);
    int32_t closeSum = 0, closeCount = 0, all = 0;
    bool above = true, below = true;
    for (int i = 0; i < 8; ++i) {
      const int32_t v = Channel(at(same[i].dx, same[i].dy), own);
      all += v;
      above = above && b > v;
      below = below && b < v;
      // The limit itself is excluded. With limit 20 and b = 1000, neighbours 1010 and 1019 count
      // but 1020 does not, giving (1000 + 2029) / 3 = 1009.
      if (b - v > -limit && b - v < limit) {
        closeSum += v;
        ++closeCount;
      }
    }
    // The mean of all eight is used only when no neighbour is close and the flat pixel lies
    // strictly above or below every one of them, so a lone outlier takes its surroundings' value.
    if (closeCount > 0)
      b = (b + closeSum) / (closeCount + 1);
    else if (o.flat != 0 && (above || below))
      b = all / 8;
    Channel(o, own) = static_cast<uint16_t>(b);

    // Averaging the missing colours needs the whole 3x3 block flat, because non-flat records hold
    // only placeholders in those channels.
    bool blockFlat = true;
    for (int32_t dy = -1; dy <= 1 && blockFlat; ++dy)
      for (int32_t dx = -1; dx <= 1; ++dx) blockFlat = blockFlat && at(dx, dy).flat != 0;
    if (blockFlat) {
      if (pos == 0 || pos == 3) {
        // The pixel's own green counts for half. The ring holds green sites only, so c1 is valid
        // there even for a non-flat record outside the block.
        int32_t sum = 8 * int32_t{o.c1};
        for (const Offset& g : kGreenRing) sum += at(g.dx, g.dy).c1;
        o.c1 = static_cast<uint16_t>(sum / 16);
      } else {
        const int32_t rowCh = pos == 1 ? 2 : 0, colCh = pos == 1 ? 0 : 2;
        int32_t rowSum = 0, colSum = 0;
        for (int i = 0; i < 6; ++i) {
          rowSum += Channel(at(kRowColour[i].dx, kRowColour[i].dy), rowCh);
          colSum += Channel(at(kColumnColour[i].dx, kColumnColour[i].dy), colCh);
        }
        // Unlike the green above, the earlier two-sample mean is replaced outright by six sites of
        // the wanted colour.
        Channel(o, rowCh) = static_cast<uint16_t>(rowSum / 6);
        Channel(o, colCh) = static_cast<uint16_t>(colSum / 6);
      }
    }
  }
  // Flat pixels already have three colours, and keep the classification bytes copied from the
  // input.
  if (o.flat != 0) return;

  int32_t dirHV = 0, dirDiag = 0, m = 0;
  m_smoother.Classify(x, &dirHV, &dirDiag, &m);
  o.mag = static_cast<uint8_t>(m);
  o.dirHV = static_cast<uint8_t>(dirHV);
  o.dirDiag = static_cast<uint8_t>(dirDiag);
  // Without this return a position outside 0 to 3 would fall into the default case and be treated
  // as code 2.
  if (!bayer) return;

  Hood<_RAVEKX15PPIXEL> hood;
  // rows[2] is the pixel's own row, and each pointer is shifted so that index 0 is the pixel's
  // column.
  for (int k = 0; k < 5; ++k) hood.rows[k] = m_lines[k - 2] + x;
  const Params p{m, dirHV, m_params.level, 0, false};
  const int32_t floor = m_params.ratioFloor;
  using In = _RAVEKX15PPIXEL;
  using Rule = ThresholdRule;
  switch (pos) {
    case 0: {  // red site: green, then blue from the diagonals
      // Green must come first, as it is the base of the diagonal estimate. It is passed on
      // unclamped and limited to 16 bits only when stored, so clipping does not shift the blue
      // value.
      const int64_t g = DirectionalEstimate<kGreen, 1, 2, In, Rule>(hood, o.c2, p, floor);
      o.c1 = Clamp16(g);
      o.c0 = Clamp16(DirectionalEstimate<kDiagonal, 0, 1, In, Rule>(hood, g, p, floor));
      break;
    }
    case 3: {  // blue site: green, then red from the diagonals
      const int64_t g = DirectionalEstimate<kGreen, 1, 0, In, Rule>(hood, o.c0, p, floor);
      o.c1 = Clamp16(g);
      o.c2 = Clamp16(DirectionalEstimate<kDiagonal, 2, 1, In, Rule>(hood, g, p, floor));
      break;
    }
    case 1:  // green on a red row: blue above and below, red left and right
      // Both estimates start from the pixel's own green, denoised if that is on, so neither
      // depends on the other.
      o.c0 = Clamp16(DirectionalEstimate<kColumn, 0, 1, In, Rule>(hood, o.c1, p, floor));
      o.c2 = Clamp16(DirectionalEstimate<kRow, 2, 1, In, Rule>(hood, o.c1, p, floor));
      break;
    default:  // green on a blue row: blue left and right, red above and below
      o.c0 = Clamp16(DirectionalEstimate<kRow, 0, 1, In, Rule>(hood, o.c1, p, floor));
      o.c2 = Clamp16(DirectionalEstimate<kColumn, 2, 1, In, Rule>(hood, o.c1, p, floor));
      break;
  }
}
