// Cache keys: accumulator steps, the published key texts and SetString.
#include <gtest/gtest.h>

#include <string>

#include "RavZ/foundation/RavZCacheManKey.h"

namespace {

// A key fed a single zero, whose two states are pinned in the published values and used again for
// nesting.
RavZCacheManKey k0Helper() {
  RavZCacheManKey k;
  k.AddInt32(0);
  return k;
}

std::string Text(const RavZCacheManKey& k) { return std::string(static_cast<const char*>(k.GetString())); }

// The words 0 and 1 must give states that differ only in the lowest bit.
TEST(RavZCacheManKey32, FirstWordSeedsTheState) {
  RavZCacheManKey32 a, b;
  a.AddWord(0);
  b.AddWord(1);
  EXPECT_EQ(a.m_state, 0x9CAED570u);
  EXPECT_EQ(b.m_state, 0x9CAED571u);
}

// These constants pin the algorithm: a change that alters any of them also changes the texts of
// existing keys. A key that was fed nothing still has a 13-character text but does not count as
// set.
TEST(RavZCacheManKey, PublishedValues) {
  RavZCacheManKey fresh;
  EXPECT_EQ(Text(fresh), "2222222222222");
  EXPECT_FALSE(fresh.IsSet());
  RavZCacheManKey k0;
  k0.AddInt32(0);
  EXPECT_EQ(k0.m_first.m_state, 0x173DD74Du);
  EXPECT_EQ(k0.m_second.m_state, 0x3B51774Du);
  EXPECT_EQ(Text(k0), "5QNDRBNDMVPUF");
  RavZCacheManKey k1;
  k1.AddInt32(1);
  EXPECT_EQ(Text(k1), "DQSFR8FDMUXUE");
  RavZCacheManKey ks;
  ks.AddString("abc");
  EXPECT_EQ(Text(ks), "AHAEC3B2AXCFL");
}

TEST(RavZCacheManKey, FeedingRules) {
  RavZCacheManKey c, s;
  // String characters are taken as signed, so byte E9 is fed as the 16-bit value 0xFFE9. AddChar
  // given 0xE9 feeds something else.
  c.AddChar(0xE9);
  s.AddString("\xE9");
  EXPECT_FALSE(c.IsEqual(s));
  RavZCacheManKey s16;
  s16.AddInt16(0xFFE9);
  EXPECT_TRUE(s16.IsEqual(s));

  RavZCacheManKey d2, i2;
  d2.AddDouble(2.0);
  i2.AddInt32(2);
  EXPECT_TRUE(d2.IsEqual(i2));
  RavZCacheManKey d25, parts;
  d25.AddDouble(2.5);
  // 2.5 is 0.625 times 2 to the power 2, which matches the parts 625000 and 2, fed in that order.
  // Whole numbers such as 2.0 and 0.0 feed like the integer.
  parts.AddInt32(625000);
  parts.AddInt32(2);
  EXPECT_TRUE(d25.IsEqual(parts));
  RavZCacheManKey dz, iz;
  dz.AddDouble(0.0);
  iz.AddInt32(0);
  EXPECT_TRUE(dz.IsEqual(iz));

  RavZCacheManKey fromMatrix, byValues;
  RavZMatrix3 m(RavZVector3(1, 0.5, 0), RavZVector3(0, 1, 0), RavZVector3(0, 0, 1e-3));
  fromMatrix.AddMatrix3(m);
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) byValues.AddDouble(m.m[i][j]);
  EXPECT_TRUE(fromMatrix.IsEqual(byValues));
  RavZCacheManKey points, pointValues;
  const double pairs[4] = {1.25, -2, 3, 4.5};
  // The count is in points, not doubles: 2 points are 4 values.
  points.AddPoints(pairs, 2);
  for (double v : pairs) pointValues.AddDouble(v);
  EXPECT_TRUE(points.IsEqual(pointValues));
  RavZCacheManKey flag, one;
  flag.AddFlag(true);
  one.AddInt16(1);
  EXPECT_TRUE(flag.IsEqual(one));

  RavZCacheManKey nested, byHand;
  nested.AddKey(k0Helper());
  // A nested key is fed as its two states, first then second; the other order would give a
  // different key.
  byHand.AddInt32(0x173DD74Du);
  byHand.AddInt32(0x3B51774Du);
  EXPECT_TRUE(nested.IsEqual(byHand));
}

TEST(RavZCacheManKey, SetStringRoundTripAndRefusals) {
  RavZCacheManKey k;
  k.AddString("some key");
  k.AddDouble(3.25);
  RavZCacheManKey back;
  ASSERT_EQ(back.SetString(static_cast<const char*>(k.GetString())), 0);
  EXPECT_TRUE(back.IsEqual(k));
  // Only the first 13 characters count; what follows is ignored.
  ASSERT_EQ(back.SetString("5QNDRBNDMVPUFextra"), 0);
  EXPECT_EQ(back.m_first.m_state, 0x173DD74Du);
  RavZCacheManKey keep = back;
  // Refused are a text one character short, characters outside the alphabet, a lower-case letter
  // and the empty text. The old key must survive each refusal.
  for (const char* bad : {"5QNDRBNDMVPU", "5QNDRBNDMVPU1", "5QNDOBNDMVPUF", "5qNDRBNDMVPUF", ""}) {
    EXPECT_EQ(back.SetString(bad), -1) << bad;
    EXPECT_TRUE(back.IsEqual(keep));
  }
  EXPECT_EQ(back.SetString(nullptr), -1);
}

}  // namespace
