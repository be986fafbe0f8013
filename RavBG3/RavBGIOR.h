// The abstract image file reader.  A reader opens one file (through a byte
// reader of a media device, a memory block, or a byte reader handed in),
// describes the selected image as a BITMAPINFO and delivers DIB rows, top or
// bottom row first.  The virtual operations keep their slot order so that
// plug-in readers can supply them.
#pragma once

#include <cstdint>
#include <vector>

#include "RavBG3/RavBFilePath.h"
#include "RavBG3/RavBMDevice.h"

// A 40-byte bitmap header followed by the palette or the three masks.
struct RavBBitmapInfoHeader {
  uint32_t biSize;
  int32_t biWidth;
  int32_t biHeight;
  uint16_t biPlanes;
  uint16_t biBitCount;
  uint32_t biCompression;
  uint32_t biSizeImage;
  int32_t biXPelsPerMeter;
  int32_t biYPelsPerMeter;
  uint32_t biClrUsed;
  uint32_t biClrImportant;
};
static_assert(sizeof(RavBBitmapInfoHeader) == 40, "bitmap header is 40 bytes");

// DIB row bytes for a width and bit count (0 for an unsupported bit count or
// a negative width).
int32_t RavBDibRowBytes(int32_t width, int32_t bitCount);

class RavZDIB;

class RavBGIOR : public RavBDLL {
 public:
  RavBGIOR();
  ~RavBGIOR() override;

  // Slots 5 onwards, in order.
  virtual int16_t SelectSize(int32_t width, int32_t height) = 0;
  virtual int16_t GetImageSize(int32_t* width, int32_t* height, int32_t sizeIndex) = 0;
  virtual int32_t GetImageInfoSize() = 0;
  virtual RavBBitmapInfoHeader* AllocImageInfo();
  virtual int16_t GetImageInfo(RavBBitmapInfoHeader* info) = 0;
  virtual const uint8_t* SkipAndReadLines(int32_t skip, int32_t count, int32_t* countOut, void* buffer);
  virtual const uint8_t* ReadLines(int32_t count, int32_t* countOut, void* buffer) = 0;
  virtual int16_t Rewind() = 0;
  virtual int32_t GetFormatKind() = 0;
  virtual int16_t EnumFormatStrings(int32_t index, RavBFormatValue* value) = 0;
  virtual int16_t GetFormatString(uint32_t code, RavBFormatValue* value) = 0;
  virtual int16_t SetFormatString(uint32_t /*code*/, RavBFormatValue* /*value*/) { return -1; }
  virtual int32_t GetThumbnailSize() { return 0; }
  virtual int16_t GetThumbnail(void* /*buffer*/) { return -1; }
  virtual int16_t SetBackgroundColor(const void* /*colour*/) { return -1; }
  virtual int16_t OpenFile(const RavBFilePath* path, const void* data, int32_t size);
  virtual int16_t CloseFile();
  virtual bool IsFileOpen() { return GetOpenFlag() != 0; }
  virtual int16_t SetReadOption(int32_t /*value*/) { return 0; }
  virtual int16_t BeginRead() {
    m_currentLine = 0;
    return 0;
  }
  virtual int16_t EndRead() { return 0; }
  virtual int32_t GetRowOrder() { return m_rowOrder; }
  virtual int32_t GetImageCount() { return m_imageCount; }
  virtual int32_t GetSizeCount() { return m_sizeCount; }
  virtual int16_t SetFilePath(const RavBFilePath* path);
  virtual int16_t GetFilePath(RavBFilePath* out);
  virtual int16_t SetMemory(const void* data, int32_t size) {
    m_memoryData = data;
    m_memorySize = size;
    return 0;
  }
  virtual const void* GetMemory(int32_t* size) {
    if (size != nullptr) *size = m_memorySize;
    return m_memoryData;
  }
  virtual int16_t SetDevice(RavBMDevice* device) {
    m_device = device;
    return 0;
  }
  virtual RavBMDevice* GetDevice() { return m_device; }
  virtual int16_t SetProgress(RavBProgress* progress) {
    if (progress != nullptr) m_progress = progress;
    return 0;
  }
  virtual RavBProgress* GetProgress() { return m_progress; }
  virtual int16_t SetByteReader(RavBMRead* reader) {
    m_byteReader = reader;
    m_externalByteReader = reader != nullptr ? 1 : 0;
    return 0;
  }
  virtual RavBMRead* GetByteReader() { return m_byteReader; }
  virtual uint8_t GetOpenFlag() { return m_open; }
  virtual uint8_t IsImageSelected() { return m_imageSelected; }
  virtual int16_t GetImagePosition(int32_t* x, int32_t* y);
  virtual int32_t GetCurrentLine() { return m_currentLine; }
  virtual int32_t GetErrorNo() { return m_errorNo; }
  virtual int16_t SetRowOrder(int32_t order) {
    m_rowOrder = order == 2 ? 2 : 1;
    return 0;
  }
  virtual void SetImageCount(int32_t count) { m_imageCount = count; }
  virtual void SetSizeCount(int32_t count) { m_sizeCount = count; }
  virtual void SetOpenFlag(uint8_t value) { m_open = value; }
  virtual void SetImageSelected(uint8_t value) { m_imageSelected = value; }
  virtual void SetUseDevice(uint8_t value) { m_useDevice = value; }
  virtual uint8_t GetUseDevice() { return m_useDevice; }
  virtual void SetImagePosition(int32_t x, int32_t y) {
    m_positionX = x;
    m_positionY = y;
  }
  virtual void SetCurrentLine(int32_t line) { m_currentLine = line; }
  virtual void SetReading(uint8_t value) { m_reading = value; }
  virtual uint8_t IsReading() { return m_reading; }
  virtual int32_t GetHeight();
  virtual int32_t GetWidth();
  virtual int32_t GetRowBytes();
  virtual int32_t GetImageBytes();
  virtual int16_t SkipLines(int32_t rows);
  virtual int16_t SelectImage(int32_t index);
  virtual bool IsSelected(int32_t* /*index*/) { return m_open != 0 && m_imageSelected != 0; }
  virtual int16_t Close();
  virtual int16_t Attach(int32_t value);
  virtual int16_t Detach();
  virtual uint8_t IsAttached() { return m_attached; }
  virtual int16_t SetAttachment(int32_t value) {
    m_attachment = value;
    return 0;
  }
  virtual int32_t GetAttachment() { return m_attachment; }
  virtual int16_t Reserved68(int32_t, int32_t, int32_t, int32_t) { return -1; }
  virtual int16_t Reserved69(int32_t, int32_t, int32_t) { return 0; }
  virtual int16_t Reserved70() { return 0; }
  virtual int16_t Reserved71() { return 0; }
  virtual int16_t Reserved72(int32_t, int32_t, int32_t) { return -1; }
  virtual uint8_t GetExtraFlag() { return m_extraFlag; }
  virtual void SetExtraFlag(uint8_t value) { m_extraFlag = value; }
  virtual void SetErrorNo(int32_t number) { m_errorNo = number; }

