// HSV conversion and the 8-bit blend tables.
#include <gtest/gtest.h>

#include "RavZ/color/RavZColorCIE.h"
#include "RavZ/color/RavZColorHSV.h"
#include "RavZ/foundation/RavZColorBlendTables.h"
#include "RavZ/foundation/RavZInitialize.h"

namespace {

TEST(RavZColorTables, StartupBuildsTheColourTables) {
  RavZInitialize();
  EXPECT_TRUE(RavZColorCIE::PlanckianTablesBuilt());
  // The product of a and b is stored at a x 256 + b, here 3 x 7.
  EXPECT_EQ(RavZProductTable[3 * 256 + 7], 21);
}

TEST(RavZColorTables, BlendTables) {
  RavZColorInitBlendTables();
  RavZColorInitGammaTables();
  // The repeated call checks that building the tables again does no harm.
  RavZColorInitGammaTables();
  EXPECT_EQ(RavZDiv255CeilTable[0], 0);
  EXPECT_EQ(RavZDiv255CeilTable[1], 1);
  EXPECT_EQ(RavZDiv255CeilTable[255], 1);
  EXPECT_EQ(RavZDiv255CeilTable[256], 2);
  // 65025 is 255 x 255, the largest product of two bytes. The table divides by 255 and rounds up,
  // so 256 already gives 2.
  EXPECT_EQ(RavZDiv255CeilTable[65025], 255);
  EXPECT_EQ(RavZProductTable[255 * 256 + 255], 65025);
}

TEST(RavZColorHSV, Sectors) {
  struct Case {
    double b, g, r, h, s, v;
  };
  // Hue runs from 0 to 1 in six sectors. For b 0.1, g 0.3, r 0.9 the spread is 0.8, so hue is (0.3
  // - 0.1) / 0.8 / 6 = 1/24 and saturation 0.8 / 0.9 = 8/9. Grey has no hue and gets 0.
  const Case cases[] = {
      {0.2, 0.5, 0.5, 1.0 / 6, 0.6, 0.5},  // red equals green, blue smallest
      {0.5, 0.5, 0.2, 0.5, 0.6, 0.5},      {0.5, 0.2, 0.5, 5.0 / 6, 0.6, 0.5},
      {0.1, 0.3, 0.9, 1.0 / 24, 8.0 / 9, 0.9}, {0.4, 0.4, 0.4, 0, 0, 0.4},
  };
  for (const Case& c : cases) {
    double h, s, v;
    RavZColorBGRToHSV(c.b, c.g, c.r, &h, &s, &v);
    EXPECT_NEAR(h, c.h, 1e-15);
    EXPECT_NEAR(s, c.s, 1e-15);
    EXPECT_EQ(v, c.v);
    double b, g, r;
    RavZColorHSVToBGR(h, s, v, &b, &g, &r);
    EXPECT_NEAR(b, c.b, 1e-15);
    EXPECT_NEAR(g, c.g, 1e-15);
    EXPECT_NEAR(r, c.r, 1e-15);
  }
  double b, g, r;
  RavZColorFromHSV(1.0 / 3, 1, 1, &b, &g, &r);
  EXPECT_EQ(b, 0);
  EXPECT_EQ(g, 1);
  EXPECT_EQ(r, 0);
  // At zero saturation the hue of 0.7 has no effect and each channel equals the value.
  RavZColorHSVToBGR(0.7, 0, 0.3, &b, &g, &r);
  EXPECT_EQ(b, 0.3);
  EXPECT_EQ(r, 0.3);
}

TEST(RavZColorHSV, AdaptThreeVectors) {
  const RavZVector3 in[3] = {{0.950456, 1, 1.089058}, {0, 1, 0}, {1, 0, 0}};
  RavZVector3 out[3];
  ASSERT_EQ(RavZColorCIE::Adapt3D65ToD50(out, in), 0);
  EXPECT_NEAR(out[0].x, 0.964202, 1e-6);
  RavZVector3 one;
  RavZColorCIE::AdaptD65ToD50(&one, in[2]);
  // The three-vector form must agree with the single one to the last bit.
  EXPECT_EQ(out[2], one);
}

}  // namespace
