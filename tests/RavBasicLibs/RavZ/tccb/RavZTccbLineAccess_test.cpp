/*
 * Tests walks that read or write a tccb line by line in eight orientations, and the oriented copy
 * built on the same rule. A walk is opened on a rectangle, moved on by GetLine or PutLine, and
 * closed to commit what was written. Expected pixels come from a separate orientation table and a
 * value formula based on position, so reads can be checked without trusting another walk. Further
 * cases cover tile splits, refused calls and a pool too small for one line.
 */
#include "RavZ/tccb/RavZTccbLineAccess.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "TccbTestFixture.h"

namespace {

// Where pixel j of line i of a walk over r lies, straight from the
// orientation table.
void WalkPixel(const RavZRect& r, int32_t o, int32_t i, int32_t j, int32_t* x, int32_t* y) {
  // Orientations 1 to 4 walk along rows and 5 to 8 along columns, so i picks the row in the first
  // group and the column in the second. In a 4 by 3 rectangle at the origin, orientation 6 starts
  // at (3, 0) and its next pixel is (3, 1).
  switch (o) {
    case 1: *x = r.left + j; *y = r.top + i; break;
    case 2: *x = r.right - 1 - j; *y = r.top + i; break;
    case 3: *x = r.right - 1 - j; *y = r.bottom - 1 - i; break;
    case 4: *x = r.left + j; *y = r.bottom - 1 - i; break;
    case 5: *x = r.left + i; *y = r.top + j; break;
    case 6: *x = r.right - 1 - i; *y = r.top + j; break;
    case 7: *x = r.right - 1 - i; *y = r.bottom - 1 - j; break;
    default: *x = r.left + i; *y = r.bottom - 1 - j; break;
  }
}

// A pixel value that names its position.
void PixelValue(int32_t x, int32_t y, int32_t bpp, uint8_t* out) {
  // The result wraps to a byte, and x * 7 alone repeats every 256 columns because 256 * 7 is a
  // multiple of 256. The x >> 8 term shifts the value by 3 there, so a column 256 pixels off is
  // noticed.
  for (int32_t b = 0; b < bpp; ++b) out[b] = static_cast<uint8_t>(x * 7 + y * 13 + b * 101 + (x >> 8) * 3);
}

}  // namespace

class TccbLineAccessTest : public TccbFixture {
 public:
  // Fills r of t with PixelValue through a straight write walk.
  void Fill(RavZTccb* t, const RavZRect& r) {
    const int32_t bpp = t->GetBytesPerPixel();
    RavZTccbLineAccess w;
    // An assertion that fails in here leaves just this helper, and the calling test carries on.
    ASSERT_EQ(w.Open(t, 1, true, &r), 0);
    std::vector<uint8_t> line(size_t(r.Width()) * bpp);
    for (int32_t y = r.top; y < r.bottom; ++y) {
      for (int32_t x = r.left; x < r.right; ++x) PixelValue(x, y, bpp, &line[size_t(x - r.left) * bpp]);
      ASSERT_EQ(w.PutLine(line.data()), 0);
    }
    // Closing commits the lines and grows the valid rectangle, which the oriented copies rely on
    // when they are given no rectangle.
    EXPECT_EQ(w.Close(), 0);
  }
};

TEST_F(TccbLineAccessTest, LineSplitsOverTiles) {
  RavZTccb* t = New(4);
  struct Case {
    RavZRect r;
    // These are the tiles one line crosses and its pixels in the first, the middle and the last of
    // them. A line within one tile has 0 for middle and last.
    int32_t o, count, first, middle, last;
  };
  // Columns 100 to 299 cross the tile borders at 128 and 256, which gives 28 + 128 + 44 = 200
  // pixels. Orientation 2 starts at the right end and so meets the 44 first. The row starting at
  // -28 ends at border 0, so tile positions must also work out for negative coordinates.
  const Case cases[] = {
      {RavZRect(100, 0, 300, 10), 1, 3, 28, 128, 44},
      {RavZRect(100, 0, 300, 10), 2, 3, 44, 128, 28},
      {RavZRect(10, 10, 20, 20), 1, 1, 10, 0, 0},
      {RavZRect(0, 100, 10, 300), 5, 3, 28, 128, 44},
      {RavZRect(0, 100, 10, 300), 7, 3, 44, 128, 28},
      // Lines ending exactly at their first tile's end are one tile.
      {RavZRect(0, 0, 128, 1), 1, 1, 128, 0, 0},
      {RavZRect(0, 0, 128, 1), 2, 1, 128, 0, 0},
      {RavZRect(100, 0, 128, 10), 1, 1, 28, 0, 0},
      {RavZRect(0, 0, 28, 10), 2, 1, 28, 0, 0},
      {RavZRect(-28, 0, 0, 3), 4, 1, 28, 0, 0},
  };
  for (const Case& c : cases) {
    RavZTccbLineAccess a;
    // The tccb has no valid pixels yet; opening works because the rectangle is passed explicitly.
    ASSERT_EQ(a.Open(t, c.o, false, &c.r), 0);
    EXPECT_EQ(a.GetTileCount(), c.count) << c.o;
    EXPECT_EQ(a.GetFirstTilePixels(), c.first) << c.o;
    EXPECT_EQ(a.GetMiddleTilePixels(), c.middle) << c.o;
    EXPECT_EQ(a.GetLastTilePixels(), c.last) << c.o;
  }
}

