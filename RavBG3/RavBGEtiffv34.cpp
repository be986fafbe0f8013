/*
 * Passes rows to libtiff one at a time through a row buffer of its own. Open creates the handle on
 * the borrowed file object, WriteHeader sets the tags and allocates the buffer, WriteLine converts
 * and hands over a row, and Finish merely ends the row phase. The output is complete after Close,
 * so the file object must stay usable until then. Open clears the size, so SetImage comes after
 * it; the palette and the pixel format outlive Open and Close.
 */
#include "RavBG3/RavBGEtiffv34.h"

#include <tiffio.h>

#include <algorithm>
#include <cstring>

#include "RavBG3/RavBGTiffClient.h"
#include "RavZ/bitmap/RavZDIB.h"

using namespace RavBGStatus;

// Reset still lets libtiff write what is pending, but no status comes out of it; call Close to
// learn of a failed flush.
RavBGEtiffv34::~RavBGEtiffv34() {
  RavBGGuard(0, [&] {
    Reset();
    return 0;
  });
}

void RavBGEtiffv34::Reset() {
  m_open = 0;
  if (m_tiff != nullptr) {
    // Writes through m_fio if anything is pending, so the file object has to outlive this core or
    // its Close.
    TIFFClose(m_tiff);
    m_tiff = nullptr;
  }
  m_width = m_height = m_lineBytes = 0;
  ReleaseBuffers();
}

void RavBGEtiffv34::ReleaseBuffers() {
  std::vector<uint16_t>().swap(m_colourMap);
  // Memory from _TIFFmalloc goes back through _TIFFfree.
  if (m_row != nullptr) _TIFFfree(m_row);
  m_row = nullptr;
  m_rowBytes = 0;
  m_linesWritten = 0;
  m_writing = 0;
}

int32_t RavBGEtiffv34::Open(int32_t mode) {
  return RavBGGuard(kException, [&]() -> int32_t {
    if (m_open != 0) return kAlreadyOpen;
    if (mode != 1) return kBadArgument;
    Reset();
    // This core makes no file of its own, so without a file object there is nothing to open.
    if (m_fio == nullptr) return kCannotOpen;
    // Classic TIFF, little-endian.
    m_tiff = RavBGTiffClientOpen("", "wl", m_fio);
    if (m_tiff == nullptr) return kLibraryFailed;
    m_open = 1;
    return 0;
  });
}

int32_t RavBGEtiffv34::Close() {
  return RavBGGuard(kException, [&]() -> int32_t {
    if (m_open == 0) return kNotOpen;
    // Closing the handle writes the last strip and the directory but tells
    // nothing of a write that failed: they are flushed first, and a failed
    // flush fails the close.
    const int32_t status = m_tiff != nullptr && TIFFFlush(m_tiff) != 1 ? kLibraryFailed : 0;
    Reset();
    return status;
  });
}

int32_t RavBGEtiffv34::SetImage(int32_t width, int32_t height, int32_t bits, int32_t image) {
  if (image != 0) return kBadArgument;
  m_width = width;
  m_height = height;
  m_bits = bits;
  // Which pixel formats go with which depth is decided later, in SetTags.
  if (bits != 8 && bits != 24 && bits != 48) return kBadArgument;
  const int32_t stride = RavZDIBStride(width, bits);
  if (width < 1 || height < 1 || stride < 0) return kBadArgument;
  m_lineBytes = stride;
  return 0;
}

int32_t RavBGEtiffv34::GetImageInfo(int32_t* width, int32_t* height, int32_t* rowBytes, int32_t* bits,
                                    int32_t* format, int32_t image, int32_t selector) {
  if (image != 0 || !IsSelector(selector)) return kBadArgument;
  return RavBGPutImageInfo(width, height, rowBytes, bits, format, m_width, m_height, m_lineBytes, m_bits, 0);
}

int32_t RavBGEtiffv34::SetProperty(int32_t type, const void* record, int32_t, int32_t image, int32_t selector) {
  // Type 22 is the one property taken; others are refused. Set it before WriteHeader and leave it
  // alone while rows are written, as SetTags picks the photometric tag by it and WriteLine the
  // byte order.
  if (image != 0 || !IsSelector(selector) || type != 22 || record == nullptr) return kBadArgument;
  std::memcpy(&m_pixelFormat, record, 4);
  return 0;
}

int32_t RavBGEtiffv34::GetProperty(int32_t type, void* out, int32_t which, int32_t, int32_t) {
  return RavBGAnswerNames(type, out, which, "tif", "TIFF [*.tif]");
}

