// Builds small DNG files in memory for tests, fuzz seeds and benchmarks:
// CFA (one or two samples per pixel) or LinearRaw images of 8 to 16 bits
// (uncompressed rows of a depth other than 8 and 16 packed most significant
// bits first, each row padded to a byte), uncompressed in strips or
// lossless-JPEG coded (at the depth's precision) in strips or tiles, in
// either byte order, with the raw image in IFD 0 or in a sub-IFD below a
// reduced preview.  The samples are a smooth-plus-noise picture of the
// chosen depth (no flat tone), so a wrong column, row or byte order shows.
//
// Tags that a test wants to add, change or remove go through `edit`, which
// is called with the TIFF builder, IFD 0 and the raw IFD after the image
// tags are set; everything it sets wins.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "support/RavTestTiffBuilder.h"

struct DngBuilderOptions {
  RavZByteOrder order = RavZByteOrder::Little;
  int32_t photometric = 32803;  // 32803 CFA, 34892 LinearRaw
  int32_t samplesPerPixel = 0;  // 0: 1 for CFA, 3 for LinearRaw
  int32_t bits = 16;
  int32_t compression = 1;  // 1 uncompressed, 7 lossless JPEG
  int32_t width = 40;
  int32_t height = 24;
  int32_t rowsPerStrip = 0;  // 0: the whole height in one strip
  int32_t tileWidth = 0;     // > 0: lossless tiles of tileWidth x tileLength
  int32_t tileLength = 0;
  int32_t predictor = 1;     // the lossless blocks' predictor, 1..7
  std::vector<uint8_t> cfaPattern = {0, 1, 1, 2};  // RGGB
  std::vector<uint8_t> version = {1, 4, 0, 0};
  std::string uniqueModel = "Test DNG Camera";
  std::string model = "Test DNG Camera";
  // The raw image in sub-IFD `rawSubIfd` (0 or 1) under a reduced IFD 0;
  // -1 keeps it in IFD 0.  With the raw image in sub-IFD 1, sub-IFD 0 is a
  // reduced image.
  int32_t rawSubIfd = -1;
  uint32_t seed = 7;
  std::function<void(RavTestTiffBuilder&, RavTestTiffBuilder::IfdId ifd0, RavTestTiffBuilder::IfdId raw)> edit;
  // Changes the made samples (row-major, samplesPerPixel a pixel) before
  // anything is stored: a test's own relation between a pixel's samples.
  std::function<void(std::vector<uint16_t>& samples)> samples;
};

// A `samples` option that makes sample c of pixel (x, y) scene(x, y, c), for
// a test that needs a scene of its own: width pixels a row, samplesPerPixel
// samples a pixel.
std::function<void(std::vector<uint16_t>&)> DngSceneSamples(
    int32_t width, int32_t samplesPerPixel, std::function<uint16_t(int32_t x, int32_t y, int32_t c)> scene);

class DngBuilder {
 public:
  explicit DngBuilder(DngBuilderOptions options);

  const DngBuilderOptions& options() const { return m_o; }
  int32_t samplesPerPixel() const { return m_spp; }
  // The stored sample c of pixel (x, y), as the file holds it.
  uint16_t Sample(int32_t x, int32_t y, int32_t c = 0) const {
    return m_samples[(static_cast<size_t>(y) * m_o.width + x) * m_spp + c];
  }
  const std::vector<uint16_t>& Samples() const { return m_samples; }
  std::vector<uint8_t> Build() const;
  bool WriteFile(const std::string& path) const;

 private:
  std::vector<uint8_t> StoredRows(int32_t firstRow, int32_t rows) const;
  std::vector<uint8_t> LosslessBlock(int32_t x0, int32_t y0, int32_t width, int32_t rows) const;

  DngBuilderOptions m_o;
  int32_t m_spp = 1;
  std::vector<uint16_t> m_samples;
};
