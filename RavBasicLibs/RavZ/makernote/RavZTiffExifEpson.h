// The Epson parser (class code 90) of ".erf" files and the maker's JPEGs.
//
// Note form (public tag documentation of the maker's note): "EPSON", a zero
// byte and two version bytes, then an IFD at byte 8 of the value whose
// offsets count from the TIFF header, in the file's byte order.  Tags read:
// 523 and 524 the main image size, 640 (0x280) the JPEG preview, 1025 the
// reference black values, 3712 (0xE80) the diagnostic bytes holding the
// white-balance levels at byte 48.
#pragma once

#include "RavZ/makernote/RavZTiffExifMakerParser.h"

class RavZTiffExifEpson : public RavZTiffExifMakerParser {
 public:
  static constexpr int32_t kClassType = 90;

  RavZTiffExifEpson();
  explicit RavZTiffExifEpson(const RavZTiffExif& plain);
  RavZTiffExifEpson(const RavZTiffExifEpson& other) = default;
  int32_t GetClassType() const override { return kClassType; }
  const char* GetClassTypeName() const override { return "Epson"; }
  RavZTiffExif* Dup() const override;
  // "EPSON\0": the IFD at 8; anything else is no Epson note.
  int32_t CheckMakerNoteHeader(const uint8_t* bytes, int32_t length) override;
  int32_t GetMakerNoteHeaderSize() const override { return 8; }
  int16_t MakeMakerNoteHeader(uint8_t* destination) override;
  // 1 for model index 0; else the EXIF ColorSpace: 1 gives 1, 0xFFFF gives
  // 2, anything else or missing -1.
  int32_t GetExifColorSpace() override;

  // "R-D1" 0, "R-D1s" 1, "R-D1x" 2 (exact); -2 otherwise.
  int32_t GetModelIndex() const;
  int32_t GetMainImageXDimension() const;  // tag 523, -1 when missing
  int32_t GetMainImageYDimension() const;  // tag 524
  // The first four values of tag 1025 as 16-bit values.
  int16_t GetReferenceBlack(uint16_t out[4]) const;
  // From tag 3712 (at least 52 bytes): red (b48 x 256 + b49) x 550 / 65536,
  // blue (b50 x 256 + b51) x 418 / 65536, green 1.0.  Values untouched on
  // failure.
  int16_t GetWBScales(double& red, double& blue, double* green) const;
  static int16_t WBScalesOf(const std::vector<uint8_t>& diag, double& red, double& blue, double* green);
  // The JPEG preview of tag 640 (a value beginning with the JPEG start
  // marker); -1 when there is none.
  int16_t GetPreviewImage(std::vector<uint8_t>& jpeg) const;

  // At least 512 bytes, "MM\0*", and both "EPSON DSC Picture" and "SEIKO
  // EPSON CORP" starting at offsets 2 to 494, in either order.
  static bool CheckERFHeader(const uint8_t* bytes, int64_t length);
  // Reads the TIFF structure; SubIFD 0 needs a positive width, height and
  // rows per strip and its strip offsets; the end is the largest end the
  // structure locates, its last byte read.
  static int16_t GetCameraDataEnd(RavZStorage* storage, int64_t& end);
};
