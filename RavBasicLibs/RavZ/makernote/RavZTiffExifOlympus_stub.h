// The Olympus parser (class code 20) of ".orf" files.
//
// Real: the TIFF structure, the file header check and the "TYPE#1_" camera
// types derived from the Model text.  Stand-in: the maker-note values (text
// key 519 the camera type; keys 4142 and 4143 the output size, 1554 and
// 1555 the crop corner, 4159 the number of fields, 317 the valid bits, and
// the keys below) answer from the class's record.
#pragma once

#include "RavZ/makernote/RavZTiffExifMakerStub_stub.h"

class RavZTiffExifOlympus : public RavZTiffExifMakerStub_stub {
 public:
  static constexpr int32_t kClassType = 20;
  enum StubKey : int32_t {
    kExposureGain = -1,  // one double
    kWBGains = -2,       // red, blue
    kBlackLevels = -3,   // four levels
    kColorMatrix = -4,   // nine values by rows
    kDistortion = -5,    // four coefficients
    kCalibration = -6,   // two signed values
  };
  struct StubValues : RavZMakerNoteStubRecord_stub {};
  static void SetStubValues(const StubValues* values);

  RavZTiffExifOlympus() = default;
  RavZTiffExifOlympus(const RavZTiffExifOlympus& other) = default;
  int32_t GetClassType() const override { return kClassType; }
  const char* GetClassTypeName() const override { return "Olympus"; }
  RavZTiffExif* Dup() const override;

  // Tag 519's text, else the "TYPE#1_" type of the Model; -2 (empty) for
  // other models.
  int16_t GetCameraType(std::string& out) const;
  static std::string CameraTypeOfModel(const std::string& model);
  int32_t GetOutputWidth() const;   // -1 when missing
  int32_t GetOutputHeight() const;
  int32_t GetCropLeft() const;
  int32_t GetCropTop() const;
  int32_t GetTag103F() const;       // number of fields
  int32_t GetValue317() const;      // valid bits per pixel
  // The camera's tone setting (key 4137); -1 when missing.
  int16_t GetTag1029(int32_t& out) const;
  int16_t GetExposureGain(double& out) const;
  int16_t GetWBGains(double& red, double& blue) const;
  int16_t GetBlackLevels(int32_t out[4]) const;
  int16_t GetColorMatrix(RavZMatrix3& out) const;
  int16_t GetDistortionCoefficients(double out[4]) const;
  int16_t GetSensorCalibration(int32_t& c0, int32_t& c1) const;

  // At least 512 bytes: "IIRO" or "MMOR", or "IIRS" with "OLYMPUS DIGITAL
  // CAMERA" at an offset from 2 up to 511 minus its length.
  static bool CheckORFHeader(const uint8_t* bytes, int64_t length);
  static int16_t GetCameraDataEnd(RavZStorage* storage, int64_t& end);
};
