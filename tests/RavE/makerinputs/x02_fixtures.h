// Fixtures of the tests of the second group of makers' inputs: a TIFF with
// one strip (and sub-IFDs) and the encoders of the Panasonic codings.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "RavE/makerinputs/maker_test_support.h"
#include "support/RavTestTiffBuilder.h"
#include "support/maker_note_values.h"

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

// The makers' files of the input tests and of the call-order table.

struct RafSpec {
  const char* id = "FF392001";
  int w = 8, h = 4;
  int noteOffset = 12;  // after "FUJIFILM": the note IFD's offset
  std::vector<uint8_t> layout = {0, 1, 2, 1};
  int planeLength = -1;     // -1: w x h x 2
  bool second = false;
  std::optional<uint16_t> mode5122;  // note tag 5122
};

// A RAF whose JPEG carries the Fuji note (tag 5122 when given, its IFD at
// the record's offset), one CFA directory (sizes, area, layout bytes, balance)
// and the plane (a second, changed one when asked for).
std::vector<uint8_t> RafFile(const RafSpec& r, const std::vector<uint16_t>& plane);

// An ORF: the data as the strip of IFD 0 with the Model, and the Olympus
// note of the values.
std::vector<uint8_t> OrfFile(const std::string& model, int w, int h, int bits, const std::vector<uint8_t>& data,
                             const rav_test::OlympusValues& note);

// A Phase One file: the block (the MakerNote, before the data; its offsets
// count from its first byte), the coded rows, the row-offset table and the
// black table (left and right black of every row), split column 3.
std::vector<uint8_t> PhaseOneFile(int w, int h, const std::vector<std::vector<uint8_t>>& rows,
                                  const std::vector<std::pair<uint16_t, uint16_t>>& blacks);

// A KDC: Make, Model, the EXIF pixel sizes and the KDC IFD whose raw
// record (tag 64772) locates the 12-bit rows appended after the structure;
// `edit` changes IFD 0 and the Exif IFD last.
std::vector<uint8_t> KdcFile(const std::string& model, int w, int h,
                             const std::function<void(RavTestTiffBuilder&, RavTestTiffBuilder::IfdId ifd0,
                                                      RavTestTiffBuilder::IfdId exif)>& edit = nullptr);

// An ERF with the Epson note: main image size (523, 524) and, when given,
// the diagnostic bytes (3712).
std::vector<uint8_t> ErfFile(const std::string& model, int w, int h, int compression,
                             const std::vector<uint8_t>& data, uint16_t colorSpace = 0, uint32_t noteWidth = 0,
                             uint32_t noteHeight = 0, const std::vector<uint8_t>& diag = {},
                             const std::string& make = "");

// An MRW: MRM, PRD (sensor and image sizes), optionally WBG, TTW (a TIFF
// with the Model), then the rows from L (8 bytes before the end of the
// block area).
std::vector<uint8_t> MrwFile(int sw, int sh, int iw, int ih, const std::string& model, bool wbg,
                             const std::vector<uint8_t>& scales, const std::vector<uint16_t>& levels,
                             const std::vector<uint8_t>& rows, uint32_t* blockLength,
                             const rav_test::MinoltaValues& note = {});

// An X3F file: the model property, a raw image of the format and size
// (row size 6 w) holding data, the CAMF entries as a plain block (levels as
// 32-bit integers, other values as floats) and the white-balance text.
struct X3FContents {
  std::string model;
  int format = 0;
  int w = 0, h = 0;
  std::vector<uint8_t> data;
  std::vector<std::pair<std::string, std::vector<double>>> camf = {{"RawSaturationLevel", {3000, 3000, 3000}},
                                                                   {"SaturationLevel", {3000, 3000, 3000}}};
  std::string wb;
  bool planes = false;  // format 30's plane header
  std::array<uint32_t, 3> planeSizes{};
};

std::vector<uint8_t> X3FTestFile(const X3FContents& s);
// The whole image as the CAMF active area (a small image holds no pixel of
// the models' default area, which starts at 24, 16).
inline X3FContents& X3FWholeArea(X3FContents& s) {
  s.camf.push_back({"ActiveImageArea", {0.0, 0.0, static_cast<double>(s.w), static_cast<double>(s.h)}});
  return s;
}

// Difference table of 1024 entries (little-endian) with the given values
// at the start.
std::vector<uint8_t> DifferenceTable(const std::vector<int16_t>& first);
void PutLE32(std::vector<uint8_t>& out, uint32_t v);
// Coding 5: one word a pixel, three 10-bit indices (channel k at bits 10 k).
std::vector<uint8_t> Differential(const std::vector<int16_t>& table, const std::vector<std::array<int, 3>>& indices);

}  // namespace x02
