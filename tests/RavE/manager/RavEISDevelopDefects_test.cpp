#include "RavE/preprocess/RavEISDevelopDefects.h"

#include <gtest/gtest.h>

#include "RavE/inputs/RavEISInputBayerKVR.h"
#include "RavE/pipeline/RavEEngineServices.h"
#include "RavE/pipeline/RavEImageInfo.h"
#include "RavE/pipeline/RavERawInfo.h"
#include "RavE/manager/develop_test_support.h"
#include "RavE/preprocess/preprocess_test_support.h"
#include "support/kvr_builder.h"

// The tiled-buffer host and the prototype image information the inputs need,
// for this suite only (other suites of this program start the host
// themselves).
class DevelopDefects : public DevelopHostTest {};

namespace {

RavZPixelDefects List(int32_t w, int32_t h, std::initializer_list<RavZPoint> points) {
  RavZPixelDefects d;
  EXPECT_EQ(d.Init(w - 1, h - 1, 64), 0);
  for (const RavZPoint& p : points) EXPECT_EQ(d.AddPoint(p), 0);
  EXPECT_EQ(d.Sort(), 0);
  return d;
}

uint16_t Ramp(int32_t x, int32_t y, int32_t) { return static_cast<uint16_t>(1000 + 13 * x + 71 * y); }

}  // namespace

TEST_F(DevelopDefects, EmptyListAndNoDetectionPassUnchanged) {
  const TestImage img = TestImage::Make(11, 7, 1, Ramp);
  ImageSource src(img, RAVE_PIXEL_BAYER);
  RavEISDevelopDefects stage;
  ASSERT_EQ(stage.SetSource(src.container), 0);
  const RavZRect r(0, 0, 11, 7);
  ASSERT_EQ(stage.OpenSequentialRead(&r, nullptr), 0);
  EXPECT_FALSE(stage.IsWindowed());
  EXPECT_EQ(stage.GetMarginX(), 0);
  ASSERT_EQ(stage.CloseSequentialRead(), 0);
  EXPECT_EQ(Pull(stage, 1).v, img.v);
  // The key: class id and settings, region widened by 2.
  RavZCacheManKey key, key2;
  key2.AddInt32(1);
  RavZRect region(10, 10, 20, 20);
  EXPECT_EQ(stage.GetCacheManKey(&key, &key2, &region), 0);
  EXPECT_EQ(region, RavZRect(8, 8, 22, 22));
}

TEST_F(DevelopDefects, ListedSamplesTakeTheirNeighboursMean) {
  TestImage img = TestImage::Make(12, 8, 1, Ramp);
  img.at(0, 0) = 60000;  // corner: the made-up columns repeat it
  img.at(5, 3) = 0;
  ImageSource src(img, RAVE_PIXEL_BAYER);
  RavEISDevelopDefects stage;
  RavZPixelDefects list = List(12, 8, {{0, 0}, {5, 3}});
  stage.SetDefects(&list);
  EXPECT_FALSE(stage.GetUseSourceDefects());
  ASSERT_EQ(stage.SetSource(src.container), 0);
  const TestImage out = Pull(stage, 1);
  // Corner: (2,0), (0,2), (2,2) inside the image, then (4,0).
  EXPECT_EQ(out.at(0, 0), (Ramp(2, 0, 0) + Ramp(0, 2, 0) + Ramp(2, 2, 0) + Ramp(4, 0, 0)) / 4);
  // A ramp is its own neighbour mean.
  EXPECT_EQ(out.at(5, 3), Ramp(5, 3, 0));
  TestImage expected = img;
  expected.at(0, 0) = out.at(0, 0);
  expected.at(5, 3) = out.at(5, 3);
  EXPECT_EQ(out.v, expected.v);
  // A sub-rectangle repairs the same sample from the same window.
  const RavZRect sub(3, 2, 9, 5);
  EXPECT_EQ(Pull(stage, 1, &sub).at(2, 1), Ramp(5, 3, 0));
}

