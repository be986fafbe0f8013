// Device-independent bitmap: one packed block (40-byte header, optional
// bit-field masks, palette, pixel rows) owned or borrowed, with row, pixel,
// palette and mask access, plus the free functions that size, create and
// run-length expand such blocks.  Every size is formed in 64 bits and refused
// above 2^31 - 1, and borrowed blocks may carry their length so that a header
// read from a file cannot point the object past its bytes.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/rav_bitmap.h"
#include "RavZ/foundation/RavZRect.h"

// Sizes of the packed form; each answers -1 for a refused request (negative
// width, unsupported bit count, a size above 2^31 - 1).
int32_t RavZDIBStride(int32_t width, int32_t bits);
int32_t RavZDIBImageSize(int32_t width, int32_t height, int32_t bits);
int32_t RavZDIBPaletteSize(int32_t bits);
int32_t RavZDIBPaletteCount(int32_t bits, uint32_t clrUsed);
int32_t RavZDIBMaskSize(int32_t bits);
int32_t RavZDIBPaletteBytes(int32_t count);
bool RavZDIBIsRLE(const BITMAPINFOHEADER* header);
// Reduces a 12-bit channel value to 8 bits (255 from 4096 up).
inline uint8_t RavZDIBChannelTo8(uint16_t v) {
  return v >= 4096 ? uint8_t{255} : static_cast<uint8_t>(v >> 4);
}

// Flag of the creators' bit count: no masks, compression 0 even for 32 bits.
constexpr int32_t RAVZ_DIB_NO_MASKS = 0x8000;

// New packed block (free with RavZFreeMemory) or null.  content 0: header
// and masks; 1: plus palette; 2: plus rows.  entries > 0 asks for that many
// palette entries, 0 or -1 the full palette.  extra bytes follow the block.
BITMAPINFOHEADER* RavZDIBCreate(int32_t width, int32_t height, int32_t bits, int32_t content,
                                int32_t entries, uint32_t* sizeOut, uint32_t extra);
bool RavZFreeMemory(void* block);

// Bytes of the block that RavZDIBDecodeRLE writes for a run-length header, 0
// when the header cannot be expanded (also any header size but 40 bytes).
uint32_t RavZDIBDecodedSizeRLE(const BITMAPINFOHEADER* header);
// Expands a bottom-up RLE8/RLE4 bitmap into a plain one.  sourceLength is the
// bytes readable at source (header and palette, and the coded data when data
// is null); destinationSize the bytes writable at destination.  Decoding
// stops at the end of either; rows are cleared first, so skipped pixels and
// unfinished rows read 0.
bool RavZDIBDecodeRLE(const BITMAPINFOHEADER* source, size_t sourceLength, void* destination,
                      size_t destinationSize, const void* data = nullptr, size_t dataLength = 0);

class RavZDIB {
 public:
  // Block length meaning "not known to the caller".
  static constexpr size_t kUnknownLength = SIZE_MAX;

  RavZDIB() = default;
  RavZDIB(const RavZDIB&) = delete;
  RavZDIB& operator=(const RavZDIB&) = delete;
  virtual ~RavZDIB();

  virtual bool Create(int32_t width, int32_t height, int32_t bits);
  virtual uint8_t* GetLinePointer(int32_t y) const;

  bool CreateInPlace(int32_t width, int32_t height, int32_t bits, int32_t content, int32_t entries,
                     uint32_t reserve);
  // Borrows a packed block; length (when known) bounds every size the header
  // asks for.
  bool Attach(BITMAPINFOHEADER* header, size_t length = kUnknownLength);
  bool Free();
  // Replaces the address of the pixel rows; header and stride stay.
  bool SetBits(void* bits);

