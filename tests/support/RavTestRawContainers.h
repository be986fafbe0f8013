// Containers of the other makers' raw files, built in memory around a
// stream of the test encoders: TIFF structures laid out as the makers' files
// are (raw image in a SubIFD or IFD 3, the maker's make and model, a CFA
// pattern, the maker note's decoding record where a peer needs it) and
// Canon's heap file.  The peer tests run dcraw and unprocessed_raw on them;
// the input tests open them with the makers' inputs.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "RavZ/foundation/RavZByteReader.h"
#include "support/maker_note_values.h"

// One raw IFD0: size, 12 bits, the compression and photometric codes, the
// maker's make and model, a 2 x 2 colour filter, the stream as one strip.
std::vector<uint8_t> RavTestRawTiff(RavZByteOrder order, int width, int height, uint16_t compression,
                                    uint16_t photometric, const std::string& make, const std::string& model,
                                    const std::vector<uint8_t>& stream, uint64_t* stripOffset);

// Canon's heap file: a 26-byte header ("II", header length, "HEAPCCDR",
// version), one heap with the raw data at its start (file offset 26), make
// and model, sensor size, the decoder table (table number, 0, the coded
// data's offset 514 from the raw data, unless values give one) and the
// records of values, its record table at the end; the heap padded with
// zeros to 16 KiB.
namespace rav_test {
struct CanonValues;
}
std::vector<uint8_t> RavTestCanonHeapFile(const std::vector<uint8_t>& raw, int32_t table, int width, int height,
                                          const std::string& model = "Canon EOS D30",
                                          const rav_test::CanonValues* values = nullptr);

// A NEF: IFD0 with make and model, the raw image in a SubIFD (330), an EXIF
// IFD with ISO speed, the EXIF CFA pattern and the maker note ("Nikon",
// version 2.10, its own big-endian TIFF) holding the decoding record as tag
// 0x96 when one is given.
struct RavTestNefOptions {
  RavZByteOrder order = RavZByteOrder::Big;
  std::string model = "NIKON D3X";
  int width = 0;
  int height = 0;
  int bits = 12;
  uint16_t compression = 34713;
  std::vector<uint8_t> data;
  std::vector<uint8_t> decodeRecord;   // tag 0x96; empty: none
  std::vector<uint8_t> cfa = {0, 1, 1, 2};
  uint32_t rowsPerStrip = 0;           // 0: the height
  uint16_t iso = 200;
  uint16_t orientation = 0;  // IFD 0's tag 274 (0: none)
};
std::vector<uint8_t> RavTestNefFile(const RavTestNefOptions& options, uint64_t* stripOffset);
// The decoding record of tag 0x96: two version bytes (0x46 0x30 lossless,
// 0x44 0x20 lossy with a curve), four initial predictors, the curve's point
// count and points, and the split row at byte 2 n + 48 (562 for the 257
// points of a camera's record).
std::vector<uint8_t> RavTestNikonDecodeRecord(bool lossy, const std::vector<uint16_t>& points, int split);
// The G04 form: lossy streams with a curve of the given points.
std::vector<uint8_t> RavTestNikonFile(const std::vector<uint8_t>& stream, int width, int height, int bits, bool lossy,
                                      const std::vector<uint16_t>& points, int split, uint64_t* stripOffset);

// A Sony ARW: IFD0 with make "SONY" and the model, the raw image in a SubIFD
// with the coding tag 0x7000 (0 16-bit, 1 12-bit packed, 2 blocks, 3
// Huffman columns) and, for blocks, the tone-curve tags 0x7010 and 0x7011;
// an EXIF IFD with the ISO speed and the note and private data of sony
// (by default model id 256).
struct RavTestArwOptions {
  std::string model = "DSLR-A700";
  int width = 0;
  int height = 0;
  int bits = 12;
  int coding = 1;  // tag 0x7000 (none when negative)
  uint16_t compression = 32767;
  std::vector<uint8_t> data;
  std::vector<uint16_t> toneCurve;  // eight values K0..K3, O1..O4
  uint16_t iso = 200;
  rav_test::SonyValues sony = rav_test::SonyModel(256);
  uint16_t orientation = 0;  // IFD 0's tag 274 (0: none)
};
std::vector<uint8_t> RavTestArwFile(const RavTestArwOptions& options, uint64_t* stripOffset);

// A Sony SR2: IFD0 with make "SONY", model "DSC-R1", the 16-bit image as
// one strip with the given RowsPerStrip, an EXIF IFD
// with the note and private data of sony.
std::vector<uint8_t> RavTestSr2File(int width, int height, const std::vector<uint8_t>& data, uint32_t rowsPerStrip,
                                    uint64_t* stripOffset, const rav_test::SonyValues& sony = {});

// A CR2: "II*", "CR" 2 0 at byte 8; IFD0 (make "Canon", model, EXIF IFD with
// ISO speed and pixel dimensions), IFDs 1 and 2, and IFD 3 holding the
// lossless frame as one strip with the slice tag 50752 (when count > 0)
// and the reduced-size tag 50885 (when sRawType > 0).
struct RavTestCr2Options {
  std::string model = "Canon EOS 5D Mark II";
  int width = 0;   // the image (EXIF pixel dimensions)
  int height = 0;
  std::vector<uint8_t> frame;
  std::vector<uint16_t> slices;  // three values, or none
  int sRawType = 0;
  uint16_t iso = 200;
  uint16_t orientation = 0;  // IFD 0's tag 274 (0: none)
};
std::vector<uint8_t> RavTestCr2File(const RavTestCr2Options& options, uint64_t* frameOffset);

// A Canon raw TIFF: "MM*", IFD0 with make "Canon" and model "Canon EOS-1D"
// (and the orientation, tag 274, when not 0), IFD1 of 16 bits per sample,
// the lossless frame as a blob after them.
std::vector<uint8_t> RavTestCanonRawTiffFile(int width, int height, const std::vector<uint8_t>& frame,
                                             uint64_t* frameOffset, uint16_t orientation = 0);
