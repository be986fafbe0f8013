/*
 * Sharpens an image line by line from a local detail value per pixel, in two chained line stages.
 * Pulling a line from RavFSmartSharp::GetLine makes its line buffer fetch intermediate lines
 * through PullPreprocessed, which in turn drives the preprocess stage over five source lines.
 * Correction maps each detail to a signed amount that is added to the pixel. The caller's context
 * has to cross the inner buffer, so it is parked in m_context for the length of one call, and one
 * object therefore serves one GetLine at a time.
 */
#include "fastdevelop/RavFSmartSharp.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

void RavFDevelopInitShared();

namespace {

// The curve's parameters are any 32-bit values: its products and the
// coupling's sums can pass 64 bits, their quotients never do.
__extension__ typedef __int128 SsWide;
// Widens before multiplying, and the quotient is cut toward zero: -22 * 128 / 256 gives -11, -3 *
// 128 / 256 gives -1.
inline int64_t SsMulDiv(int64_t a, int64_t b, int64_t d) { return static_cast<int64_t>(SsWide{a} * b / d); }

// Channel use of the intermediate pixel: 0..3 the values, 4..6 the details
// of channels 0..2, 7 the detail of channel 3 (layout 5).
inline bool SsLumaMode(const _RAVFIMAGEINFO& info) { return info.pixelFormat == 64 && info.channelLayout == 5; }

// The second largest and second smallest of eight values: the most extreme
// (the first one found on ties) is left out.
inline void SsSecondExtremes(const int32_t* v, int32_t* secondLargest, int32_t* secondSmallest) {
  // Only one index is left out on each side, so a duplicated extreme survives as the second one:
  // for 9, 9, 1, 2, 3, 4, 5, 6 the results are 9 and 2. With eight equal values both indices stay
  // 0 and the other seven still supply the value.
  int32_t iMax = 0, iMin = 0;
  for (int32_t k = 1; k < 8; ++k) {
    if (v[k] > v[iMax]) iMax = k;
    if (v[k] < v[iMin]) iMin = k;
  }
  int32_t hi = INT32_MIN, lo = INT32_MAX;
  for (int32_t k = 0; k < 8; ++k) {
    if (k != iMax) hi = std::max(hi, v[k]);
    if (k != iMin) lo = std::min(lo, v[k]);
  }
  *secondLargest = hi;
  *secondSmallest = lo;
}

}  // namespace

// ---------------------------------------------------------------- preprocess

int16_t RavFSmartSharpPreprocess::Init(int32_t* info) {
  if (info) {
    info[0] = 0;
    info[1] = static_cast<int32_t>(sizeof(_RavFSmartSharpParam));
  }
  RavFDevelopInitShared();
  return 0;
}

int16_t RavFSmartSharpPreprocess::End() {
  Close();
  return 0;
}

int16_t RavFSmartSharpPreprocess::Open(const _RAVFIMAGEINFO* in, _RAVFIMAGEINFO* out, RavFGetLineFunc source,
                                       const void*) {
  if (!in) return -1;
  if (const int16_t st = CheckPixelFormat(in->pixelFormat); st != 0) return st;
  m_info = *in;
  if (out) *out = *in;
  return AllocLines(in, source, 5);
}

