// Radial shading correction on the raw mosaic of the fast development chain.
//
// Each channel of every pixel is multiplied by that channel's gain at the
// squared distance r^2 from the centre: a gain curve over r^2 set from up to
// 64 points (relative radius rho, gain), where rho is the distance over half
// the reference image's diagonal; beyond its end points the curve continues
// its first and last segments.  A channel with fewer than two points passes
// unchanged.  The stage has no line window: it reads its source line straight
// into the output line.
//
// Analyze measures the gains of an evenly lit image: per colour, the mean
// value in 32 rings of equal rho width, each ring's gain the centre ring's
// mean over its own.  Rings without pixels or with a mean of 0 are left out;
// when the centre ring is unusable the colour gets no points.
#pragma once

#include <cstddef>
#include <cstdint>

#include "RavZ/color/RavZCurve.h"
#include "fastdevelop/RavFBase.h"

struct _RavFDevelopSTPoint {
  double rho;   // distance from the centre over half the reference diagonal
  double gain;
};

struct _RavFDevelopSTParam {
  double centreX;                       // full-image coordinates; -100000 or less: the
  double centreY;                       // reference image's centre (both -100000)
  int32_t count[3];                     // points of channels 0, 1, 2 (0 to 64) (0)
  int32_t reserved0;
  _RavFDevelopSTPoint points[3][64];    // channels 0, 1, 2
  uint8_t reserved[256];                // zero
};
static_assert(sizeof(_RavFDevelopSTParam) == 3360, "the shading block is 3360 bytes");
static_assert(offsetof(_RavFDevelopSTParam, points) == 32, "the point lists follow the counts");

class RavFDevelopST : public RavFBase {
 public:
  static constexpr int32_t kMaxPoints = 64;

  int16_t Init(int32_t* info) override;
  int16_t Analyze(const _RAVFIMAGEINFO* info, RavFGetLineFunc reader, void* readerContext, void* param,
                  int32_t reserved) override;
  int16_t GetDefaultParam(void* param) override;
  // -1 for a point count above 64.
  int16_t Open(const _RAVFIMAGEINFO* in, _RAVFIMAGEINFO* out, RavFGetLineFunc source, const void* param) override;
  int16_t GetLine(void* context, void* line) override;
  int16_t Close() override { return 0; }
  int16_t End() override { return 0; }
  int16_t CheckPixelFormat(int32_t f) override { return f == 48 ? 0 : RAVF_ERR_FORMAT; }

  int32_t GetOutputLineCount() const { return m_row; }

 private:
  _RavFDevelopSTParam m_param{};
  _RAVFIMAGEINFO m_info{};
  RavFGetLineFunc m_source = nullptr;
  int32_t m_row = 0;
  double m_cx = 0;
  double m_cy = 0;
  bool m_active[3] = {};
  RavZCurve m_curves[3];
};
