/*
 * Rescales the red and blue sites of a Bayer mosaic about the image centre, each colour by its own
 * factor. Lines are pulled through a private source that corrects them horizontally before they
 * enter a nine-line window, and the output step then interpolates between window lines for the
 * vertical part. Both steps tell red from blue lines by their own row counters, so lines must be
 * read in order from the first. A separate analysis pass finds the two scales by trying the same
 * horizontal resampling on lines near the middle.
 */
#include "fastdevelop/RavFDevelopRS.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "RavZ/foundation/RavZMath.h"

void RavFDevelopInitShared();

namespace {

inline bool RsIsOne(double s) { return std::fabs(s - 1.0) <= 1e-10; }

// The largest even and odd index below n (the last red and blue position
// of a dimension of n samples); -1 when there is none.
inline int64_t RsLastEven(int64_t n) { return n < 1 ? -1 : ((n - 1) & ~int64_t{1}); }
inline int64_t RsLastOdd(int64_t n) { return n < 2 ? -1 : (((n - 1) & 1) ? n - 1 : n - 2); }

// The two source positions of one resampled site: m the nearest site of
// the phase at or below `pos`, m2 the next; both held to the dimension.
struct RsPair {
  int64_t m;
  int64_t m2;
};
// For a dimension of 20, position 7.3 gives the pair 6 and 8. The small offset keeps a position
// that rounding left just under an even site from dropping to the previous pair. At the last site
// both members are equal, which callers take as "leave the sample alone".
inline RsPair RsEvenPair(double pos, int64_t n) {
  const int64_t last = RsLastEven(n);
  if (last < 0) return {-1, -1};
  int64_t m = RavZFloorSat32(pos + 1e-10);
  m &= ~int64_t{1};
  m = std::clamp<int64_t>(m, 0, last);
  return {m, std::clamp<int64_t>(m + 2, 0, last)};
}
inline RsPair RsOddPair(double pos, int64_t n) {
  const int64_t last = RsLastOdd(n);
  if (last < 1) return {-1, -1};
  int64_t m = int64_t{RavZFloorSat32(pos + 1e-10)} - 1;
  if ((m & 1) == 0) --m;
  if (m < 0) m = 1;
  m = std::min(m, last);
  return {m, std::clamp<int64_t>(m + 2, 1, last)};
}
inline uint16_t RsMix(double t, double a, double b) { return RavZClampU16((1.0 - t) * a + t * b); }

// The colour differences of one line (red sites on even lines, blue sites
// on odd ones) and their roughness: the root mean square of the steps
// between consecutive differences (the first step 0).
double RsRoughness(const _RAVZPIXEL48* p, int32_t w, int32_t channel) {
  double sum = 0, prev = 0;
  int64_t n = 0;
  // Columns strictly between 3/8 and 5/8 of the width are left out, since a scale hardly shifts
  // samples near the centre and they would tell little. With the margin of 12 at each end, a line
  // narrower than 32 pixels has no column left and the result is -1.
  const int32_t lo = 3 * w / 8, hi = 5 * w / 8;
  for (int32_t i = 12; i <= w - 13; ++i) {
    if (i > lo && i < hi) continue;
    double d;
    if (i & 1)
      d = p[i].ch[1] - (static_cast<double>(p[i - 1].ch[channel]) + p[i + 1].ch[channel]) / 2.0;
    else
      d = (static_cast<double>(p[i - 1].ch[1]) + p[i + 1].ch[1]) / 2.0 - p[i].ch[channel];
    const double step = n == 0 ? 0.0 : d - prev;
    sum += step * step;
    prev = d;
    ++n;
  }
  return n == 0 ? -1.0 : std::sqrt(sum / static_cast<double>(n));
}

}  // namespace

// The deviation from 1 is whole up to a quarter of the dimension and shrinks to 70 % at the
// border, without a jump between. For s = 0.8 and n = 400 the factor is 1.25 up to |d| = 100 and
// 1.175 at |d| = 200.
double RavFDevelopRS::Factor(double d, double n, double s) {
  const double inv = 1.0 / s;
  const double quarter = n / 4.0;
  const double a = std::fabs(d);
  if (a <= quarter) return inv;
  return inv - (inv - 1.0) * 0.3 * (a - quarter) / quarter;
}

