// The colour chart generator: layout, patch pixels and the ramps.
#include "RavE/inputs/RavEISGenerateColorBar.h"

#include <algorithm>
#include <cmath>

#include "RavZ/color/RavZColorCIE.h"
#include "RavZ/foundation/RavZMath.h"

namespace {

// The chart's patches in XYZ, in chart order (dark skin ... black).
constexpr double kRavEColorBarTable[RavEISGenerateColorBar::kTablePatches][3] = {
    {0.03269, 0.028912, 0.018042},   {0.113628, 0.10603, 0.077293},  {0.053211, 0.056855, 0.102928},
    {0.03012, 0.038692, 0.019944},   {0.076972, 0.072651, 0.135081}, {0.093203, 0.127325, 0.13323},
    {0.108656, 0.087386, 0.017602},  {0.03998, 0.035034, 0.110963},  {0.084801, 0.057292, 0.040979},
    {0.025867, 0.019437, 0.043778},  {0.098924, 0.130096, 0.033353}, {0.137619, 0.128515, 0.025103},
    {0.025066, 0.018565, 0.08941},   {0.04321, 0.070235, 0.028367},  {0.060119, 0.035237, 0.015493},
    {0.167007, 0.177707, 0.028466},  {0.087656, 0.057416, 0.090246}, {0.043136, 0.059199, 0.117801},
    {0.25071, 0.264376, 0.284367},   {0.165519, 0.173975, 0.188969}, {0.101476, 0.106727, 0.116378},
    {0.05754, 0.060505, 0.066021},   {0.026156, 0.027589, 0.030514}, {0.009495, 0.009997, 0.011371},
};
// Loaded patches are scaled so that the white patch (19, Y 0.264376 in the
// table) gets this fraction of the white's Y.
constexpr double kRavEColorBarWhitePatchY = 0.8872359809;
// Must stay equal to the Y of the table's white patch, since SetPatches divides by it. With a
// white of Y 1 the scale is 0.88724 / 0.264376, about 3.356.
constexpr double kRavEColorBarTableWhiteY = 0.264376;
// The background's default luminance.
constexpr double kRavEColorBarBackgroundY = 0.05;
// Lightness of the inverse CIE curve: above the knee the cube, below it the
// linear part.
constexpr double kRavEColorBarLightnessKnee = 7.9995919930638095;
// Slope of the linear part. At the knee, 7.99959 / 903.296 and ((7.99959 + 16) / 116) cubed both
// give about 0.008856, so the ramp has no step there.
constexpr double kRavEColorBarKappa = 903.296295513077;
// Saturation ramps run from grey (0) to 1.2 times the patch's saturation.
constexpr double kRavEColorBarSaturationSpan = 1.2;

// The result is not held to m_channelMax: a lightness ramp whose largest channel is 8190 passes
// 4095 once f exceeds 0.5, at a lightness of about 76.
_RAVZPIXEL48 ColorBarScaled(const _RAVZPIXEL48& p, double f) {
  _RAVZPIXEL48 out;
  for (int c = 0; c < 3; ++c) out.ch[c] = RavZRoundU16(f * p.ch[c]);
  return out;
}

}  // namespace

// The table patches are scaled by m_whiteXYZ, which the base constructor has already set. A later
// SetColorSpace does not rescale them; SetPatches has to be called again for that.
RavEISGenerateColorBar::RavEISGenerateColorBar() {
  SetBackground(nullptr, kRavEColorBarBackgroundY);
  SetPatches(nullptr, kTablePatches);
}

RavEISGenerateColorBar::~RavEISGenerateColorBar() = default;

RavZVector3 RavEISGenerateColorBar::TablePatch(int32_t k) {
  if (k < 0 || k >= kTablePatches) return RavZVector3(0, 0, 0);
  return RavZVector3(kRavEColorBarTable[k][0], kRavEColorBarTable[k][1], kRavEColorBarTable[k][2]);
}

// The luminance counts only when xyz is null, and it then scales the default white, not the white
// given to SetColorSpace.
void RavEISGenerateColorBar::SetBackground(const RavZVector3* xyz, double luminance) {
  m_background = xyz ? *xyz : DefaultWhite(luminance);
}

void RavEISGenerateColorBar::SetPatches(const RavZVector3* patches, int32_t count) {
  const int32_t n = std::clamp(count, 0, kTablePatches);
  m_patches.clear();
  const double s = kRavEColorBarWhitePatchY * m_whiteXYZ.y / kRavEColorBarTableWhiteY;
  // Only table patches are scaled; a caller's list is taken as it is and must hold at least n
  // entries. A count of 30 reads 24 of them.
  for (int32_t k = 0; k < n; ++k) m_patches.push_back(patches ? patches[k] : TablePatch(k) * s);
}

