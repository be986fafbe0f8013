/*
 * Reads TIFF images line by line through libtiff, which gets its bytes from a file object, either
 * borrowed or mapped from a path. ParseHeader admits just those layouts whose scanlines can be
 * turned into DIB rows, and builds a palette for grey and indexed images. BeginLines allocates one
 * scanline buffer, and ReadLine decodes into it, swaps the colour order where needed and pads the
 * row. The libtiff handle depends on the file object, so Reset closes the handle first.
 */
#include "RavBG3/RavBGDtiffv34.h"

#include <tiffio.h>

#include <algorithm>
#include <cstring>

#include "RavBG3/RavBGTiffClient.h"
#include "RavZ/bitmap/RavZDIB.h"

using namespace RavBGStatus;

RavBGDtiffv34::RavBGDtiffv34(const char* path) {
  if (path != nullptr) {
    m_path = path;
    m_hasPath = true;
  }
}

RavBGDtiffv34::RavBGDtiffv34(RavZBGFioBase* fio) : m_fio(fio) {}

RavBGDtiffv34::~RavBGDtiffv34() {
  RavBGGuard(0, [&] {
    if (m_open != 0) Close();
    Reset();
    return 0;
  });
}

// Answers 0 for a core built on a file object. The path is opened separately, so an open image is
// not touched.
uint8_t RavBGDtiffv34::Probe() {
  return static_cast<uint8_t>(RavBGGuard(0, [&]() -> int32_t {
    if (!m_hasPath) return 0;
    RavZBGFio file;
    if (file.OpenRead(m_path.c_str()) != 0) return 0;
    uint8_t head[8] = {};
    if (file.Read(head, 8, nullptr) != 8) return 0;
    const uint16_t order = static_cast<uint16_t>(head[0] | head[1] << 8);
    // The two byte-order marks, "MM" and "II". Each repeats one letter, so the order in which the
    // two bytes were joined does not matter.
    return order == 0x4D4D || order == 0x4949 ? 1 : 0;
  }));
}

int32_t RavBGDtiffv34::Open() {
  return RavBGGuard(kException, [&]() -> int32_t {
    if (m_open != 0) return kAlreadyOpen;
    Reset();
    if (m_hasPath) {
      m_ownFile = std::make_unique<RavZBGFioMemMap>();
      if (m_ownFile->Open(m_path.c_str()) != 0) {
        Reset();
        return kCannotOpen;
      }
      // From here m_fio points into m_ownFile, and Reset must clear both together. A borrowed file
      // object survives Reset, so such a core can be opened again.
      m_fio = m_ownFile.get();
    }
    if (m_fio == nullptr) return kCannotOpen;
    m_tiff = RavBGTiffClientOpen(m_hasPath ? m_path.c_str() : "", "r", m_fio);
    if (m_tiff == nullptr) {
      Reset();
      return kLibraryFailed;
    }
    // Works on m_tiff while m_open is still 0. It may fail with fields half filled, which the
    // Reset below wipes.
    const int32_t status = ParseHeader();
    if (status != 0) {
      Reset();
      return status;
    }
    m_open = 1;
    return 0;
  });
}

// Row length of the DIB, padded to a multiple of four: 10 pixels of 24 bits need 30 bytes and take
// 32.
int32_t RavBGDtiffv34::RowBytes() const { return RavZDIBStride(static_cast<int32_t>(m_width), m_bits); }

void RavBGDtiffv34::MakeGreyPalette(bool whiteIsZero) {
  const int32_t n = 1 << m_bitsPerSample;
  m_palette.Alloc(nullptr, n);
  // The step is 255 for 1-bit samples and 1 for 8-bit ones, so white-is-zero 8-bit grey runs from
  // 255 at entry 0 down to 0 at entry 255.
  const int32_t step = 255 / (n - 1);
  for (int32_t i = 0; i < n; ++i) {
    const uint8_t level = static_cast<uint8_t>(whiteIsZero ? 255 - step * i : step * i);
    // The multiplication copies the level into blue, green and red.
    m_palette.SetEntry(level * 0x010101u, i);
  }
  m_palette.SetEntry(whiteIsZero ? 0 : 0xFFFFFF, n - 1);
  m_palette.SetEntry(whiteIsZero ? 0xFFFFFF : 0, 0);
}

