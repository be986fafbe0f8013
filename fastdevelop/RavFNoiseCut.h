// The colour noise stages of the fast development chain, on lines of
// 16-bit channels (blue, green, red and a fourth channel they copy):
//   RavFDevelopOLNoiseCut  a separable 11-tap low-pass, first along each
//                          source line as it enters the window, then down the
//                          columns; the five outer pixels of each side stay;
//   RavFNoiseCut           an edge-preserving 7 x 7 smoothing whose weights
//                          fall with the colour distance to the centre, with a
//                          small negative lobe, an optional replacement of
//                          isolated outliers, and a partial blend toward the
//                          result.
// Both refuse a descriptor marked with an unsupported layout (-30006).
#pragma once

#include "RavZ/foundation/RavZBufferAligned.h"
#include "fastdevelop/RavFBase.h"

struct _RavFNoiseCutParam {
  int32_t mix;              // weight (low byte) of the final blend (128)
  int32_t colourRange;      // colour-distance range, 0..255 of 12261 (30)
  int32_t negativeDivisor;  // divisor of the negative lobe, 1..255 (128)
  int32_t outlierAmount;    // strength of the outlier replacement; 0 or less: off (0)
  int32_t outlierRange;     // outlier distance, 0..255 of 4087 (30)
};

class RavFDevelopOLNoiseCut : public RavFBuffer {
 public:
  int16_t Init(int32_t* info) override;
  int16_t GetDefaultParam(void*) override { return 0; }
  int16_t Open(const _RAVFIMAGEINFO* in, _RAVFIMAGEINFO* out, RavFGetLineFunc source, const void* param) override;
  int16_t GetLine(void* context, void* line) override;
  int16_t Close() override;
  int16_t End() override;
  int16_t CheckPixelFormat(int32_t f) override { return f == 64 ? 0 : RAVF_ERR_FORMAT; }

  // The kernel's taps at offsets -5..+5, in 1/4096 (sum 4109).
  static const int32_t kTaps[11];

 private:
  static int16_t LineFilter(void* self, void* line);

  _RAVFIMAGEINFO m_info{};
  RavFGetLineFunc m_chainSource = nullptr;
  void* m_context = nullptr;
  RavZBufferRAVZPIXEL64 m_work;
};

class RavFNoiseCut : public RavFBuffer {
 public:
  int16_t Init(int32_t* info) override;
  int16_t GetDefaultParam(void* param) override;
  int16_t Open(const _RAVFIMAGEINFO* in, _RAVFIMAGEINFO* out, RavFGetLineFunc source, const void* param) override;
  int16_t GetLine(void* context, void* line) override;
  int16_t End() override;
  int16_t CheckPixelFormat(int32_t f) override { return f == 48 || f == 64 ? 0 : RAVF_ERR_FORMAT; }

  // The distances Open derived: R (colour range) and E (outlier range).
  int32_t GetColourRange() const { return m_R; }
  int32_t GetOutlierRange() const { return m_E; }

 private:
  _RavFNoiseCutParam m_param{};
  _RAVFIMAGEINFO m_info{};
  int32_t m_R = 1;
  int32_t m_E = 1;
};
