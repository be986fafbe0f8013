// Crosstalk compensation on the raw mosaic of the fast development chain.
//
// Signal leaks between neighbouring sensor sites; RavFDevelopTMC takes a
// share k (in 1/256) of one neighbour back out of each site, the neighbour
// chosen by the mode (0 above, 1 below, 2 left, 3 right), or in mode 4
// corrects green sites from their four direct neighbours with separate blue
// and red coefficients (in 1/16384).  It reads each site from channel 0 of
// 48-bit raw lines and writes the result into all three channels; every
// result is limited to 0..65535.  A mode outside 0..4 answers -1 for every
// line.
#pragma once

#include <cstddef>
#include <cstdint>

#include "fastdevelop/RavFBase.h"

struct _RavFDevelopTMCParam {
  int32_t mode;          // 0 above, 1 below, 2 left, 3 right, 4 green sites (3)
  int32_t strength;      // k in 1/256; the chain includes the stage when above 0 (0)
  int32_t blueCoef;      // mode 4, in 1/16384 (0)
  int32_t redCoef;       // mode 4, in 1/16384 (0)
  int32_t reserved[12];  // zero
};
static_assert(sizeof(_RavFDevelopTMCParam) == 64, "the crosstalk block is 64 bytes");

class RavFDevelopTMC : public RavFBuffer {
 public:
  int16_t Init(int32_t* info) override;
  int16_t GetDefaultParam(void* param) override;
  int16_t Open(const _RAVFIMAGEINFO* in, _RAVFIMAGEINFO* out, RavFGetLineFunc source, const void* param) override;
  int16_t GetLine(void* context, void* line) override;
  int16_t End() override { return 0; }
  int16_t CheckPixelFormat(int32_t f) override { return f == 48 ? 0 : RAVF_ERR_FORMAT; }

  int32_t GetOutputLineCount() const { return m_row; }

 private:
  _RavFDevelopTMCParam m_param{};
  _RAVFIMAGEINFO m_info{};
  int32_t m_row = 0;
};
