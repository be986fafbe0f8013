// The fast chain's demosaic stages: the simple pair and refinement, the
// rank-filtered pair and the flat-area pair.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "FastDevelopFixtures.h"
#include "fastdevelop/RavFDevelopKX0.h"
#include "fastdevelop/RavFDevelopNN.h"
#include "fastdevelop/RavFDevelopRD.h"
#include "support/RavTestDemosaicScene.h"
#include "support/RavTestImageMagick.h"

namespace {

constexpr int32_t kRec = kRavFPixelFormatKX1x;

// The demosaic chains the fast chain can build, by name.
struct DemosaicChain {
  RavFDevelopNN nn;
  RavFDevelopRD_DIR rdDir;
  RavFDevelopBL bl;
  RavFDevelopRefine refine1, refine2;
  RavFDevelopRD rd;
  RavFDevelopKX0_DIR kxDir;
  RavFDevelopKX0 kx;

  std::vector<RavTestFastStep> Steps(const std::string& name) {
    if (name == "NN") return {{&nn, nullptr, kRec}};
    if (name == "BL") return {{&rdDir, nullptr, kRec}, {&bl, nullptr, kRec}};
    if (name == "BL+Refine2")
      return {{&rdDir, nullptr, kRec}, {&bl, nullptr, kRec}, {&refine1, nullptr, kRec}, {&refine2, nullptr, kRec}};
    if (name == "RD") return {{&rdDir, nullptr, kRec}, {&rd, nullptr, kRec}};
    return {{&kxDir, nullptr, kRec}, {&kx, nullptr, kRec}};
  }
};

RavTestFastImage Develop(RavTestFastImage& bayer, const std::string& name) {
  DemosaicChain chain;
  RavTestFastImage out;
  EXPECT_EQ(RavTestFastRun(bayer, chain.Steps(name), &out), 0) << name;
  return out;
}

}  // namespace

TEST(FastDemosaicTest, UniformMosaicComesBackExactThroughEveryChain) {
  for (const char* name : {"NN", "BL", "BL+Refine2", "RD", "KX0"}) {
    RavTestFastImage bayer = FastBayer(13, 9, [](int32_t, int32_t) { return uint16_t{2345}; });
    RavTestFastImage out = Develop(bayer, name);
    ASSERT_EQ(out.info.height, 9);
    for (int32_t y = 0; y < 9; ++y)
      for (int32_t x = 0; x < 13; ++x) {
        const _RAVEKX1xPIXEL& p = FastAt(out, x, y);
        ASSERT_TRUE(p.c0 == 2345 && p.c1 == 2345 && p.c2 == 2345) << name << " at " << x << "," << y;
        ASSERT_EQ(p.fixedH | p.fixedV | p.fixedRising | p.fixedFalling, 0);
      }
  }
  // The direction stage finds no edge anywhere.
  RavTestFastImage bayer = FastBayer(13, 9, [](int32_t, int32_t) { return uint16_t{2345}; });
  RavFDevelopRD_DIR dir;
  RavTestFastImage out;
  ASSERT_EQ(RavTestFastRun(bayer, {{&dir, nullptr, kRec}}, &out), 0);
  for (int32_t y = 0; y < 9; ++y)
    for (int32_t x = 0; x < 13; ++x) {
      const _RAVEKX1xPIXEL& p = FastAt(out, x, y);
      ASSERT_TRUE(p.mag == 0 && p.dirHV == 128 && p.dirDiag == 128 && p.flat == 0);
    }
}