int32_t RavBGDtiffv34::ParseHeader() {
  TIFF* tif = m_tiff;
  uint32_t width = 0;
  uint32_t height = 0;
  uint16_t samples = 0;
  uint16_t bitsPerSample = 0;
  uint16_t planar = 0;
  uint16_t photometric = 0;
  uint16_t compression = 0;
  // Samples, bits, planar configuration and compression have defaults in
  // TIFF; a file may leave them out.
  if (TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &width) != 1 || TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &height) != 1 ||
      TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &samples) != 1 ||
      TIFFGetFieldDefaulted(tif, TIFFTAG_BITSPERSAMPLE, &bitsPerSample) != 1 ||
      TIFFGetFieldDefaulted(tif, TIFFTAG_PLANARCONFIG, &planar) != 1 ||
      TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &photometric) != 1 ||
      TIFFGetFieldDefaulted(tif, TIFFTAG_COMPRESSION, &compression) != 1) {
    return kLibraryFailed;
  }
  // These schemes are turned away before any pixel is read; others, such as uncompressed or
  // PackBits data, go on to the layout checks.
  switch (compression) {
    case COMPRESSION_LZW:
    case COMPRESSION_OJPEG:
    case COMPRESSION_JPEG:
    case COMPRESSION_ADOBE_DEFLATE:
    case COMPRESSION_PIXARFILM:
    case COMPRESSION_DEFLATE: return kUnsupported;
    default: break;
  }
  if (bitsPerSample != 1 && bitsPerSample != 8 && bitsPerSample != 12 && bitsPerSample != 16) return kUnsupported;
  m_width = width;
  m_height = height;
  m_samples = samples;
  m_bitsPerSample = bitsPerSample;
  m_photometric = photometric;
  if (samples == 1) {
    m_bits = bitsPerSample;
    // One-sample images of 1 and 8 bits report format 0; 12 and 16 bits have codes of their own.
    m_format = bitsPerSample == 16 ? 263 : bitsPerSample == 12 ? 264 : 0;
  } else if (samples == 3) {
    m_bits = 3 * bitsPerSample;
    m_format = m_bits == 48 ? 265 : m_bits == 24 ? 0 : -1;
  } else if (samples == 4) {
    m_bits = 4 * bitsPerSample;
    m_format = -1;
  } else {
    return kUnsupported;
  }
  // Rows of three one-bit or 12-bit samples and four-sample pixels have no
  // DIB form; separate planes would deliver the first plane only; tiles have
  // no scanlines.
  if (samples == 4 || (samples == 3 && bitsPerSample != 8 && bitsPerSample != 16)) return kUnsupported;
  if (samples > 1 && planar != PLANARCONFIG_CONTIG) return kUnsupported;
  if (TIFFIsTiled(tif) != 0) return kUnsupported;
  // The range tests come first because RowBytes casts the width to a signed 32-bit number; a
  // negative row length counts as unsupported.
  if (width < 1 || height < 1 || width > INT32_MAX || height > INT32_MAX || RowBytes() < 0) return kUnsupported;
  // Dividing the limit by the height avoids a product of row length and height. A maxBytes of 0
  // means no byte limit.
  if (!m_limits.Allows(width, height, 0) ||
      (m_limits.maxBytes > 0 && int64_t{RowBytes()} > m_limits.maxBytes / int64_t{height})) {
    return kUnsupported;
  }
  // Asked for in 64 bits so a huge row cannot wrap. The bound also covers the buffer BeginLines
  // allocates later.
  const int64_t scanline = static_cast<int64_t>(TIFFScanlineSize64(tif));
  if (scanline <= 0 || scanline > kRavBGTiffMaxAlloc) return kUnsupported;

  switch (photometric) {
    case PHOTOMETRIC_MINISWHITE: MakeGreyPalette(true); return 0;
    case PHOTOMETRIC_MINISBLACK: MakeGreyPalette(false); return 0;
    case PHOTOMETRIC_RGB:
    case PHOTOMETRIC_CFA: return 0;
    case PHOTOMETRIC_PALETTE: {
      // The three arrays belong to libtiff and must not be freed here.
      uint16_t* red = nullptr;
      uint16_t* green = nullptr;
      uint16_t* blue = nullptr;
      if (TIFFGetField(tif, TIFFTAG_COLORMAP, &red, &green, &blue) != 1 || red == nullptr || green == nullptr ||
          blue == nullptr) {
        return kUnsupported;
      }
      // Each array holds 2^bitsPerSample entries, 256 for 8-bit indices.
      const int32_t n = 1 << bitsPerSample;
      // Maps span 0 to 65535; a map whose entries all stay below 256 was
      // written as 8-bit values and is taken as it is.
      bool wide = false;
      for (int32_t i = 0; i < n && !wide; ++i) wide = red[i] > 255 || green[i] > 255 || blue[i] > 255;
      // In a wide map 65535 becomes 255; in a narrow one 200 stays 200.
      const int shift = wide ? 8 : 0;
      m_palette.Alloc(nullptr, n);
      for (int32_t i = 0; i < n; ++i) {
        const uint32_t r = static_cast<uint8_t>(red[i] >> shift);
        const uint32_t g = static_cast<uint8_t>(green[i] >> shift);
        const uint32_t b = static_cast<uint8_t>(blue[i] >> shift);
        m_palette.SetEntry(b | g << 8 | r << 16, i);
      }
      return 0;
    }
    case PHOTOMETRIC_SEPARATED: m_format = 256; return kUnsupported;
    // ReadLine tests for this photometric value too, and leaves such samples in file order.
    case PHOTOMETRIC_YCBCR: m_format = 257; return 0;
    default: return kUnsupported;
  }
}

