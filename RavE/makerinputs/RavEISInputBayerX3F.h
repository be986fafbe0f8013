// The Sigma X3F input (develop type 360): three stacked samples at every
// sensor site, delivered as pixel format 48.  Four data codings: three
// Huffman-coded planes (format 30) decoded row by row, a Huffman coding of
// its own (6, 11) and a differential coding (5), both decoded whole into
// memory at the first pass, and plain 16-bit samples.  Samples pass through
// linearisation tables built from the camera's saturation levels; the CAMF
// calibration block gives white balance, spatial gains and defects.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "RavE/inputs/RavEISInputBayerBase.h"

class RavBHJLossLessDecoder;
class RavZTiffExifSigma;

inline constexpr int32_t RAVE_CLASSID_INPUT_X3F = 2160;

class RavEISInputBayerX3F : public RavEISInputBayerBase {
 public:
  // A node of the Huffman decode tree: children for bit 0 and 1 (null first
  // child: a leaf) and the leaf's index into the difference table.
  struct _RAVEISINPUTBAYERX3FDECODE {
    _RAVEISINPUTBAYERX3FDECODE* child0;
    _RAVEISINPUTBAYERX3FDECODE* child1;
    int32_t value;
  };

  RavEISInputBayerX3F();
  ~RavEISInputBayerX3F() override;

  int32_t GetClassID() override { return RAVE_CLASSID_INPUT_X3F; }
  void GetValidRect(RavZRect* out) override;
  // 0 before a successful open, 1 after.
  int32_t GetBayerPattern() override { return m_opened; }
  // 1 for an SD14 file of 2688 x 896 (a stored row stands for two).
  int32_t GetSensorArrangement() override;
  bool IsSequentialOnly() override { return m_coding == 30; }
  int16_t OpenSequentialRead(const RavZRect* rect, RavZProgress* progress) override;
  int16_t CloseSequentialRead() override;
  // Mode 0: the white levels are used as the opening leaves them.
  int32_t QueryWhiteScale(double* out) override;

  RavEISInputBayerX3F* CreateInstance() override;
  int16_t OpenInternal(RavZStorage* storage, int32_t requestedFormat, int32_t* pixelFormat, RavZRect* imageRect,
                       RavZChannelInfo* black, RavZChannelInfo* maxima, RavEImageInfo* info) override;
  int16_t GetLineInternal(RavZStorage* storage, void* line, int32_t pixelFormat, const RavZRect& imageRect,
                          const RavZRect& requestRect, const RavZChannelInfo& black, const RavZChannelInfo& maxima,
                          int32_t row) override;
  int16_t CloseInternal() override;
  int16_t MakeEmbeddedImage(RavEImageHolder* out, RavZStorage* storage, RavZTiffExif* exif, int32_t flags,
                            int32_t size) override;

  void GetFormatName(RavZString* out) override;
  int32_t GetHeaderSize() override { return 232; }
  bool CheckHeader(const uint8_t* bytes, int64_t length) override;
  bool Probe(RavZStorage* storage, int64_t* value) override;

  static int32_t ModelCodeOf(const std::string& model);
  static int32_t WBDescriptionCode(const std::string& text);
  // Builds the three identical tables; a count outside 1 .. 65535 is
  // refused (-1) before anything is allocated.
  int16_t MakeLinearizationLUT(const int32_t levels[3], double a, double b, double c, double d, int64_t count);
  const RavZBufferINT16U& GetTable(int k) const { return m_tables[k]; }
  // The entry of table k at an index, limited to the last entry.
  uint16_t TableAt(int k, int64_t index) const;
  int32_t GetCoding() const { return m_coding; }
  int32_t GetModelCode() const { return m_model; }
  bool IsLatched() const { return m_latched != 0; }

  // The decoders of codings 5, 6 and 11 over a storage at the data
  // offset, into a whole image of width x height x 3 samples (for tests
  // and the fuzz target).
  int16_t DecodeWholeImage(RavZStorage* storage);
  const RavZBufferINT16U& GetWholeImage() const { return m_whole; }
  void SetLayoutForDecoding(int32_t coding, int32_t width, int32_t height, int64_t dataOffset);

 private:
  // The tables of the open file's model and levels: kept when they were
  // built for both, else built by MakeLinearizationLUT.
  int16_t LinearizationFor(const int32_t levels[3], double a, double b, double c, double d, int64_t count);
  int16_t LoadCAMF(RavZTiffExifSigma* parser, RavZStorage* storage);
  void CalcWBFromGains(RavERawInfo* raw, RavZTiffExifSigma* parser, const double tempOffsets[4],
                       const double tintOffsets[4]);
  void CalcWBFromMatrices(RavERawInfo* raw, RavZTiffExifSigma* parser);
  int16_t BuildHuffmanTree(_RAVEISINPUTBAYERX3FDECODE* node, uint32_t word, int32_t depthLeft);
  int16_t FillHuffmanLookup(const _RAVEISINPUTBAYERX3FDECODE* node, uint32_t prefix, int32_t depth);
  int16_t DecodeHaffmanCompressedRaw(RavZStorage* storage);
  int16_t DecodeDifferentialCompressedRaw(RavZStorage* storage);
  _RAVEISINPUTBAYERX3FDECODE* NextNode();

  RavZRect m_validRect;
  int64_t m_dataOffset = 0;
  int32_t m_rowSize = 0;
  int32_t m_coding = 0;
  int32_t m_width = 0;
  int32_t m_height = 0;
  int32_t m_opened = 0;
  // (word << 32 | index), sorted; see BuildHuffmanTree.
  RavZBuffer<uint64_t> m_codeWords;
  RavZBufferINT32U m_lookup;
  RavZBufferINT16U m_differences;
  RavZBufferINT16U m_tables[3];
  RavZBufferINT16U m_whole;
  RavZBufferINT16U m_planeCodes;
  RavZBufferINT16U m_line;
  RavZBuffer<_RAVEISINPUTBAYERX3FDECODE> m_tree;
  int32_t m_nextNode = 0;
  int64_t m_planeOffsets[3] = {};
  uint32_t m_planeSizes[3] = {};
  uint16_t m_planeStarts[3] = {};
  int64_t m_savedPositions[3] = {};
  int32_t m_model = -1;
  // The model and levels the linearisation tables were built for.
  int32_t m_tableModel = -1;
  int32_t m_tableLevels[3] = {};
  uint8_t m_latched = 0;
  std::unique_ptr<RavBHJLossLessDecoder[]> m_planeDecoders;
  int32_t m_rowsDecoded = 0;
};