TEST(FastDemosaicTest, OpenRefusesMarkedWrongAndNarrowStreams) {
  DemosaicChain c;
  RavFBase* bayerStages[] = {&c.nn, &c.rdDir, &c.kxDir};
  RavFBase* recordStages[] = {&c.bl, &c.refine1, &c.rd, &c.kx};
  _RAVFIMAGEINFO bayer{};
  bayer.width = bayer.height = 8;
  bayer.pixelFormat = 48;
  _RAVFIMAGEINFO rec = bayer;
  rec.pixelFormat = kRec;
  for (RavFBase* s : bayerStages) {
    EXPECT_EQ(s->Open(&rec, nullptr, RavTestFastImage::Read, nullptr), RAVF_ERR_FORMAT);
    _RAVFIMAGEINFO marked = bayer;
    marked.unsupportedLayout = 1;
    EXPECT_EQ(s->Open(&marked, nullptr, RavTestFastImage::Read, nullptr), RAVF_ERR_LAYOUT);
  }
  for (RavFBase* s : recordStages) EXPECT_EQ(s->Open(&bayer, nullptr, RavTestFastImage::Read, nullptr), RAVF_ERR_FORMAT);
  // The kernels' reach: 2 pixels for the 3-line stages, 5 for the pairs.
  bayer.width = rec.width = 1;
  EXPECT_EQ(c.nn.Open(&bayer, nullptr, RavTestFastImage::Read, nullptr), -1);
  EXPECT_EQ(c.bl.Open(&rec, nullptr, RavTestFastImage::Read, nullptr), -1);
  EXPECT_EQ(c.refine1.Open(&rec, nullptr, RavTestFastImage::Read, nullptr), -1);
  bayer.width = rec.width = 2;
  EXPECT_EQ(c.nn.Open(&bayer, nullptr, RavTestFastImage::Read, nullptr), 0);
  bayer.width = rec.width = 4;
  EXPECT_EQ(c.rdDir.Open(&bayer, nullptr, RavTestFastImage::Read, nullptr), -1);
  EXPECT_EQ(c.rd.Open(&rec, nullptr, RavTestFastImage::Read, nullptr), -1);
  EXPECT_EQ(c.kxDir.Open(&bayer, nullptr, RavTestFastImage::Read, nullptr), -1);
  EXPECT_EQ(c.kx.Open(&rec, nullptr, RavTestFastImage::Read, nullptr), -1);
}

TEST(FastDemosaicTest, SourceFailureIsAnsweredUnchanged) {
  RavTestFastImage bayer = FastBayer(8, 6, [](int32_t x, int32_t y) { return uint16_t(x * 100 + y); });
  bayer.info.height = 6;
  RavFDevelopRD_DIR dir;
  ASSERT_EQ(dir.Open(&bayer.info, nullptr, RavTestFastImage::Read, nullptr), 0);
  bayer.next = 6;  // every read now fails with -99
  std::vector<uint8_t> line(8 * 14, 0xAB);
  EXPECT_EQ(dir.GetLine(&bayer, line.data()), -99);
  EXPECT_EQ(line[0], 0xAB);
}

// Row 0 reads its upper neighbours from row 1, column 0 its left ones from
// column 1.
TEST(FastDemosaicTest, NearestNeighbourMirrorsTheFirstRowAndColumn) {
  RavTestFastImage bayer = FastBayer(6, 4, [](int32_t x, int32_t y) { return uint16_t(1000 + 100 * y + x); });
  RavTestFastImage out = Develop(bayer, "NN");
  const _RAVEKX1xPIXEL& red = FastAt(out, 0, 0);  // red site
  EXPECT_EQ(red.c2, 1000);
  EXPECT_EQ(red.c1, 1100);  // green above = row 1, column 0
  EXPECT_EQ(red.c0, 1101);  // blue above-left = row 1, column 1
  const _RAVEKX1xPIXEL& green = FastAt(out, 1, 0);  // green on a red row
  EXPECT_EQ(green.c0, 1101);  // blue above = row 1
  EXPECT_EQ(green.c2, 1000);  // red to the left
  const _RAVEKX1xPIXEL& gb = FastAt(out, 0, 1);  // green on a blue row, column 0
  EXPECT_EQ(gb.c0, 1101);     // blue from column 1
  EXPECT_EQ(gb.c2, 1000);     // red above
  EXPECT_TRUE(red.dirHV == 128 && red.dirDiag == 128 && red.mag == 0 && red.flat == 0);
}

