#include <gtest/gtest.h>

#include "TccbTestFixture.h"

namespace {

using TccbAlphaClassTest = TccbFixture;

TEST_F(TccbAlphaClassTest, ClassesOfFillsAndTiles) {
  RavZTccb* clear = New(4, {0, 0, 0, 0});
  RavZTccb* opaque = New(4, {9, 9, 9, 255});
  RavZTccb* wide = New(8, {0, 0, 0, 0, 0, 0, 0, 0});
  EXPECT_EQ(clear->GetTileAlphaClass(-7, 40), 2);
  EXPECT_EQ(opaque->GetTileAlphaClass(3, 3), 3);
  EXPECT_EQ(wide->GetTileAlphaClass(0, 0), 0);
  EXPECT_EQ(wide->GetTileRectAlphaClass(RavZRect(0, 0, 2, 2)), 0);

  // One pixel of alpha 128 makes its tile mixed; the neighbours stay opaque.
  ASSERT_EQ(PutPixel(opaque, 130, 5, {1, 1, 1, 128}), 0);
  EXPECT_EQ(opaque->GetTileAlphaClass(1, 0), 1);
  EXPECT_EQ(opaque->GetTileAlphaClass(0, 0), 3);
  EXPECT_EQ(opaque->GetTileAlphaClass(2, 0), 3);
  for (RavZTccb* t : {clear, opaque, wide}) t->Free();
}

TEST_F(TccbAlphaClassTest, RectangleOfTiles) {
  RavZTccb* t = New(4, {0, 0, 0, 0});
  // Tiles (0,0) and (1,0) clear (absent), (2,0) opaque, (3,0) and (4,0) opaque.
  for (int32_t x : {2, 3, 4}) {
    RavZTccbPixelBlock b;
    ASSERT_EQ(t->LockBlockWrite(&b, x, 0, false), 0);
    for (int32_t i = 0; i < 128 * 128; ++i) b.m_address[i * 4 + 3] = 255;
    ASSERT_EQ(t->UnlockBlock(&b, true), 0);
  }
  ASSERT_EQ(PutPixel(t, 5 * 128, 0, {0, 0, 0, 7}), 0);  // tile (5,0) mixed
  EXPECT_EQ(t->GetTileRectAlphaClass(RavZRect(0, 0, 3, 1)), 1);
  EXPECT_EQ(t->GetTileRectAlphaClass(RavZRect(3, 0, 5, 1)), 3);
  EXPECT_EQ(t->GetTileRectAlphaClass(RavZRect(5, 0, 6, 1)), 1);
  EXPECT_EQ(t->GetTileRectAlphaClass(RavZRect(2, 0, 2, 1)), 0);
  // Stored opaque tiles inside a huge rectangle of absent clear ones: only
  // the stored tiles and the fill are looked at.
  EXPECT_EQ(t->GetTileRectAlphaClass(RavZRect(-1000000, -1000000, 1000000, 1000000)), 1);
  EXPECT_EQ(t->GetTileRectAlphaClass(RavZRect(-1000000, -1000000, 1000000, 0)), 2);
  t->Free();
}

TEST_F(TccbAlphaClassTest, ClassIsKeptUntilTheTileIsWritten) {
  RavZTccb* t = New(4, {0, 0, 0, 255});
  ASSERT_EQ(PutPixel(t, 0, 0, {5, 5, 5, 255}), 0);
  const int32_t h = t->GetBlockHandle(0, 0);
  EXPECT_EQ(section->GetBlockValue(h), 0);
  EXPECT_EQ(t->GetTileAlphaClass(0, 0), 3);
  EXPECT_EQ(section->GetBlockValue(h), 3);
  // A stale value is answered as it is: the class is not scanned again.
  ASSERT_EQ(section->SetBlockValue(h, 2), 0);
  EXPECT_EQ(t->GetTileAlphaClass(0, 0), 2);
  // A committed write clears it.
  ASSERT_EQ(PutPixel(t, 1, 0, {5, 5, 5, 0}), 0);
  EXPECT_EQ(section->GetBlockValue(t->GetBlockHandle(0, 0)), 0);
  EXPECT_EQ(t->GetTileAlphaClass(0, 0), 1);
  t->Free();
}

}  // namespace
