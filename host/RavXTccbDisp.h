// The process-wide display converter of tiled images, headless form: it
// checks the device, fixes the colour depth and the band size that drawing
// works in, and holds the mode chosen at start-up.  Nothing is drawn yet:
// there are no device bitmaps, memory contexts, palettes or dither tables,
// and the line converters are chosen by a stub.
#pragma once

#include <cstdint>

#include "platform/rav_dc.h"

class RavZTccb;

class RavXTccbDisp {
 public:
  // Largest band the converters work in, in pixels.
  static constexpr int32_t kBatchSize = 512;

  RavXTccbDisp() = default;
  virtual ~RavXTccbDisp();
  RavXTccbDisp(const RavXTccbDisp&) = delete;
  RavXTccbDisp& operator=(const RavXTccbDisp&) = delete;

  // Prepares drawing on dc (the screen when null): the sample's tile shape
  // rounds the requested band; a depth request with non-zero low 15 bits is
  // taken as it is, 0 asks the device.  0, or -1 when the device cannot copy
  // bitmaps (nothing changed then).  May be called again.
  int16_t Init(HDC dc, const RavZTccb* sample, uint32_t depthRequest, int32_t width, int32_t height,
               bool workBuffer);
  // Chooses the line converters for the depth word.
  // Stub: records nothing and chooses nothing; the converter tables of the
  // display work replace it.
  virtual void InitConverters_stub(uint32_t depthWord);
  void ReleaseBuffers();
  int16_t Release();

  void GetBufferSize(int32_t* width, int32_t* height) const;
  void GetBatchSize(int32_t* width, int32_t* height) const;

  // Low 15 bits: depth 8, 15, 16, 24 or 32; bit 15: dithering wanted.
  uint32_t GetDepthWord() const noexcept { return m_depthWord; }
  bool IsWorkBuffer() const noexcept { return m_workBuffer; }
  bool IsInitialized() const noexcept { return m_initialized; }
  uint8_t GetBackgroundMode() const noexcept { return m_backgroundMode; }
  uint32_t GetBackgroundColor() const noexcept { return m_backgroundColor; }

 private:
  uint32_t m_depthWord = 0;
  int32_t m_bufferWidth = 128;
  int32_t m_bufferHeight = 128;
  // 0: the image only; 1: also the target outside the image.
  uint8_t m_backgroundMode = 0;
  // Red 128, green 192, blue 128 as 0x00BBGGRR.
  uint32_t m_backgroundColor = 0x80C080;
  bool m_workBuffer = false;
  bool m_initialized = false;
};

// The process-wide instance (built on first use, destroyed at exit).
RavXTccbDisp& RavXTccbDispGlobal();
