// Reader and writer of PC Paintbrush images (".pcx") and their multi-page
// container (".dcx").  Mode 0 is PCX, mode 1 DCX.  The reader decodes a
// whole page into a bitmap when it is selected; the writer codes rows as
// they come, and for DCX rewrites the page table when the file is closed.
#pragma once

#include <cstdint>
#include <vector>

#include "RavBG3/RavBGIOW.h"
#include "RavBG3/RavBGPcxCore.h"
#include "RavZ/bitmap/RavZDIB.h"

class RavBGIOR_PCX : public RavBGIOR {
 public:
  explicit RavBGIOR_PCX(int32_t mode) : m_mode(mode == 1 ? 1 : 0) {}

  int32_t GetInterfaceVersion() override { return 0x301; }
  int16_t GetClassTag(char* text) override;
  // Any size of an open file (the one it has); none after the close.
  int16_t SelectSize(int32_t, int32_t) override { return IsFileOpen() ? 0 : -6; }
  int16_t GetImageSize(int32_t* width, int32_t* height, int32_t sizeIndex) override;
  int32_t GetImageInfoSize() override;
  int16_t GetImageInfo(RavBBitmapInfoHeader* info) override;
  const uint8_t* ReadLines(int32_t count, int32_t* countOut, void* buffer) override;
  int16_t Rewind() override;
  int32_t GetFormatKind() override { return 2; }
  int16_t EnumFormatStrings(int32_t index, RavBFormatValue* value) override;
  int16_t GetFormatString(uint32_t code, RavBFormatValue* value) override;
  int16_t CloseFile() override;
  int32_t GetRowOrder() override { return m_rowOrder; }
  int32_t GetImageCount() override;
  int16_t SetRowOrder(int32_t order) override;
  int32_t GetHeight() override { return m_dib.GetAbsHeight(); }
  int32_t GetWidth() override { return m_dib.GetWidth(); }
  int32_t GetRowBytes() override { return m_dib.IsValid() ? m_dib.GetStride() : 0; }
  int32_t GetImageBytes() override;
  int16_t SelectImage(int32_t index) override;
  bool IsSelected(int32_t* index) override {
    if (index != nullptr) *index = m_page;
    return m_selected != 0;
  }
  int16_t Close() override;

 private:
  int16_t Fail(int32_t errorNo, int16_t status) {
    SetErrorNo(errorNo);
    return status;
  }
  // Loads the DCX page table; -1 with the error number on failure.
  int32_t LoadDcxHeader();

  int32_t m_mode;
  int32_t m_pageCount = 0;
  int32_t m_page = -1;
  bool m_dcxLoaded = false;
  std::vector<uint32_t> m_offsets;
  RavZDIB m_dib;
  uint8_t m_selected = 0;
  int32_t m_rowOrder = 1;
  std::vector<uint8_t> m_rowBlock;
};

class RavBGIOW_PCX : public RavBGIOW {
 public:
  explicit RavBGIOW_PCX(int32_t mode) : m_mode(mode == 1 ? 1 : 0) {}

  int32_t GetInterfaceVersion() override { return 0x301; }
  int16_t GetClassTag(char* text) override;
  int32_t GetFormatKind() override { return 3; }
  int16_t EnumFormatStrings(int32_t index, RavBFormatValue* value) override;
  int16_t GetFormatString(uint32_t code, RavBFormatValue* value) override;
  int16_t WriteLines(int32_t count, int32_t* written, const void* rows) override;
  int16_t SetHeader(const RavBBitmapInfoHeader* header, int32_t size) override;
  int16_t SetPageCount(int32_t count) override;
  int32_t GetPageCount() override { return m_pages; }
  int16_t BeginPage(int32_t page) override;
  int16_t SetDataSize(int32_t size) override { return size <= 0 ? -1 : 0; }
  int16_t IsPageOpen(int32_t* page) override {
    if (page != nullptr) *page = m_pages;
    return m_pageOpen;
  }
  int16_t EndPage() override;
  int32_t GetHeaderSize() override { return 0; }
  int16_t CloseFile() override;
  int32_t GetHeight() override { return m_height; }
  int32_t GetWidth() override { return m_width; }
  int32_t GetLineBytes() override { return m_rowBytes; }

 private:
  void FreeBuffers();
  // The row's planes, coded, into m_coded.
  void CodeRow(const uint8_t* row);

  int32_t m_mode;
  int32_t m_pages = 1;
  int32_t m_page = -1;
  uint32_t m_offsets[RavBGPcxCore::kDcxPages] = {};
  int64_t m_pageStart = 0;
  uint8_t m_pageOpen = 0;
  // Colour i of the header handed in; false beyond its colours.
  bool Colour(int32_t index, RGBQUAD* colour) const;

  std::vector<uint8_t> m_info;
  int32_t m_colours = 0;
  RavBGPcxCore::Header m_header;
  std::vector<uint8_t> m_planes;
  std::vector<uint8_t> m_coded;
  int64_t m_pageBytes = 0;
  int32_t m_rowsWritten = 0;
  bool m_headerWritten = false;
  int32_t m_width = 0;
  int32_t m_height = 0;
  int32_t m_bits = 0;
  int32_t m_rowBytes = 0;
  uint8_t m_xorMask = 0;
};
