/*
 * Checks interpolation between the middle two of six integer samples, with the position given in
 * 1024ths. Two precise forms must agree on small values, and the coarse form is held to simpler
 * expectations. Each call leaves its coefficients in the object, where the tests read them back.
 */
#include "RavZ/bitmap/RavZRealZoom.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

struct CubicCase {
  std::vector<int32_t> samples;
  std::vector<int32_t> expected;  // at fractions 0, 256, 512, 768, 1023
};

}  // namespace

TEST(RavZAreaBase, PreciseFormsAgree) {
  // On the straight line, fraction 256 gives 20 + 10 / 4 = 22.5, which is cut to 22. The third row
  // shows that the curve may rise above its samples, to 119.
  const CubicCase cases[] = {
      {{0, 10, 20, 30, 40, 50}, {20, 22, 25, 27, 29}},
      {{0, 0, 0, 100, 100, 100}, {0, 21, 49, 78, 99}},
      {{0, 0, 100, 100, 0, 0}, {100, 114, 119, 114, 100}},
      {{7, 7, 7, 7, 7, 7}, {7, 7, 7, 7, 7}},
  };
  const int32_t fractions[] = {0, 256, 512, 768, 1023};
  RavZAreaBase base;
  for (const auto& c : cases) {
    for (int i = 0; i < 5; ++i) {
      EXPECT_EQ(base.Interpolate8(c.samples.data(), fractions[i]), c.expected[i]);
      EXPECT_EQ(base.Interpolate16(c.samples.data(), fractions[i]), c.expected[i]);
    }
  }
  // Beyond 8 bits only the 64-bit form applies; negative results read 0.
  const int32_t drop[] = {4000, 4000, 4000, 0, 0, 0};
  const int32_t dropExpected[] = {4000, 3137, 2001, 865, 21};
  for (int i = 0; i < 5; ++i) EXPECT_EQ(base.Interpolate16(drop, fractions[i]), dropExpected[i]);
  const int32_t line[] = {0, 10, 20, 30, 40, 50};
  base.Interpolate8(line, 0);
  EXPECT_EQ(base.GetRealZoom().GetA(), 0);
  EXPECT_EQ(base.GetRealZoom().GetB(), 0);
  // On a straight line the curved terms vanish. The slope remains: 10 x 16384 = 163840.
  EXPECT_EQ(base.GetRealZoom().GetC(), 163840);
}

TEST(RavZAreaBase, AlternatingSixteenBitSamples) {
  const int32_t s[] = {0, 65535, 0, 65535, 0, 65535};
  const int32_t fractions[] = {0, 256, 512, 768, 1023};
  const int32_t expected[] = {0, 10783, 32739, 54709, 65476};
  RavZAreaBase base;
  for (int i = 0; i < 5; ++i) EXPECT_EQ(base.Interpolate16(s, fractions[i]), expected[i]);
  // The coefficient exceeds 2147483647, so a signed 32-bit integer could not hold it.
  EXPECT_EQ(base.GetRealZoom().GetB(), 2927015808LL);
}

TEST(RavZAreaBase, CoarseFormFollowsLine) {
  const int32_t line[] = {0, 10, 20, 30, 40, 50};
  const int32_t flat[] = {9, 9, 9, 9, 9, 9};
  RavZAreaBase base;
  EXPECT_EQ(base.InterpolateCoarse(line, 0), 20);
  EXPECT_EQ(base.InterpolateCoarse(flat, 700), 9);
  const int32_t drop[] = {100, 100, 0, 0, 0, 0};
  EXPECT_GE(base.InterpolateCoarse(drop, 512), 0);
}
