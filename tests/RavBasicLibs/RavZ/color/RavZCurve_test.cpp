// Point curves, the three-channel curve, the curve cache keys and the cached
// power function.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <thread>
#include <vector>

#include "RavZ/color/RavZCnvPolyLineHS.h"
#include "RavZ/color/RavZCurve.h"
#include "RavZ/color/RavZCurveRGB.h"
#include "RavZ/foundation/RavZCacheManKey.h"

namespace {

RavZCurve CurveOfPoints(std::vector<_RAVZVECTOR2> points, bool sort = false) {
  RavZCurve c;
  EXPECT_EQ(c.SetPoints(points.data(), static_cast<int32_t>(points.size()), sort), 0);
  return c;
}

TEST(RavZCurve, FewPointsAreTheIdentity) {
  RavZCurve c;
  EXPECT_EQ(c.EvaluateLinear(0.3, true), 0.3);
  EXPECT_EQ(c.EvaluateSpline(2.5, 0, 0, true), 2.5);
  const _RAVZVECTOR2 one{0.5, 0.5};
  EXPECT_EQ(c.SetPoints(&one, 1, false), -1);
  EXPECT_EQ(c.GetCount(), 0);
}

TEST(RavZCurve, VerticalEndRuns) {
  RavZCurve c = CurveOfPoints({{0, 0.2}, {0, 0.1}, {1, 1}});
  _RAVZVECTOR2 p;
  ASSERT_EQ(c.GetPoint(&p, 1), 0);
  EXPECT_EQ(p.y, 0.1);
  ASSERT_EQ(c.GetPoint(&p, 0), 0);
  EXPECT_EQ(p.y, 0.2);
  EXPECT_EQ(c.EvaluateLinear(0, false), 0.1);
  EXPECT_EQ(c.EvaluateLinear(-1, true), 0.2);
  EXPECT_EQ(c.GetPoint(&p, 3), -1);
  EXPECT_EQ(c.GetPoint(&p, -1), -1);
  // One point keeps the old points.
  const _RAVZVECTOR2 one{5, 5};
  EXPECT_EQ(c.SetPoints(&one, 1, true), -1);
  EXPECT_EQ(c.GetCount(), 3);
  // Trailing run takes the run's greatest y.
  RavZCurve t = CurveOfPoints({{0, 0}, {1, 0.9}, {1, 0.5}, {1, 0.7}});
  ASSERT_EQ(t.GetPoint(&p, 1), 0);
  EXPECT_EQ(p.y, 0.9);
  ASSERT_EQ(t.GetPoint(&p, 2), 0);
  EXPECT_EQ(p.y, 0.9);
}

TEST(RavZCurve, SortingAndStorage) {
  RavZCurve c = CurveOfPoints({{3, 0}, {1, 0}, {2, 0}}, true);
  EXPECT_EQ(c.GetPoints()[0].x, 1);
  EXPECT_EQ(c.GetPoints()[2].x, 3);
  std::vector<_RAVZVECTOR2> many;
  for (int i = 20; i > 0; --i) many.push_back({static_cast<double>(i), i * 0.5});
  many[3].x = std::nan("");  // a NaN x must not break the sort
  RavZCurve h;
  ASSERT_EQ(h.SetPoints(many.data(), 20, true), 0);
  for (int i = 1; i < 19; ++i) EXPECT_LT(h.GetPoints()[i - 1].x, h.GetPoints()[i].x);
  // Heap to inline and back, also from the curve's own points.
  ASSERT_EQ(h.SetPoints(h.GetPoints() + 2, 10, false), 0);
  EXPECT_EQ(h.GetCount(), 10);
  EXPECT_EQ(h.GetPoints()[0].x, 3);
  RavZCurve big = CurveOfPoints(std::vector<_RAVZVECTOR2>(17, _RAVZVECTOR2{1, 1}));
  ASSERT_EQ(big.SetPoints(big.GetPoints(), 17, false), 0);
  RavZCurve copy(big);
  EXPECT_TRUE(copy.Equals(big));
}

TEST(RavZCurve, LinearClampAndCursor) {
  RavZCurve c = CurveOfPoints({{0, 0}, {1, 2}});
  EXPECT_EQ(c.EvaluateLinear(0.75, true), 1.0);
  EXPECT_EQ(c.EvaluateLinear(-3, false), -6);
  // The cursor never changes results for ascending points.
  std::vector<_RAVZVECTOR2> pts;
  for (int i = 0; i < 100; ++i) pts.push_back({i * 0.01, std::sin(i * 0.1)});
  RavZCurve s = CurveOfPoints(pts);
  RavZCurve fresh = CurveOfPoints(pts);
  std::mt19937 rng(7);
  std::uniform_real_distribution<double> d(-0.2, 1.2);
  for (int i = 0; i < 500; ++i) {
    const double x = d(rng);
    RavZCurve probe = fresh;
    EXPECT_EQ(s.EvaluateLinear(x, false), probe.EvaluateLinear(x, false));
  }
  EXPECT_TRUE(std::isnan(s.EvaluateLinear(std::nan(""), false)));
}

TEST(RavZCurve, SplineAndItsLinearFallback) {
  // Two points, or fewer than three distinct ones: evaluated linearly.
  RavZCurve two = CurveOfPoints({{0, 0}, {1, 0.5}});
  EXPECT_EQ(two.EvaluateSpline(0.5), 0.25);
  EXPECT_EQ(two.PrepareSpline(), -1);
  RavZCurve dup = CurveOfPoints({{0, 0}, {0.5, 0.5}, {0.5, 0.5}});
  EXPECT_EQ(dup.EvaluateSpline(0.25), 0.25);
  RavZCurve three = CurveOfPoints({{0, 0}, {0.5, 0.7}, {1, 1}});
  const double mid = three.EvaluateSpline(0.25);
  EXPECT_GT(mid, 0.35);  // above the chord: a real spline
  EXPECT_NEAR(three.EvaluateSpline(0.5), 0.7, 1e-12);
  // Outside the points it continues linearly; with clamp the end values.
  EXPECT_EQ(three.EvaluateSpline(2, 0, 0, true), 1);
  EXPECT_GT(three.EvaluateSpline(1.2), 1);
}

TEST(RavZCurve, NearlyEqualPoints) {
  EXPECT_FALSE(RavZVector2(0, 0).NearlyEquals(RavZVector2(1e-12, 0)));
  EXPECT_TRUE(RavZVector2(1, 1).NearlyEquals(RavZVector2(1 + 1e-11, 1)));
  EXPECT_TRUE(CurveOfPoints({{1, 1}, {2, 2}}).Equals(CurveOfPoints({{1 + 1e-11, 1}, {2, 2}})));
  EXPECT_FALSE(CurveOfPoints({{0, 0}, {2, 2}}).Equals(CurveOfPoints({{1e-12, 0}, {2, 2}})));
}

TEST(RavZCurve, CacheKeys) {
  RavZCacheManKey a, b, c, empty;
  a.AddCurve(CurveOfPoints({{0, 0.1}, {0.5, 0.6}, {1, 1}}));
  b.AddCurve(CurveOfPoints({{0, 0.1}, {0.5, 0.6}, {1, 1}}));
  c.AddCurve(CurveOfPoints({{0.5, 0.6}, {0, 0.1}, {1, 1}}));
  EXPECT_TRUE(a.IsEqual(b));
  EXPECT_FALSE(a.IsEqual(c));
  // Three empty curves leave the key unchanged; one curve feeds only itself.
  RavZCurveRGB rgb;
  RavZCacheManKey k;
  k.AddCurveRGB(rgb);
  EXPECT_TRUE(k.IsEqual(empty));
  rgb.GetCurve(1) = CurveOfPoints({{0, 0.1}, {0.5, 0.6}, {1, 1}});
  k.AddCurveRGB(rgb);
  EXPECT_TRUE(k.IsEqual(a));
}

TEST(RavZCurveRGB, SetPointsNormalisesAndApplies) {
  RavZCurveRGB rgb;
  const _RAVZVECTOR2 p[3] = {{0, 0}, {32768, 20000}, {65535, 32767.5}};
  ASSERT_EQ(rgb.SetPoints(p, 3, p, 3, p, 3), 0);
  _RAVZVECTOR2 last;
  rgb.GetCurve(0).GetPoint(&last, 2);
  EXPECT_EQ(last.x, 1);
  EXPECT_EQ(last.y, 1);
  RavZVector3 out;
  rgb.Apply(&out, RavZVector3(32768, 0, 65535));
  EXPECT_NEAR(out.x, 40000, 1e-6);
  EXPECT_NEAR(out.z, 65535, 1e-6);
  // A greatest-x point at y = 0 refuses everything.
  const _RAVZVECTOR2 flat[2] = {{0, 0}, {100, 0}};
  RavZCurveRGB before = rgb;
  EXPECT_EQ(rgb.SetPoints(p, 3, p, 3, flat, 2), -1);
  EXPECT_TRUE(rgb.Equals(before));
  EXPECT_TRUE(rgb.IsActive());
  rgb.Clear();
  EXPECT_FALSE(rgb.IsActive());
}

TEST(RavZGammaCached, PowerCache) {
  for (double x : {0.0, 0.5, 2.0, -1.0}) {
    const double g = 1;
    EXPECT_EQ(RavZGammaCached(&x, &g), x);
  }
  const double x15 = 1.5, g22 = 2.2;
  EXPECT_EQ(RavZGammaCached(&x15, &g22), std::pow(1.5, 2.2));
  const double zero = 0, one = 1;
  EXPECT_NEAR(RavZGammaCached(&zero, &g22), 0, 1e-15);
  EXPECT_NEAR(RavZGammaCached(&one, &g22), 1, 1e-15);
  // Nine exponents in turn: each new one replaces the slot before the last
  // used one; the ninth therefore reuses the first exponent's slot.
  const double x = 0.3;
  int32_t firstSlot = -1;
  for (int i = 0; i < 9; ++i) {
    const double g = 0.41 + 0.07 * i;
    const double v = RavZGammaCached(&x, &g);
    EXPECT_NEAR(v, std::pow(x, g), 1e-4);
    const int32_t slot = RavZGammaCachedLastSlot();
    EXPECT_EQ(RavZGammaCachedSlotExponent(slot), g);
    if (i == 0) firstSlot = slot;
    if (i == 8) {
      EXPECT_EQ(slot, (firstSlot + 8 * 7) % 8);
    }
  }
  // Repeating the last exponent hits the same slot.
  const int32_t last = RavZGammaCachedLastSlot();
  const double g = 0.41 + 0.07 * 8;
  RavZGammaCached(&x, &g);
  EXPECT_EQ(RavZGammaCachedLastSlot(), last);
}

TEST(RavZGammaCached, ManyThreadsNeverWaitAndStayClose) {
  // Threads that find the cache busy compute the exact power; either way
  // the answer is within the table's interpolation error.
  std::vector<std::thread> threads;
  std::vector<int> bad(4, 0);
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([t, &bad] {
      for (int i = 0; i < 4000; ++i) {
        const double x = 0.05 + 0.95 * (i % 1000) / 999.0;
        const double g = 0.3 + 0.2 * ((i + t) % 12);
        const double v = RavZGammaCached(&x, &g);
        if (!(std::fabs(v - std::pow(x, g)) < 2e-3)) ++bad[t];
      }
    });
  }
  for (std::thread& th : threads) th.join();
  for (int b : bad) EXPECT_EQ(b, 0);
}

