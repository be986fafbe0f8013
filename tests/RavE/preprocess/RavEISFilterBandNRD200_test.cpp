/*
 * Checks the column noise filter from both ends. The first test chains the preprocess stage into
 * RavEISFilterBandNRD200 and compares whole images, with one offset column in Bayer or RGB data.
 * The second calls the static Measure on five samples at a time to pin down how value and weight
 * react to activity and to the limits E and S.
 */
#include <gtest/gtest.h>

#include "RavE/preprocess/RavEISFilterBandNRD200.h"
#include "RavE/preprocess/RavEISFilterBandNRD200Preprocess.h"
#include "preprocess_test_support.h"

// A column lower by d in a flat area is raised by 88 x 2d / 256, and its
// same-colour neighbours two columns (pixels) away are lowered by
// 88 x d / 256; everything else stays.
TEST(BandNRD200, ColumnOffsetsAreEvenedOut) {
  const int32_t d = 100, x0 = 20;
  for (int32_t channels : {1, 3}) {
    SCOPED_TRACE(channels);
    // In RGB only channel 1 is offset, so the full comparison also proves that the other channels
    // stay untouched.
    const TestImage img = TestImage::Make(41, 40, channels, [&](int32_t x, int32_t, int32_t c) {
      return 10000 - (x == x0 && (channels == 1 || c == 1) ? d : 0);
    });
    ImageSource src(img, channels == 1 ? RAVE_PIXEL_BAYER : RAVE_PIXEL_RGB48);
    Held<RavEISFilterBandNRD200Preprocess> pre;
    ASSERT_EQ(pre->SetParam(0.005, 0.01), 0);
    ASSERT_EQ(pre->SetSource(src.container), 0);
    RavEISFilterBandNRD200 stage;
    ASSERT_EQ(stage.SetSource(pre.container), 0);
    const TestImage out = Pull(stage, channels);
    EXPECT_EQ(pre->GetE(), 983);  // 65535 x 0.015, rounded
    EXPECT_EQ(pre->GetS(), 655);
    TestImage expected = img;
    const int32_t c = channels == 1 ? 0 : 1;
    for (int32_t y = 0; y < 40; ++y) {
      // 88 x 200 / 256 truncates to 68, giving 9968; the neighbours lose 34 and end at 9966.
      expected.at(x0, y, c) = static_cast<uint16_t>(10000 - d + 88 * 2 * d / 256);
      expected.at(x0 - 2, y, c) = expected.at(x0 + 2, y, c) = static_cast<uint16_t>(10000 - 88 * d / 256);
    }
    EXPECT_EQ(out.v, expected.v);
  }
}

TEST(BandNRD200, MeasurementWeights) {
  // Value over weight is the measured offset: 1440 / 240 = 6 in "active". In "soft clip" the raw
  // 400 x 88 / 256 = 137 lies between S and 2S, so the offset is held at S (189000 / 1890 = 100)
  // while the weight falls.
  struct Case {
    const char* name;
    int32_t v[5];  // v[-2] .. v[2]
    int64_t e, s;
    int32_t value, weight;
  } cases[] = {
      {"calm", {10, 10, 10, 10, 10}, 100, 50, 0, 300},
      {"active", {10, 10, 0, 10, 150}, 100, 50, (400 - 160) * (20 * 88 / 256), 400 - 160},
      {"edge", {0, 0, 0, 0, 400}, 100, 50, 0, 0},
      {"beyond 2S", {0, 500, 0, 500, 0}, 1000, 100, 0, 0},
      {"soft clip", {0, 200, 0, 200, 0}, 1000, 100, (200 - 137) * 3000, (200 - 137) * 3000 / 100},
      {"soft clip below", {400, 200, 400, 200, 400}, 1000, 100, -(200 - 137) * 3000, (200 - 137) * 3000 / 100},
      {"huge weight", {0, 0, 0, 0, 0}, int64_t{1} << 40, 10, 0, INT32_MAX},
  };
  for (const Case& c : cases) {
    // Starting at -1 exposes an output left unwritten, as several cases expect 0.
    int32_t value = -1, weight = -1;
    RavEISFilterBandNRD200Preprocess::Measure(c.v + 2, c.e, c.s, &value, &weight);
    EXPECT_EQ(value, c.value) << c.name;
    EXPECT_EQ(weight, c.weight) << c.name;
  }
}
