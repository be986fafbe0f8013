// The user interface's copy of a development parameter: the parameter with
// eight fields of the user interface that uses it (carried, copied and
// defaulted here, their meaning is that interface's), and the calculations
// with which the per-file document tells whether two parameters differ in
// brightness or in white balance (exposure adjustment; hue and strength of
// the white-balance fine adjustment).
//
// Also the orientation rule of the rotation set's conversion.
#pragma once

#include <cstdint>

#include "RavZ/foundation/RavZVector2.h"
#include "parameters/devparam/RavGDevelopParam.h"

class RavERawInfo;
class RavZStringList;

class RavGDevelopParamUI : public RavGDevelopParam {
 public:
  // The import mask that takes the whole source (and its interface fields).
  static constexpr int32_t kImportWhole = static_cast<int32_t>(0x80000000u);

  // A default parameter with the interface fields at their defaults.
  RavGDevelopParamUI() = default;
  // The parameter assigned; the interface fields at their defaults, except
  // UIFlag1, which takes the parameter's TIFF/JPEG appendix flag.
  explicit RavGDevelopParamUI(const RavGDevelopParam& param);
  // The parameter and the eight fields.
  RavGDevelopParamUI(const RavGDevelopParamUI& other);
  RavGDevelopParamUI& operator=(const RavGDevelopParamUI& other) { return Assign(other); }
  ~RavGDevelopParamUI() override = default;

  using RavGDevelopParam::Assign;

  // The parameter's import, unchanged.
  int16_t Import(const RavGDevelopParam* src, const RavERawInfo* rawInfo, const int32_t* categoryBits,
                 RavZStringList* exifKeys) override;
  // The parameter part, then the interface fields.
  virtual RavGDevelopParamUI& Assign(const RavGDevelopParamUI& other);
  // Assign through the virtual table.
  virtual RavGDevelopParamUI& AssignForward(const RavGDevelopParamUI& other) { return Assign(other); }
  // ImportDefault without EXIF keys.
  virtual int16_t ImportDefaultSets(const RavGDevelopParam* src, const RavERawInfo* rawInfo);
  // Import with the mask (-1 refused with -1); after a successful import of
  // the whole source (kImportWhole) the source's interface fields are taken
  // too when the source is an interface copy.
  virtual int16_t ImportWithUIState(const RavGDevelopParam* src, const RavERawInfo* rawInfo, const int32_t* mask,
                                    RavZStringList* exifKeys);

  // The eight interface fields of the other.
  void CopyUIState(const RavGDevelopParamUI& other);

  // The exposure adjustment of the brightness set's current record (0 for a
  // method outside the set).
  double GetBrightnessValue() const;
  // Sets the current white-balance method's fine adjustment to (a, b) and,
  // with c, every present record's hue value to *c; the other methods'
  // adjustments follow the current one as colour.  False when nothing
  // changes (the values are the record's own) or the record refuses them.
  bool SetWBValues(double a, double b, const double* c);
  // Tone off, colour mode PRESET_sRGB, current white-balance adjustment 1, 1.
  void ResetForGreyPoint();
  // The u'v' colour the white point takes under the current white-balance
  // fine adjustment (an automatic method is taken as K_FINE, or JPEG_SET for
  // a TIFF/JPEG parameter).  Works on a copy.  False without a present
  // record with gains or when the colour cannot be computed (out stays D65).
  bool CalcGreyPoint(RavZVector2* out) const;
  // Hue (degrees, -180 .. 180) and strength (two decimals) of the grey
  // point; a strength of zero takes the current record's hue value as hue.
  bool GetWBHueAngle(int32_t* hue, double* magnitude) const;

  int32_t UINumber1 = -1;
  uint8_t UIFlag1 = 0;
  uint8_t UIFlag2 = 0;
  uint8_t UIFlag3 = 0;
  int32_t UINumber2 = -2;
  int32_t UINumber3 = 1;
  uint8_t UIFlag4 = 1;
  uint8_t UIFlag5 = 0;
};

// The polar form of a u'v' point against the D65 white: hue = round(-t) for
// an angle t of at most 180 degrees, else round(360 - t); magnitude = the
// distance in units of 0.044, rounded to two decimals.  0; -1 without an
// output.
int16_t RavGWBPolarFromResult(const RavZVector2& point, int32_t* hue, double* magnitude);

// Adjusts the rotation set's angle A and its two affine factors P
// (vertical) and Q (horizontal) to an EXIF orientation code 2..8; other
// codes change nothing.  Null pointers are left alone.
void RavGOrientRotAffine(double* angle, double* p, double* q, int32_t orientation);
