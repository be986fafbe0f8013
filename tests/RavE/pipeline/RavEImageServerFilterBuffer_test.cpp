#include "RavE/pipeline/RavEImageServerFilterBuffer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "pipeline_test_support.h"

namespace {

// Sample of the generated mosaic at a real position.
uint16_t BufferMosaic(int32_t x, int32_t y) { return static_cast<uint16_t>(1000 + y * 97 + x * 3); }

// The real coordinate whose sample a made-up one repeats: the nearest real
// one of the same parity.
int32_t BufferParity(int32_t v, int32_t lo, int32_t hi) {
  if (v < lo) return lo + ((lo - v) & 1);
  if (v >= hi) return hi - 2 + ((v - hi) & 1);
  return v;
}

// A pass-through stage that records what its hook sees.
class WindowStage : public RavEImageServerFilterBuffer {
 public:
  int32_t GetClassID() override { return 3998; }
  int16_t FilteringAfterGetLineSrc(uint8_t* row, int32_t width, int32_t x, int32_t y) override {
    hookRows.push_back(y);
    EXPECT_NE(row, nullptr);
    EXPECT_EQ(width, GetBufferRequestRect().Width());
    EXPECT_EQ(x, GetBufferRequestRect().left);
    return 0;
  }
  std::vector<int32_t> hookRows;
};

// A source that never looks at the progress, so that only the window's
// own cancel test can stop a read.
class DeafSource : public TestSource {
 public:
  using TestSource::TestSource;
  int16_t SetProgressDivide(RavZProgress*, int32_t total) override {
    return TestSource::SetProgressDivide(nullptr, total);
  }
};

struct Fixture {
  RavZObjContainer<RavEImageServer> sourceHolder;
  TestSource* source;
  WindowStage stage;
  explicit Fixture(const RavZRect& image) {
    source = NewHeld<DeafSource>(sourceHolder, RAVE_PIXEL_BAYER, image,
                                 [](int32_t x, int32_t y, int32_t) { return BufferMosaic(x, y); });
    stage.SetSource(sourceHolder);
  }
};

uint16_t At(uint8_t* const* window, int32_t k, int32_t dxFromLeft) {
  uint16_t v;
  std::memcpy(&v, window[k] + 2 * dxFromLeft, 2);
  return v;
}

}  // namespace

