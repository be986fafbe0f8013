// The white-balance points of four records.
#include <gtest/gtest.h>

#include "RavE/pipeline/RavGWBPointSet.h"

namespace {

RavGWBPointSet FourPoints() {
  RavGWBPointSet set;
  set.m_records[0].Set(1.5, 2.5, 3000, RavERawInfoWB::kNoTint);
  set.m_records[1].Set(1.6, 2.4, 4000, 0.01);
  set.m_records[2].Set(1.7, 2.3, 5000, RavERawInfoWB::kNoTint);
  set.m_records[3].Set(1.8, 2.2, 6000, -0.02);
  return set;
}

TEST(RavGWBPointSet, CollectsPointsInRecordOrder) {
  RavZVector2 ratios[4];
  double values[4] = {};
  double tints[4] = {};
  const RavGWBPointSet set = FourPoints();
  EXPECT_EQ(set.CollectPoints(ratios, values, tints, 0), 0);
  EXPECT_EQ(set.CollectPoints(ratios, values, tints, -3), 0);
  EXPECT_EQ(values[0], 0.0);  // nothing written
  // Room for two: records 0 and 1.
  ASSERT_EQ(set.CollectPoints(ratios, values, tints, 2), 2);
  EXPECT_EQ(values[0], 3000);
  EXPECT_EQ(values[1], 4000);
  EXPECT_EQ(ratios[1].x, 1.6);
  EXPECT_EQ(ratios[1].y, 2.4);
  // A missing tint is 0.003 for record 0 and stays -10 for record 2.
  ASSERT_EQ(set.CollectPoints(ratios, values, tints, 4), 4);
  EXPECT_EQ(tints[0], 0.003);
  EXPECT_EQ(tints[1], 0.01);
  EXPECT_EQ(tints[2], -10.0);
}

TEST(RavGWBPointSet, RecordsWithoutPointsAreSkipped) {
  RavGWBPointSet set = FourPoints();
  set.m_records[0].m_valid = 0;                    // not in use
  set.m_records[1].Set(9.0, 9.0, 0.0, 0.5);        // value 0: written, not counted
  RavZVector2 ratios[4];
  double values[4] = {-1, -1, -1, -1};
  double tints[4] = {};
  ASSERT_EQ(set.CollectPoints(ratios, values, tints, 4), 2);
  EXPECT_EQ(values[0], 5000);  // record 2 overwrote record 1's zero
  EXPECT_EQ(tints[0], -10.0);  // record 2 is not the first record
  EXPECT_EQ(values[1], 6000);
  EXPECT_EQ(values[2], -1);
}

}  // namespace