TEST_F(TccbLineAccessTest, TileEndLinesCopyExactlyOneLine) {
  // Lines that end at their first tile's end, through buffers of exactly one
  // line each (an overrun shows under the address sanitizer).
  RavZTccb* t = New(4);
  const struct {
    RavZRect r;
    int32_t o;
  } cases[] = {{RavZRect(0, 0, 128, 1), 1}, {RavZRect(0, 0, 128, 1), 2}, {RavZRect(100, 0, 128, 10), 1},
               {RavZRect(0, 0, 28, 10), 2}};
  for (const auto& c : cases) {
    const int32_t n = c.r.Width();
    RavZTccbLineAccess w;
    ASSERT_EQ(w.Open(t, c.o, true, &c.r), 0);
    for (int32_t i = 0; i < c.r.Height(); ++i) {
      // A fresh buffer of exact size for each line puts the end of the allocation right behind the
      // last pixel.
      std::unique_ptr<uint8_t[]> line(new uint8_t[size_t(n) * 4]);
      // Adding the line number makes neighbouring lines differ, so a line stored in the wrong row
      // fails the comparison.
      for (int32_t k = 0; k < n * 4; ++k) line[k] = uint8_t(k + i);
      ASSERT_EQ(w.PutLine(line.get()), 0);
    }
    w.Close();
    RavZTccbLineAccess r;
    // Reading with the orientation used for writing must give the buffer back in the same order,
    // mirrored or not.
    ASSERT_EQ(r.Open(t, c.o, false, &c.r), 0);
    for (int32_t i = 0; i < c.r.Height(); ++i) {
      std::unique_ptr<uint8_t[]> line(new uint8_t[size_t(n) * 4]);
      ASSERT_EQ(r.GetLine(line.get()), 0);
      for (int32_t k = 0; k < n * 4; ++k) ASSERT_EQ(line[k], uint8_t(k + i));
    }
  }
}

TEST_F(TccbLineAccessTest, EveryOrientationWalksAsTheTable) {
  for (int32_t bpp : {3, 4, 6, 8}) {
    RavZTccb* t = New(bpp);
    // Across tile borders in both directions.
    const RavZRect r(120, 80, 140, 90 + t->GetTileHeight());
    // Written pixel by pixel through tile locks, read back through walks.
    for (int32_t y = r.top; y < r.bottom; ++y) {
      for (int32_t x = r.left; x < r.right; ++x) {
        std::vector<uint8_t> px(static_cast<size_t>(bpp));
        PixelValue(x, y, bpp, px.data());
        ASSERT_EQ(PutPixel(t, x, y, px), 0);
      }
    }
    for (int32_t o = 1; o <= 8; ++o) {
      RavZTccbLineAccess a;
      ASSERT_EQ(a.Open(t, o, false, &r), 0);
      // From orientation 5 on, a line runs down a column, so the rectangle's width is the number
      // of lines and its height their length.
      const int32_t lines = o <= 4 ? r.Height() : r.Width();
      const int32_t len = o <= 4 ? r.Width() : r.Height();
      EXPECT_EQ(a.GetLineLength(), len);
      std::vector<uint8_t> line(size_t(len) * bpp);
      for (int32_t i = 0; i < lines; ++i) {
        ASSERT_EQ(a.GetLine(line.data()), 0);
        for (int32_t j = 0; j < len; ++j) {
          int32_t x = 0, y = 0;
          WalkPixel(r, o, i, j, &x, &y);
          // Eight bytes hold the largest pixel size tested here.
          uint8_t want[8];
          PixelValue(x, y, bpp, want);
          ASSERT_EQ(std::memcmp(&line[size_t(j) * bpp], want, size_t(bpp)), 0) << o << " " << i << " " << j;
        }
      }
      // The rectangle is used up.
      EXPECT_EQ(a.GetLine(line.data()), -1);
    }
  }
}

