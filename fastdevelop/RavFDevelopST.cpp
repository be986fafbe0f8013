/*
 * Multiplies each colour channel by a gain that depends on the distance from a centre point, which
 * evens out brightness that changes toward the corners. Opening turns the gain points of each
 * colour into a curve over squared pixel distance, and each line is then corrected in place as it
 * is read. The analysis pass produces such points from an image by comparing the mean of each ring
 * with that of the centre.
 */
#include "fastdevelop/RavFDevelopST.h"

#include <cmath>
#include <cstring>
#include <vector>

#include "RavZ/foundation/RavZBufferAligned.h"
#include "RavZ/foundation/RavZMath.h"
#include "RavZ/foundation/RavZPixel48.h"

void RavFDevelopInitShared();

namespace {

// Open tests only centreX against this value; when it is unset, centreY is ignored too and the
// middle of the reference frame is used.
constexpr double kStCentreUnset = -100000.0;
constexpr int32_t kStBins = 64;  // 32 rings reach the corners; the rest is headroom

// Own channel of a site: 2 red (even row, even column), 0 blue (odd, odd),
// 1 green.
inline int32_t StOwnChannel(int32_t y, int32_t x) {
  constexpr int32_t kChannels[4] = {2, 1, 1, 0};
  return kChannels[((y & 1) << 1) | (x & 1)];
}

}  // namespace

int16_t RavFDevelopST::Init(int32_t* info) {
  if (info) {
    info[0] = 1;
    info[1] = static_cast<int32_t>(sizeof(_RavFDevelopSTParam));
  }
  RavFDevelopInitShared();
  return 0;
}

int16_t RavFDevelopST::GetDefaultParam(void* param) {
  if (!param) return -1;
  auto* p = static_cast<_RavFDevelopSTParam*>(param);
  // Zero counts leave every curve inactive, so with the defaults lines pass through unchanged.
  std::memset(p, 0, sizeof *p);
  p->centreX = kStCentreUnset;
  p->centreY = kStCentreUnset;
  return 0;
}

int16_t RavFDevelopST::Open(const _RAVFIMAGEINFO* in, _RAVFIMAGEINFO* out, RavFGetLineFunc source,
                            const void* param) {
  if (const int16_t st = CheckDescriptor(in); st != 0) return st;
  _RavFDevelopSTParam p;
  if (param)
    std::memcpy(&p, param, sizeof p);
  else
    GetDefaultParam(&p);
  // The points are later copied to a fixed array of kMaxPoints, so larger counts are refused here,
  // before any member changes.
  for (int32_t c = 0; c < 3; ++c)
    if (p.count[c] > kMaxPoints) return -1;
  m_param = p;
  m_info = *in;
  if (out) *out = *in;
  m_source = source;
  m_row = 0;
  const double halfW = in->refWidth / 2.0, halfH = in->refHeight / 2.0;
  if (p.centreX <= kStCentreUnset) {
    m_cx = halfW;
    m_cy = halfH;
  } else {
    m_cx = p.centreX;
    m_cy = p.centreY;
  }
  const double h2 = halfW * halfW + halfH * halfH;  // H^2
  for (int32_t c = 0; c < 3; ++c) {
    m_active[c] = false;
    m_curves[c].Clear();
    const int32_t n = p.count[c];
    // One point or none makes no curve, and the colour is left untouched.
    if (n <= 1) continue;
    _RAVZVECTOR2 pts[kMaxPoints];
    for (int32_t i = 0; i < n; ++i) {
      const double rho = p.points[c][i].rho;
      // Radii are stored as fractions of the half diagonal H. Squaring them here spares GetLine a
      // square root per pixel. For an 8 x 6 frame H^2 is 16 + 9 = 25, so rho 0.6 becomes 9, a
      // distance of 3 pixels.
      pts[i].x = rho * rho * h2;
      pts[i].y = p.points[c][i].gain;
    }
    if (m_curves[c].SetPoints(pts, n, true) != 0) return -1;
    m_active[c] = true;
  }
  return 0;
}

