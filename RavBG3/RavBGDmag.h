// MAG decoder core (code 14): MAKI02 images of 16 or 256 palette colours as
// 4- or 8-bit DIB lines, read through the bridge's file object.  A line is
// rebuilt from 16-bit pixel units: a flag per unit either takes the next
// unit of the pixel stream or copies a unit of the 16-line history by one of
// fifteen copy vectors; flags change from line to line as flag A marks and
// flag B bytes XOR them.  Found by extension only: Probe answers 0.
#pragma once

#include <cstdint>
#include <vector>

#include "RavBG3/RavBGCodecBase.h"
#include "RavZ/foundation/RavZBGFio.h"

class RavBGDmag : public RavBGDecodeBase {
 public:
  // Stream buffers hold at most this many bytes.
  static constexpr uint32_t kMaxStreamBuffer = 512000;

  // The file object is borrowed and must stay open while the core is open.
  explicit RavBGDmag(RavZBGFioBase* fio) : m_fio(fio) {}
  ~RavBGDmag() override;

  int32_t Close() override;
  int32_t GetImageInfo(int32_t* width, int32_t* height, int32_t* rowBytes, int32_t* bits, int32_t* format,
                       int32_t image, int32_t resolution) override;
  int32_t GetProperty(int32_t property, void* out, int32_t item, int32_t image, int32_t resolution) override;
  int32_t BeginLines(int32_t image, int32_t resolution) override;
  int32_t ReadLine(void* destination) override;
  int32_t SeekLine(int32_t line) override;
  int32_t ParseHeader() override;
  void Reset() override;
  void ReleaseBuffers() override;
  int32_t GetPaletteCount(int32_t image, int32_t resolution) override;
  int32_t GetPalette(void* destination, int32_t image, int32_t resolution) override;

  // The three operations this core adds: a reserved one (answers 0), the
  // offset of the 32-byte header, and the return to the first line.
  virtual int32_t Reserved28(int32_t, int32_t) { return 0; }
  virtual int32_t GetHeaderOffset();
  virtual int32_t Rewind();

  // Flag bytes per line and units per line (tests).
  int32_t GetFlagBytes() const { return m_flagBytes; }
  int32_t GetUnitsPerLine() const { return 2 * m_flagBytes; }

 private:
  struct Stream {
    uint32_t position = 0;
    std::vector<uint8_t> buffer;
    uint32_t fill = 0;
    uint32_t read = 0;
  };

  bool Is256() const { return (m_header[3] & 0x80) != 0; }
  int32_t PaletteBytes() const { return Is256() ? 768 : 48; }
  int32_t Bits() const { return Is256() ? 8 : 4; }
  int32_t RowBytes() const { return (Bits() * m_width + 31) / 32 * 4; }
  // H: 12 + the comment bytes before 0x1A + 1.
  uint32_t SkipComment();
  bool ReadStreamByte(Stream& stream, uint8_t& byte);
  void AllocStreamBuffer(Stream& stream, uint32_t sectionBytes);
  void FreeLineBuffers();
  int32_t DecodeLine(uint8_t* destination);

  RavZBGFioBase* m_fio;
  uint32_t m_headerOffset = 0;
  uint8_t m_header[32] = {};
  uint8_t m_palette[768] = {};
  int32_t m_xStart = 0;
  int32_t m_width = 0;
  int32_t m_height = 0;
  int32_t m_flagBytes = 0;
  uint32_t m_flagASize = 0;
  uint32_t m_flagBSize = 0;
  uint32_t m_pixelSize = 0;

  Stream m_flagA;
  Stream m_flagB;
  Stream m_pixels;
  uint8_t m_mask = 128;
  uint8_t m_flagAByte = 0;
  std::vector<uint8_t> m_flagLine;
  std::vector<uint16_t> m_history;  // 16 ring rows of U units
};
