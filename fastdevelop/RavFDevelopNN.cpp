/*
 * Builds three-colour working records from Bayer samples and improves the two estimated colours of
 * each record, one output line at a time from a three-line window. The kernels keep no state
 * between calls: they take the Bayer phase from row and column through RavFSiteCode, so the row
 * passed in must match the window's middle line. One kernel creates records, the other two copy
 * the middle record and replace its unmeasured colours. Their neighbours come from the source
 * lines, so no result depends on a pixel already written.
 */
#include "fastdevelop/RavFDevelopNN.h"

#include "RavZ/color/RavZColorHSV.h"
#include "RavZ/foundation/RavZPixel48.h"

void RavFDevelopInitShared() { RavZColorInitGammaTables(); }

namespace {

using Pix = _RAVEKX1xPIXEL;

inline const _RAVZPIXEL48* NnBayer(unsigned char* line) { return reinterpret_cast<const _RAVZPIXEL48*>(line); }
inline const Pix* NnRecords(unsigned char* line) { return reinterpret_cast<const Pix*>(line); }

// A direction byte of 128 names no direction. RavFDevelopNR filters along the row below 128 and
// along the column above it, and treats the diagonals the same way, so it passes these records on
// unchanged. The marks and the flat flag start at zero.
inline Pix NnNeutralRecord(uint16_t b, uint16_t g, uint16_t r) {
  Pix p{};
  p.c0 = b;
  p.c1 = g;
  p.c2 = r;
  p.dirHV = 128;
  p.dirDiag = 128;
  return p;
}

}  // namespace

// All three kernels step from column 0 to column 1, so a line of one pixel would be read past its
// end; hence the minimum width of 2.
int16_t RavFDevelopNN::Open(const _RAVFIMAGEINFO* in, _RAVFIMAGEINFO* out, RavFGetLineFunc source, const void*) {
  return OpenWindow(in, out, source, 3, 2);
}
int16_t RavFDevelopBL::Open(const _RAVFIMAGEINFO* in, _RAVFIMAGEINFO* out, RavFGetLineFunc source, const void*) {
  return OpenWindow(in, out, source, 3, 2);
}
int16_t RavFDevelopRefine::Open(const _RAVFIMAGEINFO* in, _RAVFIMAGEINFO* out, RavFGetLineFunc source,
                                const void*) {
  return OpenWindow(in, out, source, 3, 2);
}

// Nearest neighbour: the current line and the one above; at column 0 the
// pixel to the right stands in for the one to the left.
void RavFDevelopNN::Kernel(unsigned char** lines, unsigned char* outLine, int32_t row) {
  const _RAVZPIXEL48* up = NnBayer(lines[0]);
  const _RAVZPIXEL48* cur = NnBayer(lines[1]);
  Pix* out = reinterpret_cast<Pix*>(outLine);
  const int32_t w = m_info.width;
  for (int32_t i = 0; i < w; ++i) {
    const int32_t left = i == 0 ? 1 : i - 1;
    switch (RavFSiteCode(row, i)) {
      case 0:  // blue site
        out[i] = NnNeutralRecord(cur[i].ch[0], up[i].ch[1], up[left].ch[2]);
        break;
      case 1:  // green, red row
        out[i] = NnNeutralRecord(up[i].ch[0], cur[i].ch[1], cur[left].ch[2]);
        break;
      case 2:  // green, blue row
        out[i] = NnNeutralRecord(cur[left].ch[0], cur[i].ch[1], up[i].ch[2]);
        break;
      default:  // red site
        out[i] = NnNeutralRecord(up[left].ch[0], up[i].ch[1], cur[i].ch[2]);
        break;
    }
  }
}

