// Kodak compression 65000: blocks of samples whose difference lengths come
// as 4-bit codes ahead of the block, the differences following in 16-bit
// big-endian words read from their least significant bit.  Colour-filter
// data (photometric 32803) one row per call; YCbCr data (6) two rows per
// decode.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "RavZ/decompress/RavZStorageReader.h"
#include "RavZ/foundation/RavZBufferAligned.h"
#include "RavZ/foundation/RavZDecodeLimits.h"
#include "RavZ/foundation/RavZObjContents.h"
#include "RavZ/foundation/RavZStorage.h"

class RavZDecompressorKodak : public RavZObjContents {
 public:
  class RavZDCKodakReader : public RavZStorageReader {
   public:
    using RavZStorageReader::RavZStorageReader;
    // One byte; at the end of the data 0xFF with status -1.
    int16_t Byte(uint8_t& value)
    {
      if (ReadByte(value))
        return 0;
      value = 0xFF;
      return -1;
    }
    // n bytes; -10605 when the data end first.
    int16_t Bytes(uint8_t* dst, int64_t n) { return Read(dst, n) == n ? 0 : RAVZ_STG_END_OF_DATA; }
  };
  struct KodakYCbCr48 {
    uint16_t y;
    uint16_t cb;
    uint16_t cr;
  };

  RavZDecompressorKodak();
  ~RavZDecompressorKodak() override;
  RavZDecompressorKodak(const RavZDecompressorKodak&) = delete;
  RavZDecompressorKodak& operator=(const RavZDecompressorKodak&) = delete;

  // The storage stands at the first byte of the compressed data.  -1 when
  // already open, for photometric interpretations other than 6 and 32803,
  // for an image above the decode limits (2 bytes a sample, 6 a YCbCr
  // pixel) and for sizes the data cannot hold at 4 bits per sample.
  virtual int16_t Open(RavZStorage* storage, int32_t dataSize, int32_t photometric, int32_t width, int32_t height,
                       bool bigEndian);
  // The next row: width samples (32803) or width KodakYCbCr48 pixels (6).
  // -1 past the last row; a truncated stream ends the row with -1 (or
  // -10605 for raw words) and the row counter stays.
  virtual int16_t DecodeRow(void* row, int32_t unused = 0);
  // 0; -1 when it was not open.
  virtual int16_t Close();
  virtual int16_t DecodeRowCFA(uint16_t* row);
  virtual int16_t DecodeRowsYCbCr(KodakYCbCr48* row);
  // Never reached: Open refuses photometric 2.
  virtual int16_t DecodeRowRGB(void* row);

  // The limits Open checks the image against (the process default when the
  // object is made).
  void SetLimits(const RavZDecodeLimits& limits) { m_limits = limits; }

  // The linearisation curve (identity after Open); the caller may replace
  // its entries or count before the first row.  Indices outside it clamp.
  RavZBufferINT16U& Curve() { return m_curve; }

  // Forwards to RavZDecompressBzip2.
  static int16_t Bzip2Decompress(RavZStorage* storage, int64_t compressedSize, void* dst, int64_t dstSize);

 private:
  // The difference bit stream: bytes added at the top of a 64-bit
  // accumulator, bits taken from the bottom.  Bytes missing at the end of
  // the data are counted as padding; taking them fails.
  struct Bits {
    uint64_t acc = 0;
    int bits = 0;
    int pad = 0;
  };
  int16_t Refill(Bits& b, int bytes);
  bool Take(Bits& b, int len, int refillBytes, int32_t& v, int16_t& status);
  uint16_t CurveAt(int64_t index) const;

  RavZDecodeLimits m_limits = RavZDecodeLimits::Default();
  std::unique_ptr<RavZDCKodakReader> m_reader;
  int32_t m_dataSize = 0;
  int32_t m_photometric = 0;
  int32_t m_width = 0;
  int32_t m_height = 0;
  bool m_bigEndian = false;
  int32_t m_evenWidth = 0;
  int32_t m_rowCounter = 0;
  bool m_open = false;
  std::vector<KodakYCbCr48> m_saved;
  RavZBufferINT16U m_curve;
};
