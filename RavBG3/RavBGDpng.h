// Decoder core of PNG files (code 19) through libpng.  Open reads the header;
// BeginLines decodes the whole image (interlaced ones too) into a DIB:
// palette and grey images of 1 to 8 bits keep their indices (1, 4 or 8 bits,
// with the file's palette or a grey ramp, padded to the full 2^depth
// entries), grey and palette images with transparency become 32-bit
// blue-green-red-alpha pixels (1- to 4-bit ones keep their indices and lose
// the transparency), colour images 24 or 32 bits.  16-bit samples keep their
// high byte; 16-bit grey becomes 24-bit grey (32 with transparency).
//
// Constructed on a path the core maps the file itself; constructed on a
// file object (memory, tests) it borrows it.  Either way libpng reads
// through the file object, never through the runtime's files.
#pragma once

#include <cstdint>
#include <string>

#include "RavBG3/RavBGCodecBase.h"
#include "RavZ/bitmap/RavZDIB.h"
#include "RavZ/foundation/RavZBGFio.h"

class RavBGDpng : public RavBGDecodeBase {
 public:
  // A null path gives a core without a source.
  explicit RavBGDpng(const char* path);
  explicit RavBGDpng(RavZBGFioBase* fio);
  ~RavBGDpng() override;

  int32_t GetImageInfo(int32_t* width, int32_t* height, int32_t* rowBytes, int32_t* bits, int32_t* format,
                       int32_t image, int32_t resolution) override;
  int32_t GetProperty(int32_t property, void* out, int32_t item, int32_t image, int32_t resolution) override;
  int32_t BeginLines(int32_t image, int32_t resolution) override;
  int32_t ReadLine(void* destination) override;
  int32_t SeekLine(int32_t line) override;
  int32_t ParseHeader() override;
  void Reset() override;
  void ReleaseBuffers() override;
  int32_t GetPaletteCount(int32_t image, int32_t resolution) override;
  int32_t GetPalette(void* destination, int32_t image, int32_t resolution) override;
  uint8_t UsesFileIO() override { return 0; }

 private:
  // Opens the source for reading; the file object to use, or null with the
  // status in *status.
  RavZBGFioBase* OpenSource(RavZBGFioMemMap& file, int32_t* status);
  // Decodes the image from fio into m_dib.
  int32_t Decode(RavZBGFioBase* fio);

  std::string m_path;
  bool m_hasPath = false;
  RavZBGFioBase* m_fio = nullptr;
  BITMAPINFOHEADER m_header{};
  RavZDIB m_dib;
  RavBGPalette m_palette;
  int32_t m_paletteBits = 0;
};
