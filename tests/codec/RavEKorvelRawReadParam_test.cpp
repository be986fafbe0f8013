#include "codec/RavEKorvelRawReadParam.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "RavE/inputs/RavEKorvelMakerNote.h"
#include "codec/RavEKorvelDevelopParameter.h"
#include "codec_test_support.h"
#include "parameters/develop/RavBRawReadParam.h"

namespace {

RavBRawReadParam Convert(const RavEKorvelDevelopParameter& p, RavZTiffExifKorvel* note = nullptr,
                         RavBRawReadParam* linear = nullptr) {
  RavBRawReadParam out;
  EXPECT_EQ(RavEKorvelMakeUpRawReadParam(&out, &p, false, true, true, note, linear), 0);
  return out;
}

struct WB {
  int32_t method;
  double g1, g2, kelvin, tint;
};
WB GetWB(const RavBRawReadParam& r) {
  WB w{};
  w.method = r.GetWB(&w.g1, &w.g2, &w.kelvin, &w.tint);
  return w;
}

// Tag 546 with the builder's factors and the camera's two steps.
std::vector<uint8_t> AdjustTag(int8_t c1, int8_t c2) {
  return {0x20, 0xA8, 0x1F, 0x5E, 0x1F, 0x7C, 0x20, 0x9E, 0x21, 0x48, 0x20, 0xF8, 0x1F, 0x36, 0x1F, 0x0E,
          static_cast<uint8_t>(c1), static_cast<uint8_t>(c2)};
}

TEST(RavEKorvelMakeUpRawReadParam, WithoutMakerNote) {
  RavEKorvelDevelopParameter p;
  p.SetExposure(1, 1.0);
  p.SetWhiteBalanceKelvin(5000.0, 0.0, 0.004);
  const RavBRawReadParam r = Convert(p);

  double factor = 0;
  EXPECT_EQ(r.GetBrightness(&factor, nullptr, nullptr), 3);
  EXPECT_DOUBLE_EQ(factor, 2.0);
  const WB wb = GetWB(r);
  EXPECT_EQ(wb.method, 6);
  EXPECT_DOUBLE_EQ(wb.kelvin, 5000.0);
  EXPECT_DOUBLE_EQ(wb.tint, 0.004);
  RavZMatrix3 m;
  EXPECT_EQ(r.GetCMMatrix(&m), -1);
  EXPECT_EQ(r.GetFineColorControl(nullptr, nullptr), 0);

  // Saturation 0 leaves its group; contrast and sharpness are always set.
  EXPECT_EQ(r.GetSat(nullptr, nullptr, nullptr), 0);
  int32_t v = -9;
  EXPECT_EQ(r.GetContrast(nullptr, nullptr, nullptr, &v), 10);
  EXPECT_EQ(v, 0);
  EXPECT_EQ(r.GetSharp(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &v),
            20);
  // The colour mode of the sRGB flag with the parameter's gamma.
  double gamma = 0;
  EXPECT_EQ(r.GetCM(nullptr, &gamma, nullptr, nullptr, nullptr), 101);
  EXPECT_DOUBLE_EQ(gamma, 2.2);
  // The full conversion clears the deferred colour limit.
  EXPECT_FALSE(r.GetDeferredCL(nullptr, nullptr));
  // Neither a temperature nor a shifted mired above 0: the camera's balance.
  for (const double kelvin : {0.0, -10.0, std::nan("")}) {
    p.SetWhiteBalanceKelvin(kelvin, 0.0, 0.0);
    EXPECT_EQ(GetWB(Convert(p)).method, 1) << kelvin;
  }
  p.SetWhiteBalanceKelvin(5000.0, -200.0, 0.0);
  EXPECT_EQ(GetWB(Convert(p)).method, 1);
}

TEST(RavEKorvelMakeUpRawReadParam, ModesWithoutAnEntryActAsShot) {
  for (const int32_t mode : {0, 13, 34, 99, -1}) {
    RavEKorvelDevelopParameter p;
    p.whiteBalanceMode = mode;
    const WB wb = GetWB(Convert(p));
    EXPECT_EQ(wb.method, 3) << mode;
    EXPECT_DOUBLE_EQ(wb.g1, 1.0);
    EXPECT_DOUBLE_EQ(wb.g2, 1.0);
  }
}

TEST(RavEKorvelMakeUpRawReadParam, LensGroupsAndHighlight) {
  struct Case {
    int32_t dist1, dist2, rotation, affine1, correctionAngle;
    double highlightEV;
    int32_t distMethod, rotMethod;
    double percentage;
  };
  const Case cases[] = {
      {0, 30, 0, 0, 47, 0.0, 0, 0, 0.0},    // distortion value 2 alone does nothing
      {0, 0, 0, 0, 90, 1.0, 0, 0, 100.0},   // the correction angle alone does nothing
      {10, 30, 2, 0, 47, -1.0, 3, 1, -50.0},
      {0, 0, 0, 5, 47, 0.5, 0, 1, std::sqrt(2.0) * 100 - 100},
  };
  for (const Case& c : cases) {
    RavEKorvelDevelopParameter p;
    p.distortionValues[0] = c.dist1;
    p.distortionValues[1] = c.dist2;
    p.rotationAngle = c.rotation;
    p.affineValues[0] = c.affine1;
    p.correctionAngleOfView = c.correctionAngle;
    p.highlightExposure = c.highlightEV;
    const RavBRawReadParam r = Convert(p);
    double d1 = 0, d2 = 0;
    EXPECT_EQ(r.GetDist(nullptr, nullptr, nullptr, nullptr, &d1, &d2, nullptr, nullptr), c.distMethod) << c.dist1;
    if (c.distMethod == 3) {
      EXPECT_DOUBLE_EQ(d1, 0.6);
      EXPECT_DOUBLE_EQ(d2, 0.3);
    }
    double angle = 0, h = 0, v = 0, e = 0;
    EXPECT_EQ(r.GetRotAffine(&angle, &h, &v, &e), c.rotMethod);
    if (c.rotMethod == 1) {
      EXPECT_DOUBLE_EQ(e, c.correctionAngle * 0.017453292519943295);
    }
    double percentage = -1;
    int32_t h1 = 0;
    EXPECT_EQ(r.GetCL(&h1, nullptr, nullptr, &percentage, nullptr), 2);
    EXPECT_EQ(h1, 64);
    if (c.highlightEV == 0) {
      EXPECT_EQ(percentage, 0.0);
    } else {
      EXPECT_NEAR(percentage, c.percentage, 1e-9);
    }
  }

  // Peripheral illumination by strength; chromatic aberration by value.
  RavEKorvelDevelopParameter p;
  p.peripheralIlluminationStrength = 50;
  p.chromaticAberrationValues[1] = 4;
  const RavBRawReadParam r = Convert(p);
  double factor = 0, angle = 0;
  EXPECT_EQ(r.GetShad(&factor, nullptr, nullptr, nullptr, &angle, nullptr, nullptr), 4);
  EXPECT_DOUBLE_EQ(factor, 0.5);
  EXPECT_DOUBLE_EQ(angle, 47 * 0.017453292519943295);
  double red = 0, blue = 0, cv = -1, cw = -1;
  EXPECT_EQ(r.GetRB(&red, &blue, nullptr, nullptr, &cv, &cw, nullptr, nullptr), 3);
  EXPECT_DOUBLE_EQ(cv, 0.0);
  EXPECT_DOUBLE_EQ(cw, 0.02);
}

TEST(RavEKorvelMakeUpRawReadParam, LinearRecordNeutralisesEightGroups) {
  RavEKorvelDevelopParameter p;
  p.SetExposure(1, 0.5);
  p.SetWhiteBalanceRatios(1.5, 0.8);
  p.SetSaturation(2);
  p.SetSharpness(1);
  p.SetContrast(1, 2);
  p.SetReduction(2);
  p.SetNoiseReduction(40);
  p.distortionValues[0] = 5;
  p.SetShadowCorrection(1, 0, 0.5);
  const auto t = std::vector<uint16_t>(4096, 100);
  p.SetToneTable(1.0, t.data(), t.data(), t.data(), 4095, 4096);
  RavBRawReadParam linear;
  const RavBRawReadParam main = Convert(p, nullptr, &linear);

  // The eight groups.
  EXPECT_EQ(linear.GetBrightness(nullptr, nullptr, nullptr), 1);
  const WB wb = GetWB(linear);
  EXPECT_EQ(wb.method, 2);
  EXPECT_DOUBLE_EQ(wb.g1, 1.0);
  EXPECT_DOUBLE_EQ(wb.g2, 1.0);
  EXPECT_EQ(linear.GetToneCurveTable(nullptr, nullptr, nullptr), 20000);
  EXPECT_EQ(linear.GetTone(nullptr, nullptr, nullptr, nullptr), 0);
  EXPECT_EQ(linear.GetContrast(nullptr, nullptr, nullptr, nullptr), 0);
  int32_t level = 0;
  EXPECT_EQ(linear.GetSat(&level, nullptr, nullptr), 0);
  EXPECT_EQ(level, 100);
  EXPECT_EQ(linear.GetSharp(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                            nullptr),
            0);
  double gamma = 0;
  EXPECT_EQ(linear.GetCM(nullptr, &gamma, nullptr, nullptr, nullptr), 0);
  EXPECT_DOUBLE_EQ(gamma, 1.0);

  // Every other group as in the main record: neutralising the main record
  // the same way gives the linear one.
  EXPECT_FALSE(main.IsEqual(linear));
  RavBRawReadParam expected = main;
  ASSERT_EQ(RavEKorvelMakeUpLinearRawReadParam(&expected, &main), 0);
  EXPECT_TRUE(expected.IsEqual(linear));
  EXPECT_EQ(linear.GetShrink(), 2);
  double strength = 0;
  EXPECT_EQ(linear.GetShadowCorrect(nullptr, &strength), 1);
  EXPECT_DOUBLE_EQ(strength, 0.5);
  int32_t nr = 0;
  EXPECT_EQ(linear.GetDA(nullptr, nullptr, nullptr, &nr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr), 203);
  EXPECT_EQ(nr, 40);
  EXPECT_EQ(linear.GetDist(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr), 3);

  EXPECT_EQ(RavEKorvelMakeUpLinearRawReadParam(nullptr, &main), -1);
  EXPECT_EQ(RavEKorvelMakeUpRawReadParam(nullptr, &p, false, true, true, nullptr, nullptr), -1);
}

class WithNote : public ::testing::Test {
 protected:
  void SetUp() override { EnableModels8To13(); }
  SwitchGuard guard;
};

TEST_F(WithNote, FineFactorsUndoTheCameraAndApplyTheSteps) {
  KvrBuilder builder;
  builder.SetNoteBytes(546, AdjustTag(2, 0));
  auto note = ReadNote(builder);
  ASSERT_TRUE(note);
  RavZTiffExifKorvel::_KVR_WBADJUST_STEPS steps;
  note->GetWBAdjustSteps0222(&steps);

  RavEKorvelDevelopParameter p;
  p.wbFineSteps[0] = 2;
  WB wb = GetWB(Convert(p, note.get()));
  EXPECT_EQ(wb.method, 3);
  EXPECT_NEAR(wb.g1, 1.0, 1e-12);
  EXPECT_NEAR(wb.g2, 1.0, 1e-12);

  p.SetWhiteBalanceDaylight();
  wb = GetWB(Convert(p, note.get()));
  EXPECT_EQ(wb.method, 11);
  EXPECT_NEAR(wb.g1, steps.f[2] * steps.f[2], 1e-12);
  EXPECT_NEAR(wb.g2, steps.f[3] * steps.f[3], 1e-12);

  // Negative steps use the factors of the negative direction.
  p.wbFineSteps[0] = 0;
  p.wbFineSteps[1] = -3;
  wb = GetWB(Convert(p, note.get()));
  EXPECT_NEAR(wb.g1, std::pow(steps.f[4], 3), 1e-12);
  EXPECT_NEAR(wb.g2, std::pow(steps.f[5], 3), 1e-12);
}

TEST_F(WithNote, TemperatureGainsAreTheCalculatorsOwn) {
  // The calculator stands on the reference gains of tag 542 at 5500 K: its
  // gains for a temperature are the camera's own, as a preset's are, and
  // are not divided by the reference gains again (which gave 1 and 1 at
  // 5500 K and a green cast).
  auto note = ReadNote(KvrBuilder());
  ASSERT_TRUE(note);
  RavEKorvelDevelopParameter p;
  p.SetWhiteBalanceKelvin(4000.0, 10.0, 0.002);
  const WB wb = GetWB(Convert(p, note.get()));
  EXPECT_EQ(wb.method, 2);

  RavZWBCalc calc;
  ASSERT_TRUE(note->SetupWBCalc(calc));
  double g1 = 0, g2 = 0, refR = 0, refB = 0, refG = 0;
  ASSERT_EQ(RavEClampedTempTintToGain(calc, &g1, &g2, 1e6 / (1e6 / 4000.0 + 10.0), 0.002), 0);
  EXPECT_NEAR(wb.g1, g1, 1e-12);
  EXPECT_NEAR(wb.g2, g2, 1e-12);
  // At the reference light the reference gains themselves.
  p.SetWhiteBalanceKelvin(5500.0, 0.0, 0.0);
  const WB reference = GetWB(Convert(p, note.get()));
  note->GetWBGains021E(refR, refB, refG);
  ASSERT_NE(refR, 1.0);  // the builder's tag 542 is not neutral
  EXPECT_NEAR(reference.g1, refR, 1e-9);
  EXPECT_NEAR(reference.g2, refB, 1e-9);

  // The maker's preset 8 for mode 33, preset 254 (absent: 1.0) for 31.
  p.whiteBalanceMode = 33;
  EXPECT_EQ(GetWB(Convert(p, note.get())).g1, 2.0);  // every builder preset has red 2.0
  p.whiteBalanceMode = 31;
  EXPECT_EQ(GetWB(Convert(p, note.get())).g1, 1.0);
}

TEST_F(WithNote, NamedModesTakeThePresetOfTheirOwnLight) {
  // The raw description keeps the maker's presets by id (0 daylight, 1
  // shade, 2 cloudy, 3 tungsten, 4 fluorescent daylight, 5 daytime white, 6
  // white, 7 flash) as records 2 + id, whose methods are 11 + 2 id.  A
  // preset the note holds but cannot give (here with a green of 0) fails
  // the conversion of its mode only.
  const struct {
    int32_t mode, id;
  } modes[] = {{10, 0}, {12, 2}, {14, 1}, {16, 4}, {18, 6}, {20, 5}, {22, 3}, {24, 7}};
  auto note = ReadNote(KvrBuilder());
  ASSERT_TRUE(note);
  for (const auto& m : modes) {
    RavEKorvelDevelopParameter p;
    p.whiteBalanceMode = m.mode;
    EXPECT_EQ(GetWB(Convert(p, note.get())).method, 11 + 2 * m.id) << m.mode;

    KvrBuilder damaged;
    damaged.SetNoteBytes(static_cast<uint16_t>(525 + m.id), std::vector<uint8_t>(8, 0));
    auto bad = ReadNote(damaged);
    ASSERT_TRUE(bad);
    RavBRawReadParam out;
    EXPECT_EQ(RavEKorvelMakeUpRawReadParam(&out, &p, false, true, true, bad.get(), nullptr), -1) << m.mode;
    for (const auto& other : modes) {
      if (other.id == m.id) continue;
      p.whiteBalanceMode = other.mode;
      EXPECT_EQ(RavEKorvelMakeUpRawReadParam(&out, &p, false, true, true, bad.get(), nullptr), 0) << other.mode;
    }
  }
}

TEST_F(WithNote, MatrixAndFineColourOnlyTogether) {
  // Tag 547: two point sets of one point each.
  const std::vector<uint8_t> points = {0, 2,                                        // sets
                                       0, 1, 1, 0, 2, 0, 3, 0, 1, 0, 2, 0, 4, 0,    // set 0
                                       0, 1, 5, 0, 6, 0, 7, 0, 5, 0, 6, 0, 8, 0};   // set 1
  KvrBuilder with;
  with.SetNoteBytes(547, points);
  with.SetNoteBytes(541, {0x40, 0, 0, 0, 0, 0, 0, 0, 0x20, 0, 0, 0, 0, 0, 0, 0, 0x20, 0});
  auto note = ReadNote(with);
  ASSERT_TRUE(note);
  RavEKorvelDevelopParameter p;
  RavBRawReadParam r = Convert(p, note.get());
  RavZMatrix3 m;
  ASSERT_EQ(r.GetCMMatrix(&m), 0);
  double values[9];
  note->GetColorMatrix021D(values);
  double sum = 0;
  for (int i = 0; i < 9; ++i) {
    EXPECT_DOUBLE_EQ(m.m[i / 3][i % 3], values[i]) << i;
    sum += values[i];
  }
  EXPECT_DOUBLE_EQ(sum, 4.0);  // the tag's matrix, not the identity
  RavZBufferRAVZVECTOR3 source, target;
  ASSERT_EQ(r.GetFineColorControl(&source, &target), 1);
  ASSERT_EQ(target.GetValidCount(), 1);
  EXPECT_DOUBLE_EQ(target[0].z, 8.0);  // set 1 for index -1

  p.modeParamIndex = 0;
  r = Convert(p, note.get());
  ASSERT_EQ(r.GetFineColorControl(&source, &target), 1);
  EXPECT_DOUBLE_EQ(target[0].z, 4.0);

  // Without the points neither is set.
  auto plain = ReadNote(KvrBuilder());
  r = Convert(p, plain.get());
  EXPECT_EQ(r.GetCMMatrix(&m), -1);
  EXPECT_EQ(r.GetFineColorControl(nullptr, nullptr), 0);
}

TEST_F(WithNote, ShadowCorrectionTableByModel) {
  struct Case {
    int32_t model;
    bool tag105;
    int32_t index;
  };
  const Case cases[] = {{10, false, 0}, {13, false, 0}, {15, false, 0}, {8, true, -2}, {9, true, -2},
                        {9, false, -1}, {4, true, -1},  {1, false, -1}};
  for (const Case& c : cases) {
    KvrBuilder builder(ModelOptions(c.model));
    if (c.tag105) builder.SetNoteBytes(105, {1, 0});
    auto note = ReadNote(builder);
    ASSERT_TRUE(note) << c.model;
    RavEKorvelDevelopParameter p;
    p.SetShadowCorrection(1, 0, 2.0 / 3.0);
    int32_t table = 99;
    double strength = 0;
    EXPECT_EQ(Convert(p, note.get()).GetShadowCorrect(&table, &strength), 1);
    EXPECT_EQ(table, c.index) << c.model;
    EXPECT_DOUBLE_EQ(strength, 2.0 / 3.0);
    p.SetShadowCorrection(0, 0, 0.5);
    EXPECT_EQ(Convert(p, note.get()).GetShadowCorrect(&table, &strength), 0);
    EXPECT_DOUBLE_EQ(strength, 1.0);
  }
}

}  // namespace
