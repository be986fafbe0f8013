// Rectangle lists: the region operations checked against the published
// examples and against a cell bitmap model.
#include <gtest/gtest.h>

#include <bitset>
#include <cstdint>
#include <vector>

#include "RavZ/foundation/RavZBuffer.h"
#include "RavZ/foundation/RavZRectList.h"

namespace {

// Copies the rectangles out in list order, so that a whole list can be compared at once, order
// included.
std::vector<RavZRect> Rects(RavZRectList& l) {
  std::vector<RavZRect> v;
  for (int32_t i = 0; i < l.GetCount(); ++i) v.push_back(l.GetAt(i));
  return v;
}

TEST(RavZRectList, PublishedExamples) {
  // Left equals right, so the rectangle is empty despite its height of 6 and is not stored.
  RavZRectList fromEmpty(RavZRect(3, 3, 3, 9));
  EXPECT_EQ(fromEmpty.GetCount(), 0);

  RavZRectList clip(RavZRect(0, 0, 10, 10));
  // Right and bottom edges are exclusive: the clip starts at x = 10, where the rectangle ends, so
  // they share no cell.
  clip.ClipTo(RavZRect(10, 0, 20, 10));
  EXPECT_EQ(clip.GetCount(), 0);
  RavZRectList clip2(RavZRect(0, 0, 10, 10));
  clip2.ClipTo(RavZRect(5, 5, 20, 20));
  ASSERT_EQ(clip2.GetCount(), 1);
  EXPECT_EQ(clip2.GetAt(0), RavZRect(5, 5, 10, 10));

  RavZRectList halves;
  halves.AddTail(RavZRect(0, 0, 5, 10));
  halves.AddTail(RavZRect(5, 0, 10, 10));
  // Neither half covers the square alone; coverage is judged on the union of the list.
  EXPECT_TRUE(RavZRectIsCovered(halves, RavZRect(0, 0, 10, 10)));
  RavZRectList left(RavZRect(0, 0, 5, 10));
  EXPECT_FALSE(RavZRectIsCovered(left, RavZRect(0, 0, 10, 10)));
  EXPECT_TRUE(RavZRectIsCovered(left, RavZRect()));

  // A plain copy joins the touching halves into one rectangle. The KeepOrder tag copies the
  // entries as they stand.
  RavZRectList normalised(halves);
  ASSERT_EQ(normalised.GetCount(), 1);
  EXPECT_EQ(normalised.GetAt(0), RavZRect(0, 0, 10, 10));
  RavZRectList ordered(halves, RavZRectListKeepOrder());
  EXPECT_EQ(Rects(ordered), Rects(halves));

  RavZRectList stacked;
  stacked.AddTail(RavZRect(0, 0, 10, 5));
  stacked.AddTail(RavZRect(0, 5, 10, 10));
  RavZRectList merged;
  ASSERT_EQ(RavZRectListMerge(&merged, stacked), 0);
  EXPECT_EQ(Rects(merged), std::vector<RavZRect>{RavZRect(0, 0, 10, 10)});
  RavZRectList notFilled;
  notFilled.AddTail(RavZRect(0, 0, 10, 5));
  notFilled.AddTail(RavZRect(0, 5, 5, 10));
  // The merge replaces what the target held before. These strips differ in width (10 and 5), so
  // their union is no rectangle and both stay.
  ASSERT_EQ(RavZRectListMerge(&merged, notFilled), 0);
  EXPECT_EQ(Rects(merged), Rects(notFilled));
  EXPECT_EQ(RavZRectListMerge(nullptr, notFilled), -1);

  RavZRectList none;
  EXPECT_EQ(RavZRectListGetBounds(none), RavZRect());
  RavZRectList corners;
  corners.AddTail(RavZRect(0, 0, 1, 1));
  corners.AddTail(RavZRect(9, 9, 10, 10));
  EXPECT_EQ(RavZRectListGetBounds(corners), RavZRect(0, 0, 10, 10));
}

TEST(RavZRectList, SubtractionAndExclusion) {
  struct Case {
    RavZRect r, cut;
    std::vector<RavZRect> pieces;
  };
  // The pieces come as top band, left, right, bottom band, with empty ones left out. For the first
  // case the areas are 20 + 4 + 12 + 60 = 96, the 100 cells less the 4 cut. Four pieces are the
  // most there can be, hence out[4] below.
  const Case cases[] = {
      {RavZRect(0, 0, 10, 10), RavZRect(2, 2, 4, 4),
       {RavZRect(0, 0, 10, 2), RavZRect(0, 2, 2, 4), RavZRect(4, 2, 10, 4), RavZRect(0, 4, 10, 10)}},
      {RavZRect(0, 0, 10, 10), RavZRect(-1, -1, 11, 11), {}},
      {RavZRect(0, 0, 10, 10), RavZRect(10, 0, 20, 10), {RavZRect(0, 0, 10, 10)}},
      {RavZRect(0, 0, 10, 10), RavZRect(5, -5, 15, 15), {RavZRect(0, 0, 5, 10)}},
  };
  for (const Case& c : cases) {
    RavZRect out[4];
    const int32_t n = RavZRectSubtract(out, c.r, c.cut);
    EXPECT_EQ(std::vector<RavZRect>(out, out + n), c.pieces);
  }
  EXPECT_FALSE(RavZRectsOverlap(RavZRect(0, 0, 10, 10), RavZRect(3, 3, 3, 9)));

  RavZRectList list;
  list.AddTail(RavZRect(0, 0, 10, 10));
  list.AddTail(RavZRect(20, 0, 30, 10));
  // An empty cut must not split the rectangle it lies in.
  list.Exclude(RavZRect(5, 5, 5, 50));
  EXPECT_EQ(list.GetCount(), 2);
  // One cut across the gap trims both entries: the first loses x 5 to 10, the second x 20 to 25.
  list.Exclude(RavZRect(5, -5, 25, 15));
  EXPECT_EQ(Rects(list), (std::vector<RavZRect>{RavZRect(0, 0, 5, 10), RavZRect(25, 0, 30, 10)}));
  list.Exclude(RavZRect(-100, -100, 100, 100));
  EXPECT_EQ(list.GetCount(), 0);
}

TEST(RavZRectList, PlainListOperations) {
  RavZRectList l;
  // Reading or removing from an empty list yields the default rectangle instead of failing.
  EXPECT_EQ(l.RemoveHead(), RavZRect());
  EXPECT_EQ(l.GetHead(), RavZRect());
  EXPECT_EQ(l.GetAt(0), RavZRect());
  EXPECT_EQ(l.RemoveAt(0), RavZRect());
  l.AddTail(RavZRect(1, 1, 2, 2));
  l.AddRectHead(RavZRect(0, 0, 1, 1));
  // With two entries, index 3 lies past the end and is refused; the list stays as it was.
  EXPECT_EQ(l.InsertAt(RavZRect(5, 5, 6, 6), 3), -10202);
  EXPECT_EQ(l.InsertAt(RavZRect(5, 5, 6, 6), 1), 0);
  EXPECT_EQ(Rects(l), (std::vector<RavZRect>{RavZRect(0, 0, 1, 1), RavZRect(5, 5, 6, 6), RavZRect(1, 1, 2, 2)}));
  EXPECT_EQ(l.RemoveAt(1), RavZRect(5, 5, 6, 6));
  RavZRectList other;
  other.AddTail(RavZRect(7, 7, 8, 8));
  // Moves the entries over and leaves the source empty.
  l.TakeAll(other);
  EXPECT_EQ(other.GetCount(), 0);
  EXPECT_EQ(l.GetCount(), 3);
  // The entry at (7, 7) lies outside the clip and drops out. The other two meet only at a corner,
  // so they are not joined.
  RavZRectList clipped(l, RavZRect(0, 0, 2, 2));
  EXPECT_EQ(Rects(clipped), (std::vector<RavZRect>{RavZRect(0, 0, 1, 1), RavZRect(1, 1, 2, 2)}));
  l.Include(RavZRect());
  l.Exclude(RavZRect(3, 3, 3, 3));
  EXPECT_EQ(l.GetCount(), 3);
  l.RemoveAll();
  EXPECT_EQ(l.GetCount(), 0);
}

TEST(RavZRectList, MergeWithoutFlagBufferKeepsThePlainCopy) {
  RavZRectList stacked;
  for (int i = 0; i < 200; ++i) stacked.AddTail(RavZRect(0, i, 10, i + 1));
  // Makes buffer allocations fail, so the merge has to do without its working memory. It must
  // still succeed, with the strips copied unjoined.
  RavZBufferSetAllocFailHook([](size_t) { return true; });
  RavZRectList merged;
  const int16_t status = RavZRectListMerge(&merged, stacked);
  // The hook outlives the call, so it is removed before the second merge, which then joins the 200
  // strips into one.
  RavZBufferSetAllocFailHook(nullptr);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(Rects(merged), Rects(stacked));
  ASSERT_EQ(RavZRectListMerge(&merged, stacked), 0);
  EXPECT_EQ(Rects(merged), std::vector<RavZRect>{RavZRect(0, 0, 10, 200)});
}

// The model: a 64 x 64 bitmap of covered cells.
using Cells = std::bitset<64 * 64>;

// Coordinates must lie in 0..64: x = 64 in row 0 would set bit 64, which is cell (0, 1). An empty
// rectangle paints nothing.
Cells Paint(const RavZRect& r) {
  Cells c;
  for (int y = r.top; y < r.bottom; ++y)
    for (int x = r.left; x < r.right; ++x) c.set(static_cast<size_t>(y * 64 + x));
  return c;
}

// Checks the region invariant and returns the cells the list covers.
Cells Check(RavZRectList& l) {
  Cells covered;
  for (const RavZRect& r : Rects(l)) {
    EXPECT_FALSE(r.IsEmpty());
    Cells c = Paint(r);
    // covered holds the cells of all earlier rectangles, so an overlap between any two shows up
    // here.
    EXPECT_TRUE((covered & c).none()) << "overlap at " << r.left << "," << r.top;
    covered |= c;
  }
  return covered;
}

TEST(RavZRectList, RandomOperationsMatchACellModel) {
  // The fixed seed makes a failing round repeat on the next run. It must not be 0, since these
  // shifts and xors would then yield 0 forever.
  uint64_t s = 0x2545F4914F6CDD1Dull;
  auto next = [&s](int n) {
    s ^= s << 13;
    s ^= s >> 7;
    s ^= s << 17;
    return static_cast<int32_t>(s % static_cast<uint64_t>(n));
  };
  auto randomRect = [&]() {
    int32_t l = next(64), t = next(64);
    // Keeps right and bottom at 64 or less: with l = 63, next(2) gives 0 or 1, so right is 63 or
    // 64.
    return RavZRect(l, t, l + next(65 - l), t + next(65 - t));  // may be empty
  };
  for (int round = 0; round < 40; ++round) {
    RavZRectList region;
    Cells model;
    for (int step = 0; step < 30; ++step) {
      const RavZRect r = randomRect();
      switch (next(4)) {
        case 0:
        case 1:
          region.Include(r);
          model |= Paint(r);
          break;
        case 2:
          region.Exclude(r);
          model &= ~Paint(r);
          break;
        default: {
          // Left and top are at most 31, right and bottom at least 32, so the clip is never empty.
          const RavZRect clip = RavZRect(next(32), next(32), 32 + next(33), 32 + next(33));
          region.ClipTo(clip);
          model &= Paint(clip);
          break;
        }
      }
      // Stops at the first mismatch, since later steps would build on a wrong region.
      ASSERT_EQ(Check(region), model) << "round " << round << " step " << step;
    }
    // Normalising may regroup the rectangles but must keep the covered cells.
    RavZRectList normalised(region);
    EXPECT_EQ(Check(normalised), model);
  }
}

}  // namespace
