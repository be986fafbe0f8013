// The user interface's copy of a development parameter: its fields, its
// import with the interface state, the white-balance values and the grey
// point's hue and strength; and the orientation rule of the rotation set.
#include <gtest/gtest.h>

#include <cmath>

#include "RavGDPTestSupport.h"
#include "RavZ/color/RavZColorCIE.h"
#include "parameters/devparam/RavGDPSetWB.h"
#include "parameters/devparam/RavGDevelopParamUI.h"

namespace {

TEST(RavGDevelopParamUI, OrientationOfTheRotationValues) {
  struct Case {
    int32_t code;
    double a, p, q;  // from (A, P, Q) = (0.5, 1, 2)
  };
  const Case cases[] = {{1, 0.5, 1, 2},   {2, -0.5, 1, -2}, {3, 0.5, -1, -2}, {4, -0.5, -1, 2}, {5, -0.5, 2, 1},
                        {6, 0.5, -2, 1},  {7, -0.5, -2, -1}, {8, 0.5, 2, -1}, {9, 0.5, 1, 2}};
  for (const Case& c : cases) {
    double a = 0.5, p = 1, q = 2;
    RavGOrientRotAffine(&a, &p, &q, c.code);
    EXPECT_EQ(a, c.a) << c.code;
    EXPECT_EQ(p, c.p) << c.code;
    EXPECT_EQ(q, c.q) << c.code;
  }
  double a = 1, p = 1;
  RavGOrientRotAffine(&a, &p, nullptr, 2);
  EXPECT_EQ(a, 1.0);
}

TEST(RavGDevelopParamUI, FieldsCopiesAndImportWithTheInterfaceState) {
  RavGDevelopParamUI fresh;
  EXPECT_EQ(fresh.UINumber1, -1);
  EXPECT_EQ(fresh.UINumber2, -2);
  EXPECT_EQ(fresh.UINumber3, 1);
  EXPECT_EQ(fresh.UIFlag4, 1);
  RavGDevelopParam jpeg;
  jpeg.Appendix.SetTiffJpegDevelop(true);
  EXPECT_EQ(RavGDevelopParamUI(jpeg).UIFlag1, 1);

  RavGDevelopParamUI src;
  src.RAW = true;
  src.UINumber2 = 42;
  src.UIFlag5 = 1;
  src.Tone.SetMethod(RavGDPTypeDefine::TONE_PRESET_HIGH);
  const RavGDevelopParamUI copy(src);
  EXPECT_EQ(copy.UINumber2, 42);
  EXPECT_EQ(copy.Tone.GetMethod(), RavGDPTypeDefine::TONE_PRESET_HIGH);
  RavGDevelopParamUI assigned;
  assigned.AssignForward(src);
  EXPECT_EQ(assigned.UIFlag5, 1);

  // The whole source carries its interface fields along; -1 is refused;
  // another mask takes parameter values only.
  RavGDevelopParamUI dst;
  int32_t mask = -1;
  EXPECT_EQ(dst.ImportWithUIState(&src, nullptr, &mask, nullptr), -1);
  mask = 0x80000000;
  ASSERT_EQ(dst.ImportWithUIState(&src, nullptr, &mask, nullptr), 0);
  EXPECT_EQ(dst.UINumber2, 42);
  EXPECT_EQ(dst.Tone.GetMethod(), RavGDPTypeDefine::TONE_PRESET_HIGH);
  RavGDevelopParamUI other;
  other.RAW = true;
  mask = 0x4;
  other.ImportWithUIState(&src, nullptr, &mask, nullptr);
  EXPECT_EQ(other.UINumber2, -2);
  // A plain parameter has no interface fields to give.
  RavGDevelopParam plain(src);
  RavGDevelopParamUI fromPlain;
  fromPlain.UINumber2 = 7;
  mask = 0x80000000;
  ASSERT_EQ(fromPlain.ImportWithUIState(&plain, nullptr, &mask, nullptr), 0);
  EXPECT_EQ(fromPlain.UINumber2, 7);
}

TEST(RavGDevelopParamUI, WhiteBalanceValuesAndBrightness) {
  RavGDevelopParamUI p;
  p.RAW = true;
  RavGDPWB set;
  set.bSet = true;
  ASSERT_EQ(set.Set(1.8, 1.4, 1.0, 1.0, 0, 3), 0);
  p.WB.SetRecord(RavGDPTypeDefine::WB_SET, &set, false);
  p.WB.SetMethod(RavGDPTypeDefine::WB_SET);
  const double own = 3;
  EXPECT_FALSE(p.SetWBValues(1.0, 1.0, &own));
  EXPECT_FALSE(p.SetWBValues(1.0, 1.0, nullptr));
  const double hue = 12;
  EXPECT_TRUE(p.SetWBValues(1.5, 0.8, &hue));
  const RavGDPWB& r = *p.WB.GetRecord(RavGDPTypeDefine::WB_SET);
  EXPECT_EQ(r.WBRAdjust, 1.5);
  EXPECT_EQ(r.WBBAdjust, 0.8);
  EXPECT_EQ(r.HueValue, 12.0);
  EXPECT_EQ(p.WB.GetRecord(RavGDPTypeDefine::WB_NONE)->HueValue, 12.0);
  // Values the record refuses change nothing.
  EXPECT_FALSE(p.SetWBValues(5.0, 1.0, nullptr));
  EXPECT_EQ(p.WB.GetRecord(RavGDPTypeDefine::WB_SET)->WBRAdjust, 1.5);

  RavGDPBrightness b;
  b.bSet = true;
  ASSERT_EQ(b.Set(1, -0.25, 0, 0), 0);
  p.Brightness.SetRecord(0, &b, false);
  EXPECT_EQ(p.GetBrightnessValue(), -0.25);
}

// A stand-in for the per-file document's colour operation: the adjustment
// moves the white point by 0.044 u' per unit of the red multiplier and
// -0.044 v' per unit of the blue one.
int16_t UITestTargetColor(RavZVector2* out, const RavZVector2& white, double adjR, double adjB, double /*gainR*/,
                          double /*gainB*/, const RavGDPSetCM* /*cm*/) {
  *out = RavZVector2(white.x + 0.044 * (adjR - 1.0), white.y - 0.044 * (adjB - 1.0));
  return 0;
}

TEST(RavGDevelopParamUI, GreyPointHueAndStrength) {
  RavGDevelopParamUI p;
  p.RAW = true;
  int32_t hue = 0;
  double magnitude = 0;
  // Without the document's colour operation there is no grey point.
  RavGSetTargetColorHooks(nullptr, nullptr);
  EXPECT_FALSE(p.GetWBHueAngle(&hue, &magnitude));
  RavGSetTargetColorHooks(UITestTargetColor, nullptr);
  struct Case {
    double adjR, adjB;
    int32_t hue;
    double magnitude;
  };
  // Angle 0 -> hue 0; 270 degrees -> 90; 180 -> -180; no adjustment: the
  // record's hue value.
  const Case cases[] = {{1.0, 1.0, 7, 0.0}, {2.0, 1.0, 0, 1.0}, {1.0, 2.0, 90, 1.0}, {0.5, 1.0, -180, 0.5}};
  for (const Case& c : cases) {
    RavGDPWB r(*p.WB.GetCurrentRecord());
    ASSERT_EQ(r.SetAdjust(c.adjR, c.adjB), 0);
    r.HueValue = 6.6;
    p.WB.SetRecord(static_cast<uint32_t>(p.WB.GetMethod()), &r, false);
    ASSERT_TRUE(p.GetWBHueAngle(&hue, &magnitude)) << c.adjR << "," << c.adjB;
    EXPECT_EQ(hue, c.hue) << c.adjR << "," << c.adjB;
    EXPECT_NEAR(magnitude, c.magnitude, 1e-12) << c.adjR << "," << c.adjB;
  }
  // The calculation works on a copy: the adjustment and the tone and
  // colour-mode methods stay.
  EXPECT_EQ(p.WB.GetCurrentRecord()->WBRAdjust, 0.5);
  EXPECT_EQ(p.CM.GetMethod(), RavGDevelopParamUI().CM.GetMethod());
  RavGSetTargetColorHooks(nullptr, nullptr);
}

TEST(RavGDevelopParamUI, PolarForm) {
  RavZVector2 white;
  RavZColorCIE::XYToUV(&white, RavZVector2(0.3127, 0.329));
  int32_t hue = 0;
  double magnitude = 0;
  ASSERT_EQ(RavGWBPolarFromResult(RavZVector2(white.x, white.y + 0.022), &hue, &magnitude), 0);
  EXPECT_EQ(hue, -90);
  EXPECT_EQ(magnitude, 0.5);
  ASSERT_EQ(RavGWBPolarFromResult(RavZVector2(white.x + 0.01, white.y - 0.01), &hue, &magnitude), 0);
  EXPECT_EQ(hue, 45);
  EXPECT_EQ(magnitude, 0.32);  // 0.01414 / 0.044 = 0.3214
  EXPECT_EQ(RavGWBPolarFromResult(white, nullptr, &magnitude), -1);
}

}  // namespace
