// Reader of Macintosh QuickDraw pictures (".pic", ".pct") that hold pixel
// images.  CMacPictDecoder walks the opcodes (version 1 and 2), skipping the
// vector ones by their sizes and decoding BitsRect, PackBitsRect and
// DirectBitsRect; PictRead feeds it from a byte reader and draws into one
// 24-bit bitmap; RavBGIOR_PCT scans the picture for its size when the image
// is selected and decodes it whole at BeginRead.
#pragma once

#include <cstdint>
#include <vector>

#include "RavBG3/RavBGIOR.h"
#include "RavZ/bitmap/RavZDIB.h"

class CMacPictDecoder {
 public:
  // Results of the scan and the decode.
  enum : int32_t {
    kOk = 0,
    kNoOutput = 1,
    kUnsupportedOpcode = 2,
    kUnsupportedVersion = 4,
    kNoMemory = 5,
    kBadData = 6,  // read failure, bad header or region-clipped image
  };
  struct Rect {
    int16_t top = 0;
    int16_t left = 0;
    int16_t bottom = 0;
    int16_t right = 0;
  };

  CMacPictDecoder() = default;
  CMacPictDecoder(const CMacPictDecoder&) = delete;
  CMacPictDecoder& operator=(const CMacPictDecoder&) = delete;
  virtual ~CMacPictDecoder() = default;

  virtual void Progress(int32_t total, int32_t current) = 0;
  virtual uint8_t ReadByte();
  virtual uint16_t ReadWord();
  virtual uint32_t ReadLong();
  virtual void SetResolution() = 0;
  // pixels: count 16-bit red, green, blue triples.
  virtual void StoreRGBRow(const uint16_t* pixels, int32_t x, int32_t y, int32_t count) = 0;
  virtual void StoreIndexRow(const uint8_t* indices, int32_t x, int32_t y, int32_t count) = 0;
  virtual void SetPaletteEntry(int32_t index, const uint16_t colour[3]) = 0;
  virtual void Rewind() = 0;
  // Reads count bytes into buffer, or skips them when buffer is null; sets
  // failed when fewer came.
  virtual void ReadBytes(int64_t count, void* buffer) = 0;
  virtual void AlignWord() = 0;
  virtual void Finish() = 0;
  // Bytes left in the source, or -1 when unknown.
  virtual int64_t BytesLeft() { return -1; }
  // Columns and rows the stores keep; pixels beyond them are read but not
  // converted, so a wide image over few bytes costs only what is kept.
  virtual int32_t StoredWidth() { return INT32_MAX; }
  virtual int32_t StoredHeight() { return INT32_MAX; }

  // Finds the bounds of the first pixel image (or the frame).
  int32_t ReadFrame(Rect* bounds);
  // Decodes the whole picture through the store operations.
  int32_t DecodePicture();

  const Rect& GetFrame() const { return m_frame; }
  int16_t GetDpi() const { return m_dpi; }

 protected:
  uint8_t m_indexedOutput = 0;
  uint8_t m_byteOpcodes = 1;
  uint8_t m_failed = 0;
  Rect m_frame;
  int16_t m_dpi = 72;

 private:
  struct PixMap {
    uint16_t rowBytes = 0;
    Rect bounds;
    uint16_t packType = 0;
    uint16_t pixelSize = 0;
    uint16_t cmpCount = 0;
    uint32_t hRes = 0;
  };
  // Colours of a colour table, 16-bit red, green, blue per entry.
  using Table = std::vector<uint16_t>;

