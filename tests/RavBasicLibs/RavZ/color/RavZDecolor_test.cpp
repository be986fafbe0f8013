// Palette colour reducer: tables, clamps, clustering, mapping, failures and
// the hardened paths (hostile gamma, saturated weights, relinked entries).
#include "RavZ/color/RavZDecolor.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace {

// One image for the static callbacks.
struct Image {
  int32_t width = 0, height = 0;
  std::vector<RavZPixel32> pixels;
  int32_t weight = 7;
  int32_t skipFourth = 0;  // a non-zero fourth byte marks a skipped pixel
  std::vector<int32_t> indices;
  int32_t getterCalls = 0, setterCalls = 0;
  // Zero-based number of the setter call that fails; -1 matches no count, so by default the setter
  // succeeds.
  int32_t failSetterAt = -1;
  int32_t cancelAt = -1;  // stage at whose first report the progress cancels
};
// The callbacks take no context argument, so the tests exchange pixels, settings and call counts
// with them through this object. NewImage resets it whole.
Image g;

int32_t Get(int32_t x, int32_t y, int32_t* r, int32_t* gr, int32_t* b) {
  ++g.getterCalls;
  const RavZPixel32& p = g.pixels[static_cast<size_t>(y * g.width + x)];
  *r = p.ch[2];
  *gr = p.ch[1];
  *b = p.ch[0];
  // The return value is the pixel's weight, or kSkip in its place; the channels are filled in
  // either way.
  return g.skipFourth && p.ch[3] ? RavZDecolor::kSkip : g.weight;
}
int32_t Set(int32_t x, int32_t y, int32_t index) {
  // The old count is compared, so failSetterAt 0 fails the first call. The failing call is counted
  // but stores no index.
  if (g.setterCalls++ == g.failSetterAt) return 1;
  g.indices[static_cast<size_t>(y * g.width + x)] = index;
  return 0;
}
int32_t Cancel(int32_t stage, int32_t) { return stage == g.cancelAt ? -1 : 0; }

// Takes red first but stores blue first, which is why the checks read red from ch[2].
RavZPixel32 Px(uint8_t r, uint8_t gr, uint8_t b, uint8_t a = 0) { return RavZPixel32{{b, gr, r, a}}; }

void NewImage(int32_t w, int32_t h, RavZPixel32 fill) {
  // Clears the counters and the failure settings too, so weight, skipFourth, cancelAt and
  // failSetterAt must be set after this call.
  g = Image{};
  g.width = w;
  g.height = h;
  g.pixels.assign(static_cast<size_t>(w * h), fill);
  // -1 is no palette index, so a pixel the setter missed differs from one mapped to entry 0.
  g.indices.assign(static_cast<size_t>(w * h), -1);
}

// PreScan, ScanHist, Scan and Decolor, each expected to succeed.
void RunAll(RavZDecolor& d) {
  d.SetFunc2(Get, Set, Cancel);
  // A failed ASSERT leaves only this helper; the calling test runs on.
  ASSERT_EQ(d.PreScan(), 0);
  ASSERT_EQ(d.ScanHist(g.width, g.height), 0);
  ASSERT_EQ(d.Scan(g.width, g.height), 0);
  ASSERT_EQ(d.Decolor(g.width, g.height), 0);
}

TEST(RavZDecolor, GammaTablesAndParameterClamps) {
  RavZDecolor d;
  const int32_t* f = d.GetForward(0);
  // The values fit 4095 * (i / 255)^1.5, rounded: 2 gives 2.84 and so 3, 128 gives 1456.3 and so
  // 1456.
  const int32_t expected[8] = {0, 1, 3, 5, 8, 11, 15, 19};
  for (int i = 0; i < 8; ++i) EXPECT_EQ(f[i], expected[i]) << i;
  EXPECT_EQ(f[128], 1456);
  EXPECT_EQ(f[255], 4095);
  // The way back is exact only if no two bytes share a forward value, even at the dark end where
  // the steps are 1 or 2.
  for (int i = 0; i < 256; ++i) EXPECT_EQ(d.GetInverse(0)[f[i]], i) << i;

  // The table sizes are held to 256..4096: 100 is raised to 256 and 10000 lowered to 4096.
  d.SetGamma(2, 2, 2, 256, 100, 10000);
  EXPECT_EQ(d.GetForward(0)[1], 1);
  EXPECT_EQ(d.GetSize(1), 256);
  EXPECT_EQ(d.GetSize(2), 4096);

  // Strength, tolerance and kernel go to the nearest limit, but a depth mode out of range falls
  // back to 0.
  d.SetParam(150, -5, 7, 9);
  EXPECT_EQ(d.GetStrength(), 100);
  EXPECT_EQ(d.GetTolerance(), 0);
  EXPECT_EQ(d.GetDepthMode(), 0);
  EXPECT_EQ(d.GetKernel(), 2);
}

