// Writer of Windows bitmap files: the caller's BITMAPINFO (made bottom-up)
// after a 14-byte file header, then the rows, bottom row first, written
// through the device's byte writer.  Rows come top row first; each lands in
// its place in the file, so a file is complete once every row was written.
#pragma once

#include <cstdint>
#include <vector>

#include "RavBG3/RavBGIOW.h"

class RavBGIOW_BMP : public RavBGIOW {
 public:
  RavBGIOW_BMP() = default;

  int32_t GetInterfaceVersion() override { return 0x301; }
  int16_t GetClassTag(char* text) override;
  int32_t GetFormatKind() override { return 3; }
  int16_t EnumFormatStrings(int32_t index, RavBFormatValue* value) override;
  int16_t GetFormatString(uint32_t code, RavBFormatValue* value) override;
  int16_t WriteLines(int32_t count, int32_t* written, const void* rows) override;
  int16_t SetHeader(const RavBBitmapInfoHeader* header, int32_t size) override;
  int16_t SetPageCount(int32_t count) override { return count == 1 ? 0 : -1; }
  int32_t GetPageCount() override { return 1; }
  int16_t Reserved13(int32_t) override { return -1; }
  int16_t BeginPage(int32_t page) override;
  int16_t SetDataSize(int32_t size) override;
  int16_t IsPageOpen(int32_t* page) override;
  int16_t EndPage() override;
  int32_t GetHeaderSize() override { return m_infoSize; }
  int16_t GetHeader(void* destination) override;
  int16_t Reserved58(int32_t) override { return 0; }
  int16_t Reserved59(int32_t) override { return 0; }
  int32_t GetHeight() override;
  int32_t GetWidth() override;
  int32_t GetLineBytes() override;

 private:
  static constexpr int32_t kFileHeaderBytes = 14;

  int32_t AbsHeight() const { return m_height < 0 ? -m_height : m_height; }
  void PutFileHeader();

  uint8_t m_pageOpen = 0;
  int32_t m_infoSize = 0;
  int32_t m_rowBytes = 0;
  int32_t m_imageBytes = 0;
  int32_t m_height = 0;  // the caller's signed height
  uint8_t m_headerWritten = 0;
  // File header followed by the BITMAPINFO as written.
  std::vector<uint8_t> m_fileHeader;
  int32_t m_rowsWritten = 0;
};
