// What the two codec writers share: they hand a top-down bitmap header and
// rows to an encoder core (directly or through the encoding bridge) instead
// of coding a format themselves.  One image (one page); the mode, set by the
// registry, chooses the format texts, the bit-depth mask and the core.
// Neither opens through the writer base: IsOpen stays 0.
#pragma once

#include <cstdint>

#include "RavBG3/RavBGIOW.h"

struct RavBGIOWCodecMode {
  const char* extension;
  const char* filter;
  int32_t mask;
  int32_t code;
};

class RavBGIOWCodecWriter : public RavBGIOW {
 public:
  RavBGIOWCodecWriter(const RavBGIOWCodecMode* modes, int32_t modeCount, int32_t mode);

  int32_t GetInterfaceVersion() override { return 0x301; }
  int16_t GetClassTag(char* text) override;
  int32_t GetFormatKind() override { return 1; }
  int16_t EnumFormatStrings(int32_t index, RavBFormatValue* value) override;
  int16_t GetFormatString(uint32_t code, RavBFormatValue* value) override;
  int16_t WriteLines(int32_t count, int32_t* written, const void* rows) override;
  int16_t SetHeader(const RavBBitmapInfoHeader* header, int32_t size) override;
  int16_t SetPageCount(int32_t count) override { return count == 1 ? 0 : -1; }
  int32_t GetPageCount() override { return 1; }
  int16_t BeginPage(int32_t page) override { return page == 0 ? 0 : -1; }
  int16_t IsPageOpen(int32_t*) override { return 0; }
  int16_t EndPage() override {
    m_pageOpen = 0;
    return 0;
  }
  int16_t SetFormatStringAt(int32_t index, RavBFormatValue* value) override;
  int16_t SetFormatString(uint32_t code, RavBFormatValue* value) override;
  int32_t GetHeaderSize() override { return 0; }
  int16_t Prepare() override;
  int16_t Finish() override;

  int32_t GetMode() const { return m_mode; }
  int32_t GetQuality() const { return m_quality; }

 protected:
  // The mode's facts; null for a mode without any.
  const RavBGIOWCodecMode* Mode() const;
  // Operations of the core or bridge in use (-1 without one).
  virtual int32_t CodecSetBitmapInfo(const void* info, int32_t size) = 0;
  virtual int32_t CodecWriteLine(const void* row) = 0;
  virtual int32_t CodecWriteHeader() = 0;
  virtual int32_t CodecFinish() = 0;
  virtual int32_t CodecGetImageInfo(int32_t* width, int32_t* height, int32_t* rowBytes) = 0;
  // JPEG settings of modes 0 and 1.
  virtual void CodecSetJpegOptions(bool progressive, int32_t quality) = 0;

 private:
  const RavBGIOWCodecMode* m_modes;
  int32_t m_modeCount;
  int32_t m_mode;
  int32_t m_width = 0;
  int32_t m_height = 0;
  int32_t m_rowBytes = 0;
  uint8_t m_pageOpen = 0;
  int16_t m_quality = 75;
  uint8_t m_jpegSwitch = 0;
  uint8_t m_otherSwitch = 0;
};