TEST(RavZDecolor, HostileGammaKeepsTablesInRange) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // Zero to a negative power is infinite, a power of 1e300 drives fractions below 1 to 0, and NaN
  // fails ordinary range comparisons.
  for (double gamma : {-1.0, -0.001, nan, 0.0, 1e300}) {
    RavZDecolor d;
    d.SetGamma(gamma, gamma, gamma, 4096, 4096, 4096);
    for (int i = 0; i < 256; ++i) {
      EXPECT_GE(d.GetForward(0)[i], 0);
      EXPECT_LT(d.GetForward(0)[i], 4096) << gamma;
    }
    for (int j = 0; j < 4096; ++j) {
      EXPECT_GE(d.GetInverse(0)[j], 0);
      EXPECT_LE(d.GetInverse(0)[j], 255) << gamma;
    }
    NewImage(4, 3, Px(200, 30, 90));
    g.pixels[5] = Px(0, 255, 10);
    RunAll(d);  // no write outside the histogram (ASan/UBSan)
  }
}

TEST(RavZDecolor, OneColourGivesOneClusterOfIt) {
  // Strength 0 maps to the nearest entry and 90 diffuses the error; a colour met exactly must give
  // the same result in both.
  for (int strength : {0, 90}) {
    RavZDecolor d;
    d.SetParam(strength, 0, 0, 2);
    NewImage(5, 4, Px(200, 100, 50));
    RunAll(d);
    RavZPixel32 pal[256];
    ASSERT_EQ(d.GetPalette(pal), 256);
    int32_t index = g.indices[0];
    EXPECT_EQ(d.GetEntry(index).kind, RavZDecolor::kCluster);
    EXPECT_EQ(pal[index].ch[2], 200);
    EXPECT_EQ(pal[index].ch[1], 100);
    EXPECT_EQ(pal[index].ch[0], 50);
    for (int32_t i : g.indices) EXPECT_EQ(i, index);
    int clusters = 0;
    for (int i = 0; i < 256; ++i) clusters += d.GetEntry(i).kind == RavZDecolor::kCluster;
    EXPECT_EQ(clusters, 1);
  }
}

TEST(RavZDecolor, SkippedPixelsGoToTheReservedEntryOrZero) {
  for (bool reserved : {true, false}) {
    RavZDecolor d;
    NewImage(3, 2, Px(10, 20, 30, 1));
    g.skipFourth = 1;
    if (reserved) {
      RavZPixel32 c = Px(1, 2, 3);
      ASSERT_EQ(d.SetPalette(9, &c, RavZDecolor::kReserved), 0);
    }
    RunAll(d);
    // The whole image is skipped, yet the setter must still get an index for each pixel, or the
    // initial -1 would remain.
    for (int32_t i : g.indices) EXPECT_EQ(i, reserved ? 9 : 0);
    RavZPixel32 pal[256];
    d.GetPalette(pal);
    if (reserved) {
      EXPECT_EQ(pal[9].ch[2], 1);
    }
  }
}

TEST(RavZDecolor, SeedMovesToTheWeightedMeanThenFreezes) {
  RavZDecolor d;
  RavZPixel32 seed = Px(60, 100, 100);
  ASSERT_EQ(d.SetPalette(0, &seed, RavZDecolor::kSeed), 0);
  d.SetParam(0, 50, 0, 2);  // tolerance lets the seed take the nearby pixels (all in cell 0)
  NewImage(2, 1, Px(61, 100, 100));
  d.SetFunc(Get, Set, nullptr);
  d.PreScan();
  d.ScanHist(2, 1);
  ASSERT_EQ(d.Scan(2, 1), 0);
  const int32_t f61 = d.GetForward(0)[61];
  EXPECT_EQ(d.GetEntry(0).c[0], f61);  // the seed had no weight yet
  // Two pixels of the default weight 7 give 14.
  EXPECT_EQ(d.GetEntry(0).weight, 14);

  // Heavier pixels pull it to their colour until its weight passes 57344;
  // after that it stays put whatever comes in.
  g.weight = 30000;
  // The old 14 units at 61 count for almost nothing against 60000 new ones at 62, so the rounded
  // mean is the value for 62.
  g.pixels.assign(2, Px(62, 100, 100));
  ASSERT_EQ(d.Scan(2, 1), 0);
  EXPECT_EQ(d.GetEntry(0).c[0], d.GetForward(0)[62]);
  EXPECT_EQ(d.GetEntry(0).weight, 60014);
  g.weight = 32766;
  g.pixels.assign(2, Px(60, 100, 100));
  // These scans offer 6 * 32766 = 196596 units of 60, more than three times the weight held.
  // Without the freeze the mean would move.
  for (int i = 0; i < 3; ++i) ASSERT_EQ(d.Scan(2, 1), 0);
  EXPECT_EQ(d.GetEntry(0).c[0], d.GetForward(0)[62]);
}

