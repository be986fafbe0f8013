// The colour-mode conversion into the raw-read parameter: the colour-mode
// group per mode, the forced 3-D tables, the underwater white balance and
// correction, and the cache key.
#include <gtest/gtest.h>

#include <string>

#include "RavE/pipeline/RavERawInfo.h"
#include "RavGDPTestSupport.h"
#include "RavZ/color/RavZColorCIE.h"
#include "RavZ/foundation/RavZCacheManKey.h"
#include "parameters/develop/RavBRawReadParam.h"
#include "parameters/devparam/RavGDPSetCM.h"
#include "parameters/devparam/RavGDPSets.h"

namespace {

// A set with the fallback camera data in record 3 and the records the
// cases need.
RavGDPSetCM CmConvertSet() {
  RavGDPSetCM cm;
  RavERawInfo none;
  EXPECT_EQ(cm.UpdateFromCameraInfo(&none), 0);
  for (const uint32_t mode : {3u, 6u, 29u}) {
    RavGDPCM r(*cm.GetRecord(3));
    r.ID3D = mode == 6 ? 221 : 231;
    r.Gamma = mode == 29 ? 1.8 : 2.2;
    cm.SetRecord(mode, &r, false);
  }
  return cm;
}

RavZMatrix3 CmConvertCameraMatrix(double d) {
  return RavZMatrix3(RavZVector3(1 + d, -d, 0), RavZVector3(0, 1, 0), RavZVector3(0, -d, 1 + d));
}

TEST(RavGDPSetCMConvert, ColourModeGroupPerMode) {
  RavERawInfo cameraRaw;  // camera matrices for sRGB and Adobe RGB, no declared space
  cameraRaw.m_matrices[RAVE_RAWINFO_MATRIX_SRGB].Set(CmConvertCameraMatrix(0.25));
  cameraRaw.m_matrices[RAVE_RAWINFO_MATRIX_ADOBERGB].Set(CmConvertCameraMatrix(0.5));
  RavERawInfo adobeRaw(cameraRaw);  // the camera declares Adobe RGB
  adobeRaw.m_codeTexts[0].SetCodeText(1, nullptr);

  struct Case {
    int32_t mode;
    const RavERawInfo* raw;
    int32_t method;   // colour-mode method written
    int32_t table3D;  // 3-D table code written (-1: not checked)
    double gamma;
  };
  const Case cases[] = {
      {1, &cameraRaw, 0, -1, 1.0},  // no declared space: no conversion, even with a camera matrix
      {6, &cameraRaw, 2, 210, 2.2},  // forced table, whatever the record's ID3D
      {3, &cameraRaw, 2, 231, 2.2},  // the record's ID3D
      {1, &adobeRaw, 2, 231, 1.8},   // resolved to CAMERA_adobeRGB (record 29)
      {0, &cameraRaw, 0, -1, 1.0},
  };
  for (const Case& c : cases) {
    RavGDPSetCM cm = CmConvertSet();
    cm.SetMethod(static_cast<uint32_t>(c.mode));
    cm.CameraInputCS = 1;
    RavBRawReadParam param;
    param.Set3DTableCode(-1);
    ASSERT_EQ(cm.MakeUpRawReadParam(&param, nullptr, c.raw, nullptr), 0) << c.mode;
    RavZMatrix3 matrix;
    double gamma = 0;
    int32_t cs = 0, input = 0;
    EXPECT_EQ(param.GetCM(&matrix, &gamma, &cs, &input, nullptr), c.method) << c.mode;
    EXPECT_EQ(gamma, c.gamma) << c.mode;
    EXPECT_EQ(input, 1) << c.mode;  // the camera's input space when the set has none
    if (c.table3D >= 0) {
      EXPECT_EQ(param.Get3DTableCode(), c.table3D) << c.mode;
    }
    if (c.raw == &adobeRaw) {
      EXPECT_TRUE(matrix.NearlyEquals(CmConvertCameraMatrix(0.5)));
    }
    // The calculator record's matrix goes with every mode.
    RavZMatrix3 second;
    EXPECT_EQ(param.GetCMMatrix(&second), 0);
    EXPECT_TRUE(second == cm.GetRecord(3)->Matrix);
  }
}

TEST(RavGDPSetCMConvert, TableListAndToneSpaceOfParents) {
  RavGDPSetCM cm = CmConvertSet();
  RavGDPCM parent(*cm.GetRecord(3));
  parent.ID3D = 231;
  cm.SetRecord(20, &parent, false);
  RavGDPCM child(*cm.GetRecord(3));
  child.ID3D = 0;
  child.ParentMethod = 20;
  child.TONESPACE = 1;
  cm.SetRecord(2, &child, false);
  cm.SetMethod(2);
  RavBRawReadParam param;
  ASSERT_EQ(cm.MakeUpRawReadParam(&param, nullptr, nullptr, nullptr), 0);
  int32_t list[RavBRawReadParam::k3DTableListSize];
  EXPECT_EQ(param.Get3DTableList(list), 1);
  EXPECT_EQ(list[0], 231);
  EXPECT_EQ(param.GetToneSpace(), 1);
  EXPECT_EQ(param.Get3DTableCode(), 0);
}

TEST(RavGDPSetCMConvert, UnderwaterWhiteBalanceAndCorrection) {
  const RavGDPSetCM cm = CmConvertSet();
  RavGDPSetMarine marine;
  RavGDPMarine record;
  ASSERT_EQ(record.Set(25.0, 0.5, 0.0, 0.0), 0);
  record.bSet = true;
  marine.SetRecord(1, &record, false);
  marine.SetMethod(1);

  RavBRawReadParam param;
  const double red = 2.0, blue = 1.5;
  param.SetWB(2, &red, &blue, nullptr, nullptr);
  RavGDPSetCM sRGB(cm);
  sRGB.SetMethod(3);
  ASSERT_EQ(sRGB.MakeUpRawReadParam(&param, &marine, nullptr, nullptr), 0);

  // The gains of the light shifted for 25 m, recomputed here.
  RavZObjContainer<RavZWBCalc> calc;
  RavZMatrix3 d;
  ASSERT_EQ(cm.GetWBCalcAndMatrix(&calc, &d), 0);
  RavZVector2 xy, shifted;
  ASSERT_EQ(calc->GainToXY(&xy, red, blue), 0);
  ASSERT_EQ(RavZColorCIE::OffsetXY(&shifted, xy, 25.0, 0.5), 0);
  double r = 0, b = 0;
  ASSERT_EQ(calc->XYToGain(&r, &b, shifted, true), 0);
  double g1 = 0, g2 = 0;
  EXPECT_EQ(param.GetWB(&g1, &g2, nullptr, nullptr), 2);
  EXPECT_EQ(g1, r);
  EXPECT_EQ(g2, b);
  EXPECT_NE(g1, red);

  // With no correction factor the matrix is the plain colour-mode matrix for
  // those gains.
  RavZMatrix3 written, plain;
  param.GetCM(&written, nullptr, nullptr, nullptr, nullptr);
  const RavZVector2 gains(r, b);
  ASSERT_EQ(cm.CalcMatrixOf(&plain, 3, &gains), 0);
  EXPECT_TRUE(written == plain);

  // Without a depth the white balance is left as the white-balance set wrote it.
  RavGDPSetMarine dry;
  RavBRawReadParam untouched;
  untouched.SetWB(2, &red, &blue, nullptr, nullptr);
  ASSERT_EQ(sRGB.MakeUpRawReadParam(&untouched, &dry, nullptr, nullptr), 0);
  untouched.GetWB(&g1, &g2, nullptr, nullptr);
  EXPECT_EQ(g1, red);
  EXPECT_EQ(g2, blue);
}

TEST(RavGDPSetCMConvert, CacheKeyFollowsTheValuesNotTheTitles) {
  auto keyOf = [](const RavGDPSetCM& cm) {
    RavBRawReadParam param;
    RavZCacheManKey key;
    EXPECT_EQ(cm.MakeUpRawReadParam(&param, nullptr, nullptr, &key), 0);
    return key;
  };
  for (const uint32_t mode : {3u, 6u}) {
    RavGDPSetCM a = CmConvertSet();
    a.SetMethod(mode);
    RavGDPSetCM b(a);
    RavGDPCM titled(*b.GetRecord(mode));
    titled.SetTitle("another title");
    b.SetRecord(mode, &titled, false);
    EXPECT_TRUE(keyOf(a).IsEqual(keyOf(b))) << mode;
    RavGDPCM gamma(*b.GetRecord(mode));
    gamma.Gamma = 2.0;
    b.SetRecord(mode, &gamma, false);
    EXPECT_FALSE(keyOf(a).IsEqual(keyOf(b))) << mode;
  }
}

}  // namespace
