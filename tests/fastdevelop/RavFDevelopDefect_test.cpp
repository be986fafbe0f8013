// The defect stages of the fast development chain: the list stage, the
// calibration-block stage with its line preparation, and calibration.
#include "fastdevelop/RavFDevelopDefect.h"

#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <utility>

#include "support/RavTestFastChain.h"

namespace {

// A raw mosaic with a gentle ramp, each site's value in all three channels.
RavTestFastImage DefRamp(int32_t w, int32_t h) {
  RavTestFastImage img(w, h, 48);
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x)
      for (int c = 0; c < 3; ++c) img.Row16(y)[x * 3 + c] = static_cast<uint16_t>(1000 + 10 * x + 3 * y);
  return img;
}
uint16_t& DefAt(RavTestFastImage& img, int32_t x, int32_t y, int32_t c = 0) { return img.Row16(y)[x * 3 + c]; }
void DefSetAll(RavTestFastImage& img, int32_t x, int32_t y, uint16_t v) {
  for (int c = 0; c < 3; ++c) DefAt(img, x, y, c) = v;
}

std::unique_ptr<_RAVFDEFECTPARAM> DefBlock() {
  auto b = std::make_unique<_RAVFDEFECTPARAM>();
  RavFDevelopDefect().GetDefaultParam(b.get());
  return b;
}
void DefList(_RAVFDEFECTPARAM* b, std::initializer_list<std::array<int32_t, 3>> entries) {
  int32_t n = 0;
  for (const auto& e : entries) {
    for (int k = 0; k < 3; ++k) RavFDefectPut<int32_t>(b, kRavFDefectList + 12 * size_t(n) + 4 * size_t(k), e[k]);
    ++n;
  }
  RavFDefectPut<int32_t>(b, kRavFDefectCount, n);
}

int16_t DefRun(RavTestFastImage& img, const _RAVFDEFECTPARAM* block, RavTestFastImage* out,
               const _RAVFDEFECTEXTRA* extra = nullptr) {
  RavFDevelopDefect stage;
  stage.Init(nullptr);
  img.next = 0;
  if (const int16_t st = stage.OpenEx(&img.info, nullptr, &RavTestFastImage::Read, block, extra); st != 0) return st;
  *out = RavTestFastImage(img.info.width, img.info.height, 48);
  int16_t st = 0;
  for (int32_t y = 0; y < img.info.height && st == 0; ++y) st = stage.GetLine(&img, out->Row(y));
  stage.Close();
  return st;
}

}  // namespace

TEST(RavFDevelopDefect, ClassesByDistanceFromTheLocalMean) {
  const int32_t cases[][2] = {{100, 1}, {120, 1}, {125, 2}, {60, 2}, {150, 2}, {160, 3}, {49, 3}, {INT32_MIN, 3}};
  for (const auto& c : cases) EXPECT_EQ(RavFDefectClass(c[0], 20, 50), c[1]) << c[0];
}

TEST(RavFDevelopDefectRAV, RepairsListedSitesFromUnmarkedNeighbours) {
  RavTestFastImage img = DefRamp(16, 8);
  DefSetAll(img, 10, 4, 9000);  // listed
  DefSetAll(img, 2, 2, 9000);  // listed, its left and right neighbours too
  DefSetAll(img, 0, 2, 9000);
  DefSetAll(img, 4, 2, 9000);
  DefSetAll(img, 0, 4, 7000);  // column 0: columns 0 and 2 only
  RavZPixelDefects list;
  ASSERT_EQ(list.Init(200, 200, 16), 0);
  const std::pair<int32_t, int32_t> marks[] = {{10, 4}, {2, 2}, {0, 2}, {4, 2}, {0, 4}, {100, 4}, {6, 100}};
  for (auto [x, y] : marks) list.Add(x, y);
  list.Sort();
  RavFDevelopDefectRAV stage;
  RavTestFastImage out;
  ASSERT_EQ(RavTestFastRun(img, {{&stage, &list, 48}}, &out), 0);
  // Eight unmarked same-colour neighbours: their mean.
  int32_t sum = 0;
  for (int dy : {-2, 0, 2})
    for (int dx : {-2, 0, 2})
      if (dx || dy) sum += DefAt(img, 10 + dx, 4 + dy);
  EXPECT_EQ(DefAt(out, 10, 4), sum / 8);
  EXPECT_EQ(DefAt(out, 10, 4, 2), sum / 8);
  // (2, 2): its own line is marked, and (0, 4); five neighbours remain.
  sum = 0;
  for (int dy : {-2, 2})
    for (int dx : {-2, 0, 2})
      if (dx != -2 || dy != 2) sum += DefAt(img, 2 + dx, 2 + dy);
  EXPECT_EQ(DefAt(out, 2, 2), sum / 5);
  // Column 0: columns -2 and 0 are the same pixel (row 2 is marked there).
  EXPECT_EQ(DefAt(out, 0, 4), (DefAt(img, 2, 4) + 2 * DefAt(img, 0, 6) + DefAt(img, 2, 6)) / 4);
  // Entries outside the stream mark nothing; other pixels pass.
  EXPECT_EQ(DefAt(out, 12, 4), DefAt(img, 12, 4));
  EXPECT_EQ(DefAt(out, 6, 6), DefAt(img, 6, 6));
  EXPECT_EQ(stage.Open(&img.info, nullptr, &RavTestFastImage::Read, nullptr), -1);
}

