#include "RavZ/foundation/RavZPixelDefects.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <tuple>
#include <vector>

#include "RavZ/foundation/RavZReciprocal.h"

namespace {

// Five Bayer rows around row y of an image whose sample at (x, y) is
// value(x, y), over columns x0 - 2 .. x0 + width + 1.
struct BayerWindow {
  template <class F>
  BayerWindow(int32_t x0, int32_t width, int32_t y, F value) : x0(x0) {
    for (int k = 0; k < 5; ++k) {
      data[k].resize(static_cast<size_t>(width) + 4);
      for (int32_t i = 0; i < width + 4; ++i) data[k][static_cast<size_t>(i)] = value(x0 - 2 + i, y - 2 + k);
      rows[k] = data[k].data() + 2;
    }
  }
  int32_t x0;
  std::vector<uint16_t> data[5];
  const uint16_t* rows[5];
};

RavZPixelDefects Sorted(int32_t lastX, int32_t lastY, std::initializer_list<RavZPoint> points) {
  RavZPixelDefects d;
  EXPECT_EQ(d.Init(lastX, lastY, 65536), 0);
  for (const RavZPoint& p : points) EXPECT_EQ(d.AddPoint(p), 0);
  EXPECT_EQ(d.Sort(), 0);
  return d;
}

}  // namespace

TEST(RavZPixelDefects, BoundsOfInitAndAdd) {
  RavZPixelDefects d;
  EXPECT_EQ(d.Init(65535, 65535, 4), 0);
  EXPECT_EQ(d.Add(65535, 65535), 0);
  EXPECT_EQ(d.Add(65536, 0), -1);
  EXPECT_EQ(d.Add(0, 65536), -1);
  EXPECT_EQ(d.Add(-1, 0), -1);
  EXPECT_EQ(d.GetCount(), 1);

  // A bound above 65535 fails and empties the list; adds fail afterwards.
  EXPECT_EQ(d.Init(65536, 10, 4), -1);
  EXPECT_EQ(d.GetCount(), 0);
  EXPECT_EQ(d.GetCapacity(), 0);
  EXPECT_EQ(d.GetLastColumn(), 0);
  EXPECT_EQ(d.Add(0, 0), -1);
  EXPECT_EQ(d.Init(10, -1, 4), -1);

  // Last column and row are inclusive; the capacity is a hard limit.
  ASSERT_EQ(d.Init(9, 4, 3), 0);
  EXPECT_EQ(d.Add(9, 4), 0);
  EXPECT_EQ(d.Add(10, 4), -1);
  EXPECT_EQ(d.Add(9, 5), -1);
  EXPECT_EQ(d.Add(0, 0), 0);
  EXPECT_EQ(d.Add(1, 1), 0);
  EXPECT_EQ(d.Add(2, 2), -1);
  EXPECT_EQ(d.GetCount(), 3);

  // AddRect stops at the first refusal and keeps what it added before.
  ASSERT_EQ(d.Init(9, 4, 100), 0);
  EXPECT_EQ(d.AddRect(RavZRect(8, 3, 11, 5)), -1);  // (10, 3) is outside
  EXPECT_EQ(d.GetCount(), 2);
  EXPECT_EQ(d.AddRect(RavZRect(3, 3, 3, 9)), 0);  // empty
  EXPECT_EQ(d.GetCount(), 2);
}

TEST(RavZPixelDefects, SortedLookups) {
  RavZPixelDefects unsorted;
  ASSERT_EQ(unsorted.Init(99, 49, 16), 0);
  for (RavZPoint p : {RavZPoint(7, 3), RavZPoint(2, 3), RavZPoint(5, 0), RavZPoint(2, 3), RavZPoint(40, 49)})
    ASSERT_EQ(unsorted.AddPoint(p), 0);
  // Before sorting: no table, so no defects inside the image.
  EXPECT_FALSE(unsorted.IsDefect(7, 3));
  EXPECT_EQ(unsorted.GetLineCount(3), -1);
  EXPECT_TRUE(unsorted.IsDefect(-1, 0));

  ASSERT_EQ(unsorted.Sort(), 0);
  const RavZPixelDefects& d = unsorted;
  EXPECT_EQ(d.GetLineCount(0), 1);
  EXPECT_EQ(d.GetLineCount(1), 0);
  EXPECT_EQ(d.GetLineCount(3), 3);  // the duplicate stays
  EXPECT_EQ(d.GetLineCount(50), -1);
  int32_t xs[3] = {};
  EXPECT_EQ(d.GetLineXs(3, xs, 3), 3);
  EXPECT_EQ(xs[0], 2);
  EXPECT_EQ(xs[1], 2);
  EXPECT_EQ(xs[2], 7);
  EXPECT_EQ(d.GetLineXs(3, xs, 2), -1);
  EXPECT_EQ(d.GetLineXs(2, xs, 0), 0);
  for (auto [x, y, want] : std::vector<std::tuple<int, int, bool>>{
           {7, 3, true}, {2, 3, true}, {3, 3, false}, {5, 0, true}, {40, 49, true}, {41, 49, false},
           {-1, 0, true}, {0, 50, true}, {100, 0, true}, {0, 0, false}})
    EXPECT_EQ(d.IsDefect(x, y), want) << x << "," << y;
}

