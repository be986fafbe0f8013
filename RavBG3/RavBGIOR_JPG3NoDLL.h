// Reader of JPEG files.  Each file is offered at two sizes: the full size,
// decoded row by row through the system libjpeg (RavB_JpegDecompress), and
// one eighth of it, decoded in one pass at BeginRead by the older baseline
// decoder (JPEGDecoder, from the DC coefficients).  The eighth size is
// offered only for colour images of three components, both sides at least
// 8 pixels, that are not progressive.  No EXIF data, no thumbnail.
//
// Bytes come from the reader's byte reader through two small sources:
// RavBGIOR_JPEG3NoDLL_FIO for libjpeg and JDec for the older decoder.  The
// registry's mode (0 to 3) only chooses the extension and filter text.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "RavBG3/JPEGDecoder.h"
#include "RavBG3/RavBGIOR.h"
#include "RavBG3/RavB_JpegDecompress.h"

// libjpeg's source over the reader's byte reader.
class RavBGIOR_JPEG3NoDLL_FIO : public RavB_JpegFIO {
 public:
  explicit RavBGIOR_JPEG3NoDLL_FIO(RavBMRead* byteReader) : m_byteReader(byteReader) {}
  // Seeks the byte reader to 0.
  int32_t Open() override;
  int32_t Close() override {
    m_opened = 0;
    return 0;
  }
  int32_t Read(void* buffer, int32_t count) override;
  int64_t GetSourceSize() override;

 private:
  RavBMRead* m_byteReader;
  uint8_t m_opened = 0;
};

// The older decoder over the reader's byte reader; its progress goes to
// the reader's progress sink, whose non-zero answer stops the decode.
class JDec : public JPEGDecoder {
 public:
  JDec(RavBMRead* byteReader, RavBProgress* progress) : m_byteReader(byteReader), m_progress(progress) {}
  int32_t Read(void* buffer, int32_t count) override;
  bool Continue(int32_t percent) override;
  int64_t GetSourceSize() override;

 private:
  RavBMRead* m_byteReader;
  RavBProgress* m_progress;
};

class RavBGIOR_JPG3NoDLL : public RavBGIOR {
 public:
  explicit RavBGIOR_JPG3NoDLL(int32_t mode);
  ~RavBGIOR_JPG3NoDLL() override;

  int32_t GetInterfaceVersion() override { return 769; }
  int16_t GetClassTag(char* text) override;
  // The full size or its eighth; -10021 otherwise.
  int16_t SelectSize(int32_t width, int32_t height) override;
  // Sizes -3, -1, 0 full; 1 eighth (-10011 when only the full size is
  // offered); -2 the smallest offered; others -10012.
  int16_t GetImageSize(int32_t* width, int32_t* height, int32_t sizeIndex) override;
  int32_t GetImageInfoSize() override { return static_cast<int32_t>(m_infoBlock.size()); }
  int16_t GetImageInfo(RavBBitmapInfoHeader* info) override;
  // Rows top to bottom: blue, green, red for colour, one byte for grey, the
  // four stored bytes for CMYK.  Without a buffer, the rows are in a block
  // of the reader's own.  Null when no row could be read.
  const uint8_t* ReadLines(int32_t count, int32_t* countOut, void* buffer) override;
  int16_t Rewind() override;
  int32_t GetFormatKind() override { return 1; }
  int16_t EnumFormatStrings(int32_t index, RavBFormatValue* value) override;
  int16_t GetFormatString(uint32_t code, RavBFormatValue* value) override;
  // Code 0x73000013: the one-byte value switches strict warnings.
  int16_t SetFormatString(uint32_t code, RavBFormatValue* value) override;
  int32_t GetThumbnailSize() override { return 0; }
  int16_t GetThumbnail(void*) override { return 0; }
  int16_t OpenFile(const RavBFilePath* path, const void* data, int32_t size) override;
  int16_t CloseFile() override;
  int16_t BeginRead() override;
  int16_t EndRead() override;
  int32_t GetRowOrder() override { return m_rowOrder; }
  int32_t GetSizeCount() override { return 2 - m_fullSizeOnly; }
  int16_t SetRowOrder(int32_t order) override;
  int32_t GetHeight() override;
  int32_t GetWidth() override;
  int32_t GetRowBytes() override;
  int32_t GetImageBytes() override;
  int16_t SelectImage(int32_t index) override;
  bool IsSelected(int32_t* index) override;
  int16_t Close() override;

  virtual const char* GetExtensionText(int32_t mode);
  virtual const char* GetFilterText(int32_t mode);
  // Set by the registry; -10121 for a mode outside 0 to 3.
  int16_t SetMode(int32_t mode);
  uint8_t GetStrictWarnings() const { return m_strictWarnings; }

 private:
  int16_t BeginEighth();
  int16_t BeginFull();
  void ReleaseDecompressor();
  // Ends a reading in progress: the decompressor, the eighth-size pixels
  // and the line count go.
  void DropReading();
  static int32_t Rows24(int32_t width);

  int32_t m_mode = 0;
  std::unique_ptr<RavBGIOR_JPEG3NoDLL_FIO> m_fio;
  std::unique_ptr<RavB_JpegDecompress> m_decompressor;
  int32_t m_width = 0;
  int32_t m_height = 0;
  int32_t m_rowBytes = 0;
  std::vector<uint8_t> m_infoBlock;
  uint8_t m_selected = 0;
  int32_t m_currentLine = 0;
  uint8_t m_scaled = 0;
  std::vector<uint8_t> m_scaledPixels;
  std::vector<uint8_t> m_lineBuffer;
  uint8_t m_reading = 0;
  int32_t m_fullSizeImage = 0;  // the header's image bytes at the full size
  int32_t m_xPelsPerMeter = 0;
  int32_t m_yPelsPerMeter = 0;
  uint8_t m_fullSizeOnly = 1;
  RavBFilePath m_path;
  uint8_t m_strictWarnings = 0;
  int32_t m_rowOrder = 1;
};
