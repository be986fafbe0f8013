// Reader of PhotoCD images through the PhotoCD library's reader binding: the
// sizes the image carries, the library's transform (rotation), and rows
// read in blocks of up to 512 lines with progress and cancel.  Without the
// library (always, in this system) OpenFile fails with error number 8006.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "RavBG3/RavBGIOR.h"
#include "RavBG3/RavBPcdLibrary.h"

class RavBGIOR_PCD : public RavBGIOR {
 public:
  RavBGIOR_PCD();
  ~RavBGIOR_PCD() override;

  int32_t GetInterfaceVersion() override { return 0x301; }
  int16_t GetClassTag(char* text) override;
  int16_t SelectSize(int32_t width, int32_t height) override;
  int16_t GetImageSize(int32_t* width, int32_t* height, int32_t sizeIndex) override;
  int32_t GetImageInfoSize() override { return 40; }
  RavBBitmapInfoHeader* AllocImageInfo() override { return m_hasHeader ? &m_header : nullptr; }
  int16_t GetImageInfo(RavBBitmapInfoHeader* info) override;
  const uint8_t* ReadLines(int32_t count, int32_t* countOut, void* buffer) override;
  // Back to the first row; the block read for the rows before is dropped.
  int16_t Rewind() override {
    SetCurrentLine(0);
    m_lineInBlock = m_linesInBlock = 0;
    return 0;
  }
  int32_t GetFormatKind() override { return 3; }
  int16_t EnumFormatStrings(int32_t index, RavBFormatValue* value) override;
  int16_t GetFormatString(uint32_t code, RavBFormatValue* value) override;
  int16_t SetFormatString(uint32_t code, RavBFormatValue* value) override;
  int32_t GetThumbnailSize() override { return 0; }
  int16_t GetThumbnail(void*) override { return -1; }
  int16_t SetBackgroundColor(const void*) override { return -1; }
  int16_t OpenFile(const RavBFilePath* path, const void* data, int32_t size) override;
  int16_t CloseFile() override;
  int16_t BeginRead() override;
  int16_t EndRead() override;
  int16_t SelectImage(int32_t index) override;
  int16_t Close() override;

  int32_t GetTransform() const { return m_transform; }

 private:
  static int16_t OnProgress(int32_t done, int32_t total, void* reader);
  static int16_t OnAbort(void* reader);
  int32_t RowBytes() const;

  std::unique_ptr<RavBPcdHandle> m_handle;
  std::vector<int32_t> m_sizes;  // width, height pairs
  int32_t m_selected = 0;
  RavBBitmapInfoHeader m_header{};
  bool m_hasHeader = false;
  std::vector<uint8_t> m_lines;
  int32_t m_lineCapacity = 0;
  std::vector<uint8_t> m_info;
  std::vector<uint8_t> m_block;
  int32_t m_lineInBlock = 0;
  int32_t m_linesInBlock = 0;
  int32_t m_transform = 0;
  uint8_t m_aborted = 0;
};
