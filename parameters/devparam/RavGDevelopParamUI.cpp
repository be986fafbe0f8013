/*
 * Keeps a development parameter together with interface fields and reduces its white balance to a
 * hue and a strength. GetWBHueAngle gets a u'v' point from CalcGreyPoint, which works on a
 * neutralised copy of the parameter, and RavGWBPolarFromResult turns the point into an angle and a
 * distance from D65. The copy constructor, Assign and a whole import hand the interface fields to
 * CopyUIState, so a field missing there is lost on these paths.
 */
#include "parameters/devparam/RavGDevelopParamUI.h"

#include <cmath>

#include "RavZ/color/RavZColorCIE.h"
#include "RavZ/foundation/RavZMath.h"

RavGDevelopParamUI::RavGDevelopParamUI(const RavGDevelopParam& param) : RavGDevelopParam(param) {
  UIFlag1 = param.GetTiffJpegDevelop() ? 1 : 0;
}

RavGDevelopParamUI::RavGDevelopParamUI(const RavGDevelopParamUI& other) : RavGDevelopParam(other) {
  CopyUIState(other);
}

int16_t RavGDevelopParamUI::Import(const RavGDevelopParam* src, const RavERawInfo* rawInfo,
                                   const int32_t* categoryBits, RavZStringList* exifKeys) {
  return RavGDevelopParam::Import(src, rawInfo, categoryBits, exifKeys);
}

RavGDevelopParamUI& RavGDevelopParamUI::Assign(const RavGDevelopParamUI& other) {
  if (this == &other) return *this;
  RavGDevelopParam::Assign(other, false);
  CopyUIState(other);
  return *this;
}

int16_t RavGDevelopParamUI::ImportDefaultSets(const RavGDevelopParam* src, const RavERawInfo* rawInfo) {
  return ImportDefault(src, rawInfo, nullptr);
}

int16_t RavGDevelopParamUI::ImportWithUIState(const RavGDevelopParam* src, const RavERawInfo* rawInfo,
                                              const int32_t* mask, RavZStringList* exifKeys) {
  if (!mask || *mask == -1) return -1;
  const int16_t st = Import(src, rawInfo, mask, exifKeys);
  // Only an interface copy has interface fields to give.
  if (st == 0 && *mask == kImportWhole) {
    // The mask must equal kImportWhole: further bits beside it, or a source that is a plain
    // parameter, leave the interface fields as they were.
    if (const auto* ui = dynamic_cast<const RavGDevelopParamUI*>(src)) CopyUIState(*ui);
  }
  return st;
}

void RavGDevelopParamUI::CopyUIState(const RavGDevelopParamUI& other) {
  UINumber1 = other.UINumber1;
  UIFlag1 = other.UIFlag1;
  UIFlag2 = other.UIFlag2;
  UIFlag3 = other.UIFlag3;
  UINumber2 = other.UINumber2;
  UINumber3 = other.UINumber3;
  UIFlag4 = other.UIFlag4;
  UIFlag5 = other.UIFlag5;
}

double RavGDevelopParamUI::GetBrightnessValue() const {
  const RavGDPBrightness* r = Brightness.GetCurrentRecord();
  return r ? r->BiasEVAdjust : 0.0;
}

bool RavGDevelopParamUI::SetWBValues(double a, double b, const double* c) {
  const int32_t m = WB.GetMethod();
  const RavGDPWB* entry = WB.GetCurrentRecord();
  if (!entry) return false;
  if (a == entry->WBRAdjust && b == entry->WBBAdjust && (!c || *c == entry->HueValue)) return false;
  // Changes gather in this copy and reach WB only at the end, so a refused adjustment leaves every
  // record, hue values included, as it was.
  RavGDPSetWB next(WB);
  bool stored = true;
  // A record that is not set skips the adjustment yet counts as stored, so the hue and carry steps
  // below still run and are kept.
  if (entry->bSet) {
    RavGDPWB record(*entry);
    stored = record.SetAdjust(a, b) == 0 && next.SetRecord(static_cast<uint32_t>(m), &record, false) == 0;
  }
  if (c) {
    for (int32_t i = 0; i < RavGDPSetWB::kCount; ++i) {
      const RavGDPWB* r = next.GetRecord(static_cast<uint32_t>(i));
      if (!r->bSet) continue;
      RavGDPWB copy(*r);
      copy.HueValue = *c;
      next.SetRecord(static_cast<uint32_t>(i), &copy, false);
    }
  }
  // The other methods take the current adjustment as colour; one that
  // cannot (no colour conversion for its gains) keeps its own.
  for (int32_t i = WB_CAMERA; i < RavGDPSetWB::kCount; ++i)
    if (i != m) next.CarryAdjust(i, m, &CM);
  if (!stored) return false;
  WB = next;
  return true;
}