int16_t RavFSmartSharpPreprocess::GetLine(void* context, void* line) {
  unsigned char* raw[5];
  if (const int16_t st = GetSourceLines(context, raw); st != 0) return st;
  const int32_t w = m_info.width;
  const int32_t stride = m_info.pixelFormat == 64 ? 4 : 3;
  const bool luma = SsLumaMode(m_info);
  const uint16_t* rows[5];
  for (int32_t r = 0; r < 5; ++r) rows[r] = reinterpret_cast<const uint16_t*>(raw[r]);
  auto* out = static_cast<uint16_t*>(line);
  // Channels with a detail and where it goes.
  const int32_t first = luma ? 3 : 0, last = luma ? 3 : 2;
  auto column = [&](int32_t x, int32_t ch) {
    int32_t s = 0;
    for (int32_t r = 0; r < 5; ++r) s += rows[r][static_cast<size_t>(x) * stride + ch];
    return s;
  };
  int32_t sums[4] = {0, 0, 0, 0};
  // The window at x = 0 covers columns -2 to 2; the two left of the line repeat column 0, hence
  // its weight of 3. The min calls do the same on the right for lines narrower than three pixels.
  for (int32_t ch = first; ch <= last; ++ch)
    sums[ch] = 3 * column(0, ch) + column(std::min(1, w - 1), ch) + column(std::min(2, w - 1), ch);
  for (int32_t x = 0; x < w; ++x) {
    // Slides the window by one column with the same edge repetition as the start value: moving to
    // x = 1 adds column 3 and drops one of the three copies of column 0.
    if (x > 0)
      for (int32_t ch = first; ch <= last; ++ch)
        sums[ch] += column(std::min(x + 2, w - 1), ch) - column(std::max(x - 3, 0), ch);
    const uint16_t* p = rows[2] + static_cast<size_t>(x) * stride;
    uint16_t* o = out + static_cast<size_t>(x) * 8;
    o[0] = p[0];
    o[1] = p[1];
    o[2] = p[2];
    o[3] = stride == 4 ? p[3] : 4087;
    o[4] = o[5] = o[6] = o[7] = 0;
    for (int32_t ch = first; ch <= last; ++ch) {
      const int32_t P = p[ch];
      // The sum includes the pixel itself, so it is taken out before dividing by the 24 others. A
      // pixel of 1000 among neighbours of 760 has a sum of 19240 and a detail of 1000 - 18240 / 24
      // = 240.
      const int32_t detail = P - (sums[ch] - P) / 24;
      // Negative details are stored as their 16-bit two's complement pattern; the second stage
      // must read them back through int16_t.
      o[luma ? 7 : 4 + ch] = static_cast<uint16_t>(detail);
    }
  }
  return 0;
}

// ---------------------------------------------------------------- SmartSharp

int16_t RavFSmartSharp::Init(int32_t* info) {
  if (info) {
    info[0] = 0;
    info[1] = static_cast<int32_t>(sizeof(_RavFSmartSharpParam));
  }
  return m_pre.Init(nullptr);
}

int16_t RavFSmartSharp::GetDefaultParam(void* param) {
  if (param) *static_cast<_RavFSmartSharpParam*>(param) = {0, 3, 32, 112, 128, 64, 200, -1, 0};
  return 0;
}

int16_t RavFSmartSharp::Open(const _RAVFIMAGEINFO* in, _RAVFIMAGEINFO* out, RavFGetLineFunc source,
                             const void* param) {
  if (!in) return -1;
  if (const int16_t st = CheckPixelFormat(in->pixelFormat); st != 0) return st;
  if (param)
    std::memcpy(&m_param, param, sizeof m_param);
  else
    GetDefaultParam(&m_param);
  // The upper bound keeps the weight 768 - 3 * F in GetLine from going negative.
  m_param.coupling = std::clamp(m_param.coupling, 0, 256);
  m_info = *in;
  if (out) *out = *in;
  // The first stage reads the real source; this object's own buffer, allocated below for the wider
  // intermediate pixels, reads the first stage.
  if (const int16_t st = m_pre.Open(in, nullptr, source, nullptr); st != 0) return st;
  _RAVFIMAGEINFO mid = *in;
  mid.pixelFormat = kRavFPixelFormatSmartSharp;
  return AllocLines(&mid, &RavFSmartSharp::PullPreprocessed, 3);
}

int16_t RavFSmartSharp::Close() {
  m_pre.Close();
  return RavFBuffer::Close();
}

int16_t RavFSmartSharp::End() {
  m_pre.End();
  RavFBuffer::Close();
  return 0;
}

int16_t RavFSmartSharp::PullPreprocessed(void* self, void* line) {
  auto* s = static_cast<RavFSmartSharp*>(self);
  return s->m_pre.GetLine(s->m_context, line);
}

