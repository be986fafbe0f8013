#include "RavE/manager/RavEDevelopCalc.h"

#include <gtest/gtest.h>

#include <limits>

#include "RavE/pipeline/RavERawInfo.h"
#include "parameters/develop/RavBRawReadParam.h"

namespace {

RavBRawReadParam WB(int32_t method, double red, double blue) {
  RavBRawReadParam p;
  p.SetWB(method, &red, &blue, nullptr, nullptr);
  return p;
}

// A description with as-shot gains and presets n -> (n + 2, 1 / (n + 2)).
RavERawInfo WithWBRecords(double asShotRed, double asShotBlue) {
  RavERawInfo raw;
  raw.m_wbAsShot.Set(asShotRed, asShotBlue, 5000, 0);
  for (int32_t n = 0; n < 11; ++n) raw.m_presets[n].m_wb.Set(n + 2.0, 1.0 / (n + 2.0), 5000, 0);
  return raw;
}

TEST(DevelopCalc, WhiteBalanceGains) {
  const RavERawInfo raw = WithWBRecords(1.8, 1.4);
  // Record k of the table holds preset k - 2: gains (k, 1 / k).
  const struct {
    int32_t method;
    double factor[2];
    double red, blue;
  } cases[] = {
      {0, {2, 0.5}, 1, 1},
      {1, {2, 0.5}, 1.8, 1.4},
      {2, {2, 0.5}, 2, 0.5},
      {3, {2, 0.5}, 3.6, 0.7},
      {10, {2, 0.5}, 2, 0.5},        // record 2
      {12, {2, 0.5}, 3, 1.0 / 3},    // record 3
      {13, {2, 0.5}, 6, 1.0 / 6},    // record 3 x the factors
      {24, {2, 0.5}, 9, 1.0 / 9},    // record 9
      {4, {2, 0.5}, 10, 0.1},        // record 10
      {5, {2, 0.5}, 20, 0.05},       // record 10 x the factors
      // The record keeps no given factors for 27 and 29 (they stay 1).
      {27, {2, 0.5}, 11, 1.0 / 11},  // record 11 x the factors
      {29, {2, 0.5}, 12, 1.0 / 12},  // record 12 x the factors
  };
  for (const auto& c : cases) {
    double red = 0, blue = 0;
    ASSERT_EQ(RavECalcWBGains(&red, &blue, WB(c.method, c.factor[0], c.factor[1]), &raw), 0) << c.method;
    EXPECT_NEAR(red, c.red, 1e-12) << c.method;
    EXPECT_NEAR(blue, c.blue, 1e-12) << c.method;
  }
}

TEST(DevelopCalc, WhiteBalanceFailuresWriteNothing) {
  RavERawInfo noPreset3 = WithWBRecords(1.8, 1.4);
  noPreset3.m_presets[1].m_wb.m_valid = 0;  // record 3
  const RavERawInfo zeroAsShot = WithWBRecords(0.0, 1.4);
  const struct {
    int32_t method;
    const RavERawInfo* raw;
    double factor;
  } cases[] = {
      {12, &noPreset3, 1.0},   // its record is missing
      {13, &noPreset3, 1.0},
      {4, nullptr, 1.0},       // no description
      {30, &noPreset3, 1.0},   // no row
      {-1, &noPreset3, 1.0},
      {1, &zeroAsShot, 1.0},   // a gain of 0
      {3, &zeroAsShot, 1.0},
      {2, &noPreset3, 0.0},
      {2, &noPreset3, std::numeric_limits<double>::infinity()},
  };
  for (const auto& c : cases) {
    double red = -7, blue = -7;
    EXPECT_EQ(RavECalcWBGains(&red, &blue, WB(c.method, c.factor, 1.0), c.raw), -1) << c.method;
    EXPECT_EQ(red, -7);
    EXPECT_EQ(blue, -7);
  }
}

// The file's gains (as shot, or the record a method takes) beyond 16 of
// green's, the spread every raw input shares, are refused; 16 and 1/16 are
// taken, and the parameters' factors may take them further.
TEST(DevelopCalc, FileGainsBeyondTheSpreadAreRefused) {
  const struct {
    int32_t method;
    double fileRed, fileBlue;  // as shot and record 10 (method 4) alike
    double factor;
    int16_t status;
    double red;
  } cases[] = {
      {1, 16, 1.0 / 16, 1, 0, 16},  {4, 16, 1.0 / 16, 1, 0, 16}, {3, 16, 1, 2, 0, 32}, {5, 10, 1, 2, 0, 20},
      {1, 16.01, 1, 1, -1, 0},      {3, 1, 17, 0.5, -1, 0},      {4, 1, 0.06, 1, -1, 0}, {5, 17, 1, 0.5, -1, 0},
  };
  for (const auto& c : cases) {
    RavERawInfo raw = WithWBRecords(c.fileRed, c.fileBlue);
    raw.m_presets[8].m_wb.Set(c.fileRed, c.fileBlue, 5000, 0);  // record 10
    double red = 0, blue = 0;
    EXPECT_EQ(RavECalcWBGains(&red, &blue, WB(c.method, c.factor, 1.0), &raw), c.status)
        << c.method << " " << c.fileRed;
    if (c.status == 0) {
      EXPECT_NEAR(red, c.red, 1e-12) << c.method;
    }
  }
}

TEST(DevelopCalc, BrightnessFactors) {
  RavERawInfo camera;
  camera.m_exposureScale.SetValue(1.5);
  const struct {
    int32_t method;
    const RavERawInfo* raw;
    double total, parameter, cameraOut;
  } cases[] = {
      {0, &camera, 1, 1, 1}, {1, nullptr, 1, 1, 1},     {1, &camera, 1.5, 1, 1.5},
      {2, &camera, 2, 2, 1}, {3, &camera, 3, 2, 1.5},   {3, nullptr, 2, 2, 1},
  };
  for (const auto& c : cases) {
    RavBRawReadParam p;
    const double factor = 2.0;
    p.SetBrightness(c.method, &factor, nullptr, 0);
    double t = 0, f = 0, k = 0;
    ASSERT_EQ(RavECalcBrightnessFactors(&t, &f, &k, p, c.raw), 0) << c.method;
    EXPECT_EQ(t, c.total) << c.method;
    EXPECT_EQ(f, c.parameter) << c.method;
    EXPECT_EQ(k, c.cameraOut) << c.method;
  }
  RavBRawReadParam four;
  four.SetBrightness(4, nullptr, nullptr, 0);
  EXPECT_EQ(RavECalcBrightnessFactors(nullptr, nullptr, nullptr, four, &camera), -1);
  RavBRawReadParam zero;
  const double none = 0.0;
  zero.SetBrightness(2, &none, nullptr, 0);
  EXPECT_EQ(RavECalcBrightnessFactors(nullptr, nullptr, nullptr, zero, &camera), -1);
}

RavZMatrix3 Diagonal(double a, double b, double c) {
  RavZMatrix3 m;
  m.m[0][0] = a;
  m.m[1][1] = b;
  m.m[2][2] = c;
  return m;
}

TEST(DevelopCalc, ColorMatrix) {
  RavERawInfo raw;
  for (int32_t n = 0; n < 10; ++n) raw.m_matrices[n].Set(Diagonal(n + 2, 1, 1));  // record k: (k + 1, 1, 1)
  raw.m_codeTexts[0].SetCodeText(1, nullptr);
  const RavZMatrix3 given = Diagonal(1, 2, 3);
  const struct {
    int32_t method;
    RavZMatrix3 matrix;
    int32_t index;
    double gamma;
  } cases[] = {
      {0, Diagonal(1, 1, 1), -1, 1.0},  // the record stores gamma 1 for method 0     {1, Diagonal(2, 1, 1), 1, 2.2},
      // Method 100's own matrix is the identity (the record keeps a given
      // matrix for 2 and 101..199 only).
      {100, Diagonal(2, 1, 1), 1, 3.3},    {2, Diagonal(1, 2, 3), -1, 1.5},
      {10, Diagonal(9, 1, 1), 0, 2.2},     {101, Diagonal(9, 2, 3), 0, 3.3},
      {11, Diagonal(10, 1, 1), 1, 2.2},    {102, Diagonal(10, 2, 3), 1, 3.3},
      {12, Diagonal(11, 1, 1), 2, 2.2},    {103, Diagonal(11, 1, 1), 2, 2.2},
      {500, Diagonal(3, 1, 1), 0, 2.2},    {503, Diagonal(6, 1, 1), 1, 2.2},
  };
  for (const auto& c : cases) {
    RavBRawReadParam p;
    const double gamma = 1.5;
    const int32_t index = 7;  // not 0, 1 or 2: method 2 answers -1
    p.SetCM(c.method, &given, &gamma, &index, nullptr, nullptr);
    RavZMatrix3 m;
    double g = 0;
    int32_t i = 0;
    ASSERT_EQ(RavECalcColorMatrix(&m, &g, &i, p, &raw), 0) << c.method;
    EXPECT_EQ(m, c.matrix) << c.method;
    EXPECT_EQ(i, c.index) << c.method;
    EXPECT_NEAR(g, c.gamma, 1e-12) << c.method;
  }

  // Missing records: methods 10 .. 103 fail, the others fall back.
  RavERawInfo empty;
  RavBRawReadParam ten;
  ten.SetCM(10, nullptr, nullptr, nullptr, nullptr, nullptr);
  RavZMatrix3 m = Diagonal(7, 7, 7);
  EXPECT_EQ(RavECalcColorMatrix(&m, nullptr, nullptr, ten, &empty), -1);
  EXPECT_EQ(m, Diagonal(7, 7, 7));
  RavBRawReadParam five01;
  five01.SetCM(501, nullptr, nullptr, nullptr, nullptr, nullptr);
  int32_t i = 5;
  ASSERT_EQ(RavECalcColorMatrix(&m, nullptr, &i, five01, &empty), 0);
  EXPECT_EQ(m, Diagonal(1, 1, 1));
  EXPECT_EQ(i, -1);
  RavBRawReadParam none;
  none.SetCM(3, nullptr, nullptr, nullptr, nullptr, nullptr);
  EXPECT_EQ(RavECalcColorMatrix(nullptr, nullptr, nullptr, none, &raw), -1);
}

}  // namespace
