/*
 * Tests a two-stage low-pass filter for Bayer images, in which the vertical stage pulls records
 * from the horizontal stage and returns single samples. Flat colour patches must pass unchanged in
 * all four phases, and a single raised green must shrink by an exact integer formula.
 */
#include <gtest/gtest.h>

#include "RavE/preprocess/RavEISDevelopLPFH.h"
#include "RavE/preprocess/RavEISDevelopLPFV.h"
#include "preprocess_test_support.h"

namespace {

// Chains source, horizontal and vertical stage. Members are destroyed in reverse order, so each
// stage goes before the one it reads from.
struct Pair {
  Pair(const TestImage& img, int32_t phase, int32_t strength) : src(img, RAVE_PIXEL_BAYER, phase) {
    EXPECT_EQ(h->SetSource(src.container), 0);
    EXPECT_EQ(v.SetStrength(strength), 0);
    EXPECT_EQ(v.SetSource(h.container), 0);
  }
  ImageSource src;
  Held<RavEISDevelopLPFH> h;
  RavEISDevelopLPFV v;
};

}  // namespace

TEST(DevelopLPF, UniformColourPatchPasses) {
  for (int32_t phase = 0; phase < 4; ++phase) {
    SCOPED_TRACE(phase);
    // Red 3000, greens 2000, blue 1000.
    const TestImage img = TestImage::Make(19, 15, 1, [&](int32_t x, int32_t y, int32_t) {
      // Code 0 is red, 3 is blue, and 1 and 2 are the two greens.
      const int32_t code = RavECFACodeAt(x, y, phase);
      return code == 0 ? 3000 : code == 3 ? 1000 : 2000;
    });
    Pair pair(img, phase, 256);
    const std::vector<_RAVEPIXEL4035> recs = PullRecords<_RAVEPIXEL4035>(*pair.h);
    for (int32_t y = 0; y < 15; ++y)
      for (int32_t x = 0; x < 19; ++x) {
        const _RAVEPIXEL4035& r = recs[static_cast<size_t>(y) * 19 + x];
        const int32_t code = RavECFACodeAt(x, y, phase);
        ASSERT_EQ(r.sample, img.at(x, y));
        ASSERT_EQ(r.green, 2000);
        // At green sites the colour field is 0; at red and blue sites it repeats the sample, while
        // green is filled in from the neighbours.
        ASSERT_EQ(r.colour, code == 1 || code == 2 ? 0 : img.at(x, y));
      }
    EXPECT_EQ(Pull(pair.v, 1).v, img.v);
  }
}

// A single green raised by h keeps (3270 / 4096) x (3270 / 8192) of it,
// both quotients truncated.
TEST(DevelopLPF, GreenSpikeKeepsAThird) {
  for (int32_t h : {4096, 1000}) {
    TestImage img(20, 20, 1, 1000);
    img.at(9, 10) = static_cast<uint16_t>(1000 + h);  // green in phase 0
    Pair pair(img, 0, 256);
    const TestImage out = Pull(pair.v, 1);
    // For h = 1000: 3270 * 1000 / 4096 = 798, then 3270 * 798 / 8192 = 318, so the output is 1318.
    // Merging the two divisions would change the rounding.
    EXPECT_EQ(out.at(9, 10), 1000 + (3270 * (3270 * h / 4096)) / 8192) << h;
    EXPECT_NEAR(out.at(9, 10) - 1000, 0.32 * h, 0.01 * h);
  }
  RavEISDevelopLPFV v;
  // Strength is clamped to 0..256, so the 256 used above is the full effect.
  v.SetStrength(300);
  EXPECT_EQ(v.GetStrength(), 256);
  v.SetStrength(-5);
  EXPECT_EQ(v.GetStrength(), 0);
  // The pair's formats: the horizontal stage takes only Bayer, the
  // vertical one only its records.
  ImageSource rgb(TestImage(4, 4, 3), RAVE_PIXEL_RGB48);
  RavEISDevelopLPFH h;
  EXPECT_EQ(h.SetSource(rgb.container), -1);
  EXPECT_EQ(v.SetSource(rgb.container), -1);
}
