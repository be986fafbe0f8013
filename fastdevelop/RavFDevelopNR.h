// Isolated-value removal on the fast chain's working pixels (format 112).
//
// Every source line is first filtered along the row as it enters the
// 5-line window (the pre-pass); the output line then gets the pass along the
// column and, at blue and red sites, along the diagonal that the demosaic's
// direction bytes name.  A pixel a pass replaced is marked (fixH, fixV,
// fixD, fixA) and skipped by later passes that look at the marks.  Diagonal
// thresholds adapt along the line: they grow after green sites with a strong
// diagonal alternation and fall back toward the base threshold otherwise.
//
// The window's rows outside the image are the framework's repeated edge
// lines.  Streams narrower than 2 pixels are refused (-1).
#pragma once

#include "RavZ/foundation/RavZBufferAligned.h"
#include "fastdevelop/RavFBase.h"
#include "fastdevelop/RavFDevelopPixel.h"

struct _RavFDevelopNRParam {
  int32_t method;         // 1, 2 or 3; any other value: pre-pass only (3)
  int32_t threshold;      // t1 of the row and column tests (15)
  int32_t diagThreshold;  // t2 of the diagonal tests; INT32_MAX switches them off (15)
};

class RavFDevelopNR : public RavFBuffer {
 public:
  int16_t Init(int32_t* info) override;
  int16_t GetDefaultParam(void* param) override;
  int16_t Open(const _RAVFIMAGEINFO* in, _RAVFIMAGEINFO* out, RavFGetLineFunc source, const void* param) override;
  int16_t GetLine(void* context, void* line) override;
  int16_t Close() override;
  int16_t End() override;
  int16_t CheckPixelFormat(int32_t f) override { return f == kRavFPixelFormatKX1x ? 0 : RAVF_ERR_FORMAT; }

  int32_t GetPrefilteredLineCount() const { return m_prefiltered; }
  int32_t GetOutputLineCount() const { return m_row; }

 private:
  static int16_t PrePass(void* self, void* line);
  void HorizontalPass(const _RAVEKX1xPIXEL* in, _RAVEKX1xPIXEL* out, int32_t row, bool allChannels) const;
  void VerticalPassSites(_RAVEKX1xPIXEL* const* lines, _RAVEKX1xPIXEL* out, int32_t row) const;
  void VerticalPassAll(_RAVEKX1xPIXEL* const* lines, _RAVEKX1xPIXEL* out) const;
  void FreeWorkLines();

  _RavFDevelopNRParam m_param{};
  _RAVFIMAGEINFO m_info{};
  RavFGetLineFunc m_chainSource = nullptr;
  void* m_context = nullptr;
  int32_t m_prefiltered = 0;
  int32_t m_row = 0;
  RavZBufferINT8U m_inputLine;
  RavZBufferINT8U m_verticalLine;
};
