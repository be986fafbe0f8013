// The Nikon maker-note parser (class code 50), as far as the NEF input needs
// it.
//
// What it reads for real: the TIFF/EXIF structure (Model, ISO, SubIFDs,
// strips, CFA pattern, byte order), the model code of the Model text, the
// index of the raw SubIFD, the decode parameters of the Huffman-coded rows
// (from the bytes of maker-note tag 150 or 140), the exposure gain of the
// model code, the zero black levels and the identity colour matrix.  Stand-in:
// the maker note is not parsed yet; the tag values those queries read, and
// the white-balance scales, serial number and shutter count, answer from the
// process-wide record of SetStubValues (a value it does not hold fails as a
// missing tag), and the camera-data end is never found.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "RavZ/decompress/RavZDecompressorNikon.h"
#include "RavZ/foundation/RavZMatrix3.h"
#include "RavZ/tiffexif/RavZTiffExifWithMakerNote.h"

class RavZStorage;

class RavZTiffExifNikon : public RavZTiffExifWithMakerNote {
 public:
  static constexpr int32_t kClassType = 50;

  struct StubValues {
    std::optional<std::vector<uint8_t>> tag150;  // decoding record (d = 2)
    std::optional<std::vector<uint8_t>> tag140;  // older decoding record (d = 2112)
    std::optional<int32_t> tag147;               // NEF compression type
    bool tag3585 = false;                        // whether tag 3585 exists
    std::optional<double> exposureFactor;        // the factor tag 37 chooses
    std::optional<int32_t> rawDataKind;          // the raw data's kind when known otherwise
    std::optional<double> wbRed;                 // as-shot scales
    std::optional<double> wbBlue;
    std::optional<double> wbGreen;
    std::optional<int64_t> serialNumber;         // tag 29
    std::optional<int64_t> shutterCount;         // tag 167
    std::optional<int32_t> value304;             // the camera's model value of the padded-row test
  };
  static void SetStubValues(const StubValues* values);

  RavZTiffExifNikon();
  RavZTiffExifNikon(const RavZTiffExifNikon& other);

  int32_t GetClassType() const override { return kClassType; }
  const char* GetClassTypeName() const override { return "Nikon"; }
  RavZTiffExif* Dup() const override;
  // "Nikon", a zero byte, a version and the note's own TIFF header: the note
  // IFD follows that header; -1 for any other value.
  int32_t CheckMakerNoteHeader(const uint8_t* bytes, int32_t length) override;
  int32_t GetMakerNoteHeaderSize() const override { return 18; }
  int16_t MakeMakerNoteHeader(uint8_t* destination) override;

  // The object itself when it is a Nikon parser, else null.
  static RavZTiffExifNikon* Cast(RavZTiffExif* exif);

  // The model code of the EXIF Model text, compared exactly (case and
  // trailing blanks count): 0..25 and 100..106; -1 for any other text.
  int32_t GetModelCode() const;
  static int32_t ModelCodeOf(const char* model);
  // The SubIFD of the raw image: the last whose Compression is 1 or 34713;
  // 0 with fewer than two SubIFDs; without a match 1 for model code 6, else
  // 0.
  int32_t GetRawSubIFDIndex() const;
  // 0/4 uncompressed 12/14 bits, 1 16-byte packing, 2/5 lossy Huffman 12/14,
  // 3/6 lossless Huffman 12/14, -2 not readable, -1 unknown.
  int32_t GetRawDataKind() const;
  // The model's gain times the factor of the exposure record.
  double GetExposureGainFactor() const;
  // Red, blue and green scales of the as-shot balance; a failure leaves the
  // caller's values.
  int16_t GetWBScales(double& red, double& blue, double& green) const;
  // Four zero levels.
  int16_t GetBlackLevels(uint16_t out[4]) const;
  // The identity matrix.
  int16_t GetDefaultColorParam(RavZMatrix3& out) const;
  // The decode parameters from tag 150 (else 140) for the bits per sample;
  // the tag's status when neither exists (the record untouched).
  int16_t GetDecodeParams(RavZDecompressorNikon::_NikonDecodeParam& out, int32_t bitsPerSample) const;
  // Decodes a decoding record's bytes (d: 2 for tag 150, 2112 for tag 140).
  static int16_t DecodeParamsFromBytes(const uint8_t* bytes, int64_t size, int64_t d, bool bigEndian,
                                       int32_t bitsPerSample, RavZDecompressorNikon::_NikonDecodeParam& out);
  // The model value above which a one-strip Huffman-coded frame of the
  // padded size holds padded rows; -1 when missing.
  int32_t GetValue304() const;
  // Tags 29 and 167; -1 when missing.
  int64_t GetSerialNumber() const;
  int64_t GetShutterCount() const;

  // At least 512 bytes, "II" or "MM", and "NIKON" at an offset 2 to 506.
  static bool CheckNEFHeader(const uint8_t* bytes, int64_t length);
  // Not found by this parser yet: -1.
  static int16_t GetCameraDataEnd(RavZStorage* storage, int64_t& end);
};
