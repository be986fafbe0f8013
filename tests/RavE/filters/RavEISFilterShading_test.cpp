// The shading stage: gains from illumination curves and the cos⁴ model on
// BGR48 and Bayer lines.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "RavE/filters/RavEISFilterShading.h"
#include "support/RavTestStageRun.h"

namespace {

RavZCurve ShadingCurveOf(std::vector<_RAVZVECTOR2> points) {
  RavZCurve c;
  c.SetPoints(points.data(), static_cast<int32_t>(points.size()), false);
  return c;
}
RavZCurve ShadingFlat(double y) { return ShadingCurveOf({{0.0, y}, {2.0, y}}); }

::testing::AssertionResult ShadingNearCurves(const RavZCurve& a, const RavZCurve& b) {
  if (a.GetCount() != b.GetCount()) return ::testing::AssertionFailure() << a.GetCount() << " vs " << b.GetCount();
  for (int32_t i = 0; i < a.GetCount(); ++i)
    if (std::fabs(a.GetPoints()[i].x - b.GetPoints()[i].x) > 1e-12 ||
        std::fabs(a.GetPoints()[i].y - b.GetPoints()[i].y) > 1e-12)
      return ::testing::AssertionFailure() << "point " << i;
  return ::testing::AssertionSuccess();
}

// Samples of a w x h image of `words` 16-bit values per pixel through a
// shading stage set up by `setup`.
template <class Setup>
std::vector<uint16_t> ShadeLines(int32_t format, int32_t words, int32_t w, int32_t h, const std::vector<uint16_t>& in,
                            Setup setup, int32_t bayer = 0, const RavZRect* request = nullptr,
                            int16_t* status = nullptr) {
  RavTestChain chain(format, 2 * words, in.data(), w, h);
  chain.Source()->SetBayer(bayer);
  auto* stage = new RavEISFilterShading;
  setup(*stage);
  EXPECT_EQ(chain.Add(stage), 0);
  const RavZRect whole(0, 0, w, h);
  const RavZRect r = request ? *request : whole;
  std::vector<uint16_t> out(static_cast<size_t>(r.Width()) * r.Height() * words);
  int16_t st = stage->OpenSequentialRead(&r, nullptr);
  for (int32_t y = 0; y < r.Height() && st == 0; ++y)
    st = stage->GetLine(out.data() + static_cast<size_t>(y) * r.Width() * words);
  if (st == 0) st = stage->CloseSequentialRead();
  if (status) *status = st;
  return out;
}

std::vector<uint16_t> ShadingRamp(size_t n) {
  std::vector<uint16_t> v(n);
  for (size_t i = 0; i < n; ++i) v[i] = static_cast<uint16_t>(1000 + 37 * i);
  return v;
}

TEST(RavEISFilterShading, NoCorrectionLeavesLinesUnchanged) {
  const auto in = ShadingRamp(6 * 4 * 3);
  const RavZCurve c = ShadingCurveOf({{0, 0.5}, {1, 0.25}});
  for (auto setup : {+[](RavEISFilterShading& s) { s.SetGainCurves(0.0, nullptr, nullptr, nullptr); },
                     +[](RavEISFilterShading& s) { s.SetGainCurves(1.0, nullptr, nullptr, nullptr); },
                     +[](RavEISFilterShading& s) {
                       const RavZCurve empty;
                       s.SetGainCurves(1.0, &empty, &empty, &empty);
                     },
                     // Angle 0: a flat cos⁴ curve, gain 1.
                     +[](RavEISFilterShading& s) { s.SetCos4Model(1.0, 0.0, false, nullptr, nullptr, nullptr); }}) {
    EXPECT_EQ(ShadeLines(48, 3, 6, 4, in, setup), in);
  }
  RavEISFilterShading s;
  EXPECT_EQ(s.SetGainCurves(1e-11, &c, nullptr, nullptr), 0);
  EXPECT_EQ(s.GetCurve(0).GetCount(), 0);
}

TEST(RavEISFilterShading, GainFollowsTheSquaredRadius) {
  // 7 x 5, centre (0.5, 0.5) at pixel (4, 3) (rounded half up); diagonal²
  // 74.  Illumination 0.5 at r 0 falling to 0.25 at r 2 (the corner at r²
  // = 4 x 74 / 4 = 74 pixels²): gain 2 at the centre, 4 at r² = 74.
  const RavZCurve c = ShadingCurveOf({{0, 0.5}, {2, 0.25}});
  const std::vector<uint16_t> in(7 * 5 * 3, 1000);
  const auto out = ShadeLines(48, 3, 7, 5, in, [&](RavEISFilterShading& s) { s.SetGainCurves(1.0, &c, nullptr, nullptr); });
  auto at = [&](int32_t x, int32_t y, int32_t k) { return out[(static_cast<size_t>(y) * 7 + x) * 3 + k]; };
  EXPECT_EQ(at(4, 3, 0), 2000);
  EXPECT_EQ(at(4, 3, 2), 2000);
  // r² = 16 + 9 = 25 at (0, 0): gain 8192 + 25 x 8192 / 74 (16.16 slope).
  const int64_t slope = std::llround(8192.0 * 65536 / 74);
  const int64_t g = 8192 + ((25 * slope) >> 16);
  EXPECT_EQ(at(0, 0, 1), (1000 * g + 2048) / 4096);
  // Samples that would pass 65535 saturate.
  const std::vector<uint16_t> bright(7 * 5 * 3, 40000);
  const auto sat = ShadeLines(48, 3, 7, 5, bright, [&](RavEISFilterShading& s) { s.SetGainCurves(1.0, &c, nullptr, nullptr); });
  EXPECT_EQ(sat[(3 * 7 + 4) * 3], 65535);
}

TEST(RavEISFilterShading, BayerPhasesPickTheirTables) {
  // Gains 2 (blue), 3 (green), 4 (red); every sample 100.
  const RavZCurve b = ShadingFlat(1.0 / 2), g = ShadingFlat(1.0 / 3), r = ShadingFlat(1.0 / 4);
  const std::vector<uint16_t> in(6 * 2, 100);
  auto setup = [&](RavEISFilterShading& s) { s.SetGainCurves(1.0, &b, &g, &r); };
  // Even and odd column gains of each phase at row 0.
  const int32_t even[4] = {4, 3, 3, 2}, odd[4] = {3, 4, 2, 3};
  for (int32_t p = 0; p < 4; ++p) {
    const auto out = ShadeLines(17, 1, 6, 2, in, setup, p);
    for (int32_t x = 0; x < 6; ++x) {
      EXPECT_EQ(out[x], 100 * (x % 2 ? odd[p] : even[p])) << "phase " << p << " x " << x;
      // Row 1 is phase p ^ 2.
      EXPECT_EQ(out[6 + x], 100 * (x % 2 ? odd[p ^ 2] : even[p ^ 2])) << "phase " << p << " x " << x;
    }
  }
  // A request from an odd column starts in phase p ^ 1.
  const RavZRect odd1(1, 0, 6, 1);
  const auto shifted = ShadeLines(17, 1, 6, 2, in, setup, 0, &odd1);
  EXPECT_EQ(shifted[0], 100 * even[1]);
  // Codes of the other layouts pass unchanged; one shared curve corrects
  // them all the same.
  EXPECT_EQ(ShadeLines(17, 1, 6, 2, in, setup, 4), in);
  EXPECT_EQ(ShadeLines(17, 1, 6, 2, in, setup, 9), in);
  const auto same = ShadeLines(17, 1, 6, 2, in, [&](RavEISFilterShading& s) { s.SetGainCurves(1.0, &g, nullptr, nullptr); }, 5);
  EXPECT_EQ(same, std::vector<uint16_t>(12, 300));
}

TEST(RavEISFilterShading, Cos4CurveAndTheAmount) {
  RavZCurve c;
  ASSERT_EQ(RavEISFilterShading::MakeCos4Curve(&c, 2.0 * std::atan(0.5)), 0);
  ASSERT_EQ(c.GetCount(), 64);
  EXPECT_DOUBLE_EQ(c.GetPoints()[63].x, 2.0);
  EXPECT_DOUBLE_EQ(c.GetPoints()[9].x, 18.0 / 63);
  EXPECT_NEAR(c.GetPoints()[63].y, std::pow(std::cos(std::atan(1.0)), 4), 1e-15);
  // Amount 1 keeps the curve (x = 2^1 - 1), amount 0 clears it.
  RavEISFilterShading s;
  ASSERT_EQ(s.SetCos4Model(1.0, 2.0 * std::atan(0.5), false, nullptr, nullptr, nullptr), 0);
  EXPECT_TRUE(ShadingNearCurves(s.GetCurve(0), c));
  ASSERT_EQ(s.SetCos4Model(0.0, 1.0, false, nullptr, nullptr, nullptr), 0);
  EXPECT_EQ(s.GetCurve(0).GetCount(), 0);
  // The lens geometry form: 2 atan((d / 2) / f).
  RavEISFilterShading lens;
  ASSERT_EQ(lens.SetCos4(1.0, 2.0, 2.0), 0);
  EXPECT_TRUE(ShadingNearCurves(lens.GetCurve(0), c));
  // A given curve is multiplied with the cos⁴ curve, or used as it is.
  const RavZCurve half = ShadingFlat(0.5);
  ASSERT_EQ(s.SetCos4Model(1.0, 2.0 * std::atan(0.5), false, &half, nullptr, nullptr), 0);
  EXPECT_NEAR(s.GetCurve(0).GetPoints()[63].y, 0.5 * c.GetPoints()[63].y, 1e-12);
  ASSERT_EQ(s.SetCos4Model(1.0, 2.0 * std::atan(0.5), true, &half, &half, &half), 0);
  EXPECT_TRUE(s.GetCurve(2).Equals(half));
  EXPECT_TRUE(s.IsSameBGR());
  // Curves 1 or 2 without the others: refused.
  EXPECT_EQ(s.SetCos4Model(1.0, 1.0, false, nullptr, &half, nullptr), -1);
  EXPECT_EQ(s.SetCos4Model(1.0, 1.0, false, &half, &half, nullptr), -1);
  EXPECT_TRUE(s.GetCurve(2).Equals(half));
}

TEST(RavEISFilterShading, CentreAndKey) {
  RavEISFilterShading s;
  EXPECT_EQ(s.SetCentre(1.2, 0.5), -1);
  EXPECT_EQ(s.SetCentre(NAN, 0.5), -1);
  const uint16_t px[3] = {1, 2, 3};
  RavTestMemorySourceHolder src(48, 6, 1, 1, px, 1);
  ASSERT_EQ(s.SetSource(src.container), 0);
  RavZCacheManKey a, b;
  ASSERT_EQ(s.GetCacheManKey(&a, nullptr, nullptr), 0);
  ASSERT_EQ(s.SetCentre(0.25, 0.5), 0);
  ASSERT_EQ(s.GetCacheManKey(&b, nullptr, nullptr), 0);
  EXPECT_NE(a.GetValue(), b.GetValue());
  // Only Bayer and BGR48 sources.
  RavTestMemorySourceHolder quads(32, 4, 1, 1, px, 1);
  EXPECT_EQ(s.SetSource(quads.container), -1);
}

TEST(RavEISFilterShading, ExtremeCurvesStayInRange) {
  // Illumination near 0 gives the largest gain, below 0 none, not a number
  // no correction; nothing wraps.
  const std::vector<uint16_t> in(3 * 1 * 3, 2);
  const RavZCurve tiny = ShadingFlat(1e-30), negative = ShadingFlat(-0.5), nan = ShadingFlat(NAN);
  EXPECT_EQ(ShadeLines(48, 3, 3, 1, in, [&](RavEISFilterShading& s) { s.SetGainCurves(1.0, &tiny, nullptr, nullptr); }),
            std::vector<uint16_t>(9, 65535));
  EXPECT_EQ(ShadeLines(48, 3, 3, 1, in, [&](RavEISFilterShading& s) { s.SetGainCurves(1.0, &negative, nullptr, nullptr); }),
            std::vector<uint16_t>(9, 0));
  EXPECT_EQ(ShadeLines(48, 3, 3, 1, in, [&](RavEISFilterShading& s) { s.SetGainCurves(1.0, &nan, nullptr, nullptr); }), in);
  // A negative amount can push 1 / y below 0 for some points.
  const RavZCurve dim = ShadingFlat(0.1);
  EXPECT_EQ(ShadeLines(48, 3, 3, 1, in, [&](RavEISFilterShading& s) { s.SetGainCurves(-0.5, &dim, nullptr, nullptr); }),
            std::vector<uint16_t>(9, 0));
  // An image whose squared diagonal passes 31 bits cannot be opened.
  const std::vector<uint16_t> row(46341, 7);
  int16_t st = 0;
  ShadeLines(17, 1, 46341, 1, row, [&](RavEISFilterShading& s) { s.SetGainCurves(1.0, &dim, nullptr, nullptr); }, 0,
        nullptr, &st);
  EXPECT_EQ(st, -1);
}

}  // namespace