  Rect ReadRect();
  PixMap ReadPixMap(bool baseAddress);
  // 0 or kNoMemory.
  int32_t ReadColourTable(Table& table);
  // Walks the opcodes; scanning stops at the first pixel image.
  int32_t Walk(bool scan, Rect* bounds);
  int32_t DoBitsRect();
  int32_t DoPackBitsRect(bool keep);
  // The head of BitsRect and PackBitsRect: pixel map and colour table (the
  // rectangles and the mode are skipped), and the image's size.
  struct IndexedHead {
    PixMap map;
    Table table;
    int32_t w = 0;
    int32_t h = 0;
  };
  // False, with the opcode's answer in status, when there is nothing to
  // draw.
  bool ReadIndexedHead(IndexedHead& head, int32_t& status);
  int32_t DoDirectBitsRect();
  // Reads the packed or stored rows of an indexed image into block (w bytes
  // per row); 0 or kNoMemory.
  int32_t ReadIndexedRows(const PixMap& map, int32_t w, int32_t h, std::vector<uint8_t>& block);
  // Expands row bytes of 2, 4 or 8 bits into colours of the table and
  // stores them as row y; false for other pixel sizes.
  bool StoreIndexed(const uint8_t* bytes, int64_t byteCount, int32_t pixelSize, int32_t w, int32_t y,
                    const Table& table, std::vector<uint16_t>& rgb);
  // Reads a packed row's byte count (one byte when rowBytes <= 250).
  uint32_t ReadCount(uint16_t rowBytes);
};

// The decoder over a reader's byte reader, drawing into a 24-bit bitmap.
class PictRead : public CMacPictDecoder {
 public:
  void Attach(RavBMRead* reader, RavBProgress* progress) {
    m_reader = reader;
    m_progress = progress;
  }
  RavZDIB& Bitmap() { return m_bitmap; }

  void Progress(int32_t total, int32_t current) override;
  void SetResolution() override;
  void StoreRGBRow(const uint16_t* pixels, int32_t x, int32_t y, int32_t count) override;
  void StoreIndexRow(const uint8_t* indices, int32_t x, int32_t y, int32_t count) override;
  void SetPaletteEntry(int32_t index, const uint16_t colour[3]) override;
  void Rewind() override;
  void ReadBytes(int64_t count, void* buffer) override;
  int32_t StoredWidth() override { return m_bitmap.GetWidth(); }
  int32_t StoredHeight() override { return m_bitmap.GetHeight() < 0 ? -m_bitmap.GetHeight() : m_bitmap.GetHeight(); }
  void AlignWord() override;
  void Finish() override {}
  int64_t BytesLeft() override;

 private:
  RavZDIB m_bitmap;
  RavBProgress* m_progress = nullptr;
  RavBMRead* m_reader = nullptr;
  int64_t m_total = 0;
  std::vector<uint8_t> m_skip;
};

class RavBGIOR_PCT : public RavBGIOR {
 public:
  explicit RavBGIOR_PCT(int32_t mode) : m_mode(mode == 1 ? 1 : 0) {}
  ~RavBGIOR_PCT() override;

  // Mode 0 ".pic", 1 ".pct" (texts only); above 1 refused.
  int16_t SetMode(int32_t mode) {
    if (mode > 1) return -1;
    m_mode = mode < 0 ? 0 : mode;
    return 0;
  }

  int32_t GetInterfaceVersion() override { return 769; }
  int16_t GetClassTag(char* text) override;
  int16_t SelectSize(int32_t width, int32_t height) override;
  int16_t GetImageSize(int32_t* width, int32_t* height, int32_t sizeIndex) override;
  int32_t GetImageInfoSize() override { return 40; }
  int16_t GetImageInfo(RavBBitmapInfoHeader* info) override;
  const uint8_t* ReadLines(int32_t count, int32_t* countOut, void* buffer) override;
  int16_t Rewind() override {
    SetCurrentLine(0);
    return 0;
  }
  int32_t GetFormatKind() override { return 2; }
  int16_t EnumFormatStrings(int32_t index, RavBFormatValue* value) override;
  int16_t GetFormatString(uint32_t code, RavBFormatValue* value) override;
  int16_t BeginRead() override;
  int16_t EndRead() override;
  int32_t GetHeight() override { return m_bitmapValid ? m_height : 0; }
  int32_t GetWidth() override { return m_bitmapValid ? m_width : 0; }
  int32_t GetRowBytes() override { return m_bitmapValid ? RavBDibRowBytes(m_width, 24) : 0; }
  int16_t SelectImage(int32_t index) override;
  int16_t Close() override;

 private:
  int16_t Fail(int32_t errorNo, int16_t status) {
    SetErrorNo(errorNo);
    return status;
  }
  bool MakeBitmap();

  PictRead m_decoder;
  int32_t m_width = 0;
  int32_t m_height = 0;
  bool m_bitmapValid = false;
  int32_t m_mode;
  std::vector<uint8_t> m_rowBlock;
};
