/*
 * Checks the mapping that leads each destination pixel back to its source position, from its
 * separate models up to the combined table. The projective transform and the curve builders are
 * tested first; Setup then joins a curve, a magnification, a rotation and a projective part about
 * a centre, and has to succeed before positions are mapped. Backward means destination to source,
 * and forward undoes it. Positions exist both as doubles and as 32-bit integers in units of 1 /
 * 65536 pixel, so many tests compare the two forms or compare whole lines with single points.
 */
#include "RavE/filters/RavZDistortionCnv.h"

#include <gtest/gtest.h>

#include <cmath>
#include <thread>
#include <vector>

#include "RavE/filters/RavEDistortionCurves.h"
#include "RavE/filters/RavEProjectiveTransform.h"
#include "RavE/pipeline/RavERegion.h"

namespace {

// What SetQuads returns for a quad with three corners on one line, from which no transform can be
// solved.
constexpr int16_t kCnvSingular = -10101;

// Corner k of one quad is carried to corner k of the other, so both lists must keep the same
// order. The coordinates are relative to the centre of the mapping.
const _RAVZVECTOR2 kSquare[4] = {{-100, -100}, {100, -100}, {100, 100}, {-100, 100}};
// A keystone: the top edge half as wide; both sides meet at (0, -300).
const _RAVZVECTOR2 kTrapezoid[4] = {{-50, -100}, {50, -100}, {100, 100}, {-100, 100}};

// A failed build is reported but does not end the test, since a gtest ASSERT needs a function
// returning void.
RavZCurve Polynomial(double p, double q, double m) {
  RavZCurve c;
  EXPECT_EQ(RavEMakePolynomialCurve(&c, p, q, m), 0);
  return c;
}

}  // namespace

// --- Models ------------------------------------------------------------------------------------

TEST(ProjectiveTransform, IdenticalQuadsAreInactiveAndDegenerateOnesRefused) {
  RavEProjectiveTransform t;
  ASSERT_EQ(t.SetQuads(kSquare, kSquare), 0);
  EXPECT_FALSE(t.IsActive());
  const RavZVector2 p(12.5, -3);
  EXPECT_EQ(t.MapForward(p), p);
  EXPECT_EQ(t.MapInverse(p), p);

  const _RAVZVECTOR2 collinear[4] = {{0, 0}, {1, 1}, {2, 2}, {0, 5}};
  // Makes the transform active first, so that the check after the refused call proves that a
  // failure switches it off rather than leaving the old quads in force.
  ASSERT_EQ(t.SetQuads(kSquare, kTrapezoid), 0);
  EXPECT_EQ(t.SetQuads(collinear, kSquare), kCnvSingular);
  EXPECT_FALSE(t.IsActive());
  // A fourth corner on the line through two others.
  const _RAVZVECTOR2 onLine[4] = {{0, 0}, {10, 0}, {0, 10}, {5, 5}};
  EXPECT_EQ(t.SetQuads(kSquare, onLine), kCnvSingular);
}

TEST(ProjectiveTransform, CarriesTheCornersAndItsFixedFormAgrees) {
  RavEProjectiveTransform t;
  ASSERT_EQ(t.SetQuads(kSquare, kTrapezoid), 0);
  EXPECT_TRUE(t.IsActive());
  // The scale multiplies the forward result, and the inverse takes it out again. It also moves the
  // row without an image from -300 to -375, which keeps the rows from -250 on in the loop below
  // well clear of it.
  ASSERT_EQ(t.SetScale(1.25), 0);
  for (int k = 0; k < 4; ++k) {
    const RavZVector2 b = t.MapForward(kSquare[k]);
    EXPECT_NEAR(b.x, 1.25 * kTrapezoid[k].x, 1e-9);
    EXPECT_NEAR(b.y, 1.25 * kTrapezoid[k].y, 1e-9);
    const RavZVector2 a = t.MapInverse(b);
    EXPECT_NEAR(a.x, kSquare[k].x, 1e-9);
    EXPECT_NEAR(a.y, kSquare[k].y, 1e-9);
  }
  for (int32_t y = -250; y <= 300; y += 37)
    for (int32_t x = -300; x <= 300; x += 41) {
      int32_t fx = 0, fy = 0;
      ASSERT_EQ(t.Map(&fx, &fy, x, y), 0);
      const RavZVector2 d = t.MapInverse(RavZVector2(x, y));
      // The tolerance grows with the distance, because the fixed form loses precision as the
      // divisor gets small and the results get large.
      EXPECT_NEAR(fx / 65536.0, d.x, 1e-3 * (1 + std::fabs(d.x))) << x << "," << y;
      EXPECT_NEAR(fy / 65536.0, d.y, 1e-3 * (1 + std::fabs(d.y))) << x << "," << y;
    }
}

