#include "RavE/pipeline/RavERawInfo.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

RavZCurve Curve(int32_t n) {
  RavZCurve c;
  if (n == 1) {
    // A one-point curve cannot be set; an empty one stands for it.
    return c;
  }
  std::vector<_RAVZVECTOR2> p;
  for (int32_t i = 0; i < n; ++i) p.push_back({i / double(n), i / double(n)});
  c.SetPoints(p.data(), n, false);
  return c;
}

}  // namespace

TEST(RawInfo, FreshDefaults) {
  const RavERawInfo r;
  EXPECT_EQ(r.m_defects.m_valid, 0);
  EXPECT_EQ(r.m_blackLevels.m_valid, 0);
  for (uint16_t v : r.m_blackLevels.m_levels) EXPECT_EQ(v, 0);
  EXPECT_TRUE(r.m_matrices[RAVE_RAWINFO_MATRIX_WORKING].m_matrix.IsIdentity());
  EXPECT_EQ(r.m_matrices[RAVE_RAWINFO_MATRIX_WORKING].m_valid, 0);
  EXPECT_EQ(r.m_wbAsShot.m_valid, 0);
  EXPECT_EQ(r.m_wbAsShot.m_redGain, 1.0);
  EXPECT_EQ(r.m_wbAsShot.m_blueGain, 1.0);
  EXPECT_EQ(r.m_wbAsShot.m_kelvin, 0.0);
  EXPECT_EQ(r.m_wbAsShot.m_tint, -10.0);
  EXPECT_EQ(r.m_opticalCentre.m_a, 0.5);
  EXPECT_EQ(r.m_sharpnessLevel.m_value, -1);
  EXPECT_EQ(r.m_saturationLevel.m_value, -1);
  EXPECT_EQ(r.m_codeTexts[0].m_code, -1);
  EXPECT_EQ(r.m_words6[3], 65535);
  EXPECT_EQ(r.m_presets[11].m_value.m_value, 1.0);
}

// Setters that refuse their value leave the item as it was (or cleared,
// where the item's rule says so).
TEST(RawInfo, SetterRefusals) {
  RavERawInfo r;
  // Curve item: a curve of fewer than two points clears the item.
  const RavZCurve two = Curve(2);
  r.m_toneCurve.SetCurve(&two);
  EXPECT_EQ(r.m_toneCurve.m_valid, 1);
  const RavZCurve none = Curve(1);
  r.m_toneCurve.SetCurve(&none);
  EXPECT_EQ(r.m_toneCurve.m_valid, 0);
  EXPECT_EQ(r.m_toneCurve.m_curve.GetCount(), 0);

  // Level 0..6: 7 is ignored.
  r.m_saturationLevel.SetLevel06(3);
  r.m_saturationLevel.SetLevel06(7);
  EXPECT_EQ(r.m_saturationLevel.m_value, 3);
  EXPECT_EQ(r.m_saturationLevel.m_valid, 1);

  // Code -1 makes the item invalid and keeps its text.
  r.m_codeTexts[0].SetCodeText(1, "Adobe RGB");
  r.m_codeTexts[0].SetCodeText(-1, "other");
  EXPECT_EQ(r.m_codeTexts[0].m_valid, 0);
  EXPECT_STREQ(static_cast<const char*>(r.m_codeTexts[0].m_text), "Adobe RGB");

  // Tables must be exactly 4096 bytes.
  RavZBuffer<RavZBufferINT8U> tables;
  ASSERT_NE(tables.Alloc(1, true), nullptr);
  ASSERT_NE(tables[0].Alloc(4095, true), nullptr);
  EXPECT_EQ(r.m_tables.SetTables(&tables), -1);
  EXPECT_EQ(r.m_tables.m_valid, 0);
  ASSERT_NE(tables[0].Alloc(4096, true), nullptr);
  EXPECT_EQ(r.m_tables.SetTables(&tables), 0);
  EXPECT_EQ(r.m_tables.m_tables.GetCount(), 1);
  RavZBuffer<RavZBufferINT8U> empty;
  EXPECT_EQ(r.m_tables.SetTables(&empty), -1);
  EXPECT_EQ(r.m_tables.m_valid, 1);

  // Curve pair: only both curves together.
  r.m_curvePairs[1].Set(&two, nullptr);
  EXPECT_EQ(r.m_curvePairs[1].m_valid, 0);

  // Distortion record: needs two points and a positive scale.
  r.m_distortion.Set(&two, 100.0, true, true);
  EXPECT_EQ(r.m_distortion.m_valid, 1);
  r.m_distortion.Set(&two, 0.0, true, true);
  EXPECT_EQ(r.m_distortion.m_valid, 0);
  EXPECT_EQ(r.m_distortion.m_scale, 0.0);
  EXPECT_EQ(r.m_distortion.m_flag1, 0);

  // Defects: an empty list clears.
  RavZPixelDefects d;
  d.Init(100, 100, 4);
  d.Add(3, 4);
  r.m_defects.SetDefects(&d);
  EXPECT_EQ(r.m_defects.m_valid, 1);
  r.m_defects.SetDefects(nullptr);
  EXPECT_EQ(r.m_defects.m_valid, 0);
  EXPECT_EQ(r.m_defects.m_defects.GetCount(), 0);

  // Optical centre: a missing value resets to the middle, invalid.
  const double x = 0.4;
  r.m_opticalCentre.SetCentre(&x, &x);
  EXPECT_EQ(r.m_opticalCentre.m_valid, 1);
  r.m_opticalCentre.SetCentre(&x, nullptr);
  EXPECT_EQ(r.m_opticalCentre.m_valid, 0);
  EXPECT_EQ(r.m_opticalCentre.m_a, 0.5);
}

TEST(RawInfo, AssignCopiesListsInOrder) {
  RavERawInfo a;
  ASSERT_NE(a.m_shadingList.Alloc(3, true), nullptr);
  for (int i = 0; i < 3; ++i) {
    const RavZCurve c = Curve(2 + i);
    a.m_shadingList[i].Set(&c, nullptr, nullptr);
  }
  a.m_modelText = "MODEL";
  RavZMatrix3 m;
  m.SetZero();
  RavERawInfo::SetCameraMatrix(a.m_matrices[RAVE_RAWINFO_MATRIX_SRGB], m);
  RavERawInfo b;
  b.Assign(a);
  ASSERT_EQ(b.m_shadingList.GetCount(), 3);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(b.m_shadingList[i].m_curves[0].GetCount(), 2 + i);
  EXPECT_STREQ(static_cast<const char*>(b.m_modelText), "MODEL");
  EXPECT_EQ(b.m_matrices[RAVE_RAWINFO_MATRIX_SRGB].m_valid, 1);
  std::unique_ptr<RavERawInfo> c(a.Clone());
  ASSERT_TRUE(c);
  EXPECT_EQ(c->m_shadingList.GetCount(), 3);
}