// The buffers must differ, or sites already written would feed later ones. For red with width 400
// and scale 0.8, column 100 reads from 200 - 100 * 1.25 = 75, the even mix of columns 74 and 76.
// The value goes into all three channels of the site.
void RavFDevelopRS::ResampleLine(const _RAVZPIXEL48* src, _RAVZPIXEL48* dst, int32_t width, double scale,
                                 bool red) {
  const double half = width / 2.0;
  const int32_t channel = red ? 2 : 0;
  for (int32_t i = red ? 0 : 1; i < width; i += 2) {
    const double d = i - half;
    const double x = half + d * Factor(d, width, scale);
    const RsPair p = red ? RsEvenPair(x, width) : RsOddPair(x, width);
    if (p.m == p.m2 || p.m < 0) continue;
    const double t = (x - static_cast<double>(p.m)) / 2.0;
    const uint16_t v = RsMix(t, src[p.m].ch[channel], src[p.m2].ch[channel]);
    dst[i].ch[0] = dst[i].ch[1] = dst[i].ch[2] = v;
  }
}

int16_t RavFDevelopRS::Init(int32_t* info) {
  if (info) {
    info[0] = 1;
    info[1] = static_cast<int32_t>(sizeof(_RavFDevelopRSParam));
  }
  RavFDevelopInitShared();
  return 0;
}

int16_t RavFDevelopRS::GetDefaultParam(void* param) {
  if (!param) return -1;
  _RavFDevelopRSParam p{};
  p.redScale = 1.0;
  p.blueScale = 1.0;
  std::memcpy(param, &p, sizeof p);
  return 0;
}

int16_t RavFDevelopRS::Open(const _RAVFIMAGEINFO* in, _RAVFIMAGEINFO* out, RavFGetLineFunc source,
                            const void* param) {
  if (const int16_t st = CheckDescriptor(in); st != 0) return st;
  if (param)
    std::memcpy(&m_param, param, sizeof m_param);
  else
    GetDefaultParam(&m_param);
  m_info = *in;
  if (out) *out = *in;
  m_chainSource = source;
  // A scale within 1e-10 of 1 switches its colour off, so those lines are copied without
  // interpolation.
  m_scaleRed = !RsIsOne(m_param.redScale);
  m_scaleBlue = !RsIsOne(m_param.blueScale);
  m_prepared = 0;
  m_row = 0;
  if (const int16_t st = AllocLines(in, &RavFDevelopRS::PrivateSource, 9); st != 0) return st;
  if (!m_work.AllocWithRetry(in->width, true, -1)) return -1;
  return 0;
}

int16_t RavFDevelopRS::Close() {
  m_work.Free();
  return RavFBuffer::Close();
}

int16_t RavFDevelopRS::End() {
  m_work.Free();
  return 0;
}

// Window callback: reads a raw line into the work buffer and writes the corrected one to the
// window. It uses the context that GetLine stored just before. m_prepared counts lines entering
// the window, not lines delivered, so the parity here must not come from m_row.
int16_t RavFDevelopRS::PrivateSource(void* self, void* line) {
  auto* s = static_cast<RavFDevelopRS*>(self);
  if (!s->m_chainSource || !s->m_work.GetData()) return -1;
  _RAVZPIXEL48* work = s->m_work.GetData();
  if (const int16_t st = s->m_chainSource(s->m_context, work); st != 0) return st;
  const int32_t w = s->m_info.width;
  auto* out = static_cast<_RAVZPIXEL48*>(line);
  std::memcpy(out, work, sizeof(_RAVZPIXEL48) * static_cast<size_t>(w));
  const bool even = (s->m_prepared & 1) == 0;
  ++s->m_prepared;
  if (even && s->m_scaleRed) ResampleLine(work, out, w, s->m_param.redScale, true);
  if (!even && s->m_scaleBlue) ResampleLine(work, out, w, s->m_param.blueScale, false);
  return 0;
}

