// The raw-side stages of the fast development chain: crosstalk (TMC),
// radial shading (ST) and the red and blue scales (RS).
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "fastdevelop/RavFDevelopRS.h"
#include "fastdevelop/RavFDevelopST.h"
#include "fastdevelop/RavFDevelopTMC.h"
#include "support/RavTestFastChain.h"

namespace {

// A raw mosaic: each site's value in all three channels.
RavTestFastImage RawImage(int32_t w, int32_t h, uint16_t (*value)(int32_t x, int32_t y)) {
  RavTestFastImage img(w, h, 48);
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x)
      for (int32_t c = 0; c < 3; ++c) img.Row16(y)[x * 3 + c] = value(x, y);
  return img;
}
uint16_t RawAt(RavTestFastImage& img, int32_t x, int32_t y, int32_t c = 0) { return img.Row16(y)[x * 3 + c]; }

}  // namespace

TEST(RavFDevelopTMC, LeaksFromTheChosenNeighbour) {
  RavTestFastImage flat = RawImage(6, 4, [](int32_t, int32_t) -> uint16_t { return 1500; });
  RavTestFastImage step = RawImage(6, 4, [](int32_t, int32_t y) -> uint16_t { return y < 2 ? 100 : 200; });
  for (int32_t mode = 0; mode < 4; ++mode) {
    _RavFDevelopTMCParam p{};
    p.mode = mode;
    p.strength = 64;
    RavFDevelopTMC tmc;
    RavTestFastImage out;
    ASSERT_EQ(RavTestFastRun(flat, {{&tmc, &p, 48}}, &out), 0);
    EXPECT_EQ(out.bytes, flat.bytes) << "a flat image is unchanged, mode " << mode;
  }
  _RavFDevelopTMCParam p{};
  p.strength = 64;  // mode 0: from the line above
  RavFDevelopTMC tmc;
  RavTestFastImage out;
  ASSERT_EQ(RavTestFastRun(step, {{&tmc, &p, 48}}, &out), 0);
  EXPECT_EQ(RawAt(out, 3, 1), 100);
  EXPECT_EQ(RawAt(out, 3, 2), 225);  // (200 x 320 - 64 x 100) / 256
  EXPECT_EQ(RawAt(out, 3, 2, 2), 225);  // written into every channel
  EXPECT_EQ(RawAt(out, 3, 3), 200);
  // The first line takes the line below as its upper neighbour.
  RavTestFastImage top = RawImage(4, 3, [](int32_t, int32_t y) -> uint16_t { return y == 0 ? 1000 : 500; });
  ASSERT_EQ(RavTestFastRun(top, {{&tmc, &p, 48}}, &out), 0);
  EXPECT_EQ(RawAt(out, 0, 0), 1125);
  // Mode 3 leaves the last pixel; results stay inside 0..65535.
  RavTestFastImage edge = RawImage(4, 1, [](int32_t x, int32_t) -> uint16_t { return x == 1 ? 65535 : 0; });
  p.mode = 3;
  p.strength = 256;
  ASSERT_EQ(RavTestFastRun(edge, {{&tmc, &p, 48}}, &out), 0);
  EXPECT_EQ(RawAt(out, 0, 0), 0);       // 0 x 512 - 256 x 65535 < 0
  EXPECT_EQ(RawAt(out, 1, 0), 65535);   // 65535 x 512 / 256 > 65535
  EXPECT_EQ(RawAt(out, 3, 0), 0);
}

TEST(RavFDevelopTMC, GreenSitesAndUnknownModes) {
  // Mode 4 with both coefficients 0: green sites stay unless a value passes
  // the limits, then they take the mean with the upper-left pixel.
  RavTestFastImage img = RawImage(6, 4, [](int32_t x, int32_t y) -> uint16_t {
    return static_cast<uint16_t>(x == 3 && y == 2 ? 4056 : 1000 + 10 * x + y);
  });
  _RavFDevelopTMCParam p{};
  p.mode = 4;
  p.strength = 1;
  RavFDevelopTMC tmc;
  RavTestFastImage out;
  ASSERT_EQ(RavTestFastRun(img, {{&tmc, &p, 48}}, &out), 0);
  EXPECT_EQ(RawAt(out, 1, 2), RawAt(img, 1, 2));  // green, within limits
  EXPECT_EQ(RawAt(out, 3, 2), (4056 + RawAt(img, 2, 1)) / 2);  // the site above 4055
  EXPECT_EQ(RawAt(out, 4, 2), RawAt(img, 4, 2));  // red site
  // The coefficients: a red-row green site gains from its row neighbours.
  p.redCoef = 16384;
  ASSERT_EQ(RavTestFastRun(img, {{&tmc, &p, 48}}, &out), 0);
  EXPECT_EQ(RawAt(out, 1, 0), RawAt(img, 1, 0) + RawAt(img, 0, 0) + RawAt(img, 2, 0));

  p.mode = 5;
  EXPECT_EQ(RavTestFastRun(img, {{&tmc, &p, 48}}, &out), -1);
  int32_t info[2];
  ASSERT_EQ(tmc.Init(info), 0);
  EXPECT_EQ(info[0], 1);
  EXPECT_EQ(info[1], static_cast<int32_t>(sizeof(_RavFDevelopTMCParam)));
}

