// GIF decoder core (code 12): the first image of a GIF file (87a or 89a) as
// 8-bit palette rows, with the palette and the transparency of its graphic
// control extension.  The block structure is walked one byte at a time
// through the bridge's file object; the image data are decompressed with the
// core's own variable-length LZW decoder into a whole-image buffer at
// BeginLines, and rows are copied out from there.  Image data that end
// before the last row (cut, ended early or damaged) give the rows decoded
// down to the first missing one, which answers 1011 like a damaged file;
// BeginLines itself fails when no row was decoded.  Probe answers 0: GIF
// files are found by extension.
//
// RavBGEgif (encoder code 3) is the refusing GIF encoder: every operation
// fails, so the encoder table lists no GIF entry.  GIF files are written by
// the GIF writer RavBGIOW_DC1.
#pragma once

#include <cstdint>
#include <vector>

#include "RavBG3/RavBGCodecBase.h"
#include "RavBG3/RavBGEncodeBase.h"
#include "RavZ/foundation/RavZBGFio.h"

class RavBGDgif : public RavBGDecodeBase {
 public:
  // The file object is borrowed and must stay open while the core is open.
  explicit RavBGDgif(RavZBGFioBase* fio) : m_fio(fio) {}
  ~RavBGDgif() override;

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

 private:
  bool ReadByte(uint8_t& byte);
  bool ReadBytes(void* destination, uint32_t count);
  // Reads a colour table of 2^((packed & 7) + 1) entries into the palette.
  bool ReadColourTable(uint8_t packed);
  // Reads an extension after its introducer: the label and the sub-blocks
  // up to and including the first zero size byte (graphic control taken).
  bool ReadExtension();
  // Reads a graphic control block of `size` bytes and takes its
  // transparency when it holds at least 4 bytes.
  bool ReadGraphicControl(uint32_t size);
  int32_t Decode();

  RavZBGFioBase* m_fio;
  std::vector<uint32_t> m_palette;  // 0x00RRGGBB: bytes blue, green, red, 0
  int32_t m_width = 0;
  int32_t m_height = 0;
  int32_t m_lineBytes = 0;
  uint8_t m_transparent = 0;
  uint8_t m_transparentIndex = 0;
  std::vector<uint8_t> m_image;
  // The rows from the top that the image data reached.
  int32_t m_decodedRows = 0;
};

class RavBGEgif : public RavBGEncodeBase {
 public:
  explicit RavBGEgif(RavZBGFioBase*) {}

  int32_t Open(int32_t) override { return -1; }
  int32_t Close() override { return -1; }
  uint8_t IsOpen() override { return 0; }
  int32_t SetImage(int32_t, int32_t, int32_t, int32_t) override { return -1; }
  int32_t GetImageInfo(int32_t*, int32_t*, int32_t*, int32_t*, int32_t*, int32_t, int32_t) override { return -1; }
  int32_t SetProperty(int32_t, const void*, int32_t, int32_t, int32_t) override { return -1; }
  int32_t GetProperty(int32_t, void*, int32_t, int32_t, int32_t) override { return -1; }
  int32_t WriteLine(const void*) override { return -1; }
  int32_t GetLineBytes() override { return -1; }
  int32_t WriteHeader(int32_t) override { return -1; }
  int32_t Finish() override { return -1; }
  uint8_t IsWriting() override { return 0; }
  int32_t GetLinesWritten() override { return -1; }
};
