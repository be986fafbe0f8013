#include "RavY/RavZRangeList.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

namespace {

using Ranges = std::vector<std::pair<LONG, LONG>>;

Ranges Contents(const RavZRangeList<LONG>& list) {
  Ranges out;
  for (int32_t i = 0; i < list.GetCount(); ++i) {
    const RavZRange<LONG> r = list.GetAt(i);
    out.emplace_back(r.m_start, r.m_end);
  }
  return out;
}

TEST(RavZRangeList, SubtractKeepsWhatLiesOutsideTheCut) {
  struct Case {
    LONG cutStart, cutEnd;
    Ranges left;
  };
  const Case cases[] = {
      {20, 30, {{0, 20}, {30, 100}}},  // a hole in the middle
      {-5, 40, {{40, 100}}},           // the front
      {60, 200, {{0, 60}}},            // the back
      {0, 100, {}},                    // all of it
      {100, 150, {{0, 100}}},          // touching the end only
      {30, 30, {{0, 100}}},            // an empty cut
      {40, 10, {{0, 100}}},            // a reversed cut is empty too
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "[" << c.cutStart << ", " << c.cutEnd << ")");
    RavZRangeList<LONG> list(100, 0);  // either order makes [0, 100)
    list.Subtract(c.cutStart, c.cutEnd);
    EXPECT_EQ(Contents(list), c.left);
  }
}

TEST(RavZRangeList, BoundsAreTheHullAndCopiesLeaveTheListAlone) {
  RavZRangeList<LONG> list(0, 100);
  list.Subtract(20, 30);
  LONG lo = -1, hi = -1;
  list.GetBounds(&lo, &hi);
  EXPECT_EQ(lo, 0);
  EXPECT_EQ(hi, 100);
  // Several cuts in sequence leave the pieces in order.
  list.Subtract(50, 60);
  list.Subtract(0, 5);
  EXPECT_EQ(Contents(list), (Ranges{{5, 20}, {30, 50}, {60, 100}}));

  const RavZRange<LONG> head = list.PopHead();
  EXPECT_EQ(head.m_start, 5);
  EXPECT_EQ(list.GetCount(), 2);
  EXPECT_EQ(list.GetHead().m_start, 30);
  EXPECT_EQ(list.GetAt(7).m_end, 0);  // no such range
  EXPECT_TRUE(list.AddTail(RavZRange<LONG>(-3, -1)));
  list.GetBounds(&lo, &hi);
  EXPECT_EQ(lo, -3);
  EXPECT_EQ(hi, 100);

  RavZRangeList<LONG> empty(7, 7);
  EXPECT_EQ(empty.GetCount(), 0);
  empty.GetBounds(&lo, &hi);
  EXPECT_EQ(lo, 0);
  EXPECT_EQ(hi, 0);
  EXPECT_EQ(empty.PopHead().m_end, 0);
}

}  // namespace
