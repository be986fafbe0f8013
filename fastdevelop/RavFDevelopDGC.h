// Local lightness control of developed pixels in the fast development
// chain, always as the pair DGC then AVGC:
//   RavFDevelopDGC   adds a fifth channel, a lightness that blends the plain
//                    lightness L = (3 R + 6 G + B) / 10 with one weighted by
//                    the square-root lightness of the 3 x 3 neighbourhood
//                    (strength a in 0..255; 64-bit pixels in, 80-bit out);
//   RavFDevelopAVGC  shifts the three colours of each pixel by the 5 x 5
//                    mean of (channel 3 - channel 4) and moves channel 4
//                    into channel 3 (80-bit pixels in, 64-bit out).
// Edge lines repeat; AVGC's columns are held to the line.
#pragma once

#include <cstdint>

#include "RavZ/foundation/RavZBufferAligned.h"
#include "fastdevelop/RavFBase.h"
#include "fastdevelop/RavFGammaLUT.h"

struct _RavFDevelopDGCParam {
  int32_t strength;        // a, 0..255 (255)
  uint8_t reserved[256];   // zero
};
static_assert(sizeof(_RavFDevelopDGCParam) == 260, "the lightness block is 260 bytes");

// Five 16-bit channels: blue, green, red, the colour step's luma, the
// controlled lightness.
struct _RAVFPIXEL80 {
  uint16_t ch[5];
};
static_assert(sizeof(_RAVFPIXEL80) == 10, "80-bit pixel");

// The process-wide square-root table (gamma 0.5 on the 12-bit scale), built
// once on first use from any thread.
const RavFGammaLUT12& RavFDevelopSquareRootTable();

class RavFDevelopDGC : public RavFBuffer {
 public:
  int16_t Init(int32_t* info) override;
  int16_t GetDefaultParam(void* param) override;
  int16_t Open(const _RAVFIMAGEINFO* in, _RAVFIMAGEINFO* out, RavFGetLineFunc source, const void* param) override;
  int16_t GetLine(void* context, void* line) override;
  int16_t Close() override;
  int16_t End() override { return 0; }
  int16_t CheckPixelFormat(int32_t f) override { return f == 64 ? 0 : RAVF_ERR_FORMAT; }

 private:
  _RavFDevelopDGCParam m_param{};
  _RAVFIMAGEINFO m_info{};
  RavZBufferINT32S m_columns;  // per column: T[L] summed over the three window lines
};

class RavFDevelopAVGC : public RavFBuffer {
 public:
  int16_t Init(int32_t* info) override;
  int16_t GetDefaultParam(void*) override { return 0; }
  int16_t Open(const _RAVFIMAGEINFO* in, _RAVFIMAGEINFO* out, RavFGetLineFunc source, const void* param) override;
  int16_t GetLine(void* context, void* line) override;
  int16_t Close() override;
  int16_t End() override { return 0; }
  int16_t CheckPixelFormat(int32_t f) override { return f == 80 ? 0 : RAVF_ERR_FORMAT; }

 private:
  _RAVFIMAGEINFO m_info{};
  RavZBufferAligned<int64_t, 128> m_columns;  // per column: sum of (ch3 - ch4) over the five lines
};