// At an edge column a blue or red site averages its three greens with a
// truncating division by 3, and the direction bytes pass through.
TEST(FastDemosaicTest, BilinearEdgeColumnsDivideByThree) {
  // Width 4: column 3 of row 1 is a blue site, column 0 of row 0 a red one.
  RavTestFastImage recs = FastRecords(4, 3, [](int32_t x, int32_t y) {
    const uint16_t v = static_cast<uint16_t>(500 + x + 10 * y);
    return FastRecord(v, v, v, 200, 90, 0, 77);
  });
  auto& r1 = recs.RowAs<_RAVEKX1xPIXEL>(1)[2];  // left of the blue site
  r1.c1 = 10;
  recs.RowAs<_RAVEKX1xPIXEL>(0)[3].c1 = 11;  // above
  recs.RowAs<_RAVEKX1xPIXEL>(2)[3].c1 = 11;  // below
  recs.RowAs<_RAVEKX1xPIXEL>(0)[1].c1 = 10;  // right of the red site at (0, 0)
  recs.RowAs<_RAVEKX1xPIXEL>(1)[0].c1 = 11;  // below it (and, mirrored, above)
  RavFDevelopBL bl;
  RavTestFastImage out;
  ASSERT_EQ(RavTestFastRun(recs, {{&bl, nullptr, kRec}}, &out), 0);
  EXPECT_EQ(FastAt(out, 3, 1).c1, 10);  // (10 + 11 + 11) / 3
  EXPECT_EQ(FastAt(out, 0, 0).c1, 10);  // (10 + 11 + 11) / 3
  EXPECT_EQ(FastAt(out, 3, 1).dirHV, 200);
  EXPECT_EQ(FastAt(out, 3, 1).dirDiag, 90);
  EXPECT_EQ(FastAt(out, 3, 1).mag, 77);
}

TEST(FastDemosaicTest, RefineSubtractsTheMeanDifferenceAndClamps) {
  struct Case {
    uint16_t ownGreen;
    int32_t leftDiff, rightDiff;  // green - red at the two red neighbours
    uint16_t expectRed;
  };
  const Case cases[] = {{3000, 100, 101, 2900}, {50, 100, 101, 0}, {65500, -100, -101, 65535}};
  for (const Case& c : cases) {
    // Row 2, column 3: a green site on a red row (red to the left and right).
    RavTestFastImage recs = FastRecords(7, 5, [](int32_t, int32_t) { return FastRecord(20000, 20000, 20000); });
    auto* row = recs.RowAs<_RAVEKX1xPIXEL>(2);
    row[3].c1 = c.ownGreen;
    row[2].c1 = static_cast<uint16_t>(20000 + c.leftDiff);
    row[4].c1 = static_cast<uint16_t>(20000 + c.rightDiff);
    RavFDevelopRefine refine;
    RavTestFastImage out;
    ASSERT_EQ(RavTestFastRun(recs, {{&refine, nullptr, kRec}}, &out), 0);
    EXPECT_EQ(FastAt(out, 3, 2).c2, c.expectRed) << c.ownGreen;
    EXPECT_EQ(FastAt(out, 3, 2).c1, c.ownGreen);
  }
}

TEST(FastDemosaicTest, RangeFunctions) {
  EXPECT_EQ(RangeGap(1, 5, 3, 9), -8);
  EXPECT_EQ(RangeGap(1, 2, 3, 9), 1);
  EXPECT_GT(InsideMargin2(0, 4, 6, 10), 0);
  EXPECT_LE(InsideMargin2(0, 4, 12, 10), 0);
  EXPECT_EQ(InsideMargin3(0, 3, 5, 7, 10), 3);
}

