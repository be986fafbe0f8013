/*
 * Checks two table-driven colour converters that turn lines of 16-bit, three-channel pixels into a
 * lightness word and two signed colour words, and back again. SetRGBMatrix has to succeed first,
 * because both line conversions work from the tables it builds for one matrix and white level.
 * Lightness is stored at 256 per unit, so 25600 stands for 100. The last test goes through
 * GetCached, which hands out shared converters by matrix and white level.
 */
#include "RavZ/color/RavZColorUCS.h"

#include <gtest/gtest.h>

#include "RavZ/color/RavZColorLAB.h"

namespace {

RavZMatrix3 Identity() {
  RavZMatrix3 m;
  m.SetIdentity();
  return m;
}

// Colour words are kept unsigned but hold two's complement values: 0xFFFF means -1. Without this
// cast a deviation of -1 would read as 65535 and fail the near-zero checks.
int16_t Signed(uint16_t w) { return static_cast<int16_t>(w); }

}  // namespace

TEST(RavZColorUCS, WhiteAndBlack) {
  RavZColorUCS u;
  ASSERT_EQ(u.SetRGBMatrix(Identity(), 65535), 0);
  EXPECT_EQ(u.GetUW(), 12965);
  EXPECT_EQ(u.GetVW(), 30692);
  EXPECT_EQ(u.GetLightness()[0], 0);
  // The lightness table is indexed at four steps per luminance level, so its white end is 4 *
  // 65535. The luminance table runs the other way, from 25600 back to 65535.
  EXPECT_EQ(u.GetLightness()[4 * 65535], 25600);
  EXPECT_EQ(u.GetLuminance()[25600], 65535);
  _RAVZPIXEL48 px[2] = {{{65535, 65535, 65535}}, {{0, 0, 0}}};
  _RAVZPIXEL48 out[2];
  ASSERT_EQ(u.ConvertLine(px, out, 2), 0);
  EXPECT_EQ(out[0].ch[0], 25471);
  EXPECT_LE(std::abs(Signed(out[0].ch[1])), 1);
  EXPECT_LE(std::abs(Signed(out[0].ch[2])), 1);
  EXPECT_EQ(out[1].ch[0], 0);
  _RAVZPIXEL48 back[2];
  ASSERT_EQ(u.ConvertLineInverse(out, back, 2), 0);
  for (int k = 0; k < 3; ++k) {
    EXPECT_NEAR(back[0].ch[k], 65535, 700);  // white comes back near white
    EXPECT_EQ(back[1].ch[k], 0);
  }
  // Unchanged white level and matrix: nothing to do.
  EXPECT_EQ(u.SetRGBMatrix(Identity(), 65535), 0);
  // White levels without a table are refused.
  EXPECT_EQ(u.SetRGBMatrix(Identity(), 0), -1);
  EXPECT_EQ(u.SetRGBMatrix(Identity(), 70000), -1);
  RavZColorUCS empty;
  _RAVZPIXEL48 e[1] = {{{100, 200, 300}}};
  // A converter without tables writes zeros, even in place, rather than leaving the input pixels
  // in the output.
  empty.ConvertLine(e, e, 1);
  EXPECT_EQ(e[0].ch[0], 0);
  // Refilled because the call above zeroed the pixel; otherwise the inverse check would pass
  // without proving anything.
  e[0] = {{100, 200, 300}};
  empty.ConvertLineInverse(e, e, 1);
  EXPECT_EQ(e[0].ch[2], 0);
}

TEST(RavZColorLAB, WhiteBlackAndBright) {
  RavZColorLAB l;
  ASSERT_EQ(l.SetRGBMatrix(Identity(), 65535), 0);
  EXPECT_EQ(l.GetFX()[0], 8828);
  EXPECT_EQ(l.GetFY()[0], 8828);
  EXPECT_EQ(l.GetFZ()[0], 8828);
  EXPECT_EQ(l.GetFYL()[0], 8828u);
  EXPECT_EQ(l.GetXT()[8828], 0);
  EXPECT_EQ(l.GetZT()[3531], 0);
  EXPECT_EQ(l.GetYT()[25600], static_cast<uint16_t>(std::floor(l.GetWhiteXYZ().y + 0.5)));
  _RAVZPIXEL48 px[3] = {{{65535, 65535, 65535}}, {{0, 0, 0}}, {{0, 65535, 65535}}};
  _RAVZPIXEL48 out[3];
  ASSERT_EQ(l.ConvertLine(px, out, 3), 0);
  EXPECT_EQ(out[0].ch[0], 25471);
  EXPECT_EQ(Signed(out[0].ch[1]), 0);
  EXPECT_EQ(Signed(out[0].ch[2]), 0);
  EXPECT_EQ(out[1].ch[0], 0);
  EXPECT_EQ(out[1].ch[1], 0);
  EXPECT_EQ(out[1].ch[2], 0);
  // Yellow has a Y index above 131071 and so a bright L*.
  EXPECT_GT(out[2].ch[0], 90 * 256);
  _RAVZPIXEL48 back[3];
  ASSERT_EQ(l.ConvertLineInverse(out, back, 3), 0);
  for (int k = 0; k < 3; ++k) EXPECT_EQ(back[1].ch[k], 0);
  EXPECT_NEAR(back[2].ch[1], 65535, 300);
  // Channels are unsigned, so a slightly negative result that wrapped round would read near 65535
  // and fail this bound.
  EXPECT_LE(back[2].ch[0], 600);
  EXPECT_EQ(l.SetRGBMatrix(Identity(), 0), -1);
  // A word 1 of -32768 clamps the X index at 0.
  _RAVZPIXEL48 neg[1] = {{{25600, 0x8000, 0}}};
  EXPECT_EQ(l.ConvertLineInverse(neg, back, 1), 0);
}

TEST(RavZColorUCS, CacheSharesAndDrops) {
  RavZObjContainer<RavZColorUCS> a, b;
  RavZMatrix3 m = Identity();
  ASSERT_EQ(RavZColorUCS::GetCached(&a, m, 4095), 0);
  ASSERT_EQ(RavZColorUCS::GetCached(&b, m, 4095), 0);
  EXPECT_EQ(a.Get(), b.Get());
  for (int i = 1; i <= 8; ++i) {
    RavZMatrix3 k = Identity();
    // A different off-diagonal term each time makes eight distinct keys, enough to push the first
    // converter out of the cache.
    k.m[0][1] = 0.01 * i;
    RavZObjContainer<RavZColorUCS> c;
    ASSERT_EQ(RavZColorUCS::GetCached(&c, k, 4095), 0);
  }
  RavZObjContainer<RavZColorUCS> again;
  ASSERT_EQ(RavZColorUCS::GetCached(&again, m, 4095), 0);
  // A new address proves a rebuild only while a keeps its converter alive, since a freed address
  // could be used again.
  EXPECT_NE(again.Get(), a.Get());
  EXPECT_LE(RavZColorUCS::Cache().GetCount(), 8);
  RavZObjContainer<RavZColorLAB> lab;
  EXPECT_EQ(RavZColorLAB::GetCached(&lab, m, 0), -1);
  EXPECT_EQ(lab.Get(), nullptr);
  RavZMatrix3 singular;
  // A failed request does not spoil the container: the next call fills it from a valid matrix.
  EXPECT_NE(RavZColorLAB::GetCached(&lab, singular, 255), 0);
  ASSERT_EQ(RavZColorLAB::GetCached(&lab, m, 255), 0);
  EXPECT_NE(lab.Get(), nullptr);
}