TEST(RavZCnvPolyLineHS, EmptyAndOnePointTables) {
  RavZCnvPolyLineHS t;
  const double x = 0.7;
  EXPECT_EQ(t.Evaluate(&x), 0.7);
  RavZCurve one;
  EXPECT_EQ(t.Build(one), 0);
  EXPECT_EQ(t.Evaluate(&x), 0.7);
  ASSERT_EQ(t.Build(CurveOfPoints({{0, 0}, {1, 2}, {2, 2}})), 0);
  const double xs[] = {-1, 0.5, 1.5, 3};
  const double ys[] = {-2, 1, 2, 2};
  for (int i = 0; i < 4; ++i) EXPECT_EQ(t.Evaluate(&xs[i]), ys[i]);
}

}  // namespace

#include "RavZ/foundation/RavZBuffer.h"

namespace {

bool g_failAllocations = false;
bool CurveFailHook(size_t) { return g_failAllocations; }

// Allocations refused through the buffers' test hook.
class RavZCurveAllocFailure : public ::testing::Test {
 protected:
  void SetUp() override { RavZBufferSetAllocFailHook(CurveFailHook); }
  void TearDown() override {
    g_failAllocations = false;
    RavZBufferSetAllocFailHook(nullptr);
  }
};

TEST_F(RavZCurveAllocFailure, FailedGrowthKeepsTheOldPoints) {
  RavZCurve c = CurveOfPoints({{0, 0}, {0.5, 0.7}, {1, 1}});
  std::vector<_RAVZVECTOR2> many(40, _RAVZVECTOR2{1, 1});
  g_failAllocations = true;
  EXPECT_EQ(c.SetPoints(many.data(), 40, false), -1);
  EXPECT_EQ(c.Allocate(40), -1);
  ASSERT_EQ(c.GetCount(), 3);
  EXPECT_EQ(c.GetPoints()[1].y, 0.7);
  EXPECT_EQ(c.EvaluateLinear(0.5, false), 0.7);
  // Makers leave the curve as it was.
  EXPECT_EQ(c.MakeSRGBCurve(64, 1), -1);
  double K = 0;
  EXPECT_EQ(c.MakeShoulderCurve(64, 2, &K, nullptr, 1), 1);
  EXPECT_EQ(c.Resample(0.1, 0.1, 0), 0);
  EXPECT_EQ(c.GetCount(), 3);
}

}  // namespace
