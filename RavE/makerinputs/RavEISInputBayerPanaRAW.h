// The Panasonic input (develop types 312, 313, 314): "IIU" TIFF files whose
// IFD 0 carries the geometry, levels, white balance and lens records, with
// the sensor data in one of four codings: 16-bit words, a 12-bit stream of
// ten samples a 16-byte block, and Panasonic's block code of 14 samples in
// 16 bytes, plain or in rotated 16 KB chunks.  Rows are addressed
// independently.  A known model asks the chain builder for the zero-sample
// repair stage (FromServer, IsKnownModel).
#pragma once

#include <cstdint>

#include "RavE/inputs/RavEISInputBayerBase.h"

inline constexpr int32_t RAVE_CLASSID_INPUT_PANARAW = 2110;

class RavEISInputBayerPanaRAW : public RavEISInputBayerBase {
 public:
  RavEISInputBayerPanaRAW();
  ~RavEISInputBayerPanaRAW() override;

  int32_t GetClassID() override { return RAVE_CLASSID_INPUT_PANARAW; }
  void GetValidRect(RavZRect* out) override;
  int32_t GetBayerPattern() override { return m_pattern; }
  // The storage pass closed, then both row buffers freed.
  int16_t CloseSequentialRead() override;

  RavEISInputBayerPanaRAW* CreateInstance() override;
  int16_t OpenInternal(RavZStorage* storage, int32_t requestedFormat, int32_t* pixelFormat, RavZRect* imageRect,
                       RavZChannelInfo* black, RavZChannelInfo* maxima, RavEImageInfo* info) override;
  int16_t GetLineInternal(RavZStorage* storage, void* line, int32_t pixelFormat, const RavZRect& imageRect,
                          const RavZRect& requestRect, const RavZChannelInfo& black, const RavZChannelInfo& maxima,
                          int32_t row) override;
  int16_t CloseInternal() override;
  int16_t MakeEmbeddedImage(RavEImageHolder* out, RavZStorage* storage, RavZTiffExif* exif, int32_t flags,
                            int32_t size) override;

  void GetFormatName(RavZString* out) override;
  int32_t GetHeaderSize() override { return 8; }
  bool CheckHeader(const uint8_t* bytes, int64_t length) override;
  bool Probe(RavZStorage* storage, int64_t* value) override;

  // The stage itself when it is a Panasonic input, else null.
  static RavEISInputBayerPanaRAW* FromServer(RavEImageServer* stage);
  bool IsKnownModel() const { return m_knownModel != 0; }
  int32_t GetCoding() const { return m_coding; }
  int64_t GetDataOffset() const { return m_dataOffset; }

  // Decodes one 16-byte block of the block code into 14 samples.
  static void DecodeBlock(const uint8_t block[16], uint16_t out[14]);
  // The file position of logical byte P of rotated-chunk data.
  static int64_t ChunkPosition(int64_t dataOffset, int64_t p);

 private:
  int16_t ReadCoding2(RavZStorage* storage, uint16_t* out, int64_t i0, int32_t n);
  int16_t ReadBlocks(RavZStorage* storage, uint16_t* out, int32_t row, int32_t x0, int32_t n, int32_t width);

  RavZRect m_validRect;
  int64_t m_dataOffset = 0;
  uint8_t m_bigEndian = 1;
  int32_t m_pattern = 0;
  uint8_t m_knownModel = 1;
  int32_t m_coding = 1;
  RavZBufferINT16U m_samples;
  RavZBufferINT8U m_blockBytes;
};
