// Writer of colour-reduced output: 24-bit rows collected in a 4-channel
// tiled plane image become, at CloseFile, a GIF file of at most 256 colours
// (optionally interlaced, with one transparent colour), through the palette
// reducer and the GIF coder.  The second writer registry makes it in mode 2
// (GIF).  The file is written by its path once the device has closed the
// empty file OpenFile created; a writer closed before every row arrived
// writes no GIF.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "RavBG3/RavBGExifTag.h"
#include "RavBG3/RavBGIOW.h"
#include "RavBG3/RavBTiledPlaneImage.h"

class RavBGIOW_DC1 : public RavBGIOW {
 public:
  static constexpr int32_t kModeGif = 2;

  RavBGIOW_DC1() = default;
  explicit RavBGIOW_DC1(int32_t mode) : m_mode(mode) {}
  ~RavBGIOW_DC1() override = default;

  int32_t GetInterfaceVersion() override { return 0x301; }
  int16_t GetClassTag(char* text) override;
  int32_t GetFormatKind() override { return 4; }
  int16_t EnumFormatStrings(int32_t index, RavBFormatValue* value) override;
  int16_t GetFormatString(uint32_t code, RavBFormatValue* value) override;
  int16_t WriteLines(int32_t count, int32_t* written, const void* rows) override;
  int16_t SetHeader(const RavBBitmapInfoHeader* header, int32_t size) override;
  int16_t SetPageCount(int32_t count) override { return count == 1 ? 0 : -1; }
  int32_t GetPageCount() override { return 1; }
  int16_t BeginPage(int32_t page) override;
  int16_t SetDataSize(int32_t size) override;
  int16_t IsPageOpen(int32_t* page) override;
  int16_t EndPage() override {
    m_pageOpen = 0;
    return 0;
  }
  int16_t SetFormatStringAt(int32_t index, RavBFormatValue* value) override;
  int16_t SetFormatString(uint32_t code, RavBFormatValue* value) override;
  int32_t GetHeaderSize() override { return static_cast<int32_t>(m_header.size()); }
  int16_t CloseFile() override;
  int16_t Prepare() override { return 0; }
  int16_t Finish() override { return 0; }

  void SetMode(int32_t mode) { m_mode = mode; }
  int32_t GetMode() const { return m_mode; }
  const RavBGExifTag& GetExifTag() const { return m_exif; }
  int32_t GetQuality() const { return m_quality; }

 private:
  // Maps the coder's and the reducer's (kind, value) onto the progress sink.
  static int32_t OnProgress(void* user, int32_t kind, int32_t value);

  int32_t m_mode = -1;
  uint8_t m_pageOpen = 0;
  std::vector<uint8_t> m_header;
  int32_t m_dataSize = 0;
  std::unique_ptr<RavBTiledPlaneImage> m_image;
  int32_t m_width = 0;
  int32_t m_height = 0;
  int32_t m_sourceRowBytes = 0;
  int32_t m_rowsWritten = 0;
  uint8_t m_topRowFirst = 1;
  int32_t m_quality = 75;
  uint8_t m_switch = 0;
  uint8_t m_interlaced = 0;
  uint8_t m_transparent = 0;
  uint8_t m_transparentColour[3] = {};  // blue, green, red
  RavBGExifTag m_exif;
};
