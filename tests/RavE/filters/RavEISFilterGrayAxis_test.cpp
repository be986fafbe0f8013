// The gray-axis stage: analysis of block sums and the dithered table step.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "RavE/filters/RavEGrayAxisAnalysis.h"
#include "RavE/filters/RavEISFilterGrayAxis.h"
#include "RavZ/foundation/RavZProgress.h"
#include "support/RavTestStageRun.h"

namespace {

constexpr int32_t kGraySide = 256;

// A gray ramp over 8 x 8 blocks (one brightness per block, rising in
// reading order from 30 to 4000) with a blue cast of `cast` at the dark end
// fading out at 2000, and a little texture inside each block.
std::vector<_RAVZPIXEL48> GrayRamp(double cast) {
  std::vector<_RAVZPIXEL48> px(size_t(kGraySide) * kGraySide);
  const int32_t blocks = (kGraySide / 8) * (kGraySide / 8);
  for (int32_t y = 0; y < kGraySide; ++y)
    for (int32_t x = 0; x < kGraySide; ++x) {
      const int32_t b = (y / 8) * (kGraySide / 8) + x / 8;
      const double v = 30.0 * std::pow(4000.0 / 30.0, double(b) / (blocks - 1)) + ((x + y) % 3) - 1;
      const double c = v < 2000 ? cast * (1.0 - v / 2000.0) : 0.0;
      px[size_t(y) * kGraySide + x] = _RAVZPIXEL48{{uint16_t(std::lround(v * (1 + c))), uint16_t(std::lround(v)),
                                                uint16_t(std::lround(v))}};
    }
  return px;
}

// Mean |blue / green - 1| over pixels whose green lies in [lo, hi).
double GrayCastOf(const std::vector<_RAVZPIXEL48>& px, double lo, double hi) {
  double sum = 0;
  int32_t n = 0;
  for (const _RAVZPIXEL48& p : px)
    if (p.ch[1] >= lo && p.ch[1] < hi && p.ch[1] > 0) {
      sum += std::fabs(double(p.ch[0]) / p.ch[1] - 1.0);
      ++n;
    }
  return n ? sum / n : 0.0;
}

struct GrayRun {
  std::vector<_RAVZPIXEL48> out;
  bool ready = false;
  std::vector<int32_t> tables[3];
};

GrayRun GrayCorrect(const std::vector<_RAVZPIXEL48>& in, const RavZRect* request = nullptr) {
  RavTestChain chain(48, in, kGraySide, kGraySide);
  chain.Source()->SetWhite(65535, 65535, 65535);
  auto* stage = new RavEISFilterGrayAxis;
  EXPECT_EQ(stage->SetMaxValue(4000, 3000, 100), 0);
  EXPECT_EQ(chain.Add(stage), 0);
  int16_t st = -1;
  GrayRun r;
  r.out = RavTestPull<_RAVZPIXEL48>(stage, request, &st);
  EXPECT_EQ(st, 0);
  r.ready = stage->IsReady();
  for (int32_t k = 0; k < 3; ++k) r.tables[k] = stage->GetTable(k);
  return r;
}

TEST(RavEISFilterGrayAxis, NeutralRampIsUnchanged) {
  const auto in = GrayRamp(0.0);
  const GrayRun r = GrayCorrect(in);
  ASSERT_TRUE(r.ready);
  for (int32_t k = 0; k < 3; ++k) {
    ASSERT_FALSE(r.tables[k].empty()) << k;
    for (size_t v = 0; v < r.tables[k].size(); ++v) ASSERT_EQ(r.tables[k][v], int32_t(16 * v)) << k << " " << v;
  }
  EXPECT_EQ(0, std::memcmp(r.out.data(), in.data(), in.size() * sizeof in[0]));
}

TEST(RavEISFilterGrayAxis, ShadowCastIsReducedAndTheDitherFollowsTheImage) {
  const auto in = GrayRamp(0.12);
  const GrayRun r = GrayCorrect(in);
  ASSERT_TRUE(r.ready);
  ASSERT_FALSE(r.tables[0].empty());
  const double before = GrayCastOf(in, 40, 1000);
  const double after = GrayCastOf(r.out, 40, 1000);
  EXPECT_LT(after, 0.7 * before) << before << " -> " << after;
  // Brighter than the tables reach: unchanged.
  for (size_t i = 0; i < in.size(); ++i) {
    if (in[i].ch[0] >= r.tables[0].size()) {
      ASSERT_EQ(r.out[i].ch[0], in[i].ch[0]);
    }
  }
  // The dither belongs to image positions (period 4 from the left edge): a
  // request starting elsewhere gives the same pixels.
  const RavZRect part(3, 5, kGraySide, kGraySide);
  const GrayRun shifted = GrayCorrect(in, &part);
  for (int32_t y = 5; y < kGraySide; y += 17)
    for (int32_t x = 3; x < kGraySide; x += 5)
      ASSERT_EQ(0, std::memcmp(&shifted.out[size_t(y - 5) * (kGraySide - 3) + (x - 3)], &r.out[size_t(y) * kGraySide + x], 6))
          << x << " " << y;
}

TEST(RavEISFilterGrayAxis, TooFewSamplesChangeNothing) {
  // Every block below the brightness window (10): no usable level.
  std::vector<_RAVZPIXEL48> dark(size_t(kGraySide) * kGraySide, _RAVZPIXEL48{{5, 6, 7}});
  const GrayRun r = GrayCorrect(dark);
  EXPECT_TRUE(r.ready);
  for (int32_t k = 0; k < 3; ++k) EXPECT_TRUE(r.tables[k].empty());
  EXPECT_EQ(0, std::memcmp(r.out.data(), dark.data(), dark.size() * sizeof dark[0]));
}

// A progress that reports a cancel to its n-th question only (the lines
// served after the open do not see it).
class GrayCancelAfter : public RavZProgress {
 public:
  explicit GrayCancelAfter(int64_t n) : m_n(n) {}
  bool IsCanceled() override { return ++asked == m_n; }
  int64_t asked = 0;