// Every row of every window, margins included, against the parity rule or
// the fill pixel, for requests that reach past each edge of the source.
TEST(RavEImageServerFilterBuffer, MadeUpRowsAndColumnsKeepParityOrFill) {
  struct Case {
    RavZRect image, request;
    int32_t mx, my;
    bool fill;
  } cases[] = {
      {RavZRect(0, 0, 12, 10), RavZRect(-2, -2, 14, 12), 2, 2, false},
      {RavZRect(0, 0, 12, 10), RavZRect(0, 1, 12, 9), 2, 2, false},    // row above repeats row 1
      {RavZRect(3, 5, 11, 12), RavZRect(1, 3, 13, 14), 1, 3, false},   // source not at the origin
      {RavZRect(0, 0, 12, 10), RavZRect(-3, -1, 5, 11), 3, 1, false},
      {RavZRect(0, 0, 12, 10), RavZRect(0, 10, 12, 11), 1, 1, false},  // one row below the source
      {RavZRect(0, 0, 2, 2), RavZRect(0, 0, 2, 2), 2, 2, false},       // smallest source
      {RavZRect(0, 0, 12, 10), RavZRect(-2, -2, 14, 12), 2, 2, true},
      {RavZRect(0, 0, 12, 10), RavZRect(8, 7, 16, 13), 1, 2, true},
  };
  const uint8_t fill[2] = {0xEE, 0xFF};
  const uint16_t fillValue = 0xFFEE;
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "request " << c.request.left << "," << c.request.top << " margins " << c.mx
                                    << "," << c.my << " fill " << c.fill);
    Fixture f(c.image);
    ASSERT_EQ(f.stage.SetWindowMargins(c.mx, c.my, 0), 0);
    if (c.fill) f.stage.SetFillPixel(fill);
    ASSERT_EQ(f.stage.OpenSequentialRead(&c.request, nullptr), 0);
    const int32_t mx = f.stage.GetWindowMarginX(), my = f.stage.GetWindowMarginY();
    std::vector<uint16_t> line(c.request.Width());
    for (int32_t y = c.request.top; y < c.request.bottom; ++y) {
      ASSERT_EQ(f.stage.GetLine(line.data()), 0);
      ASSERT_EQ(f.stage.LockWindow(), 0);
      uint8_t** w = f.stage.GetWindowLines(0);
      ASSERT_NE(w, nullptr);
      EXPECT_EQ(w[-my - 1], nullptr);
      EXPECT_EQ(w[my + 1], nullptr);
      for (int32_t k = -my; k <= my; ++k) {
        for (int32_t x = c.request.left - mx; x < c.request.right + mx; ++x) {
          const int32_t ry = y + k;
          const bool inside = x >= c.image.left && x < c.image.right && ry >= c.image.top && ry < c.image.bottom;
          const uint16_t expected = (c.fill && !inside)
                                        ? fillValue
                                        : BufferMosaic(BufferParity(x, c.image.left, c.image.right),
                                                 BufferParity(ry, c.image.top, c.image.bottom));
          ASSERT_EQ(At(w, k, x - c.request.left), expected) << "x " << x << " row " << ry;
        }
      }
      ASSERT_EQ(f.stage.UnlockWindow(), 0);
      for (int32_t x = c.request.left; x < c.request.right; ++x) ASSERT_EQ(line[x - c.request.left], At(w, 0, x - c.request.left));
    }
    // Each real row went through the hook once, in order.
    std::vector<int32_t> expectedRows;
    const RavZRect a = f.stage.GetAvailableRect();
    if (!c.fill || !f.stage.IsAllOutside())
      for (int32_t y = a.top; y < std::min(a.bottom, c.request.bottom + my); ++y) expectedRows.push_back(y);
    EXPECT_EQ(f.stage.hookRows, expectedRows);
    EXPECT_EQ(f.stage.CloseSequentialRead(), 0);
    EXPECT_EQ(f.source->opens.load(), f.source->closes.load());
  }
}

