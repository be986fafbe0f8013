// The Olympus ORF input (develop type 222): the first IFD's image, stored
// uncompressed (12 bits two in three bytes, ten in 16 bytes least
// significant bits first, or 12-bit values in 16-bit words), possibly in
// interlaced fields, or as one Huffman-coded strip for the newer cameras.
// The camera type of the maker note chooses the active area, the coding and
// the level and gain corrections.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "RavE/inputs/RavEISInputBayerBase.h"
#include "RavZ/color/RavZCurve.h"

class RavBHJLossLessDecoder;

inline constexpr int32_t RAVE_CLASSID_INPUT_ORF = 2020;

class RavEISInputBayerORF : public RavEISInputBayerBase {
 public:
  RavEISInputBayerORF();
  ~RavEISInputBayerORF() override;

  int32_t GetClassID() override { return RAVE_CLASSID_INPUT_ORF; }
  void GetValidRect(RavZRect* out) override;
  int32_t GetBayerPattern() override { return m_cfaPattern; }
  bool IsSequentialOnly() override { return m_compressed != 0; }
  int16_t OpenSequentialRead(const RavZRect* rect, RavZProgress* progress) override;
  int16_t CloseSequentialRead() override;

  RavEISInputBayerORF* CreateInstance() override;
  int16_t OpenInternal(RavZStorage* storage, int32_t requestedFormat, int32_t* pixelFormat, RavZRect* imageRect,
                       RavZChannelInfo* black, RavZChannelInfo* maxima, RavEImageInfo* info) override;
  int16_t GetLineInternal(RavZStorage* storage, void* line, int32_t pixelFormat, const RavZRect& imageRect,
                          const RavZRect& requestRect, const RavZChannelInfo& black, const RavZChannelInfo& maxima,
                          int32_t row) override;
  int16_t CloseInternal() override;
  // With reduced levels: mode 1 and 0.95; otherwise mode 2 and 1.0.
  int32_t QueryWhiteScale(double* out) override;

  void GetFormatName(RavZString* out) override;
  int32_t GetHeaderSize() override { return 512; }
  bool CheckHeader(const uint8_t* bytes, int64_t length) override;
  bool Probe(RavZStorage* storage, int64_t* value) override;

  // The lens distortion curve of four coefficients: (0, 0), then (x, (G -
  // x) / x) for x = 2i / 100 while G = g + a g^3 + b g^5 + c g^7 (g = d x)
  // rises.  A curve of one point is cleared.
  static void MakeDistortionCurve(double a, double b, double c, double d, RavZCurve* out);
  // The strip and row in it of image row y with N strips of R rows in F
  // fields.
  static void FieldStrip(int32_t y, int32_t stripCount, int32_t rowsPerStrip, int32_t fields, int32_t* strip,
                         int32_t* rowInStrip);

  bool UsesTenIn16() const { return m_tenIn16 != 0; }
  int32_t GetRowsPerStrip() const { return m_rowsPerStrip; }
  int32_t GetFields() const { return m_fields; }
  bool HasReducedLevels() const { return m_reducedLevels != 0; }

 private:
  RavZRect m_validRect;
  int32_t m_cfaPattern = 0;
  int32_t m_rowsPerStrip = 0;
  RavZBufferINT32U m_strips;
  int32_t m_bits = 0;
  int32_t m_fields = 1;
  uint8_t m_bigEndian = 1;
  uint8_t m_tenIn16 = 0;
  RavZBufferINT8U m_lineBuffer;
  std::unique_ptr<RavBHJLossLessDecoder> m_decoder;
  uint8_t m_compressed = 0;
  uint8_t m_decoderFailed = 0;
  int32_t m_rowsDecoded = 0;
  int32_t m_width = 0;
  int32_t m_height = 0;
  uint8_t m_reducedLevels = 0;
};
