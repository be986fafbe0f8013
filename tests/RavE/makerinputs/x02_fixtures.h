// Fixtures of the tests of the second group of makers' inputs: a TIFF with
// one strip (and sub-IFDs) and the encoders of the Panasonic codings.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "RavE/makerinputs/maker_test_support.h"
#include "support/RavTestTiffBuilder.h"

namespace x02 {

// A TIFF whose IFD 0 (or, with subIfds > 0, SubIFD index `dataIfd`) holds
// the data as one strip, with the image size, bits, samples, compression,
// photometric interpretation, CFA pattern and Model text given.
struct TiffSpec {
  RavZByteOrder order = RavZByteOrder::Little;
  int width = 0;
  int height = 0;
  int bits = 16;
  int samples = 1;
  int compression = 1;  // -1: no tag
  int photometric = 32803;
  std::vector<uint8_t> cfa = {0, 1, 1, 2};
  std::string model;
  std::string make;  // Make, when not empty
  int subIfds = 0;      // SubIFDs under IFD 0; the data go to SubIFD dataIfd
  int dataIfd = 0;
  int rowsPerStrip = 0;  // 0: the height
  std::vector<uint8_t> data;
  uint16_t colorSpace = 0;  // EXIF ColorSpace when non-zero
  // Further tags of IFD 0 (the makers' records kept there).
  std::function<void(RavTestTiffBuilder&, RavTestTiffBuilder::IfdId)> ifd0Tags;
};
std::vector<uint8_t> BuildTiff(const TiffSpec& spec, uint64_t* dataOffset = nullptr);

// The Panasonic tags of IFD 0 a test file carries (an unset value writes no
// tag).  The model texts "PANA MODEL n" have index n.
struct PanaTags {
  std::string version = "0100";
  int coding = 1;
  int model = 5;
  std::optional<uint16_t> red = 512, blue = 384;  // tags 17, 18
  std::vector<std::pair<uint16_t, std::vector<uint16_t>>> shorts;  // further tags
  std::vector<uint8_t> distortion;                                 // tag 281
  std::string make;                                                // Make, when not empty
};

// Model texts of the indexes the tests use (5, 12, 30), set for one scope.
struct PanaModels {
  PanaModels();
  ~PanaModels();
};

// A Panasonic raw file ("IIU") of the data in one strip, tag 280 at it.
std::vector<uint8_t> PanaFile(int w, int h, const std::vector<uint8_t>& data, uint64_t* offset,
                              const PanaTags& t = PanaTags());

// The Panasonic block code of 14 samples (values of 16 .. 4095 whose
// same-parity neighbours differ by 1 .. 127 and stay at 128 or more):
// samples 0 and 1 absolute, the rest differences with shift code 0.  The
// decoder gives value - 15.
void EncodePanaBlock(const uint16_t values[14], uint8_t out[16]);
// Whole rows of blocks (k = (w + 13) / 14 per row; a row's tail padded with
// its last values).
std::vector<uint8_t> EncodePanaRows(const std::vector<uint16_t>& image, int width, int height);
// The rows laid out in rotated chunks (logical position P at P + 8184 for
// P mod 16384 < 8200, else P - 8200).
std::vector<uint8_t> RotateChunks(const std::vector<uint8_t>& logical);
// Coding 2: ten 12-bit samples a 16-byte block, least significant first in
// 16-bit words of the byte order.
std::vector<uint8_t> EncodePanaTwelve(const std::vector<uint16_t>& samples, bool bigEndian);
// A smooth image the block encoder can code.
std::vector<uint16_t> SmoothImage(int width, int height, uint32_t seed);

}  // namespace x02
