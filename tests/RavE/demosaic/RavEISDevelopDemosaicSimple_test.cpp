// The one-stage demosaics to 48-bit pixels: bilinear (with its saturation
// marking), nearest neighbour and placement.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "DemosaicTestHelpers.h"
#include "RavE/demosaic/RavEISDevelopDemosaic0.h"
#include "RavE/demosaic/RavEISDevelopDemosaicBL.h"
#include "RavE/demosaic/RavEISDevelopDemosaicNN.h"
#include "RavE/demosaic_core/RavECFACode.h"
#include "support/RavTestDemosaicScene.h"

namespace {

using Pixel = _RAVZPIXEL48;

// 100 + 7x^2 + 3y^2 + 5xy: curved in both directions, so a swapped
// neighbour or colour shows.
std::vector<uint16_t> Curved(int32_t w, int32_t h) {
  // Over the 6x6 mosaics the values run from 100 to 475 at (5,5), far inside 16 bits, so the cast
  // loses nothing.
  std::vector<uint16_t> m(static_cast<size_t>(w) * h);
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x) m[static_cast<size_t>(y) * w + x] = uint16_t(100 + 7 * x * x + 3 * y * y + 5 * x * y);
  return m;
}

// Builds a fresh source and stage for each call and pulls the whole image in one pass, so nothing
// carries over from one phase or mosaic to the next.
template <class S>
std::vector<Pixel> RunStage(const std::vector<uint16_t>& mosaic, int32_t w, int32_t h, int32_t bayer, S** stageOut = nullptr) {
  StageOver<S> s(RAVE_PIXEL_BAYER, mosaic, w, h, bayer);
  if (stageOut) *stageOut = s.stage;
  return PullAll<Pixel>(s.stage, nullptr, w, h);
}

// Channels are stored blue, green, red, and the expected values are passed in that order; what
// names the case in a failure.
void ExpectBgr(const Pixel& p, int b, int g, int r, const char* what) {
  EXPECT_EQ(p.ch[0], b) << what;
  EXPECT_EQ(p.ch[1], g) << what;
  EXPECT_EQ(p.ch[2], r) << what;
}

TEST(RavEISDevelopDemosaicSimple, UniformFieldInEveryPhase) {
  const int32_t w = 9, h = 7;
  // With 65535 a mean of four neighbours sums to 262140, so a sum kept in 16 bits would show here.
  // The borders are compared too, on odd sizes.
  for (uint16_t v : {uint16_t(12345), uint16_t(65535)})
    for (int32_t phase = 0; phase < 4; ++phase) {
      const std::vector<uint16_t> flat(static_cast<size_t>(w) * h, v);
      const std::vector<Pixel> bl = RunStage<RavEISDevelopDemosaicBL>(flat, w, h, phase);
      const std::vector<Pixel> nn = RunStage<RavEISDevelopDemosaicNN>(flat, w, h, phase);
      const std::vector<Pixel> zero = RunStage<RavEISDevelopDemosaic0>(flat, w, h, phase);
      for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x) {
          const size_t i = static_cast<size_t>(y) * w + x;
          ExpectBgr(bl[i], v, v, v, "bilinear");
          ExpectBgr(nn[i], v, v, v, "nearest");
          // Placement interpolates nothing: only the channel of the site's own colour holds the
          // sample, the other two stay 0.
          Pixel one{};
          one.ch[RavTestChannelOfCode(RavECFACodeAt(x, y, phase))] = v;
          ExpectBgr(zero[i], one.ch[0], one.ch[1], one.ch[2], "placement");
        }
    }
}

