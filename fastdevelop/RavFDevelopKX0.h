// The directional demosaic pair of the fast development chain with a
// flat-area path.
//
// RavFDevelopKX0_DIR reads Bayer lines (format 48) and writes working pixels
// (format 112): pixels whose neighbourhood lies within a tolerance that grows
// with the level are marked flat and filled at once; the others get the
// direction bytes.  RavFDevelopKX0 then filters impulses on the own sample
// (optional), refills flat areas more smoothly, and estimates the missing
// colours of the other pixels from trimmed means of the row and column
// colour differences, blended by the smoothed hv.
//
// The two outermost columns on each side keep the direction stage's edge
// fill.  Both read a 5-line window with the Bayer edge rows mirrored and
// refuse streams narrower than 5 pixels (-1).
#pragma once

#include "fastdevelop/RavFDevelopDirection.h"
#include "fastdevelop/RavFDevelopStage.h"

struct _RavFDevelopKX0_DIRParam {
  int32_t flatThreshold;  // P of the flat tolerance x * P / 4087 + P / 4 (150)
};

struct _RavFDevelopKX0Param {
  int32_t spreadThreshold;     // tolerance of the trimmed estimator (200)
  int32_t prefilterThreshold;  // impulse filter on the own sample; 0 or less: off
};

class RavFDevelopKX0_DIR : public RavFDevelopLineStage<RavFDevelopKX0_DIR> {
 public:
  int16_t GetDefaultParam(void* param) override;
  int16_t Open(const _RAVFIMAGEINFO* in, _RAVFIMAGEINFO* out, RavFGetLineFunc source, const void* param) override;
  int16_t CheckPixelFormat(int32_t f) override { return f == 48 ? 0 : RAVF_ERR_FORMAT; }
  void Kernel(unsigned char** lines, unsigned char* out, int32_t row);

 private:
  _RavFDevelopKX0_DIRParam m_param{};
};

class RavFDevelopKX0 : public RavFDevelopLineStage<RavFDevelopKX0> {
 public:
  int16_t GetDefaultParam(void* param) override;
  int16_t Open(const _RAVFIMAGEINFO* in, _RAVFIMAGEINFO* out, RavFGetLineFunc source, const void* param) override;
  int16_t CheckPixelFormat(int32_t f) override { return f == kRavFPixelFormatKX1x ? 0 : RAVF_ERR_FORMAT; }
  void Kernel(unsigned char** lines, unsigned char* out, int32_t row);

  // The trimmed estimator over eight differences d with their subtrahends v:
  // the mean, or the mean left after dropping extremes while the spread
  // stays at or above the tolerance.  Exposed for the tests of its branches.
  static int64_t TrimmedEstimate(const int64_t* d, const int32_t* v, int64_t base, int32_t strength,
                                 int32_t spreadThreshold);

 private:
  _RavFDevelopKX0Param m_param{};
};