TEST(RavZPixelDefects, CopiesOwnTheirTable) {
  auto source = std::make_unique<RavZPixelDefects>(Sorted(30, 20, {{4, 2}, {9, 2}, {1, 19}}));
  RavZPixelDefects copy(*source);
  RavZPixelDefects assigned;
  assigned = *source;
  RavZPixelDefects& alias = assigned;
  assigned = alias;  // onto itself
  source.reset();
  for (const RavZPixelDefects* d : {&copy, &assigned}) {
    EXPECT_EQ(d->GetCount(), 3);
    EXPECT_EQ(d->GetLineCount(2), 2);
    EXPECT_TRUE(d->IsDefect(9, 2));
    EXPECT_TRUE(d->IsDefect(1, 19));
    EXPECT_FALSE(d->IsDefect(5, 2));
  }
  RavZPixelDefects moved(std::move(copy));
  EXPECT_TRUE(moved.IsDefect(4, 2));
}

TEST(RavZPixelDefects, BayerRepairUsesGoodSameColourNeighbours) {
  auto value = [](int32_t x, int32_t y) { return static_cast<uint16_t>(100 + 10 * x + 1000 * y); };
  const int32_t w = 20, h = 12;
  // A lone defect: the mean of its eight same-colour neighbours.
  {
    RavZPixelDefects d = Sorted(w - 1, h - 1, {{8, 5}});
    BayerWindow win(0, w, 5, value);
    std::vector<uint16_t> out(win.data[2].begin() + 2, win.data[2].end() - 2);
    out[8] = 60000;
    EXPECT_EQ(d.CorrectLineBayer(out.data(), win.rows, 0, w, 5), 0);
    EXPECT_EQ(out[8], value(8, 5));
    EXPECT_EQ(d.CorrectLineBayer(out.data(), win.rows, 0, w, 6), 1);  // no defect in row 6
  }
  // A corner defect: only the three neighbours inside the image count, so
  // the search goes on along the row and beside it.
  {
    RavZPixelDefects d = Sorted(w - 1, h - 1, {{0, 0}});
    BayerWindow win(0, w, 0, [&](int32_t x, int32_t y) { return x < 0 || y < 0 ? 65535 : value(x, y); });
    std::vector<uint16_t> out(static_cast<size_t>(w), 0);
    EXPECT_EQ(d.CorrectLineBayer(out.data(), win.rows, 0, w, 0), 0);
    // (2,0), (0,2), (2,2), then (4,0) makes four.
    const int sum = value(2, 0) + value(0, 2) + value(2, 2) + value(4, 0);
    EXPECT_EQ(out[0], sum / 4);
  }
  // Every same-colour neighbour of the ring listed: samples 4 columns away.
  {
    RavZPixelDefects d = Sorted(w - 1, h - 1, {{6, 3}, {8, 3}, {10, 3}, {6, 5}, {8, 5}, {10, 5}, {6, 7}, {8, 7}, {10, 7}});
    BayerWindow win(0, w, 5, value);
    std::vector<uint16_t> out(static_cast<size_t>(w), 7);
    EXPECT_EQ(d.CorrectLineBayer(out.data(), win.rows, 0, w, 5), 0);
    // d = 4: (12,5) and (4,5) are not yet four, so (12,3), (12,7), (4,3)
    // and (4,7) count as well.
    const int sum = value(12, 5) + value(4, 5) + value(12, 3) + value(12, 7) + value(4, 3) + value(4, 7);
    EXPECT_EQ(out[8], sum / 6);
  }
  // Nothing usable within the window: -1 and the sample keeps its value.
  {
    RavZPixelDefects d;
    ASSERT_EQ(d.Init(w - 1, h - 1, 1000), 0);
    ASSERT_EQ(d.AddRect(RavZRect(0, 3, w, 8)), 0);
    ASSERT_EQ(d.Sort(), 0);
    BayerWindow win(0, w, 5, value);
    std::vector<uint16_t> out(static_cast<size_t>(w), 7);
    EXPECT_EQ(d.CorrectLineBayer(out.data(), win.rows, 0, w, 5), -1);
    EXPECT_EQ(out, std::vector<uint16_t>(static_cast<size_t>(w), 7));
  }
}