void RavEISGenerateColorBar::SetLayout(int32_t left, int32_t top, int32_t right, int32_t bottom, int32_t gap,
                                       int32_t patchWidth, int32_t patchHeight, int32_t columns) {
  m_left = left;
  m_top = top;
  m_right = right;
  m_bottom = bottom;
  m_gap = gap;
  m_patchWidth = patchWidth;
  m_patchHeight = patchHeight;
  m_columns = columns;
}

void RavEISGenerateColorBar::GetImageRect(RavZRect* out) {
  if (!out) return;
  out->Set(0, 0, 0, 0);
  // A layout that cannot be drawn (no column, empty patches, negative gaps
  // or margins) has no image, so every pass over it fails.
  if (m_columns < 1 || m_patchWidth < 1 || m_patchHeight < 1 || m_gap < 0 || m_left < 0 || m_top < 0 ||
      m_right < 0 || m_bottom < 0)
    return;
  const int64_t n = static_cast<int64_t>(m_patches.size());
  // Rounds up so that a partly filled last row counts: 20 patches in 6 columns give 25 / 6 = 4
  // rows.
  const int64_t rows = (n + m_columns - 1) / m_columns;
  // The last column has no gap after it, hence the single gap taken off. The default layout gives
  // 6 * 296 - 40 + 88 = 1824 wide and 4 * 296 - 40 + 144 = 1288 high. The sums are 64-bit so that
  // an oversized layout reaches the range check below instead of wrapping.
  const int64_t width = int64_t{m_columns} * (int64_t{m_gap} + m_patchWidth) - m_gap + m_left + m_right;
  const int64_t height = rows * (int64_t{m_gap} + m_patchHeight) - m_gap + m_top + m_bottom;
  if (width <= 0 || height <= 0 || width > INT32_MAX || height > INT32_MAX) return;
  out->Set(0, 0, static_cast<int32_t>(width), static_cast<int32_t>(height));
}

int16_t RavEISGenerateColorBar::PrepareGenerate() {
  // An empty chart can still have a non-empty rectangle (the default margins leave 144 - 40 = 104
  // rows), so the pass has to be refused here.
  if (m_patches.empty()) return -1;
  m_patchPixels.assign(m_patches.size(), _RAVZPIXEL48{});
  m_backgroundPixel = XYZToPixel(m_background);
  for (size_t k = 0; k < m_patches.size(); ++k) {
    if (m_mode != 1) {
      m_patchPixels[k] = XYZToPixel(m_patches[k]);
      continue;
    }
    // The lightness ramp starts from the patch made bright: its largest
    // component brought to 2.  A patch without a positive component stays
    // black.
    const RavZVector3 rgb = XYZToRGB(m_patches[k]);
    const double m = std::max({rgb.x, rgb.y, rgb.z});
    // The negated comparison also rejects a NaN. Skipping leaves the zero pixel that assign
    // stored.
    if (!(m > 0) || !std::isfinite(m)) continue;
    _RAVZPIXEL48& p = m_patchPixels[k];
    // rgb.x goes to ch[2] and rgb.z to ch[0], the same order as XYZToPixel. With maxima of 4095,
    // an rgb of (0.4, 0.2, 0.2) becomes 8190, 4095 and 4095 in ch[2], ch[1] and ch[0].
    p.ch[2] = RavZRoundU16(m_channelMax.ch[2] * rgb.x * 2 / m);
    p.ch[1] = RavZRoundU16(m_channelMax.ch[1] * rgb.y * 2 / m);
    p.ch[0] = RavZRoundU16(m_channelMax.ch[0] * rgb.z * 2 / m);
  }
  m_whiteLuv = RavZVector3(100, 0, 0);
  // RampPixel needs only the lightness of this result, as the end of the ramps of modes 3 and 5.
  // L* is defined alike in L*u*v* and L*a*b*, so one value serves both.
  RavZColorCIE::XYZToLuv(&m_whiteLuv, m_whiteXYZ, m_whiteXYZ);
  return 0;
}