// Bilinear: the record passes through (direction bytes included) and the two
// missing colours are the means of their nearest sites.
void RavFDevelopBL::Kernel(unsigned char** lines, unsigned char* outLine, int32_t row) {
  const Pix* up = NnRecords(lines[0]);
  const Pix* cur = NnRecords(lines[1]);
  const Pix* down = NnRecords(lines[2]);
  Pix* out = reinterpret_cast<Pix*>(outLine);
  const int32_t w = m_info.width;
  for (int32_t i = 0; i < w; ++i) {
    Pix p = cur[i];
    const bool first = i == 0, last = i == w - 1;
    const int32_t k = RavFSiteCode(row, i);
    if (k == 0 || k == 3) {
      // An edge column has three green neighbours, not four, hence the division by 3. Inside the
      // line, 100, 104, 98 and 101 sum to 403 and give 100, the fraction being dropped.
      const uint32_t vert = uint32_t{up[i].c1} + down[i].c1;
      if (first)
        p.c1 = static_cast<uint16_t>((cur[i + 1].c1 + vert) / 3);
      else if (last)
        p.c1 = static_cast<uint16_t>((cur[i - 1].c1 + vert) / 3);
      else
        p.c1 = static_cast<uint16_t>((cur[i - 1].c1 + cur[i + 1].c1 + vert) >> 2);
      // Red at a blue site, blue at a red site: the four diagonals.
      const int32_t ch = k == 0 ? 2 : 0;
      uint32_t diag;
      if (first)
        diag = (uint32_t{RavFChannel(up[i + 1], ch)} + RavFChannel(down[i + 1], ch)) >> 1;
      else if (last)
        diag = (uint32_t{RavFChannel(up[i - 1], ch)} + RavFChannel(down[i - 1], ch)) >> 1;
      else
        diag = (uint32_t{RavFChannel(up[i - 1], ch)} + RavFChannel(up[i + 1], ch) + RavFChannel(down[i - 1], ch) +
                RavFChannel(down[i + 1], ch)) >>
               2;
      RavFSetChannel(p, ch, static_cast<uint16_t>(diag));
    } else {
      // Green site: the colour of the row from left and right, the other
      // from above and below.
      const int32_t rowCh = k == 1 ? 2 : 0, colCh = k == 1 ? 0 : 2;
      // An edge column has a single row neighbour, which is taken as it is. The column pair needs
      // no such case, because the window supplies mirrored rows at top and bottom.
      uint32_t h;
      if (first)
        h = RavFChannel(cur[i + 1], rowCh);
      else if (last)
        h = RavFChannel(cur[i - 1], rowCh);
      else
        h = (uint32_t{RavFChannel(cur[i - 1], rowCh)} + RavFChannel(cur[i + 1], rowCh)) >> 1;
      RavFSetChannel(p, rowCh, static_cast<uint16_t>(h));
      RavFSetChannel(p, colCh,
                     static_cast<uint16_t>((uint32_t{RavFChannel(up[i], colCh)} + RavFChannel(down[i], colCh)) >> 1));
    }
    out[i] = p;
  }
}

namespace {

// Refinement weights per site code and target channel, 3 x 3 row-major:
// they pick the neighbours where the target colour is a measured sample.
constexpr int8_t kNnPlus2[9] = {0, 2, 0, 2, 0, 2, 0, 2, 0};
constexpr int8_t kNnCorners1[9] = {1, 0, 1, 0, 0, 0, 1, 0, 1};
constexpr int8_t kNnVertical2[9] = {0, 2, 0, 0, 0, 0, 0, 2, 0};
constexpr int8_t kNnHorizontal2[9] = {0, 0, 0, 2, 0, 2, 0, 0, 0};

// The target must be a channel the site did not measure. Weights within a table are equal where
// they are not zero, so a 2 or a 1 gives the same mean.
const int8_t* NnRefineTable(int32_t site, int32_t target) {
  switch (site) {
    case 0:
      return target == 1 ? kNnPlus2 : kNnCorners1;
    case 1:
      return target == 0 ? kNnVertical2 : kNnHorizontal2;
    case 2:
      return target == 0 ? kNnHorizontal2 : kNnVertical2;
    default:
      return target == 0 ? kNnCorners1 : kNnPlus2;
  }
}

}  // namespace

void RavFDevelopRefine::Kernel(unsigned char** lines, unsigned char* outLine, int32_t row) {
  const Pix* rows[3] = {NnRecords(lines[0]), NnRecords(lines[1]), NnRecords(lines[2])};
  Pix* out = reinterpret_cast<Pix*>(outLine);
  const int32_t w = m_info.width;
  for (int32_t i = 0; i < w; ++i) {
    // Mirroring to column 1 or w - 2 keeps the Bayer phase, so the weights still meet sites that
    // measured the target.
    const int32_t cols[3] = {i == 0 ? 1 : i - 1, i, i == w - 1 ? w - 2 : i + 1};
    const int32_t k = RavFSiteCode(row, i);
    const int32_t o = RavFOwnChannel(row, i);
    const Pix& centre = rows[1][i];
    Pix p = centre;
    for (int32_t step = 1; step <= 2; ++step) {
      const int32_t t = (o + step) % 3;
      const int8_t* wt = NnRefineTable(k, t);
      int32_t sum = 0, weight = 0;
      for (int32_t r = 0; r < 3; ++r)
        for (int32_t c = 0; c < 3; ++c) {
          const int32_t v = wt[r * 3 + c];
          if (v <= 0) continue;
          const Pix& q = rows[r][cols[c]];
          sum += v * (int32_t{RavFChannel(q, o)} - RavFChannel(q, t));
          weight += v;
        }
      // The weights add up to 4 or 8, never 0. At a blue site of 100 whose green neighbours show
      // differences of -20, -24, -18 and -22, sum is -168 and weight 8, so f is -21 and green
      // becomes 121.
      const int32_t f = sum / weight;
      RavFSetChannel(p, t, RavFClamp16(int64_t{RavFChannel(centre, o)} - f));
    }
    out[i] = p;
  }
}
