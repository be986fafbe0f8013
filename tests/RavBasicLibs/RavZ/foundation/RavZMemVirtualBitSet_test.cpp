#include "RavZ/foundation/RavZMemVirtualBitSet.h"

#include <gtest/gtest.h>

TEST(RavZMemVirtualBitSet, FindsAcrossWordsAndKeepsBitsWhenGrowing) {
  RavZMemVirtualBitSet bits;
  EXPECT_EQ(bits.Init(0), -10301);
  ASSERT_EQ(bits.Init(70), 0);
  EXPECT_EQ(bits.FindNext(0, true), -1);
  EXPECT_EQ(bits.FindAndFlip(0, false), 0);
  bits.Set(33);
  bits.Set(69);
  bits.Set(70);  // beyond the count: ignored
  EXPECT_FALSE(bits.Test(70));
  EXPECT_EQ(bits.FindNext(1, true), 33);
  EXPECT_EQ(bits.FindNext(34, true), 69);
  EXPECT_EQ(bits.FindNext(34, true, 68), -1);  // limit is inclusive
  EXPECT_EQ(bits.FindNext(34, true, 69), 69);
  EXPECT_TRUE(bits.AnyInRange(60, 80, true));
  EXPECT_FALSE(bits.AnyInRange(34, 68, true));

  // All set: nothing clear is found, also not in the unused bits of the
  // last word.
  for (int i = 0; i < 70; ++i) bits.Set(i);
  EXPECT_EQ(bits.FindNext(0, false), -1);
  EXPECT_EQ(bits.FindAndFlip(5, false), -1);

  ASSERT_EQ(bits.Grow(200), 0);
  EXPECT_EQ(bits.GetBitCount(), 200);
  EXPECT_TRUE(bits.Test(69));
  EXPECT_EQ(bits.FindNext(0, false), 70);
  bits.Clear(3);
  EXPECT_EQ(bits.FindAndFlip(0, false), 3);
  EXPECT_TRUE(bits.Test(3));
}