// A green site in the strong branch with a left-right diagonal gap of 30:
// the rank-filtered pair favours the column by 30, the flat-area pair goes
// to the diagonal comparison.
TEST(FastDemosaicTest, StrongGreenBranchDiffersBetweenThePairs) {
  RavFNeighbourhood n{};
  n.C = 1000;
  n.NW = n.SW = 500;
  n.NE = n.SE = 530;
  n.N = n.S = 700;
  n.W = n.E = 700;
  const RavFDirection rd = RavFDirectionRule(n, false, false);
  EXPECT_EQ(rd.hv, 158);
  EXPECT_EQ(rd.strength, 255);
  const RavFDirection kx = RavFDirectionRule(n, false, true);
  EXPECT_EQ(kx.hv, 128 + 60);  // |1000 - 1060| - |1030 - 1030|
  // The diagonal comparison is held to 65..191: a gap of 63 gives L = 126.
  n.NW = n.SW = 100;
  n.NE = n.SE = 163;
  EXPECT_EQ(RavFDirectionRule(n, false, true).hv, 191);
  EXPECT_EQ(RavFDirectionRule(n, false, false).hv, 191);  // hv+(63)
}

// The strong branch (m >= 65) where none of the four measures decides, the
// last one below 64: hv comes from the final comparison, as after a small
// positive measure, never left at 128.
TEST(FastDemosaicTest, StrongBranchWithoutADecidingMeasureEndsInTheFinalComparison) {
  // C, N, S, W, E, NW, NE, SW, SE.
  const RavFNeighbourhood colourFlatCorners{560, 500, 500, 600, 600, 100, 100, 100, 100};
  // NE and SW inside the range of NW and SE by 20: the last measure is 20.
  const RavFNeighbourhood colourLastSmall{560, 500, 500, 600, 600, 100, 120, 120, 140};
  // Every corner measure negative, the corner sums apart by 70 and 30.
  const RavFNeighbourhood colourUneven{560, 500, 500, 600, 600, 100, 200, 180, 150};
  const RavFNeighbourhood green{400, 300, 300, 350, 350, 100, 200, 180, 150};
  const struct {
    const char* what;
    RavFNeighbourhood n;
    bool colourSite, kx0;
    uint8_t hv;
  } cases[] = {
      // 128 + |2C - W - E| - |2C - N - S|.
      {"colour site, corners equal", colourFlatCorners, true, false, 128 + 80 - 120},
      {"colour site, last measure 20", colourLastSmall, true, false, 128 + 80 - 120},
      {"colour site, corners uneven", colourUneven, true, false, 128 + 80 - 120},
      {"green site", green, false, false, 128 + 100 - 200},
      // The flat-area pair's comparison of the corner sums, 128 + 70 - 30.
      {"colour site, flat-area pair", colourUneven, true, true, 168},
      {"green site, flat-area pair", green, false, true, 168},
  };
  for (const auto& c : cases) {
    const RavFDirection d = RavFDirectionRule(c.n, c.colourSite, c.kx0);
    EXPECT_EQ(d.hv, c.hv) << c.what;
    EXPECT_EQ(d.diag, 128) << c.what;
    EXPECT_EQ(d.strength, c.colourSite ? 100 : 200) << c.what;
  }
}

TEST(FastDemosaicTest, VerticalEdgeFavoursTheColumn) {
  // Columns left of 6 at 1000, column 6 at 2000, right of it 3000; (6, 2) is
  // a red site.
  RavTestFastImage bayer =
      FastBayer(12, 6, [](int32_t x, int32_t) { return uint16_t(x < 6 ? 1000 : x == 6 ? 2000 : 3000); });
  RavFDevelopRD_DIR dir;
  RavTestFastImage out;
  ASSERT_EQ(RavTestFastRun(bayer, {{&dir, nullptr, kRec}}, &out), 0);
  EXPECT_GT(FastAt(out, 6, 2).dirHV, 128);
  EXPECT_EQ(FastAt(out, 6, 2).dirDiag, 128);
}

