// The chromaticity diagram generator.
#include "RavE/inputs/RavEISGenerateColorCircle.h"

#include <algorithm>
#include <cmath>

#include "RavZ/color/RavZColorCIE.h"

namespace {

// The ground's default factor: the D65 chromaticity vector times 0.15.
constexpr double kRavEColorCircleBackgroundFactor = 0.05;
// The L*u*v* plane spans u*, v* of -300 .. 300.
constexpr double kRavEColorCircleChromaSpan = 300.0;
constexpr double kRavEColorCircleTiny = 1e-10;

}  // namespace

RavEISGenerateColorCircle::RavEISGenerateColorCircle() { SetBackground(nullptr, kRavEColorCircleBackgroundFactor); }

RavEISGenerateColorCircle::~RavEISGenerateColorCircle() = default;

void RavEISGenerateColorCircle::SetBackground(const RavZVector3* xyz, double f) {
  if (xyz) {
    m_background = *xyz;
    return;
  }
  RavZVector2 primaries[3];
  RavZVector2 white;
  RavZColorCIE::GetSRGBPrimaries(primaries, &white);
  // The vector's components sum to 1, so after scaling they sum to 3 f and average f, 0.05 by
  // default.
  m_background = RavZVector3(white.x, white.y, 1 - white.x - white.y) * (3 * f);
}

void RavEISGenerateColorCircle::GetImageRect(RavZRect* out) {
  if (!out) return;
  // The side is odd so that one pixel lies exactly at the centre. The default radius 256 gives
  // 513, and with both margins an image of 545 x 545.
  const int64_t d = 2 * int64_t{m_radius} + 1;
  const int64_t width = int64_t{m_left} + m_right + d;
  const int64_t height = int64_t{m_top} + m_bottom + d;
  if (m_radius < 1 || width <= 0 || height <= 0 || width > INT32_MAX || height > INT32_MAX) {
    out->Set(0, 0, 0, 0);
    return;
  }
  out->Set(0, 0, static_cast<int32_t>(width), static_cast<int32_t>(height));
}

int16_t RavEISGenerateColorCircle::PrepareGenerate() {
  m_backgroundPixel = XYZToPixel(m_background);
  return 0;
}

// i and j count from the square's upper left corner. The L*u*v* plane may write xyz and still
// return false, so xyz counts only when the result is true.
bool RavEISGenerateColorCircle::DiagramColor(int32_t i, int32_t j, RavZVector3* xyz) const {
  const double d = 2.0 * m_radius + 1;
  const double a = i / d;
  // Flips the vertical axis: with d = 513, b falls from 1 at j = 0 to 1 / 513 at j = 512.
  const double b = (d - j) / d;
  RavZVector2 xy(a, b);
  switch (m_mode) {
    case 0:
      break;
    case 1: {
      const double den = a - 4 * b + 2;
      // The denominator does reach zero inside the square: with radius 256, i = 2 and j = 256 give
      // (2 - 1028 + 1026) / 513.
      if (std::fabs(den) < kRavEColorCircleTiny) return false;
      // Inverts the CIE 1960 formulas with numerator and denominator halved: a = 0.2 and b = 0.3
      // give den = 1 and xy (0.3, 0.3).
      xy = RavZVector2(1.5 * a / den, b / den);
      break;
    }
    case 2:
      if (RavZColorCIE::UVToXY(&xy, RavZVector2(a, b)) != 0) return false;
      break;
    default: {
      // The centre i = m_radius gives u* = 0 and the edges give -300 and 300. v* follows j the
      // same way, so it grows down the image.
      const double us = (i - m_radius) * kRavEColorCircleChromaSpan / m_radius;
      const double vs = (j - m_radius) * kRavEColorCircleChromaSpan / m_radius;
      if (RavZColorCIE::LuvToXYZ(xyz, RavZVector3(m_planeLightness, us, vs), m_whiteXYZ) != 0) return false;
      return xyz->x >= 0 && xyz->y >= 0 && xyz->z >= 0;
    }
  }
  // Makes X + Y + Z equal 1, so a pixel's luminance is its y and is not constant over the diagram.
  const double z = 1 - xy.x - xy.y;
  // The negated form also rejects NaN coordinates.
  if (!(xy.x >= 0 && xy.y >= 0 && z >= 0)) return false;
  *xyz = RavZVector3(xy.x, xy.y, z);
  return true;
}

int16_t RavEISGenerateColorCircle::GenerateLine(void* line, int32_t x0, int32_t row, int32_t count) {
  if (GetPixelFormat() != RAVE_PIXEL_RGB48 || !line || count < 0) return -1;
  auto* px = static_cast<_RAVZPIXEL48*>(line);
  std::fill(px, px + count, m_backgroundPixel);
  const int64_t d = 2 * int64_t{m_radius} + 1;
  const int64_t j = int64_t{row} - m_top;
  // This check and the one on i keep both values below d before they are narrowed to int32_t.
  if (m_radius < 1 || j < 0 || j >= d) return 0;
  for (int32_t k = 0; k < count; ++k) {
    const int64_t i = int64_t{x0} + k - m_left;
    if (i < 0 || i >= d) continue;
    RavZVector3 xyz;
    if (DiagramColor(static_cast<int32_t>(i), static_cast<int32_t>(j), &xyz)) px[k] = XYZToPixel(xyz);
  }
  return 0;
}

int16_t RavEISGenerateColorCircle::GetCacheManKey(RavZCacheManKey* key, RavZCacheManKey* key2, RavZRect* rect) {
  return AnswerSettingsKey(key, key2, rect, [this](RavZCacheManKey& k) {
    k.AddVector3(m_background);
    k.AddInt32(static_cast<uint32_t>(m_radius));
    k.AddInt32(static_cast<uint32_t>(static_cast<int32_t>(m_planeLightness)));
    for (int32_t v : {m_left, m_top, m_right, m_bottom, m_mode}) k.AddInt32(static_cast<uint32_t>(v));
  });
}
