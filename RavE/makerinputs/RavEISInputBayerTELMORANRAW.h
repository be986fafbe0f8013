// The input of the engine's own raw container (develop type 111): big-endian
// 16-bit Bayer samples behind an 8-byte width and height header, with the
// optional side files ".jpg" (its EXIF is the file's metadata) and ".log"
// (the white-balance record, which also keys the stage's caches).
#pragma once

#include <cstdint>

#include "RavE/inputs/RavEISInputBayerBase.h"
#include "RavZ/tiffexif/RavZTiffExifTELMORANRAW.h"

inline constexpr int32_t RAVE_CLASSID_INPUT_TELMORANRAW = 2401;

class RavEISInputBayerTELMORANRAW : public RavEISInputBayerBase {
 public:
  RavEISInputBayerTELMORANRAW();
  ~RavEISInputBayerTELMORANRAW() override;

  int32_t GetClassID() override { return RAVE_CLASSID_INPUT_TELMORANRAW; }
  void GetValidRect(RavZRect* out) override;
  int32_t GetBayerPattern() override { return m_pattern; }

  RavEISInputBayerTELMORANRAW* CreateInstance() override;
  int16_t OpenInternal(RavZStorage* storage, int32_t requestedFormat, int32_t* pixelFormat, RavZRect* imageRect,
                       RavZChannelInfo* black, RavZChannelInfo* maxima, RavEImageInfo* info) override;
  int16_t GetLineInternal(RavZStorage* storage, void* line, int32_t pixelFormat, const RavZRect& imageRect,
                          const RavZRect& requestRect, const RavZChannelInfo& black, const RavZChannelInfo& maxima,
                          int32_t row) override;
  int16_t CloseInternal() override;

  const RavZTiffExifTELMORANAWBLog& GetLog() const { return m_log; }

 private:
  int64_t m_dataOffset = 8;
  int32_t m_width = 0;
  int32_t m_height = 0;
  int32_t m_coding = 4097;
  int64_t m_stride = 0;
  int32_t m_pattern = 0;
  RavZRect m_validRect;
  RavZBufferINT8U m_rowBuffer;
  RavZTiffExifTELMORANAWBLog m_log;
};
