/*
 * Tests painting a constant colour, alpha or both into a tiled buffer, either inside an area or
 * around it. The area may be a plain rectangle or a shape that reports its crossings row by row,
 * and a zoom may map buffer pixels to area coordinates. A null colour or alpha leaves those
 * channels alone, and a clip limits the work. Pixels are read back on both sides of the edges, and
 * buffers are freed by each test.
 */
#include "RavZ/bitmap/RavZTccbFillArea.h"

#include <gtest/gtest.h>

#include <limits>
#include <vector>

#include "RavZ/bitmap/RavZArea.h"
#include "RavZ/foundation/RavZProgress.h"
#include "RavBasicLibs/RavZ/tccb/TccbTestFixture.h"

namespace {

using Px = std::vector<uint8_t>;
using TccbFillAreaTest = TccbFixture;

RavZArea Rect(double l, double t, double r, double b) {
  RavZArea a;
  a.SetRectW(RavZRectW(l, t, r, b));
  return a;
}

// A shaped area: rows 0 to 19 cross at 4 and 8 and again at 12 and 14.
class TwoSpans : public RavZArea {
 public:
  bool ReservedPredicate() const override { return true; }
  // Writes the crossings of one row in ascending pairs, start then end, and returns how many
  // values it wrote. A row outside the shape gives 0, and a buffer for fewer than four values
  // gives -1.
  int32_t GetSpans(double y, double* out, int32_t capacity) const override {
    if (capacity < 4) return -1;
    if (y < 0 || y >= 20) return 0;
    out[0] = 4;
    out[1] = 8;
    out[2] = 12;
    out[3] = 14;
    return 4;
  }
};

TEST_F(TccbFillAreaTest, InsideFillSetsAlphaOfTheOuterRectangle) {
  RavZTccb* t = New(4, {1, 2, 3, 4});
  const RavZArea area = Rect(10.2, 10.7, 20.5, 30.0);
  const uint8_t opaque = 255;
  ASSERT_EQ(RavZTccbFillArea(t, &area, nullptr, nullptr, &opaque, nullptr, 1, nullptr, 0), 0);
  for (int32_t y = 8; y < 33; ++y) {
    for (int32_t x = 8; x < 23; ++x) {
      // Fractional edges grow outwards: 10.2 and 10.7 go down to 10, and 20.5 goes up to 21. The
      // loops reach past the rectangle so that a fill too large is noticed as well.
      const bool in = x >= 10 && x < 21 && y >= 10 && y < 30;
      ASSERT_EQ(Pixel(t, x, y), (Px{1, 2, 3, uint8_t(in ? 255 : 4)})) << x << "," << y;
    }
  }
  // An area outside the clip paints nothing.
  RavZTccb* u = New(4);
  const RavZRect clip(100, 100, 200, 200);
  ASSERT_EQ(RavZTccbFillArea(u, &area, nullptr, nullptr, &opaque, &clip, 1, nullptr, 0), 0);
  EXPECT_TRUE(u->GetValidRect().IsEmpty());
  // Non-finite bounds paint nothing either.
  const RavZArea endless = Rect(0, 0, std::numeric_limits<double>::infinity(), 5);
  ASSERT_EQ(RavZTccbFillArea(u, &endless, nullptr, nullptr, &opaque, nullptr, 1, nullptr, 0), 0);
  EXPECT_TRUE(u->GetValidRect().IsEmpty());
  t->Free();
  u->Free();
}

TEST_F(TccbFillAreaTest, OutsideFillPaintsAroundTheArea) {
  RavZTccb* t = New(4, {0, 0, 0, 0});
  const RavZArea area = Rect(10, 10, 20, 20);
  const uint8_t colour[3] = {7, 8, 9};
  const uint8_t alpha = 99;
  // A clip wholly above the area is painted whole.
  const RavZRect above(0, 0, 30, 5);
  ASSERT_EQ(RavZTccbFillArea(t, &area, nullptr, colour, &alpha, &above, 0, nullptr, 0), 0);
  EXPECT_EQ(Pixel(t, 29, 4), (Px{7, 8, 9, 99}));
  // Right and bottom edges are exclusive: row 4 is painted, row 5 is not.
  EXPECT_EQ(Pixel(t, 29, 5), (Px{0, 0, 0, 0}));
  // Around the area within the clip, colour only.
  const RavZRect around(5, 5, 25, 25);
  ASSERT_EQ(RavZTccbFillArea(t, &area, nullptr, colour, nullptr, &around, 0, nullptr, 0), 0);
  // Alpha stays 0 because none was passed. Columns 9 and 20 are the nearest painted ones beside
  // the area, while 10 and 19 are its own first and last.
  EXPECT_EQ(Pixel(t, 9, 15), (Px{7, 8, 9, 0}));
  EXPECT_EQ(Pixel(t, 10, 15), (Px{0, 0, 0, 0}));
  EXPECT_EQ(Pixel(t, 19, 19), (Px{0, 0, 0, 0}));
  EXPECT_EQ(Pixel(t, 20, 19), (Px{7, 8, 9, 0}));
  EXPECT_EQ(Pixel(t, 15, 20), (Px{7, 8, 9, 0}));
  EXPECT_EQ(Pixel(t, 25, 15), (Px{0, 0, 0, 0}));

  RavZTccb* wide = New(8);
  // A colour fill on this buffer format returns an error before anything is marked valid.
  ASSERT_EQ(RavZTccbFillArea(wide, &area, nullptr, colour, nullptr, &around, 0, nullptr, 0), -10402);
  EXPECT_TRUE(wide->GetValidRect().IsEmpty());
  t->Free();
  wide->Free();
}

TEST_F(TccbFillAreaTest, ShapedAreaPaintsItsSpans) {
  // Buffer = area / 2: area rows 0..19 are buffer rows 0..9, area columns
  // 4..8 and 12..14 buffer columns 2..4 and 6..7.
  TwoSpans area;
  area.SetRectW(RavZRectW(0, 0, 16, 20));
  const RavZZoomMapping half(2.0, 0, 0);
  const uint8_t alpha = 200;
  for (uint8_t inside : {1, 0}) {
    RavZTccb* t = New(4, {0, 0, 0, 1});
    // No clip is passed, yet the outside pass has to paint this whole rectangle except for the
    // spans. Rows 10 and 11 lie below the area, which ends at 20 / 2 = 10.
    t->ExpandValidRect(RavZRect(0, 0, 10, 12));
    ASSERT_EQ(RavZTccbFillArea(t, &area, &half, nullptr, &alpha, nullptr, inside, nullptr, 0), 0);
    for (int32_t y = 0; y < 12; ++y) {
      for (int32_t x = 0; x < 10; ++x) {
        const bool inSpan = y < 10 && ((x >= 2 && x < 4) || (x >= 6 && x < 7));
        const bool painted = inside ? inSpan : !inSpan;
        ASSERT_EQ(Pixel(t, x, y)[3], painted ? 200 : 1) << int(inside) << " " << x << "," << y;
      }
    }
    t->Free();
  }
}

TEST_F(TccbFillAreaTest, CancelStopsBeforeTheFirstRow) {
  RavZTccb* t = New(4);
  const RavZArea area = Rect(0, 0, 50, 50);
  const uint8_t alpha = 255;
  RavZProgress cancelled;
  cancelled.SetCanceled();
  // Cancelling is not reported as an error: the call returns 0 and the pixel stays as it was.
  EXPECT_EQ(RavZTccbFillArea(t, &area, nullptr, nullptr, &alpha, nullptr, 1, &cancelled, 0), 0);
  EXPECT_EQ(Pixel(t, 0, 0), (Px{0, 0, 0, 0}));
  t->Free();
}

}  // namespace
