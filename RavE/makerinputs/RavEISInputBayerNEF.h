// The input of Nikon NEF and NRW files (develop types 212 and 213).
//
// The raw image is the SubIFD the Nikon parser names.  Its rows are stored
// in one of four ways: uncompressed 12-bit samples two in three bytes (one
// compact model stores the byte stream in swapped 32-bit words), 14-bit
// samples one to a 16-bit word, ten 12-bit samples in each 16-byte group,
// or Huffman-coded by Nikon's predictive scheme (RavZDecompressorNikon),
// which decodes only from the top downwards.  Everything model-specific
// (active area, crop, level factor, gain, the two-field layout of the older
// compact models, a tone curve) is keyed by the parser's model code.
//
// File bytes are untrusted: the opening checks in 64 bits that every stored
// row lies inside the storage (Huffman data: at least one bit per sample)
// before it allocates, and the line buffer holds a whole stored row of the
// row's format.
#pragma once

#include <cstdint>

#include "RavE/inputs/RavEISInputBayerBase.h"
#include "RavZ/decompress/RavZDecompressorNikon.h"
#include "RavZ/foundation/RavZBuffer.h"
#include "RavZ/foundation/RavZBufferAligned.h"
#include "RavZ/foundation/RavZObjContainer.h"

class RavZTiffExifNikon;

inline constexpr int32_t RAVE_CLASSID_INPUT_NEF = 2060;

class RavEISInputBayerNEF : public RavEISInputBayerBase {
 public:
  // Line formats: how the stored rows are coded.
  enum LineFormat : int32_t {
    kRefused = -1,
    kUncompressed = 1,
    kPacked16 = 34714,
    kHuffman12Lossy = 34713,
    kHuffman12Lossless = 34717,
    kHuffman14Lossy = 34716,
    kHuffman14Lossless = 34715,
  };

  RavEISInputBayerNEF();
  ~RavEISInputBayerNEF() override;

  // --- Stage ---------------------------------------------------------------------
  int32_t GetClassID() override { return RAVE_CLASSID_INPUT_NEF; }
  void GetValidRect(RavZRect* out) override;
  int32_t GetBayerPattern() override { return m_cfaPattern; }
  // 1 for the model whose stored rows each stand for two output rows.
  int32_t GetSensorArrangement() override;
  bool IsSequentialOnly() override { return IsHuffman(m_lineFormat); }
  // A refused line format fails before anything; then the storage pass,
  // the seek to the first strip and a decompressor for Huffman formats.
  int16_t OpenSequentialRead(const RavZRect* rect, RavZProgress* progress) override;
  int16_t CloseSequentialRead() override;

  // --- Input -------------------------------------------------------------------------
  // A new input (also the format-check face's new object).
  RavEISInputBayerNEF* CreateInstance() override;
  int16_t OpenInternal(RavZStorage* storage, int32_t requestedFormat, int32_t* pixelFormat, RavZRect* imageRect,
                       RavZChannelInfo* black, RavZChannelInfo* maxima, RavEImageInfo* info) override;
  int16_t GetLineInternal(RavZStorage* storage, void* line, int32_t pixelFormat, const RavZRect& imageRect,
                          const RavZRect& requestRect, const RavZChannelInfo& black, const RavZChannelInfo& maxima,
                          int32_t row) override;
  // Frees the line buffer.  0.
  int16_t CloseInternal() override;
  // The storage input's pictures; else, for thumbnail requests, IFD 0 as a
  // TIFF picture.
  int16_t MakeEmbeddedImage(RavEImageHolder* out, RavZStorage* storage, RavZTiffExif* exif, int32_t flags,
                            int32_t size) override;
  // "NIKON", model code, file size, original date and time, and the serial
  // number and shutter count when both are known (then sufficient).
  int16_t GetExtraCacheKey(RavZCacheManKey* key, bool* sufficient, RavZTiffExif* exif, int64_t storageSize) override;
  // Mode 2 with factor 0.9 for the model codes 15, 16, 20, 22 and 24.
  int32_t QueryWhiteScale(double* out) override;

  // --- Format check ----------------------------------------------------------------
  void GetFormatName(RavZString* out) override;
  int32_t GetHeaderSize() override { return 512; }
  bool CheckHeader(const uint8_t* bytes, int64_t length) override;
  bool Probe(RavZStorage* storage, int64_t* value) override;

  // --- For tests and tools ------------------------------------------------------------
  int32_t GetLineFormat() const { return m_lineFormat; }
  int32_t GetModelCode() const { return m_modelCode; }
  int32_t GetRowsPerStrip() const { return m_rowsPerStrip; }
  const RavZDecompressorNikon::_NikonDecodeParam& GetDecodeParams() const { return m_decodeParams; }
  int32_t GetLineBufferSize() const { return m_lineBuffer.GetCount(); }
  static bool IsHuffman(int32_t format) {
    return format == kHuffman12Lossy || format == kHuffman12Lossless || format == kHuffman14Lossy ||
           format == kHuffman14Lossless;
  }

 private:
  RavZTiffExifNikon* GetNikonParser();
  bool IsTwoFieldModel() const { return m_modelCode >= 100 && m_modelCode <= 105; }
  bool StoredRowsInside(RavZStorage* storage, int32_t width, int32_t height) const;
  int16_t ReadSwappedWordRow(RavZStorage* storage, uint16_t* out, int64_t rowStart, int32_t o, int32_t n,
                             int32_t width);
  void ReleaseDecompressor();

  RavZRect m_validRect;
  int32_t m_cfaPattern = 0;
  int32_t m_rowsPerStrip = 0;
  RavZBufferINT32U m_stripOffsets;
  int32_t m_bits = 0;
  int32_t m_lineFormat = kRefused;
  RavZObjContainer<RavZDecompressorNikon> m_decompressor;
  RavZBufferINT8U m_lineBuffer;
  uint8_t m_bigEndian = 1;
  RavZDecompressorNikon::_NikonDecodeParam m_decodeParams;
  int32_t m_rowsDecoded = 0;
  int32_t m_modelCode = -1;
};
