#include "RavE/awb/RavEISScanAuto.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "support/RavTestMemorySource.h"

namespace {

// A scan over a memory source.
struct ScanChain {
  ScanChain(int32_t format, int32_t bpp, int32_t w, int32_t h, const std::vector<uint16_t>& rows, int32_t bandRows)
      : source(new RavTestMemorySource(format, bpp, w, h, rows.data(), bandRows)), scan(new RavEISScanAuto) {
    RavZObjContainer<RavEImageServer> held(source.GetObject());
    scan->SetSource(held);
  }
  RavZObjContainer<RavTestMemorySource> source;
  RavZObjContainer<RavEISScanAuto> scan;
};

TEST(RavEISScanAuto, CellsOfAnRgbImage) {
  // 316 x 158 pixels: two by two pixels per cell of the 158 x 79 cells.
  const int32_t w = 316, h = 158;
  std::vector<uint16_t> rows(static_cast<size_t>(w) * h * 3);
  for (int32_t y = 0; y < h; ++y) {
    for (int32_t x = 0; x < w; ++x) {
      uint16_t* p = &rows[(static_cast<size_t>(y) * w + x) * 3];
      const uint16_t v = static_cast<uint16_t>(400 + ((x * 37 + y * 91) % 97) * 30);
      p[0] = v / 2;
      p[1] = v;
      p[2] = static_cast<uint16_t>(v * 3 / 4);
    }
  }
  rows[0] = rows[1] = rows[2] = 4000;  // at the maximum level: left out
  ScanChain chain(48, 6, w, h, rows, h);
  chain.source->SetWhite(4000, 4000, 4000);
  EXPECT_EQ(chain.scan->GetClassID(), 5030);
  ASSERT_EQ(chain.scan->Scan(nullptr, nullptr), 0);

  RavZObjContainer<RavEISScanAutoResult> full, merged;
  ASSERT_EQ(chain.scan->GetResult(&full, 8, 160), 0);
  ASSERT_EQ(chain.scan->GetResult(&merged, 8, 80), 0);
  EXPECT_EQ(chain.scan->GetResult(&merged, 8, 161), -1);
  EXPECT_EQ(chain.scan->GetResult(&merged, 8, 3), -1);
  RavZRect cells;
  full->GetCellRect(&cells);
  // The cell tables run from the rectangle's left to its right inclusive:
  // 158 x 79 cells of samples and one more column and row.
  EXPECT_EQ(cells.Width(), 159);
  EXPECT_EQ(cells.Height(), 80);
  RavZPixel128 maxLevel;
  full->GetMaxLevel(&maxLevel);
  EXPECT_EQ(maxLevel.ch[1], 4000);

  int64_t sums[4];
  int32_t counts[4];
  // The first cell lost its clipped pixel.
  ASSERT_EQ(full->GetCellSums(cells.left, cells.top, sums, counts), 0);
  EXPECT_EQ(counts[1], 3);
  EXPECT_EQ(full->GetCellSums(cells.right, cells.top, sums, counts), -1);
  const RavEISScanAutoCell* c = full->GetCell(cells.left + 20, cells.top + 20);
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c->counts[0], 4);
  EXPECT_EQ(c->meanValid, 1);
  EXPECT_GT(c->stdDev[1], 0);
  EXPECT_EQ(c->mean[1], c->sums[1] / 4);
  EXPECT_GE(c->band1[1], c->band2[1]);
  // Grid 80 merges about four cells each and gives no deviations.
  merged->GetCellRect(&cells);
  EXPECT_LE(cells.Width(), 80);
  bool anyDeviation = false;
  int64_t total = 0;
  for (int32_t y = cells.top; y < cells.bottom; ++y) {
    for (int32_t x = cells.left; x < cells.right; ++x) {
      const RavEISScanAutoCell* m = merged->GetCell(x, y);
      anyDeviation |= m->stdDev[0] != 0 || m->stdDev[1] != 0 || m->stdDev[2] != 0;
      total += m->counts[1];
    }
  }
  EXPECT_FALSE(anyDeviation);
  // Merged cells mapped past the grid are dropped: at most one cell row.
  EXPECT_GT(total, (int64_t{w} * h - 1) * 98 / 100);
  EXPECT_LE(total, int64_t{w} * h - 1);
}

TEST(RavEISScanAuto, BrightBayerCellsSumExactly) {
  // 12000 x 80 samples: a cell covers about 76 x 64 samples, over 1,000 of
  // each colour, all at 65535.
  const int32_t w = 12000, h = 80;
  std::vector<uint16_t> rows(static_cast<size_t>(w) * 2, 65535);
  ScanChain chain(17, 2, w, h, rows, 2);
  chain.source->SetWhite(65535, 65535, 65535);
  chain.source->SetBayer(0);
  ASSERT_EQ(chain.scan->Scan(nullptr, nullptr), 0);
  RavZObjContainer<RavEISScanAutoResult> result;
  ASSERT_EQ(chain.scan->GetResult(&result, 8, 160), 0);
  EXPECT_EQ(result->m_format, 17);
  RavZRect cells;
  result->GetCellRect(&cells);
  const RavEISScanAutoCell* c = result->GetCell(cells.left + 10, cells.top);
  for (int ch = 0; ch < 4; ++ch) {
    ASSERT_GE(c->counts[ch], 1000) << ch;
    EXPECT_EQ(c->sums[ch], int64_t{65535} * c->counts[ch]) << ch;
  }
  // A flat cell: only the rounding of the squares (v * v / 256) shows.
  for (int ch = 0; ch < 3; ++ch) EXPECT_LT(c->stdDev[ch], 16.0) << ch;
  // Bayer scans give sums only.
  EXPECT_EQ(c->meanValid, 0);
  EXPECT_EQ(c->bandValid, 0);
}

TEST(RavEISScanAuto, RefusedPasses) {
  std::vector<uint16_t> rows(64 * 3, 100);
  ScanChain chain(16, 2, 64, 8, rows, 1);  // not Bayer, not RGB
  EXPECT_NE(chain.scan->Scan(nullptr, nullptr), 0);
  RavZObjContainer<RavEISScanAutoResult> result;
  EXPECT_EQ(chain.scan->GetResult(&result, 8, 160), -1);
  ScanChain bayer(17, 2, 64, 8, rows, 1);
  bayer.source->SetWhite(4095, 4095, 4095);
  bayer.source->SetBayer(5);  // a shifted code
  EXPECT_NE(bayer.scan->Scan(nullptr, nullptr), 0);
  // Weights: 4096 a / (a + b + c), the rest to the middle channel.
  RavEISScanAuto s;
  s.SetWeights(1, 2, 1);
  EXPECT_EQ(s.GetWeights()[0], 1024);
  EXPECT_EQ(s.GetWeights()[1], 2048);
}

}  // namespace
