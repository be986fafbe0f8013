// The Minolta MRW input (develop type 232): the MRW blocks in front of the
// sensor data, 12-bit samples packed two in three bytes in Minolta's own
// order (or 16-bit samples), read at any row and column.
#pragma once

#include <cstdint>

#include "RavE/inputs/RavEISInputBayerBase.h"

inline constexpr int32_t RAVE_CLASSID_INPUT_MRW = 2040;

// Minolta's byte triple: even (b0 & 15) x 256 + b1, odd b2 x 16 + (b0 >> 4).
struct RavEPack12Minolta {
  static uint32_t Even(const uint8_t* b) { return static_cast<uint32_t>(b[0] & 15) << 8 | b[1]; }
  static uint32_t Odd(const uint8_t* b) { return static_cast<uint32_t>(b[2]) << 4 | b[0] >> 4; }
};

class RavEISInputBayerMRW : public RavEISInputBayerBase {
 public:
  RavEISInputBayerMRW();
  ~RavEISInputBayerMRW() override;

  int32_t GetClassID() override { return RAVE_CLASSID_INPUT_MRW; }
  void GetValidRect(RavZRect* out) override;
  // 3 for model code 100; else 0 for 16-bit data, 1 otherwise.
  int32_t GetBayerPattern() override;

  RavEISInputBayerMRW* CreateInstance() override;
  int16_t OpenInternal(RavZStorage* storage, int32_t requestedFormat, int32_t* pixelFormat, RavZRect* imageRect,
                       RavZChannelInfo* black, RavZChannelInfo* maxima, RavEImageInfo* info) override;
  int16_t GetLineInternal(RavZStorage* storage, void* line, int32_t pixelFormat, const RavZRect& imageRect,
                          const RavZRect& requestRect, const RavZChannelInfo& black, const RavZChannelInfo& maxima,
                          int32_t row) override;
  // The line buffer lives until the next open: 0.
  int16_t CloseInternal() override { return 0; }
  int16_t MakeEmbeddedImage(RavEImageHolder* out, RavZStorage* storage, RavZTiffExif* exif, int32_t flags,
                            int32_t size) override;

  void GetFormatName(RavZString* out) override;
  int32_t GetHeaderSize() override { return 256; }
  bool CheckHeader(const uint8_t* bytes, int64_t length) override;
  bool Probe(RavZStorage* storage, int64_t* value) override;

  int64_t GetDataOffset() const { return m_dataOffset; }
  int32_t GetBits() const { return m_bits; }

 private:
  RavZRect m_validRect;
  int32_t m_bits = 0;
  int64_t m_dataOffset = 0;
  bool m_swap = true;
  RavZBufferINT8U m_lineBuffer;
  int32_t m_model = -1;
};