TEST(RavZDecolor, HugeWeightsSaturate) {
  RavZDecolor d;
  NewImage(64, 64, Px(50, 60, 70));
  g.weight = 32766;
  d.SetFunc(Get, Set, nullptr);
  d.PreScan();
  for (int i = 0; i < 600; ++i) ASSERT_EQ(d.ScanHist(64, 64), 0);  // 2^35 in one cell
  // One pass adds 4096 * 32766 = 134209536. Sixteen passes still fit an int32_t, the seventeenth
  // does not, so the sum must stop at the maximum instead of wrapping.
  for (int i = 0; i < 600; ++i) ASSERT_EQ(d.Scan(64, 64), 0);
  // GetNearest takes forward table values, not bytes. It is needed here because Decolor has not
  // run and g.indices still holds -1.
  int32_t index = d.GetNearest(d.GetForward(0)[50], d.GetForward(1)[60], d.GetForward(2)[70]);
  EXPECT_EQ(d.GetEntry(index).weight, std::numeric_limits<int32_t>::max());
}

TEST(RavZDecolor, ListedEntryCannotBeFreed) {
  RavZDecolor d;
  NewImage(4, 4, Px(10, 200, 30));
  g.pixels[3] = Px(250, 0, 0);
  RunAll(d);
  int32_t listed = g.indices[0];
  RavZPixel32 black = Px(0, 0, 0);
  EXPECT_EQ(d.SetPalette(listed, &black, RavZDecolor::kFree), -10804);
  EXPECT_EQ(d.GetEntry(listed).kind, RavZDecolor::kCluster);
  EXPECT_EQ(d.Scan(4, 4), 0);  // returns: no list closes on itself
  // Index 256 is one past the last entry and has its own code; a refused kind shares the code of
  // the refused freeing.
  EXPECT_EQ(d.SetPalette(256, &black, RavZDecolor::kFree), -10803);
  EXPECT_EQ(d.SetPalette(0, &black, 3), -10804);
}

TEST(RavZDecolor, FailuresStopAtOnce) {
  RavZDecolor d;
  EXPECT_EQ(d.ScanHist(2, 2), -10801);
  EXPECT_EQ(d.Scan(2, 2), -10801);
  // The missing setter matters to Decolor, the pass that writes indices.
  d.SetFunc2(Get, nullptr, Cancel);
  EXPECT_EQ(d.Decolor(2, 2), -10801);

  NewImage(3, 2, Px(1, 2, 3));
  g.cancelAt = 0;
  d.SetFunc2(Get, Set, Cancel);
  d.PreScan();
  EXPECT_EQ(d.ScanHist(3, 2), -1);
  // Stage 0 is reported before the first pixel is read, and the callback's -1 comes back as the
  // result.
  EXPECT_EQ(g.getterCalls, 0);

  // A failing setter on the first pixel: one getter call (nearest), one row
  // of them (diffusion).
  for (int strength : {0, 90}) {
    RavZDecolor e;
    NewImage(3, 2, Px(1, 2, 3));
    e.SetParam(strength, 0, 0, 2);
    e.SetFunc2(Get, Set, Cancel);
    e.PreScan();
    e.ScanHist(3, 2);
    e.Scan(3, 2);
    // The scans have read pixels too, so the count restarts. setterCalls must still be 0 here, or
    // failSetterAt 0 would match no call.
    g.getterCalls = 0;
    g.failSetterAt = 0;
    EXPECT_EQ(e.Decolor(3, 2), -10805);
    EXPECT_EQ(g.getterCalls, strength == 0 ? 1 : 3);
  }
}

TEST(RavZDecolor, NearestModeCallsTheSetterOncePerPixel) {
  RavZDecolor d;
  d.SetParam(0, 0, 0, 2);
  NewImage(7, 5, Px(0, 0, 0));
  // The casts wrap at 256, for example 7 * 37 = 259 becomes 3, which spreads the colours.
  for (size_t i = 0; i < g.pixels.size(); ++i)
    g.pixels[i] = Px(static_cast<uint8_t>(i * 37), static_cast<uint8_t>(i * 11), static_cast<uint8_t>(i * 5));
  RunAll(d);
  EXPECT_EQ(g.setterCalls, 35);
}

TEST(RavZDecolor, DiffusionDithersAGreyBetweenTwoHeldColours) {
  // Black and white seeds, a mid grey image: diffusion mixes both indices,
  // in every kernel and depth mode.
  for (int kernel = 0; kernel < 3; ++kernel)
    for (int depth = 0; depth < 4; ++depth) {
      RavZDecolor d;
      RavZPixel32 black = Px(0, 0, 0), white = Px(255, 255, 255);
      d.SetPalette(0, &black, RavZDecolor::kSeed);
      d.SetPalette(1, &white, RavZDecolor::kSeed);
      d.SetParam(100, 0, depth, kernel);
      NewImage(16, 8, Px(128, 128, 128));
      g.weight = 0;  // no clusters: only the seeds
      RunAll(d);
      int whites = 0;
      for (int32_t i : g.indices) {
        // Any other index would mean that an entry besides the two seeds was used.
        ASSERT_TRUE(i == 0 || i == 1) << i;
        whites += i;
      }
      // Of 16 * 8 = 128 pixels, between 33 and 95 must be white. Mapping without diffusion would
      // give 0 or 128, and the wide margin leaves room for the differences between kernels and
      // depth modes.
      EXPECT_GT(whites, 128 / 4) << kernel << " " << depth;
      EXPECT_LT(whites, 3 * 128 / 4) << kernel << " " << depth;
    }
}

}  // namespace