void RavBGDtiffv34::Reset() {
  m_open = 0;
  ReleaseBuffers();
  if (m_tiff != nullptr) {
    // Must precede the release of m_ownFile below, through which libtiff reads.
    TIFFClose(m_tiff);
    m_tiff = nullptr;
  }
  if (m_ownFile != nullptr) {
    m_ownFile.reset();
    m_fio = nullptr;
  }
  m_width = m_height = 0;
  m_samples = m_bitsPerSample = m_photometric = 0;
  m_bits = 0;
  m_format = -1;
  m_palette.Free();
}

// The buffer comes from _TIFFmalloc and so goes back through _TIFFfree. Clearing m_reading here is
// why BeginLines sets it after this call.
void RavBGDtiffv34::ReleaseBuffers() {
  if (m_scanline != nullptr) _TIFFfree(m_scanline);
  m_scanline = nullptr;
  m_scanlineBytes = 0;
  m_currentLine = 0;
  m_reading = 0;
}

int32_t RavBGDtiffv34::GetImageInfo(int32_t* width, int32_t* height, int32_t* rowBytes, int32_t* bits,
                                    int32_t* format, int32_t image, int32_t resolution) {
  if (m_open == 0) return kNotOpen;
  if (!IsFirstImage(image, resolution)) return kBadArgument;
  return RavBGPutImageInfo(width, height, rowBytes, bits, format, static_cast<int32_t>(m_width),
                           static_cast<int32_t>(m_height), RowBytes(), m_bits, m_format);
}

int32_t RavBGDtiffv34::GetProperty(int32_t property, void* out, int32_t item, int32_t image, int32_t resolution) {
  if (!IsFirstImage(image, resolution)) return kBadArgument;
  return RavBGAnswerNames(property, out, item, "tif", "Tag Image File Format[*.tif]");
}

