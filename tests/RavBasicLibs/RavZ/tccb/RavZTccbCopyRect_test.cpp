/*
 * Checks RavZTccbCopyRect on an overlapping move inside one tccb, using an untouched clone as the
 * source of the expected result. It also covers refused arguments and a cancelled progress.
 */
#include "RavZ/tccb/RavZTccbCopyRect.h"

#include <gtest/gtest.h>

#include "RavZ/foundation/RavZProgress.h"
#include "TccbTestFixture.h"

namespace {

using TccbCopyRectTest = TccbFixture;

void Paint(TccbFixture& f, RavZTccb* t, int32_t w, int32_t h) {
  for (int32_t y = 0; y < h; y += 3) {
    for (int32_t x = 0; x < w; x += 5) {
      ASSERT_EQ(f.PutPixel(t, x, y, {uint8_t(x), uint8_t(y), uint8_t(x + y)}), 0);
    }
  }
}

TEST_F(TccbCopyRectTest, OverlappingCopyEqualsCopyFromUntouchedClone) {
  RavZTccb* t = New(3);
  ASSERT_NE(t, nullptr);
  Paint(*this, t, 300, 200);
  // This clone must stay unwritten, since it supplies the source pixels for the expected copy.
  RavZTccb* reference = t->Clone(-1, 0, nullptr);
  ASSERT_NE(reference, nullptr);
  RavZTccb* expected = t->Clone(-1, 0, nullptr);
  ASSERT_NE(expected, nullptr);
  // The 240 by 160 area moves by (30, 15) onto itself, so a plain forward copy would read pixels
  // it had already overwritten.
  const RavZRect r(10, 20, 250, 180);
  const RavZPoint p(40, 35);
  ASSERT_EQ(RavZTccbCopyRect(reference, r, p, expected), 0);
  // With a null destination the copy stays within the source.
  ASSERT_EQ(RavZTccbCopyRect(t, r, p, nullptr), 0);
  for (int32_t y = 0; y < 220; y += 7) {
    for (int32_t x = 0; x < 300; x += 3) {
      ASSERT_EQ(Pixel(t, x, y), Pixel(expected, x, y)) << x << "," << y;
    }
  }
  EXPECT_EQ(Pixel(t, 40, 35), Pixel(reference, 10, 20));
  t->Free();
  reference->Free();
  expected->Free();
}

TEST_F(TccbCopyRectTest, RefusalsAndCancel) {
  RavZTccb* a = New(3);
  RavZTccb* b = New(4);
  ASSERT_TRUE(a && b);
  EXPECT_EQ(RavZTccbCopyRect(nullptr, RavZRect(0, 0, 4, 4), RavZPoint(0, 0), a), -1);
  EXPECT_EQ(RavZTccbCopyRect(a, RavZRect(0, 0, 4, 4), RavZPoint(0, 0), b), -1);
  EXPECT_EQ(RavZTccbCopyRect(a, RavZRect(4, 0, 4, 4), RavZPoint(0, 0), a), -1);
  RavZProgress progress;
  ASSERT_EQ(progress.Begin(100), 0);
  progress.SetCanceled();
  // Cancelling returns 1, which keeps it apart from the -1 of refused arguments.
  EXPECT_EQ(RavZTccbCopyRect(a, RavZRect(0, 0, 4, 4), RavZPoint(100, 100), a, &progress), 1);
  a->Free();
  b->Free();
}

}  // namespace
