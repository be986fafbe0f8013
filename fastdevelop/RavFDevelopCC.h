// Colour-difference smoothing of developed pixels in the fast development
// chain.
//
// Each pixel keeps its luminance and takes the mean colour differences (Cb,
// Cr) of its 3 x 3 neighbours: of the neighbours near its own colour when
// there are at least four of them, else of the far ones, so a lone pixel of
// a wrong colour takes its surroundings' colour.  Lines and columns outside
// the image are mirrored.  48-bit pixels in and out.
#pragma once

#include <cstdint>

#include "fastdevelop/RavFBase.h"

class RavFDevelopCC : public RavFBuffer {
 public:
  int16_t Init(int32_t* info) override;
  int16_t GetDefaultParam(void*) override { return 0; }
  // -1 for a stream narrower than 2 pixels.
  int16_t Open(const _RAVFIMAGEINFO* in, _RAVFIMAGEINFO* out, RavFGetLineFunc source, const void* param) override;
  int16_t GetLine(void* context, void* line) override;
  int16_t End() override { return 0; }
  int16_t CheckPixelFormat(int32_t f) override { return f == 48 ? 0 : RAVF_ERR_FORMAT; }

 private:
  _RAVFIMAGEINFO m_info{};
  int32_t m_row = 0;
};
