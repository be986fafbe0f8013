// The simple demosaic stages of the fast development chain and the
// colour-difference refinement:
//   RavFDevelopNN      Bayer lines (format 48) to working pixels, each missing
//                      colour taken from the nearest site above or to the left;
//   RavFDevelopBL      working pixels to working pixels, bilinear, behind the
//                      direction stage whose direction bytes it passes on;
//   RavFDevelopRefine  working pixels to working pixels: each interpolated
//                      colour becomes the own sample minus the mean colour
//                      difference seen at the target colour's own sites.
// Each reads a 3-line window; the row above the first and below the last is
// the row two further inside (same Bayer phase).  Streams narrower than 2
// pixels are refused (-1).
#pragma once

#include "fastdevelop/RavFDevelopStage.h"

class RavFDevelopNN : public RavFDevelopLineStage<RavFDevelopNN> {
 public:
  int16_t GetDefaultParam(void*) override { return 0; }
  int16_t Open(const _RAVFIMAGEINFO* in, _RAVFIMAGEINFO* out, RavFGetLineFunc source, const void* param) override;
  int16_t CheckPixelFormat(int32_t f) override { return f == 48 ? 0 : RAVF_ERR_FORMAT; }
  void Kernel(unsigned char** lines, unsigned char* out, int32_t row);
};

class RavFDevelopBL : public RavFDevelopLineStage<RavFDevelopBL> {
 public:
  int16_t GetDefaultParam(void*) override { return 0; }
  int16_t Open(const _RAVFIMAGEINFO* in, _RAVFIMAGEINFO* out, RavFGetLineFunc source, const void* param) override;
  int16_t CheckPixelFormat(int32_t f) override { return f == kRavFPixelFormatKX1x ? 0 : RAVF_ERR_FORMAT; }
  void Kernel(unsigned char** lines, unsigned char* out, int32_t row);
};

class RavFDevelopRefine : public RavFDevelopLineStage<RavFDevelopRefine> {
 public:
  int16_t GetDefaultParam(void*) override { return 0; }
  int16_t Open(const _RAVFIMAGEINFO* in, _RAVFIMAGEINFO* out, RavFGetLineFunc source, const void* param) override;
  int16_t CheckPixelFormat(int32_t f) override { return f == kRavFPixelFormatKX1x ? 0 : RAVF_ERR_FORMAT; }
  void Kernel(unsigned char** lines, unsigned char* out, int32_t row);
};
