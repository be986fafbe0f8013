// Reader of FlashPix files through the FlashPix toolkit, which opens the
// file by its path and delivers the image at a chosen size, rows and the
// thumbnail.  With this system's toolkit stub OpenFile always fails (error
// number 4001, -1); a working toolkit behind RavBFpxToolkit makes it read.
#pragma once

#include <cstdint>
#include <vector>

#include "RavBG3/RavBFpxToolkit.h"
#include "RavBG3/RavBGIOR.h"

class RavBGIOR_FPX : public RavBGIOR {
 public:
  RavBGIOR_FPX();
  ~RavBGIOR_FPX() override;

  int32_t GetInterfaceVersion() override { return 769; }
  int16_t GetClassTag(char* text) override;
  int16_t SelectSize(int32_t width, int32_t height) override;
  int16_t GetImageSize(int32_t* width, int32_t* height, int32_t sizeIndex) override;
  int32_t GetImageInfoSize() override { return 40; }
  int16_t GetImageInfo(RavBBitmapInfoHeader* info) override;
  const uint8_t* ReadLines(int32_t count, int32_t* countOut, void* buffer) override;
  int16_t Rewind() override {
    SetCurrentLine(0);
    return 0;
  }
  int32_t GetFormatKind() override { return 2; }
  int16_t EnumFormatStrings(int32_t index, RavBFormatValue* value) override;
  int16_t GetFormatString(uint32_t code, RavBFormatValue* value) override;
  int32_t GetThumbnailSize() override;
  int16_t GetThumbnail(void* buffer) override;
  int16_t OpenFile(const RavBFilePath* path, const void* data, int32_t size) override;
  int16_t CloseFile() override;
  int16_t BeginRead() override;
  int16_t SelectImage(int32_t index) override;
  int16_t Close() override;

 private:
  RavBBitmapInfoHeader BuildHeader() const;
  int32_t MakeThumbnail();
  void CloseToolkit();

  int32_t m_fullWidth = 0;
  int32_t m_fullHeight = 0;
  RavBBitmapInfoHeader m_header{};
  RavBFpxHandle m_image = 0;
  RavBFpxHandle m_storage = 0;
  std::vector<uint8_t> m_whole;
  int32_t m_infoSize = 40;
  int32_t m_rowBytes = 0;
  int32_t m_readWidth = 0;
  int32_t m_readHeight = 0;
  int32_t m_bitsPerPixel = 24;
  std::vector<uint8_t> m_lineBuffer;
  std::vector<uint8_t> m_thumbnail;
  bool m_thumbnailMade = false;
  std::vector<int32_t> m_levelWidths;
  std::vector<int32_t> m_levelHeights;
};