TEST(ProjectiveTransform, PointsWithoutImageGiveTheFarPosition) {
  // The sides of the trapezoid meet at (0, -300): the inverse sends that
  // row to infinity, and its fixed form divides by 0 there.
  RavEProjectiveTransform t;
  ASSERT_EQ(t.SetQuads(kSquare, kTrapezoid), 0);
  int32_t x = 0, y = 0;
  // Map returns 1 rather than an error code here, and still writes both outputs.
  EXPECT_EQ(t.Map(&x, &y, 0, -300), 1);
  EXPECT_EQ(x, RAVE_PROJECTIVE_FAR);
  EXPECT_EQ(y, RAVE_PROJECTIVE_FAR);
  // The inverse gives y = (300 x -299 + 10000) / (-299 + 300) = -79700. In units of 1 / 65536 a
  // 32-bit integer reaches only about 32768 pixels.
  EXPECT_EQ(t.Map(&x, &y, 0, -299), 1);  // beyond 32 bits
  // Through a table: a far position, never a wrapped one.
  RavZDistortionCnv cnv;
  const double n = 0;
  ASSERT_EQ(cnv.Setup(&n, _RAVZVECTOR2{500, 500}, nullptr, 0, 1.0, 0.3, &t), 0);
  // Relative to the centre (500, 500) this is (0, -300), the row without an image. The far
  // position has to pass the rotation by 0.3 and the adding of the source centre unchanged, as
  // arithmetic on it could wrap.
  cnv.MapFixed(&x, &y, 500, 200);
  EXPECT_EQ(x, RAVE_PROJECTIVE_FAR);
  EXPECT_EQ(y, RAVE_PROJECTIVE_FAR);
}

TEST(DistortionCurves, Builders) {
  // p = 0.5, q = 0, m = 0: the zero curve of 50 points.
  RavZCurve zero = Polynomial(0.5, 0, 0);
  ASSERT_EQ(zero.GetCount(), 50);
  for (int32_t i = 0; i < 50; ++i) {
    EXPECT_NEAR(zero.GetPoints()[i].x, 0.04 * i, 1e-12);
    EXPECT_EQ(zero.GetPoints()[i].y, 0.0);
  }
  // With m = 0.03 the lower bound lifts the far end: y = 0.03 + Z / h - 1.
  RavZCurve lifted = Polynomial(0.5, 0, 0.03);
  double z = 0;
  for (int32_t i = 1; i < 50; ++i) {
    const _RAVZVECTOR2 p = lifted.GetPoints()[i];
    // Z is x (y + 1) of the point before, so the bound makes that product grow by at least 0.03 x
    // at each step. It first lifts the curve at point 34, where 0.03 + 33 / 34 - 1 is about
    // 0.0006; up to point 33 the sum is not above 0.
    EXPECT_NEAR(p.y, std::max(0.0, 0.03 + z / p.x - 1), 1e-12) << i;
    z = p.x * (p.y + 1);
  }
  EXPECT_GT(lifted.GetPoints()[49].y, 0.0);
  RavZCurve c = zero;
  for (double bad : {-0.1, double(NAN)}) EXPECT_EQ(RavEMakePolynomialCurve(&c, bad, 0, 0.03), -1);
  EXPECT_EQ(RavEMakePolynomialCurve(&c, 0.5, INFINITY, 0.03), -1);
  EXPECT_EQ(c.GetCount(), 50);  // unchanged

  RavZCurve linear;
  ASSERT_EQ(RavEMakeLinearRatioCurve(&linear, 0), 0);
  for (int32_t i = 0; i < linear.GetCount(); ++i) EXPECT_EQ(linear.GetPoints()[i].y, 0.0);
  RavZCurve constant;
  ASSERT_EQ(RavEMakeConstantRatioCurve(&constant, 0.25), 0);
  EXPECT_NEAR(constant.GetPoints()[0].x, 0, 1e-12);
  EXPECT_NEAR(constant.GetPoints()[constant.GetCount() - 1].x, 2, 1e-9);
  // The curve's value is twice the ratio passed in, at any position between its ends.
  EXPECT_NEAR(constant.EvaluateLinear(1.234, false), 0.5, 1e-12);
}