// Turns depth and pixel format into tags and fails on a pair it has no tag for. Called by
// WriteHeader before the scanline size is asked for, because libtiff works that size out from
// these tags.
int32_t RavBGEtiffv34::SetTags() {
  TIFF* tif = m_tiff;
  auto ok = [](int result) { return result == 1; };
  if (!ok(TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, static_cast<uint32_t>(m_width))) ||
      !ok(TIFFSetField(tif, TIFFTAG_IMAGELENGTH, static_cast<uint32_t>(m_height)))) {
    return kLibraryFailed;
  }
  uint16_t photometric = 0;
  if (m_bits == 8) {
    if (m_pixelFormat != 0 && m_pixelFormat != 257 && m_pixelFormat != 265) return kLibraryFailed;
    photometric = PHOTOMETRIC_PALETTE;
    // Map values span 0 to 65535: an 8-bit value c is stored as c * 257.
    m_colourMap.assign(3 * 256, 0);
    for (size_t i = 0; i < 256 && i < m_palette.size(); ++i) {
      const uint32_t entry = m_palette[i];
      // Entry 0x00FF8000 is stored as 65535, 32896 and 0.
      m_colourMap[i] = static_cast<uint16_t>(((entry >> 16) & 0xFF) * 257);
      m_colourMap[256 + i] = static_cast<uint16_t>(((entry >> 8) & 0xFF) * 257);
      m_colourMap[512 + i] = static_cast<uint16_t>((entry & 0xFF) * 257);
    }
    if (!ok(TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 8)) || !ok(TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 1)) ||
        !ok(TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, photometric)) ||
        !ok(TIFFSetField(tif, TIFFTAG_COLORMAP, m_colourMap.data(), m_colourMap.data() + 256,
                         m_colourMap.data() + 512))) {
      return kLibraryFailed;
    }
  } else {
    // Format 0 is accepted in 24 bits but not in 48, where the caller has to set 257 or 265 first.
    if (m_bits == 24 && (m_pixelFormat == 0 || m_pixelFormat == 265)) {
      photometric = PHOTOMETRIC_RGB;
    } else if (m_pixelFormat == 257) {
      photometric = PHOTOMETRIC_YCBCR;
    } else if (m_bits == 48 && m_pixelFormat == 265) {
      photometric = PHOTOMETRIC_RGB;
    } else {
      return kLibraryFailed;
    }
    if (!ok(TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 3)) || !ok(TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, photometric)) ||
        !ok(TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, m_bits == 48 ? 16 : 8))) {
      return kLibraryFailed;
    }
  }
  // The rows per strip come from TIFFDefaultStripSize, which needs the width, depth and sample
  // count, so those tags are set above.
  if (!ok(TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG)) ||
      !ok(TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_NONE)) ||
      !ok(TIFFSetField(tif, TIFFTAG_IMAGEDESCRIPTION, "RavBG")) || !ok(TIFFSetField(tif, TIFFTAG_SOFTWARE, "RavBG")) ||
      !ok(TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, TIFFDefaultStripSize(tif, 0))) ||
      !ok(TIFFSetField(tif, TIFFTAG_ORIENTATION, ORIENTATION_TOPLEFT))) {
    return kLibraryFailed;
  }
  return 0;
}

int32_t RavBGEtiffv34::WriteHeader(int32_t image) {
  return RavBGGuard(kException, [&]() -> int32_t {
    if (m_open == 0) return kNotOpen;
    if (m_writing != 0) return kAlreadyWriting;
    if (image != 0) return kBadArgument;
    if (m_lineBytes <= 0) return kBadArgument;
    const int32_t status = SetTags();
    if (status != 0) return status;
    // The size of a row as libtiff sees it, which can differ from m_lineBytes because the caller's
    // lines may be padded.
    const int64_t bytes = static_cast<int64_t>(TIFFScanlineSize64(m_tiff));
    if (bytes <= 0 || bytes > kRavBGTiffMaxAlloc) return kLibraryFailed;
    m_row = _TIFFmalloc(static_cast<tmsize_t>(bytes));
    if (m_row == nullptr) return kException;
    m_rowBytes = bytes;
    m_linesWritten = 0;
    // Set last, so a failure above leaves the core out of the writing state and WriteLine refuses
    // rows.
    m_writing = 1;
    return 0;
  });
}

int32_t RavBGEtiffv34::WriteLine(const void* row) {
  return RavBGGuard(kException, [&]() -> int32_t {
    if (m_open == 0) return kNotOpen;
    if (m_writing == 0) return kNotReading;
    if (m_linesWritten >= m_height) return kPastEnd;
    if (row == nullptr) return kBadArgument;
    const auto* in = static_cast<const uint8_t*>(row);
    // Rows go through this buffer because libtiff takes a non-const pointer and may change the
    // data, while the caller's row is const.
    auto* out = static_cast<uint8_t*>(m_row);
    // Rows of format 0 are swapped; with any other format they are copied in the order the caller
    // gives.
    if (m_bits == 24 && m_pixelFormat == 0) {
      // Blue, green, red become red, green, blue.
      const int64_t pixels = std::min<int64_t>(m_width, m_rowBytes / 3);
      for (int64_t x = 0; x < pixels; ++x) {
        out[3 * x] = in[3 * x + 2];
        out[3 * x + 1] = in[3 * x + 1];
        out[3 * x + 2] = in[3 * x];
      }
    } else {
      // The smaller size bounds both the read and the write: with a line of 8 bytes and a scanline
      // of 5, five are copied.
      std::memcpy(out, in, static_cast<size_t>(std::min<int64_t>(m_lineBytes, m_rowBytes)));
    }
    if (TIFFWriteScanline(m_tiff, m_row, static_cast<uint32_t>(m_linesWritten), 0) != 1) return kLibraryFailed;
    // Counts a row after libtiff has taken it, so a failed row does not move the position.
    ++m_linesWritten;
    return 0;
  });
}

int32_t RavBGEtiffv34::Finish() {
  if (m_open == 0) return kNotOpen;
  if (m_writing == 0) return kNotWriting;
  // Frees the row buffer and sets the row count back to 0. The handle stays open and the size is
  // kept; Close flushes the rest.
  ReleaseBuffers();
  return 0;
}
