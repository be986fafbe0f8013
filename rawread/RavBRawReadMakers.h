// The quick readers that parse another maker's file structure through its
// maker-note parser and supply their own development settings: Canon CRW
// (code 220, Huffman-coded rows), Minolta MRW (code 210, 16-bit rows) and
// Nikon NEF (code 22, 12-bit rows, plain, padded or Huffman-coded).
//
// All three align the colour pattern of their lines so that every image
// starts with the same colour: pattern code 1 puts one zero sample before
// the stored samples of every line, code 2 shows stored line n - 1 as line
// n (line 0 all zeros), code 3 both.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "RavZ/decompress/RavZDecompressorCanon.h"
#include "RavZ/decompress/RavZDecompressorNikon.h"
#include "RavZ/foundation/RavZBufferAligned.h"
#include "RavZ/foundation/RavZMatrix3.h"
#include "rawread/RavBRawReadBase.h"

// The common part: the aligned line, the camera values and the settings.
class RavBRawReadPatterned : public RavBRawReadBase {
 public:
  ~RavBRawReadPatterned() override = default;

  uint16_t* ReadLine() override;
  int16_t GetSize(int32_t* width, int32_t* height) override;
  int16_t GetDevelopSettings(RavFDevelopParam* out, const RavBRawReadParam* param, int32_t* profileSlot) override;

  int32_t GetPatternCode() const { return m_pattern; }

 protected:
  // Decodes stored line `n` (in order) into `out`, width samples.
  virtual int16_t DecodeStoredLine(int32_t n, uint16_t* out) = 0;
  // A last touch on each delivered line (width samples).
  virtual void FinishLine(uint16_t* /*line*/) {}
  // The pattern code of the file (255, unknown, changes nothing).
  void SetPattern(uint8_t code) { m_pattern = code; }
  // Clears the counters and allocates the line of width + 1 samples.
  bool StartLines();
  void FreeLines();

  int32_t m_width = 0;
  int32_t m_height = 0;
  int32_t m_lines = 0;        // output lines delivered
  int32_t m_storedLines = 0;  // stored lines decoded
  int32_t m_pattern = 0;
  bool m_open = false;
  RavZBufferINT16U m_line;
  // Camera values of the settings.
  double m_gains[2] = {1.0, 1.0};
  double m_exposureBase = 1.0;
  RavZMatrix3 m_cameraMatrix;
  uint16_t m_black[4] = {0, 0, 0, 0};
};

class RavBRawReadCanonCRW : public RavBRawReadPatterned {
 public:
  RavBRawReadCanonCRW();
  ~RavBRawReadCanonCRW() override;

  int16_t Open(RavZStorage* storage, int32_t* width, int32_t* height, const RavZRect* crop, int32_t* originX,
               int32_t* originY) override;
  int16_t Close() override;
  int32_t GetReaderCode() override { return kRavBRawReadCanonCRWCode; }

  // The decompressor over the storage (at the raw data), with the table.
  virtual int16_t StartDecoder(RavZStorage* storage, const uint8_t* table, int32_t length);
  virtual int16_t DecodeRow(uint16_t* buffer, int32_t count);
  virtual int16_t EndDecoder();

 protected:
  int16_t DecodeStoredLine(int32_t n, uint16_t* out) override;

 private:
  int64_t m_rawOffset = 0;
  RavZBufferINT8U m_table;
  std::unique_ptr<RavZDecompressorCanon> m_decoder;
};

// Minolta MRW: big-endian 16-bit rows after the block area, read in
// order; the last sample position of every line is 0.
class RavBRawReadMinoltaMRW : public RavBRawReadPatterned {
 public:
  RavBRawReadMinoltaMRW();
  ~RavBRawReadMinoltaMRW() override;

  int16_t Open(RavZStorage* storage, int32_t* width, int32_t* height, const RavZRect* crop, int32_t* originX,
               int32_t* originY) override;
  int16_t Close() override;
  int32_t GetReaderCode() override { return kRavBRawReadMinoltaMRWCode; }

 protected:
  int16_t DecodeStoredLine(int32_t n, uint16_t* out) override;
  void FinishLine(uint16_t* line) override { line[m_width - 1] = 0; }

 private:
  int64_t m_rawOffset = 0;
  RavZBufferINT8U m_raw;
};

class RavBRawReadNikonNEF : public RavBRawReadPatterned {
 public:
  static constexpr int32_t kMaxStrips = 256;
  // Row kinds.
  static constexpr int32_t kPlain = 1;
  static constexpr int32_t kHuffman = 34713;
  static constexpr int32_t kPadded = 34714;

  RavBRawReadNikonNEF();
  ~RavBRawReadNikonNEF() override;

  int16_t Open(RavZStorage* storage, int32_t* width, int32_t* height, const RavZRect* crop, int32_t* originX,
               int32_t* originY) override;
  int16_t Close() override;
  int32_t GetReaderCode() override { return kRavBRawReadNikonNEFCode; }

  virtual int16_t StartDecoder();
  virtual int16_t DecodeRow(uint16_t* buffer, int32_t count);
  virtual int16_t EndDecoder();

  int32_t GetRowKind() const { return m_rowKind; }
  int64_t GetBytesPerLine() const { return m_bytesPerLine; }

 protected:
  int16_t DecodeStoredLine(int32_t n, uint16_t* out) override;

 private:
  int32_t m_rowsPerStrip = 0;
  std::vector<int64_t> m_stripOffsets;
  RavZBufferINT8U m_raw;
  int64_t m_bytesPerLine = 0;
  int32_t m_rowKind = -1;
  int32_t m_tree = 0;
  RavZDecompressorNikon::_NikonDecodeParam m_decodeParams;
  std::unique_ptr<RavZDecompressorNikon> m_decoder;
  bool m_decoderStarted = false;
};
