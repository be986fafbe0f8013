// The input of Sony ARW files (develop type 332).
//
// Four codings of the sensor rows, by the raw kind the parser names: 0
// Huffman-coded columns decoded as a whole image by RavZDecompressorSonyARW
// (rows then in order only), 1 12-bit samples two in three bytes with the
// low bits first, 2 blocks of 32 pixels coded in 32 bytes (a maximum and a
// minimum, then 7-bit steps scaled by a shift) read through a curve built
// from the file's tone-curve record, 3 14-bit samples in big-endian 16-bit
// words.  Per-model values (active area, digital gain, black levels, camera
// name, sensor size) come from the model index of the parser.
//
// File bytes are untrusted: the opening checks in 64 bits that every stored
// row of kinds 1 to 3 lies inside the storage before any pass allocates;
// kinds the input cannot decode fail the opening.
#pragma once

#include <cstdint>

#include "RavE/inputs/RavEISInputBayerBase.h"
#include "RavZ/decompress/RavZDecompressorSonyARW.h"
#include "RavZ/foundation/RavZBuffer.h"
#include "RavZ/foundation/RavZBufferAligned.h"
#include "RavZ/foundation/RavZObjContainer.h"

class RavZTiffExifSonyARW;

inline constexpr int32_t RAVE_CLASSID_INPUT_ARW = 2140;

class RavEISInputBayerARW : public RavEISInputBayerBase {
 public:
  RavEISInputBayerARW();
  ~RavEISInputBayerARW() override;

  // --- Stage ---------------------------------------------------------------------
  int32_t GetClassID() override { return RAVE_CLASSID_INPUT_ARW; }
  void GetValidRect(RavZRect* out) override;
  // 4095 for every channel.
  void GetChannelInfo(RavZChannelInfo* out) override;
  int32_t GetBayerPattern() override { return m_cfaPattern; }
  bool IsSequentialOnly() override { return m_rawKind == 0; }
  bool IsRandomAccess() override { return m_rawKind != 0; }
  // The storage pass, then kind 0 a decompressor, kind 1 the line buffer,
  // kind 2 the line buffer and the curve table (its record must hold eight
  // values); a failed set-up closes the pass again.
  int16_t OpenSequentialRead(const RavZRect* rect, RavZProgress* progress) override;
  int16_t CloseSequentialRead() override;

  // --- Input -----------------------------------------------------------------------
  RavEISInputBayerARW* CreateInstance() override;
  int16_t OpenInternal(RavZStorage* storage, int32_t requestedFormat, int32_t* pixelFormat, RavZRect* imageRect,
                       RavZChannelInfo* black, RavZChannelInfo* maxima, RavEImageInfo* info) override;
  int16_t GetLineInternal(RavZStorage* storage, void* line, int32_t pixelFormat, const RavZRect& imageRect,
                          const RavZRect& requestRect, const RavZChannelInfo& black, const RavZChannelInfo& maxima,
                          int32_t row) override;
  int16_t CloseInternal() override;
  int16_t MakeEmbeddedImage(RavEImageHolder* out, RavZStorage* storage, RavZTiffExif* exif, int32_t flags,
                            int32_t size) override;

  // --- Format check -----------------------------------------------------------------
  void GetFormatName(RavZString* out) override;
  int32_t GetHeaderSize() override { return 512; }
  bool CheckHeader(const uint8_t* bytes, int64_t length) override;
  bool Probe(RavZStorage* storage, int64_t* value) override;

  // --- For tests, tools and the benchmarks --------------------------------------------
  int32_t GetRawKind() const { return m_rawKind; }
  const RavZBufferINT16U& GetCurveTable() const { return m_curveTable; }
  // The kind-2 curve of a tone-curve record (K0..K3, O1..O4): 2048 entries.
  static void BuildCurveTable(const uint16_t record[8], uint16_t table[2048]);
  // One 32-byte block of kind 2 into 32 pixel codes (before the curve).
  static void DecodeBlock(const uint8_t block[32], uint16_t pixels[32]);

 private:
  void FreePassBuffers();

  RavZRect m_validRect;
  int32_t m_dataOffset = 0;
  int32_t m_storedHeight = 0;
  int32_t m_cfaPattern = 0;
  RavZObjContainer<RavZDecompressorSonyARW> m_decompressor;
  int32_t m_rawKind = -1;
  RavZBufferINT8U m_lineBuffer;
  RavZBufferINT16U m_toneRecord;
  RavZBufferINT16U m_curveTable;
};
