// The default demosaic pair of the fast development chain.
//
// RavFDevelopRD_DIR reads Bayer lines (format 48) and writes working pixels
// (format 112) whose strength and direction bytes describe the local edge;
// the chain also puts it in front of the bilinear stage.  RavFDevelopRD reads
// those records and fills the two missing colours of every pixel from
// sixteen colour differences of its 5 x 5 neighbourhood: a weighted mean of
// the row and column groups by the smoothed hv, made robust by taking the
// four middle differences when the differences spread widely.
//
// Both read a 5-line window with the Bayer edge rows mirrored and refuse
// streams narrower than 5 pixels (-1).
#pragma once

#include "RavZ/foundation/RavZBufferAligned.h"
#include "fastdevelop/RavFDevelopDirection.h"
#include "fastdevelop/RavFDevelopStage.h"

// The direction stage reads no parameter; the chain passes a zero byte.
struct _RavFDevelopRD_DIRParam {
  uint8_t reserved;
};

struct _RavFDevelopRDParam {
  int32_t spreadThreshold;  // below it the plain weighted mean is used (100)
  uint8_t ratioMode;        // non-zero: differences scaled by the ratio of levels
};

class RavFDevelopRD_DIR : public RavFDevelopLineStage<RavFDevelopRD_DIR> {
 public:
  int16_t GetDefaultParam(void* param) override;
  int16_t Open(const _RAVFIMAGEINFO* in, _RAVFIMAGEINFO* out, RavFGetLineFunc source, const void* param) override;
  int16_t CheckPixelFormat(int32_t f) override { return f == 48 ? 0 : RAVF_ERR_FORMAT; }
  void Kernel(unsigned char** lines, unsigned char* out, int32_t row);
};

class RavFDevelopRD : public RavFDevelopLineStage<RavFDevelopRD> {
 public:
  int16_t GetDefaultParam(void* param) override;
  int16_t Open(const _RAVFIMAGEINFO* in, _RAVFIMAGEINFO* out, RavFGetLineFunc source, const void* param) override;
  int16_t Close() override;
  int16_t CheckPixelFormat(int32_t f) override { return f == kRavFPixelFormatKX1x ? 0 : RAVF_ERR_FORMAT; }
  void Kernel(unsigned char** lines, unsigned char* out, int32_t row);

  // The estimate of one colour from a 5 x 5 window of samples (row-major,
  // stride columns apart) with one pair set: base + the weighted difference.
  // Exposed for the tests of its branches.
  static int64_t PairEstimate(const int32_t* const* window, int32_t column, int32_t set, int64_t base, int32_t hv,
                              int32_t strength, const _RavFDevelopRDParam& param);
  // The same from the sixteen differences (row group first) and their
  // subtrahends.
  static int64_t PairKernel(const int64_t* d, const int32_t* sub, int64_t base, int32_t hv, int32_t strength,
                            const _RavFDevelopRDParam& param);

 private:
  _RavFDevelopRDParam m_param{};
  // Per line: 5 rows of own-colour samples padded by two columns each side,
  // and per-column sums for the smoothing of the direction and strength
  // bytes.  Allocated at Open.
  RavZBufferINT32S m_work;
};
