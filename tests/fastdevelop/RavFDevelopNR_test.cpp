// Isolated-value removal on working pixels.
#include "fastdevelop/RavFDevelopNR.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>

#include "FastDevelopFixtures.h"
#include "RavZ/foundation/RavZBuffer.h"

namespace {

constexpr int32_t kNrRec = kRavFPixelFormatKX1x;

RavTestFastImage RunNR(RavTestFastImage& in, int32_t method, int32_t t1 = 15, int32_t t2 = 15) {
  RavFDevelopNR nr;
  const _RavFDevelopNRParam param{method, t1, t2};
  RavTestFastImage out;
  EXPECT_EQ(RavTestFastRun(in, {{&nr, &param, kNrRec}}, &out), 0);
  return out;
}

// A uniform grey of 1000 with no edge anywhere.
RavTestFastImage Grey(int32_t w, int32_t h) {
  return FastRecords(w, h, [](int32_t, int32_t) { return FastRecord(1000, 1000, 1000); });
}

// Makes the red of row 2, columns x - 1..x + 2 alternate 1000 / 1400 so the
// pixel at x (a blue or red site) stands out along the row.
void AlternateRow(RavTestFastImage& img, int32_t x, uint8_t hv) {
  auto* row = img.RowAs<_RAVEKX1xPIXEL>(2);
  for (int32_t k = -1; k <= 2; ++k) {
    row[x + k].c0 = (k & 1) ? 1000 : 1400;
    row[x + k].c1 = (k & 1) ? 1000 : 1400;
  }
  row[x].dirHV = hv;
}

bool SameRecord(const _RAVEKX1xPIXEL& a, const _RAVEKX1xPIXEL& b) { return std::memcmp(&a, &b, sizeof a) == 0; }

}  // namespace

TEST(FastNRTest, NeutralDirectionsAreNeverTested) {
  RavTestFastImage img = Grey(12, 6);
  AlternateRow(img, 5, 128);
  for (int32_t method : {1, 2, 3}) {
    RavTestFastImage out = RunNR(img, method);
    for (int32_t y = 0; y < 6; ++y)
      for (int32_t x = 0; x < 12; ++x) ASSERT_TRUE(SameRecord(FastAt(out, x, y), FastAt(img, x, y))) << method;
  }
}

// Methods 0 and 4 deliver the pre-filtered lines: the row pass fixed the
// pixel (site kernel at a red site: blue by the pair mean, green smoothed).
// Method 3's final row pass skips the pixel the pre-pass marked.
TEST(FastNRTest, PrePassMarksAndLaterPassesSkip) {
  RavTestFastImage img = Grey(12, 6);
  AlternateRow(img, 4, 100);  // (4, 2): red site
  RavTestFastImage m0 = RunNR(img, 0), m4 = RunNR(img, 4), m3 = RunNR(img, 3);
  const _RAVEKX1xPIXEL& p = FastAt(m0, 4, 2);
  EXPECT_EQ(p.fixedH, 1);
  EXPECT_EQ(p.c0, (1000 + 2 * 1400 + 1000) / 4);  // blue (1, 2, 1)
  EXPECT_EQ(p.c1, 1000);                          // green: mean of its row neighbours
  EXPECT_EQ(p.c2, 1000);                          // the own channel stays
  EXPECT_TRUE(SameRecord(p, FastAt(m4, 4, 2)));
  EXPECT_TRUE(SameRecord(p, FastAt(m3, 4, 2)));
  // Only the own red alternates: the site kernel leaves it, the all-channel
  // final row pass of method 3 smooths it.
  RavTestFastImage own = Grey(12, 6);
  auto* row = own.RowAs<_RAVEKX1xPIXEL>(2);
  for (int32_t k = -1; k <= 2; ++k) row[4 + k].c2 = (k & 1) ? 1000 : 1400;
  row[4].dirHV = 100;
  EXPECT_EQ(FastAt(RunNR(own, 0), 4, 2).c2, 1400);
  EXPECT_EQ(FastAt(RunNR(own, 0), 4, 2).fixedH, 0);
  EXPECT_EQ(FastAt(RunNR(own, 3), 4, 2).c2, 1200);
  EXPECT_EQ(FastAt(RunNR(own, 3), 4, 2).fixedH, 1);
}

TEST(FastNRTest, RowPassNeverChangesTheEdgeColumns) {
  const int32_t w = 12;
  for (int32_t x : {0, w - 2, w - 1}) {
    RavTestFastImage img = Grey(w, 6);
    auto* row = img.RowAs<_RAVEKX1xPIXEL>(2);
    // Every colour alternates along the row; only x may be tested.
    for (int32_t c = 0; c < w; ++c) row[c].c0 = row[c].c1 = row[c].c2 = (c & 1) ? 1000 : 5000;
    row[x].dirHV = 100;
    RavTestFastImage out = RunNR(img, 0);
    EXPECT_TRUE(SameRecord(FastAt(out, x, 2), row[x])) << x;
  }
  // Column 1 under the same alternation is replaced.
  RavTestFastImage img = Grey(w, 6);
  auto* row = img.RowAs<_RAVEKX1xPIXEL>(2);
  for (int32_t c = 0; c < w; ++c) row[c].c0 = row[c].c1 = row[c].c2 = (c & 1) ? 1000 : 5000;
  row[1].dirHV = 100;
  EXPECT_EQ(FastAt(RunNR(img, 0), 1, 2).fixedH, 1);
}

