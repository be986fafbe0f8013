// TRP decoder core (code 25): the ".trp" files of a painting application.
// A file holds one run-length coded 24-bit image (kind "A") or a stack of
// images (kinds "F", one size for all, and "G", each with its own size and
// canvas position), each block carrying a 60-byte layer record; 24-bit
// images of a stack may be run-length coded, the others are DIB pixels
// stored bottom-up.  Lines are delivered top-down.  Found by extension
// only: Probe answers 0.
#pragma once

#include <cstdint>
#include <vector>

#include "RavBG3/RavBGCodecBase.h"
#include "RavZ/foundation/RavZBGFio.h"

class RavBGDtrp : public RavBGDecodeBase {
 public:
  static constexpr int32_t kLayerRecordBytes = 60;

  // The file object is borrowed and must stay open while the core is open.
  explicit RavBGDtrp(RavZBGFioBase* fio) : m_fio(fio) {}
  ~RavBGDtrp() override;

  int32_t GetImageInfo(int32_t* width, int32_t* height, int32_t* rowBytes, int32_t* bits, int32_t* format,
                       int32_t image, int32_t resolution) override;
  int32_t GetProperty(int32_t property, void* out, int32_t item, int32_t image, int32_t resolution) override;
  int32_t BeginLines(int32_t image, int32_t resolution) override;
  int32_t ReadLine(void* destination) override;
  int32_t SeekLine(int32_t line) override;
  int32_t ParseHeader() override;
  void Reset() override;
  void ReleaseBuffers() override;
  int32_t GetImageCount() override;
  int32_t GetPaletteCount(int32_t image, int32_t resolution) override;
  int32_t GetPalette(void* destination, int32_t image, int32_t resolution) override;

  // Byte offset of image i's block (tests).
  int64_t GetBlockStart(int32_t image) const;

 private:
  struct Record {
    int32_t width = 0;
    int32_t height = 0;
    int32_t bits = 0;
    int32_t paletteEntries = 0;
    int64_t blockStart = 0;
    int64_t blockSize = 0;
    uint8_t layer[kLayerRecordBytes] = {};
    bool layerRead = false;
    int32_t x = 0;
    int32_t y = 0;
  };

  bool IsRunCoded(const Record& record) const { return m_runLength && record.bits == 24; }
  bool ValidImage(int32_t image) const { return image >= 0 && image < m_count; }
  void SetDepth(Record& record, uint8_t code);
  // Places image index's block after the one before it, reads its layer
  // record and works out its size.
  void MeasureBlock(int32_t index);
  int32_t DecodeRuns(int32_t width, int32_t height);
  bool SeekTo(int64_t offset);

  RavZBGFioBase* m_fio;
  uint8_t m_kind = 0;
  int32_t m_count = 0;
  bool m_runLength = false;
  int64_t m_imagesStart = 0;
  std::vector<Record> m_records;
  std::vector<uint8_t> m_image;  // run-decoded pixels, rows of 3 × width bytes
  int32_t m_currentImage = 0;
};