TEST_F(TccbLineAccessTest, OrientationSixOnASmallRectangle) {
  RavZTccb* t = New(4);
  Fill(t, RavZRect(0, 0, 4, 3));
  RavZTccbLineAccess a;
  const RavZRect r(0, 0, 4, 3);
  ASSERT_EQ(a.Open(t, 6, false, &r), 0);
  // Lines are columns here: the 4 by 3 rectangle gives four lines of three pixels, beginning at
  // the right edge.
  EXPECT_EQ(a.GetLineLength(), 3);
  EXPECT_EQ(a.GetRemainingLines(), 4);
  uint8_t line[12];
  uint8_t want[4];
  ASSERT_EQ(a.GetLine(line), 0);
  for (int32_t j = 0; j < 3; ++j) {
    PixelValue(3, j, 4, want);
    EXPECT_EQ(std::memcmp(line + 4 * j, want, 4), 0);
  }
  // A null buffer still moves the walk on by one line. Two skips pass columns 2 and 1, so the next
  // read delivers column 0.
  ASSERT_EQ(a.GetLine(nullptr), 0);
  ASSERT_EQ(a.GetLine(nullptr), 0);
  ASSERT_EQ(a.GetLine(line), 0);
  for (int32_t j = 0; j < 3; ++j) {
    PixelValue(0, j, 4, want);
    EXPECT_EQ(std::memcmp(line + 4 * j, want, 4), 0);
  }
}

TEST_F(TccbLineAccessTest, RefusalsLeaveTheWalkInPlace) {
  RavZTccb* t = New(4);
  RavZTccbLineAccess a;
  const RavZRect r(0, 0, 10, 10);
  const RavZRect empty(5, 5, 5, 9);
  EXPECT_EQ(a.Open(nullptr, 1, false, &r), -1);
  EXPECT_EQ(a.Open(t, 0, false, &r), -1);
  EXPECT_EQ(a.Open(t, 9, false, &r), -1);
  EXPECT_EQ(a.Open(t, 1, false, &empty), -1);
  // Without a rectangle, Open falls back to the valid one.
  EXPECT_EQ(a.Open(t, 1, false, nullptr), -1);  // the valid rectangle is still empty
  EXPECT_FALSE(a.IsOpen());
  EXPECT_EQ(a.GetLine(nullptr), -1);

  uint8_t line[40] = {};
  ASSERT_EQ(a.Open(t, 1, false, &r), 0);
  // A walk opened for reading refuses to write, and the refused call must not use up a line. The
  // same holds the other way round below.
  EXPECT_EQ(a.PutLine(line), -1);
  EXPECT_EQ(a.GetRemainingLines(), 10);
  // Opening again without a Close in between is allowed and starts over with the full ten lines.
  ASSERT_EQ(a.Open(t, 1, true, &r), 0);
  EXPECT_EQ(a.GetLine(line), -1);
  EXPECT_EQ(a.GetRemainingLines(), 10);
  RavZRect out(1, 1, 1, 1);
  EXPECT_EQ(a.Close(&out), 0);
  // No line was written, so Close replaces the preset rectangle with an empty one.
  EXPECT_TRUE(out == RavZRect());
}

