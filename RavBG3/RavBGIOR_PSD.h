// Reader of Photoshop documents (".psd", and PhotoDeluxe ".pdd" in mode 1):
// version 1, 8 bits per channel, greyscale, indexed, RGB and CMYK, raw or
// run-length channels.  Image 0 is the composite, images 1 to n the layers.
// Rows come as 8-bit indices (indexed files) or 32-bit blue, green, red,
// alpha (a layer's channel -1; the composite's first channel after its
// colour channels where the layer count is negative, its partly transparent
// colours then taken off the white they are stored matted on, and else an
// opaque composite); CMYK is converted to RGB; layer pixels can be blended
// over a background colour.  Image resources of signatures other than
// "8BIM" are skipped.  The JPEG thumbnail of resource 1033 is decoded on
// request.  The whole file is read into memory when it is opened; every
// position and length from it is checked against that block.
#pragma once

#include <cstdint>
#include <vector>

#include "RavBG3/JPEGDecoder.h"
#include "RavBG3/RavBGIOR.h"

// The thumbnail's JPEG decoder reading from a block in memory.
class RavBGIOR_PSD_JPEGDecoderOnMemory : public JPEGDecoder {
 public:
  RavBGIOR_PSD_JPEGDecoderOnMemory(const uint8_t* data, int64_t length)
      : m_start(data), m_cursor(data), m_end(data + length) {}
  int32_t Read(void* buffer, int32_t count) override;
  bool Continue(int32_t /*percent*/) override { return true; }
  int64_t GetSourceSize() override { return m_end - m_start; }

 private:
  const uint8_t* m_start;
  const uint8_t* m_cursor;
  const uint8_t* m_end;
};

class RavBGIOR_PSD : public RavBGIOR {
 public:
  // Largest row or column count of a version-1 document.
  static constexpr int32_t kMaxSide = 30000;

  explicit RavBGIOR_PSD(int32_t mode) : m_mode(mode == 1 ? 1 : 0) {}
  ~RavBGIOR_PSD() override = default;

  // Mode 0 Photoshop document, 1 PhotoDeluxe data (texts only).
  int16_t SetMode(int32_t mode) {
    m_mode = mode == 1 ? 1 : 0;
    return 0;
  }

  int32_t GetInterfaceVersion() override { return 769; }
  int16_t GetClassTag(char* text) override;
  int16_t SelectSize(int32_t width, int32_t height) override;
  int16_t GetImageSize(int32_t* width, int32_t* height, int32_t sizeIndex) override;
  int32_t GetImageInfoSize() override { return m_infoSize; }
  int16_t GetImageInfo(RavBBitmapInfoHeader* info) override;
  const uint8_t* ReadLines(int32_t count, int32_t* countOut, void* buffer) override;
  int16_t Rewind() override {
    SetCurrentLine(0);
    return 0;
  }
  int32_t GetFormatKind() override { return 3; }
  int16_t EnumFormatStrings(int32_t index, RavBFormatValue* value) override;
  int16_t GetFormatString(uint32_t code, RavBFormatValue* value) override;
  int32_t GetThumbnailSize() override { return PrepareThumbnail(); }
  int16_t GetThumbnail(void* buffer) override { return CopyThumbnail(buffer); }
  int16_t SetBackgroundColor(const void* colour) override;
  int16_t OpenFile(const RavBFilePath* path, const void* data, int32_t size) override;
  int32_t GetImageCount() override { return m_imageCount; }
  int16_t GetImagePosition(int32_t* x, int32_t* y) override;
  int32_t GetHeight() override { return m_height; }
  int32_t GetWidth() override { return m_width; }
  int32_t GetRowBytes() override { return m_rowBytes; }
  int16_t SelectImage(int32_t index) override;
  bool IsSelected(int32_t* index) override;
  int16_t Close() override;
  virtual int16_t CopyThumbnail(void* buffer);
  virtual int32_t PrepareThumbnail();

 private:
  struct Channel {
    int16_t id = 0;
    uint16_t compression = 0;
    uint64_t tablePosition = 0;
    uint64_t dataPosition = 0;
    uint64_t length = 0;  // stored data length (layers)
  };
  struct Record {
    std::vector<Channel> channels;
    int32_t left = 0;
    int32_t top = 0;
    int64_t width = 0;
    int64_t height = 0;
    uint8_t blend[12] = {};  // signature, key, opacity, clipping, flags, filler
  };
  struct Extent {
    uint64_t offset;
    uint32_t length;
  };

  int16_t Fail(int32_t errorNo, int16_t status) {
    SetErrorNo(errorNo);
    return status;
  }
  int16_t Parse();
  int16_t ReadLayers(class RavZByteReader& r);
  // Decodes row r of the selected image into out; false with the error
  // number set.
  bool DecodeRow(int32_t r, uint8_t* out);
  void FreeSelection();

  int32_t m_mode;
  std::vector<uint8_t> m_file;
  uint64_t m_thumbnailResource = 0;
  std::vector<uint8_t> m_lineBuffer;
  uint16_t m_channels = 0;
  int32_t m_rows = 0;
  int32_t m_columns = 0;
  uint16_t m_depth = 0;
  uint16_t m_colourMode = 0;
  uint64_t m_origin = 0;
  std::vector<Record> m_records;
  const Record* m_current = nullptr;
  // Row extents of the channels a row decode uses (empty for the others).
  std::vector<std::vector<Extent>> m_rowExtents;
  uint8_t m_background[4] = {};
  uint8_t m_hasBackground = 0;
  uint8_t m_blendLayer = 0;
  // The layer count was negative: the composite's first channel after its
  // colour channels is its transparency, and its colour is stored matted on
  // white.  Otherwise that channel is a spot or selection channel.
  bool m_mergedTransparency = false;
  std::vector<uint8_t> m_info;  // bitmap header and palette of the selection
  std::vector<uint8_t> m_thumbnail;  // 40-byte header and pixels
  uint8_t m_palette[256 * 4] = {};
  int32_t m_paletteCount = 0;
  int32_t m_width = 0;
  int32_t m_height = 0;
  int32_t m_rowBytes = 0;
  int32_t m_infoSize = 0;
  int32_t m_imageCount = 0;
  int32_t m_imageIndex = -1;
  int32_t m_bitsPerPixel = 32;
  uint8_t m_emptyLayer = 0;
  int32_t m_dpiX = 96;
  int32_t m_dpiY = 96;
  // Scratch rows of a row decode.
  std::vector<uint8_t> m_scratch;
  std::vector<uint8_t> m_alpha;
};