TEST(RavFDevelopDefectRAV, LongListRowOnANarrowStreamIsRepairedWhereItCrossesTheStream) {
  // 10000 listed columns in row 5 of a 100-pixel stream at origin 40: the
  // column buffer must hold the whole row, or the row goes unrepaired.
  RavTestFastImage img = DefRamp(100, 10);
  img.info.x = 40;
  for (int32_t x = 0; x < 100; ++x) DefSetAll(img, x, 5, 60000);
  RavZPixelDefects list;
  ASSERT_EQ(list.Init(20000, 20, 10000), 0);
  for (int32_t x = 0; x < 10000; ++x) ASSERT_EQ(list.Add(x, 5), 0);
  list.Sort();
  RavFDevelopDefectRAV stage;
  RavTestFastImage out;
  ASSERT_EQ(RavTestFastRun(img, {{&stage, &list, 48}}, &out), 0);
  for (int32_t x = 0; x < 100; ++x) EXPECT_LT(DefAt(out, x, 5), 5000) << x;
  EXPECT_EQ(DefAt(out, 50, 5), (DefAt(img, 48, 3) + DefAt(img, 50, 3) + DefAt(img, 52, 3) + DefAt(img, 48, 7) +
                                DefAt(img, 50, 7) + DefAt(img, 52, 7)) /
                                   6);
}

TEST(RavFDevelopDefect, ClassedPixelsAreRepairedByClassAndTest) {
  auto block = DefBlock();
  RavFDefectPut<int32_t>(block.get(), kRavFDefectB1, 0);
  RavFDefectPut<int32_t>(block.get(), kRavFDefectB2, 0);
  RavFDefectPut<int32_t>(block.get(), kRavFDefectL2, 20);
  RavFDefectPut<int32_t>(block.get(), kRavFDefectL3, 50);
  RavTestFastImage img = DefRamp(24, 8);
  // Row 2: a class-1 pixel at column 2 (flatness holds near the ends), and a
  // class-1 pixel at 12 beside a step (flatness fails: kept).
  DefSetAll(img, 2, 2, 5000);
  for (int32_t x = 13; x < 24; ++x) DefSetAll(img, x, 2, 4000);
  DefSetAll(img, 12, 2, 2000);
  // Row 4: a class-3 pixel whose eight neighbours all carry classes takes
  // the first unclassed pixels further along its line.
  DefSetAll(img, 8, 4, 9000);
  DefList(block.get(), {{2, 2, 110}, {12, 2, 100}, {6, 2, 100}, {8, 2, 100}, {10, 2, 100}, {6, 4, 100},
                        {8, 4, 200}, {10, 4, 100}, {6, 6, 100}, {8, 6, 100}, {10, 6, 100}});
  RavTestFastImage out;
  ASSERT_EQ(DefRun(img, block.get(), &out), 0);
  EXPECT_NE(DefAt(out, 2, 2), 5000);
  EXPECT_EQ(DefAt(out, 12, 2), 2000);
  EXPECT_EQ(DefAt(out, 8, 4), (DefAt(img, 4, 4) + DefAt(img, 12, 4)) / 2);
  // Without any unclassed pixel on its line the pixel is kept.
  RavTestFastImage narrow = DefRamp(6, 6);
  DefSetAll(narrow, 2, 2, 9000);
  DefList(block.get(), {{0, 0, 100}, {2, 0, 100}, {4, 0, 100}, {0, 2, 100}, {2, 2, 200}, {4, 2, 100},
                        {0, 4, 100}, {2, 4, 100}, {4, 4, 100}});
  ASSERT_EQ(DefRun(narrow, block.get(), &out), 0);
  EXPECT_EQ(DefAt(out, 2, 2), 9000);
}

