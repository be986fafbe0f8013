// The input of Sony SR2 files (develop type 322): one strip of 16-bit
// big-endian samples in the first main IFD, read at random.  Row y lies at
// y x W samples from the strip's start whatever RowsPerStrip says (any
// value from 1 up, read unsigned).
#pragma once

#include <cstdint>

#include "RavE/inputs/RavEISInputBayerBase.h"

inline constexpr int32_t RAVE_CLASSID_INPUT_SR2 = 2130;

class RavEISInputBayerSR2 : public RavEISInputBayerBase {
 public:
  RavEISInputBayerSR2();
  ~RavEISInputBayerSR2() override;

  int32_t GetClassID() override { return RAVE_CLASSID_INPUT_SR2; }
  void GetValidRect(RavZRect* out) override;
  // 16383 for every channel.
  void GetChannelInfo(RavZChannelInfo* out) override;
  int32_t GetBayerPattern() override { return m_cfaPattern; }

  RavEISInputBayerSR2* CreateInstance() override;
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
  int32_t GetHeaderSize() override { return 512; }
  bool CheckHeader(const uint8_t* bytes, int64_t length) override;
  bool Probe(RavZStorage* storage, int64_t* value) override;

  uint32_t GetRowsPerStrip() const { return m_rowsPerStrip; }

 private:
  RavZRect m_validRect;
  int32_t m_dataOffset = 0;
  uint32_t m_rowsPerStrip = 0;
  int32_t m_cfaPattern = 0;
};
