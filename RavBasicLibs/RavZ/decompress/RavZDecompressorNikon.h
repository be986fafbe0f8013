// Nikon NEF sensor data: Huffman-coded differences against two vertical and
// two horizontal predictors, one row per call, optionally through a
// linearisation curve.  Trees 0 and 2 switch to their lossy after-split trees
// (4 and 5) from the split row on.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "RavZ/decompress/RavZStorageReader.h"
#include "RavZ/foundation/RavZBufferAligned.h"
#include "RavZ/foundation/RavZDecodeLimits.h"
#include "RavZ/foundation/RavZObjContents.h"
#include "RavZ/foundation/RavZStorage.h"

class RavZDecompressorNikon : public RavZObjContents {
 public:
  using _NikonHuffmanTableItem = RavZDCHuffmanItem;

  // Owned by the caller; the curve is read on every row and must outlive the
  // decoding.
  struct _NikonDecodeParam {
    int32_t predictors[4] = {0, 0, 0, 0};  // even c0, even c1, odd c0, odd c1
    RavZBufferINT16U curve;
    uint8_t curvePresent = 0;
    int32_t splitRow = 0;
  };

  static constexpr int32_t kNoSplit = 2147483647;

  RavZDecompressorNikon();
  ~RavZDecompressorNikon() override;
  RavZDecompressorNikon(const RavZDecompressorNikon&) = delete;
  RavZDecompressorNikon& operator=(const RavZDecompressorNikon&) = delete;

  // The storage stands at the compressed data.  Trees 0..3; -1 for a null
  // storage or another tree number.
  virtual int16_t Open(RavZStorage* storage, const _NikonDecodeParam* param, int32_t tree);
  // The next row of count samples.  -1 without a successful Open, for a row
  // that takes the rows decoded so far above the decode limits (count wide),
  // and for this row and every later one once the data ended or held an
  // invalid code.
  virtual int16_t DecodeRows(uint16_t* row, int32_t count);
  virtual int16_t Close();

  // The limits the rows are checked against (the process default when the
  // object is made).
  void SetLimits(const RavZDecodeLimits& limits) { m_limits = limits; }

  // Counts and symbols of tree t (0..5), for the test encoders.
  static const uint8_t* TreeCounts(int32_t t, const uint8_t** symbols, int* symbolCount);

 private:
  void BuildTable(int32_t tree);

  RavZDecodeLimits m_limits = RavZDecodeLimits::Default();
  std::unique_ptr<RavZStorageReader> m_reader;
  RavZDCBitReader m_bits;
  std::vector<RavZDCHuffmanItem> m_table;
  bool m_haveTree = false;
  bool m_failed = false;
  uint32_t m_vpred[2][2] = {{0, 0}, {0, 0}};
  uint32_t m_hpred[2] = {0, 0};
  int32_t m_rowCounter = 0;
  int32_t m_shift = 2;
  int32_t m_splitRow = kNoSplit;
  int32_t m_tree = 0;
  const RavZBufferINT16U* m_curve = nullptr;
};
