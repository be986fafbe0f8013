/*
 * Runs small Bayer images through a RavEISDevelopTMC stage and checks the greens it rewrites.
 * Uniform images give shifts that follow from the two weights alone, while planted bright samples
 * reach the near-white branch. Most pulls go through Correct; the last checks drive a stage
 * directly, to see when it needs a window, how far it grows a cache region and which source it
 * refuses.
 */
#include "RavE/preprocess/RavEISDevelopTMC.h"

#include <gtest/gtest.h>

#include "preprocess_test_support.h"

namespace {

TestImage Correct(const TestImage& img, int32_t phase, int32_t blue, int32_t red) {
  ImageSource src(img, RAVE_PIXEL_BAYER, phase);
  RavEISDevelopTMC stage;
  stage.SetWeights(blue, red);
  // EXPECT rather than ASSERT: gtest's fatal macros only compile in functions returning void.
  EXPECT_EQ(stage.SetSource(src.container), 0);
  return Pull(stage, 1);
}

}  // namespace

TEST(DevelopTMC, GreensMoveApartByTheirNeighbourSums) {
  // 1000 with weights 300 and 100 moves by 2000 x 200 / 16384 = 24, down on red rows and up on
  // blue ones. 4063 sits just below the near-white branch, which 4064 reaches in the next test.
  // 300000 x 8000 exceeds 32 bits and drives the greens into both clamps.
  struct Case {
    int32_t v, blue, red;
  } cases[] = {{1000, 300, 100}, {4063, -2000, 500}, {4000, 0, 300000}};
  for (const Case& c : cases)
    for (int32_t phase = 0; phase < 4; ++phase) {
      SCOPED_TRACE(testing::Message() << c.v << " " << c.blue << " " << c.red << " phase " << phase);
      const TestImage img(12, 10, 1, static_cast<uint16_t>(c.v));
      const TestImage out = Correct(img, phase, c.blue, c.red);
      const int64_t v2 = 2 * int64_t{c.v};
      for (int32_t y = 0; y < 10; ++y)
        for (int32_t x = 0; x < 12; ++x) {
          int64_t want = c.v;
          const int32_t code = RavECFACodeAt(x, y, phase);
          if (code == 1) want += (v2 * c.red - v2 * c.blue) / 16384;   // green of a red row
          if (code == 2) want += (v2 * c.blue - v2 * c.red) / 16384;   // green of a blue row
          ASSERT_EQ(out.at(x, y), std::clamp<int64_t>(want, 0, 65535)) << x << "," << y;
        }
    }
}

TEST(DevelopTMC, NearWhiteTakesTheUpperLeftMean) {
  // Phase 0: (5,4) is a green of a red row; its upper-left green is (4,3).
  TestImage img(12, 10, 1, 1000);
  img.at(4, 3) = 1500;
  img.at(5, 4) = 4064;
  img.at(7, 6) = 1200;  // another green: neighbours (6,6) + (8,6) = 8127
  img.at(6, 6) = 4063;
  img.at(8, 6) = 4064;
  img.at(6, 5) = 900;   // upper-left green of (7,6)
  const TestImage out = Correct(img, 0, 1000, 1000);
  EXPECT_EQ(out.at(5, 4), (4064 + 1500) / 2);
  EXPECT_EQ(out.at(7, 6), (1200 + 900) / 2);

  // Lines without a Bayer phase pass; so does everything with weights 0.
  EXPECT_EQ(Correct(img, 6, 1000, 1000).v, img.v);
  ImageSource src(img, RAVE_PIXEL_BAYER, 0);
  RavEISDevelopTMC off;
  ASSERT_EQ(off.SetSource(src.container), 0);
  const RavZRect r(0, 0, 12, 10);
  ASSERT_EQ(off.OpenSequentialRead(&r, nullptr), 0);
  EXPECT_FALSE(off.IsWindowed());
  ASSERT_EQ(off.CloseSequentialRead(), 0);
  RavZCacheManKey key, key2;
  key2.AddInt32(1);
  RavZRect region(10, 10, 20, 20);
  EXPECT_EQ(off.GetCacheManKey(&key, &key2, &region), 0);
  EXPECT_EQ(region, RavZRect(10, 10, 20, 20));
  // One nonzero weight is enough: the region then grows by a pixel on each side.
  off.SetWeights(1, 0);
  EXPECT_EQ(off.GetCacheManKey(&key, &key2, &region), 0);
  EXPECT_EQ(region, RavZRect(9, 9, 21, 21));
  ImageSource rgb(TestImage(4, 4, 3), RAVE_PIXEL_RGB48);
  EXPECT_EQ(off.SetSource(rgb.container), -1);
}
