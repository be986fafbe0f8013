/*
 * Replaces isolated values in working records by testing each pixel along the direction its
 * direction bytes name. GetLine asks for five window lines; lines entering that window come
 * through PrePass, which fetches a source line and runs the row pass on it. GetLine then runs the
 * column and diagonal passes on the middle line, according to the method. The passes communicate
 * through marks in the records, so their order decides which pixel is still open to change. Two
 * counters, reset by Open, supply the row numbers from which the Bayer phase follows, so lines
 * must be drawn in order from the top.
 */
#include "fastdevelop/RavFDevelopNR.h"

#include <climits>
#include <cstring>

void RavFDevelopInitShared();

namespace {

using NrPix = _RAVEKX1xPIXEL;
using NrWindow = RavEAltWindow<_RAVEKX1xPIXEL>;

// The two-channel kernel of a site along a pass: of the pixel's two
// interpolated colours, the one measured at the neighbours along the pass
// takes the pair mean, the other the (1, 2, 1) smoothing.
enum NrPass { kNrHorizontal, kNrVertical, kNrDiagonal };

// Returns false where the site has no kernel (green sites on diagonals).
bool NrSiteKernel(int32_t site, NrPass pass, const NrWindow& w, NrPix* out, int32_t t, uint8_t* flag) {
  // On false, neither out nor flag has been touched, so the caller's initial values stand.
  switch (site) {
    case 0:
      if (pass == kNrDiagonal)
        RavERemoveIsolatedPixel12(w, out, t, flag);
      else
        RavFDCInterpolate12(w, out, t, flag);
      return true;
    case 1:
      if (pass == kNrDiagonal) return false;
      if (pass == kNrHorizontal)
        RavFDCInterpolate02(w, out, t, flag);
      else
        RavERemoveIsolatedPixel02(w, out, t, flag);
      return true;
    case 2:
      if (pass == kNrDiagonal) return false;
      if (pass == kNrHorizontal)
        RavERemoveIsolatedPixel02(w, out, t, flag);
      else
        RavFDCInterpolate02(w, out, t, flag);
      return true;
    default:
      if (pass == kNrDiagonal)
        RavFDCInterpolate01(w, out, t, flag);
      else
        RavERemoveIsolatedPixel01(w, out, t, flag);
      return true;
  }
}

inline bool NrUnfixed(const NrPix& p) { return (p.fixedH | p.fixedV | p.fixedRising | p.fixedFalling) == 0; }

// The site kernel, then, where it fired on a pixel with an edge strength, a
// move of its result toward the all-channel kernel's by min(4 x strength, 255).
uint8_t NrSiteAndBlend(int32_t site, NrPass pass, const NrWindow& w, NrPix* out, int32_t t) {
  uint8_t flag = 0;
  NrSiteKernel(site, pass, w, out, t, &flag);
  // A strength of 10 gives weight 40, and 64 or more gives the full 255. HorizontalPass switches
  // to the all-channel kernel at that same strength of 64.
  if (flag && w.w1->mag != 0) {
    NrPix all;
    uint8_t allFlag = 0;
    RavERemoveIsolatedPixelAll(w, &all, t, &allFlag);
    RavEBlendPixel(&all, out, static_cast<uint8_t>(std::min(4 * int32_t{w.w1->mag}, 255)));
  }
  return flag;
}

// The base t2 is a floor for the halving, and growth stops at INT32_MAX instead of wrapping. From
// a base of 15, a gap of 50 raises the threshold to 215; later halvings give 107, 53, 26 and then
// 15 again.
inline int32_t NrHalve(int32_t a, int32_t t2) { return std::max(a / 2, t2); }
inline int32_t NrGrow(int32_t a, int32_t g) {
  const int64_t v = int64_t{a} + 4 * int64_t{g};
  return v > INT32_MAX ? INT32_MAX : static_cast<int32_t>(v);
}

}  // namespace

int16_t RavFDevelopNR::Init(int32_t* info) {
  if (info) {
    info[0] = 0;
    info[1] = static_cast<int32_t>(sizeof(_RavFDevelopNRParam));
  }
  RavFDevelopInitShared();
  return 0;
}

int16_t RavFDevelopNR::GetDefaultParam(void* param) {
  if (param) {
    auto* p = static_cast<_RavFDevelopNRParam*>(param);
    p->method = 3;
    p->threshold = 15;
    p->diagThreshold = 15;
  }
  return 0;
}

void RavFDevelopNR::FreeWorkLines() {
  m_inputLine.Free();
  m_verticalLine.Free();
}

int16_t RavFDevelopNR::Close() {
  FreeWorkLines();
  return RavFBuffer::Close();
}

