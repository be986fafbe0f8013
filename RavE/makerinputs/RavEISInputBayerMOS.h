// The Leaf MOS input (develop type 370): 16-bit samples in IFD 0,
// uncompressed or lossless-JPEG coded (decoder type 6), delivered as Bayer
// rows of pixel format 17 with fixed white levels of 8191; the pattern
// follows the back's model and recorded rotation.
#pragma once

#include <cstdint>
#include <memory>

#include "RavE/inputs/RavEISInputBayerBase.h"

class RavBHJLossLessDecoder;

inline constexpr int32_t RAVE_CLASSID_INPUT_MOS = 2170;

class RavEISInputBayerMOS : public RavEISInputBayerBase {
 public:
  RavEISInputBayerMOS();
  ~RavEISInputBayerMOS() override;

  int32_t GetClassID() override { return RAVE_CLASSID_INPUT_MOS; }
  // 8191 for every channel.
  void GetChannelInfo(RavZChannelInfo* out) override;
  void GetValidRect(RavZRect* out) override;
  int32_t GetBayerPattern() override { return m_pattern; }
  bool IsSequentialOnly() override { return m_compressed != 0; }
  int16_t OpenSequentialRead(const RavZRect* rect, RavZProgress* progress) override;
  int16_t CloseSequentialRead() override;

  RavEISInputBayerMOS* CreateInstance() override;
  int16_t OpenInternal(RavZStorage* storage, int32_t requestedFormat, int32_t* pixelFormat, RavZRect* imageRect,
                       RavZChannelInfo* black, RavZChannelInfo* maxima, RavEImageInfo* info) override;
  int16_t GetLineInternal(RavZStorage* storage, void* line, int32_t pixelFormat, const RavZRect& imageRect,
                          const RavZRect& requestRect, const RavZChannelInfo& black, const RavZChannelInfo& maxima,
                          int32_t row) override;
  // Nothing to free: -1.
  int16_t CloseInternal() override { return -1; }
  int16_t MakeEmbeddedImage(RavEImageHolder* out, RavZStorage* storage, RavZTiffExif* exif, int32_t flags,
                            int32_t size) override;

  void GetFormatName(RavZString* out) override;

  // The pattern code of a back model and first rotation angle; keep for an
  // angle the table does not list.
  static int32_t PatternOf(int32_t model, int32_t angle, int32_t keep);
  // The EXIF orientation of an angle b - a: 1, 6, 3, 8, or -1.
  static int32_t OrientationOf(int32_t angle);

 private:
  RavZRect m_validRect;
  int32_t m_width = 0;
  int32_t m_height = 0;
  int64_t m_dataOffset = 0;
  uint8_t m_bigEndian = 0;
  uint8_t m_compressed = 0;
  int32_t m_pattern = 0;
  std::unique_ptr<RavBHJLossLessDecoder> m_decoder;
  uint8_t m_preparationFailed = 0;
  int32_t m_rowsDecoded = 0;
};
