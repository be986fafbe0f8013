// Decoder cores of bitmap files: RavBGDbmp (code 1) reads Windows and OS/2
// bitmaps through the bridge's file object over the mapped file and serves
// top-down rows through a DIB that points into the mapped bytes (run-length
// files are expanded into the core's block); RavBGDdib (code 7) names the
// "dib" extension and refuses to open.
#pragma once

#include <cstdint>

#include "RavBG3/RavBGCodecBase.h"
#include "RavZ/bitmap/RavZDIB.h"
#include "RavZ/foundation/RavZBGFio.h"

class RavBGDbmp : public RavBGDecodeBase {
 public:
  // The file object is borrowed and must stay open while the core is open.
  explicit RavBGDbmp(RavZBGFioBase* fio) : m_fio(fio) {}
  ~RavBGDbmp() override;

  uint8_t Probe() override;
  int32_t GetImageInfo(int32_t* width, int32_t* height, int32_t* rowBytes, int32_t* bits, int32_t* format,
                       int32_t image, int32_t resolution) override;
  int32_t GetProperty(int32_t property, void* out, int32_t item, int32_t image, int32_t resolution) override;
  int32_t BeginLines(int32_t image, int32_t resolution) override;
  int32_t EndLines() override;
  int32_t ReadLine(void* destination) override;
  int32_t GetCurrentLine() override { return m_currentLine; }
  int32_t SeekLine(int32_t line) override;
  int32_t ParseHeader() override;
  void Reset() override;
  void ReleaseBuffers() override;
  int32_t GetPaletteCount(int32_t image, int32_t resolution) override;
  int32_t GetPalette(void* destination, int32_t image, int32_t resolution) override;

 private:
  RavZBGFioBase* m_fio;
  BITMAPINFOHEADER* m_block = nullptr;
  RavZDIB m_dib;
};

class RavBGDdib : public RavBGDecodeBase {
 public:
  explicit RavBGDdib(RavZBGFioBase* fio) : m_fio(fio) {}

  int32_t Open() override;
  int32_t GetImageInfo(int32_t*, int32_t*, int32_t*, int32_t*, int32_t*, int32_t image, int32_t resolution) override;
  int32_t GetProperty(int32_t property, void* out, int32_t item, int32_t image, int32_t resolution) override;
  int32_t BeginLines(int32_t image, int32_t resolution) override;
  int32_t ReadLine(void* destination) override;
  int32_t SeekLine(int32_t) override { return m_open != 0 ? 0 : RavBGStatus::kNotOpen; }
  int32_t ParseHeader() override { return RavBGStatus::kException; }
  void Reset() override;
  void ReleaseBuffers() override;

 private:
  [[maybe_unused]] RavZBGFioBase* m_fio;
};
