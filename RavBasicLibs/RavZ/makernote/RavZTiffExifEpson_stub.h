// The Epson parser (class code 90) of ".erf" files.
//
// Real: the TIFF structure, the model table, the white-balance scales
// computed from the "DiagInfo" bytes, the colour-space answer and the file
// header check.  Stand-in: the maker-note tags (keys are the tag numbers:
// 523 and 524 the main image size, 1025 the reference black values, 3712
// the "DiagInfo" bytes) answer from the class's record; the camera-data end
// is never found.
#pragma once

#include "RavZ/makernote/RavZTiffExifMakerStub_stub.h"

class RavZTiffExifEpson : public RavZTiffExifMakerStub_stub {
 public:
  static constexpr int32_t kClassType = 90;
  struct StubValues : RavZMakerNoteStubRecord_stub {};
  static void SetStubValues(const StubValues* values);

  RavZTiffExifEpson() = default;
  RavZTiffExifEpson(const RavZTiffExifEpson& other) = default;
  int32_t GetClassType() const override { return kClassType; }
  const char* GetClassTypeName() const override { return "Epson"; }
  RavZTiffExif* Dup() const override;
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

  // At least 512 bytes, "MM\0*", and both "EPSON DSC Picture" and "SEIKO
  // EPSON CORP" starting at offsets 2 to 494, in either order.
  static bool CheckERFHeader(const uint8_t* bytes, int64_t length);
  static int16_t GetCameraDataEnd(RavZStorage* storage, int64_t& end);
};
