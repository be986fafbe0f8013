/*
 * Checks a threshold noise filter on Bayer data against a plain model of its nine-sample window.
 * Mosaic builds a raw image, Nine gathers the same-colour samples around a position with Parity
 * handling the borders, and the tests compare their arithmetic with what Pull returns. The phase
 * given to Mosaic, ImageSource and Nine has to be the same, or the model would average other
 * colours than the stage. The remaining cases cover blending, samples and lines that pass through,
 * refused formats and the cache key.
 */
#include "RavE/preprocess/RavEISDevelopNR.h"

#include <gtest/gtest.h>

#include "preprocess_test_support.h"
#include "support/RavTestDemosaicScene.h"

namespace {

// The window's made-up rows and columns repeat the nearest real one of the
// same parity.
int32_t Parity(int32_t v, int32_t n) {
  // Stepping by parity keeps the colour, which clamping to the edge would not: -1 maps to 1 and -2
  // to 0. With n = 23, 23 maps to 21 and 24 to 22. n must be at least 2.
  if (v < 0) return (-v) & 1;
  if (v >= n) return n - 2 + ((v - n) & 1);
  return v;
}

// The nine same-colour samples of (x, y) in phase `phase`.
std::vector<int32_t> Nine(const TestImage& img, int32_t x, int32_t y, int32_t phase) {
  const int32_t code = RavECFACodeAt(x, y, phase);
  // Red and blue repeat every two steps, so their window is a 5 x 5 area sampled at every other
  // position. Green also sits on the diagonals, so its nine samples mix greens of red rows and of
  // blue rows.
  const bool green = code == 1 || code == 2;
  static const int32_t rb[9][2] = {{0, 0}, {-2, 0}, {2, 0}, {-2, -2}, {0, -2}, {2, -2}, {-2, 2}, {0, 2}, {2, 2}};
  static const int32_t g[9][2] = {{0, 0}, {-2, 0}, {2, 0}, {0, -2}, {0, 2}, {-1, -1}, {1, -1}, {-1, 1}, {1, 1}};
  std::vector<int32_t> out;
  // Both tables have the same array type, so the conditional yields an array the loop can walk;
  // tables of different lengths would decay to pointers and not compile.
  for (const auto& d : green ? g : rb)
    out.push_back(img.at(Parity(x + d[0], img.width), Parity(y + d[1], img.height)));
  return out;
}

TestImage Mosaic(int32_t w, int32_t h, int32_t phase, uint64_t seed) {
  const RavTestScene scene = RavTestMakeScene(RavTestSceneKind::Mixed, w, h, seed, 400);
  TestImage img(w, h, 1);
  img.v = RavTestMosaic(scene, phase);
  return img;
}

}  // namespace

TEST(DevelopNR, LargeThresholdGivesTheNineSampleMean) {
  for (int32_t phase = 0; phase < 4; ++phase) {
    // Odd sizes make the last row and column end on the other parity than in an even image.
    const TestImage img = Mosaic(23, 13, phase, 7 + phase);
    ImageSource src(img, RAVE_PIXEL_BAYER, phase);
    RavEISDevelopNR stage;
    // The result is (t * mean + (512 - t) * avg) / 512, so at 512 the avg part has weight 0 and
    // the plain mean is left, whatever the samples differ by.
    stage.SetThreshold(512);
    ASSERT_EQ(stage.SetSource(src.container), 0);
    const TestImage out = Pull(stage, 1);
    for (int32_t y = 0; y < img.height; ++y)
      for (int32_t x = 0; x < img.width; ++x) {
        int32_t sum = 0;
        for (int32_t v : Nine(img, x, y, phase)) sum += v;
        ASSERT_EQ(out.at(x, y), sum / 9) << "phase " << phase << " at " << x << "," << y;
      }
  }
}