TEST(RavFDevelopST, DefaultsPassAndGainsFollowTheSquaredRadius) {
  RavTestFastImage img = RawImage(8, 8, [](int32_t x, int32_t y) -> uint16_t {
    return static_cast<uint16_t>(1000 + 37 * x + 11 * y);
  });
  RavFDevelopST st;
  RavTestFastImage out;
  ASSERT_EQ(RavTestFastRun(img, {{&st, nullptr, 48}}, &out), 0);
  EXPECT_EQ(out.bytes, img.bytes);

  // Channel 1 from gain 1 at the centre to gain 2 at half the diagonal.
  _RavFDevelopSTParam p;
  ASSERT_EQ(st.GetDefaultParam(&p), 0);
  p.count[1] = 2;
  p.points[1][0] = {0.0, 1.0};
  p.points[1][1] = {1.0, 2.0};
  ASSERT_EQ(RavTestFastRun(img, {{&st, &p, 48}}, &out), 0);
  EXPECT_EQ(RawAt(out, 0, 0, 1), 2 * RawAt(img, 0, 0, 1));  // r^2 = 32 = H^2
  EXPECT_EQ(RawAt(out, 4, 4, 1), RawAt(img, 4, 4, 1));      // the centre
  EXPECT_EQ(RawAt(out, 4, 0, 1), static_cast<uint16_t>(1.5 * RawAt(img, 4, 0, 1)));  // r^2 = 16
  EXPECT_EQ(RawAt(out, 0, 0, 0), RawAt(img, 0, 0, 0));      // channels without points
  // The curve continues beyond its last point.
  p.points[1][1] = {0.5, 2.0};
  ASSERT_EQ(RavTestFastRun(img, {{&st, &p, 48}}, &out), 0);
  EXPECT_EQ(RawAt(out, 0, 0, 1), 5 * RawAt(img, 0, 0, 1));

  p.count[2] = 65;
  EXPECT_EQ(st.Open(&img.info, nullptr, &RavTestFastImage::Read, &p), -1);
}

TEST(RavFDevelopST, AnalyzeRelatesRingsToTheCentreAndSkipsEmptyRings) {
  // 4 x 4: only the centre pixel (2, 2), a red site, falls in ring 0; rings
  // 1 to 10 are empty, and green and blue have no centre ring at all.
  RavTestFastImage img = RawImage(4, 4, [](int32_t x, int32_t y) -> uint16_t {
    return x == 2 && y == 2 ? 1000 : 500;
  });
  RavFDevelopST st;
  _RavFDevelopSTParam p;
  st.GetDefaultParam(&p);
  p.count[0] = p.count[1] = 7;  // overwritten
  img.next = 0;
  ASSERT_EQ(st.Analyze(&img.info, &RavTestFastImage::Read, &img, &p, 0), 0);
  EXPECT_EQ(p.count[0], 0);
  EXPECT_EQ(p.count[1], 0);
  ASSERT_EQ(p.count[2], 3);  // rings 0, 22 and 31
  EXPECT_EQ(p.points[2][0].rho, 0.0);
  EXPECT_EQ(p.points[2][0].gain, 1.0);
  EXPECT_NEAR(p.points[2][1].rho, 2.0 / std::sqrt(8.0), 1e-12);
  EXPECT_EQ(p.points[2][1].gain, 2.0);
  EXPECT_EQ(p.points[2][2].rho, 1.0);
  // A black image has no usable centre ring.
  RavTestFastImage black = RawImage(4, 4, [](int32_t, int32_t) -> uint16_t { return 0; });
  ASSERT_EQ(st.Analyze(&black.info, &RavTestFastImage::Read, &black, &p, 0), 0);
  EXPECT_EQ(p.count[2], 0);
}

