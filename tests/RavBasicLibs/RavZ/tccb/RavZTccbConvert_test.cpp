/*
 * Checks how converters make a target, convert a rectangle into it and report the area done. The
 * 64-to-32 converter needs a curve set before Convert works, while the base class copies pixels
 * unchanged. The last test follows a reference-counted holder that deletes its converter when the
 * count runs out.
 */
#include "RavZ/tccb/RavZTccbConvert.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "RavZ/color/RavZTransferCurve.h"
#include "TccbTestFixture.h"

namespace {

using Px = std::vector<uint8_t>;
using TccbConvertTest = TccbFixture;

TEST_F(TccbConvertTest, NewTargetFill) {
  // The fill is one pixel of four 16-bit channels, low byte first, so 0x7F, 0x08 reads as 0x087F.
  RavZTccb* src = New(8, {0x7F, 0x08, 0xFF, 0xFF, 0, 0, 0x34, 0x12});
  RavZTccbConvert64to32 plain;
  RavZTccb* black = plain.NewTarget(src);
  ASSERT_NE(black, nullptr);
  EXPECT_EQ(black->GetBytesPerPixel(), 4);
  EXPECT_EQ(black->GetSection(), section);
  EXPECT_EQ(Pixel(black, -500, 900), (Px{0, 0, 0, 255}));

  RavZTransferCurveSet curves;
  // The expected values fit a straight line from 256..4095 onto 0..255: (2175 - 256) * 255 / 3839
  // gives 127.
  ASSERT_EQ(curves.SetInputCurve(1.0, 256, 4095, 0, 255), 0);
  RavZTccbConvert64to32 withCurves;
  ASSERT_EQ(withCurves.SetCurveSet(&curves), 0);
  RavZTccb* converted = withCurves.NewTarget(src);
  ASSERT_NE(converted, nullptr);
  // 0x087F = 2175 -> 127, 0xFFFF -> 255, 0 -> 0, 0x1234 clamped to 255.
  EXPECT_EQ(Pixel(converted, 3, 3), (Px{127, 255, 0, 255}));
  for (RavZTccb* t : {src, black, converted}) t->Free();
}

TEST_F(TccbConvertTest, ConvertWithoutCurvesLeavesTheTarget) {
  RavZTccb* src = New(8, {1, 1, 1, 1, 1, 1, 1, 1});
  RavZTccbConvert64to32 plain;
  RavZTccb* target = plain.NewTarget(src);
  RavZRect out(1, 2, 3, 4);
  EXPECT_EQ(plain.Convert(src, target, RavZRect(0, 0, 50, 50), &out), -1);
  EXPECT_TRUE(target->GetValidRect().IsEmpty());
  EXPECT_EQ(InUse(), 2);  // the two fills and nothing else

  RavZTransferCurveSet curves;
  // An empty curve set is enough to make Convert work, and the clone below has to carry it over.
  ASSERT_EQ(plain.SetCurveSet(&curves), 0);
  std::unique_ptr<RavZTccbConvertBase> copy(plain.Clone());
  ASSERT_NE(copy, nullptr);
  ASSERT_EQ(copy->Convert(src, target, RavZRect(0, 0, 50, 50), &out), 0);
  // The reported area is the full 128 by 128 tile although 50 by 50 pixels were asked for.
  EXPECT_EQ(out, RavZRect(0, 0, 128, 128));
  EXPECT_EQ(Pixel(target, 49, 49), (Px{255, 255, 255, 255}));  // 257 clamped
  src->Free();
  target->Free();
}

TEST_F(TccbConvertTest, IdentityCopiesAnyPixelSizeByteForByte) {
  for (int32_t bpp : {6, 8}) {
    RavZTccb* src = New(bpp, {9});
    for (int32_t i = 0; i < 40; ++i) {
      Px p(static_cast<size_t>(bpp));
      for (int32_t k = 0; k < bpp; ++k) p[size_t(k)] = uint8_t(i * 13 + k);
      ASSERT_EQ(PutPixel(src, i * 7, i * 3, p), 0);
    }
    RavZTccbConvertBase identity;
    RavZTccb* target = identity.NewTarget(src);
    ASSERT_NE(target, nullptr);
    EXPECT_EQ(target->GetBytesPerPixel(), bpp);
    RavZRect out;
    ASSERT_EQ(identity.Convert(src, target, RavZRect(0, 0, 280, 120), &out), 0);
    EXPECT_EQ(out, RavZRect(0, 0, 280, 120));
    // These steps hit the pixels written at (7i, 3i) and also unwritten ones between them, which
    // must show the same fill.
    for (int32_t y = 0; y < 120; y += 3) {
      for (int32_t x = 0; x < 280; x += 7) ASSERT_EQ(Pixel(target, x, y), Pixel(src, x, y)) << bpp;
    }
    RavZTccb* other = New(4);
    // The target has 4 bytes per pixel and the source 6 or 8, so the call is refused and the
    // output rectangle is emptied.
    EXPECT_EQ(identity.Convert(src, other, RavZRect(0, 0, 8, 8), &out), -10402);
    EXPECT_EQ(out, RavZRect(0, 0, 0, 0));
    for (RavZTccb* t : {src, target, other}) t->Free();
  }
}

int g_deleted = 0;

struct CountedConverter : RavZTccbConvertBase {
  ~CountedConverter() override { ++g_deleted; }
  RavZTccbConvertBase* Clone() const override { return new CountedConverter(); }
};

TEST(RavZTccbConvertHolder, LastReleaseDeletesTheConverterOnce) {
  g_deleted = 0;
  // The prototype lives on the stack, so the holder has to own a clone; the prototype's own
  // destructor runs after the last check.
  CountedConverter prototype;
  RavZTccbConvertHolder holder;
  holder.Init(&prototype);
  ASSERT_NE(holder.m_converter, nullptr);
  // Init leaves a count of one and this makes two, so the first release deletes nothing, the
  // second deletes the converter and a third is refused.
  EXPECT_EQ(holder.AddRef(), &holder);
  EXPECT_EQ(holder.Release(), 0);
  EXPECT_EQ(g_deleted, 0);
  EXPECT_EQ(holder.Release(), 0);
  EXPECT_EQ(g_deleted, 1);
  EXPECT_EQ(holder.Release(), -1);
  EXPECT_EQ(g_deleted, 1);

  RavZTccbConvertHolder* shared = RavZTccbConvertHolder::Create(&prototype);
  ASSERT_NE(shared, nullptr);
  shared->AddRef();
  EXPECT_EQ(shared->Release(), 0);
  EXPECT_EQ(shared->Release(), 0);  // deletes the converter and the holder
  EXPECT_EQ(g_deleted, 2);
}

}  // namespace
