// The Verivaz parser (class code 170) of ".srw" files.
//
// The note is a bare IFD at the start of the MakerNote value whose offsets
// count from the TIFF header, in the file's byte order; numbers are taken
// from any numeric type.  Tags:
//  - 40976 the rectangle record (eight values, the last four left, top,
//    right, bottom); 40977 the colour space (1 sRGB, 2 Adobe RGB);
//  - 40988 the lens-correction codes (high and low 16 bits);
//  - 40992 the black record and 40993 (as shot), 40995 and 40996 (presets)
//    the levels of a white: four values red, green, green, blue.  The gain
//    of channel c is (G - black G) / (c - black c) with G the first green;
//    a level at or below its black fails that record; the digital gain is
//    1.0;
//  - 41000 four black levels, 41032 the saturation level, 41009 and 41010
//    the sRGB and Adobe RGB matrices (nine values by rows);
//  - 41024 and 41025 the sRGB and Adobe RGB tone curves: points x0, y0, x1,
//    y1, ... (the Adobe RGB curve offered only for "EX1    ");
//  - 41040 and 41045 to 41047 four distortion doubles each;
//  - 41041 the lateral-aberration record and 41042 to 41044 the shading
//    records: a point count n, then n positions (fractions of the radius),
//    then n values per curve (two curves, red and blue, in 41041; one in the
//    others).  A curve "at a radius" has the points (position x radius,
//    value).
#pragma once

#include "RavZ/color/RavZCurve.h"
#include "RavZ/foundation/RavZMatrix3.h"
#include "RavZ/foundation/RavZRect.h"
#include "RavZ/makernote/RavZTiffExifMakerParser.h"

class RavZTiffExifVerivaz : public RavZTiffExifMakerParser {
 public:
  static constexpr int32_t kClassType = 170;

  RavZTiffExifVerivaz();
  explicit RavZTiffExifVerivaz(const RavZTiffExif& plain);
  RavZTiffExifVerivaz(const RavZTiffExifVerivaz& other) = default;
  int32_t GetClassType() const override { return kClassType; }
  const char* GetClassTypeName() const override { return "UNKNOWN"; }
  RavZTiffExif* Dup() const override;
  // With the identifier flag the lens codes as "high-low"; else the EXIF
  // LensModel text.  -1 when there is none.
  int16_t GetLensName(RavZString& out, bool identifier) override;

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
  // The structure's end, its last byte read.
  static int16_t GetCameraDataEnd(RavZStorage* storage, int64_t& end);

 private:
  // Curve k of a radial record (count, positions, values per curve).
  int16_t RadialCurve(uint16_t tag, int32_t k, double radius, RavZCurve& out) const;
  int16_t GainsAgainstBlack(uint16_t tag, double& red, double& blue) const;
};
