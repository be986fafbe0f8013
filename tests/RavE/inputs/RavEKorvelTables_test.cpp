/*
 * Pins the built-in colour matrices, tone tables and adjustment curves to known values, so that a
 * changed entry or a changed lookup rule shows up as a failed expectation. The matrix tests go
 * through both lookups, by group and by camera model, and check neutrality as well as single
 * weights. The tone tests read the raw tables first and then the curves, whose points are table
 * entries scaled to fractions.
 */
#include <gtest/gtest.h>

#include <vector>

#include "RavE/inputs/RavEKorvelMatrixTables.h"
#include "RavE/inputs/RavEKorvelToneCurves.h"

namespace {

TEST(RavEKorvelMatrixTables, ModeMatricesKeepNeutralColoursNeutral) {
  const int32_t tables[] = {kRavEKvrBaseTable, 1, 16, 17, 18, 20, 23, 24};
  int32_t rows = 0;
  for (int32_t table : tables) {
    for (int32_t group = 0; group < 7; ++group) {
      RavZMatrix3 m;
      // A table need not have a row for every group, so a failed lookup is skipped here and the
      // count after the loops guards against skipping too much.
      if (!RavEKvrTableMatrix(table, group, m)) continue;
      ++rows;
      SCOPED_TRACE(testing::Message() << "table " << table << " group " << group);
      // Each output's three weights add up to exactly 256/256.
      double v[9];
      RavEKvrMatrixToValues(m, v);
      // The weights of output j lie three apart, at j, j + 3 and j + 6. Exact comparison works
      // because 256ths add up in a double without rounding.
      for (int j = 0; j < 3; ++j) EXPECT_EQ((v[j] + v[3 + j] + v[6 + j]) * 256, 256.0);
    }
  }
  // Of the 8 x 7 = 56 pairs tried, 37 have a row; without this check, a lookup that always failed
  // would pass the loop.
  EXPECT_EQ(rows, 37);
  RavZMatrix3 t1;
  ASSERT_TRUE(RavEKvrTableMatrixForModel(1, 4, t1));
  const RavZVector3 grey = t1.MultiplyVector(RavZVector3(1, 1, 1));
  EXPECT_DOUBLE_EQ(grey.x, 1.0);
  EXPECT_DOUBLE_EQ(grey.y, 1.0);
  EXPECT_DOUBLE_EQ(grey.z, 1.0);
}

TEST(RavEKorvelMatrixTables, LookupsOutsideTheRowsLeaveTheMatrix) {
  RavZMatrix3 m;
  // The identity serves as a marker: the four failing lookups must come before the successful one,
  // which overwrites it.
  m.SetIdentity();
  EXPECT_FALSE(RavEKvrTableMatrixForModel(23, 13, m));  // no group G row
  EXPECT_FALSE(RavEKvrTableMatrixForModel(kRavEKvrBaseTable, 11, m));
  EXPECT_FALSE(RavEKvrTableMatrixForModel(24, 14, m));
  EXPECT_FALSE(RavEKvrTableMatrixForModel(19, 1, m));
  EXPECT_TRUE(m.IsIdentity());
  EXPECT_TRUE(RavEKvrTableMatrixForModel(24, 13, m));
  EXPECT_EQ(m.m[0][0], 255 / 256.0);
  // Models 9 and 10 share group D.
  RavZMatrix3 a, b;
  ASSERT_TRUE(RavEKvrTableMatrixForModel(20, 9, a));
  ASSERT_TRUE(RavEKvrTableMatrixForModel(20, 10, b));
  EXPECT_TRUE(a == b);
  EXPECT_EQ(a.m[0][0], 242 / 256.0);
}

TEST(RavEKorvelMatrixTables, DefaultConversion) {
  // A pure green input picks out the green weight of each output.
  const RavZVector3 g = RavEKvrDefaultConversionMatrix().MultiplyVector(RavZVector3(0, 1, 0));
  EXPECT_EQ(g.x, 0.0408936);
  EXPECT_EQ(g.y, 1.0);
  EXPECT_EQ(g.z, 0.284912);
}

TEST(RavEKorvelToneTables, HoldTheirAnchorsAndRuns) {
  struct Anchor {
    int32_t index, value;
  };
  // Neighbouring anchors fix where a run of equal values ends: in the first table 4071 still gives
  // 254 and 4072 gives 255.
  const std::vector<Anchor> tone[2] = {
      {{0, 0}, {8, 0}, {9, 0}, {10, 1}, {16, 1}, {64, 9}, {128, 24}, {256, 57}, {512, 118}, {1024, 179},
       {1536, 208}, {2048, 226}, {2560, 238}, {3072, 246}, {3584, 251}, {4000, 254}, {4071, 254}, {4072, 255},
       {4095, 255}},
      {{0, 0}, {4, 0}, {5, 1}, {8, 1}, {16, 4}, {64, 24}, {128, 57}, {256, 118}, {512, 179}, {1024, 223},
       {1536, 239}, {2048, 246}, {2560, 250}, {3072, 252}, {3584, 254}, {4000, 254}, {4010, 254}, {4011, 255},
       {4095, 255}}};
  const std::vector<Anchor> adjust[2] = {
      {{0, 0}, {1, 0}, {2, 1}, {3, 1}, {4, 2}, {5, 2}, {1023, 511}, {2043, 1126}, {3071, 2039}, {4083, 4029},
       {4084, 4035}, {4085, 4041}, {4086, 4046}},
      {{0, 0}, {1, 2}, {2, 4}, {3, 6}, {4, 8}, {5, 10}, {1023, 1895}, {2043, 3074}, {3071, 3771}, {4083, 4093},
       {4084, 4093}, {4085, 4093}, {4086, 4093}}};
  for (int which = 0; which < 2; ++which) {
    SCOPED_TRACE(which);
    const uint8_t* t = RavEKvrBuiltinToneTable(which);
    for (const Anchor& a : tone[which]) EXPECT_EQ(t[a.index], a.value) << a.index;
    // Equal neighbours are allowed, since runs repeat a value, but no entry may fall below the one
    // before it.
    for (int32_t i = 1; i < kRavEKvrToneTablePoints; ++i) ASSERT_LE(t[i - 1], t[i]) << i;
    const uint16_t* u = RavEKvrAdjustmentTable(which);
    for (const Anchor& a : adjust[which]) EXPECT_EQ(u[a.index], a.value) << a.index;
    for (int32_t i = 1; i < kRavEKvrContrastPoints; ++i) ASSERT_LE(u[i - 1], u[i]) << i;
  }
}

TEST(RavEKorvelToneCurves, AdjustmentCurvesAndLevels) {
  EXPECT_EQ(RavEKvrLevelFactor(-4), 0.3);
  EXPECT_EQ(RavEKvrLevelFactor(3), 1.0);
  EXPECT_EQ(RavEKvrLevelFactor(4), 1.125);
  EXPECT_EQ(RavEKvrLevelFactor(9), 2.1);
  // Levels outside -4 to 9 get the neutral factor 1.0, the same as level 3, rather than the
  // nearest end's factor.
  EXPECT_EQ(RavEKvrLevelFactor(10), 1.0);
  EXPECT_EQ(RavEKvrLevelFactor(-5), 1.0);

  RavZCurve a, b;
  EXPECT_EQ(RavEKvrMakeToneCurves(&a, nullptr), -1);
  ASSERT_EQ(RavEKvrMakeToneCurves(&a, &b), 0);
  ASSERT_EQ(a.GetCount(), 4087);
  EXPECT_EQ(a.GetPoints()[1023].x, 1023 / 4086.0);
  EXPECT_EQ(a.GetPoints()[1023].y, 511 / 4086.0);
  // The curve may end above 1: 4093 / 4086 is about 1.0017 and is not clipped.
  EXPECT_EQ(b.GetPoints()[4086].y, 4093 / 4086.0);

  // The shared curves are the same curves, built once: a later call with
  // another count changes nothing.
  RavZCurve low, high;
  ASSERT_EQ(RavEKvrSharedToneCurves(4087, &low, &high), 0);
  EXPECT_TRUE(low.Equals(a));
  EXPECT_TRUE(high.Equals(b));
  // A null second curve is accepted here, whereas RavEKvrMakeToneCurves returns -1 for it.
  ASSERT_EQ(RavEKvrSharedToneCurves(100, &low, nullptr), 0);
  EXPECT_EQ(low.GetCount(), 4087);
}

TEST(RavEKorvelToneCurves, ByteTableCurves) {
  const uint8_t t[3] = {0, 51, 255};
  RavZCurve c;
  // One entry spans no range, so the call fails and the curve stays empty.
  EXPECT_EQ(RavEKvrByteTableCurve(c, t, 1), -1);
  EXPECT_EQ(c.GetCount(), 0);
  ASSERT_EQ(RavEKvrByteTableCurve(c, t, 3), 0);
  // Entry i of n lands at x = i / (n - 1) and y = value / 255, so the middle one gives 1 / 2 and
  // 51 / 255 = 0.2.
  EXPECT_EQ(c.GetPoints()[1].x, 0.5);
  EXPECT_EQ(c.GetPoints()[1].y, 0.2);
  ASSERT_EQ(RavEKvrIdentityToneCurve(c), 0);
  EXPECT_EQ(c.GetCount(), 4096);
  EXPECT_EQ(c.GetPoints()[4095].y, 1.0);
}

}  // namespace
