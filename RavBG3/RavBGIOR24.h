// True-colour reader facade: delivers every image, whatever its depth,
// palette or colour model, as 24-bit BGR or 32-bit BGRA rows in DIB layout,
// top row first.  It describes the chosen output format in place of the
// reader's description and converts each row as it is read.
//
// Output formats: 24 and 32 bits per pixel; the flag 0x8000 asks for a
// description without bit-field masks (32 is described with compression 3
// and the masks 0xFF0000, 0xFF00, 0xFF).
#pragma once

#include <cstdint>

#include "RavBG3/RavBGIORDerive.h"
#include "RavZ/bitmap/RavZDIB.h"

class RavBGIOR24 : public RavBGIORDerive {
 public:
  RavBGIOR24() = default;

  int16_t SelectSize(int32_t width, int32_t height) override;
  int32_t GetImageInfoSize() override;
  RavBBitmapInfoHeader* AllocImageInfo() override;
  int16_t GetImageInfo(RavBBitmapInfoHeader* info) override;
  const uint8_t* ReadLines(int32_t count, int32_t* countOut, void* buffer) override;
  int32_t GetImageBytes() override;
  int32_t GetRowBytes() override;
  int16_t BeginRead() override;
  void SetImageSelected(uint8_t value) override;
  ~RavBGIOR24() override;

  // Added slots.  24, 32, 0x8018 and 0x8020; -3 for any other value.
  virtual int16_t SetOutputFormat(int32_t format);
  virtual int32_t GetOutputFormat() { return m_outputFormat; }

  // Builds the source and output descriptions of the selected image; -1
  // when the reader's description cannot be decoded, -2 without memory.
  int16_t Prepare();

 private:
  int32_t OutputBits() const { return m_outputFormat & 0x7FFF; }
  // Writes source row `row` as output pixels at `out`.
  void ConvertRow(const uint8_t* row, uint8_t* out);
  // Rewrites 32-bit ink pixels (c, m, y, k) of `rows` as blue, green, red,
  // 255 at `out` (which may be `rows`).
  void InkRowsToBgra(const uint8_t* rows, int32_t count, uint8_t* out) const;
  // Blue, green, red, alpha of every 1-, 4- or 8-bit index (alpha 0 for
  // the transparent one).
  void BuildPaletteTable();
  // Row storage of count output rows owned by the facade; null without memory.
  uint8_t* ConversionBlock(int32_t count);

  RavZDIB m_sourceDib;
  uint8_t* m_sourceInfo = nullptr;
  int32_t m_sourceInfoSize = 0;
  // Header, masks, palette and one row of the source, as the DIB reads it.
  uint8_t* m_dibBlock = nullptr;
  int32_t m_sourceWidth = 0;
  int32_t m_sourceHeight = 0;
  int32_t m_sourceBits = 0;
  int32_t m_sourceRowBytes = 0;
  // Where the palette starts in m_dibBlock (after the masks, when any).
  int32_t m_paletteOffset = 0;
  // Red, green and blue masks of 16- and 32-bit pixels.
  uint32_t m_colourMasks[3] = {0, 0, 0};
  uint8_t m_sourceInk = 0;  // 32-bit cyan, magenta, yellow, black pixels
  // Alpha field of 16- and 32-bit source pixels (0: none, opaque).
  uint32_t m_alphaMask = 0;
  int32_t m_alphaShift = 0;
  uint8_t m_transparent = 0;
  int32_t m_transparentIndex = 0;
  int32_t m_outputFormat = 24;
  BITMAPINFOHEADER* m_outputInfo = nullptr;
  uint8_t* m_conversion = nullptr;
  int64_t m_conversionSize = 0;
  int32_t m_outputRowBytes = 0;
  uint32_t m_paletteBgra[256] = {};
  uint8_t m_passThrough = 0;
  uint8_t m_prepared = 0;
};