TEST(RavFDevelopDefect, OpenRefusesLimitsTheTablesCannotHold) {
  auto block = DefBlock();
  RavFDefectPut<int32_t>(block.get(), kRavFDefectB1, 10);
  RavFDefectPut<int32_t>(block.get(), kRavFDefectB2, 20);
  RavFDevelopDefect stage;
  _RAVFIMAGEINFO info{};
  info.pixelFormat = 48;
  info.width = 3072;
  info.height = 2048;
  EXPECT_EQ(stage.OpenEx(&info, nullptr, &RavTestFastImage::Read, block.get(), nullptr), 0);
  stage.Close();
  info.width = 3073;
  EXPECT_EQ(stage.OpenEx(&info, nullptr, &RavTestFastImage::Read, block.get(), nullptr), -1);
  info.width = 100;
  info.height = 2049;
  EXPECT_EQ(stage.OpenEx(&info, nullptr, &RavTestFastImage::Read, block.get(), nullptr), -1);
  info.height = 10;
  info.width = 15;  // B2 beyond the line
  EXPECT_EQ(stage.OpenEx(&info, nullptr, &RavTestFastImage::Read, block.get(), nullptr), -1);
  info.width = 100;
  RavFDefectPut<int32_t>(block.get(), kRavFDefectCount, 27001);
  EXPECT_EQ(stage.OpenEx(&info, nullptr, &RavTestFastImage::Read, block.get(), nullptr), -1);
  EXPECT_EQ(stage.Open(&info, nullptr, &RavTestFastImage::Read, nullptr), -1);
  info.unsupportedLayout = 1;
  info.pixelFormat = 64;
  EXPECT_EQ(stage.OpenEx(&info, nullptr, &RavTestFastImage::Read, block.get(), nullptr), RAVF_ERR_LAYOUT);
}

TEST(RavFDevelopDefect, LinePreparationCorrections) {
  auto block = DefBlock();
  void* b = block.get();
  RavFDefectPut<int32_t>(b, kRavFDefectB1, 4);
  RavFDefectPut<int32_t>(b, kRavFDefectB2, 8);
  RavTestFastImage img = DefRamp(12, 4);
  RavTestFastImage out;
  // Segment gains: columns from B1 times gain 1, from B2 times gain 2.
  RavFDefectPut<int32_t>(b, kRavFDefectGain1, 8192);
  RavFDefectPut<int32_t>(b, kRavFDefectGain2, 2048);
  ASSERT_EQ(DefRun(img, block.get(), &out), 0);
  EXPECT_EQ(DefAt(out, 3, 1), DefAt(img, 3, 1));
  EXPECT_EQ(DefAt(out, 5, 1), 2 * DefAt(img, 5, 1));
  EXPECT_EQ(DefAt(out, 9, 1), DefAt(img, 9, 1) / 2);

  // Full correction: per-pixel gain, then the dark offset.  A dark model
  // whose levels are 0 or equal has no offset (no division by zero).
  RavFDefectPut<int32_t>(b, kRavFDefectGain1, 4096);
  RavFDefectPut<int32_t>(b, kRavFDefectGain2, 4096);
  RavFDefectPut<uint8_t>(b, kRavFDefectCorrectionSwitch, 1);
  const size_t rec = kRavFDefectPixels + 14 * (3072 * size_t(1) + 5);
  RavFDefectPut<uint16_t>(b, rec, 8192);       // gain 2 at (5, 1)
  RavFDefectPut<uint16_t>(b, rec + 2, 300);    // w of model 0
  RavFDefectPut<uint8_t>(b, kRavFDefectDarkSwitchA, 1);
  RavFDefectPut<uint8_t>(b, kRavFDefectDarkSwitchB, 1);
  _RAVFDEFECTEXTRA extra{};
  extra.bytes[kRavFDefectExtraLevelIndex] = 5;
  RavFDefectPut<double>(extra.bytes, kRavFDefectExtraLevelValue, 16.0);
  ASSERT_EQ(DefRun(img, block.get(), &out, &extra), 0);  // C = C2 = 0
  EXPECT_EQ(DefAt(out, 5, 1), 2 * DefAt(img, 5, 1));
  EXPECT_EQ(DefAt(out, 6, 1), DefAt(img, 6, 1));
  RavFDefectPut<double>(b, kRavFDefectDarkLevelValue, 32.0);  // C: V <= C gives V x w / C
  ASSERT_EQ(DefRun(img, block.get(), &out, &extra), 0);
  EXPECT_EQ(DefAt(out, 5, 1), 2 * DefAt(img, 5, 1) - 150);
  RavFDefectPut<double>(b, kRavFDefectDarkLevelValue, 8.0);  // V > C with C = C2
  RavFDefectPut<double>(b, kRavFDefectDarkLevelValue + 16, 8.0);
  ASSERT_EQ(DefRun(img, block.get(), &out, &extra), 0);
  EXPECT_EQ(DefAt(out, 5, 1), 2 * DefAt(img, 5, 1));
  RavFDefectPut<uint16_t>(b, rec + 2, 65535);  // an offset beyond the sample gives 0
  RavFDefectPut<double>(b, kRavFDefectDarkLevelValue + 16, 7.0);
  ASSERT_EQ(DefRun(img, block.get(), &out, &extra), 0);
  EXPECT_EQ(DefAt(out, 5, 1), 0);

  // Seams: near a boundary the sample follows the seam curve.
  RavFDefectPut<uint8_t>(b, kRavFDefectDarkSwitchA, 0);
  RavFDefectPut<uint8_t>(b, kRavFDefectSeamSwitchA, 1);
  RavFDefectPut<uint8_t>(b, kRavFDefectSeamSwitchB, 1);
  RavFDefectPut<uint8_t>(b, kRavFDefectSeamLevels, 5);  // P = S: level gain 4096
  const int32_t row = 2, col = 8;                       // B2 itself: mean of segments 1 and 2
  const int32_t k = 3;                                  // red site
  for (int32_t seg : {1, 2})
    for (int32_t j = 0; j < 3; ++j)
      RavFDefectPut<int32_t>(b, kRavFDefectSeamParams + 48 * size_t(seg) + 12 * k + 4 * size_t(j),
                             seg == 1 ? 500 : 700);
  const size_t seam = kRavFDefectSeamCurves + 12 * (7 * size_t(row) + 3) + 6;
  RavFDefectPut<uint16_t>(b, seam, 2000);
  RavFDefectPut<uint16_t>(b, seam + 2, 3000);
  RavFDefectPut<uint16_t>(b, seam + 4, 4000);
  ASSERT_EQ(DefRun(img, block.get(), &out, &extra), 0);
  EXPECT_EQ(DefAt(out, col, row), 600 * DefAt(img, col, row) / 2000);  // h <= t1: q1 x / t1
}

