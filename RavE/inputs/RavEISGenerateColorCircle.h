// A chromaticity diagram: a square of (2 x radius + 1) pixels on a grey
// ground whose pixels show the colour of their chromaticity (mode 0 CIE
// 1931 xy, 1 CIE 1960 uv, 2 CIE 1976 u'v', with the vertical axis growing
// upwards), or the plane of one L* in L*u*v* (any other mode, u* and v*
// from -300 to 300).  Only non-negative colours are drawn, so the whole
// triangle of non-negative chromaticities is filled, not the spectrum
// locus.
#pragma once

#include <cstdint>

#include "RavE/inputs/RavEISGenerateXYZ.h"

inline constexpr int32_t RAVE_CLASSID_GENERATE_COLORCIRCLE = 6040;

class RavEISGenerateColorCircle : public RavEISGenerateXYZ {
 public:
  RavEISGenerateColorCircle();
  ~RavEISGenerateColorCircle() override;

  int32_t GetClassID() override { return RAVE_CLASSID_GENERATE_COLORCIRCLE; }
  void GetImageRect(RavZRect* out) override;
  int16_t PrepareGenerate() override;
  int16_t GenerateLine(void* line, int32_t x0, int32_t row, int32_t count) override;
  // As the colour chart's: the diagram's settings, made on the first call.
  int16_t GetCacheManKey(RavZCacheManKey* key, RavZCacheManKey* key2, RavZRect* rect) override;

  // The XYZ of the ground, or for null the D65 chromaticity vector
  // (x, y, 1 - x - y) times 3 f.
  void SetBackground(const RavZVector3* xyz, double f);
  void SetMode(int32_t mode) { m_mode = mode; }
  int32_t GetMode() const { return m_mode; }
  const _RAVZPIXEL48& GetBackgroundPixel() const { return m_backgroundPixel; }

 private:
  // Whether the diagram draws (i, j) of the square, and its colour.
  bool DiagramColor(int32_t i, int32_t j, RavZVector3* xyz) const;

  int32_t m_left = 16;
  int32_t m_top = 16;
  int32_t m_right = 16;
  int32_t m_bottom = 16;
  int32_t m_radius = 256;
  int32_t m_mode = 0;
  RavZVector3 m_background;
  double m_planeLightness = 50.0;
  _RAVZPIXEL48 m_backgroundPixel{};
};
