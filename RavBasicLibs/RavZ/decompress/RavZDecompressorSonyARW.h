// Sony ARW sensor data: column-ordered, prefix-coded differences summed over
// the whole image.  The first row request decodes the image into a buffer;
// every request then answers a pointer into it.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include "RavZ/decompress/RavZStorageReader.h"
#include "RavZ/foundation/RavZBufferAligned.h"
#include "RavZ/foundation/RavZDecodeLimits.h"
#include "RavZ/foundation/RavZObjContents.h"
#include "RavZ/foundation/RavZStorage.h"

class RavZProgress;

class RavZDecompressorSonyARW : public RavZObjContents {
 public:
  // The process-wide decoding table, 65,536 entries for the next 16 bits.
  class RavZDCSonyARWHuffmanTable : public RavZBufferINT16S, public RavZObjContents {};
  // The decoded image, width x padded height samples, row-major.
  class RavZDCSonyARWBuffer : public RavZBufferINT16U, public RavZObjContents {};
  class RavZDCSonyARWReader : public RavZStorageReader {
   public:
    using RavZStorageReader::RavZStorageReader;
  };

  RavZDecompressorSonyARW();
  ~RavZDecompressorSonyARW() override;
  RavZDecompressorSonyARW(const RavZDecompressorSonyARW&) = delete;
  RavZDecompressorSonyARW& operator=(const RavZDecompressorSonyARW&) = delete;

  // -1 when already open or the sizes are refused (width or height below 1,
  // width x padded height above the decode limits, or more samples than the
  // data from the offset can hold at 3 bits each); a failed seek's status.
  virtual int16_t Open(RavZStorage* storage, int32_t width, int32_t height, int32_t dataOffset,
                       RavZProgress* progress);
  // Row rowIndex of the decoded image, or null (not open, out of range, the
  // data ended or the decode was cancelled).
  virtual const uint16_t* DecodeRow(int32_t rowIndex);
  virtual int16_t Close();
  // 0; 1 when cancelled; -3 without memory; -1 when the data ended.
  virtual int16_t DecodeImage();

  int32_t GetPaddedHeight() const { return m_paddedHeight; }
  // The limits Open checks the image against (the process default when the
  // object is made).
  void SetLimits(const RavZDecodeLimits& limits) { m_limits = limits; }
  // The shared table (built on first use).
  static const int16_t* SharedTable();

 private:
  RavZDecodeLimits m_limits = RavZDecodeLimits::Default();
  RavZStorage* m_storage = nullptr;
  RavZProgress* m_progress = nullptr;
  int32_t m_width = 0;
  int32_t m_paddedHeight = 0;
  int32_t m_dataOffset = 0;
  bool m_open = false;
  std::atomic<bool> m_error{false};
  std::atomic<bool> m_ready{false};  // the image buffer is decoded
  std::unique_ptr<RavZDCSonyARWBuffer> m_image;
  const int16_t* m_table = nullptr;
};
