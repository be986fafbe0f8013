// A chart of colour patches: by default the 24 patches of a colour checker
// in 6 columns of 256 x 256 pixels on a dark grey ground.  Each patch can
// also be drawn as a ramp across its width, of lightness or of saturation,
// in RGB, in L*u*v* or in L*a*b* (modes 1 to 6), which shows how a chain
// treats the chart's colours from black to white and from grey to beyond
// the patch's own saturation.
//
// Patch band rows hold the patches of one chart row at left + column x
// (patch width + gap); everything else (margins, gaps, the missing places
// of the last row) is the background.  The patch pixels are made when a
// pass opens; a ramp's pixels are computed from their column.
#pragma once

#include <cstdint>
#include <vector>

#include "RavE/inputs/RavEISGenerateXYZ.h"

inline constexpr int32_t RAVE_CLASSID_GENERATE_COLORBAR = 6030;

class RavEISGenerateColorBar : public RavEISGenerateXYZ {
 public:
  static constexpr int32_t kTablePatches = 24;

  RavEISGenerateColorBar();
  ~RavEISGenerateColorBar() override;

  int32_t GetClassID() override { return RAVE_CLASSID_GENERATE_COLORBAR; }
  void GetImageRect(RavZRect* out) override;
  int16_t PrepareGenerate() override;
  int16_t GenerateLine(void* line, int32_t x0, int32_t row, int32_t count) override;
  // The key of the chart's settings, made on the first call (settings made
  // later do not change it); the region key is cleared and the rectangle
  // zeroed.  0.
  int16_t GetCacheManKey(RavZCacheManKey* key, RavZCacheManKey* key2, RavZRect* rect) override;

  // The XYZ of the ground, or for null the D65 white with luminance Y.
  void SetBackground(const RavZVector3* xyz, double luminance);
  // count patches of the list, or for null the first count patches of the
  // table (scaled to the white); at most 24, a negative count none.
  void SetPatches(const RavZVector3* patches, int32_t count);
  void SetLayout(int32_t left, int32_t top, int32_t right, int32_t bottom, int32_t gap, int32_t patchWidth,
                 int32_t patchHeight, int32_t columns);
  // 0 solid patches; 1 and 2 RGB lightness and saturation ramps; 3 and 4
  // the same in L*u*v*; 5 and 6 in L*a*b*.
  void SetMode(int32_t mode) { m_mode = mode; }

  int32_t GetMode() const { return m_mode; }
  int32_t GetPatchCount() const { return static_cast<int32_t>(m_patches.size()); }
  const RavZVector3& GetPatch(int32_t k) const { return m_patches[static_cast<size_t>(k)]; }
  const RavZVector3& GetBackground() const { return m_background; }
  // The pixels the last opened pass prepared.
  const _RAVZPIXEL48& GetBackgroundPixel() const { return m_backgroundPixel; }
  const std::vector<_RAVZPIXEL48>& GetPatchPixels() const { return m_patchPixels; }

  // Patch k (0..23) of the table as stored (before scaling).
  static RavZVector3 TablePatch(int32_t k);

 private:
  // One pixel of patch k at column u inside it.
  _RAVZPIXEL48 RampPixel(int32_t k, int32_t u) const;

  int32_t m_left = 44;
  int32_t m_top = 72;
  int32_t m_right = 44;
  int32_t m_bottom = 72;
  int32_t m_gap = 40;
  int32_t m_patchWidth = 256;
  int32_t m_patchHeight = 256;
  int32_t m_columns = 6;
  int32_t m_mode = 0;
  RavZVector3 m_background;
  std::vector<RavZVector3> m_patches;
  _RAVZPIXEL48 m_backgroundPixel{};
  std::vector<_RAVZPIXEL48> m_patchPixels;
  RavZVector3 m_whiteLuv;
};