int16_t RavFDevelopRS::GetLine(void* context, void* line) {
  m_context = context;
  unsigned char* lines[9];
  if (const int16_t st = GetSourceLines(this, lines); st != 0) return st;
  const int32_t b = m_row++;
  const int32_t w = m_info.width, h = m_info.height;
  auto* out = static_cast<_RAVZPIXEL48*>(line);
  std::memcpy(out, lines[4], sizeof(_RAVZPIXEL48) * static_cast<size_t>(w));
  const bool even = (b & 1) == 0;
  if (even ? !m_scaleRed : !m_scaleBlue) return 0;
  const double half = h / 2.0;
  const double d = b - half;
  const double y = half + d * Factor(d, h, even ? m_param.redScale : m_param.blueScale);
  const RsPair p = even ? RsEvenPair(y, h) : RsOddPair(y, h);
  if (p.m == p.m2 || p.m < 0) return 0;
  // Only nine pointers exist, covering rows b - 4 to b + 4, so a source row beyond them has to
  // fail before it is used as an index.
  if (p.m < b - 4 || p.m > b + 4 || p.m2 < b - 4 || p.m2 > b + 4) return -1;
  const auto* la = reinterpret_cast<const _RAVZPIXEL48*>(lines[p.m - b + 4]);
  const auto* lb = reinterpret_cast<const _RAVZPIXEL48*>(lines[p.m2 - b + 4]);
  const double t = (y - static_cast<double>(p.m)) / 2.0;
  const int32_t channel = even ? 2 : 0;
  for (int32_t i = even ? 0 : 1; i < w; i += 2) {
    const uint16_t v = RsMix(t, la[i].ch[channel], lb[i].ch[channel]);
    out[i].ch[0] = out[i].ch[1] = out[i].ch[2] = v;
  }
  return 0;
}

int16_t RavFDevelopRS::Analyze(const _RAVFIMAGEINFO* info, RavFGetLineFunc reader, void* readerContext,
                               void* param, int32_t /*reserved*/) {
  if (!info || !reader || !param) return -1;
  if (const int16_t st = CheckDescriptor(info); st != 0) return st;
  const int32_t w = info->width, h = info->height;
  if (w < 1 || h < 1) return -1;
  m_measured = 0;
  RavZBufferRAVZPIXEL48 lineBuf, trialBuf;
  _RAVZPIXEL48* src = lineBuf.AllocWithRetry(w, true, -1);
  _RAVZPIXEL48* trial = trialBuf.AllocWithRetry(w, true, -1);
  if (!src || !trial) return -1;
  double sums[2] = {0, 0};
  int32_t counts[2] = {0, 0};
  const int32_t mid = h / 2;
  for (int32_t b = 0; b < h; ++b) {
    if (const int16_t st = reader(readerContext, src); st != 0) return st;
    // Lines outside the middle band are still read, because the reader delivers them in sequence.
    if (b < mid - 200 || b > mid + 200) continue;
    const bool red = (b & 1) == 0;
    double best = std::numeric_limits<double>::infinity(), bestScale = 1.0;
    bool any = false;
    double s = 0.998;
    for (int32_t k = 0; k < 41; ++k, s += 0.0001) {
      // Each trial starts from a fresh copy, since ResampleLine leaves some sites unwritten and
      // they would otherwise keep values from the previous scale.
      std::memcpy(trial, src, sizeof(_RAVZPIXEL48) * static_cast<size_t>(w));
      ResampleLine(src, trial, w, s, red);
      const double r = RsRoughness(trial, w, red ? 2 : 0);
      if (r < 0) break;  // no column to measure on this line
      any = true;
      if (r < best) {
        best = r;
        bestScale = s;
      }
    }
    if (!any) continue;
    sums[red ? 0 : 1] += bestScale;
    ++counts[red ? 0 : 1];
    ++m_measured;
  }
  auto* p = static_cast<_RavFDevelopRSParam*>(param);
  // A mean winner of 0.999 is stored as 0.9995. If no line of a parity was measured, the caller's
  // scale stays as it was.
  if (counts[0] > 0) p->redScale = (sums[0] / counts[0] + 1.0) / 2.0;
  if (counts[1] > 0) p->blueScale = (sums[1] / counts[1] + 1.0) / 2.0;
  return 0;
}
