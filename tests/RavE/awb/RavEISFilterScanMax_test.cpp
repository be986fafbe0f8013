#include "RavE/awb/RavEISFilterScanMax.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "support/RavTestMemorySource.h"

namespace {

// A smooth Bayer field below 3000 per colour.
std::vector<uint16_t> BayerField(int32_t w, int32_t h) {
  std::vector<uint16_t> rows(static_cast<size_t>(w) * h);
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x) {
      const int site = ((y & 1) << 1) | (x & 1);
      rows[static_cast<size_t>(y) * w + x] = static_cast<uint16_t>(1000 + site * 400 + (x + y) % 5);
    }
  return rows;
}

struct ScanMaxChain {
  ScanMaxChain(int32_t format, int32_t bpp, int32_t w, int32_t h, const std::vector<uint16_t>& rows,
               RavEScanMaxCacheMan* cache)
      : source(new RavTestMemorySource(format, bpp, w, h, rows.data(), h)), stage(new RavEISFilterScanMax) {
    source->SetWhite(4095, 4095, 4095);
    source->SetBayer(0);
    RavZObjContainer<RavEImageServer> held(source.GetObject());
    stage->SetSource(held);
    stage->SetCacheManager(cache);
  }
  // Reads the whole image through the stage; the largest sample delivered.
  uint16_t Read() {
    RavZRect r;
    stage->GetImageRect(&r);
    EXPECT_EQ(stage->OpenSequentialRead(&r, nullptr), 0);
    std::vector<uint16_t> line(static_cast<size_t>(r.Width()) * (source->GetBytesPerPixel() / 2));
    uint16_t top = 0;
    for (int32_t y = r.top; y < r.bottom; ++y) {
      EXPECT_EQ(stage->GetLine(line.data()), 0);
      for (uint16_t v : line) top = std::max(top, v);
    }
    EXPECT_EQ(stage->CloseSequentialRead(), 0);
    return top;
  }
  RavZObjContainer<RavTestMemorySource> source;
  RavZObjContainer<RavEISFilterScanMax> stage;
};

TEST(RavEISFilterScanMax, RobustBayerMaximaAreSharedByKey) {
  RavEScanMaxCacheMan cache;
  std::vector<uint16_t> rows = BayerField(64, 32);
  rows[10 * 64 + 20] = 60000;  // one hot red pixel
  ScanMaxChain first(17, 2, 64, 32, rows, &cache);
  EXPECT_EQ(first.stage->GetClassID(), 3830);
  EXPECT_EQ(RavEAsISFilterScanMax(first.stage.GetObject()), first.stage.GetObject());
  EXPECT_EQ(RavEAsISFilterScanMax(first.source.GetObject()), nullptr);
  // Clipping to the derived level cuts the hot pixel.
  EXPECT_LE(first.Read(), 2204);
  uint16_t maxima[4];
  ASSERT_TRUE(first.stage->GetMaxima(maxima));
  // Blue, first green, red, second green.
  EXPECT_LE(maxima[0], 2204);
  EXPECT_GE(maxima[0], 2200);
  EXPECT_LE(maxima[2], 1004);
  EXPECT_GT(first.stage->GetMeasuredRows(), 0);
  RavZChannelInfo levels{};
  first.stage->GetChannelInfo(&levels);
  EXPECT_EQ(levels.ch[0], maxima[0]);  // max(blue, min(greens), red)

  // The cache element holds the maxima for the key.
  EXPECT_EQ(cache.GetCount(), 1);
  // A second chain of the same key takes them without reading.
  ScanMaxChain second(17, 2, 64, 32, BayerField(64, 32), &cache);
  second.Read();
  EXPECT_EQ(second.stage->GetMeasuredRows(), 0);
  uint16_t again[4];
  ASSERT_TRUE(second.stage->GetMaxima(again));
  EXPECT_EQ(std::vector<uint16_t>(again, again + 4), std::vector<uint16_t>(maxima, maxima + 4));
}

TEST(RavEISFilterScanMax, LevelScaleKeepsNearTheSmallestMaximum) {
  RavEScanMaxCacheMan cache;
  std::vector<uint16_t> flat(64 * 32, 3000);
  ScanMaxChain chain(17, 2, 64, 32, flat, &cache);
  chain.stage->SetLevelScale(0.9);
  chain.Read();
  RavZChannelInfo levels{};
  chain.stage->GetChannelInfo(&levels);
  // 0.9 x 3000 = 2700 is raised to 95 percent of the smallest maximum.
  EXPECT_EQ(levels.ch[1], 2850);
}

TEST(RavEISFilterScanMax, RgbGreenMaximum) {
  RavEScanMaxCacheMan cache;
  std::vector<uint16_t> rows(static_cast<size_t>(30) * 8 * 3);
  for (size_t i = 0; i < rows.size(); ++i) rows[i] = static_cast<uint16_t>(500 + (i % 3) * 100 + (i / 3) % 7);
  rows[(4 * 30 + 10) * 3 + 1] = 9000;  // a lone bright green
  ScanMaxChain chain(48, 6, 30, 8, rows, &cache);
  chain.stage->SetClip(0);
  EXPECT_EQ(chain.Read(), 9000);
  uint16_t maxima[4];
  ASSERT_TRUE(chain.stage->GetMaxima(maxima));
  EXPECT_LE(maxima[1], 606);
  EXPECT_EQ(maxima[0], maxima[1]);
}

TEST(RavEISFilterScanMax, OtherFormatsAreRefused) {
  RavEScanMaxCacheMan cache;
  std::vector<uint16_t> rows(64 * 8, 100);
  ScanMaxChain chain(16, 2, 64, 8, rows, &cache);
  RavZRect r(0, 0, 64, 8);
  EXPECT_EQ(chain.stage->OpenSequentialRead(&r, nullptr), -1);
  // The lock is not held after a failed open: a second try fails the same.
  EXPECT_EQ(chain.stage->OpenSequentialRead(&r, nullptr), -1);
  double ratios[3];
  chain.stage->GetSRRatios(ratios);
  EXPECT_EQ(ratios[0], -1.0);
}

}  // namespace
