// Reader of the collage application's ".img" files: a bare 24-bit picture,
// an eight-byte little-endian header (width, height) followed by the rows, top
// row first, three bytes blue, green, red per pixel and no fill bytes.  A
// file is valid only when its size is exactly width x height x 3 + 8.
#pragma once

#include <cstdint>
#include <vector>

#include "RavBG3/RavBGIOR.h"

// Byte source of the collage core.
class RavBDecodeIMGFIO {
 public:
  virtual ~RavBDecodeIMGFIO() = default;
  // Bytes read, or -1 when nothing could be read.
  virtual int32_t Read(void* buffer, int32_t count) = 0;
  // origin 0 start, 1 current, 2 end; 0 or -1.
  virtual int32_t Seek(int32_t offset, int32_t origin) = 0;
  virtual int64_t GetSize() = 0;
};

// The adaptor over a reader's byte reader.
class RavBGIOR_IMG_RavBDecodeIMGFIO : public RavBDecodeIMGFIO {
 public:
  explicit RavBGIOR_IMG_RavBDecodeIMGFIO(RavBMRead* reader) : m_reader(reader) {}
  int32_t Read(void* buffer, int32_t count) override;
  int32_t Seek(int32_t offset, int32_t origin) override;
  int64_t GetSize() override;

 private:
  RavBMRead* m_reader;
};

// Header and row reading of the collage format.
class RavBDecodeIMG {
 public:
  explicit RavBDecodeIMG(RavBDecodeIMGFIO* io) : m_io(io) {}
  // Reads the header; false (core stays closed) when it cannot be read.
  bool Open();
  // Open, the header read again, and the file exactly as long as it claims.
  bool Check();
  bool IsOpen() const { return m_open; }
  // Back to the first row.
  bool Rewind();
  // Reads one row of width x 3 bytes; false on a short read.
  bool ReadRow(uint8_t* row);
  int32_t GetWidth() const { return m_width; }
  int32_t GetHeight() const { return m_height; }
  int64_t GetPaddedRowBytes() const { return m_paddedRow; }

 private:
  bool ReadHeader(uint32_t& width, uint32_t& height);

  RavBDecodeIMGFIO* m_io;
  int32_t m_width = 0;
  int32_t m_height = 0;
  int32_t m_rowsRead = 0;
  int64_t m_paddedRow = 0;
  bool m_open = false;
};

class RavBGIOR_IMG : public RavBGIOR {
 public:
  RavBGIOR_IMG() = default;
  ~RavBGIOR_IMG() override;

  int32_t GetInterfaceVersion() override { return 0x301; }
  int16_t GetClassTag(char* text) override;
  int16_t SelectSize(int32_t width, int32_t height) override;
  int16_t GetImageSize(int32_t* width, int32_t* height, int32_t sizeIndex) override;
  int32_t GetImageInfoSize() override { return 40; }
  int16_t GetImageInfo(RavBBitmapInfoHeader* info) override;
  const uint8_t* ReadLines(int32_t count, int32_t* countOut, void* buffer) override;
  int16_t Rewind() override;
  int32_t GetFormatKind() override { return 2; }
  int16_t EnumFormatStrings(int32_t index, RavBFormatValue* value) override;
  int16_t GetFormatString(uint32_t code, RavBFormatValue* value) override;
  int16_t BeginRead() override;
  int16_t EndRead() override;
  int16_t SelectImage(int32_t index) override;
  int16_t Close() override;

 private:
  int16_t Fail(int32_t errorNo, int16_t status) {
    SetErrorNo(errorNo);
    return status;
  }
  void DropCore();

  int32_t m_width = 0;
  int32_t m_height = 0;
  int64_t m_rowBytes = 0;
  int32_t m_line = 0;
  RavBGIOR_IMG_RavBDecodeIMGFIO* m_io = nullptr;
  RavBDecodeIMG* m_core = nullptr;
  std::vector<uint8_t> m_rows;
};