// --- The table ---------------------------------------------------------------------------------

TEST(DistortionCnv, WithoutAModelEveryPixelMapsToItself) {
  RavZDistortionCnv cnv;
  const double n = 100;
  const _RAVZVECTOR2 centre{10.3, 5.7};
  ASSERT_EQ(cnv.Setup(&n, centre, nullptr, 1.0, 1.0, 0, nullptr), 0);
  EXPECT_FALSE(cnv.HasRadial() || cnv.HasRotation() || cnv.HasProjective());
  std::vector<int32_t> points(2 * 7);
  // MapLine writes an x, y pair for each pixel, hence two integers per column. The line starts
  // left of the image at column -2.
  cnv.MapLine(points.data(), -2, 9, 7, false);
  const int32_t fixedX = static_cast<int32_t>(std::floor(10.3 * 65536 + 0.5));
  const int32_t fixedY = static_cast<int32_t>(std::floor(5.7 * 65536 + 0.5));
  for (int32_t i = 0; i < 7; ++i) {
    // The destination centre is rounded to the whole pixel (10, 6) while the source centre keeps
    // its fraction. Column -2 therefore gives -12 + 10.3 = -1.7, and row 9 gives 3 + 5.7 = 8.7.
    EXPECT_EQ(points[2 * i], (-2 + i - 10) * 65536 + fixedX);
    EXPECT_EQ(points[2 * i + 1], (9 - 6) * 65536 + fixedY);
  }
  // Amount 0, and a curve of non-finite values, also mean no radial part.
  RavZCurve curve = Polynomial(0.3, 0, 0.03);
  ASSERT_EQ(cnv.Setup(&n, centre, &curve, 0.0, 1.0, 0, nullptr), 0);
  EXPECT_FALSE(cnv.HasRadial());
  const _RAVZVECTOR2 bad[2] = {{0, 0}, {1, NAN}};
  ASSERT_EQ(curve.SetPoints(bad, 2, false), 0);
  ASSERT_EQ(cnv.Setup(&n, centre, &curve, 1.0, 1.0, 0, nullptr), 0);
  EXPECT_FALSE(cnv.HasRadial());
  // The magnification must be finite and above 0.
  for (double m : {0.0, -1.0, double(NAN), double(INFINITY)}) EXPECT_EQ(cnv.Setup(&n, centre, nullptr, 1, m, 0, nullptr), -1) << m;
}

TEST(DistortionCnv, CentresAndRotationAreRoundedHalfUp) {
  RavZDistortionCnv cnv;
  // 0.00001 x 65536 is about 0.66, which truncation would turn into 0.
  cnv.SetSourceCentre(_RAVZVECTOR2{0.00001, 0});
  EXPECT_EQ(cnv.GetFixedSourceCentreX(), 1);
  EXPECT_EQ(cnv.GetFixedSourceCentreY(), 0);
  cnv.SetSourceCentre(_RAVZVECTOR2{100.5, 20.25});
  EXPECT_EQ(cnv.GetFixedSourceCentreX(), static_cast<int32_t>(100.5 * 65536));
  EXPECT_EQ(cnv.GetFixedSourceCentreY(), static_cast<int32_t>(20.25 * 65536));
  // 65536 sin(0.1) = 6542.69...: rounded, not truncated; scaled by the
  // magnification without a radial part.
  const double n = 100;
  ASSERT_EQ(cnv.Setup(&n, _RAVZVECTOR2{0, 0}, nullptr, 1, 2.0, 0.1, nullptr), 0);
  // The magnification is applied before rounding: 2 x 6542.68 gives 13085, whereas doubling the
  // rounded sine would give 13086.
  EXPECT_EQ(cnv.GetSine(), static_cast<int32_t>(std::floor(65536 * std::sin(0.1) * 2 + 0.5)));
  RavZCurve curve = Polynomial(0.3, 0, 0.03);
  ASSERT_EQ(cnv.Setup(&n, _RAVZVECTOR2{0, 0}, &curve, 1, 2.0, 0.1, nullptr), 0);
  // With a radial part the sine and cosine stay free of the magnification.
  EXPECT_EQ(cnv.GetSine(), 6543);
  EXPECT_EQ(cnv.GetCosine(), static_cast<int32_t>(std::floor(65536 * std::cos(0.1) + 0.5)));
}

