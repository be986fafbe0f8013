// Targa (".tga") decoding: TargaDecoder reads the 18-byte header, the
// optional colour map and the rows (raw or run-length packets) and hands
// each row as 32-bit blue-green-red-x pixels to a TargaWriter.  The byte
// source and the continue test come from a subclass.
//
// Accepted: colour-mapped 8 or 16 bits with a map; true colour 15 (read as
// 16), 16, 24 and 32 bits; grey 8 bits, and grey with alpha (8 + 8 bits);
// each raw or run-length.  The fourth byte of a pixel carries the alpha of
// 32-bit true colour and of grey with alpha (0 for the other kinds); it is
// alpha when the image descriptor declares 8 alpha bits (HasAlpha).  Run-length
// packets may cross a row end (older writers make them): the rest of the
// packet continues the next row.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

class TargaWriter {
 public:
  // Row y (0 the top row), count pixels of 4 bytes blue, green, red, x;
  // mirrored when the file stores the row right to left.
  virtual void WriteRow(int32_t y, const uint8_t* pixels, int32_t count, bool mirrored);
  virtual ~TargaWriter() = default;
};

// Writes rows into a bottom-up 24-bit (blue, green, red) or 32-bit (blue,
// green, red, alpha) bitmap whose rows are padded to 4 bytes.
class TargaDIBWriter : public TargaWriter {
 public:
  TargaDIBWriter(void* owner, int32_t width, int32_t height, uint8_t* pixels, int32_t bits = 24)
      : m_owner(owner), m_width(width), m_height(height), m_pixelBytes(bits == 32 ? 4 : 3),
        m_rowBytes((int64_t{width} * m_pixelBytes + 3) / 4 * 4), m_pixels(pixels) {}
  void WriteRow(int32_t y, const uint8_t* pixels, int32_t count, bool mirrored) override;

 private:
  void* m_owner;
  int32_t m_width;
  int32_t m_height;
  int32_t m_pixelBytes;
  int64_t m_rowBytes;
  uint8_t* m_pixels;
};

class TargaDecoder {
 public:
  // Failure codes carried by XERR and answered by GetInfo and Decode.
  enum : int32_t {
    kBadHeader = 1,    // image type, size or depth refused
    kBadColourMap = 2, // map on an image that takes none, none where one is needed, bad entry size
    kNoMemory = 3,
    kStopped = 4,      // Continue answered false
    kShortData = 5,    // the file ended before the image did
  };
  struct XERR {
    int32_t code;
  };
  struct Info {
    int32_t x;
    int32_t y;
    int32_t width;
    int32_t height;
  };

  TargaDecoder() = default;
  TargaDecoder(const TargaDecoder&) = delete;
  TargaDecoder& operator=(const TargaDecoder&) = delete;
  virtual ~TargaDecoder() = default;

  // Bytes read (fewer at the end of the source).
  virtual int32_t Read(void* buffer, int32_t count) = 0;
  // origin 0 start, 1 current, 2 end; 0 on success.
  virtual int32_t Seek(int32_t offset, int32_t origin) = 0;
  virtual bool Continue(int32_t /*percent*/) { return true; }
  // Bytes the source holds, or -1 when unknown (no size check then).
  virtual int64_t GetSourceSize() { return -1; }

  // Reads and checks the header; fills out when given.  0 or a code.
  int32_t GetInfo(Info* out);
  // False when the source cannot hold the pixel data the header claims (at
  // best 128 pixels per packet of 1 + pixel bytes for run-length data).
  // Valid after GetInfo.
  bool DataCanFit();
  // Decodes the whole image into the writer.  0 or a code.
  int32_t Decode(TargaWriter* writer);

  int32_t GetWidth() const { return m_width; }
  int32_t GetHeight() const { return m_height; }
  // True when the pixels carry 8 alpha bits the image descriptor declares
  // (32-bit true colour, grey with alpha).  Valid after GetInfo.
  bool HasAlpha() const;

 private:
  void ReadHeader();
  void DecodeRows(TargaWriter* writer);
  void ReadColourMap();
  // Buffered reading; short data raises kShortData.
  void Take(uint8_t* out, int64_t count);
  void ReadPixelsRle(uint8_t* out, int32_t count, int32_t bytes);

  uint8_t m_header[18] = {};
  int32_t m_idLength = 0;
  int32_t m_mapType = 0;
  int32_t m_mapFirst = 0;
  int32_t m_mapLength = 0;
  int32_t m_mapEntryBits = 0;
  int32_t m_x = 0;
  int32_t m_y = 0;
  int32_t m_width = 0;
  int32_t m_height = 0;
  int32_t m_kind = 0;
  int32_t m_compression = 0;
  int32_t m_depth = 0;
  int32_t m_descriptor = 0;
  std::vector<uint32_t> m_table;
  int64_t m_progress = 0;
  int32_t m_lastPercent = -1;
  // Read buffer and run-length packet state carried across rows.
  std::vector<uint8_t> m_buffer;
  size_t m_bufferAt = 0;
  size_t m_bufferEnd = 0;
  int32_t m_runLeft = 0;
  int32_t m_literalLeft = 0;
  uint8_t m_runValue[4] = {};
};
