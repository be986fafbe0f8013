// Writer of FlashPix files through the FlashPix toolkit, which creates and
// writes the file by path (the writer opens no byte writer).  With the
// toolkit stub of this system every image creation fails, so Prepare answers
// -1 and no file is written.
#pragma once

#include <cstdint>
#include <vector>

#include "RavBG3/RavBFpxToolkit.h"
#include "RavBG3/RavBGIOW.h"

class RavBGIOW_FPX : public RavBGIOW {
 public:
  static constexpr int16_t kDefaultQuality = 75;

  RavBGIOW_FPX() = default;
  ~RavBGIOW_FPX() override;

  int32_t GetInterfaceVersion() override { return 0x301; }
  int16_t GetClassTag(char* text) override;
  int32_t GetFormatKind() override { return 2; }
  int16_t EnumFormatStrings(int32_t index, RavBFormatValue* value) override;
  int16_t GetFormatString(uint32_t code, RavBFormatValue* value) override;
  int16_t WriteLines(int32_t count, int32_t* written, const void* rows) override;
  int16_t SetHeader(const RavBBitmapInfoHeader* header, int32_t size) override;
  int16_t SetFormatString(uint32_t code, RavBFormatValue* value) override;
  int32_t GetHeaderSize() override { return static_cast<int32_t>(m_header.size()); }
  int16_t GetHeader(void* destination) override;
  int16_t OpenFile(const RavBFilePath* path, void* deviceArg1, void* deviceArg2) override;
  int16_t CloseFile() override;
  int16_t Prepare() override;

  int16_t GetQuality() const { return m_quality; }

 private:
  // The toolkit's image being written.
  struct ToolkitImage {
    RavBFpxHandle handle = 0;
    int32_t width = 0;
    int32_t height = 0;
    int32_t bitsPerPixel = 0;
    uint8_t created = 0;
    int32_t rowsWritten = 0;
    uint8_t initialised = 0;
  };

  void CloseToolkitImage();

  int32_t m_width = 0;
  int32_t m_height = 0;
  int16_t m_quality = kDefaultQuality;
  std::vector<uint8_t> m_header;
  int32_t m_rowsWritten = 0;
  ToolkitImage m_image;
};