int16_t RavFDevelopST::GetLine(void* context, void* line) {
  if (!m_source) return -1;
  if (const int16_t st = m_source(context, line); st != 0) return st;
  // Adding the image's own offset puts the row in the same coordinates as the centre. The row
  // counter moves only after a successful read, so lines must be fetched in order.
  const double dy = static_cast<double>(m_info.y) + m_row - m_cy;
  ++m_row;
  if (!m_active[0] && !m_active[1] && !m_active[2]) return 0;
  auto* px = static_cast<_RAVZPIXEL48*>(line);
  const double dy2 = dy * dy;
  for (int32_t i = 0; i < m_info.width; ++i) {
    const double dx = static_cast<double>(m_info.x) + i - m_cx;
    const double r2 = dx * dx + dy2;
    for (int32_t c = 0; c < 3; ++c) {
      if (!m_active[c]) continue;
      px[i].ch[c] = RavZClampU16(m_curves[c].EvaluateLinear(r2, false) * px[i].ch[c]);
    }
  }
  return 0;
}

int16_t RavFDevelopST::Analyze(const _RAVFIMAGEINFO* info, RavFGetLineFunc reader, void* readerContext,
                               void* param, int32_t /*reserved*/) {
  if (!info || !reader || !param) return -1;
  if (const int16_t st = CheckDescriptor(info); st != 0) return st;
  if (info->width < 1 || info->height < 1) return -1;
  RavZBufferRAVZPIXEL48 work;
  const _RAVZPIXEL48* line = work.AllocWithRetry(info->width, true, -1);
  if (!line) return -1;
  const double halfW = info->width / 2.0, halfH = info->height / 2.0;
  const double h = std::sqrt(halfW * halfW + halfH * halfH);
  // Per colour (channel index) and ring: sums of rho and values, count.
  std::vector<double> rhoSum(3 * kStBins, 0.0), valueSum(3 * kStBins, 0.0);
  std::vector<int64_t> counts(3 * kStBins, 0);
  for (int32_t y = 0; y < info->height; ++y) {
    if (const int16_t st = reader(readerContext, work.GetData()); st != 0) return st;
    const double dy = y - halfH;
    for (int32_t x = 0; x < info->width; ++x) {
      const double dx = x - halfW;
      const double rho = h > 0 ? std::sqrt(dx * dx + dy * dy) / h : 0.0;
      // Rounds to the nearest of 32 rings: the centre gives ring 0, rho 0.5 gives floor(16.0) = 16
      // and a corner gives 31. The radius is measured from the middle of the image passed in,
      // without its offset or reference size.
      const int32_t bin = std::min(RavZFloorSat32(31.0 * rho + 0.5), kStBins - 1);
      const int32_t c = StOwnChannel(y, x);
      const size_t k = static_cast<size_t>(c * kStBins + bin);
      rhoSum[k] += rho;
      valueSum[k] += line[x].ch[c];
      ++counts[k];
    }
  }
  auto* p = static_cast<_RavFDevelopSTParam*>(param);
  for (int32_t c = 0; c < 3; ++c) {
    int32_t last = -1;
    for (int32_t b = 0; b < kStBins; ++b)
      if (counts[static_cast<size_t>(c * kStBins + b)] > 0) last = b;
    // A ring that has no pixels or a mean of 0 gives no point; without a
    // usable centre ring there is nothing to relate the others to.
    const size_t k0 = static_cast<size_t>(c * kStBins);
    // If the centre ring is empty or black, the mean stays 0 and the colour gets a count of 0,
    // which Open treats as no correction.
    const double mean0 = counts[k0] > 0 ? valueSum[k0] / static_cast<double>(counts[k0]) : 0.0;
    int32_t n = 0;
    if (mean0 > 0) {
      for (int32_t b = 0; b <= last; ++b) {
        const size_t k = k0 + static_cast<size_t>(b);
        if (counts[k] == 0 || valueSum[k] <= 0) continue;
        const double cnt = static_cast<double>(counts[k]);
        p->points[c][n].rho = rhoSum[k] / cnt;
        // A centre mean of 1000 and a ring mean of 800 give a gain of 1.25. Skipped rings leave no
        // hole because n advances only when a point is stored, and rho still rises from point to
        // point.
        p->points[c][n].gain = b == 0 ? 1.0 : mean0 / (valueSum[k] / cnt);
        ++n;
      }
    }
    p->count[c] = n;
  }
  return 0;
}