// Releases the two working lines but leaves the base class's window alone, unlike Close. Another
// Open is needed before more lines are drawn, since PrePass writes through m_inputLine.
int16_t RavFDevelopNR::End() {
  FreeWorkLines();
  return 0;
}

int16_t RavFDevelopNR::Open(const _RAVFIMAGEINFO* in, _RAVFIMAGEINFO* out, RavFGetLineFunc source,
                            const void* param) {
  if (const int16_t st = CheckDescriptor(in); st != 0) return st;
  if (in->width < 2) return -1;
  if (param)
    std::memcpy(&m_param, param, sizeof m_param);
  else
    GetDefaultParam(&m_param);
  m_info = *in;
  if (out) *out = *in;
  m_chainSource = source;
  // PrePass is registered as the window's source in place of the caller's, which is kept in
  // m_chainSource, so unfiltered lines do not enter the window.
  const int16_t st = AllocLines(in, &RavFDevelopNR::PrePass, 5);
  if (st != 0) return st;
  FreeWorkLines();
  const int64_t bytes = int64_t{in->width} * static_cast<int64_t>(sizeof(NrPix));
  if (!m_inputLine.AllocWithRetry(static_cast<int32_t>(bytes), true, -1) ||
      !m_verticalLine.AllocWithRetry(static_cast<int32_t>(bytes), true, -1)) {
    // A working line that cannot be had fails the open (the pre-pass would
    // write through it).
    Close();
    return -1;
  }
  m_prefiltered = 0;
  m_row = 0;
  return 0;
}

int16_t RavFDevelopNR::PrePass(void* self, void* line) {
  auto* s = static_cast<RavFDevelopNR*>(self);
  auto* input = reinterpret_cast<NrPix*>(s->m_inputLine.GetData());
  // The source fills a separate line because the row pass cannot work in place: its window at i
  // includes pixel i - 1, which would already be overwritten. A failing source leaves the row
  // count as it was.
  if (const int16_t st = s->m_chainSource(s->m_context, input); st != 0) return st;
  s->HorizontalPass(input, static_cast<NrPix*>(line), s->m_prefiltered, s->m_param.method == 2);
  ++s->m_prefiltered;
  return 0;
}

void RavFDevelopNR::HorizontalPass(const NrPix* in, NrPix* out, int32_t row, bool allChannels) const {
  const int32_t w = m_info.width;
  const int32_t t1 = m_param.threshold;
  // The window spans i - 1 to i + 2, so the first pixel and the last two are copied. At width 2
  // these copies cover the whole line and the loop does not run.
  out[0] = in[0];
  out[w - 2] = in[w - 2];
  out[w - 1] = in[w - 1];
  for (int32_t i = 1; i <= w - 3; ++i) {
    const NrPix& p = in[i];
    if (p.flat != 0 || !NrUnfixed(p) || p.dirHV > 127) {
      out[i] = p;
      continue;
    }
    const NrWindow win = NrWindow::Consecutive(in + i - 1);
    uint8_t flag = 0;
    NrPix r;
    if (allChannels || p.mag > 63)
      RavERemoveIsolatedPixelAll(win, &r, t1, &flag);
    else
      NrSiteKernel(RavFSiteCode(row, i), kNrHorizontal, win, &r, t1, &flag);
    r.fixedH = flag;
    out[i] = r;
  }
}

