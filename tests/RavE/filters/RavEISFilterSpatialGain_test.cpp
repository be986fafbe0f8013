// The spatial-gain stage: blended grids interpolated over the valid
// rectangle.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "RavE/filters/RavEISFilterSpatialGain.h"
#include "RavE/filters/RavEISFilterSum.h"
#include "support/RavTestStageRun.h"

namespace {

using GainGrid = std::vector<std::vector<double>>;

// Row 0 alone sets the column count, so a grid needs at least one row and its rows must be equally
// long: a longer row would write past the columns made by Resize.
RavZMatrixN GainMatrixOf(const GainGrid& g) {
  RavZMatrixN m;
  m.Resize(static_cast<int32_t>(g.size()), static_cast<int32_t>(g[0].size()));
  for (size_t i = 0; i < g.size(); ++i)
    for (size_t j = 0; j < g[i].size(); ++j) m[static_cast<int32_t>(i)][static_cast<int32_t>(j)] = g[i][j];
  return m;
}

// Four sets; set i holds (red, green, blue) grids.
struct GainSets {
  // The first index is the set, the second the colour in red, green, blue order. Pixels store
  // their channels the other way round, so the grids of colour c act on ch[2 - c].
  RavZMatrixN m[4][3];
  void Set(int32_t i, const GainGrid& red, const GainGrid& green, const GainGrid& blue) {
    m[i][0] = GainMatrixOf(red);
    m[i][1] = GainMatrixOf(green);
    m[i][2] = GainMatrixOf(blue);
  }
  void All(const GainGrid& red, const GainGrid& green, const GainGrid& blue) {
    for (int32_t i = 0; i < 4; ++i) Set(i, red, green, blue);
  }
};

const GainGrid kGainRed = {{1.0, 1.5, 2.0}, {0.5, 1.0, 1.25}};
const GainGrid kGainGreen = {{1.25, 1.25, 1.25}, {1.25, 1.25, 1.25}};
const GainGrid kGainBlue = {{2.0, 2.0, 2.0}, {1.0, 1.0, 1.0}};
const GainGrid kGainOnes = {{1, 1, 1}, {1, 1, 1}};

// A w x h image of (b, g, r) = 1000 through the stage; maxima 65535
// unless given.
std::vector<_RAVZPIXEL48> ApplyGain(RavEISFilterSpatialGain* stage, int32_t w, int32_t h, uint16_t value = 1000,
                                uint16_t maximum = 65535, const RavZRect* request = nullptr,
                                int16_t* status = nullptr) {
  const std::vector<_RAVZPIXEL48> in(static_cast<size_t>(w) * h, _RAVZPIXEL48{{value, value, value}});
  RavTestChain chain(48, in, w, h);
  chain.Source()->SetWhite(maximum, maximum, maximum);
  // The chain lets the stage go when this function returns, so a caller that wants to query the
  // stage afterwards must hold it in a container of its own. EXPECT is used because a gtest ASSERT
  // cannot stand in a function that returns a value.
  EXPECT_EQ(chain.Add(stage), 0);
  int16_t st = -1;
  auto out = RavTestPull<_RAVZPIXEL48>(stage, request, &st);
  if (status) *status = st;
  return out;
}

TEST(RavEISFilterSpatialGain, CornersAndBlendFollowTheGrid) {
  GainSets sets;
  sets.All(kGainRed, kGainGreen, kGainBlue);
  auto* stage = new RavEISFilterSpatialGain;
  ASSERT_EQ(stage->SetGainGrid(sets.m), 0);
  int16_t st = -1;
  // Three grid columns over five pixels and two grid rows over three put pixel (x, y) at grid
  // position (x / 2, y / 2). Pixel (1, 0) thus lies halfway between red gains 1.0 and 1.5, and
  // 1000 becomes 1250.
  const auto out = ApplyGain(stage, 5, 3, 1000, 65535, nullptr, &st);
  ASSERT_EQ(st, 0);
  auto px = [&](int32_t x, int32_t y) { return out[static_cast<size_t>(y) * 5 + x]; };
  // Red (channel 2) is grid index 0: the corners are the corner values.
  EXPECT_EQ(px(0, 0).ch[2], 1000);
  EXPECT_EQ(px(4, 0).ch[2], 2000);
  EXPECT_EQ(px(0, 2).ch[2], 500);
  EXPECT_EQ(px(4, 2).ch[2], 1250);
  // Column 2 lies on grid column 1; row 1 halfway between the grid rows.
  EXPECT_EQ(px(2, 0).ch[2], 1500);
  // Grid column 1 holds 1.5 above and 1.0 below, so the midpoint gain is 1.25.
  EXPECT_EQ(px(2, 1).ch[2], 1250);
  EXPECT_EQ(px(1, 0).ch[2], 1250);
  for (int32_t y = 0; y < 3; ++y)
    for (int32_t x = 0; x < 5; ++x) EXPECT_EQ(px(x, y).ch[1], 1250);
  // Blue is constant along each grid row, so this column shows the vertical blend by itself: 2.0,
  // 1.5, 1.0.
  EXPECT_EQ(px(3, 0).ch[0], 2000);
  EXPECT_EQ(px(3, 1).ch[0], 1500);
  EXPECT_EQ(px(3, 2).ch[0], 1000);
  // A request inside the image places the grid on the whole image.
  auto* inner = new RavEISFilterSpatialGain;
  ASSERT_EQ(inner->SetGainGrid(sets.m), 0);
  // The right and bottom edges are exclusive, so the result is three pixels wide and part[5] is
  // image pixel (4, 2). A grid stretched over the request instead would give part[0] the corner
  // value 1000, not 1250.
  const RavZRect r(2, 1, 5, 3);
  const auto part = ApplyGain(inner, 5, 3, 1000, 65535, &r, &st);
  ASSERT_EQ(st, 0);
  EXPECT_EQ(part[0].ch[2], px(2, 1).ch[2]);
  EXPECT_EQ(part[5].ch[2], px(4, 2).ch[2]);
}

TEST(RavEISFilterSpatialGain, WeightsBlendTheSets) {
  const GainGrid twos = {{2, 2, 2}, {2, 2, 2}};
  GainSets sets;
  sets.Set(0, kGainRed, kGainGreen, kGainBlue);
  // Sets 1 and 2 have weight 0 in both runs below. Their gain of 2.0 would raise the expected
  // values if either of them leaked into the blend.
  sets.Set(1, twos, twos, twos);
  sets.Set(2, twos, twos, twos);
  sets.Set(3, kGainOnes, kGainOnes, kGainOnes);
  // Weights (1, 0, 0, 0) reproduce set 0; (1, 0, 0, 1) average sets 0 and 3.
  // The stages are held here too: the chain of ApplyGain lets them go.
  auto* first = new RavEISFilterSpatialGain;
  const RavZObjContainer<RavEISFilterSpatialGain> keepFirst(first);
  ASSERT_EQ(first->SetGainGrid(sets.m), 0);
  const auto a = ApplyGain(first, 5, 3);
  // No weights were set on this stage, so this also checks that the default is set 0 alone.
  EXPECT_EQ(first->GetCombined(0)[1][2], 1.25);
  EXPECT_EQ(a[4].ch[2], 2000);
  auto* mixed = new RavEISFilterSpatialGain;
  const RavZObjContainer<RavEISFilterSpatialGain> keepMixed(mixed);
  ASSERT_EQ(mixed->SetGainGrid(sets.m), 0);
  // The weights are divided by their sum, 2 / 4 = 0.5. The top right red gain becomes 0.5 x 2.0 +
  // 0.5 x 1.0 = 1.5.
  ASSERT_EQ(mixed->SetGridWeights(2, 0, 0, 2), 0);
  EXPECT_EQ(mixed->GetWeight(0), 0.5);
  const auto b = ApplyGain(mixed, 5, 3);
  EXPECT_EQ(mixed->GetCombined(0)[0][2], 1.5);
  EXPECT_EQ(b[4].ch[2], 1500);
  EXPECT_EQ(b[0].ch[0], 1500);
  // Weights summing to 0, or not numbers, change nothing.
  EXPECT_EQ(mixed->SetGridWeights(1, -1, 0, 0), -1);
  EXPECT_EQ(mixed->SetGridWeights(NAN, 1, 0, 0), -1);
  // Both refused calls passed 0 for set 3, so a partly applied update would show here.
  EXPECT_EQ(mixed->GetWeight(3), 0.5);
}

TEST(RavEISFilterSpatialGain, UnityAndDoublingAreLimitedToTheMaxima) {
  GainSets ones;
  ones.All(kGainOnes, kGainOnes, kGainOnes);
  auto* unity = new RavEISFilterSpatialGain;
  ASSERT_EQ(unity->SetGainGrid(ones.m), 0);
  // A gain of 1.0 is no shortcut past the limit: 9000 still comes out as 8000.
  for (const _RAVZPIXEL48& p : ApplyGain(unity, 4, 3, 9000, 8000)) EXPECT_EQ(p.ch[1], 8000);
  const GainGrid twos = {{2, 2}, {2, 2}};
  GainSets doubling;
  doubling.All(twos, twos, twos);
  auto* twice = new RavEISFilterSpatialGain;
  ASSERT_EQ(twice->SetGainGrid(doubling.m), 0);
  for (const _RAVZPIXEL48& p : ApplyGain(twice, 4, 3, 3000, 7000)) {
    EXPECT_EQ(p.ch[0], 6000);
    EXPECT_EQ(p.ch[2], 6000);
  }
  auto* limited = new RavEISFilterSpatialGain;
  ASSERT_EQ(limited->SetGainGrid(doubling.m), 0);
  // 2 x 4000 = 8000 is cut to 7000, whereas the 6000 of the run before stays below the maximum.
  for (const _RAVZPIXEL48& p : ApplyGain(limited, 4, 3, 4000, 7000)) EXPECT_EQ(p.ch[1], 7000);
}

TEST(RavEISFilterSpatialGain, KX1xRecordsKeepTheirOtherBytes) {
  const GainGrid twos = {{2, 2}, {2, 2}};
  GainSets sets;
  sets.All(twos, twos, twos);
  std::vector<uint8_t> rec(3 * 2 * 14);
  // All 84 bytes get different values, so a trailing byte taken from the wrong place or record
  // cannot go unnoticed.
  for (size_t i = 0; i < rec.size(); ++i) rec[i] = static_cast<uint8_t>(i * 7 + 3);
  for (size_t p = 0; p < 6; ++p)
    for (int c = 0; c < 3; ++c) {
      // The values run from 100 to 152, so their doubles stay far below the maxima and the limit
      // plays no part.
      const uint16_t v = static_cast<uint16_t>(100 + p * 10 + c);
      std::memcpy(&rec[p * 14 + 2 * c], &v, 2);
    }
  RavTestChain chain(4010, 14, rec.data(), 3, 2);
  chain.Source()->SetWhite(65535, 65535, 65535);
  auto* stage = new RavEISFilterSpatialGain;
  ASSERT_EQ(stage->SetGainGrid(sets.m), 0);
  ASSERT_EQ(chain.Add(stage), 0);
  struct Rec {
    uint8_t b[14];
  };
  int16_t st = -1;
  const auto out = RavTestPull<Rec>(stage, nullptr, &st);
  ASSERT_EQ(st, 0);
  for (size_t p = 0; p < 6; ++p) {
    for (int c = 0; c < 3; ++c) {
      uint16_t v;
      std::memcpy(&v, &out[p].b[2 * c], 2);
      EXPECT_EQ(v, 2 * (100 + p * 10 + c));
    }
    // The three channels fill bytes 0 to 5; bytes 6 to 13 must come through untouched.
    EXPECT_EQ(0, std::memcmp(&out[p].b[6], &rec[p * 14 + 6], 8)) << p;
  }
}

TEST(RavEISFilterSpatialGain, SumsAreScaledWithoutALimit) {
  const GainGrid twos = {{2, 2}, {2, 2}};
  GainSets sets;
  sets.All(twos, twos, twos);
  // 5000000 x 8192 x 256 is about 1.05e13, so the product needs more than 32 bits before the
  // shift. The doubled sum is also far above 65535, which a 16-bit limit would cut.
  const uint32_t sums[2][3] = {{100000, 5000000, 7}, {1, 2, 3}};
  RavTestChain chain(RAVE_PIXEL_SUM96, 12, sums, 2, 1);
  auto* stage = new RavEISFilterSpatialGain;
  ASSERT_EQ(stage->SetGainGrid(sets.m), 0);
  ASSERT_EQ(chain.Add(stage), 0);
  struct Sum96 {
    uint32_t v[3];
  };
  int16_t st = -1;
  const auto out = RavTestPull<Sum96>(stage, nullptr, &st);
  ASSERT_EQ(st, 0);
  // Sum x (8192 x 256) >> 20 = 2 x sum.
  EXPECT_EQ(out[0].v[0], 200000u);
  EXPECT_EQ(out[0].v[1], 10000000u);
  EXPECT_EQ(out[0].v[2], 14u);
  EXPECT_EQ(out[1].v[2], 6u);
}

TEST(RavEISFilterSpatialGain, BadGridsAndFrames) {
  // Every one of the twelve matrices must match the first.
  GainSets sets;
  sets.All(kGainRed, kGainGreen, kGainBlue);
  // One 2 x 2 matrix among 2 x 3 ones, placed late so that checking only the first set would miss
  // it.
  sets.m[2][2] = GainMatrixOf({{1, 1}, {1, 1}});
  RavEISFilterSpatialGain refused;
  EXPECT_EQ(refused.SetGainGrid(sets.m), -1);
  // Without a grid every line fails.
  int16_t st = 0;
  // Adding the stage still succeeds, as ApplyGain expects; the missing grid shows only in the
  // status of the pull.
  ApplyGain(new RavEISFilterSpatialGain, 3, 2, 1000, 65535, nullptr, &st);
  EXPECT_EQ(st, -1);
  // A frame one pixel wide or high uses grid position 0; gains above 16.0
  // saturate; a factor that is not a number counts as 1.0.
  const GainGrid big = {{20, 0.5}, {3, 3}};
  const GainGrid odd = {{NAN, 2}, {2, 2}};
  GainSets narrow;
  narrow.All(big, odd, GainGrid{{1, 1}, {1, 1}});
  auto* column = new RavEISFilterSpatialGain;
  ASSERT_EQ(column->SetGainGrid(narrow.m), 0);
  // With one pixel only entry [0][0] of each grid counts: 20 for red, not a number for green, 1
  // for blue.
  const auto out = ApplyGain(column, 1, 1, 100, 65535, nullptr, &st);
  ASSERT_EQ(st, 0);
  // Gains are held in steps of 1 / 4096, so 20 would be 81920 and is kept at 65535, just under
  // 16.0. The integer division gives 1599; a full 16.0 would give 1600.
  EXPECT_EQ(out[0].ch[2], 100 * 65535 / 4096);
  EXPECT_EQ(out[0].ch[1], 100);
}

}  // namespace