TEST(RavEISDevelopDemosaicSimple, HandComputedValuesAtEachSiteCode) {
  // Phase 0 on the curved 6x6 mosaic: (2,2) red, (3,2) green on a red row,
  // (2,3) green on a blue row, (3,3) blue.
  const int32_t w = 6, h = 6;
  const std::vector<uint16_t> m = Curved(w, h);
  const std::vector<Pixel> bl = RunStage<RavEISDevelopDemosaicBL>(m, w, h, 0);
  // Blue at the red site is the mean of the four diagonals, (115 + 181 + 149 + 235) / 4 = 170, and
  // green that of the four direct neighbours, (141 + 129 + 205 + 185) / 4 = 165.
  ExpectBgr(bl[2 * w + 2], 170, 165, 160, "BL code 0");
  // On a green site each missing colour has two neighbours: here blue lies above and below, (181 +
  // 235) / 2 = 208, and red left and right, (160 + 264) / 2 = 212. Code 2 swaps the two
  // directions.
  ExpectBgr(bl[2 * w + 3], 208, 205, 212, "BL code 1");
  ExpectBgr(bl[3 * w + 2], 192, 185, 188, "BL code 2");
  ExpectBgr(bl[3 * w + 3], 235, 240, 245, "BL code 3");
  const std::vector<Pixel> nn = RunStage<RavEISDevelopDemosaicNN>(m, w, h, 0);
  // Nearest neighbour looks right, down or diagonally down right, never back: the red site takes
  // green 205 from (3,2) and blue 235 from (3,3), the blue site green 299 from (4,3) and red 340
  // from (4,4).
  ExpectBgr(nn[2 * w + 2], 235, 205, 160, "NN code 0");
  ExpectBgr(nn[2 * w + 3], 235, 205, 264, "NN code 1");
  ExpectBgr(nn[3 * w + 2], 235, 185, 216, "NN code 2");
  ExpectBgr(nn[3 * w + 3], 235, 299, 340, "NN code 3");
  const std::vector<Pixel> zero = RunStage<RavEISDevelopDemosaic0>(m, w, h, 0);
  ExpectBgr(zero[2 * w + 2], 0, 0, 160, "placement code 0");
  ExpectBgr(zero[3 * w + 3], 235, 0, 0, "placement code 3");

  // At the first column a green site on a red row takes red = C[1].
  const std::vector<Pixel> g = RunStage<RavEISDevelopDemosaicBL>(m, w, h, 1);
  // There is no column to the left to average with, so the right neighbour counts alone: row 0
  // gives 107. Only even rows are red rows in this phase.
  for (int32_t y = 0; y < h; y += 2) EXPECT_EQ(g[static_cast<size_t>(y) * w].ch[2], m[static_cast<size_t>(y) * w + 1]) << y;
}

TEST(RavEISDevelopDemosaicSimple, BilinearFollowsAGradientInEveryPhase) {
  const int32_t w = 40, h = 24;
  const RavTestScene scene = RavTestMakeScene(RavTestSceneKind::Gradient, w, h, 7);
  for (int32_t phase = 0; phase < 4; ++phase) {
    const std::vector<Pixel> bl = RunStage<RavEISDevelopDemosaicBL>(RavTestMosaic(scene, phase), w, h, phase);
    // The outermost rows and columns are left out, since a pixel there lacks neighbours on one
    // side and cannot follow the slope.
    for (int32_t y = 1; y + 1 < h; ++y)
      for (int32_t x = 1; x + 1 < w; ++x)
        for (int c = 0; c < 3; ++c)
          EXPECT_LE(std::abs(int(bl[static_cast<size_t>(y) * w + x].ch[c]) - int(scene.at(x, y).ch[c])), 2)
              << phase << " " << x << "," << y << " ch " << c;
  }
}

