/*
 * Checks that a synthetic scene repeats for one seed and differs for another, that its mosaic
 * keeps the right channel at each position of a 2 x 2 cell, and that the ramp reaches full scale.
 */
#include "support/RavTestDemosaicScene.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

TEST(RavTestDemosaicScene, SeededAndMosaickedByPhase) {
  const RavTestScene a = RavTestMakeScene(RavTestSceneKind::Mixed, 70, 9, 5, 3);
  const RavTestScene b = RavTestMakeScene(RavTestSceneKind::Mixed, 70, 9, 5, 3);
  const RavTestScene c = RavTestMakeScene(RavTestSceneKind::Mixed, 70, 9, 6, 3);
  ASSERT_EQ(a.pixels.size(), 630u);
  // Six bytes per pixel: three 16-bit channels, with blue, green and red in ch[0] to ch[2].
  EXPECT_EQ(std::memcmp(a.pixels.data(), b.pixels.data(), a.pixels.size() * 6), 0);
  EXPECT_NE(std::memcmp(a.pixels.data(), c.pixels.data(), a.pixels.size() * 6), 0);

  // Phase 1: the origin is green on a red row, (1,0) red, (0,1) blue.
  const std::vector<uint16_t> m = RavTestMosaic(a, 1);
  EXPECT_EQ(m[0], a.at(0, 0).ch[1]);
  EXPECT_EQ(m[1], a.at(1, 0).ch[2]);
  // Index 70 starts the second row.
  EXPECT_EQ(m[70], a.at(0, 1).ch[0]);
  EXPECT_EQ(m[71], a.at(1, 1).ch[1]);
}

TEST(RavTestDemosaicScene, RampCrossesMidScaleAndSaturates) {
  const RavTestScene r = RavTestMakeScene(RavTestSceneKind::Ramp, 101, 2, 1);
  EXPECT_LT(r.at(0, 0).ch[1], 32768);
  EXPECT_GT(r.at(60, 1).ch[1], 32768);
  EXPECT_EQ(r.at(80, 0).ch[2], 65535);
  EXPECT_EQ(r.at(100, 1).ch[0], 65535);
}

}  // namespace