TEST_F(TccbLineAccessTest, CloseHandsOutTheLinesWritten) {
  RavZTccb* t = New(4);
  t->ExpandValidRect(0, 0, 20, 20);
  RavZTccbLineAccess a;
  // The band is 50 pixels wide and covers rows 5 to 9, so the five lines written below fill it
  // completely.
  const RavZRect band(10, 5, 60, 10);
  ASSERT_EQ(a.Open(t, 1, true, &band), 0);
  std::vector<uint8_t> line(50 * 4, 0x5A);
  for (int32_t i = 0; i < 5; ++i) ASSERT_EQ(a.PutLine(line.data()), 0);
  RavZRect out;
  ASSERT_EQ(a.Close(&out), 0);
  EXPECT_TRUE(out == band);
  // The valid rectangle becomes the union of (0, 0, 20, 20) and the band; it grows to the right
  // but not downwards.
  EXPECT_TRUE(t->GetValidRect() == RavZRect(0, 0, 60, 20));
  EXPECT_EQ(Pixel(t, 59, 9)[0], 0x5A);
  EXPECT_EQ(Pixel(t, 59, 10)[0], 0);

  // A read walk hands out nothing.
  ASSERT_EQ(a.Open(t, 1, false, &band), 0);
  ASSERT_EQ(a.GetLine(line.data()), 0);
  // The rectangle still holds the band from the first walk, so this also shows that closing a read
  // walk resets it.
  a.Close(&out);
  EXPECT_TRUE(out == RavZRect());
}

TEST_F(TccbLineAccessTest, OpenOnAnotherTccbCommitsTheOpenWalk) {
  RavZTccb* first = New(4);
  RavZTccb* second = New(4);
  RavZTccbLineAccess a;
  // A line crosses three tiles. One of the four lines is written, so the committed valid area ends
  // at row 1 and not at row 4.
  const RavZRect r(0, 0, 300, 4);
  ASSERT_EQ(a.Open(first, 1, true, &r), 0);
  std::vector<uint8_t> line(300 * 4, 0x33);
  ASSERT_EQ(a.PutLine(line.data()), 0);
  ASSERT_EQ(a.Open(second, 1, false, &r), 0);
  // The first walk's tiles were committed and unlocked: the pixels are there
  // and a write lock on the same tile succeeds.
  EXPECT_EQ(Pixel(first, 299, 0)[0], 0x33);
  EXPECT_TRUE(first->GetValidRect() == RavZRect(0, 0, 300, 1));
  EXPECT_EQ(PutPixel(first, 1, 1, {1, 2, 3, 4}), 0);
  a.Close();
}

TEST_F(TccbLineAccessTest, FailedLockLeavesNothingLockedAndTurnsInert) {
  // A pool of 8 blocks cannot hold one line over 40 tiles.
  RavZTccbManager small;
  ASSERT_EQ(small.InitPool(8 * int64_t{kBlock}, nullptr, 0, kBlock), 0);
  RavZTccbSection* s = small.CreateSection(512 * int64_t{kBlock}, "Small", dir.path().c_str(), nullptr, 0);
  ASSERT_NE(s, nullptr);
  RavZTccb* t = s->CreateTccb(4, nullptr, 0, -1, 1, nullptr, -1);
  ASSERT_NE(t, nullptr);
  RavZTccbLineAccess a;
  // Forty tiles side by side would have to be locked for a single line.
  const RavZRect wide(0, 0, 128 * 40, 2);
  ASSERT_EQ(a.Open(t, 1, true, &wide), 0);
  std::vector<uint8_t> line(size_t(wide.Width()) * 4, 7);
  const int16_t st = a.PutLine(line.data());
  EXPECT_LT(st, 0);
  // The failed line does not count as written, so both lines remain. The walk is dead all the
  // same, and the next call returns -1.
  EXPECT_EQ(a.GetRemainingLines(), 2);
  EXPECT_EQ(a.PutLine(line.data()), -1);
  RavZRect out(1, 1, 2, 2);
  a.Close(&out);
  EXPECT_TRUE(out == RavZRect());
  // Every block came back: a narrow walk works again.
  const RavZRect narrow(0, 0, 128 * 4, 2);
  // Four tiles fit into the eight blocks. If the failed line had kept its locks, this walk could
  // run out of blocks as well.
  ASSERT_EQ(a.Open(t, 1, true, &narrow), 0);
  EXPECT_EQ(a.PutLine(line.data()), 0);
  EXPECT_EQ(a.PutLine(line.data()), 0);
  // The walk is closed before its tccb is freed, so no lock outlives the tiles.
  a.Close();
  t->Free();
}

