// The Kodak inputs: RavEISInputBayerDCR (develop type 272) reads Kodak's
// compression 65000 of the CFA image, or a full-colour image (YCbCr or RGB)
// delivered as 48-bit pixels when a sub-image other than the raw one is
// selected; RavEISInputBayerKDC (273) reads the 12-bit packed rows of two
// compact cameras.  Both answer class id 2090 and share rows and passes.
#pragma once

#include <cstdint>
#include <memory>

#include "RavE/inputs/RavEISInputBayerBase.h"

class RavZDecompressorKodak;

inline constexpr int32_t RAVE_CLASSID_INPUT_DCR = 2090;

class RavEISInputBayerDCR : public RavEISInputBayerBase {
 public:
  RavEISInputBayerDCR();
  ~RavEISInputBayerDCR() override;

  int32_t GetClassID() override { return RAVE_CLASSID_INPUT_DCR; }
  void GetValidRect(RavZRect* out) override;
  int32_t GetBayerPattern() override { return m_cfaPattern; }
  bool IsSequentialOnly() override { return true; }
  int16_t OpenSequentialRead(const RavZRect* rect, RavZProgress* progress) override;
  int16_t CloseSequentialRead() override;
  // Sub-images 0 (raw), 1 and 2 (colour renditions).
  int16_t AcceptOption(int32_t value) override;
  // 1 for bit 0x10000, else 2 for bit 0x100000, else -1.
  int32_t GetDevelopPage(int32_t flags) override;

  RavEISInputBayerDCR* CreateInstance() override;
  int16_t OpenInternal(RavZStorage* storage, int32_t requestedFormat, int32_t* pixelFormat, RavZRect* imageRect,
                       RavZChannelInfo* black, RavZChannelInfo* maxima, RavEImageInfo* info) override;
  int16_t GetLineInternal(RavZStorage* storage, void* line, int32_t pixelFormat, const RavZRect& imageRect,
                          const RavZRect& requestRect, const RavZChannelInfo& black, const RavZChannelInfo& maxima,
                          int32_t row) override;
  int16_t CloseInternal() override;

  void GetFormatName(RavZString* out) override;
  int32_t GetHeaderSize() override { return 512; }
  bool CheckHeader(const uint8_t* bytes, int64_t length) override;
  bool Probe(RavZStorage* storage, int64_t* value) override;

  const RavZBufferINT16U& GetCurve() const { return m_curve; }
  // The 4096-entry curve of a table: its values in order, the rest the last.
  static bool FillCurve(const std::vector<uint16_t>& table, RavZBufferINT16U& out);

 protected:
  // The part of the opening the two classes share after their own: the line
  // buffer for the pixel format.
  int16_t AllocateLine(int32_t format, int32_t width, RavZStorage* storage);

  RavZRect m_decodeRect;
  RavZRect m_validRect;
  int32_t m_cfaPattern = 0;
  int32_t m_rowsPerStrip = 0;
  RavZBufferINT32U m_strips;
  int32_t m_bits = 0;
  RavZBufferINT32U m_stripBytes;
  RavZBufferINT8U m_lineBuffer;
  int32_t m_compression = -1;
  int32_t m_photometric = -1;
  int32_t m_bigEndian = 0;
  std::unique_ptr<RavZDecompressorKodak> m_decoder;
  int32_t m_rowsDecoded = 0;
  RavZBufferINT16U m_curve;
  int32_t m_subImage = 0;
};

class RavEISInputBayerKDC : public RavEISInputBayerDCR {
 public:
  RavEISInputBayerKDC();
  ~RavEISInputBayerKDC() override;

  int16_t AcceptOption(int32_t value) override { return value == 0 ? 0 : -1; }
  RavEISInputBayerKDC* CreateInstance() override;
  int16_t OpenInternal(RavZStorage* storage, int32_t requestedFormat, int32_t* pixelFormat, RavZRect* imageRect,
                       RavZChannelInfo* black, RavZChannelInfo* maxima, RavEImageInfo* info) override;
  int16_t MakeEmbeddedImage(RavEImageHolder* out, RavZStorage* storage, RavZTiffExif* exif, int32_t flags,
                            int32_t size) override;

  void GetFormatName(RavZString* out) override;
  bool CheckHeader(const uint8_t* bytes, int64_t length) override;
  bool Probe(RavZStorage* storage, int64_t* value) override;
};