int64_t RavFSmartSharp::Correction(int32_t detail, int32_t secondLargest, int32_t secondSmallest,
                                   const _RavFSmartSharpParam& prm) {
  const int64_t T1 = prm.noiseLevel, T2 = prm.edgeLevel, L = prm.impulseRange;
  int64_t v = detail;
  int64_t m = std::abs(v);
  // The impulse test applies only above the noise level. With L = 200 and a second largest
  // neighbour of 50, a detail of 220 is cut to 50, while 400 becomes 2 * 50 + 200 - 400 = -100.
  // Both formulas give 250 -> 50 where they meet, so the response has no jump there.
  if (m > T1) {
    if (v > 0) {
      const int64_t t = secondLargest;
      if (v > t) v = v - t < L ? t : std::max(2 * t + L - v, -v);
    } else {
      const int64_t t = secondSmallest;
      if (v < t) v = t - v < L ? t : std::min(2 * t - L - v, -v);
    }
    // m becomes the size measured in the original direction, so it is negative once the impulse
    // test has turned the sign.
    m = detail > 0 ? v : -v;
  }
  // A turned detail is already the correction and skips the curve: the -100 above darkens the
  // pixel by 100.
  if (m <= 0) return v;
  const int64_t G = (v < 0 && prm.negativeGain >= 0) ? prm.negativeGain : prm.gain;
  int64_t a;
  if (m <= T1) {
    // m - T1 is zero or negative here, so the correction opposes the detail. With T1 = 32 and a
    // slope of 128, a detail of 20 gives -6; 10 gives -11, which the clamp limits to -10 so that
    // the detail is at most cancelled.
    a = SsMulDiv(m - T1, prm.noiseSlope, 256);
    if (v < 0) a = -a;
    a = std::clamp(a, -m, m);
  } else if (m <= T2) {
    a = SsMulDiv(m - T1, G, 256);
    if (v < 0) a = -a;
  } else {
    // B is the middle band's value at T2, which makes the edge line start where that band ends.
    // With G = 128, T1 = 32, T2 = 112 and a slope of 64, a detail of 240 gives 40 + 32 = 72.
    const int64_t B = SsMulDiv(G, T2 - T1, 256);
    a = SsMulDiv(m - T2, prm.edgeSlope, 256) + B;
    if (a <= 0) a = 0;
    if (v < 0) a = -a;
  }
  return a;
}

int16_t RavFSmartSharp::GetLine(void* context, void* line) {
  // GetSourceLines is given this object as its context, because PullPreprocessed needs it; the
  // caller's own context reaches the first stage through the member.
  m_context = context;
  unsigned char* raw[3];
  const int16_t st = GetSourceLines(this, raw);
  m_context = nullptr;
  if (st != 0) return st;
  const int32_t w = m_info.width;
  const int32_t stride = m_info.pixelFormat == 64 ? 4 : 3;
  const bool luma = SsLumaMode(m_info);
  const uint16_t* rows[3];
  for (int32_t r = 0; r < 3; ++r) rows[r] = reinterpret_cast<const uint16_t*>(raw[r]);
  auto* out = static_cast<uint16_t*>(line);
  const int32_t first = luma ? 3 : 0, last = luma ? 3 : 2;
  for (int32_t x = 0; x < w; ++x) {
    // At the line ends the pixel's own detail joins the neighbours. On a wider line it appears
    // there once, so a lone peak is still dropped as the most extreme value.
    const int32_t xl = std::max(x - 1, 0), xr = std::min(x + 1, w - 1);
    const uint16_t* c = rows[1] + static_cast<size_t>(x) * 8;
    uint16_t* o = out + static_cast<size_t>(x) * stride;
    // Copies all channels first, so that those without a correction pass through unchanged.
    for (int32_t ch = 0; ch < stride; ++ch) o[ch] = c[ch];
    int64_t a[4] = {0, 0, 0, 0};
    for (int32_t ch = first; ch <= last; ++ch) {
      const int32_t dch = luma ? 7 : 4 + ch;
      auto det = [&](int32_t r, int32_t x2) {
        return int32_t{static_cast<int16_t>(rows[r][static_cast<size_t>(x2) * 8 + dch])};
      };
      // Upper line left, centre, right; current left, right; lower line.
      const int32_t nb[8] = {det(0, xl), det(0, x), det(0, xr), det(1, xl),
                             det(1, xr), det(2, xl), det(2, x), det(2, xr)};
      int32_t hi, lo;
      SsSecondExtremes(nb, &hi, &lo);
      a[ch] = Correction(det(1, x), hi, lo, m_param);
    }
    if (!luma && m_param.coupling > 0) {
      const int64_t F = m_param.coupling;
      // The sum is taken before the loop overwrites a[]. For corrections 30, 0, 0 and F = 128 the
      // results are 20, 5, 5; F = 256 gives all three channels the same mean.
      const SsWide sum = SsWide{a[0]} + a[1] + a[2];
      for (int32_t ch = 0; ch < 3; ++ch) a[ch] = static_cast<int64_t>((SsWide{a[ch]} * (768 - 3 * F) + F * sum) / 768);
    }
    for (int32_t ch = first; ch <= last; ++ch)
      o[ch] = static_cast<uint16_t>(std::clamp<int64_t>(int64_t{c[ch]} + a[ch], 0, 65535));
  }
  return 0;
}
