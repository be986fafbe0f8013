// Lateral chromatic aberration correction on the raw mosaic of the fast
// development chain.
//
// The red sites (even lines, even columns, channel 2) and the blue sites
// (odd lines, odd columns, channel 0) are resampled about the image centre
// by their own scale: first along each line as it enters the 9-line window,
// then down the columns.  The magnification is 1/s within a quarter of the
// dimension from the centre and falls linearly toward 1 - 0.3 (1/s - 1)
// further out.  Green sites pass unchanged.  A line whose vertical sources
// lie more than four lines away answers -1 (scales far from 1 on tall
// images).
//
// Analyze estimates both scales from the 401 lines around the middle: per
// line, the trial scale in 0.998..1.002 that leaves the smoothest colour
// difference along the line wins; each scale is the mean winner of its
// line parity, halfway back toward 1.
#pragma once

#include <cstddef>
#include <cstdint>

#include "RavZ/foundation/RavZBufferAligned.h"
#include "RavZ/foundation/RavZPixel48.h"
#include "fastdevelop/RavFBase.h"

struct _RavFDevelopRSParam {
  double redScale;       // (1.0)
  double blueScale;      // (1.0)
  uint8_t reserved[48];  // zero
};
static_assert(sizeof(_RavFDevelopRSParam) == 64, "the scale block is 64 bytes");

class RavFDevelopRS : public RavFBuffer {
 public:
  int16_t Init(int32_t* info) override;
  int16_t Analyze(const _RAVFIMAGEINFO* info, RavFGetLineFunc reader, void* readerContext, void* param,
                  int32_t reserved) override;
  int16_t GetDefaultParam(void* param) override;
  int16_t Open(const _RAVFIMAGEINFO* in, _RAVFIMAGEINFO* out, RavFGetLineFunc source, const void* param) override;
  int16_t GetLine(void* context, void* line) override;
  int16_t Close() override;
  int16_t End() override;
  int16_t CheckPixelFormat(int32_t f) override { return f == 48 ? 0 : RAVF_ERR_FORMAT; }

  // The magnification at offset d from the centre of a dimension of size n
  // for scale s.
  static double Factor(double d, double n, double s);
  // dst = src with the red (red = true) or blue sites resampled along the
  // line for scale s; the other sites are left as dst holds them.
  static void ResampleLine(const _RAVZPIXEL48* src, _RAVZPIXEL48* dst, int32_t width, double scale, bool red);

  int32_t GetOutputLineCount() const { return m_row; }
  // Lines the last Analyze measured.
  int32_t GetMeasuredLineCount() const { return m_measured; }

 private:
  static int16_t PrivateSource(void* self, void* line);

  _RavFDevelopRSParam m_param{};
  _RAVFIMAGEINFO m_info{};
  RavFGetLineFunc m_chainSource = nullptr;
  void* m_context = nullptr;
  RavZBufferRAVZPIXEL48 m_work;
  bool m_scaleRed = false;
  bool m_scaleBlue = false;
  int32_t m_prepared = 0;
  int32_t m_row = 0;
  int32_t m_measured = 0;
};