// A red site with diag > 128 gets the diagonal test; its threshold A grows
// after a green site with a strong diagonal alternation and halves back
// toward t2 at every flat green site.
TEST(FastNRTest, DiagonalThresholdAdaptsAlongTheRow) {
  auto build = [](int32_t redColumn, bool flatGreens) {
    RavTestFastImage img = Grey(24, 6);
    auto at = [&](int32_t x, int32_t y) -> _RAVEKX1xPIXEL& { return img.RowAs<_RAVEKX1xPIXEL>(y)[x]; };
    // Green at (3, 2): NW, SE above C and SE2 -> g1 = 200, A = 15 + 800.
    at(2, 1).c1 = 1200;
    at(4, 3).c1 = 1200;
    if (flatGreens)
      for (int32_t x = 5; x < redColumn; x += 2) at(x, 2).flat = 1;
    // The red site's falling diagonal alternates by 100 in green.
    _RAVEKX1xPIXEL& red = at(redColumn, 2);
    red.dirDiag = 200;
    red.c1 = 1100;
    at(redColumn + 2, 4).c1 = 1100;
    return img;
  };
  RavTestFastImage afterFlats = build(16, true);
  EXPECT_EQ(FastAt(RunNR(afterFlats, 1), 16, 2).fixedFalling, 1);  // 815 halved 6 times: 15 < 100
  RavTestFastImage rightAfter = build(4, false);
  EXPECT_EQ(FastAt(RunNR(rightAfter, 1), 4, 2).fixedFalling, 0);   // 815 > 100
  // Green sites without an alternation halve it as well.
  RavTestFastImage alone = build(16, false);
  EXPECT_EQ(FastAt(RunNR(alone, 1), 16, 2).fixedFalling, 1);
  // INT32_MAX switches every diagonal test off.
  EXPECT_EQ(FastAt(RunNR(afterFlats, 1, 15, INT32_MAX), 16, 2).fixedFalling, 0);
  EXPECT_EQ(FastAt(RunNR(afterFlats, 2, 15, INT32_MAX), 16, 2).fixedFalling, 0);
  EXPECT_EQ(FastAt(RunNR(afterFlats, 2, 15, 15), 16, 2).fixedFalling, 1);
}

// A + 4 x g1 near INT32_MAX saturates (an overflow check for UBSan).
TEST(FastNRTest, HugeGapSaturatesTheThreshold) {
  RavTestFastImage img = Grey(12, 6);
  auto at = [&](int32_t x, int32_t y) -> _RAVEKX1xPIXEL& { return img.RowAs<_RAVEKX1xPIXEL>(y)[x]; };
  at(2, 1).c1 = 65535;
  at(4, 3).c1 = 65535;
  at(3, 2).c1 = 0;
  at(5, 4).c1 = 0;
  at(4, 2).dirDiag = 200;
  RavTestFastImage out = RunNR(img, 1, 15, INT32_MAX - 10);
  EXPECT_EQ(FastAt(out, 4, 2).fixedFalling, 0);
}

TEST(FastNRTest, ColumnPassReplacesAlongHV) {
  RavTestFastImage img = Grey(8, 7);
  for (int32_t y = 2; y <= 5; ++y) {
    auto& p = img.RowAs<_RAVEKX1xPIXEL>(y)[3];  // column 3
    p.c0 = p.c2 = (y & 1) ? 1400 : 1000;
  }
  img.RowAs<_RAVEKX1xPIXEL>(3)[3].dirHV = 200;  // (3, 3): blue site
  RavTestFastImage out = RunNR(img, 1);
  const _RAVEKX1xPIXEL& p = FastAt(out, 3, 3);
  EXPECT_EQ(p.fixedV, 1);
  EXPECT_EQ(p.c2, (1000 + 2 * 1400 + 1000) / 4);
  EXPECT_EQ(p.c0, 1400);  // own channel
}

namespace {
int g_nrAllocCalls = 0;
int g_nrFailAt = -1;
// Fails every heap request from the chosen one on (retries included).
bool NrFailHook(size_t) { return ++g_nrAllocCalls >= g_nrFailAt; }
}  // namespace

// A working line that cannot be allocated fails the open (-1) and leaves
// the stage closed.
TEST(FastNRTest, WorkingLineFailureFailsTheOpen) {
  const int32_t retries = RavZBufferGetDefaultRetryCount();
  RavTestFastImage img = Grey(40, 6);  // lines beyond the buffers' inline storage
  for (int32_t failAt : {6, 7}) {  // five window lines, then the two working lines
    RavFDevelopNR nr;
    RavZBufferSetDefaultRetryCount(0);
    g_nrAllocCalls = 0;
    g_nrFailAt = failAt;
    RavZBufferSetAllocFailHook(NrFailHook);
    const int16_t st = nr.Open(&img.info, nullptr, RavTestFastImage::Read, nullptr);
    RavZBufferSetAllocFailHook(nullptr);
    RavZBufferSetDefaultRetryCount(retries);
    EXPECT_EQ(st, -1) << failAt;
    EXPECT_EQ(nr.GetWindowSize(), 0);
  }
}
