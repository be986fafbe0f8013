#include <gtest/gtest.h>

#include "TccbTestFixture.h"

namespace {

using TccbCreateCopyRectTest = TccbFixture;

TEST_F(TccbCreateCopyRectTest, CopiesTheRectangleAndClipsTheValidArea) {
  RavZTccb* t = New(3);
  ASSERT_NE(t, nullptr);
  for (int32_t y = 0; y < 300; y += 13) {
    for (int32_t x = 0; x < 400; x += 11) ASSERT_EQ(PutPixel(t, x, y, {uint8_t(x), uint8_t(y), 7}), 0);
  }
  t->ExpandValidRect(0, 0, 400, 300);
  const int32_t before = section->GetTccbCount();
  RavZTccb* c = t->CreateCopyRect(RavZRect(350, 250, 600, 500), -1, 0, nullptr);
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(section->GetTccbCount(), before + 1);
  EXPECT_EQ(section->GetTccb(-1), c);  // listed at the end
  EXPECT_EQ(c->GetBytesPerPixel(), 3);
  EXPECT_EQ(c->GetTileWidth(), t->GetTileWidth());
  EXPECT_EQ(c->GetValidRect(), RavZRect(350, 250, 400, 300));
  EXPECT_EQ(c->GetId(), t->GetId());  // id 0 takes the source's
  for (int32_t y = 250; y < 300; y += 13) {
    for (int32_t x = 352; x < 400; x += 11) EXPECT_EQ(Pixel(c, x, y), Pixel(t, x, y)) << x << "," << y;
  }
  // The copy is independent of the source.
  ASSERT_EQ(PutPixel(c, 352, 260, {1, 2, 3}), 0);
  EXPECT_NE(Pixel(t, 352, 260), Pixel(c, 352, 260));

  // An empty overlap still makes an (empty) copy; an index beyond the
  // section's count makes none.
  RavZTccb* e = t->CreateCopyRect(RavZRect(1000, 1000, 1010, 1010), -1, 5, "named");
  ASSERT_NE(e, nullptr);
  EXPECT_TRUE(e->GetValidRect().IsEmpty());
  EXPECT_EQ(e->GetId(), 5);
  EXPECT_EQ(t->CreateCopyRect(RavZRect(0, 0, 10, 10), section->GetTccbCount() + 1, 0, nullptr), nullptr);
  e->Free();
  c->Free();
  t->Free();
}

}  // namespace
