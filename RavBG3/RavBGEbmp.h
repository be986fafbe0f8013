// Encoder core of bitmap files (code 1): an uncompressed bottom-up BMP with a
// 40-byte information header, written through a borrowed file object.  Each
// row is placed by seeking, so rows can be given top row first.  Every
// failure answers -1 except positioning failures, which answer the file
// object's status.
#pragma once

#include <cstdint>
#include <vector>

#include "RavBG3/RavBGEncodeBase.h"
#include "RavZ/foundation/RavZBGFio.h"

class RavBGEbmp : public RavBGEncodeBase {
 public:
  explicit RavBGEbmp(RavZBGFioBase* fio) : m_fio(fio) {}

  int32_t Open(int32_t mode) override;
  int32_t Close() override;
  uint8_t IsOpen() override { return m_open; }
  int32_t SetImage(int32_t width, int32_t height, int32_t bits, int32_t image) override;
  int32_t GetImageInfo(int32_t* width, int32_t* height, int32_t* rowBytes, int32_t* bits, int32_t* format,
                       int32_t image, int32_t selector) override;
  int32_t SetProperty(int32_t type, const void* record, int32_t value, int32_t image, int32_t selector) override;
  int32_t GetProperty(int32_t type, void* out, int32_t which, int32_t image, int32_t selector) override;
  int32_t WriteLine(const void* row) override;
  int32_t GetLineBytes() override;
  int32_t WriteHeader(int32_t image) override;
  int32_t Finish() override;
  uint8_t IsWriting() override { return m_writing; }
  int32_t GetLinesWritten() override { return m_linesWritten; }
  int32_t SetPalette(const void* entries, int32_t bytes) override;
  int32_t GetPaletteCount(int32_t image, int32_t selector) override;
  int32_t GetPalette(void* destination, int32_t image, int32_t selector) override;

 protected:
  bool GetMaskRecord(uint32_t masks[3]) override;

 private:
  // Positions the file at an offset below 4 GiB; the file object's status.
  int32_t SeekTo(uint64_t offset);
  int64_t Stride() const;

  RavZBGFioBase* m_fio;
  BITMAPINFOHEADER m_info{};
  int32_t m_linesWritten = 0;
  uint8_t m_open = 0;
  uint32_t m_pixelOffset = 0;
  uint8_t m_hasMasks = 0;
  uint8_t m_writing = 0;
  uint32_t m_masks[3] = {0xFF0000, 0x00FF00, 0x0000FF};
  std::vector<uint32_t> m_palette;
};
