// The Verivaz SRW input (develop type 384): SubIFD 1 holds one strip of
// uncompressed 12-bit packed or 14-bit samples, read in order; the maker
// note gives geometry, white balance, matrices, tone curves and lens
// corrections, and fills the defaults of a raw-read parameter (colour
// matrix, and a tone curve blended from the camera's curve and the
// engine's standard contrast curve).
#pragma once

#include <cstdint>

#include "RavE/inputs/RavEISInputBayerBase.h"

class RavZCurve;

inline constexpr int32_t RAVE_CLASSID_INPUT_SRW = 2180;

class RavEISInputBayerSRW : public RavEISInputBayerBase {
 public:
  RavEISInputBayerSRW();
  ~RavEISInputBayerSRW() override;

  int32_t GetClassID() override { return RAVE_CLASSID_INPUT_SRW; }
  void GetValidRect(RavZRect* out) override;
  int32_t GetBayerPattern() override { return m_pattern; }
  bool IsSequentialOnly() override { return true; }
  // The storage pass, then a seek to the first strip.
  int16_t OpenSequentialRead(const RavZRect* rect, RavZProgress* progress) override;

  RavEISInputBayerSRW* CreateInstance() override;
  int16_t MakeUpRawReadParam(RavBRawReadParam* record) override;
  int16_t OpenInternal(RavZStorage* storage, int32_t requestedFormat, int32_t* pixelFormat, RavZRect* imageRect,
                       RavZChannelInfo* black, RavZChannelInfo* maxima, RavEImageInfo* info) override;
  int16_t GetLineInternal(RavZStorage* storage, void* line, int32_t pixelFormat, const RavZRect& imageRect,
                          const RavZRect& requestRect, const RavZChannelInfo& black, const RavZChannelInfo& maxima,
                          int32_t row) override;
  int16_t CloseInternal() override;

  // The blend weight of the camera's curve against the standard contrast
  // curve: 0 at contrast 1.5 and gamma 1.15, 1 from 2.0 and 1.30 on.
  static double BlendWeight(double contrast, double gamma);
  // A camera curve sampled at 256 points x = i / 255.
  static bool SampleCurve(const RavZCurve& camera, RavZCurve* out);

 private:
  RavZRect m_validRect;
  RavZRect m_imageRect2;
  int32_t m_pattern = 0;
  RavZBufferINT32U m_strips;
  int32_t m_rowsPerStrip = 0;
  int32_t m_bits = 0;
  RavZBufferINT8U m_rowBuffer;
};