TEST(RavFDevelopDefect, CalibrationFindsPlantedDefectsOnAFlatField) {
  constexpr int32_t w = 48, h = 16;
  RavTestFastImage img(w, h, 48);
  const uint16_t level[4] = {1500, 2000, 2000, 1000};  // by colour code: blue, green, green, red
  auto colour = [](int32_t y, int32_t x) {
    constexpr int32_t kCodes[4] = {3, 1, 2, 0};
    return kCodes[(y % 2) * 2 + x % 2];
  };
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x) DefSetAll(img, x, y, level[colour(y, x)]);
  DefSetAll(img, 5, 9, 3000);    // blue site
  DefSetAll(img, 20, 10, 500);   // red site
  DefSetAll(img, 40, 11, 3000);  // green site
  auto block = DefBlock();
  void* b = block.get();
  RavFDefectPut<int32_t>(b, kRavFDefectB1, 16);
  RavFDefectPut<int32_t>(b, kRavFDefectB2, 32);
  RavFDefectPut<int32_t>(b, kRavFDefectAreaX0, 0);
  RavFDefectPut<int32_t>(b, kRavFDefectAreaY0, 0);
  RavFDefectPut<int32_t>(b, kRavFDefectAreaX1, w);
  RavFDefectPut<int32_t>(b, kRavFDefectAreaY1, h);
  const int32_t rects[12] = {0, 0, 16, 8, 18, 0, 32, 8, 34, 0, 48, 8};
  for (int k = 0; k < 12; ++k) RavFDefectPut<int32_t>(b, kRavFDefectRects + 4 * size_t(k), rects[k]);
  RavFDevelopDefect stage;
  img.next = 0;
  ASSERT_EQ(stage.Calibrate(&img.info, &RavTestFastImage::Read, &img, block.get(), 0, nullptr), 0);
  EXPECT_EQ(RavFDefectGet<int32_t>(b, kRavFDefectMeans + 4 * 3), 1000);  // segment 0, red
  img.next = 0;
  ASSERT_EQ(stage.Calibrate(&img.info, &RavTestFastImage::Read, &img, block.get(), 1, nullptr), 0);
  ASSERT_EQ(RavFDefectGet<int32_t>(b, kRavFDefectCount), 3);
  const int32_t expect[3][2] = {{5, 9}, {20, 10}, {40, 11}};
  for (int e = 0; e < 3; ++e) {
    EXPECT_EQ(RavFDefectGet<int32_t>(b, kRavFDefectList + 12 * size_t(e)), expect[e][0]);
    EXPECT_EQ(RavFDefectGet<int32_t>(b, kRavFDefectList + 12 * size_t(e) + 4), expect[e][1]);
  }
  EXPECT_EQ(RavFDefectGet<int32_t>(b, kRavFDefectGain1), 4096);
  EXPECT_EQ(RavFDefectGet<int32_t>(b, kRavFDefectGain2), 4096);
  // Modes 0 and 1 read up to the end row only; mode 12 reads nothing.
  RavFDefectPut<int32_t>(b, kRavFDefectAreaY1, 12);
  img.next = 0;
  ASSERT_EQ(stage.Calibrate(&img.info, &RavTestFastImage::Read, &img, block.get(), 1, nullptr), 0);
  EXPECT_EQ(img.next, 12);
  img.next = 0;
  EXPECT_EQ(stage.Calibrate(&img.info, &RavTestFastImage::Read, &img, block.get(), 12, nullptr), 0);
  EXPECT_EQ(img.next, 0);
  // A black field: every mean is 0, nothing is listed, the gains stay.
  RavTestFastImage black(w, h, 48);
  RavFDefectPut<int32_t>(b, kRavFDefectGain1, 5000);
  for (int mode : {0, 1}) {
    black.next = 0;
    ASSERT_EQ(stage.Calibrate(&black.info, &RavTestFastImage::Read, &black, block.get(), mode, nullptr), 0);
  }
  EXPECT_EQ(RavFDefectGet<int32_t>(b, kRavFDefectCount), 0);
  EXPECT_EQ(RavFDefectGet<int32_t>(b, kRavFDefectGain1), 5000);
}

