// Dark bands cut off a thumbnail of other proportions than its picture.
#include <gtest/gtest.h>

#include <vector>

#include "RavBH/RavBHJpegTools.h"
#include "RavBasicLibs/RavZ/tccb/TccbTestFixture.h"
#include "RavZ/tccb/RavZTccbSequential.h"

namespace {

class JpegCrop : public TccbFixture {
 protected:
  // w x h, bands of `top` and `bottom` dark rows (or columns when wide) of
  // level `dark`; the picture between varies from pixel to pixel.
  RavZTccb* Banded(int32_t w, int32_t h, int32_t first, int32_t last, bool rows, uint8_t dark) {
    RavZTccb* t = New(4);
    RavZTccbSequential* s = t->OpenSequential(RavZRect(0, 0, w, h), true, 0, false, 17, nullptr, nullptr);
    std::vector<uint8_t> line(size_t(w) * 4);
    for (int32_t y = 0; y < h; ++y) {
      for (int32_t x = 0; x < w; ++x) {
        const int32_t i = rows ? y : x;
        const int32_t n = rows ? h : w;
        const bool band = i < first || i >= n - last;
        uint8_t* p = &line[size_t(x) * 4];
        p[0] = band ? dark : static_cast<uint8_t>(40 + (x * 7 + y) % 200);
        p[1] = band ? dark : static_cast<uint8_t>(60 + y % 150);
        p[2] = band ? dark : static_cast<uint8_t>(90 + x % 100);
        p[3] = 255;
      }
      s->PutLine(line.data());
    }
    t->CloseSequential(s);
    return t;
  }
};

TEST_F(JpegCrop, BandsOfAThreeToTwoPicture) {
  const struct {
    int32_t w, h, first, last;
    bool rows;
    uint8_t dark;
    RavZRect kept;  // empty: nothing cut
  } cases[] = {
      {160, 120, 7, 7, true, 20, RavZRect(0, 7, 160, 113)},
      {160, 120, 8, 6, true, 20, RavZRect(0, 6, 160, 114)},   // unequal: both the smaller
      {160, 120, 7, 7, true, 31, RavZRect()},                // not dark enough
      {160, 120, 1, 7, true, 0, RavZRect()},                 // one band too thin
      {180, 80, 30, 30, false, 0, RavZRect(30, 0, 150, 80)},  // too wide
      {120, 80, 0, 0, true, 0, RavZRect()},                  // the proportions already
  };
  for (const auto& c : cases) {
    RavZTccb* t = Banded(c.w, c.h, c.first, c.last, c.rows, c.dark);
    RavZTccb* cut = RavBHJpegTools::CropBlackBands(t, 3, 2, 30);
    if (c.kept.IsEmpty()) {
      EXPECT_EQ(cut, nullptr) << c.w << "x" << c.h << " " << c.first;
    } else {
      ASSERT_NE(cut, nullptr) << c.w << "x" << c.h << " " << c.first;
      EXPECT_EQ(cut->GetValidRect(), c.kept);
      uint32_t a = 0, b = 0;
      ASSERT_EQ(cut->GetPixel(c.kept.left, c.kept.top, &a), 0);
      ASSERT_EQ(t->GetPixel(c.kept.left, c.kept.top, &b), 0);
      EXPECT_EQ(a, b);
      cut->Free();
    }
    t->Free();
  }
  EXPECT_EQ(RavBHJpegTools::CropBlackBands(nullptr, 3, 2, 30), nullptr);
}

}  // namespace