TEST(FastDemosaicTest, PairKernelBranches) {
  const _RavFDevelopRDParam plain{100, 0};
  int32_t sub[16];
  for (int32_t& s : sub) s = 800;
  // Six far below, four at 5 (two per group), six far above: D1 = 5.
  const int64_t middle[16] = {-900, -800, -700, 5, 5, 700, 800, 900, -950, -850, -750, 5, 5, 750, 850, 950};
  EXPECT_EQ(RavFDevelopRD::PairKernel(middle, sub, 1000, 128, 0, plain), 1005);
  EXPECT_EQ(RavFDevelopRD::PairKernel(middle, sub, 1000, 200, 0, plain), 1005);
  // Strength 255 takes the plain weighted mean D0 whatever the spread.
  int64_t groups[16];
  for (int32_t k = 0; k < 16; ++k) groups[k] = k < 8 ? 100 : 300;
  // D0 = (2400 x 128 + 800 x 128) / 2048 = 200.
  EXPECT_EQ(RavFDevelopRD::PairKernel(groups, sub, 300, 128, 255, plain), 500);
  // Below the spread threshold D0 too.
  const _RavFDevelopRDParam wide{1000, 0};
  EXPECT_EQ(RavFDevelopRD::PairKernel(groups, sub, 300, 128, 0, wide), 500);
  // Ratio mode at base 300 scales by 400 / 800: middle values 50 and 150.
  const _RavFDevelopRDParam ratio{100, 1};
  EXPECT_EQ(RavFDevelopRD::PairKernel(groups, sub, 300, 128, 0, plain), 500);
  EXPECT_EQ(RavFDevelopRD::PairKernel(groups, sub, 300, 128, 0, ratio), 400);
  // hv weights the column group by hv / 256.
  EXPECT_EQ(RavFDevelopRD::PairKernel(groups, sub, 0, 192, 0, plain), (100 * 64 + 300 * 192) / 256);
}

TEST(FastDemosaicTest, TrimmedEstimatorBranches) {
  int32_t v[8];
  for (int32_t& x : v) x = 1000;
  const int64_t outlier[8] = {0, 0, 0, 0, 0, 0, 0, 800};
  EXPECT_EQ(RavFDevelopKX0::TrimmedEstimate(outlier, v, 1000, 0, 200), 0);
  // Below the tolerance: the mean of the eight.
  EXPECT_EQ(RavFDevelopKX0::TrimmedEstimate(outlier, v, 1000, 0, 801), 100);
  // Strength 255 with a mean of 0 raises the tolerance by 4087.
  for (int32_t& x : v) x = 256;
  const int64_t spread[8] = {2100, -2000, -100, 0, 0, 0, 0, 0};
  EXPECT_EQ(RavFDevelopKX0::TrimmedEstimate(spread, v, 256, 255, 200), 0);
  EXPECT_EQ(RavFDevelopKX0::TrimmedEstimate(spread, v, 256, 0, 200), -16);
  // Two rounds of trimming, then the middle pair.
  const int64_t wide[8] = {0, 1000, 200, 400, 600, 800, 300, 700};
  EXPECT_EQ(RavFDevelopKX0::TrimmedEstimate(wide, v, 256, 0, 100), (400 + 600) / 2);
}

TEST(FastDemosaicTest, ImpulseFilterReplacesAHotFlatSample) {
  for (int32_t threshold : {20, 0}) {
    // Flat records of 1000 with a hot red sample at (4, 2).
    RavTestFastImage recs =
        FastRecords(9, 5, [](int32_t, int32_t) { return FastRecord(1000, 1000, 1000, 128, 128, 1, 0); });
    recs.RowAs<_RAVEKX1xPIXEL>(2)[4].c2 = 3000;
    RavFDevelopKX0 kx;
    const _RavFDevelopKX0Param param{200, threshold};
    RavTestFastImage out;
    ASSERT_EQ(RavTestFastRun(recs, {{&kx, &param, kRec}}, &out), 0);
    EXPECT_EQ(FastAt(out, 4, 2).c2, threshold > 0 ? 1000 : 3000);
  }
}