int32_t RavBGDtiffv34::BeginLines(int32_t image, int32_t resolution) {
  return RavBGGuard(kException, [&]() -> int32_t {
    const int32_t status = CheckBeginLines(image, resolution);
    if (status != 0) return status;
    ReleaseBuffers();
    const int64_t bytes = static_cast<int64_t>(TIFFScanlineSize64(m_tiff));
    if (bytes <= 0) return kLibraryFailed;
    m_scanline = _TIFFmalloc(static_cast<tmsize_t>(bytes));
    if (m_scanline == nullptr) return kException;
    // ReadLine uses this size to avoid copying more than the buffer holds.
    m_scanlineBytes = bytes;
    m_reading = 1;
    m_currentLine = 0;
    return 0;
  });
}

int32_t RavBGDtiffv34::ReadLine(void* destination) {
  return RavBGGuard(kException, [&]() -> int32_t {
    const int32_t status = CheckReadLine(destination);
    if (status != 0) return status;
    if (m_currentLine < 0 || static_cast<uint32_t>(m_currentLine) >= m_height) return kPastEnd;
    // The last argument is the sample plane. It can stay 0, because ParseHeader refused images
    // with separate planes.
    if (TIFFReadScanline(m_tiff, m_scanline, static_cast<uint32_t>(m_currentLine), 0) <= 0) return kLibraryFailed;
    const int64_t rowBytes = RowBytes();
    const auto* in = static_cast<const uint8_t*>(m_scanline);
    auto* out = static_cast<uint8_t*>(destination);
    int64_t written = 0;
    // The swap is for 24-bit pixels only; 48-bit lines are copied with their samples in file
    // order.
    if (m_bits == 24 && m_photometric != PHOTOMETRIC_YCBCR) {
      // Red, green, blue samples become the DIB order blue, green, red.
      const int64_t pixels = std::min<int64_t>(m_width, m_scanlineBytes / 3);
      for (int64_t x = 0; x < pixels; ++x) {
        out[3 * x] = in[3 * x + 2];
        out[3 * x + 1] = in[3 * x + 1];
        out[3 * x + 2] = in[3 * x];
      }
      written = 3 * pixels;
    } else {
      // A 1-bit row of 10 pixels is 2 bytes in libtiff and 4 in the DIB, so 2 are copied and the
      // other 2 are cleared below.
      written = std::min(rowBytes, m_scanlineBytes);
      std::memcpy(out, in, static_cast<size_t>(written));
    }
    // Row padding (and whatever libtiff's row does not cover) reads 0.
    if (written < rowBytes) std::memset(out + written, 0, static_cast<size_t>(rowBytes - written));
    ++m_currentLine;
    return 0;
  });
}

// Just moves the counter; libtiff learns of the new line at the next ReadLine. A line equal to the
// height is refused.
int32_t RavBGDtiffv34::SeekLine(int32_t line) {
  if (m_open == 0) return kNotOpen;
  if (line < 0 || static_cast<uint32_t>(line) >= m_height) return kBadArgument;
  m_currentLine = line;
  return 0;
}

// Does not ask whether the core is open; Reset has freed the palette of a closed one.
int32_t RavBGDtiffv34::GetPaletteCount(int32_t image, int32_t resolution) {
  if (!IsFirstImage(image, resolution)) return kBadArgument;
  return m_palette.GetCount();
}

int32_t RavBGDtiffv34::GetPalette(void* destination, int32_t image, int32_t resolution) {
  if (!IsFirstImage(image, resolution) || destination == nullptr) return kBadArgument;
  m_palette.CopyTo(destination);
  return 0;
}

// Grey images answer 1 as well, since MakeGreyPalette gave them entries.
uint8_t RavBGDtiffv34::HasPalette(int32_t image, int32_t resolution) {
  return IsFirstImage(image, resolution) && m_palette.GetCount() > 0 ? 1 : 0;
}
