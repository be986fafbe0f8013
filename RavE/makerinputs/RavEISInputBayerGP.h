// The generic input of headerless raw files (develop type 110): the layout
// (data offset, size, sample coding, pattern code, black levels, white
// level, valid rectangle, row stride, optical values) comes from outside
// through SetRawFormat, and the file itself is not parsed.  The input
// presents a 12-bit camera ("GP Camera"): every sample is scaled so that
// the white level maps to 4095.
#pragma once

#include <cstdint>

#include "RavE/inputs/RavEISInputBayerBase.h"

inline constexpr int32_t RAVE_CLASSID_INPUT_GP = 2400;

class RavEISInputBayerGP : public RavEISInputBayerBase {
 public:
  RavEISInputBayerGP();
  ~RavEISInputBayerGP() override;

  int32_t GetClassID() override { return RAVE_CLASSID_INPUT_GP; }
  void GetValidRect(RavZRect* out) override;
  int32_t GetBayerPattern() override { return m_pattern; }

  RavEISInputBayerGP* CreateInstance() override;
  int16_t OpenInternal(RavZStorage* storage, int32_t requestedFormat, int32_t* pixelFormat, RavZRect* imageRect,
                       RavZChannelInfo* black, RavZChannelInfo* maxima, RavEImageInfo* info) override;
  int16_t GetLineInternal(RavZStorage* storage, void* line, int32_t pixelFormat, const RavZRect& imageRect,
                          const RavZRect& requestRect, const RavZChannelInfo& black, const RavZChannelInfo& maxima,
                          int32_t row) override;
  int16_t CloseInternal() override;

  // Stores the layout: a null rectangle becomes the whole image, a stride
  // that is not positive is derived from width and coding.  A white level
  // below 1 cannot scale samples and is refused (-1, nothing stored).  The
  // optical values go to the image information at once.
  int16_t SetRawFormat(int32_t offset, int32_t width, int32_t height, int32_t coding, int32_t pattern,
                       const uint16_t black[4], int32_t white, const RavZRect* valid, int32_t stride, double v0,
                       double v1, double v2);
  int16_t SetOpticalValues(double v0, double v1, double v2);
  // The stride of a coding derived from the width: width for 2048, (3 w + 1)
  // / 2 for 3072 to 3074, (16 w + 9) / 10 for 3076, 2 w for 4096 and 4097,
  // 0 otherwise.
  static int64_t DerivedStride(int32_t width, int32_t coding);
  int64_t GetStride() const { return m_stride; }

 private:
  int32_t m_offset = 0;
  int32_t m_width = 0;
  int32_t m_height = 0;
  int32_t m_coding = 3072;
  int32_t m_pattern = 0;
  uint16_t m_black[4] = {};
  int32_t m_white = 0;
  RavZRect m_validRect;
  int64_t m_stride = 0;
  double m_optical[3] = {};
  RavZBufferINT8U m_rowBuffer;
};
