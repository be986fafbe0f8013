// Encoder core of PNG files (code 11) through libpng: the rows of an 8-bit
// palette or 24-bit image are collected and the file is created and written
// at Finish: IHDR, PLTE (8 bits, always 256 entries), pHYs, IDAT with filter
// type 0 on every row, IEND.  Path-based: the core creates its file itself.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "RavBG3/RavBGEncodeBase.h"

class RavBGEpng : public RavBGEncodeBase {
 public:
  explicit RavBGEpng(const char* path);
  ~RavBGEpng() override;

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
  uint8_t UsesFileIO() override { return 0; }
  uint8_t SelectableByExtension() override { return 1; }
  virtual void Reset();
  virtual void ReleaseBuffers();

 private:
  int32_t WriteFile();

  std::string m_path;
  uint8_t m_open = 0;
  uint8_t m_writing = 0;
  std::vector<uint8_t> m_image;
  int32_t m_width = 0;
  int32_t m_height = 0;
  int32_t m_lineBytes = 0;
  int32_t m_bits = 0;
  int32_t m_linesWritten = 0;
  std::vector<uint32_t> m_palette;
  int32_t m_xPerMetre = 0;
  int32_t m_yPerMetre = 0;
};