// avg takes only samples less than t away from the centre. 4700 is 300 away from 5000: at t = 300
// it is left out and the result is 3157, at 301 it joins, avg drops to 4850 and the result is
// 3089. The lone spike gives 4305.
TEST(DevelopNR, SigmaBlendAndStrictThreshold) {
  struct Case {
    const char* name;
    int32_t t;
    int32_t neighbour;  // value of one red neighbour of the centre (6,4)
    int32_t expected;
  };
  // Flat 1000, centre 5000 (an isolated spike): avg is the spike itself.
  // mean = (5000 + 7 * 1000 + neighbour) / 9.
  const Case cases[] = {
      {"spike", 100, 1000, (100 * ((5000 + 8000) / 9) + 412 * 5000) / 512},
      {"neighbour exactly t away", 300, 4700, (300 * ((5000 + 7000 + 4700) / 9) + 212 * 5000) / 512},
      {"neighbour within t", 301, 4700, (301 * ((5000 + 7000 + 4700) / 9) + 211 * ((5000 + 4700) / 2)) / 512},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TestImage img(14, 10, 1, 1000);
    // Even coordinates are red in phase 0, and the window (4..8, 2..6) stays inside the image, so
    // no border samples enter the sums.
    img.at(6, 4) = 5000;
    img.at(8, 4) = static_cast<uint16_t>(c.neighbour);
    ImageSource src(img, RAVE_PIXEL_BAYER, 0);
    RavEISDevelopNR stage;
    stage.SetThreshold(c.t);
    ASSERT_EQ(stage.SetSource(src.container), 0);
    EXPECT_EQ(Pull(stage, 1).at(6, 4), c.expected);
  }
}

TEST(DevelopNR, DualPixelAndUnpatternedLines) {
  // Format 47: the first sample is filtered, the other two pass.
  TestImage img = TestImage::Make(10, 8, 3, [](int32_t x, int32_t y, int32_t c) { return (x * 31 + y * 7) * (c + 1); });
  ImageSource src(img, RAVE_PIXEL_BAYER_SR, 0);
  RavEISDevelopNR stage;
  stage.SetThreshold(600);
  ASSERT_EQ(stage.SetSource(src.container), 0);
  const TestImage out = Pull(stage, 3);
  bool changed = false;
  for (int32_t y = 0; y < 8; ++y)
    for (int32_t x = 0; x < 10; ++x) {
      EXPECT_EQ(out.at(x, y, 1), img.at(x, y, 1));
      EXPECT_EQ(out.at(x, y, 2), img.at(x, y, 2));
      // One change is enough: on this linear ramp the symmetric window's mean equals its centre,
      // so inner samples stay as they are and differences arise at the borders, where repeated
      // samples break the symmetry.
      changed |= out.at(x, y, 0) != img.at(x, y, 0);
    }
  EXPECT_TRUE(changed);

  // Pattern code 5 (no Bayer phase): lines are copied from the source.
  const TestImage mono = Mosaic(12, 6, 0, 3);
  ImageSource other(mono, RAVE_PIXEL_BAYER, 5);
  RavEISDevelopNR copying;
  copying.SetThreshold(100);
  ASSERT_EQ(copying.SetSource(other.container), 0);
  EXPECT_EQ(Pull(copying, 1).v, mono.v);

  // Other formats are refused.
  ImageSource rgb(TestImage(4, 4, 3), RAVE_PIXEL_RGB48);
  EXPECT_EQ(copying.SetSource(rgb.container), -1);
}

TEST(DevelopNR, CacheKeyOnlyWhenSwitchedOn) {
  ImageSource src(TestImage(8, 8, 1), RAVE_PIXEL_BAYER);
  RavEISDevelopNR stage;
  ASSERT_EQ(stage.SetSource(src.container), 0);
  for (int32_t t : {0, 3}) {
    stage.SetThreshold(t);
    RavZCacheManKey key, key2, plain;
    key2.AddInt32(1);
    plain.AddInt32(6990);
    RavZRect rect(10, 10, 20, 20);
    EXPECT_EQ(stage.GetCacheManKey(&key, &key2, &rect), 0);
    // Switched on, the rectangle grows by 2 on each side, the farthest reach of the nine samples;
    // at threshold 0 it stays as it was.
    EXPECT_EQ(rect, t ? RavZRect(8, 8, 22, 22) : RavZRect(10, 10, 20, 20));
    // Checks both directions: equal keys at threshold 0, different ones at 3.
    EXPECT_EQ(key.GetValue() == plain.GetValue(), t == 0);
  }
}
