// The KX16 pre-stage: its analysis on single sites (both variants), the
// agreement of the plain and SSE2 variants on full-range mosaics, and the
// stage's settings and key.
#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "DemosaicTestHelpers.h"
#include "KX16TestHelpers.h"
#include "RavE/demosaic/RavEISDevelopDemosaicKX16Preprocess.h"
#include "RavE/demosaic/RavEKX16PreprocessKernels.h"
#include "support/RavTestDemosaicScene.h"

namespace {

struct Hood3 {
  uint16_t c, up, dn, lf, rt, ul, ur, dl, dr;
};

struct Both {
  _RAVEKX16PPIXEL plain, sse2;
};

// The record of one site with the given neighbourhood and position code.
Both RunSite(const Hood3& h, int32_t code, int32_t level = 150) {
  const uint16_t u[3] = {h.ul, h.up, h.ur}, m[3] = {h.lf, h.c, h.rt}, d[3] = {h.dl, h.dn, h.dr};
  const uint16_t* rows[3] = {u + 1, m + 1, d + 1};
  Both b;
  RavEKX16PreprocessLinePlain(&b.plain, rows + 1, 1, code, level);
  RavEKX16PreprocessLineSSE2(&b.sse2, rows + 1, 1, code, level);
  return b;
}

struct Expect {
  uint16_t c0, c1, c2;
  uint8_t flat, mag, dirHV, dirDiag;
};

void Check(const _RAVEKX16PPIXEL& r, const Expect& e, const Hood3& h, const char* what) {
  EXPECT_EQ(r.c0, e.c0) << what;
  EXPECT_EQ(r.c1, e.c1) << what;
  EXPECT_EQ(r.c2, e.c2) << what;
  EXPECT_EQ(r.flat, e.flat) << what;
  EXPECT_EQ(r.mag, e.mag) << what;
  EXPECT_EQ(r.dirHV, e.dirHV) << what;
  EXPECT_EQ(r.dirDiag, e.dirDiag) << what;
  EXPECT_EQ(r.raw, h.c) << what;
  EXPECT_EQ(r.absH, std::abs(h.lf - h.rt)) << what;
  EXPECT_EQ(r.absV, std::abs(h.up - h.dn)) << what;
}

TEST(RavEKX16Preprocess, SiteAnalysisTable) {
  EXPECT_EQ(RavEKX16Threshold(150, 1000), 73);
  EXPECT_EQ(RavEKX16Threshold(150, 500), 55);
  const Hood3 redEdge{900, 1000, 1000, 500, 500, 700, 700, 700, 700};
  const Hood3 cross{520, 500, 560, 500, 510, 505, 500, 503, 507};  // F = -10
  const Hood3 green{900, 500, 520, 600, 610, 900, 905, 895, 900};
  struct Case {
    const char* what;
    Hood3 h;
    int32_t code;
    Expect want;  // both variants
  } cases[] = {
      {"uniform red", {1234, 1234, 1234, 1234, 1234, 1234, 1234, 1234, 1234}, 0,
       {1234, 1234, 1234, 1, 0, 128, 128}},
      {"uniform green", {1234, 1234, 1234, 1234, 1234, 1234, 1234, 1234, 1234}, 2,
       {1234, 1234, 1234, 1, 0, 128, 128}},
      // Cross range 500 > thr(1000) = 73; F = 500, t = 64, d1..d4 = 0: weak.
      {"red, cross 1000/500", redEdge, 0, {700, 750, 900, 0, 255, 128, 128}},
      {"blue, cross 1000/500", redEdge, 3, {900, 750, 700, 0, 255, 128, 128}},
      {"diagonals 600/800", {900, 1000, 1000, 500, 500, 600, 800, 600, 800}, 0,
       {700, 750, 900, 0, 255, 255, 128}},
      {"diagonals 600/700/600/780", {900, 1000, 1000, 500, 500, 600, 700, 600, 780}, 0,
       {670, 750, 900, 0, 255, 228, 128}},
      // Cross range 60 > thr(500) = 55; F = -10, G = 2, k4 = 10.
      {"F = -10", cross, 0, {503, 517, 520, 0, 2, 128, 118}},
      {"green flat", green, 1, {510, 900, 605, 1, 0, 128, 128}},
      {"green flat, blue row", green, 2, {605, 900, 510, 1, 0, 128, 128}},
      // c = 2000 lies 1095 above the diagonal greens; d3 = 5 < 64: weak.
      {"green peak", {2000, 500, 520, 600, 610, 900, 905, 895, 900}, 1,
       {510, 2000, 605, 0, 255, 128, 128}},
      // A tie: cross range 1237 equals thr(32767) (the vector threshold is
      // 1236 there, the site flat all the same).
      {"tie at 32767", {33000, 32767, 34004, 32767, 32767, 30000, 30000, 30000, 30000}, 0,
       {30000, 33076, 33000, 1, 0, 128, 128}},
      {"means of 1 and 2", {1, 1, 2, 1, 1, 1, 1, 1, 1}, 1, {1, 1, 1, 1, 0, 128, 128}},
  };
  for (const Case& c : cases) {
    const Both b = RunSite(c.h, c.code);
    Check(b.plain, c.want, c.h, c.what);
    Check(b.sse2, c.want, c.h, c.what);
  }
  // No Bayer position: the default record, in both variants.
  for (int32_t code : {4, 7, 8, 11, 12, 255, -1}) {
    const Both b = RunSite(cross, code);
    const Expect def{520, 520, 520, 1, 0, 128, 128};
    Check(b.plain, def, cross, "no position");
    Check(b.sse2, def, cross, "no position");
  }
}

bool SameRecord(const _RAVEKX16PPIXEL& p, const _RAVEKX16PPIXEL& q) {
  return p.c0 == q.c0 && p.c1 == q.c1 && p.c2 == q.c2 && p.raw == q.raw && p.flat == q.flat && p.mag == q.mag &&
         p.dirHV == q.dirHV && p.dirDiag == q.dirDiag && p.absH == q.absH && p.absV == q.absV;
}

TEST(RavEKX16Preprocess, VariantsAreBitIdenticalOnFullRangeMosaics) {
  // Blocks of random level anywhere in 0..65535 with noise of random
  // amplitude, so that flat, near-flat and busy sites all occur, also across
  // 32768 and on threshold ties.  Levels beyond the vector threshold's exact
  // range and negative ones included.  Rows of 61 sites end in a short
  // vector group.
  const int32_t w = 61, h = 40;
  int64_t sites = 0, flat = 0;
  for (int32_t level : {-5000, -1, 0, 16, 150, 1000, 3971, 4094, 4095, 40000, 65535, 65536, INT32_MAX}) {
    for (int32_t code = 0; code < 4; ++code) {
      const std::vector<uint16_t> m = KX16TestNoisyBlocks(w + 2, h, 1000u * static_cast<uint32_t>(level) + code);
      std::vector<_RAVEKX16PPIXEL> a(w), b(w);
      for (int32_t y = 1; y + 1 < h; ++y) {
        const uint16_t* rows[3] = {&m[(y - 1) * (w + 2) + 1], &m[y * (w + 2) + 1], &m[(y + 1) * (w + 2) + 1]};
        const int32_t rowCode = RavECFACodeAt(0, y, code);
        RavEKX16PreprocessLinePlain(a.data(), rows + 1, w, rowCode, level);
        RavEKX16PreprocessLineSSE2(b.data(), rows + 1, w, rowCode, level);
        for (int32_t x = 0; x < w; ++x) {
          ++sites;
          flat += a[x].flat;
          ASSERT_TRUE(SameRecord(a[x], b[x])) << "level " << level << " code " << code << " at " << x << "," << y;
        }
      }
    }
  }
  // Both decisions occur often.
  EXPECT_GT(flat, sites / 10);
  EXPECT_LT(flat, sites - sites / 10);
}

TEST(RavEKX16Preprocess, AnyLevelIsSafe) {
  // Far beyond the levels the thresholds were made for, the plain loop
  // still thresholds in 64 bits and the vector lanes saturate; both write
  // raw, absH and absV exactly.
  const int32_t w = 30, h = 6;
  const std::vector<uint16_t> m = KX16TestNoisyBlocks(w + 2, h, 7);
  for (int32_t level : {32767, 32768, 1 << 20, INT32_MAX}) {
    std::vector<_RAVEKX16PPIXEL> a(w), b(w);
    const uint16_t* rows[3] = {&m[1], &m[(w + 2) + 1], &m[2 * (w + 2) + 1]};
    RavEKX16PreprocessLinePlain(a.data(), rows + 1, w, 0, level);
    RavEKX16PreprocessLineSSE2(b.data(), rows + 1, w, 0, level);
    for (int32_t x = 0; x < w; ++x) {
      EXPECT_EQ(a[x].absH, b[x].absH);
      EXPECT_EQ(a[x].absV, b[x].absV);
      if (level >= (1 << 20)) {  // every threshold is beyond 65535
        EXPECT_EQ(a[x].flat, 1) << level;
        EXPECT_EQ(b[x].flat, 1) << level;
      }
    }
  }
}

TEST(RavEISDevelopDemosaicKX16Preprocess, SettingsKeyAndFormats) {
  RavZObjContainer<RavEImageServer> holder;
  auto* stage = new RavEISDevelopDemosaicKX16Preprocess;
  holder.SetObject(stage);
  EXPECT_EQ(stage->GetClassID(), 4280);
  EXPECT_EQ(stage->GetPixelFormat(), 4002);
  EXPECT_EQ(stage->GetBytesPerPixel(), 16);
  EXPECT_EQ(stage->GetLevel(), 150);
  EXPECT_EQ(stage->SetLevel(5), 0);
  EXPECT_EQ(stage->GetLevel(), 16);
  EXPECT_EQ(stage->SetLevel(149), 0);
  EXPECT_EQ(stage->GetLevel(), 149);
  EXPECT_EQ(stage->GetMaxParallelThreads(), 1);
  EXPECT_EQ(stage->GetMaxThreads(), 1);
  ExpectStageKey(stage, 17, 2, KX16TestKey({4280, 149}), 2, 2);

  // Only Bayer sources.
  RavTestMemorySourceHolder kx(kRavEPixelFormatKX1x, 14, 4, 4, nullptr, 4);
  EXPECT_EQ(stage->SetSource(kx.container), -1);
}

}  // namespace