// A maker note may list whole rows: a repair must not walk the row for
// every listed sample (this took most of a minute before the search jumped
// over listed stretches).
TEST(RavZPixelDefects, ListedRowsRepairInLinearTime) {
  const int32_t w = 13000;
  RavZPixelDefects d;
  ASSERT_EQ(d.Init(w - 1, 9, 65536), 0);
  ASSERT_EQ(d.AddRect(RavZRect(0, 3, w - 2, 8)), 0);
  ASSERT_EQ(d.Sort(), 0);
  auto value = [](int32_t x, int32_t y) { return static_cast<uint16_t>(x + y); };
  BayerWindow win(0, w, 5, value);
  std::vector<uint16_t> out(static_cast<size_t>(w), 0);
  const auto start = std::chrono::steady_clock::now();
  // Only the last two columns are good: every sample of row 5 takes the
  // three of its colour there (rows 3, 5 and 7).
  EXPECT_EQ(d.CorrectLineBayer(out.data(), win.rows, 0, w, 5), 0);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
  EXPECT_EQ(out[0], w - 2 + 5);
  EXPECT_EQ(out[7], w - 1 + 5);
  EXPECT_EQ(out[w - 3], w - 1 + 5);
  // Nothing good in the window at all.
  ASSERT_EQ(d.Init(w - 1, 9, 65536), 0);
  ASSERT_EQ(d.AddRect(RavZRect(0, 3, w, 8)), 0);
  ASSERT_EQ(d.Sort(), 0);
  EXPECT_EQ(d.CorrectLineBayer(out.data(), win.rows, 0, w, 5), -1);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
}

TEST(RavZPixelDefects, BgrRepairAveragesEachChannel) {
  RavZPixelDefects d = Sorted(9, 9, {{4, 4}, {5, 4}});
  std::vector<_RAVZPIXEL48> data[5];
  const _RAVZPIXEL48* rows[5];
  for (int k = 0; k < 5; ++k) {
    for (int32_t x = -2; x < 12; ++x)
      data[k].push_back(_RAVZPIXEL48{{static_cast<uint16_t>(x), static_cast<uint16_t>(10 * (k + 2)), 500}});
    rows[k] = data[k].data() + 2;
  }
  std::vector<_RAVZPIXEL48> out(10, _RAVZPIXEL48{{9, 9, 9}});
  EXPECT_EQ(d.CorrectLineBGR(out.data(), rows, 0, 10, 4), 0);
  // (4,4): eight neighbours less the listed (5,4): columns 3,4,5 above and
  // below, 3 on the row.
  EXPECT_EQ(out[4].ch[0], ((3 + 4 + 5) * 2 + 3) / 7);
  EXPECT_EQ(out[4].ch[1], (30 * 3 + 50 * 3 + 40) / 7);
  EXPECT_EQ(out[4].ch[2], 500);
}

TEST(RavZReciprocal, SignedMulShiftRoundsTowardsMinusInfinity) {
  RavZReciprocal r63(63);
  EXPECT_EQ(RavZMulShift32(r63.GetReciprocal(), -1), -1);
  EXPECT_EQ(RavZMulShift32(r63.GetReciprocal(), 63 * 5), 4);  // may be one below
  EXPECT_EQ(RavZMulShift32(r63.GetReciprocal(), 63 * 5 + 1), 5);
  RavZReciprocal one(1);
  EXPECT_EQ(RavZMulShift32(one.GetReciprocal(), -100), -100);
  EXPECT_EQ(RavZMulShift32(one.GetReciprocal(), INT32_MIN), INT32_MIN + 1);  // one below in magnitude terms
}