TEST(RavEImageServerFilterBuffer, WindowSizingAndRefusals) {
  // A one-row request on a stage without margins is read through a window
  // of my = 1; a one-column one with mx = 1 (and a row on each side).
  {
    Fixture f(RavZRect(0, 0, 12, 10));
    RavZRect row(0, 4, 12, 5);
    ASSERT_EQ(f.stage.OpenSequentialRead(&row, nullptr), 0);
    EXPECT_TRUE(f.stage.IsWindowed());
    EXPECT_EQ(f.stage.GetWindowMarginX(), 0);
    EXPECT_EQ(f.stage.GetWindowMarginY(), 1);
    uint16_t line[12];
    ASSERT_EQ(f.stage.GetLine(line), 0);
    EXPECT_EQ(line[5], BufferMosaic(5, 4));
    EXPECT_EQ(f.stage.CloseSequentialRead(), 0);

    RavZRect column(6, 0, 7, 10);
    ASSERT_EQ(f.stage.OpenSequentialRead(&column, nullptr), 0);
    EXPECT_EQ(f.stage.GetWindowMarginX(), 1);
    EXPECT_EQ(f.stage.GetWindowMarginY(), 1);
    for (int32_t y = 0; y < 10; ++y) {
      ASSERT_EQ(f.stage.GetLine(line), 0);
      EXPECT_EQ(line[0], BufferMosaic(6, y));
    }
    EXPECT_EQ(f.stage.CloseSequentialRead(), 0);

    // Inside the source with no margins: a plain read, no window.
    RavZRect inner(2, 2, 8, 8);
    ASSERT_EQ(f.stage.OpenSequentialRead(&inner, nullptr), 0);
    EXPECT_FALSE(f.stage.IsWindowed());
    ASSERT_EQ(f.stage.GetLine(line), 0);
    EXPECT_EQ(line[0], BufferMosaic(2, 2));
    EXPECT_EQ(f.stage.CloseSequentialRead(), 0);
  }
  struct Refusal {
    RavZRect image, request;
    bool fill;
  } refusals[] = {
      {RavZRect(0, 0, 1, 8), RavZRect(0, 0, 1, 8), false},        // one column: never 2 x 2
      {RavZRect(0, 0, 8, 1), RavZRect(0, 0, 8, 1), false},        // one row
      {RavZRect(0, 0, 12, 10), RavZRect(0, 21, 12, 22), false},   // further below than the height
      {RavZRect(0, 0, 12, 10), RavZRect(-40, 0, -30, 4), false},  // further left than the width
      {RavZRect(0, 0, 12, 10), RavZRect(0, 0, 0, 4), false},      // empty request
      {RavZRect(0, 0, 0, 0), RavZRect(0, 0, 4, 4), false},        // empty source
  };
  for (const Refusal& r : refusals) {
    Fixture f(r.image);
    f.stage.SetWindowMargins(1, 1, 0);
    EXPECT_EQ(f.stage.OpenSequentialRead(&r.request, nullptr), -1)
        << r.request.left << "," << r.request.top << " on " << r.image.Width() << "x" << r.image.Height();
    EXPECT_FALSE(f.stage.IsWindowed());
    EXPECT_EQ(f.stage.CloseSequentialRead(), -1);  // nothing open: nothing to close
    EXPECT_EQ(f.source->opens.load(), 0);
  }
  // Two rows below the source still works: the window grows to reach it.
  Fixture f(RavZRect(0, 0, 12, 10));
  f.stage.SetWindowMargins(1, 1, 0);
  RavZRect below(0, 11, 12, 12);
  ASSERT_EQ(f.stage.OpenSequentialRead(&below, nullptr), 0);
  uint16_t line[12];
  ASSERT_EQ(f.stage.GetLine(line), 0);
  EXPECT_EQ(line[3], BufferMosaic(3, 9));
  EXPECT_EQ(f.stage.CloseSequentialRead(), 0);
  EXPECT_EQ(f.stage.SetWindowMargins(-1, 0, 0), -1);
}

TEST(RavEImageServerFilterBuffer, WhollyOutsideWithFillReadsNoSource) {
  Fixture f(RavZRect(0, 0, 12, 10));
  f.stage.SetWindowMargins(1, 1, 0);
  const uint8_t fill[2] = {1, 2};
  f.stage.SetFillPixel(fill);
  ASSERT_NE(f.stage.GetFillPixel(), nullptr);
  RavZRect far(100, 100, 104, 103);
  ASSERT_EQ(f.stage.OpenSequentialRead(&far, nullptr), 0);
  EXPECT_TRUE(f.stage.IsAllOutside());
  uint16_t line[4];
  for (int i = 0; i < 3; ++i) {
    ASSERT_EQ(f.stage.GetLine(line), 0);
    for (uint16_t v : line) EXPECT_EQ(v, 0x0201);
  }
  EXPECT_EQ(f.stage.CloseSequentialRead(), 0);
  EXPECT_EQ(f.source->opens.load(), 0);
  EXPECT_EQ(f.source->lines.load(), 0);
  f.stage.SetFillPixel(nullptr);
  EXPECT_EQ(f.stage.GetFillPixel(), nullptr);
}

