// Reader of Windows and OS/2 bitmap files (".bmp").  Selecting the image
// reads the whole file through the byte reader, builds a bitmap block (header,
// masks, colour table; for run-length files also the expanded pixels) and
// binds a RavZDIB to it; rows are then copied out in the chosen row order.
//
// Read: the 12-byte OS/2 core header and the Windows information headers
// (40 bytes and the longer v4/v5 forms, whose first 40 bytes share its
// layout); 1, 4, 8, 16, 24, 32 and 48 bits; uncompressed, run-length 8 and 4,
// and bit fields for 16 and 32 bits; bottom-up or top-down rows, padded to 4
// bytes or stored without padding.  16- and 32-bit rows carry alpha only
// where the file declares an alpha mask; elsewhere their spare bits are
// delivered set (opaque).
#pragma once

#include <cstdint>
#include <vector>

#include "RavBG3/RavBGBmpDecode.h"
#include "RavBG3/RavBGIOR.h"
#include "RavZ/bitmap/RavZDIB.h"
#include "RavZ/foundation/RavZDecodeLimits.h"

class RavBGIOR_BMP : public RavBGIOR {
 public:
  // Statuses beside -1 that the reader answers for files it cannot read.
  static constexpr int16_t kBadFile = kRavBGBmpBadFile;

  RavBGIOR_BMP() = default;
  ~RavBGIOR_BMP() override;

  int32_t GetInterfaceVersion() override { return 0x301; }
  int16_t GetClassTag(char* text) override;
  // Any size of an open file (the one it has); none after the close.
  int16_t SelectSize(int32_t /*width*/, int32_t /*height*/) override { return IsFileOpen() ? 0 : -6; }
  int16_t GetImageSize(int32_t* width, int32_t* height, int32_t sizeIndex) override;
  int32_t GetImageInfoSize() override;
  int16_t GetImageInfo(RavBBitmapInfoHeader* info) override;
  const uint8_t* ReadLines(int32_t count, int32_t* countOut, void* buffer) override;
  int16_t Rewind() override;
  int32_t GetFormatKind() override { return 2; }
  int16_t EnumFormatStrings(int32_t index, RavBFormatValue* value) override;
  int16_t GetFormatString(uint32_t code, RavBFormatValue* value) override;
  int32_t GetRowOrder() override { return m_rowOrder; }
  int32_t GetImageCount() override { return 1; }
  int32_t GetSizeCount() override { return 1; }
  int16_t SetRowOrder(int32_t order) override;
  int32_t GetHeight() override;
  int32_t GetWidth() override;
  int32_t GetRowBytes() override;
  int32_t GetImageBytes() override;
  int16_t SelectImage(int32_t index) override;
  bool IsSelected(int32_t* /*index*/) override { return m_selected != 0; }
  int16_t Close() override;
  // Limits for the images selected from now on (the process default when
  // never set); a larger image fails its selection with error number 2008.
  void SetDecodeLimits(const RavZDecodeLimits& limits) { m_limits = limits; }

 private:
  // Fails with the error number and answers status.
  int16_t Fail(int32_t errorNo, int16_t status);
  int16_t LoadImage();
  // Sets the bits outside the colour masks of 16- and 32-bit pixels, so that
  // a file without an alpha mask reads as opaque.
  void MarkPaddingOpaque();
  void FreeImage();

  RavZDIB m_dib;
  BITMAPINFOHEADER* m_block = nullptr;
  std::vector<uint8_t> m_fileData;
  // Rows handed out by ReadLines without a caller buffer.
  std::vector<uint8_t> m_rowBlock;
  int32_t m_selected = 0;
  uint8_t m_rowOrder = 1;
  RavZDecodeLimits m_limits = RavZDecodeLimits::Default();
};
