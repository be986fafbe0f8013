// The Verivaz parser (class code 170) of ".srw" files.
//
// Real: the TIFF structure and the model index from the Model text.
// Stand-in: the maker-note values (keys are the tag numbers: 40976 the
// rectangle record of eight values, 40988 the lens-correction codes, 40993
// the as-shot red, blue and digital gains, 40995 and 40996 the preset red
// and blue gains, 41000 four black levels, 41009 and 41010 the sRGB and
// Adobe RGB matrices (nine values by rows), 41032 the saturation level,
// 41040 and 41045 to 41047 four distortion doubles each; 41042 to 41044
// shading curves and the keys below as point lists x0, y0, x1, y1, ...)
// answer from the class's record.
#pragma once

#include "RavZ/color/RavZCurve.h"
#include "RavZ/foundation/RavZMatrix3.h"
#include "RavZ/makernote/RavZTiffExifMakerStub_stub.h"

class RavZTiffExifVerivaz : public RavZTiffExifMakerStub_stub {
 public:
  static constexpr int32_t kClassType = 170;
  enum StubKey : int32_t {
    kColorSpace = -1,     // 1 sRGB, 2 Adobe RGB
    kToneSRGB = -2,       // the sRGB tone curve's points
    kToneAdobe = -3,      // the Adobe RGB tone curve's points
    kAberrationRed = -4,  // lateral-aberration curves (for the valid area's radius)
    kAberrationBlue = -5,
  };
  struct StubValues : RavZMakerNoteStubRecord_stub {};
  static void SetStubValues(const StubValues* values);

  RavZTiffExifVerivaz() = default;
  RavZTiffExifVerivaz(const RavZTiffExifVerivaz& other) = default;
  int32_t GetClassType() const override { return kClassType; }
  const char* GetClassTypeName() const override { return "Verivaz"; }
  RavZTiffExif* Dup() const override;

  // "NX10           " 0, "EX1    " 1, "NX5            " 2, "FM1    " and
  // "WB2000 " 3, "NX100          " 4, else -1 (exact comparison).
  int32_t GetModelIndex() const;
  static int32_t ModelIndexOf(const std::string& model);
  // Tag 40976's last four values.
  int16_t GetRectangle(RavZRect& out) const;
  int16_t GetWBAsShot(double& red, double& blue, double& gain) const;
  // Preset tag 40995 or 40996.
  int16_t GetWBPreset(uint16_t tag, double& red, double& blue) const;
  int16_t GetBlackLevels(uint16_t out[4]) const;
  int16_t GetSaturationLevel(int32_t& out) const;
  // 1 sRGB, 2 Adobe RGB, other values as stored; -1 when missing.
  int32_t GetVerivazColorSpace() const;
  int16_t GetMatrix(uint16_t tag, RavZMatrix3& out) const;
  // The camera's tone curve for sRGB (adobe false) or Adobe RGB (model 1
  // only).
  int16_t GetToneCurve(bool adobe, RavZCurve& out) const;
  // Tag 40988: high and low 16 bits.
  int16_t GetLensCodes(int32_t& high, int32_t& low) const;
  int16_t GetDistortion(uint16_t tag, double out[4]) const;
  int16_t GetAberrationCurves(double radius, RavZCurve& red, RavZCurve& blue) const;
  int16_t GetShadingCurve(uint16_t tag, double radius, RavZCurve& out) const;
};

// A curve of the point list x0, y0, x1, y1, ... of a record key; -1 when the
// key is missing or the curve cannot be set.
int16_t RavZStubCurve(const RavZMakerNoteStubRecord_stub& r, int32_t key, RavZCurve& out);
