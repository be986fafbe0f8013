#include <gtest/gtest.h>

#include "RavE/preprocess/RavEISFilterBandNR.h"
#include "RavE/preprocess/RavEISFilterBandNRFirst.h"
#include "RavE/preprocess/RavEISFilterBandNRSecond.h"
#include "preprocess_test_support.h"
#include "support/RavTestDemosaicScene.h"

namespace {

// The trio on a source, set up as a chain builds it.
struct Trio {
  Trio(const TestImage& img, int32_t format, int32_t t, bool first = true) : src(img, format, 0) {
    EXPECT_EQ(a->SetThreshold(t), 0);
    EXPECT_EQ(a->SetSource(src.container), 0);
    EXPECT_EQ(b->SetThreshold(t), 0);
    EXPECT_EQ(b->SetFlags(first, first, !first), 0);
    EXPECT_EQ(b->SetSource(a.container), 0);
    EXPECT_EQ(c.SetFlags(first, first, !first), 0);
    EXPECT_EQ(c.SetSource(b.container), 0);
  }
  ImageSource src;
  Held<RavEISFilterBandNRFirst> a;
  Held<RavEISFilterBandNRSecond> b;
  RavEISFilterBandNR c;
};

}  // namespace

TEST(BandNR, FlatImagesPassBothTrios) {
  for (int32_t channels : {1, 3})
    for (bool first : {true, false}) {
      SCOPED_TRACE(testing::Message() << channels << " " << first);
      const TestImage img(40, 36, channels, 12345);
      Trio trio(img, channels == 1 ? RAVE_PIXEL_BAYER : RAVE_PIXEL_RGB48, 50, first);
      EXPECT_EQ(Pull(trio.c, channels).v, img.v);
    }
}

// Rows offset by less than t: the first trio sets every row, away from the
// edges, to the vertical sigma mean of its colour's rows, which is the same
// in every column.
TEST(BandNR, RowOffsetsBelowTheThresholdGo) {
  RavTestSceneRandom rng(3);
  std::vector<int32_t> offset(100);
  for (int32_t& o : offset) o = rng.range(0, 40);
  const TestImage img = TestImage::Make(80, 100, 1, [&](int32_t, int32_t y, int32_t) { return 8000 + offset[y]; });
  Trio trio(img, RAVE_PIXEL_BAYER, 100);
  const TestImage out = Pull(trio.c, 1);
  for (int32_t y = 32; y < 100 - 32; ++y) {
    int32_t sum = 0;
    for (int32_t k = -16; k <= 16; ++k) sum += 8000 + offset[y + 2 * k];
    for (int32_t x = 0; x < 80; ++x) ASSERT_EQ(out.at(x, y), sum / 33) << x << "," << y;
  }
}

TEST(BandNR, FlagsRadiusAndDivision) {
  // Records of format 4039 given directly: sample 1000, one row term of -1.
  auto records = [](int32_t value) {
    return TestImage::Make(70, 70, 12, [&](int32_t x, int32_t y, int32_t k) {
      if (k < 3) return 1000;
      if (k == 3 + 1 && x == 35 && y == 35) return value & 0xFFFF;  // d1 of green
      return 0;
    });
  };
  struct Case {
    int32_t radius, value, expected;
  } cases[] = {{32, -1, 1000}, {31, -1, 999}, {31, 65, 1001}, {32, -65, 999}};
  for (const Case& c : cases) {
    const TestImage img = records(c.value);
    ImageSource src(img, RAVE_PIXEL_BAND_D48);
    RavEISFilterBandNR stage;
    ASSERT_EQ(stage.SetRadius(c.radius), 0);
    ASSERT_EQ(stage.SetSource(src.container), 0);
    EXPECT_EQ(Pull(stage, 3).at(35, 35, 1), c.expected) << c.radius << " " << c.value;
  }

  // H, V and R together act as H and V.
  const TestImage img = TestImage::Make(50, 44, 3, [](int32_t x, int32_t y, int32_t c) {
    return 20000 + ((x * 7 + y * 13 + c * 5) % 23) * 3 + (y % 3) * 20;
  });
  Trio hv(img, RAVE_PIXEL_RGB48, 60);
  const TestImage expected = Pull(hv.c, 3);
  hv.c.SetFlags(true, true, true);
  EXPECT_EQ(Pull(hv.c, 3).v, expected.v);
  EXPECT_NE(expected.v, img.v);
  hv.c.SetFlags(false, false, false);
  int16_t status = 0;
  PullBytes(hv.c, nullptr, &status);
  EXPECT_EQ(status, -1);

  EXPECT_EQ(hv.c.SetRadius(-1), -1);
  EXPECT_EQ(hv.c.SetRadius(RAVE_BAND_NR_MAX_WIDTH + 1), -1);
  EXPECT_EQ(hv.a->SetHalfWidth(-1), -1);
}

TEST(BandNR, TermsSaturate) {
  // 4036 records: sample, padding, mean (low and high half).
  for (const auto& [sample, mean, d2, d3] : {std::tuple{0, 65535, 32767, 32767}, std::tuple{65535, 0, -32768, -32768}}) {
    const TestImage img = TestImage::Make(10, 70, 4, [&, s = sample, m = mean](int32_t, int32_t, int32_t k) {
      return k == 0 ? s : k == 2 ? m : 0;
    });
    ImageSource src(img, RAVE_PIXEL_BAND_H);
    RavEISFilterBandNRSecond stage;
    stage.SetFlags(true, true, true);
    ASSERT_EQ(stage.SetSource(src.container), 0);
    const std::vector<_RAVEPIXEL4037> out = PullRecords<_RAVEPIXEL4037>(stage);
    ASSERT_FALSE(out.empty());
    EXPECT_EQ(out[5].d[0], 0);
    EXPECT_EQ(out[5].d[1], d2);
    EXPECT_EQ(out[5].d[2], d3);
  }
}