TEST(RavFDevelopDefect, CalibrationOfGainsDarkAndSeamExposures) {
  RavTestFastImage img(8, 4, 48);
  for (int32_t y = 0; y < 4; ++y)
    for (int32_t x = 0; x < 8; ++x) DefSetAll(img, x, y, static_cast<uint16_t>(x == 3 ? 0 : 100 + x));
  auto block = DefBlock();
  void* b = block.get();
  RavFDefectPut<int32_t>(b, kRavFDefectB1, 2);
  RavFDefectPut<int32_t>(b, kRavFDefectB2, 5);
  RavFDevelopDefect stage;
  img.next = 0;
  ASSERT_EQ(stage.Calibrate(&img.info, &RavTestFastImage::Read, &img, block.get(), 2, nullptr), 0);
  EXPECT_EQ(RavFDefectGet<uint8_t>(b, kRavFDefectCorrectionSwitch), 1);
  EXPECT_EQ(RavFDefectGet<uint16_t>(b, kRavFDefectPixels), 215 * 4096 / 100);      // red target
  EXPECT_EQ(RavFDefectGet<uint16_t>(b, kRavFDefectPixels + 14 * 3), 65535);        // value 0
  img.next = 0;
  ASSERT_EQ(stage.Calibrate(&img.info, &RavTestFastImage::Read, &img, block.get(), 6, nullptr), 0);
  EXPECT_EQ(RavFDefectGet<uint16_t>(b, kRavFDefectPixels + 14 * (3072 + 1) + 8), 101);  // p of model 1
  EXPECT_EQ(RavFDefectGet<uint8_t>(b, kRavFDefectDarkLevelIndex[3]), 10);
  EXPECT_EQ(RavFDefectGet<double>(b, kRavFDefectDarkLevelValue + 16 * 3), 32.0);
  EXPECT_EQ(RavFDefectGet<uint8_t>(b, kRavFDefectDarkSwitchB), 1);
  _RAVFDEFECTEXTRA extra{};
  extra.bytes[kRavFDefectExtraLevelIndex] = 7;
  img.next = 0;
  ASSERT_EQ(stage.Calibrate(&img.info, &RavTestFastImage::Read, &img, block.get(), 10, &extra), 0);
  EXPECT_EQ(RavFDefectGet<uint8_t>(b, kRavFDefectSeamLevels + 1), 7);
  // Row 2, B1 - 2 = column 0, knot 1 of boundary B1.
  EXPECT_EQ(RavFDefectGet<uint16_t>(b, kRavFDefectSeamCurves + 12 * (7 * 2 + 1) + 2), 100);
  // A failing read stops with its status.
  RavTestFastImage cut(8, 2, 48);
  _RAVFIMAGEINFO tall = cut.info;
  tall.height = 4;
  cut.next = 0;
  EXPECT_EQ(stage.Calibrate(&tall, &RavTestFastImage::Read, &cut, block.get(), 2, nullptr), -99);
}