// Needs the pixels PrepareGenerate made, and k must be valid in both m_patchPixels and m_patches,
// so the patch list must not shrink during a pass.
_RAVZPIXEL48 RavEISGenerateColorBar::RampPixel(int32_t k, int32_t u) const {
  const _RAVZPIXEL48& p = m_patchPixels[static_cast<size_t>(k)];
  const RavZVector3& c = m_patches[static_cast<size_t>(k)];
  // t stops one step short of 1: in a patch 256 wide the last column gives 255 / 256.
  const double t = static_cast<double>(u) / m_patchWidth;
  const _RAVZPIXEL48 black{};
  switch (m_mode) {
    case 1: {
      const double lightness = 100 * t;
      // Inverts the CIE lightness curve so that equal steps in u look about equal. At t = 0.5 the
      // lightness is 50 and y is (66 / 116) cubed, about 0.184, which turns a channel of 8190 into
      // 1508.
      const double y = lightness > kRavEColorBarLightnessKnee ? std::pow((lightness + 16) / 116, 3.0)
                                                              : lightness / kRavEColorBarKappa;
      return ColorBarScaled(p, y);
    }
    case 2: {
      const double f = kRavEColorBarSaturationSpan * t;
      const double g = (static_cast<double>(p.ch[0]) + p.ch[1] + p.ch[2]) / 3;
      _RAVZPIXEL48 out;
      // Mixes the patch with its own grey g, then goes past the patch once f exceeds 1, at five
      // sixths of the width. Channels 100, 200, 300 have g = 200 and at f = 0.6 become 140, 200,
      // 260.
      for (int ch = 0; ch < 3; ++ch) out.ch[ch] = RavZRoundU16(g * (1 - f) + f * p.ch[ch]);
      return out;
    }
    case 3:
    case 4:
    case 5:
    case 6: {
      const bool luv = m_mode <= 4;
      RavZVector3 v;
      if ((luv ? RavZColorCIE::XYZToLuv(&v, c, m_whiteXYZ) : RavZColorCIE::XYZToLab(&v, c, m_whiteXYZ)) != 0)
        return black;
      // Only the lightness is replaced here, and the patch's two chroma coordinates stay fixed.
      // The other branch scales both of them by one factor, which keeps hue and lightness.
      if (m_mode == 3 || m_mode == 5) {
        // Lightness from 0 to the white's across the patch.
        v.x = u * m_whiteLuv.x / m_patchWidth;
      } else {
        v.y *= kRavEColorBarSaturationSpan * t;
        v.z *= kRavEColorBarSaturationSpan * t;
      }
      RavZVector3 xyz;
      if ((luv ? RavZColorCIE::LuvToXYZ(&xyz, v, m_whiteXYZ) : RavZColorCIE::LabToXYZ(&xyz, v, m_whiteXYZ)) != 0)
        return black;
      return XYZToPixel(xyz);
    }
    // A mode outside 1 to 6 draws solid patches, as mode 0 does.
    default:
      return p;
  }
}

int16_t RavEISGenerateColorBar::GenerateLine(void* line, int32_t x0, int32_t row, int32_t count) {
  if (GetPixelFormat() != RAVE_PIXEL_RGB48 || !line || count < 0) return -1;
  auto* px = static_cast<_RAVZPIXEL48*>(line);
  // Filling first lets every early return and continue below leave margins, gaps and missing
  // places as background.
  std::fill(px, px + count, m_backgroundPixel);
  const int64_t n = static_cast<int64_t>(m_patchPixels.size());
  // Checked again because SetLayout can change the fields after the pass opened, and the divisions
  // below need periods above zero.
  if (n == 0 || m_columns < 1 || m_patchWidth < 1 || m_patchHeight < 1 || m_gap < 0) return 0;
  const int64_t rows = (n + m_columns - 1) / m_columns;
  const int64_t bandPeriod = int64_t{m_patchHeight} + m_gap;
  const int64_t dy = int64_t{row} - m_top;
  // Must come before the division: -5 / 296 truncates to chart row 0, so the top margin would be
  // drawn as patches. By default rows 72 to 327 are patches, 328 to 367 gap, and 368 starts the
  // next chart row.
  if (dy < 0) return 0;
  const int64_t chartRow = dy / bandPeriod;
  if (chartRow >= rows || dy % bandPeriod >= m_patchHeight) return 0;
  const int64_t columnPeriod = int64_t{m_patchWidth} + m_gap;
  for (int32_t i = 0; i < count; ++i) {
    const int64_t dx = int64_t{x0} + i - m_left;
    if (dx < 0) continue;
    // With the default layout, image column 400 has dx = 356, which is column 1 and u = 60.
    const int64_t column = dx / columnPeriod;
    const int64_t u = dx % columnPeriod;
    if (column >= m_columns || u >= m_patchWidth) continue;
    const int64_t k = chartRow * m_columns + column;
    // Places past the last patch stay background: with 20 patches in 6 columns, chart row 3 ends
    // after column 1.
    if (k >= n) continue;
    px[i] = m_mode == 0 ? m_patchPixels[static_cast<size_t>(k)]
                        : RampPixel(static_cast<int32_t>(k), static_cast<int32_t>(u));
  }
  return 0;
}

int16_t RavEISGenerateColorBar::GetCacheManKey(RavZCacheManKey* key, RavZCacheManKey* key2, RavZRect* rect) {
  // The builder is used only during this call and is not stored, so capturing this is enough.
  return AnswerSettingsKey(key, key2, rect, [this](RavZCacheManKey& k) {
    k.AddVector3(m_background);
    for (const RavZVector3& p : m_patches) k.AddVector3(p);
    for (int32_t v : {m_left, m_top, m_right, m_bottom, m_gap, m_patchWidth, m_patchHeight, m_columns, m_mode})
      k.AddInt32(static_cast<uint32_t>(v));
  });
}
