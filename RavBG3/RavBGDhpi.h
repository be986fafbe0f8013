// Small decoder cores: RavBGDhpi (code 13) reads HPI files, uncompressed
// 24- or 32-bit pixels behind a 32-byte header, through the bridge's file
// object; RavBGDpdd (code 17) and RavBGDfif (code 9) name their extension and
// filter text and refuse to open.  None of them recognises its files by
// content: Probe answers 0.
#pragma once

#include <cstdint>

#include "RavBG3/RavBGCodecBase.h"
#include "RavZ/foundation/RavZBGFio.h"

class RavBGDhpi : public RavBGDecodeBase {
 public:
  // Flag bits of the header's first word.
  static constexpr uint16_t kFourBytes = 0x0080;
  static constexpr uint16_t kSkipBlock = 0x1000;
  static constexpr uint16_t kRefused = 0x0010 | 0x0040 | 0x0200 | 0x0400 | 0x0800 | 0x2000 | 0x4000 | 0x8000;

  // The file object is borrowed and must stay open while the core is open.
  explicit RavBGDhpi(RavZBGFioBase* fio) : m_fio(fio) {}
  ~RavBGDhpi() override;

  int32_t GetImageInfo(int32_t* width, int32_t* height, int32_t* rowBytes, int32_t* bits, int32_t* format,
                       int32_t image, int32_t resolution) override;
  int32_t GetProperty(int32_t property, void* out, int32_t item, int32_t image, int32_t resolution) override;
  int32_t BeginLines(int32_t image, int32_t resolution) override;
  int32_t ReadLine(void* destination) override;
  int32_t SeekLine(int32_t line) override;
  int32_t ParseHeader() override;
  void Reset() override;
  void ReleaseBuffers() override { m_reading = 0; }

  uint32_t GetDataOffset() const { return m_dataOffset; }

 private:
  RavZBGFioBase* m_fio;
  int32_t m_width = 0;
  int32_t m_height = 0;
  int32_t m_bytesPerPixel = 3;
  int32_t m_rowBytes = 0;
  uint32_t m_dataOffset = 32;
};

// A core that names one extension and refuses every open (its header parse
// always fails) and read.
class RavBGDrefusing : public RavBGDecodeBase {
 public:
  RavBGDrefusing(const char* extension, const char* filter) : m_extension(extension), m_filter(filter) {}
  ~RavBGDrefusing() override;

  int32_t GetImageInfo(int32_t*, int32_t*, int32_t*, int32_t*, int32_t*, int32_t image, int32_t resolution) override;
  int32_t GetProperty(int32_t property, void* out, int32_t item, int32_t image, int32_t resolution) override;
  int32_t BeginLines(int32_t image, int32_t resolution) override;
  int32_t ReadLine(void* destination) override;
  int32_t SeekLine(int32_t) override { return m_open != 0 ? 0 : RavBGStatus::kNotOpen; }
  int32_t ParseHeader() override { return RavBGStatus::kException; }
  void Reset() override;
  void ReleaseBuffers() override { m_reading = 0; }

 private:
  const char* m_extension;
  const char* m_filter;
};

class RavBGDpdd : public RavBGDrefusing {
 public:
  explicit RavBGDpdd(RavZBGFioBase*) : RavBGDrefusing("pdd", "Device Independent Bitmap[*.pdd]") {}
};

class RavBGDfif : public RavBGDrefusing {
 public:
  explicit RavBGDfif(RavZBGFioBase*) : RavBGDrefusing("fif", "Device Independent Bitmap[*.fif]") {}
};
