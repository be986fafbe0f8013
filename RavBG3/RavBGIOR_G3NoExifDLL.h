// The generic codec reader: an image file reader bound to one decoder core
// code (0: the core is chosen by extension or content) that forwards every
// question about the image to its own decoding bridge.  It adds the opening
// (by path, or over the reader's byte reader through a stream adaptor), the
// choice of one image and one size, a line buffer, the format texts of its
// code, and one rule of its own: TIFF images of 16 or more than 24 bits per
// pixel are refused.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "RavBG3/RavBGDecodeNoExifDLL.h"
#include "RavBG3/RavBGIOR.h"
#include "RavBG3/RavBReadBGFio.h"

class RavBGIOR_G3NoExifDLL : public RavBGIOR {
 public:
  explicit RavBGIOR_G3NoExifDLL(int32_t coreCode);
  ~RavBGIOR_G3NoExifDLL() override;

  int32_t GetInterfaceVersion() override { return 0x401; }
  int16_t GetClassTag(char* text) override;
  int16_t SelectSize(int32_t width, int32_t height) override;
  int16_t GetImageSize(int32_t* width, int32_t* height, int32_t sizeIndex) override;
  int32_t GetImageInfoSize() override;
  int16_t GetImageInfo(RavBBitmapInfoHeader* info) override;
  const uint8_t* ReadLines(int32_t count, int32_t* countOut, void* buffer) override;
  int16_t Rewind() override;
  int32_t GetFormatKind() override { return 1; }
  int16_t EnumFormatStrings(int32_t index, RavBFormatValue* value) override;
  int16_t GetFormatString(uint32_t code, RavBFormatValue* value) override;
  int16_t OpenFile(const RavBFilePath* path, const void* data, int32_t size) override;
  // Closes the core, then drops the stream adaptor it read through.
  int16_t CloseFile() override;
  int16_t SetReadOption(int32_t) override { return -1; }
  int16_t BeginRead() override;
  int16_t EndRead() override;
  int32_t GetRowOrder() override { return 1; }
  int32_t GetImageCount() override;
  int32_t GetSizeCount() override;
  int16_t GetImagePosition(int32_t* x, int32_t* y) override;
  int16_t SetRowOrder(int32_t order) override { return order == 1 ? 0 : -3; }
  uint8_t GetUseDevice() override { return 0; }
  int32_t GetHeight() override;
  int32_t GetWidth() override;
  int32_t GetRowBytes() override;
  int32_t GetImageBytes() override;
  int16_t SelectImage(int32_t index) override;
  bool IsSelected(int32_t* index) override;
  int16_t Close() override;

  // Set once by the registry.
  void SetCoreCode(int32_t code) { m_coreCode = code; }
  int32_t GetCoreCode() const { return m_coreCode; }
  RavBGDecodeNoExifDLL* GetBridge() const { return m_bridge.get(); }

 private:
  bool ImageInfo(int32_t* width, int32_t* height, int32_t* rowBytes, int32_t* bits);
  // Ends the core's line reading when it is in progress.
  void EndLinesInProgress();

  std::unique_ptr<RavBGDecodeNoExifDLL> m_bridge;
  int32_t m_imageIndex = 0;
  int32_t m_sizeIndex = -1;
  uint8_t m_selected = 0;
  int32_t m_rowBytes = 0;
  int32_t m_width = 0;
  int32_t m_height = 0;
  int32_t m_coreCode = 0;
  std::vector<uint8_t> m_lineBuffer;
  std::unique_ptr<RavBReadBGFio> m_streamAdaptor;
};
