// The Panasonic parser (class code 110) of ".raw", ".rw2" and ".rwl" files:
// TIFF files with the signature "IIU" whose IFD 0 carries the sensor
// geometry, levels, white balance and lens records as Panasonic tags.
//
// Real: the TIFF structure, the file header check, the data offset of
// codings other than 4 (the first strip of IFD 0).  Stand-in: the Panasonic
// tags of IFD 0 (1 to 3, 9, 17 to 19, 28 to 31, 36 to 39, 45, 280, 281,
// 283; keys are the tag numbers) and the values the parser derives per
// model (model index, sensor borders, crop, sensor size, embedded JPEG)
// answer from the class's record; the camera-data end is never found.
#pragma once

#include "RavZ/makernote/RavZTiffExifMakerStub_stub.h"

class RavZTiffExifPanasonic : public RavZTiffExifMakerStub_stub {
 public:
  static constexpr int32_t kClassType = 110;
  enum StubKey : int32_t {
    kModelIndex = -1,   // one value, 0 to 32 (0 when missing)
    kValidRect = -2,    // left, top, right, bottom after the per-model corrections
    kCropRect = -3,     // the model's crop rectangle
    kSensorSize = -4,   // two doubles (mm)
    kJpegOffset = -5,   // embedded JPEG
  };
  struct StubValues : RavZMakerNoteStubRecord_stub {};
  static void SetStubValues(const StubValues* values);

  RavZTiffExifPanasonic() = default;
  RavZTiffExifPanasonic(const RavZTiffExifPanasonic& other) = default;
  int32_t GetClassType() const override { return kClassType; }
  const char* GetClassTypeName() const override { return "Panasonic"; }
  RavZTiffExif* Dup() const override;

  // 0 for an unknown model, 1..32, negative on failure.
  int32_t GetModelIndex() const;
  int32_t GetWidth() const;   // tag 2, -1 when missing
  int32_t GetHeight() const;  // tag 3
  int16_t GetValidRect(RavZRect& out) const;
  // Empty when the model has none.
  void GetCropRect(RavZRect& out) const;
  // Tag 1, four characters.
  int16_t GetVersion(std::string& out) const;
  // One 16-bit value of an IFD 0 tag.
  int16_t GetTagValue(uint16_t tag, int32_t& out) const;
  // Every 16-bit value of a tag; bytes receives the tag's byte count.
  int16_t GetTagValues(uint16_t tag, std::vector<uint16_t>& out, int32_t& bytes) const;
  // The bytes of a byte record (tags 281, 283).
  int16_t GetTagBytes(uint16_t tag, std::vector<uint8_t>& out) const;
  // Tag 45, 1 when missing.
  int32_t GetCoding() const;
  // Tag 280 for coding 4, else the first strip of IFD 0; -1 when missing.
  int64_t GetDataOffset() const;
  // Tag 9: 1 to 4 give 0 to 3; -1 otherwise.
  int32_t GetPatternCode() const;
  int16_t GetSensorSize(double& width, double& height) const;
  int64_t GetJpegOffset() const;

  // Exactly 49 49 55 00 08 00 00 00.
  static bool CheckHeader(const uint8_t* bytes, int64_t length);
  static int16_t GetCameraDataEnd(RavZStorage* storage, int64_t& end);
};
