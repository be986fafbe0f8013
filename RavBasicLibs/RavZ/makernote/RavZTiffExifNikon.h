// The Nikon maker-note parser (class code 50).
//
// The note: "Nikon", a zero byte, a two-byte version, two zero bytes and a
// TIFF header of its own (either byte order); the note IFD's offsets count
// from that header.  Tags read: 2 (ISO), 12 (as-shot red and blue levels),
// 17 (the preview IFD), 29 (serial number), 30 (colour space), 37 (ISO
// information), 131 and 132 (lens type and range), 140/150 (decoding
// records), 147 (NEF compression), 167 (shutter count), 772 (the
// padded-row limit value) and 3585 (its presence).  The colour balance of tag 151 is stored scrambled
// with tables no public description gives; its reading is a named
// stand-in (NikonColorBalance_stub) that finds nothing.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "RavZ/decompress/RavZDecompressorNikon.h"
#include "RavZ/foundation/RavZMatrix3.h"
#include "RavZ/tiffexif/RavZTiffExifIFD.h"
#include "RavZ/tiffexif/RavZTiffExifWithMakerNote.h"

class RavZStorage;

class RavZTiffExifNikon : public RavZTiffExifWithMakerNote {
 public:
  static constexpr int32_t kClassType = 50;

  RavZTiffExifNikon();
  explicit RavZTiffExifNikon(const RavZTiffExif& plain);
  RavZTiffExifNikon(const RavZTiffExifNikon& other);
  int16_t SetTagNameTable(const RavZTiffExifTagName* table) override;
  // The note's offsets count from its own TIFF header, 10 bytes in.
  int32_t GetMakerNoteOffsetBase(int32_t tiffBase, uint32_t valuePosition) const override;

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
  // The model's gain times the factor of the ISO expansion (tag 37 bytes 4
  // and 5: Hi 0.3, 0.5, 0.7 and 1.0 give 0.7937, 0.7071, 0.627 and 0.5).
  double GetExposureGainFactor() const;
  // Red, blue and green scales of the as-shot balance (tag 12, green 1.0);
  // a failure leaves the caller's values.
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
  // padded size holds padded rows (tag 772); -1 when missing.
  int32_t GetValue304() const;
  // The preview IFD of tag 17 (its offset counts from the note's TIFF
  // header): the IFD read from the storage, with that header's file
  // position as the base of its offsets.  -1 without the tag, for an
  // offset past the storage or an IFD that does not read.
  int16_t GetPreviewIFD(RavZStorage* storage, RavZTiffExifIFD& ifd, int32_t& base) const;
  // Tags 29 and 167; -1 when missing.
  int64_t GetSerialNumber() const;
  int64_t GetShutterCount() const;

  // At least 512 bytes, "II" or "MM", and "NIKON" at an offset 2 to 506.
  static bool CheckNEFHeader(const uint8_t* bytes, int64_t length);
  // The largest end of the file's IFDs, strips, JPEGs and note when the
  // last byte can be read; -1 otherwise (also without a Nikon note).
  static int16_t GetCameraDataEnd(RavZStorage* storage, int64_t& end);

  // The EXIF ISO speed, or when it is 0 or missing the note's (tag 2).
  int32_t GetISOSpeedRatings() const override;
  // Without the identifier flag the lens range of tag 132 ("24-70mm
  // f/2.8"); with it the lens type of tag 131 in decimal.
  int16_t GetLensName(RavZString& out, bool identifier) override;
  // Tag 30: 1 gives 1, 2 gives 2; else ColorSpace 40961 (1 -> 1, 65535 -> 2).
  int32_t GetExifColorSpace() override;

 private:
  bool NoteBytes(uint16_t tag, std::vector<uint8_t>& out) const;
};
