// Decoder core of TIFF files (code 31) through libtiff.  Baseline strips of
// one sample of 1, 8, 12 or 16 bits or three samples of 8 or 16 bits,
// uncompressed or in the codecs libtiff decodes that are not refused here
// (LZW, JPEG, deflate and PixarFilm are refused).  Palette, white-is-zero
// and black-is-zero images get a palette; 24-bit RGB rows are delivered in
// DIB order (blue, green, red); 12-, 16- and 48-bit samples as libtiff gives
// them (format codes 264, 263, 265).
//
// Constructed on a path, the core maps the file itself; constructed on a
// file object, it borrows it.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "RavBG3/RavBGCodecBase.h"
#include "RavZ/foundation/RavZBGFio.h"
#include "RavZ/foundation/RavZDecodeLimits.h"

struct tiff;

class RavBGDtiffv34 : public RavBGDecodeBase {
 public:
  // A null path gives a core without a source.
  explicit RavBGDtiffv34(const char* path);
  explicit RavBGDtiffv34(RavZBGFioBase* fio);
  ~RavBGDtiffv34() override;

  int32_t Open() override;
  uint8_t Probe() override;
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
  uint8_t HasPalette(int32_t image, int32_t resolution) override;
  uint8_t UsesFileIO() override { return 1; }
  uint8_t NeedsFileImage() override { return 0; }
  uint8_t SelectableByExtension() override { return 0; }
  // Limits for the headers parsed from now on (the process default when
  // never set): a larger image is refused as unsupported.
  void SetLimits(const RavZDecodeLimits& limits) { m_limits = limits; }

 private:
  RavZDecodeLimits m_limits = RavZDecodeLimits::Default();
  int32_t RowBytes() const;
  void MakeGreyPalette(bool whiteIsZero);

  std::string m_path;
  bool m_hasPath = false;
  std::unique_ptr<RavZBGFioMemMap> m_ownFile;
  RavZBGFioBase* m_fio = nullptr;
  tiff* m_tiff = nullptr;
  uint32_t m_width = 0;
  uint32_t m_height = 0;
  uint16_t m_samples = 0;
  uint16_t m_bitsPerSample = 0;
  uint16_t m_photometric = 0;
  int32_t m_bits = 0;
  int32_t m_format = -1;
  RavBGPalette m_palette;
  void* m_scanline = nullptr;
  int64_t m_scanlineBytes = 0;
};