 protected:
  // Where ReadLines puts its rows: buffer, or when it is null block, sized
  // to bytes of zeros (valid until the next call); null with error number
  // 1003 when the block cannot be had.
  uint8_t* RowDestination(void* buffer, std::vector<uint8_t>& block, int64_t bytes);
  // ReadLines of a reader that holds its whole image in a bitmap, once the
  // call is found valid (count at least 1, the current line inside the
  // image): up to count rows from the current line, the image's top row
  // first for row order 1 and its bottom row first otherwise, each cut or
  // padded with zeros to rowBytes, into buffer or, when it is null, into
  // block (valid until the next call).  Progress is told each row's number
  // and may stop the copy; the last row tells it the height.  A block that
  // cannot be had answers null with error number 1003 and countOut -1; a
  // row the bitmap lacks answers null with error number missingRow and
  // countOut the rows copied.
  const uint8_t* CopyBitmapRows(const RavZDIB& dib, int32_t rowOrder, int64_t rowBytes, int32_t count,
                                int32_t* countOut, void* buffer, std::vector<uint8_t>& block, int32_t missingRow);

 private:
  RavBProgress* m_progress = nullptr;
  RavBMDevice* m_device = nullptr;
  RavBMRead* m_byteReader = nullptr;
  RavBMRead* m_ownByteReader = nullptr;
  RavBFilePath* m_path = nullptr;
  const void* m_memoryData = nullptr;
  int32_t m_memorySize = 0;
  int32_t m_imageCount = 1;
  int32_t m_sizeCount = 1;
  uint8_t m_open = 0;
  uint8_t m_imageSelected = 0;
  uint8_t m_reading = 0;
  uint8_t m_extraFlag = 0;
  RavBMDevice_Mem* m_memoryDevice = nullptr;
  RavBProgress* m_ownProgress = nullptr;
  uint8_t m_attached = 0;
  int32_t m_attachment = 0;
  uint8_t m_useDevice = 1;
  int32_t m_rowOrder = 1;
  int32_t m_positionX = 0;
  int32_t m_positionY = 0;
  int32_t m_currentLine = 0;
  uint8_t* m_imageInfo = nullptr;
  uint8_t m_externalByteReader = 0;
  int32_t m_errorNo = 0;
};
