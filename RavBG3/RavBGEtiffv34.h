// Encoder core of TIFF files (code 7) through libtiff: one uncompressed,
// strip-organised image of 8-bit palette, 24-bit RGB or YCbCr, or 48-bit RGB
// or YCbCr pixels, written little-endian through a borrowed file object.
// libtiff writes the directory when the core is closed.  Palette maps are
// stored in TIFF's 16-bit range (each 8-bit value times 257).
#pragma once

#include <cstdint>
#include <vector>

#include "RavBG3/RavBGEncodeBase.h"
#include "RavZ/foundation/RavZBGFio.h"

struct tiff;

class RavBGEtiffv34 : public RavBGEncodeBase {
 public:
  explicit RavBGEtiffv34(RavZBGFioBase* fio) : m_fio(fio) {}
  ~RavBGEtiffv34() override;

  int32_t Open(int32_t mode) override;
  int32_t Close() override;
  uint8_t IsOpen() override { return m_open; }
  int32_t SetImage(int32_t width, int32_t height, int32_t bits, int32_t image) override;
  int32_t GetImageInfo(int32_t* width, int32_t* height, int32_t* rowBytes, int32_t* bits, int32_t* format,
                       int32_t image, int32_t selector) override;
  int32_t SetProperty(int32_t type, const void* record, int32_t value, int32_t image, int32_t selector) override;
  int32_t GetProperty(int32_t type, void* out, int32_t which, int32_t image, int32_t selector) override;
  int32_t WriteLine(const void* row) override;
  int32_t GetLineBytes() override { return m_lineBytes; }
  int32_t WriteHeader(int32_t image) override;
  int32_t Finish() override;
  uint8_t IsWriting() override { return m_writing; }
  int32_t GetLinesWritten() override { return m_linesWritten; }
  int32_t SetPalette(const void* entries, int32_t bytes) override { return StorePalette(m_palette, entries, bytes); }
  int32_t GetPaletteCount(int32_t image, int32_t selector) override { return CountPalette(m_palette, image, selector); }
  int32_t GetPalette(void* destination, int32_t image, int32_t selector) override {
    return CopyPalette(m_palette, destination, image, selector);
  }
  uint8_t HasPalette(int32_t, int32_t) override { return m_palette.empty() ? 0 : 1; }
  uint8_t UsesFileIO() override { return 1; }
  uint8_t SelectableByExtension() override { return 0; }
  virtual void Reset();
  virtual void ReleaseBuffers();

 private:
  int32_t SetTags();

  RavZBGFioBase* m_fio;
  tiff* m_tiff = nullptr;
  uint8_t m_open = 0;
  uint8_t m_writing = 0;
  int32_t m_width = 0;
  int32_t m_height = 0;
  int32_t m_lineBytes = 0;
  int32_t m_bits = 0;
  int32_t m_linesWritten = 0;
  void* m_row = nullptr;
  int64_t m_rowBytes = 0;
  std::vector<uint32_t> m_palette;
  std::vector<uint16_t> m_colourMap;  // red, green, blue, 256 each
  int32_t m_pixelFormat = 0;
};