TEST(RavEImageServerFilterBuffer, CancelStopsAtTheNextSixteenthRowAndErrorsAbort) {
  Fixture f(RavZRect(0, 0, 8, 64));
  f.stage.SetWindowMargins(1, 1, 0);
  RecordingProgress progress;
  RavZRect all(0, 0, 8, 64);
  ASSERT_EQ(f.stage.OpenSequentialRead(&all, &progress), 0);
  uint16_t line[8];
  for (int32_t y = 0; y < 20; ++y) ASSERT_EQ(f.stage.GetLine(line), 0);  // rows up to 21 loaded
  progress.cancel = true;
  int32_t delivered = 20;
  while (f.stage.GetLine(line) == 0) ++delivered;
  // Row 32 is the next multiple of 16 to load: it is loaded for output row 31.
  EXPECT_EQ(delivered, 31);
  EXPECT_EQ(f.stage.CloseSequentialRead(), 0);

  // A source that fails a row: the error is answered and the window aborted.
  f.source->cancelAfter = 5;
  ASSERT_EQ(f.stage.OpenSequentialRead(&all, nullptr), 0);
  int16_t status = 0;
  int32_t y = 0;
  while ((status = f.stage.GetLine(line)) == 0) ++y;
  EXPECT_EQ(status, 1);
  EXPECT_EQ(y, 4);  // row 5 is needed for output row 4
  EXPECT_EQ(f.stage.GetLine(line), RAVZFIFO_E_ABORTED);
  EXPECT_EQ(f.stage.CloseSequentialRead(), 0);
}

// Snapshots stay valid while as many further rows are read as there are
// slots.
TEST(RavEImageServerFilterBuffer, SnapshotsOutliveTheWindowForTheirSlots) {
  Fixture f(RavZRect(0, 0, 6, 30));
  constexpr int32_t kSlots = 3;
  f.stage.SetWindowMargins(1, 2, kSlots);
  RavZRect all(0, 0, 6, 30);
  ASSERT_EQ(f.stage.OpenSequentialRead(&all, nullptr), 0);
  std::vector<uint8_t**> snaps;
  std::vector<int32_t> rows;
  for (int32_t y = 0; y < 30; ++y) {
    ASSERT_EQ(f.stage.GetLine(nullptr), 0);
    uint8_t** s = f.stage.GetWindowSnapshot(0);
    ASSERT_NE(s, nullptr);
    snaps.push_back(s);
    rows.push_back(y);
    // Every snapshot of the last kSlots rows still reads its own rows.
    for (size_t i = snaps.size() >= kSlots ? snaps.size() - kSlots : 0; i < snaps.size(); ++i)
      for (int32_t k = -2; k <= 2; ++k)
        ASSERT_EQ(At(snaps[i], k, 1), BufferMosaic(1, BufferParity(rows[i] + k, 0, 30))) << "row " << rows[i] << " k " << k;
  }
  EXPECT_EQ(f.stage.CloseSequentialRead(), 0);
}

TEST(RavEImageServerFilterBuffer, LineRunsOfTheValidRegion) {
  Fixture f(RavZRect(0, 0, 20, 20));
  EXPECT_FALSE(f.stage.HasActiveRegion());
  RavERegion region;
  region.SetRect(RavZRect(2, 2, 15, 18));
  ASSERT_EQ(f.stage.SetValidRegion(&region), 0);
  EXPECT_FALSE(f.stage.HasActiveRegion());  // the switch is off in the system
  int32_t runs[32];
  EXPECT_EQ(f.stage.ComputeLineRuns(30, runs, 32, nullptr), 0);
  ASSERT_EQ(f.stage.ComputeLineRuns(5, runs, 32, nullptr), 2);
  EXPECT_EQ(runs[0], 2);
  EXPECT_EQ(runs[1], 15);
  RavZRect clip(0, 0, 10, 20);
  ASSERT_EQ(f.stage.ComputeLineRuns(5, runs, 32, &clip), 2);
  EXPECT_EQ(runs[1], 9);
  EXPECT_EQ(f.stage.ComputeLineRuns(5, runs, 1, nullptr), -1);
}