void RavFDevelopNR::VerticalPassSites(NrPix* const* lines, NrPix* out, int32_t row) const {
  const int32_t w = m_info.width;
  const int32_t t1 = m_param.threshold, t2 = m_param.diagThreshold;
  const bool diagonals = t2 != INT32_MAX;
  const NrPix* up = lines[1];
  const NrPix* cur = lines[2];
  const NrPix* down = lines[3];
  const NrPix* down2 = lines[4];
  int32_t A = t2, B = t2;
  for (int32_t i = 0; i < w; ++i) {
    const NrPix& p = cur[i];
    const int32_t site = RavFSiteCode(row, i);
    // The diagonal windows reach two columns to either side.
    const bool inner = i >= 2 && i < w - 2;
    out[i] = p;
    if (p.flat != 0) {
      if ((site == 1 || site == 2) && inner && diagonals) {
        A = NrHalve(A, t2);
        B = NrHalve(B, t2);
      }
      continue;
    }
    if (NrUnfixed(p) && p.dirHV > 128) {
      const NrWindow win = {up + i, cur + i, down + i, down2 + i};
      const uint8_t flag = NrSiteAndBlend(site, kNrVertical, win, &out[i], t1);
      out[i].fixedV = flag;
      continue;
    }
    // Pixels already replaced along the row or column may still reach the diagonal test, which
    // looks only at the two diagonal marks.
    if (!inner || !diagonals) continue;
    if (site == 0 || site == 3) {
      if (p.fixedRising == 0 && p.fixedFalling == 0 && p.dirDiag > 128) {
        const NrWindow d1 = {up + i - 1, cur + i, down + i + 1, down2 + i + 2};
        out[i].fixedFalling = NrSiteAndBlend(site, kNrDiagonal, d1, &out[i], A);
      } else if (p.fixedRising == 0 && p.fixedFalling == 0 && p.dirDiag < 128) {
        const NrWindow d2 = {up + i + 1, cur + i, down + i - 1, down2 + i - 2};
        out[i].fixedRising = NrSiteAndBlend(site, kNrDiagonal, d2, &out[i], B);
      }
    } else {
      // Green sites leave their colours alone here and only tune the thresholds, A for the falling
      // and B for the rising diagonal. Each gap compares one alternate pair of greens along the
      // diagonal with the other pair. Blue or red sites alternate with green ones, so the next
      // pixel is the first to use the new values.
      const int32_t g1 = RangeGap(up[i - 1].c1, down[i + 1].c1, p.c1, down2[i + 2].c1);
      const int32_t g2 = RangeGap(up[i + 1].c1, down[i - 1].c1, p.c1, down2[i - 2].c1);
      A = g1 > 0 ? NrGrow(A, g1) : NrHalve(A, t2);
      B = g2 > 0 ? NrGrow(B, g2) : NrHalve(B, t2);
    }
  }
}

// Unlike VerticalPassSites, this pass treats green sites on the diagonals too, holds the diagonal
// threshold at t2 and does no blending.
void RavFDevelopNR::VerticalPassAll(NrPix* const* lines, NrPix* out) const {
  const int32_t w = m_info.width;
  const int32_t t1 = m_param.threshold, t2 = m_param.diagThreshold;
  const NrPix* up = lines[1];
  const NrPix* cur = lines[2];
  const NrPix* down = lines[3];
  const NrPix* down2 = lines[4];
  for (int32_t i = 0; i < w; ++i) {
    const NrPix& p = cur[i];
    out[i] = p;
    if (p.flat != 0) continue;
    uint8_t flag = 0;
    if (NrUnfixed(p) && p.dirHV > 128) {
      RavERemoveIsolatedPixelAll(NrWindow{up + i, cur + i, down + i, down2 + i}, &out[i], t1, &flag);
      out[i].fixedV = flag;
      continue;
    }
    if (i < 2 || i >= w - 2 || t2 == INT32_MAX) continue;
    if (p.fixedRising != 0 || p.fixedFalling != 0) continue;
    if (p.dirDiag > 128) {
      RavERemoveIsolatedPixelAll(NrWindow{up + i - 1, cur + i, down + i + 1, down2 + i + 2}, &out[i], t2, &flag);
      out[i].fixedFalling = flag;
    } else if (p.dirDiag < 128) {
      RavERemoveIsolatedPixelAll(NrWindow{up + i + 1, cur + i, down + i - 1, down2 + i - 2}, &out[i], t2, &flag);
      out[i].fixedRising = flag;
    }
  }
}

int16_t RavFDevelopNR::GetLine(void* context, void* line) {
  // Must be set before GetSourceLines, which can call PrePass, and PrePass hands this context to
  // the chain's source.
  m_context = context;
  unsigned char* raw[5];
  if (const int16_t st = GetSourceLines(this, raw); st != 0) return st;
  NrPix* lines[5];
  for (int32_t r = 0; r < 5; ++r) lines[r] = reinterpret_cast<NrPix*>(raw[r]);
  auto* out = static_cast<NrPix*>(line);
  switch (m_param.method) {
    case 1:
      VerticalPassSites(lines, out, m_row);
      break;
    case 2:
      VerticalPassAll(lines, out);
      break;
    // The second row pass sees neighbours already cleaned along the column. Pixels marked by the
    // pre-pass or the column pass are copied through, so it only acts on those still unmarked. It
    // needs a line of its own as input, hence m_verticalLine.
    case 3: {
      auto* vertical = reinterpret_cast<NrPix*>(m_verticalLine.GetData());
      VerticalPassSites(lines, vertical, m_row);
      HorizontalPass(vertical, out, m_row, true);
      break;
    }
    default:
      std::memcpy(out, lines[2], static_cast<size_t>(m_info.width) * sizeof(NrPix));
      break;
  }
  ++m_row;
  return 0;
}