// Detection: a lone hot sample is clamped to hi + m; with mode 12, two hot
// greens next to each other each ignore the largest green neighbour.
TEST_F(DevelopDefects, DetectionClampsOutliers) {
  struct Case {
    const char* name;
    int32_t mode;
    double bright;
    int32_t bayer;
    std::vector<RavZPoint> hot;
    int32_t expected;  // at the first hot sample; -1: unchanged
  };
  // Flat 1000 with the neighbours of (6,4) slightly spread: hi = 1040.
  auto base = [](int32_t x, int32_t y, int32_t) {
    if (x == 8 && y == 4) return 1040;
    if (x == 4 && y == 4) return 980;
    return 1000;
  };
  const Case cases[] = {
      // m = (1040 - 980) * 128 / 256 = 30.
      {"lone red", 11, 0.5, 0, {{6, 4}}, 1040 + 30},
      {"no bright limit", 11, -1, 0, {{6, 4}}, -1},
      {"below the limit", 11, 0.99, 0, {{6, 4}}, -1},
      {"pattern 5: no detection", 11, 0.5, 5, {{6, 4}}, -1},
      // Greens (7,4) and (6,5) in phase 0: each is the other's largest
      // neighbour; the second largest is 1000 (m = 0 on a flat field).
      {"two greens, mode 12", 12, 0.5, 0, {{7, 4}, {6, 5}}, 1000},
      {"two greens, mode 11", 11, 0.5, 0, {{7, 4}, {6, 5}}, 60000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TestImage img = TestImage::Make(14, 10, 1, base);
    for (const RavZPoint& p : c.hot) img.at(p.x, p.y) = 60000;
    if (c.hot.size() > 1) img.at(8, 4) = 1000;  // a flat field around the pair
    ImageSource src(img, RAVE_PIXEL_BAYER, c.bayer, 65535);
    RavEISDevelopDefects stage;
    stage.SetDetection(c.mode, -1, c.bright, 0.5);
    ASSERT_EQ(stage.SetSource(src.container), 0);
    const TestImage out = Pull(stage, 1);
    const RavZPoint p = c.hot[0];
    EXPECT_EQ(out.at(p.x, p.y), c.expected < 0 ? 60000 : c.expected);
    if (c.hot.size() > 1) {
      EXPECT_EQ(out.at(c.hot[1].x, c.hot[1].y), out.at(p.x, p.y));
    }
    // Everything else passes.
    TestImage rest = out;
    for (const RavZPoint& h : c.hot) rest.at(h.x, h.y) = img.at(h.x, h.y);
    EXPECT_EQ(rest.v, img.v);
  }
}

TEST_F(DevelopDefects, SettersAndSourceList) {
  RavEISDevelopDefects stage;
  stage.SetDetection(22, -1, -1, 0.5);
  EXPECT_EQ(stage.GetDetectionMode(), 0);  // both ratios negative
  stage.SetDetection(22, 0.1, -1, 1e12);
  EXPECT_EQ(stage.GetDetectionMode(), 22);
  EXPECT_EQ(stage.GetStrengthFixed(), 32767);
  stage.SetDetection(22, 0.1, -1, -3);
  EXPECT_EQ(stage.GetStrengthFixed(), 0);

  // The list of the source's raw information, when it marks it valid.
  const TestImage img = TestImage::Make(12, 8, 1, Ramp);
  ImageSource src(img, RAVE_PIXEL_BAYER);
  RavEImageInfo info;
  RavERawInfo raw;
  RavZPixelDefects list = List(12, 8, {{4, 4}});
  raw.m_defects.SetDefects(&list);
  ASSERT_EQ(info.SetRawInfo(&raw), 0);
  ASSERT_EQ(src->SetImageInfo(&info), 0);
  RavEISDevelopDefects taking;
  ASSERT_EQ(taking.SetSource(src.container), 0);
  EXPECT_EQ(taking.GetDefects().GetCount(), 1);
  EXPECT_TRUE(taking.GetUseSourceDefects());
  RavEISDevelopDefects keeping;
  keeping.SetDefects(nullptr);
  ASSERT_EQ(keeping.SetSource(src.container), 0);
  EXPECT_EQ(keeping.GetDefects().GetCount(), 0);

  // Sources of other formats are refused when opened.
  ImageSource rgba(TestImage(4, 4, 4), RAVE_PIXEL_RGBA64);
  RavEISDevelopDefects refusing;
  ASSERT_EQ(refusing.SetSource(rgba.container), 0);
  const RavZRect r(0, 0, 4, 4);
  EXPECT_EQ(refusing.OpenSequentialRead(&r, nullptr), -1);
  EXPECT_EQ(refusing.CloseSequentialRead(), -1);
}

TEST_F(DevelopDefects, ThreeChannelLinesGetRepairsOnly) {
  TestImage img = TestImage::Make(9, 6, 3, [](int32_t x, int32_t y, int32_t c) { return 100 * c + 10 * x + y; });
  img.at(4, 2, 1) = 60000;  // listed
  img.at(6, 4, 0) = 60000;  // not listed: stays, whatever the detection
  ImageSource src(img, RAVE_PIXEL_RGB48);
  RavEISDevelopDefects stage;
  RavZPixelDefects list = List(9, 6, {{4, 2}});
  stage.SetDefects(&list);
  stage.SetDetection(11, 0, 0, 0.5);
  ASSERT_EQ(stage.SetSource(src.container), 0);
  const TestImage out = Pull(stage, 3);
  EXPECT_EQ(out.at(4, 2, 1), 100 + 40 + 2);
  EXPECT_EQ(out.at(4, 2, 0), 40 + 2);
  EXPECT_EQ(out.at(6, 4, 0), 60000);
}

// The maker's file end to end: hot samples planted at the two positions its
// note lists are replaced by their neighbours' mean.
TEST_F(DevelopDefects, KvrFileListsItsDefects) {
  KvrBuilder builder;
  builder.SetSample(10, 4, 4095);
  builder.SetSample(20, 8, 0);
  const std::vector<uint8_t> bytes = builder.Build();
  RavZStorageMemBrowse storage(bytes.data(), static_cast<LONG>(bytes.size()));
  Held<RavEISInputBayerKVR> input;
  ASSERT_EQ(input->OpenInternalProfiled(&storage, -2), 0);
  const TestImage raw = Pull(*input, 1);
  ASSERT_EQ(raw.width, 64);
  ASSERT_TRUE(input->GetImageInfo()->GetRawInfo()->m_defects.m_valid);

  RavEISDevelopDefects stage;
  ASSERT_EQ(stage.SetSource(input.container), 0);
  ASSERT_EQ(stage.GetDefects().GetCount(), 2);
  const TestImage out = Pull(stage, 1);
  for (const RavZPoint p : {RavZPoint(10, 4), RavZPoint(20, 8)}) {
    int32_t sum = 0;
    for (int32_t dy = -2; dy <= 2; dy += 2)
      for (int32_t dx = -2; dx <= 2; dx += 2)
        if (dx || dy) sum += raw.at(p.x + dx, p.y + dy);
    EXPECT_EQ(out.at(p.x, p.y), sum / 8) << p.x;
    EXPECT_NE(out.at(p.x, p.y), raw.at(p.x, p.y));
  }
  TestImage rest = out;
  rest.at(10, 4) = raw.at(10, 4);
  rest.at(20, 8) = raw.at(20, 8);
  EXPECT_EQ(rest.v, raw.v);
}