TEST(RavFDevelopRS, UnitScalesPassAndScalesResampleTheirSites) {
  RavTestFastImage img = RawImage(32, 24, [](int32_t x, int32_t y) -> uint16_t {
    return static_cast<uint16_t>(500 + 40 * x + 7 * y + ((x ^ y) & 1) * 300);
  });
  RavFDevelopRS rs;
  RavTestFastImage out;
  ASSERT_EQ(RavTestFastRun(img, {{&rs, nullptr, 48}}, &out), 0);
  EXPECT_EQ(out.bytes, img.bytes);

  _RavFDevelopRSParam p;
  rs.GetDefaultParam(&p);
  p.redScale = 0.99;  // red moves outward; blue and green stay
  ASSERT_EQ(RavTestFastRun(img, {{&rs, &p, 48}}, &out), 0);
  int32_t redChanged = 0;
  for (int32_t y = 0; y < 24; ++y)
    for (int32_t x = 0; x < 32; ++x) {
      const bool red = (y % 2 == 0) && (x % 2 == 0);
      if (!red) {
        EXPECT_EQ(RawAt(out, x, y), RawAt(img, x, y)) << x << "," << y;
      }
      if (red && RawAt(out, x, y) != RawAt(img, x, y)) ++redChanged;
      EXPECT_EQ(RawAt(out, x, y, 0), RawAt(out, x, y, 2));
    }
  EXPECT_GT(redChanged, 100);
  // Within a quarter of the width the factor is 1 / s; beyond it, it falls
  // back toward 1.
  EXPECT_DOUBLE_EQ(RavFDevelopRS::Factor(2, 32, 0.99), 1 / 0.99);
  EXPECT_NEAR(RavFDevelopRS::Factor(16, 32, 0.99), 1 / 0.99 - (1 / 0.99 - 1) * 0.3, 1e-15);
}

TEST(RavFDevelopRS, TallImagesFailWhereTheSourceLineLeavesTheWindow) {
  RavTestFastImage img(8, 4000, 48);
  _RavFDevelopRSParam p;
  RavFDevelopRS rs;
  rs.GetDefaultParam(&p);
  p.redScale = 0.997;
  _RAVFIMAGEINFO info = img.info;
  img.next = 0;
  ASSERT_EQ(rs.Open(&info, nullptr, &RavTestFastImage::Read, &p), 0);
  std::vector<uint8_t> line(img.RowBytes());
  int16_t st = 0;
  int32_t y = 0;
  for (; y < 4000 && st == 0; ++y) st = rs.GetLine(&img, line.data());
  EXPECT_EQ(st, -1);
  EXPECT_EQ(y - 1, 6);  // line 6 needs line 0
  rs.Close();
}

TEST(RavFDevelopRS, AnalyzeMeasuresEveryLineAndFindsAShift) {
  // Red sites show the green pattern magnified by 1 / 0.999 about the
  // centre: the red scale that undoes it is found; blue matches green.
  constexpr int32_t w = 256, h = 100;
  RavTestFastImage img(w, h, 48);
  auto pattern = [](double x) { return 2000.0 + 1500.0 * std::sin(x / 3.0); };
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x) {
      const bool red = y % 2 == 0 && x % 2 == 0;
      const double d = x - w / 2.0;
      const double src = red ? w / 2.0 + d / RavFDevelopRS::Factor(d, w, 0.999) : x;
      const auto v = static_cast<uint16_t>(pattern(src));
      for (int c = 0; c < 3; ++c) img.Row16(y)[x * 3 + c] = v;
    }
  RavFDevelopRS rs;
  _RavFDevelopRSParam p;
  rs.GetDefaultParam(&p);
  img.next = 0;
  ASSERT_EQ(rs.Analyze(&img.info, &RavTestFastImage::Read, &img, &p, 0), 0);
  EXPECT_EQ(rs.GetMeasuredLineCount(), h);
  EXPECT_EQ(img.next, h);
  // Blue matches green up to the interpolation of the trial scales.
  EXPECT_NEAR(p.blueScale, 1.0, 1e-4);
  EXPECT_LT(p.redScale, p.blueScale - 2e-4) << p.redScale;
  // A failing read is answered.
  RavTestFastImage shortImg(w, 10, 48);
  _RAVFIMAGEINFO tall = shortImg.info;
  tall.height = 20;
  shortImg.next = 0;
  EXPECT_EQ(rs.Analyze(&tall, &RavTestFastImage::Read, &shortImg, &p, 0), -99);
}