TEST(DistortionCnv, PolynomialModelsRoundTrip) {
  // One model of each sign on a 6000 x 4000 frame: forward after backward
  // is exact at the curve's knots and within half a pixel between them.
  const double n = 6000.0 * 6000 + 4000.0 * 4000;
  // Curve positions are radii in units of half the frame diagonal, here about 3606 pixels, and n
  // is the squared diagonal. Neighbouring knots are therefore about 144 pixels apart.
  const double half = std::sqrt(n) / 2;
  const RavZVector2 centre(3000, 2000);
  // With q = 0 the curve is zero at p = 0.5, so these two values bend it in opposite directions.
  for (double p : {0.25, 0.75}) {
    RavZCurve curve = Polynomial(p, 0, 0.03);
    RavZDistortionCnv cnv;
    ASSERT_EQ(cnv.Setup(&n, centre, &curve, 1.0, 1.0, 0, nullptr), 0);
    ASSERT_TRUE(cnv.HasRadial());
    const RavZVector2 dir(std::cos(0.7), std::sin(0.7));
    for (int32_t i = 1; i < 49; ++i) {
      const double knot = 0.04 * i * half;
      const RavZVector2 a = centre + dir * knot;
      const RavZVector2 back = cnv.MapPointForward(cnv.MapPointBackward(a));
      EXPECT_NEAR(back.x, a.x, 1e-6) << p << " knot " << i;
      EXPECT_NEAR(back.y, a.y, 1e-6) << p << " knot " << i;
      // Halfway to the next knot, where interpolating the curve and interpolating its inverse
      // differ the most visibly; hence the wider tolerance.
      const RavZVector2 b = centre + dir * (knot + 0.02 * half);
      const RavZVector2 between = cnv.MapPointForward(cnv.MapPointBackward(b));
      EXPECT_NEAR(between.x, b.x, 0.5) << p << " between " << i;
      EXPECT_NEAR(between.y, b.y, 0.5) << p << " between " << i;
    }
    // Regions: Map (backward) then Unmap (forward) returns a square's corners.
    const _RAVZVECTOR2 square[4] = {{1000, 800}, {2600, 800}, {2600, 2400}, {1000, 2400}};
    RavERegion region, mapped, back;
    ASSERT_EQ(region.SetPoints(square, 4), 0);
    ASSERT_EQ(region.Map(&mapped, cnv), 0);
    // Guards against a mapping that does nothing, which would pass the round trip below.
    EXPECT_NE(mapped.GetPoint(0).x, 1000.0);
    ASSERT_EQ(mapped.Unmap(&back, cnv), 0);
    for (int32_t k = 0; k < 4; ++k) {
      EXPECT_NEAR(back.GetPoint(k).x, square[k].x, 0.5);
      EXPECT_NEAR(back.GetPoint(k).y, square[k].y, 0.5);
    }
    // The fixed mapping agrees with the doubles.
    int32_t fx = 0, fy = 0;
    cnv.MapFixed(&fx, &fy, 5100, 3500);
    const RavZVector2 d = cnv.MapPointBackward(RavZVector2(5100, 3500));
    EXPECT_NEAR(fx / 65536.0, d.x, 0.05);
    EXPECT_NEAR(fy / 65536.0, d.y, 0.05);
  }
}

