// The Phase One input (develop type 352): every sensor row coded on its own
// (bit-length codes per group of eight pixels, differences against a
// predictor per column parity), with two black values a row, one each side
// of a split column; rows are delivered with the black values subtracted.
#pragma once

#include <cstdint>

#include "RavE/inputs/RavEISInputBayerBase.h"

inline constexpr int32_t RAVE_CLASSID_INPUT_PHASEONE = 2150;

class RavEISInputBayerPhaseOne : public RavEISInputBayerBase {
 public:
  RavEISInputBayerPhaseOne();
  ~RavEISInputBayerPhaseOne() override;

  int32_t GetClassID() override { return RAVE_CLASSID_INPUT_PHASEONE; }
  void GetValidRect(RavZRect* out) override;
  // 16383 for every channel.
  void GetChannelInfo(RavZChannelInfo* out) override;
  int32_t GetBayerPattern() override { return m_pattern; }

  RavEISInputBayerPhaseOne* CreateInstance() override;
  int16_t OpenInternal(RavZStorage* storage, int32_t requestedFormat, int32_t* pixelFormat, RavZRect* imageRect,
                       RavZChannelInfo* black, RavZChannelInfo* maxima, RavEImageInfo* info) override;
  int16_t GetLineInternal(RavZStorage* storage, void* line, int32_t pixelFormat, const RavZRect& imageRect,
                          const RavZRect& requestRect, const RavZChannelInfo& black, const RavZChannelInfo& maxima,
                          int32_t row) override;
  // The tables live as long as the object: -1.
  int16_t CloseInternal() override { return -1; }

  void GetFormatName(RavZString* out) override;

  // Decodes one coded row of width pixels from bytes (the block's byte
  // order); false when the data end before the row does or a group leaves
  // a length unset.
  static bool DecodeRow(const uint8_t* bytes, int64_t size, bool bigEndian, int32_t width, uint16_t* out);

 private:
  int16_t MakeTables(RavZStorage* storage, const RavZRect& imageRect);

  RavZRect m_validRect;
  int64_t m_dataOffset = 0;
  int32_t m_pattern = 1;
  int64_t m_rowTablePos = 0;
  uint8_t m_bigEndian = 0;
  int64_t m_blackTablePos = 0;
  int32_t m_splitColumn = 0;
  RavZBufferINT32U m_rowOffsets;
  RavZBufferINT16U m_blackLeft;
  RavZBufferINT16U m_blackRight;
  RavZBufferINT16U m_pixels;
  RavZBufferINT8U m_coded;
};
