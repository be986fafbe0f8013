// The direction-correction stages: the row, column and diagonal passes on
// small record grids, the running thresholds of FIX, FIXAVG's edges, runs
// split anywhere, and the stages' settings and keys.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "KX16TestHelpers.h"
#include "RavE/demosaic/RavEDCPasses.h"
#include "RavE/demosaic/RavEISDevelopDC.h"

namespace {

using Rec = _RAVEKX1xPIXEL;

// Rows y - 1 .. y + 2 of `width` records with two margin columns on each
// side; every record starts flat-free, undirected, all colours 1000.
struct DCGrid {
  static constexpr int32_t kMargin = 2;
  int32_t width;
  std::vector<Rec> cells;
  explicit DCGrid(int32_t w) : width(w), cells(static_cast<size_t>(w + 2 * kMargin) * 4) {
    for (Rec& r : cells) r = {1000, 1000, 1000, 0, 0, 128, 128, 0, 0, 0, 0};
  }
  Rec& at(int32_t x, int32_t dy) { return cells[static_cast<size_t>(dy + 1) * (width + 2 * kMargin) + x + kMargin]; }
  // lines[-1] .. lines[2].
  struct Lines {
    Rec* p[4];
    Rec** centre() { return p + 1; }
  };
  Lines lines() {
    Lines l;
    for (int dy = -1; dy <= 2; ++dy) l.p[dy + 1] = &at(0, dy);
    return l;
  }
  void SetColours(int32_t x, int32_t dy, uint16_t c0, uint16_t c1, uint16_t c2) {
    at(x, dy).c0 = c0;
    at(x, dy).c1 = c1;
    at(x, dy).c2 = c2;
  }
};

// A row of four records alternating 200, 100, 200, 100 in every channel,
// with the record under test (the second) classified as given.
std::vector<Rec> AlternatingRow(uint8_t mag, uint8_t dirHV) {
  std::vector<Rec> row(4);
  for (int i = 0; i < 4; ++i) {
    const uint16_t v = (i % 2) ? 100 : 200;
    row[i] = {v, v, v, 0, 0, 128, 128, 0, 0, 0, 0};
  }
  row[1].mag = mag;
  row[1].dirHV = dirHV;
  return row;
}

TEST(RavEDCPasses, RowPassKernelByPositionAndPatternSize) {
  struct Case {
    int32_t code;
    uint8_t mag;
    uint16_t c0, c1, c2;  // 150 smoothed, 200 pair mean, 100 untouched
  } cases[] = {
      {0, 63, 150, 200, 100},  // red site: its red is never touched
      {0, 64, 150, 150, 150},  // mag 64: the all-channel kernel
      {1, 0, 150, 100, 200},
      {2, 0, 200, 100, 150},
      {3, 0, 100, 200, 150},
      {5, 0, 100, 100, 100},   // no position: a copy, flag 0
      {5, 64, 150, 150, 150},  // ... unless the all-channel kernel applies
  };
  for (const Case& c : cases) {
    const std::vector<Rec> row = AlternatingRow(c.mag, 100);
    Rec out;
    EXPECT_EQ(RavEDCCorrectHorizontal(15, c.code, &out, row.data() + 1, 1, false), 0);
    EXPECT_EQ(out.c0, c.c0) << c.code << " " << int{c.mag};
    EXPECT_EQ(out.c1, c.c1) << c.code << " " << int{c.mag};
    EXPECT_EQ(out.c2, c.c2) << c.code << " " << int{c.mag};
    EXPECT_EQ(out.fixedH, c.code == 5 && c.mag < 64 ? 0 : 1);
    EXPECT_EQ(out.mag, c.mag);
  }
  // allChannels, and the records that never qualify.
  Rec out;
  std::vector<Rec> row = AlternatingRow(0, 100);
  RavEDCCorrectHorizontal(15, 0, &out, row.data() + 1, 1, true);
  EXPECT_EQ(out.c2, 150);
  for (int variant = 0; variant < 4; ++variant) {
    row = AlternatingRow(0, 100);
    if (variant == 0) row[1].flat = 1;
    if (variant == 1) row[1].dirHV = 128;
    if (variant == 2) row[1].fixedV = 1;
    if (variant == 3) row[1].dirHV = 129;
    RavEDCCorrectHorizontal(15, 0, &out, row.data() + 1, 1, true);
    EXPECT_EQ(std::memcmp(&out, &row[1], sizeof out), 0) << variant;
  }
}

TEST(RavEDCPasses, ColumnPassBlendsTheAllChannelResultByMag) {
  // A red site with column structure; the column alternates 200/100 in every
  // channel.  FIX's two-channel kernel at a red site smooths blue and takes
  // the pair mean of green; the all-channel result (150, 150, 150) is blended
  // in by min(4 mag, 255).
  struct Case {
    uint8_t mag;
    uint16_t c0, c1, c2;
  } cases[] = {
      {0, 150, 200, 100},   // no blend
      {1, 150, 199, 101},   // weight 4: 50 x 4 / 255 rounds up to 1
      {64, 150, 150, 150},  // weight 255: the all-channel colours wholesale
  };
  for (const Case& c : cases) {
    DCGrid g(1);
    for (int dy = -1; dy <= 2; ++dy) {
      const uint16_t v = (dy % 2) ? 200 : 100;
      g.SetColours(0, dy, v, v, v);
    }
    g.at(0, 0).dirHV = 200;
    g.at(0, 0).mag = c.mag;
    Rec out;
    auto lines = g.lines();
    RavEDCCorrectVerticalDiagonal(15, 15, 0, &out, lines.centre(), 1, false);
    EXPECT_EQ(out.c0, c.c0) << int{c.mag};
    EXPECT_EQ(out.c1, c.c1) << int{c.mag};
    EXPECT_EQ(out.c2, c.c2) << int{c.mag};
    EXPECT_EQ(out.fixedV, 1);
    // AVG: the all-channel kernel alone.
    RavEDCCorrectVerticalDiagonal(15, 15, 0, &out, lines.centre(), 1, true);
    EXPECT_EQ(out.c0, 150);
    EXPECT_EQ(out.c2, 150);
  }
}

TEST(RavEDCPasses, RowCorrectedRecordCanStillBeCorrectedDiagonally) {
  for (bool avg : {false, true}) {
    DCGrid g(1);
    // Falling diagonal (-1,-1), (0,0), (1,1), (2,2) alternates 300/270 in blue
    // and green.
    g.SetColours(-1, -1, 300, 300, 1000);
    g.SetColours(0, 0, 270, 270, 1000);
    g.SetColours(1, 1, 300, 300, 1000);
    g.SetColours(2, 2, 270, 270, 1000);
    Rec& r = g.at(0, 0);
    r.fixedH = 1;
    r.dirHV = 100;
    r.dirDiag = 200;
    Rec out;
    auto lines = g.lines();
    RavEDCCorrectVerticalDiagonal(15, 15, 0, &out, lines.centre(), 1, avg);
    EXPECT_EQ(out.fixedH, 1);
    EXPECT_EQ(out.fixedV, 0);
    EXPECT_EQ(out.fixedFalling, 1) << avg;
    EXPECT_EQ(out.fixedRising, 0);
    EXPECT_NE(out.c0, 270) << avg;
    // A set diagonal flag stops a second diagonal correction.
    r.fixedRising = 1;
    RavEDCCorrectVerticalDiagonal(15, 15, 0, &out, lines.centre(), 1, avg);
    EXPECT_EQ(std::memcmp(&out, &r, sizeof out), 0);
  }
}

TEST(RavEDCPasses, FixRunningDiagonalThresholds) {
  // Positions along the row (code 1): green, red, green, red.  The first
  // green alternates by 10 along the falling diagonal (Tf 15 -> 55), the
  // second not at all (Tf -> 27).  The reds alternate along the falling
  // diagonal by 30 and by `last` in blue and green.
  auto run = [](int32_t firstGreen, int32_t last, Rec* out) {
    DCGrid g(4);
    for (int32_t x = 0; x < 4; ++x) g.at(x, 0).dirDiag = 200;
    // x = 0: c1 along (-1,-1), (0,0), (1,1), (2,2).
    g.at(-1, -1).c1 = 100;
    g.at(0, 0).c1 = static_cast<uint16_t>(100 + firstGreen);
    g.at(1, 1).c1 = 100;
    g.at(2, 2).c1 = static_cast<uint16_t>(100 + firstGreen);
    // x = 1: blue and green along (0,-1), (1,0), (2,1), (3,2).
    g.SetColours(0, -1, 300, 300, 1000);
    g.SetColours(1, 0, 270, 270, 1000);
    g.SetColours(2, 1, 300, 300, 1000);
    g.SetColours(3, 2, 270, 270, 1000);
    // x = 3: along (2,-1), (3,0), (4,1), (5,2).
    const auto hi = static_cast<uint16_t>(270 + last);
    g.SetColours(2, -1, hi, hi, 1000);
    g.SetColours(3, 0, 270, 270, 1000);
    g.SetColours(4, 1, hi, hi, 1000);
    g.SetColours(5, 2, 270, 270, 1000);
    auto lines = g.lines();
    RavEDCCorrectVerticalDiagonal(15, 15, 1, out, lines.centre(), 4, false);
  };
  Rec out[4];
  run(10, 27, out);
  EXPECT_EQ(out[1].c0, 270);  // 30 <= Tf 55
  EXPECT_EQ(out[1].fixedFalling, 0);
  EXPECT_EQ(out[3].c0, 270);  // 27 <= Tf 27
  run(10, 28, out);
  EXPECT_EQ(out[3].fixedFalling, 1);  // 28 > 27
  EXPECT_EQ(out[3].c0, 298);          // blue: the pair mean
  EXPECT_EQ(out[3].c1, (298 + 540 + 298) / 4);
  run(0, 27, out);  // Tf still 15 at the first red
  EXPECT_EQ(out[1].fixedFalling, 1);
  EXPECT_EQ(out[1].c0, 300);
  EXPECT_EQ(out[1].c1, (300 + 540 + 300) / 4);
  // Green sites themselves are never changed by the diagonal passes.
  EXPECT_EQ(out[0].c1, 100);
  EXPECT_EQ(out[2].c1, 1000);
}

// Rows of `stride` records as the main stage leaves them on textured
// ground: a quarter flat, a few already corrected along the row, mostly
// without column structure, colours that alternate from column to column
// by up to 60 (so along rows and diagonals) with a little noise.
std::vector<Rec> TexturedRecords(int32_t stride, int32_t rows, uint64_t seed) {
  RavTestSceneRandom rng(seed);
  std::vector<Rec> v(static_cast<size_t>(stride) * rows);
  for (size_t i = 0; i < v.size(); ++i) {
    Rec& r = v[i];
    const bool odd = (i % static_cast<size_t>(stride)) & 1;
    for (uint16_t* c : {&r.c0, &r.c1, &r.c2})
      *c = static_cast<uint16_t>(1000 + (odd ? rng.range(0, 60) : 0) + rng.range(0, 10));
    r.flat = rng.range(0, 3) == 0;
    r.mag = static_cast<uint8_t>(rng.range(0, 255));
    r.dirHV = static_cast<uint8_t>(rng.range(0, 160));
    r.dirDiag = static_cast<uint8_t>(rng.range(0, 255));
    r.fixedH = rng.range(0, 7) == 0;
    r.fixedV = r.fixedRising = r.fixedFalling = 0;
  }
  return v;
}

// A run cut anywhere, into two or three parts, gives the bytes of the run in
// one part: FIX with the running thresholds replayed up to each part, and
// FIXAVG, whose row pass reads the neighbour part's real FIX records and
// mirrors only at the run's own ends (pixel -1 takes 1, count takes
// count - 2, count + 1 takes count - 1; one pixel repeats itself).
TEST(RavEDCPasses, AnySplitOfARunGivesTheWholeRun) {
  const int32_t w = 23;
  const std::vector<Rec> cells = TexturedRecords(w + 4, 4, 17);
  const Rec* lines[4];
  for (int k = 0; k < 4; ++k) lines[k] = &cells[static_cast<size_t>(k) * (w + 4) + 2];
  const Rec* const* centre = lines + 1;
  const int32_t code = 1;

  auto fixPart = [&](Rec* out, int32_t s, int32_t e) {
    RavEDCRunningThresholds t{15, 15};
    RavEDCAdvanceThresholdsT(15, code, centre, s, &t);
    const Rec* rows[4] = {lines[0] + s, lines[1] + s, lines[2] + s, lines[3] + s};
    RavEDCCorrectVerticalDiagonalT(15, 15, RavECFACodeAt(s, 0, code), out + s, rows + 1, e - s, false, &t);
  };
  auto fixAvgPart = [&](Rec* out, int32_t s, int32_t e, std::vector<Rec>* work) {
    work->assign(static_cast<size_t>(e - s) + 3, Rec{});
    RavEDCFixAvgPartT(15, 15, code, out, centre, w, s, e - s, work->data());
  };
  std::vector<Rec> fixWhole(w), fixAvgWhole(w), work;
  RavEDCCorrectVerticalDiagonal(15, 15, code, fixWhole.data(), centre, w, false);
  fixAvgPart(fixAvgWhole.data(), 0, w, &work);
  // The whole run's mirrored edge records.
  EXPECT_EQ(std::memcmp(&work[0], &work[2], sizeof(Rec)), 0);
  EXPECT_EQ(std::memcmp(&work[w + 1], &work[w - 1], sizeof(Rec)), 0);
  EXPECT_EQ(std::memcmp(&work[w + 2], &work[w], sizeof(Rec)), 0);
  // The thresholds do matter on this ground: FIX from fresh thresholds
  // after some of the splits differs.
  int32_t freshDiffers = 0;
  for (int32_t s = 1; s < w; ++s) {
    std::vector<Rec> fresh(w);
    const Rec* rows[4] = {lines[0] + s, lines[1] + s, lines[2] + s, lines[3] + s};
    RavEDCCorrectVerticalDiagonal(15, 15, RavECFACodeAt(s, 0, code), fresh.data() + s, rows + 1, w - s, false);
    freshDiffers += std::memcmp(fresh.data() + s, fixWhole.data() + s, (w - s) * sizeof(Rec)) != 0;
  }
  EXPECT_GT(freshDiffers, 0);
  for (int32_t s1 = 1; s1 < w; ++s1)
    for (int32_t s2 = s1; s2 <= w; ++s2) {
      std::vector<Rec> fix(w), fixAvg(w);
      const int32_t bounds[4] = {0, s1, s2, w};
      for (int k = 0; k < 3; ++k) {
        if (bounds[k] == bounds[k + 1]) continue;
        fixPart(fix.data(), bounds[k], bounds[k + 1]);
        fixAvgPart(fixAvg.data(), bounds[k], bounds[k + 1], &work);
      }
      ASSERT_EQ(std::memcmp(fix.data(), fixWhole.data(), w * sizeof(Rec)), 0) << s1 << " " << s2;
      ASSERT_EQ(std::memcmp(fixAvg.data(), fixAvgWhole.data(), w * sizeof(Rec)), 0) << s1 << " " << s2;
    }

  // Runs of one and two pixels: the mirror copies alone.
  for (int32_t n : {1, 2}) {
    std::vector<Rec> out(static_cast<size_t>(n));
    work.assign(static_cast<size_t>(n) + 3, Rec{});
    RavEDCFixAvgPartT(15, 15, code, out.data(), centre, n, 0, n, work.data());
    EXPECT_EQ(std::memcmp(&work[0], &work[n == 1 ? 1 : 2], sizeof(Rec)), 0) << n;
    EXPECT_EQ(std::memcmp(&work[n + 1], &work[n - 1 == 0 ? 1 : n - 1], sizeof(Rec)), 0) << n;
    EXPECT_EQ(std::memcmp(&work[n + 2], &work[n], sizeof(Rec)), 0) << n;
  }
}

// The DC stage with its work line in reach.
struct DCProbe : RavEISDevelopDC {
  using RavEISDevelopDC::workLine;
};

TEST(RavEISDevelopDC, HalvesAndPartCounts) {
  const int32_t w = 9;
  std::vector<Rec> cells = TexturedRecords(w + 4, 4, 11);
  Rec* lines[4];
  for (int k = 0; k < 4; ++k) lines[k] = &cells[static_cast<size_t>(k) * (w + 4) + 2];

  RavZObjContainer<RavEImageServer> h1, h2;
  auto* dc = new DCProbe;
  auto* pre = new RavEISDevelopDCPreprocess;
  h1.SetObject(dc);
  h2.SetObject(pre);
  int32_t mx = 0, my = 0;
  ASSERT_EQ(dc->PrepareDemosaic(&mx, &my, w), 0);
  EXPECT_EQ(mx, 2);
  EXPECT_EQ(my, 2);
  EXPECT_EQ(dc->workLine.GetCount(), w + 6);

  // More than two parts: -1, nothing written.
  std::vector<Rec> out(w);
  std::memset(out.data(), 0x5A, out.size() * sizeof(Rec));
  const std::vector<Rec> untouched = out;
  EXPECT_EQ(dc->DemosaicLine(out.data(), lines + 1, w, 0, nullptr, 0, 3), -1);
  EXPECT_EQ(std::memcmp(out.data(), untouched.data(), out.size() * sizeof(Rec)), 0);

  // Two parts of one pixel: part 0 writes nothing, part 1 the pixel, and the
  // one-pixel FIXAVG half does not read unset work records.
  using DCBase = RavEISDevelopDemosaicBaseT<Rec, 4010, Rec, 4010>;
  for (DCBase* stage : std::initializer_list<DCBase*>{dc, pre}) {
    std::vector<Rec> one(1);
    std::memset(one.data(), 0x5A, sizeof(Rec));
    const Rec before = one[0];
    EXPECT_EQ(stage->DemosaicLine(one.data(), lines + 1, 1, 2, nullptr, 0, 2), 0);
    EXPECT_EQ(std::memcmp(&one[0], &before, sizeof(Rec)), 0);
    EXPECT_EQ(stage->DemosaicLine(one.data(), lines + 1, 1, 2, nullptr, 1, 2), 0);
    EXPECT_NE(std::memcmp(&one[0], &before, sizeof(Rec)), 0);
  }
  std::vector<Rec> a(1), b(1);
  std::memset(dc->workLine.GetData(), 0x00, dc->workLine.GetCount() * sizeof(Rec));
  dc->DemosaicLine(a.data(), lines + 1, 1, 1, nullptr, 0, 1);
  std::memset(dc->workLine.GetData(), 0xFF, dc->workLine.GetCount() * sizeof(Rec));
  dc->DemosaicLine(b.data(), lines + 1, 1, 1, nullptr, 0, 1);
  EXPECT_EQ(std::memcmp(a.data(), b.data(), sizeof(Rec)), 0);

  // Two halves give the bytes of the row in one part, in every mode.
  for (int32_t mode = 1; mode <= 3; ++mode) {
    dc->SetOptions(mode == 2, mode == 3);
    std::vector<Rec> halves(w), whole(w);
    dc->DemosaicLine(halves.data(), lines + 1, w, 1, nullptr, 1, 2);
    dc->DemosaicLine(halves.data(), lines + 1, w, 1, nullptr, 0, 2);
    dc->DemosaicLine(whole.data(), lines + 1, w, 1, nullptr, 0, 1);
    EXPECT_EQ(std::memcmp(halves.data(), whole.data(), whole.size() * sizeof(Rec)), 0) << mode;
  }
  EXPECT_EQ(dc->FinishDemosaic(), 0);
  EXPECT_EQ(dc->workLine.GetData(), nullptr);
  EXPECT_EQ(dc->FinishDemosaic(), 0);  // nothing made: still fine
}

TEST(RavEISDevelopDC, SettingsThreadModeAndKeys) {
  RavZObjContainer<RavEImageServer> h1, h2;
  auto* pre = new RavEISDevelopDCPreprocess;
  auto* dc = new RavEISDevelopDC;
  h1.SetObject(pre);
  h2.SetObject(dc);
  EXPECT_EQ(pre->GetClassID(), 4500);
  EXPECT_STREQ(pre->GetClassName(), "RavEISDevelopDCPreprocess");
  EXPECT_EQ(dc->GetClassID(), 4510);
  EXPECT_EQ(pre->GetThreshold(), 15);
  EXPECT_FALSE(pre->GetAllChannels());
  EXPECT_EQ(dc->GetThresholdA(), 15);
  EXPECT_EQ(dc->GetThresholdB(), 15);
  EXPECT_FALSE(dc->GetAvgMode());
  EXPECT_TRUE(dc->GetFixAvgMode());
  EXPECT_EQ(pre->GetMaxParallelThreads(), 2);
  EXPECT_EQ(dc->GetMaxParallelThreads(), 2);
  EXPECT_EQ(dc->GetMaxThreads(), 1);

  // The thread mode through the stage's own type is the thread base's.
  RavEISDevelopDC& stage = *dc;
  EXPECT_EQ(stage.SetMode(1), 0);
  EXPECT_EQ(stage.GetMode(), 1);
  EXPECT_TRUE(stage.GetFixAvgMode());
  EXPECT_EQ(stage.SetOptions(false, true), 0);
  EXPECT_EQ(pre->SetOption(true), 0);
  EXPECT_TRUE(pre->GetAllChannels());

  RavZCacheManKey preKey = KX16TestKey({4500, 15});
  preKey.AddFlag(true);
  ExpectStageKey(pre, 4010, 14, preKey, 2, 0);
  RavZCacheManKey dcKey = KX16TestKey({4510, 15, 15});
  dcKey.AddFlag(false);
  dcKey.AddFlag(true);
  ExpectStageKey(dc, 4010, 14, dcKey, 2, 2);

  // With AVG on, FIXAVG is not part of the key.
  auto keyOf = [&](bool avg, bool fixAvg) {
    dc->SetOptions(avg, fixAvg);
    RavZCacheManKey k;
    dc->GetCacheManKey(&k, nullptr, nullptr);
    return k;
  };
  EXPECT_TRUE(keyOf(true, true).IsEqual(keyOf(true, false)));
  EXPECT_FALSE(keyOf(false, true).IsEqual(keyOf(false, false)));
  EXPECT_FALSE(keyOf(true, true).IsEqual(keyOf(false, true)));
}

}  // namespace