TEST(DistortionCnv, MapLineEqualsMapFixedForEveryModelPart) {
  const double n = 400.0 * 400 + 300.0 * 300;
  const _RAVZVECTOR2 centre{200.25, 150.75};
  RavZCurve curve = Polynomial(0.2, 0.3, 0.03);
  RavEProjectiveTransform keystone;
  ASSERT_EQ(keystone.SetQuads(kSquare, kTrapezoid), 0);
  // Bit 0 of parts adds the curve, bit 1 the rotation and bit 2 the keystone, so the eight values
  // cover each combination. The magnification of 0.9 applies throughout.
  for (int32_t parts = 0; parts < 8; ++parts) {
    RavZDistortionCnv cnv;
    ASSERT_EQ(cnv.Setup(&n, centre, (parts & 1) ? &curve : nullptr, 1.0, 0.9, (parts & 2) ? 0.05 : 0.0,
                        (parts & 4) ? &keystone : nullptr),
              0);
    // Row -20 and columns -15 to 414 reach outside the 400 x 300 frame, and row 151 is the rounded
    // centre row, where the vertical distance is 0.
    for (int32_t y : {-20, 0, 151, 299}) {
      const int32_t x0 = -15;
      const int32_t count = 430;
      std::vector<int32_t> line(2 * count);
      cnv.MapLine(line.data(), x0, y, count, false);
      for (int32_t i = 0; i < count; ++i) {
        int32_t fx = 0, fy = 0;
        cnv.MapFixed(&fx, &fy, x0 + i, y);
        // Exact equality is required: a line and a single point must round alike, or results would
        // depend on which call produced them.
        ASSERT_EQ(line[2 * i], fx) << parts << " row " << y << " column " << i;
        ASSERT_EQ(line[2 * i + 1], fy) << parts << " row " << y << " column " << i;
      }
      // Two threads filling one row from both ends give the same row.
      std::vector<int32_t> shared(2 * count, -1);
      // The last argument tells MapLine that the row is shared. Both calls get the same buffer and
      // range, and the row may be read only after both threads are joined.
      std::thread a([&] { cnv.MapLine(shared.data(), x0, y, count, true); });
      std::thread b([&] { cnv.MapLine(shared.data(), x0, y, count, true); });
      a.join();
      b.join();
      ASSERT_EQ(shared, line) << parts << " row " << y;
    }
  }
}

TEST(DistortionCnv, DisplacementRangeCoversTheOutline) {
  const double n = 600.0 * 600 + 400.0 * 400;
  RavZCurve curve = Polynomial(0.2, 0, 0.03);
  RavZDistortionCnv cnv;
  ASSERT_EQ(cnv.Setup(&n, _RAVZVECTOR2{300, 200}, &curve, 1.0, 1.0, 0, nullptr), 0);
  double dxMin, dxMax, dyMin, dyMax;
  // A displacement is the source position minus the destination position, taken separately for x
  // and y over the rectangle.
  ASSERT_TRUE(cnv.DisplacementRange(RavZRectW(0, 0, 600, 400), &dxMin, &dxMax, &dyMin, &dyMax));
  // Barrel: the corners move towards the centre by the most.
  const RavZVector2 corner = cnv.MapPointBackward(RavZVector2(0, 0));
  EXPECT_LE(dxMin, corner.x - 0);
  // The frame is symmetric about (300, 200), so the right corners shift by the opposite of the
  // left ones and the range must cover both signs.
  EXPECT_GE(dxMax, -corner.x);
  EXPECT_LT(dxMin, 0);
  EXPECT_GT(dxMax, 0);
  for (int32_t y = 0; y <= 400; y += 25)
    for (int32_t x = 0; x <= 600; x += 25) {
      const RavZVector2 s = cnv.MapPointBackward(RavZVector2(x, y));
      // Samples the whole rectangle every 25 pixels, the interior included, with half a pixel of
      // slack for extremes that fall between the positions examined for the range.
      EXPECT_GE(s.x - x, dxMin - 0.5);
      EXPECT_LE(s.x - x, dxMax + 0.5);
      EXPECT_GE(s.y - y, dyMin - 0.5);
      EXPECT_LE(s.y - y, dyMax + 0.5);
    }
}
