// The raw-read parameter translated into the fast development chain's
// block: each group's overlay, the groups that leave the block, and the
// values that must not reach the chain (zero or non-finite divisors, long
// shading curves, gammas that would send table lookups astray).
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "fastdevelop/RavFDevelop.h"
#include "fastdevelop/RavFDevelopParam.h"
#include "parameters/develop/RavBRawReadParam.h"

namespace {

RavFDevelopParam FastDefaults() {
  RavFDevelopParam f;
  RavFDevelop().GetDefaultParam(&f);
  return f;
}

RavZCurve FastCurve(std::vector<_RAVZVECTOR2> points) {
  RavZCurve c;
  c.SetPoints(points.data(), static_cast<int32_t>(points.size()), false);
  return c;
}

TEST(RavBRawReadParamFast, DefaultRecordOnDefaultBlock) {
  RavFDevelopParam f = FastDefaults();
  const RavFDevelopParam before = f;
  f.shading.count[1] = 5;
  f.gamma[0] = f.gamma[1] = f.gamma[2] = 2.0;
  EXPECT_EQ(RavBRawReadParam().MakeUpFastDevelopParam(&f), 0);
  // Left as the block had them.
  EXPECT_EQ(f.tmc.mode, before.tmc.mode);
  EXPECT_EQ(f.demosaicMethod, before.demosaicMethod);
  for (int i = 0; i < 6; ++i) EXPECT_EQ(f.demosaicParam[i], before.demosaicParam[i]) << i;
  for (int c = 0; c < 3; ++c) EXPECT_EQ(f.whiteLevel[c], before.whiteLevel[c]);
  EXPECT_EQ(f.wbGainR, 1.0);
  EXPECT_EQ(f.exposureGain, 1.0);
  for (int i = 0; i < 10; ++i) EXPECT_EQ(f.detailParam[i], before.detailParam[i]) << i;
  EXPECT_FALSE(f.toneTableValid);
  EXPECT_EQ(f.dgcFlag, before.dgcFlag);
  EXPECT_EQ(f.highlightCompress, before.highlightCompress);
  EXPECT_EQ(f.gamma[1], 2.0);
  // Set by a default record.
  EXPECT_EQ(f.shading.count[0] + f.shading.count[1] + f.shading.count[2], 0);
  EXPECT_EQ(f.demosaicParam[kRavFDemosaicOLNoiseCut], 0);
  EXPECT_EQ(f.qualityMode, 0);
  EXPECT_EQ(f.detailParam[kRavFDetailNoiseCut], 0);
  EXPECT_EQ(f.detailParam[kRavFDetailNoiseCut + 3], 0);
  EXPECT_EQ(f.shrink, 1);
  // No matrix in the block: one identity matrix.
  ASSERT_EQ(f.colorMatrixCount, 1);
  EXPECT_TRUE(f.colorMatrix[0].IsIdentity());
}

TEST(RavBRawReadParamFast, GroupOverlays) {
  RavBRawReadParam r;
  const int32_t mode = 4, grb = 12, gbr = -7;
  r.SetTmc(2, &mode, &grb, &gbr);
  const int32_t l1 = 199, l2 = 149;
  const bool flag = true;
  r.SetDA(201, &l1, &flag, &l2, 33, 0, 0, 128, false, 0, false);
  r.SetDC(1);
  const double g1 = 2.0, g2 = 0.5;
  r.SetWB(2, &g1, &g2, nullptr, nullptr);
  const double bright = 0.5;
  r.SetBrightness(3, &bright, nullptr, 0);
  const int32_t a = 300, b = 4;
  const double radius = 2.6;
  r.SetSharp2(10, &a, &b, &radius, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
  r.SetShrink(2);
  r.SetQuickReaderOptions(1, 0, 0, 3);
  RavFDevelopParam f = FastDefaults();
  f.whiteLevel[0] = f.whiteLevel[1] = 40000;
  f.whiteLevel[2] = 4000;
  ASSERT_EQ(r.MakeUpFastDevelopParam(&f), 0);
  EXPECT_EQ(f.tmc.mode, 4);
  EXPECT_EQ(f.tmc.strength, 12);
  EXPECT_EQ(f.tmc.blueCoef, 12);
  EXPECT_EQ(f.tmc.redCoef, -7);
  EXPECT_EQ(f.demosaicMethod, 4);
  EXPECT_EQ(f.demosaicParam[kRavFDemosaicThreshold], 199);
  EXPECT_EQ(f.demosaicParam[kRavFDemosaicKX0DirThreshold], 149);
  EXPECT_EQ(f.demosaicParam[kRavFDemosaicKX0Prefilter], 33);
  EXPECT_EQ(f.demosaicParam[kRavFDemosaicNRMethod], 1);
  // WB: the first gain scales the third channel, the second the first;
  // brightness 0.5 then doubles every level, clamped to 16 bits.
  EXPECT_EQ(f.whiteLevel[0], 65535);  // 40000 / 0.5 / 0.5
  EXPECT_EQ(f.whiteLevel[1], 65535);  // 40000 / 0.5
  EXPECT_EQ(f.whiteLevel[2], 4000);   // 4000 / 2 / 0.5
  EXPECT_EQ(f.wbGainR, 2.0);
  EXPECT_EQ(f.wbGainB, 0.5);
  EXPECT_EQ(f.exposureGain, 0.5);
  EXPECT_EQ(f.detailParam[kRavFDetailSharpAmount], 300);
  EXPECT_EQ(f.detailParam[kRavFDetailSharpWindow], 4);
  EXPECT_EQ(f.detailParam[kRavFDetailSharpSelect], 3);  // the radius rounded
  EXPECT_EQ(f.detailParam[kRavFDetailLuminance], 1);
  EXPECT_EQ(f.shrink, 2);
  EXPECT_FALSE(f.highlightCompress);
  EXPECT_EQ(f.qualityMode, 3);

  // A WB method the chain does not know (9) leaves levels and gains; 7 with
  // unit gains rounds the levels and changes nothing else.
  for (const int32_t method : {9, 7}) {
    RavBRawReadParam w;
    const double one = 1.0;
    w.SetWB(method, &one, &one, nullptr, nullptr);
    RavFDevelopParam g = FastDefaults();
    g.whiteLevel[0] = 1000;
    g.wbGainR = 1.5;
    ASSERT_EQ(w.MakeUpFastDevelopParam(&g), 0);
    EXPECT_EQ(g.whiteLevel[0], 1000) << method;
    EXPECT_EQ(g.wbGainR, 1.5) << method;
  }
}

TEST(RavBRawReadParamFast, ShadingPoints) {
  RavBRawReadParam r;
  const double half = 0.5;
  const RavZCurve curve = FastCurve({{0.0, 1.0}, {0.5, 2.0}, {1.0, 0.0}});
  r.SetShad(2, &half, &curve, &curve, &curve, nullptr, nullptr, nullptr);
  RavFDevelopParam f = FastDefaults();
  ASSERT_EQ(r.MakeUpFastDevelopParam(&f), 0);
  ASSERT_EQ(f.shading.count[2], 3);
  EXPECT_EQ(f.shading.points[2][1].rho, 0.5);
  EXPECT_EQ(f.shading.points[2][1].gain, 0.75);  // 1 / 2.0, then (y - 1) x 0.5 + 1
  // A y of 0 would divide by zero: stored as 1.0 (and stays 1.0).
  EXPECT_EQ(f.shading.points[2][2].gain, 1.0);

  // A curve of 100 points: 64 evenly spaced ones, first and last kept.
  std::vector<_RAVZVECTOR2> many;
  for (int i = 0; i < 100; ++i) many.push_back({i / 99.0, 1.0 + i / 99.0});
  const RavZCurve longCurve = FastCurve(many);
  RavBRawReadParam l;
  const double one = 1.0;
  l.SetShad(2, &one, &longCurve, &longCurve, &longCurve, nullptr, nullptr, nullptr);
  RavFDevelopParam g = FastDefaults();
  ASSERT_EQ(l.MakeUpFastDevelopParam(&g), 0);
  ASSERT_EQ(g.shading.count[0], 64);
  EXPECT_EQ(g.shading.points[0][0].rho, 0.0);
  EXPECT_EQ(g.shading.points[0][63].rho, 1.0);
  for (int i = 1; i < 64; ++i) EXPECT_GT(g.shading.points[0][i].rho, g.shading.points[0][i - 1].rho);

  // Method 1 keeps the block's points but applies the factor; other
  // methods clear the counts.
  RavBRawReadParam m;
  const double two = 2.0;
  m.SetShad(1, &two, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
  g.shading.points[0][0].gain = 1.5;
  ASSERT_EQ(m.MakeUpFastDevelopParam(&g), 0);
  EXPECT_EQ(g.shading.count[0], 64);
  EXPECT_EQ(g.shading.points[0][0].gain, 2.0);
  ASSERT_EQ(RavBRawReadParam().MakeUpFastDevelopParam(&g), 0);
  EXPECT_EQ(g.shading.count[0], 0);
}

TEST(RavBRawReadParamFast, ColourMatrices) {
  RavBRawReadParam r;
  r.SetSat(2, 0, nullptr, 0);  // level 0: grey
  RavZMatrix3 c;
  c.SetIdentity();
  c.m[0][0] = 2.0;
  const double gamma = 2.4;
  r.SetCM(2, &c, &gamma, nullptr, nullptr, nullptr);
  RavFDevelopParam f = FastDefaults();
  ASSERT_EQ(r.MakeUpFastDevelopParam(&f), 0);
  ASSERT_EQ(f.colorMatrixCount, 1);
  // S x C applies C first: channel 0 doubled, then the grey mix.
  EXPECT_NEAR(f.colorMatrix[0].m[0][0], 2.0 / 3, 1e-12);
  EXPECT_NEAR(f.colorMatrix[0].m[0][1], 2.0 / 3, 1e-12);
  EXPECT_NEAR(f.colorMatrix[0].m[1][0], 1.0 / 3, 1e-12);
  EXPECT_EQ(f.gamma[2], 2.4);
  // Methods 100..199 multiply the block's matrices; method 0 with a neutral
  // saturation leaves none.
  RavBRawReadParam s;
  s.SetCM(150, &c, &gamma, nullptr, nullptr, nullptr);
  RavFDevelopParam g = FastDefaults();
  g.colorMatrixCount = 2;
  g.colorMatrix[0].SetIdentity();
  g.colorMatrix[1] = c;
  ASSERT_EQ(s.MakeUpFastDevelopParam(&g), 0);
  EXPECT_EQ(g.colorMatrixCount, 2);
  EXPECT_EQ(g.colorMatrix[1].m[0][0], 4.0);
  RavBRawReadParam z;
  z.SetCM(0, nullptr, nullptr, nullptr, nullptr, nullptr);
  ASSERT_EQ(z.MakeUpFastDevelopParam(&g), 0);
  EXPECT_EQ(g.colorMatrixCount, 0);
  EXPECT_EQ(g.gamma[0], 1.0);
  // A count beyond the block's lists is walked only up to 16.
  g.colorMatrixCount = 1000;
  ASSERT_EQ(RavBRawReadParam().MakeUpFastDevelopParam(&g), 0);
}

TEST(RavBRawReadParamFast, ToneTables) {
  std::vector<uint16_t> identity(4088);
  for (int i = 0; i < 4088; ++i) identity[i] = static_cast<uint16_t>(i);
  RavBRawReadParam r;
  r.SetToneCurveTable(20002, identity, identity, identity, 4087, 4087);
  RavFDevelopParam f = FastDefaults();
  f.gamma[0] = f.gamma[1] = f.gamma[2] = 2.2;
  ASSERT_EQ(r.MakeUpFastDevelopParam(&f), 0);
  ASSERT_TRUE(f.toneTableValid);
  int worst = 0;
  for (int k = 0; k < 3; ++k)
    for (int i = 0; i < 4088; ++i) worst = std::max(worst, std::abs(f.toneTable[k][i] - i));
  EXPECT_LE(worst, 1);
  // The 11000 form over the tables just made keeps them (gamma
  // round trip), the 10000 form maps through R's table, 20000 clears.
  RavBRawReadParam r11;
  r11.SetToneCurveTable(11000, identity, identity, identity, 4087, 4087);
  ASSERT_EQ(r11.MakeUpFastDevelopParam(&f), 0);
  EXPECT_NEAR(f.toneTable[1][2000], 2000 * 4087 / 4095, 2);
  RavBRawReadParam off;
  off.SetToneCurveTable(20000, {}, {}, {}, 4087, 4088);
  ASSERT_EQ(off.MakeUpFastDevelopParam(&f), 0);
  EXPECT_FALSE(f.toneTableValid);
  // A gamma that is not finite and positive skips the gamma forms.
  for (const double bad : {-2.2, 0.0, std::numeric_limits<double>::quiet_NaN()}) {
    RavFDevelopParam g = FastDefaults();
    g.gamma[1] = bad;
    ASSERT_EQ(r.MakeUpFastDevelopParam(&g), 0);
    EXPECT_FALSE(g.toneTableValid) << bad;
    EXPECT_EQ(g.toneTable[0][100], 0) << bad;
  }
}

TEST(RavBRawReadParamFast, DivisorsThatAreNotFiniteAndPositiveSkipTheirStep) {
  for (const double bad : {0.0, -1.0, std::numeric_limits<double>::infinity(),
                           std::numeric_limits<double>::quiet_NaN()}) {
    RavBRawReadParam r;
    const double good = 2.0;
    r.SetWB(3, &bad, &good, nullptr, nullptr);
    r.SetBrightness(2, &bad, nullptr, 0);
    RavFDevelopParam f = FastDefaults();
    f.whiteLevel[0] = f.whiteLevel[2] = 4000;
    ASSERT_EQ(r.MakeUpFastDevelopParam(&f), 0);
    EXPECT_EQ(f.whiteLevel[2], 4000) << bad;  // first gain refused
    EXPECT_EQ(f.wbGainR, 1.0) << bad;
    EXPECT_EQ(f.whiteLevel[0], 2000) << bad;  // second gain taken
    EXPECT_EQ(f.exposureGain, 1.0) << bad;    // reset by method 2, not scaled
  }
}

}  // namespace