TEST(RavEISDevelopDemosaicSimple, SaturationMarking) {
  const int32_t w = 8, h = 8;
  const Pixel marked{{1, 2, 3}};
  uint16_t limits[3] = {};
  auto run = [&](const std::vector<uint16_t>& m, uint16_t wb, uint16_t wg, uint16_t wr, double ratio) {
    StageOver<RavEISDevelopDemosaicBL> s(RAVE_PIXEL_BAYER, m, w, h, 0);
    s.source.source->SetWhite(wb, wg, wr);
    s.stage->SetSaturatedColor(&marked, ratio);
    std::vector<Pixel> out = PullAll<Pixel>(s.stage, nullptr, w, h);
    // The limits are read while the stage still exists, and each run overwrites them, so a check
    // on limits speaks of the latest run.
    for (int c = 0; c < 3; ++c) limits[c] = s.stage->GetLimit(c);
    return out;
  };
  auto isMarked = [&](const Pixel& p) { return p.ch[0] == 1 && p.ch[1] == 2 && p.ch[2] == 3; };

  // Limits 1000: the red site (2,2) whose diagonal blue (3,3) is 1000 is
  // marked; (6,6) reads nothing of it.
  std::vector<uint16_t> m(w * h, 100);
  // The samples are tested, not the interpolated value: blue at (2,2) averages to (3 x 100 + 1000)
  // / 4 = 325, yet the one sample that equals its limit marks the pixel. The site (6,6) reads only
  // rows and columns 5 to 7.
  m[3 * w + 3] = 1000;
  std::vector<Pixel> out = run(m, 1000, 1000, 1000, 1.0);
  EXPECT_TRUE(isMarked(out[2 * w + 2]));
  EXPECT_FALSE(isMarked(out[6 * w + 6]));
  ExpectBgr(out[6 * w + 6], 100, 100, 100, "unmarked");

  // A channel without a white level marks nothing; the others still do.
  const std::vector<uint16_t> hot(w * h, 5000);
  // A limit of 0 has to mean no marking; taken as a threshold, it would be reached by every
  // sample.
  out = run(hot, 0, 0, 0, 0.999);
  for (const Pixel& p : out) ExpectBgr(p, 5000, 5000, 5000, "no levels");
  std::vector<uint16_t> redLow = hot;
  for (int32_t y = 0; y < h; y += 2)
    for (int32_t x = 0; x < w; x += 2) redLow[y * w + x] = 100;  // the red sites of phase 0
  // Only red has a limit, and the red samples of 100 stay below it; the 5000 in green and blue
  // must not be held against it.
  out = run(redLow, 0, 0, 1000, 1.0);
  for (const Pixel& p : out) EXPECT_FALSE(isMarked(p));
  // Every bilinear pixel reads at least one green sample, its own or a neighbour's, so a green
  // limit alone marks the whole image.
  out = run(redLow, 0, 1000, 0, 1.0);
  for (const Pixel& p : out) EXPECT_TRUE(isMarked(p));

  // Limits are floor(white x ratio) held to 16 bits: a ratio far above 1
  // gives 65535, which only 65535 reaches.
  std::vector<uint16_t> top(w * h, 65534);
  // 1000 x 1000 is 1000000; cut to 16 bits instead of held at 65535 it would be 16960, and all the
  // 65534 samples would be marked.
  out = run(top, 1000, 1000, 1000, 1000.0);
  for (const Pixel& p : out) EXPECT_FALSE(isMarked(p));
  EXPECT_EQ(limits[0], 65535);
  top[4 * w + 4] = 65535;
  out = run(top, 1000, 1000, 1000, 1000.0);
  EXPECT_TRUE(isMarked(out[4 * w + 4]));
  out = run(top, 1000, 1000, 1000, 0.999);
  EXPECT_EQ(limits[1], 999);
  // The product -1000 is held to 0, which turns marking off just as a missing white level does.
  out = run(top, 1000, 1000, 1000, -1.0);
  EXPECT_EQ(limits[2], 0);
  for (const Pixel& p : out) EXPECT_FALSE(isMarked(p));
}

TEST(RavEISDevelopDemosaicSimple, NoBayerPositionGivesBlack) {
  // Codes outside 0-3 (a layout of another group, none at all, negative):
  // every pixel black, whatever the line held before.
  const int32_t w = 6, h = 4;
  const std::vector<uint16_t> m(w * h, 777);
  for (int32_t code : {13, 5, -2}) {
    StageOver<RavEISDevelopDemosaicBL> bl(RAVE_PIXEL_BAYER, m, w, h, code);
    StageOver<RavEISDevelopDemosaicNN> nn(RAVE_PIXEL_BAYER, m, w, h, code);
    StageOver<RavEISDevelopDemosaic0> zero(RAVE_PIXEL_BAYER, m, w, h, code);
    // The casts give the list one element type, so the same checks run on all three stages; the
    // holders above own them and outlive the loop.
    for (RavEImageServer* s : {static_cast<RavEImageServer*>(bl.stage), static_cast<RavEImageServer*>(nn.stage),
                               static_cast<RavEImageServer*>(zero.stage)}) {
      std::vector<Pixel> line(w);
      ASSERT_EQ(s->OpenSequentialRead(nullptr, nullptr), 0);
      for (int32_t y = 0; y < h; ++y) {
        // Refilled before each row, so a stage that returns 0 without writing the line fails on
        // any row, not just the first.
        std::memset(line.data(), 0xFF, line.size() * sizeof(Pixel));
        ASSERT_EQ(s->GetLine(line.data()), 0);
        for (const Pixel& p : line) ExpectBgr(p, 0, 0, 0, "black");
      }
      EXPECT_EQ(s->CloseSequentialRead(), 0);
    }
  }
}

}  // namespace