TEST(OrientRectTest, SwapsAndMovesToTheOrigin) {
  const RavZRect r(10, 20, 110, 70);
  // Orientations 5 to 8 swap the 100 by 50 size. The rectangle moves to the origin for 1, while 0
  // and also 2 keep its top left corner, so the argument is not a plain yes or no.
  const struct {
    int32_t o, toOrigin;
    RavZRect want;
  } cases[] = {
      {6, 1, RavZRect(0, 0, 50, 100)},  {6, 0, RavZRect(10, 20, 60, 120)}, {1, 1, RavZRect(0, 0, 100, 50)},
      {3, 0, RavZRect(10, 20, 110, 70)}, {8, 1, RavZRect(0, 0, 50, 100)},  {5, 2, RavZRect(10, 20, 60, 120)},
  };
  for (const auto& c : cases) {
    RavZRect out;
    EXPECT_EQ(RavZOrientRect(&out, r, c.o, c.toOrigin), &out);
    EXPECT_TRUE(out == c.want) << c.o << " " << c.toOrigin;
  }
}

TEST_F(TccbLineAccessTest, CopyOrientedMatchesTheWalks) {
  for (int32_t bpp : {4, 6}) {
    RavZTccb* src = New(bpp);
    const RavZRect sr(7, 3, 307, 203);
    Fill(src, sr);
    for (int32_t o = 1; o <= 8; ++o) {
      // The two modes turn in opposite directions. With orientation 6, reading puts source pixel
      // (306, 3) at destination (0, 0), while writing puts source pixel (7, 202) there.
      for (bool onRead : {false, true}) {
        RavZTccb* dst = New(bpp);
        // No rectangle is given, so the whole valid area of the source is copied.
        ASSERT_EQ(RavZTccbCopyOriented(dst, src, o, nullptr, 1, onRead), 0);
        RavZRect dr;
        RavZOrientRect(&dr, sr, o, 1);
        EXPECT_TRUE(dst->GetValidRect() == dr);
        // Read the destination straight and compare with the walk rule:
        // reading with the orientation puts walk line i, pixel j of the
        // source at destination (j, i); writing with it puts source (j, i)
        // at walk line i, pixel j of the destination.
        std::vector<uint8_t> got(size_t(dr.Width()) * dr.Height() * bpp);
        RavZTccbLineAccess rd;
        ASSERT_EQ(rd.Open(dst, 1, false, &dr), 0);
        for (int32_t y = 0; y < dr.Height(); ++y) ASSERT_EQ(rd.GetLine(&got[size_t(y) * dr.Width() * bpp]), 0);
        rd.Close();
        // The walk rule applies to the side opened with the orientation. The other side runs
        // straight, and its height and width give the line count and length.
        const int32_t lines = onRead ? dr.Height() : sr.Height();
        const int32_t len = onRead ? dr.Width() : sr.Width();
        for (int32_t i = 0; i < lines; ++i) {
          for (int32_t j = 0; j < len; ++j) {
            int32_t sx = 0, sy = 0, dx = 0, dy = 0;
            if (onRead) {
              WalkPixel(sr, o, i, j, &sx, &sy);
              dx = j;
              dy = i;
            } else {
              sx = sr.left + j;
              sy = sr.top + i;
              WalkPixel(dr, o, i, j, &dx, &dy);
            }
            uint8_t want[8];
            PixelValue(sx, sy, bpp, want);
            ASSERT_EQ(std::memcmp(&got[(size_t(dy) * dr.Width() + dx) * bpp], want, size_t(bpp)), 0)
                << bpp << " o" << o << " read" << onRead << " " << i << "," << j;
          }
        }
        dst->Free();
      }
    }
    src->Free();
  }
}

TEST_F(TccbLineAccessTest, CopyOrientedRefusesMismatches) {
  RavZTccb* a = New(4);
  RavZTccb* b = New(6);
  Fill(a, RavZRect(0, 0, 10, 10));
  EXPECT_EQ(RavZTccbCopyOriented(nullptr, a, 1, nullptr, 1, false), -1);
  EXPECT_EQ(RavZTccbCopyOriented(a, nullptr, 1, nullptr, 1, false), -1);
  EXPECT_EQ(RavZTccbCopyOriented(b, a, 1, nullptr, 1, false), -1);
  EXPECT_EQ(RavZTccbCopyOriented(a, b, 1, nullptr, 1, false), -1);  // empty source
  // Orientation 9 is refused before the identical source and destination could matter.
  EXPECT_EQ(RavZTccbCopyOriented(a, a, 9, nullptr, 1, false), -1);
}
