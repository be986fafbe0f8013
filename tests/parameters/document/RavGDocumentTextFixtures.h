// Fixtures of the document text tests: the string table filled with "<id>"
// texts, TIFF/EXIF objects read from built bytes, and a 16-bit RGB TIFF
// written by libtiff (LZW with horizontal prediction, 300/1 dpi, one row
// per strip).
#pragma once

#include <tiffio.h>

#include <cstdint>
#include <string>
#include <vector>

#include "RavZ/foundation/RavZStorage.h"
#include "RavZ/tiffexif/RavZTiffExif.h"
#include "parameters/document/RavGStringTable.h"

// Every slot of every language reads "<id>".
inline void RavGTestFillStringTable() {
  for (int32_t language = 0; language < RavGStringTable::kLanguageCount; ++language)
    for (int32_t id = 0; id < RavGStringTable::kTextCount; ++id)
      RavGSetStringTableText(language, id, ("<" + std::to_string(id) + ">").c_str());
}

inline bool RavGTestReadExif(RavZTiffExif& exif, const std::vector<uint8_t>& bytes) {
  RavZStorageMemBrowse storage(bytes.data(), static_cast<LONG>(bytes.size()));
  return exif.Read(&storage) == 0;
}

// Writes the TIFF and answers the strip offsets libtiff chose (empty when
// it failed).
inline std::vector<uint64_t> RavGTestWriteLibtiffRgb16(const std::string& path, uint32_t width, uint32_t height) {
  std::vector<uint64_t> offsets;
  TIFF* tif = TIFFOpen(path.c_str(), "wl");
  if (!tif) return offsets;
  bool ok = TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, width) && TIFFSetField(tif, TIFFTAG_IMAGELENGTH, height) &&
            TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 16) && TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 3) &&
            TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB) &&
            TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG) &&
            TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_LZW) && TIFFSetField(tif, TIFFTAG_PREDICTOR, 2) &&
            TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, 1) && TIFFSetField(tif, TIFFTAG_XRESOLUTION, 300.0) &&
            TIFFSetField(tif, TIFFTAG_YRESOLUTION, 300.0) && TIFFSetField(tif, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH) &&
            TIFFSetField(tif, TIFFTAG_MAKE, "Korvel");
  std::vector<uint16_t> row(static_cast<size_t>(width) * 3);
  for (uint32_t y = 0; ok && y < height; ++y) {
    for (size_t i = 0; i < row.size(); ++i) row[i] = static_cast<uint16_t>(i * 1031 + y * 4099);
    ok = TIFFWriteScanline(tif, row.data(), y, 0) == 1;
  }
  ok = ok && TIFFWriteDirectory(tif);
  TIFFClose(tif);
  if (!ok) return offsets;
  tif = TIFFOpen(path.c_str(), "r");
  if (!tif) return offsets;
  uint64_t* stored = nullptr;
  if (TIFFGetField(tif, TIFFTAG_STRIPOFFSETS, &stored) && stored)
    offsets.assign(stored, stored + TIFFNumberOfStrips(tif));
  TIFFClose(tif);
  return offsets;
}