 private:
  int64_t m_n;
};

TEST(RavEISFilterGrayAxis, ACancelledAnalysisIsTriedAgain) {
  const auto in = GrayRamp(0.12);
  RavTestChain chain(48, in, kGraySide, kGraySide);
  chain.Source()->SetWhite(65535, 65535, 65535);
  auto* stage = new RavEISFilterGrayAxis;
  ASSERT_EQ(stage->SetMaxValue(4000, 0, 0), 0);
  ASSERT_EQ(chain.Add(stage), 0);
  // How often an open asks, uncancelled; then a cancel inside the last scan.
  GrayCancelAfter counting(INT64_MAX);
  const RavZRect all(0, 0, kGraySide, kGraySide);
  {
    RavTestChain probeChain(48, in, kGraySide, kGraySide);
    probeChain.Source()->SetWhite(65535, 65535, 65535);
    auto* probe = new RavEISFilterGrayAxis;
    probe->SetMaxValue(4000, 0, 0);
    ASSERT_EQ(probeChain.Add(probe), 0);
    ASSERT_EQ(probe->OpenSequentialRead(&all, &counting), 0);
    ASSERT_EQ(probe->CloseSequentialRead(), 0);
  }
  GrayCancelAfter late(counting.asked - 2);
  ASSERT_EQ(stage->OpenSequentialRead(&all, &late), 0);
  EXPECT_FALSE(stage->IsReady());
  std::vector<_RAVZPIXEL48> line(kGraySide);
  ASSERT_EQ(stage->GetLine(line.data()), 0);
  EXPECT_EQ(0, std::memcmp(line.data(), in.data(), kGraySide * sizeof line[0]));
  ASSERT_EQ(stage->CloseSequentialRead(), 0);
  // The next open analyses again.
  ASSERT_EQ(stage->OpenSequentialRead(&all, nullptr), 0);
  EXPECT_TRUE(stage->IsReady());
  EXPECT_FALSE(stage->GetTable(0).empty());
  ASSERT_EQ(stage->CloseSequentialRead(), 0);
  // A later stage takes the tables over instead of analysing.
  RavEISFilterGrayAxis successor;
  EXPECT_FALSE(successor.IsReady());
  successor.CompareSource(stage, 0);
  EXPECT_TRUE(successor.IsReady());
  EXPECT_EQ(successor.GetTable(2), stage->GetTable(2));
}

TEST(RavEGrayAxisAnalysis, BestShiftAndDistance) {
  // A peak at 1000 against the same peak two bins lower: shift +2, distance 0.
  std::vector<int32_t> a(RAVE_GRAYAXIS_BINS, 0), b(RAVE_GRAYAXIS_BINS, 0);
  a[1000] = 40000;
  a[1001] = 20000;
  b[998] = 40000;
  b[999] = 20000;
  int32_t s = 0;
  int64_t d = 0;
  RavEGrayAxisBestShift(a.data(), b.data(), &s, &d);
  EXPECT_EQ(s, 2);
  EXPECT_EQ(d, 0);
  RavEGrayAxisBestShift(b.data(), a.data(), &s, &d);
  EXPECT_EQ(s, -2);
  // Beyond three bins the best is the nearest that the search reaches.
  std::fill(b.begin(), b.end(), 0);
  b[990] = 60000;
  RavEGrayAxisBestShift(a.data(), b.data(), &s, &d);
  EXPECT_EQ(s, 0);
  // The distance stops at its bound.
  EXPECT_EQ(RavEGrayAxisDistance(a.data(), b.data(), 0, 100), 101);
  // A table rounds toward the unchanged value.
  std::vector<int32_t> table;
  ASSERT_EQ(RavEGrayAxisTableOfCurve({0.0, 10.0}, {0.0, 5.0}, &table), 0);
  ASSERT_EQ(table.size(), 11u);
  EXPECT_EQ(table[3], 24);   // y 1.5 below 3: ceil(24)
  EXPECT_EQ(table[10], 80);
}

}  // namespace
