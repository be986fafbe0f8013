// Canon CRW sensor data: Huffman-coded blocks of 64 differences, decoded
// eight rows at a time, optionally extended by two low bits per sample from
// a separate low-bit area.  Also the bzip2 block function of the RAF input.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "RavZ/decompress/RavZStorageReader.h"
#include "RavZ/foundation/RavZDecodeLimits.h"
#include "RavZ/foundation/RavZObjContents.h"
#include "RavZ/foundation/RavZStorage.h"

class RavZProgress;

class RavZDecompressorCanon : public RavZObjContents {
 public:
  using _CanonHuffmanTableItem = RavZDCHuffmanItem;

  RavZDecompressorCanon();
  ~RavZDecompressorCanon() override;
  RavZDecompressorCanon(const RavZDecompressorCanon&) = delete;
  RavZDecompressorCanon& operator=(const RavZDecompressorCanon&) = delete;

  // params: the decoder-table record, three host-order int32: table number,
  // unused, offset of the compressed data from the storage's position.
  // Table numbers above 2 (unsigned) use table pair 2.  -1 for a null
  // storage or a record shorter than 12 bytes.
  virtual int16_t Open(RavZStorage* storage, const void* params, int32_t paramSize, RavZProgress* progress);
  // The next row of width samples.  The first call fixes width and height
  // (refused when the image is above the decode limits); other values later,
  // rows past the height, and any failure (data ended, an invalid code, a
  // reconstructed sample outside the coder's 10 bits, a failed low-bit
  // read) give -1 for this row and every later one.  Rows decode eight at
  // a time, so a failure shows at the first row of its group.
  virtual int16_t DecodeRows(uint16_t* row, int32_t width, int32_t height);
  virtual int16_t Close();

  // The limits the image is checked against (the process default when the
  // object is made).
  void SetLimits(const RavZDecodeLimits& limits) { m_limits = limits; }

  int32_t ModelId = 0;
  int32_t ModelId2 = 0;

  // Table pair a table number selects.
  static int32_t TablePair(int32_t tableNumber) { return static_cast<uint32_t>(tableNumber) > 2 ? 2 : tableNumber; }
  // Counts and symbols of the first (which 0) or second table of a pair.
  static const uint8_t* TableCounts(int32_t pair, int32_t which, const uint8_t** symbols, int* symbolCount);

 private:
  bool Start(int32_t width, int32_t height);
  bool DecodeGroup();
  bool DecideLowBits();

  RavZDecodeLimits m_limits = RavZDecodeLimits::Default();
  RavZStorage* m_storage = nullptr;
  RavZProgress* m_progress = nullptr;
  std::unique_ptr<RavZStorageReader> m_reader;
  int64_t m_rawStart = 0;
  int64_t m_offset = 0;
  int32_t m_pair = 0;
  std::vector<RavZDCHuffmanItem> m_tables;  // two 65,536-entry tables
  RavZDCBitReader m_bits;
  uint32_t m_carry = 0;
  uint32_t m_base[2] = {512, 512};
  int64_t m_sampleCounter = 0;
  int32_t m_rowCounter = 0;
  int32_t m_width = 0;
  int32_t m_height = 0;
  std::vector<uint16_t> m_rows;  // the 8-row buffer
  std::vector<uint8_t> m_lowBits;
  bool m_started = false;
  bool m_failed = false;
  bool m_lowBitsPresent = false;
};

// Decompresses compressedSize bytes of one bzip2 stream from the storage's
// position into dst.  0 only when the read succeeded, the stream decoded and
// exactly dstSize bytes resulted; else -1 (also when either size is above the
// limits' bytes).
int16_t RavZDecompressBzip2(RavZStorage* storage, int64_t compressedSize, void* dst, int64_t dstSize,
                            const RavZDecodeLimits& limits = RavZDecodeLimits::Default());
