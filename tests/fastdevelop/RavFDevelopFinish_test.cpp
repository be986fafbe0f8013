// The finishing stages of the fast development chain: colour-difference
// smoothing (CC) and the lightness pair DGC / AVGC.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>

#include "fastdevelop/RavFDevelopCC.h"
#include "fastdevelop/RavFDevelopDGC.h"
#include "support/RavTestFastChain.h"

namespace {

RavTestFastImage FinImage(int32_t w, int32_t h, int32_t format, std::initializer_list<uint16_t> px) {
  RavTestFastImage img(w, h, format);
  const int32_t nch = format / 16;
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x) {
      int32_t c = 0;
      for (uint16_t v : px) img.Row16(y)[x * nch + c++] = v;
    }
  return img;
}
uint16_t& FinAt(RavTestFastImage& img, int32_t x, int32_t y, int32_t c) {
  return img.Row16(y)[x * (img.info.pixelFormat / 16) + c];
}

}  // namespace

TEST(RavFDevelopCC, UniformStaysAndALonePixelTakesItsNeighboursColour) {
  RavTestFastImage img = FinImage(5, 4, 48, {1000, 2000, 3000});
  RavFDevelopCC cc;
  RavTestFastImage out;
  ASSERT_EQ(RavTestFastRun(img, {{&cc, nullptr, 48}}, &out), 0);
  for (int32_t y = 0; y < 4; ++y)
    for (int32_t x = 0; x < 5; ++x)
      for (int c = 0; c < 3; ++c) EXPECT_NEAR(FinAt(out, x, y, c), FinAt(img, x, y, c), 3) << x << y << c;

  // A lone blue pixel among orange ones: every neighbour is far, so the
  // pixel keeps its luminance with their colour differences.
  FinAt(img, 2, 1, 0) = 3000;
  FinAt(img, 2, 1, 2) = 1000;
  ASSERT_EQ(RavTestFastRun(img, {{&cc, nullptr, 48}}, &out), 0);
  const double cb = static_cast<int32_t>(0.5 * 1000 - (0.33126 * 2000 + 0.16874 * 3000));
  const double cr = static_cast<int32_t>(0.5 * 3000 - 0.41869 * 2000 - 0.08131 * 1000);
  const double y = static_cast<int32_t>(0.587 * 2000 + 0.299 * 1000 + 0.114 * 3000);
  EXPECT_EQ(FinAt(out, 2, 1, 2), static_cast<int>(std::floor(y + 1.402 * cr + 0.5)));
  EXPECT_EQ(FinAt(out, 2, 1, 1), static_cast<int>(std::floor(y - 0.34414 * cb - 0.71414 * cr + 0.5)));
  EXPECT_EQ(FinAt(out, 2, 1, 0), static_cast<int>(std::floor(y + 1.772 * cb + 0.5)));
  EXPECT_GT(FinAt(out, 2, 1, 2), FinAt(out, 2, 1, 0));  // now reddish like its neighbours

  RavTestFastImage rgba = FinImage(5, 4, 64, {1, 2, 3, 4});
  EXPECT_EQ(RavTestFastRun(rgba, {{&cc, nullptr, 48}}, &out), RAVF_ERR_FORMAT);
  RavTestFastImage thin = FinImage(1, 4, 48, {1, 2, 3});
  EXPECT_EQ(RavTestFastRun(thin, {{&cc, nullptr, 48}}, &out), -1);
}

TEST(RavFDevelopDGC, StrengthZeroWritesTheLightnessAndStrengthKeepsAFlatField) {
  RavTestFastImage img = FinImage(6, 3, 64, {400, 1000, 2000, 77});
  FinAt(img, 2, 1, 0) = 0;
  RavFDevelopDGC dgc;
  _RavFDevelopDGCParam p;
  ASSERT_EQ(dgc.GetDefaultParam(&p), 0);
  EXPECT_EQ(p.strength, 255);
  p.strength = 0;
  RavTestFastImage out;
  ASSERT_EQ(RavTestFastRun(img, {{&dgc, &p, 80}}, &out), 0);
  EXPECT_EQ(FinAt(out, 1, 1, 4), (3 * 2000 + 6 * 1000 + 400) / 10);
  EXPECT_EQ(FinAt(out, 2, 1, 4), (3 * 2000 + 6 * 1000) / 10);
  EXPECT_EQ(FinAt(out, 2, 1, 3), 77);
  EXPECT_EQ(FinAt(out, 2, 1, 0), 0);

  // Full strength on a flat field: the weighted lightness is the lightness
  // (within the square-root table's rounding); the first and last pixel
  // take channel 3.
  RavTestFastImage flat = FinImage(6, 3, 64, {400, 1000, 2000, 77});
  p.strength = 255;
  ASSERT_EQ(RavTestFastRun(flat, {{&dgc, &p, 80}}, &out), 0);
  EXPECT_NEAR(FinAt(out, 3, 1, 4), 1240, 3);
  EXPECT_EQ(FinAt(out, 0, 1, 4), 77);
  EXPECT_EQ(FinAt(out, 5, 1, 4), 77);
  const RavFGammaLUT12& root = RavFDevelopSquareRootTable();
  EXPECT_EQ(root.Channel(0)[1], 64);
  EXPECT_EQ(root.Channel(0)[4087], 4087);
}

TEST(RavFDevelopAVGC, ShiftsColoursByTheMeanDifference) {
  RavTestFastImage img = FinImage(7, 6, 80, {100, 200, 300, 500, 500});
  RavFDevelopAVGC avgc;
  RavTestFastImage out;
  ASSERT_EQ(RavTestFastRun(img, {{&avgc, nullptr, 64}}, &out), 0);
  EXPECT_EQ(out.info.pixelFormat, 64);
  for (int32_t x = 0; x < 7; ++x) {
    EXPECT_EQ(FinAt(out, x, 2, 0), 100);
    EXPECT_EQ(FinAt(out, x, 2, 2), 300);
    EXPECT_EQ(FinAt(out, x, 2, 3), 500);
  }
  // Channel 3 above channel 4 by 50 in one pixel: 25 pixels see it at 2.
  FinAt(img, 3, 3, 3) = 550;
  FinAt(img, 3, 3, 4) = 450;
  ASSERT_EQ(RavTestFastRun(img, {{&avgc, nullptr, 64}}, &out), 0);
  EXPECT_EQ(FinAt(out, 1, 1, 1), 204);  // (550 - 450) / 25
  EXPECT_EQ(FinAt(out, 0, 1, 1), 200);  // column 3 is outside its 5 x 5
  EXPECT_EQ(FinAt(out, 3, 3, 3), 450);
  EXPECT_EQ(FinAt(out, 3, 3, 0), 104);
  // Results are held to 0..65535.
  RavTestFastImage low = FinImage(3, 3, 80, {0, 65535, 10, 0, 1000});
  ASSERT_EQ(RavTestFastRun(low, {{&avgc, nullptr, 64}}, &out), 0);
  EXPECT_EQ(FinAt(out, 1, 1, 0), 0);
  EXPECT_EQ(FinAt(out, 1, 1, 1), 64535);
  RavTestFastImage hi = FinImage(3, 3, 80, {65535, 0, 10, 1000, 0});
  ASSERT_EQ(RavTestFastRun(hi, {{&avgc, nullptr, 64}}, &out), 0);
  EXPECT_EQ(FinAt(out, 1, 1, 0), 65535);
}
