// The development manager's in-memory line image: one block of lines of a
// pixel format whose bits per pixel sit in bits 8 and up of the format code.
#pragma once

#include <cstdint>

#include "RavZ/foundation/RavZBuffer.h"
#include "RavZ/foundation/RavZString.h"

// (width * bits + 7) / 8 with C division, bits being -1 for a negative
// format, 0 for format 0 and format >> 8 otherwise.  Computed in 64 bits.
int64_t RavZBytesPerLine(int32_t format, int32_t width);

class RavZMemoryImage {
 public:
  struct Layout {
    int32_t width = 0;
    int32_t height = 0;
    int32_t format = 0;
    int32_t attribute1 = 0;
    int32_t attribute2 = 0;
    int32_t format2 = 0;
    const char* name = nullptr;
  };

  // -1 for a width, height or bytes per line below 1, a block the buffer
  // cannot hold (above 2^31 - 1 bytes) or a failed allocation.
  int16_t Create(const Layout& layout);
  int64_t GetBytesPerLine() const { return RavZBytesPerLine(m_format, m_width); }
  // Copies line y; -1 when y is outside the image or a block is missing.
  int16_t GetLine(void* destination, int32_t y) const;

  int32_t GetFormat() const { return m_format; }
  int32_t GetFormat2() const { return m_format2; }
  int32_t GetWidth() const { return m_width; }
  int32_t GetHeight() const { return m_height; }
  int32_t GetStride() const { return m_stride; }
  int32_t GetAttribute1() const { return m_attribute1; }
  int32_t GetAttribute2() const { return m_attribute2; }
  BYTE* GetBlock() const { return m_block.GetData(); }
  const RavZString& GetName() const { return m_name; }
  int32_t m_cachedIndex1 = -1;
  int32_t m_cachedIndex2 = -1;

 private:
  int32_t m_format = 0;
  int32_t m_format2 = 0;
  int32_t m_width = 0;
  int32_t m_height = 0;
  int32_t m_stride = 0;
  int32_t m_attribute1 = 0;
  int32_t m_attribute2 = 0;
  RavZBuffer<BYTE> m_block;
  RavZString m_name;
};