void RavGDevelopParamUI::ResetForGreyPoint() {
  Tone.SetMethod(TONE_NONE);
  CM.SetMethod(CM_PRESET_sRGB);
  const RavGDPWB* entry = WB.GetCurrentRecord();
  if (!entry) return;
  RavGDPWB record(*entry);
  if (record.SetAdjust(1.0, 1.0) == 0) WB.SetRecord(static_cast<uint32_t>(WB.GetMethod()), &record, false);
}

bool RavGDevelopParamUI::CalcGreyPoint(RavZVector2* out) const {
  if (!out) return false;
  *out = RavGD65WhiteUV();
  RavGDevelopParamUI copy(*this);
  // The recursion relies on WB_JPEG_SET and WB_K_FINE not being special methods themselves; it
  // then goes one level deep.
  if (WB.IsSpecialMethod(static_cast<uint32_t>(WB.GetMethod()))) {
    copy.WB.SetMethod(GetTiffJpegDevelop() ? WB_JPEG_SET : WB_K_FINE);
    return copy.CalcGreyPoint(out);
  }
  // The adjustment is read from this object because the reset below turns the copy's into 1, 1.
  const RavGDPWB* entry = WB.GetCurrentRecord();
  copy.ResetForGreyPoint();
  const RavGDPWB* neutral = copy.WB.GetCurrentRecord();
  if (!entry || !entry->bSet || !entry->bGainSet || !neutral) return false;
  // The fine adjustment moves the white point; the gains and colour mode of
  // the neutral copy say how.
  RavZVector2 point;
  if (RavGCalcTargetColor(&point, RavGD65WhiteUV(), entry->WBRAdjust, entry->WBBAdjust, neutral->WBR, neutral->WBB,
                          &copy.CM) != 0)
    return false;
  *out = point;
  return true;
}

bool RavGDevelopParamUI::GetWBHueAngle(int32_t* hue, double* magnitude) const {
  if (!hue || !magnitude) return false;
  RavZVector2 point;
  if (!CalcGreyPoint(&point)) return false;
  if (RavGWBPolarFromResult(point, hue, magnitude) != 0) return false;
  // At zero distance the angle means nothing, so the stored hue stands in. The magnitude is
  // already rounded, so a distance below 0.00022 (0.005 of 0.044) ends up here too.
  if (RavZIsZero(*magnitude, -1)) {
    const RavGDPWB* entry = WB.GetCurrentRecord();
    *hue = entry ? RavZRound(entry->HueValue) : 0;
  }
  return true;
}

int16_t RavGWBPolarFromResult(const RavZVector2& point, int32_t* hue, double* magnitude) {
  if (!hue || !magnitude) return -1;
  RavZVector2 white;
  RavZColorCIE::XYToUV(&white, RavZVector2(0.3127, 0.329));
  RavZVector2 polar;
  RavZColorCIE::GetPolarDifference(&polar, point, white);
  // GetPolarDifference gives the distance in x and the angle in radians in y. An angle of 90
  // degrees becomes hue -90 and 270 becomes 90; a distance of 0.011 becomes 0.011 / 0.044 = 0.25.
  const double degrees = polar.y * 180.0 / 3.14159265358979323846;
  *hue = degrees <= 180.0 ? RavZRound(-degrees) : RavZRound(360.0 - degrees);
  *magnitude = std::floor(polar.x / 0.044 * 100.0 + 0.5) / 100.0;
  return 0;
}

void RavGOrientRotAffine(double* angle, double* p, double* q, int32_t orientation) {
  if (!angle || !p || !q) return;
  // The old values are saved first because codes 5 to 8 exchange the factors. Codes 2, 4, 5 and 7
  // mirror and so negate the angle. With code 6, P = 0.2 and Q = 0.1 become -0.1 and 0.2; code 8
  // undoes this.
  const double a = *angle, oldP = *p, oldQ = *q;
  switch (orientation) {
    case 2:
      *angle = -a;
      *q = -oldQ;
      break;
    case 3:
      *p = -oldP;
      *q = -oldQ;
      break;
    case 4:
      *angle = -a;
      *p = -oldP;
      break;
    case 5:
      *angle = -a;
      *p = oldQ;
      *q = oldP;
      break;
    case 6:
      *p = -oldQ;
      *q = oldP;
      break;
    case 7:
      *angle = -a;
      *p = -oldQ;
      *q = -oldP;
      break;
    case 8:
      *p = oldQ;
      *q = -oldP;
      break;
    default:
      break;
  }
}