  bool IsValid() const { return m_header != nullptr; }
  BITMAPINFOHEADER* GetHeader() const { return m_header; }
  BITMAPINFO* GetBitmapInfo() const { return m_info; }
  uint8_t* GetBits() const { return m_bits; }
  int32_t GetPaletteEntries() const { return m_paletteEntries; }
  int32_t GetStride() const { return m_stride; }
  int32_t GetImageSize() const { return m_imageSize; }
  uint32_t GetTotalSize() const { return m_totalSize; }
  int32_t GetWidth() const { return m_header ? m_header->biWidth : 0; }
  int32_t GetHeight() const { return m_header ? m_header->biHeight : 0; }
  int32_t GetAbsHeight() const;
  int32_t GetBitCount() const { return m_header ? m_header->biBitCount : 0; }
  bool GetInfo(int32_t* width, int32_t* height, int32_t* bits) const;
  // biSize, plus the palette bytes with flag 1, plus the masks with flag 2.
  int32_t GetHeaderSize(uint32_t flags) const;

  uint8_t* GetPixelAddress(int32_t x, int32_t y) const;
  bool SetLine(int32_t y, const void* source);
  bool CopyLine(int32_t y, void* destination) const;

  // Stored value of pixel x of display row y (x is the caller's to keep in
  // 0..width-1).
  bool GetPixel(int32_t x, int32_t y, uint64_t* out) const;
  // Colour as bytes blue, green, red, alpha.
  bool GetPixelColor(int32_t x, int32_t y, RGBQUAD* colour) const;
  RGBQUAD* GetPixelColor(RGBQUAD* out, int32_t x, int32_t y) const;

  bool SetPaletteEntry(int32_t i, RGBQUAD colour);
  bool GetPaletteEntry(int32_t i, RGBQUAD* colour) const;
  RGBQUAD* GetPaletteColor(RGBQUAD* out, int32_t i) const;

  uint32_t GetMask(int32_t i) const;
  bool SetMask(int32_t i, uint32_t value);

  bool BeginRows(int32_t first, int32_t last);
  int32_t GetRowFirst() const { return m_rowFirst; }
  int32_t GetRowLast() const { return m_rowLast; }
  uint8_t* GetRowCurrent() const { return m_rowCurrent; }
  void SetRowCurrent(uint8_t* row) { m_rowCurrent = row; }
  int32_t GetRowStep() const { return m_rowStep; }

  int32_t SetStride(int32_t stride);
  bool SetResolution(uint32_t xDpi, uint32_t yDpi);
  bool GetResolution(uint32_t* xDpi, uint32_t* yDpi) const;

  // Paints rect (clipped to the bitmap) of a 24- or 32-bit bitmap: byte k
  // of every pixel takes colour[k] where mask bits 8k..8k+7 are not all
  // zero (byte 3 only on 32 bits).  0 (also at once for a zero mask, or a
  // mask of exactly bits 24-31 on a 24-bit bitmap); -10001 without a
  // bitmap header; -10002 for any other bit count.
  static int16_t FillRect(RavZDIB* dib, const RavZRect& rect, const uint8_t colour[4], uint32_t mask);

  uint32_t GetSpareBytes() const { return m_spareBytes; }
  void SetSpareBytes(uint32_t bytes) { m_spareBytes = bytes; }
  // Four values the object never reads; every attach clears them.
  int32_t m_callerWords[4] = {0, 0, 0, 0};

 private:
  void Reset();
  void DeriveMasks();

  BITMAPINFOHEADER* m_owned = nullptr;
  BITMAPINFOHEADER* m_header = nullptr;
  BITMAPINFO* m_info = nullptr;
  uint8_t* m_bits = nullptr;
  RGBQUAD* m_palette = nullptr;
  uint32_t* m_masks = nullptr;
  int32_t m_stride = 0;
  int32_t m_imageSize = 0;
  uint32_t m_totalSize = 0;
  int32_t m_maskBytes = 0;
  int32_t m_paletteEntries = 0;
  int32_t m_maskWidth[4] = {0, 0, 0, 0};
  int32_t m_maskShift[4] = {0, 0, 0, 0};
  int32_t m_rowFirst = 0;
  int32_t m_rowLast = 0;
  uint8_t* m_rowCurrent = nullptr;
  int32_t m_rowStep = 0;
  uint32_t m_spareBytes = 0;
  size_t m_blockLength = kUnknownLength;
};