TEST(FastDemosaicTest, KX0KeepsTheDirectionStagesEdgeFill) {
  RavTestScene scene = RavTestMakeScene(RavTestSceneKind::Mixed, 24, 12, 5, 300);
  RavTestFastImage bayer = FastBayer(24, 12, [&](int32_t x, int32_t y) { return scene.at(x, y).ch[RavFOwnChannel(y, x)]; });
  RavFDevelopKX0_DIR dir1, dir2;
  RavFDevelopKX0 kx;
  RavTestFastImage dirOut, out;
  ASSERT_EQ(RavTestFastRun(bayer, {{&dir1, nullptr, kRec}}, &dirOut), 0);
  ASSERT_EQ(RavTestFastRun(bayer, {{&dir2, nullptr, kRec}, {&kx, nullptr, kRec}}, &out), 0);
  for (int32_t y = 0; y < 12; ++y)
    for (int32_t x : {0, 1, 22, 23}) {
      const _RAVEKX1xPIXEL& a = FastAt(dirOut, x, y);
      const _RAVEKX1xPIXEL& b = FastAt(out, x, y);
      ASSERT_EQ(std::memcmp(&a, &b, sizeof a), 0) << x << "," << y;
      ASSERT_EQ(a.flat, 1);
    }
  // The edge fill: own sample, the colour above and below averaged.
  const _RAVEKX1xPIXEL& g = FastAt(dirOut, 0, 3);  // green on a blue row
  EXPECT_EQ(g.c1, scene.at(0, 3).ch[1]);
  EXPECT_EQ(g.c2, (scene.at(0, 2).ch[2] + scene.at(0, 4).ch[2]) / 2);
  EXPECT_EQ(g.c0, scene.at(1, 3).ch[0]);
}

// On photograph-like pictures the better demosaics come closer to the truth.
// Samples on the chain's 12-bit scale (an 8-bit v becomes v x 16 + 7), where
// the stages' tolerances are set.
TEST(FastDemosaicTest, QualityOrderOnPicturesAndTheZonePlate) {
  struct Picture {
    std::string name;
    int32_t w, h;
    std::vector<uint16_t> truth;  // blue, green, red per pixel
  };
  std::vector<Picture> pictures;
  for (const char* builtIn : {"logo:", "rose:"}) {
    Picture p{builtIn, 0, 0, {}};
    std::vector<uint8_t> rgb;
    ASSERT_TRUE(RavTestImageMagickDecode(builtIn, "", "rgb", &p.w, &p.h, rgb)) << builtIn;
    p.truth.resize(rgb.size());
    for (size_t i = 0; i < rgb.size(); i += 3)
      for (int c = 0; c < 3; ++c) p.truth[i + c] = static_cast<uint16_t>(rgb[i + 2 - c] * 16 + 7);
    pictures.push_back(std::move(p));
  }
  {
    RavTestScene zone = RavTestMakeScene(RavTestSceneKind::ZonePlate, 160, 120, 3);
    Picture p{"zone plate", 160, 120, {}};
    for (const _RAVZPIXEL48& px : zone.pixels)
      for (uint16_t c : px.ch) p.truth.push_back(static_cast<uint16_t>(c >> 4));
    pictures.push_back(std::move(p));
  }
  for (Picture& p : pictures) {
    RavTestFastImage bayer = FastBayer(p.w, p.h, [&](int32_t x, int32_t y) {
      return p.truth[(static_cast<size_t>(y) * p.w + x) * 3 + RavFOwnChannel(y, x)];
    });
    double psnr[4];
    const char* names[4] = {"NN", "BL", "RD", "KX0"};
    for (int k = 0; k < 4; ++k) {
      RavTestFastImage out = Develop(bayer, names[k]);
      psnr[k] = FastPsnr(out, p.truth, 2);
    }
    EXPECT_GE(psnr[1], psnr[0]) << p.name;
    EXPECT_GE(psnr[2], psnr[1]) << p.name;
    // The flat-area pair trims each group of eight colour differences toward
    // its majority; on the hard-edged graphics of logo: and rose: that keeps
    // it below the bilinear pair (answering the plain mean it would pass
    // it), on the zone plate it is ahead.
    if (p.name == "zone plate") {
      EXPECT_GE(psnr[3], psnr[1]);
    }
    RecordProperty(p.name + " PSNR NN/BL/RD/KX0",
                   std::to_string(psnr[0]) + "/" + std::to_string(psnr[1]) + "/" + std::to_string(psnr[2]) + "/" +
                       std::to_string(psnr[3]));
  }
}
