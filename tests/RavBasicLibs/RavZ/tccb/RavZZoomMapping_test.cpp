/*
 * Checks the integer, fixed-point and double forms of a scale-plus-offset mapping against
 * hand-worked values. Points and rectangles are scaled first and then shifted, and the inverse
 * removes the offset before it divides. The cases sit where rounding matters: halves, negative
 * coordinates, single pixels, tile edges and the ends of the int32 range. The tests share no
 * state; each builds its own mappings and uses at most ExpectRect to compare four edges.
 */
#include "RavZ/tccb/RavZZoomMapping.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace {

void ExpectRect(const RavZRect& r, int32_t l, int32_t t, int32_t rt, int32_t b) {
  EXPECT_EQ(r.left, l);
  EXPECT_EQ(r.top, t);
  EXPECT_EQ(r.right, rt);
  EXPECT_EQ(r.bottom, b);
}

}  // namespace

TEST(ZoomMappingTest, DefaultAndConstructionForms) {
  // The fixed scale is the scale times 65536, so a default mapping reports 1.0 in both directions.
  RavZZoomMapping m;
  EXPECT_EQ(m.GetFixedScale(), 65536);
  EXPECT_EQ(m.GetFixedInverseScale(), 65536);
  for (const RavZRect& r : {RavZRect(0, 0, 1, 1), RavZRect(-5, 3, 17, 9), RavZRect(100, 200, 300, 400)}) {
    ExpectRect(m.MapRect(r), r.left, r.top, r.right, r.bottom);
    ExpectRect(m.UnmapRect(r), r.left, r.top, r.right, r.bottom);
  }
  // A scale that is not positive gives the identity.
  RavZZoomMapping z(0.0, RavZVector2(5, 6));
  EXPECT_EQ(z.GetScale(), 1.0);
  EXPECT_EQ(z.GetOffset().x, 0.0);
  RavZZoomMapping n(-2.0, 3, 4);
  EXPECT_EQ(n.GetRoundedOffset(), RavZPoint(0, 0));
  // Halves round upward, not away from zero: 1.5 becomes 2 but -1.5 becomes -1.
  RavZZoomMapping r(2.0, RavZVector2(1.5, -1.5));
  EXPECT_EQ(r.GetRoundedOffset(), RavZPoint(2, -1));
  EXPECT_EQ(r.GetFixedScale(), 131072);
  EXPECT_EQ(r.GetFixedInverseScale(), 32768);
}

TEST(ZoomMappingTest, SettersRefuseScalesThatAreNotPositive) {
  RavZZoomMapping m(2.0, 3, 4);
  // A refused call must leave both scale and offset as they were. The offsets 9 and 1 passed here
  // would show up below if only the scale were protected.
  EXPECT_EQ(m.Set(0.0, RavZVector2(9, 9)), RAVZ_ZOOM_ERR_SCALE);
  EXPECT_EQ(m.Set(-1.0, 1, 1), RAVZ_ZOOM_ERR_SCALE);
  EXPECT_EQ(m.Rescale(0.0), RAVZ_ZOOM_ERR_SCALE);
  EXPECT_EQ(m.GetScale(), 2.0);
  EXPECT_EQ(m.GetRoundedOffset(), RavZPoint(3, 4));
  EXPECT_EQ(m.Set(0.25, 7, -8), 0);
  // 0.25 * 65536 = 16384, and the inverse is 4 * 65536 = 262144.
  EXPECT_EQ(m.GetFixedScale(), 16384);
  EXPECT_EQ(m.GetFixedInverseScale(), 262144);
  EXPECT_EQ(m.SetOffset(RavZPoint(-3, 2)), 0);
  EXPECT_EQ(m.GetRoundedOffset(), RavZPoint(-3, 2));
}

TEST(ZoomMappingTest, RectanglesThroughReductionAndEnlargement) {
  RavZZoomMapping half(0.5, 0, 0);
  // The right edge 3 maps to 1.5, so destination pixel 1 is still partly covered and the edge
  // becomes 2. Widths 3 and 4 therefore give the same result.
  ExpectRect(half.MapRect(RavZRect(0, 0, 3, 3)), 0, 0, 2, 2);
  ExpectRect(half.MapRect(RavZRect(0, 0, 4, 4)), 0, 0, 2, 2);
  // A single pixel never maps to nothing.
  ExpectRect(RavZZoomMapping(0.01, 0, 0).MapRect(RavZRect(50, 50, 51, 51)), 0, 0, 1, 1);

  RavZZoomMapping twice(2.0, 0, 0);
  ExpectRect(twice.MapRect(RavZRect(1, 1, 3, 3)), 2, 2, 6, 6);
  ExpectRect(twice.UnmapRect(RavZRect(2, 2, 6, 6)), 1, 1, 3, 3);

  // Offsets are added after mapping and taken off before unmapping.
  RavZZoomMapping off(2.0, 10, -4);
  // Left is 1 * 2 + 10 = 12 and top is 1 * 2 - 4 = -2; right and bottom are 3 * 2 + 10 = 16 and 3
  // * 2 - 4 = 2.
  ExpectRect(off.MapRect(RavZRect(1, 1, 3, 3)), 12, -2, 16, 2);
  ExpectRect(off.UnmapRect(RavZRect(12, -2, 16, 2)), 1, 1, 3, 3);
}

TEST(ZoomMappingTest, CoordinatesFloorWithBiasAndSaturate) {
  RavZZoomMapping m(0.29, 0, 0);
  // In doubles 0.29 * 100 comes out just below 29, so a bare floor would give 28. The bias lifts
  // such products over the integer they stand for.
  EXPECT_EQ(m.MapCoordinate(100), 29);
  // Negative coordinates floor toward minus infinity.
  EXPECT_EQ(RavZZoomMapping(3.0, 0, 0).UnmapCoordinate(-1), -1);
  EXPECT_EQ(RavZZoomMapping(0.5, 0, 0).UnmapCoordinate(7), 14);
  // 1e12 * 1000 is far outside int32, and converting such a double directly would be undefined in
  // C++, hence the clamp to the range ends.
  EXPECT_EQ(RavZZoomMapping(1e12, 0, 0).MapCoordinate(1000), INT32_MAX);
  EXPECT_EQ(RavZZoomMapping(1e12, 0, 0).MapCoordinate(-1000), INT32_MIN);
  RavZZoomMapping tiny(1e-12, 0, 0);
  // The inverse 1e12 * 65536 is clamped, while the scale itself rounds to 0. A positive scale can
  // thus have a fixed scale of zero, which code dividing by it has to allow for.
  EXPECT_EQ(tiny.GetFixedInverseScale(), INT32_MAX);
  EXPECT_EQ(tiny.GetFixedScale(), 0);
  EXPECT_EQ(RavZZoomMapping(1.0, RavZVector2(4e12, -4e12)).GetRoundedOffset(), RavZPoint(INT32_MAX, INT32_MIN));
  // Rectangle edges at the ends of the range saturate instead of wrapping.
  const RavZRect wide(INT32_MIN, 0, INT32_MAX, 1);
  // The product is clamped before the offset is added: INT32_MIN * 4 becomes INT32_MIN, then 1e9
  // is added. Clamping only the final sum would leave the left edge at INT32_MIN. On the right the
  // sum overflows again and is clamped a second time.
  const RavZRect r = RavZZoomMapping(4.0, RavZVector2(1e9, 0)).MapRect(wide);
  EXPECT_EQ(r.left, INT32_MIN + 1000000000);
  EXPECT_EQ(r.right, INT32_MAX);
  const RavZRect l = RavZZoomMapping(4.0, RavZVector2(-1e9, 0)).MapRect(wide);
  EXPECT_EQ(l.left, INT32_MIN);
  EXPECT_EQ(l.right, INT32_MAX - 1000000000);
}

TEST(ZoomMappingTest, TileEdgesMeetWithoutGapsOrOverlap) {
  // Shrinking: an edge lands after the last pixel the tile maps to, so that
  // neighbouring tiles share it; enlarging maps the edge itself.
  const RavZZoomMapping half(0.5, 5, 3);
  // The last pixel before the edge is 127; 127 * 0.5 floors to 63, then the vertical offset 3 and
  // 1 are added, giving 67. MapColumnEdge does the same with the horizontal offset 5.
  EXPECT_EQ(half.MapEdge(128), 63 + 3 + 1);
  EXPECT_EQ(half.MapColumnEdge(128), 63 + 5 + 1);
  // Edge 0 goes through pixel -1, whose -0.5 must floor to -1. Truncation to 0 would move the edge
  // down by one row.
  EXPECT_EQ(half.MapEdge(0), -1 + 3 + 1);
  const RavZZoomMapping one(1.0, 0, -2);
  EXPECT_EQ(one.MapEdge(128), 126);
  const RavZZoomMapping twice(2.0, 0, 3);
  // 128 * 2 + 3 = 259. Going through the last pixel, as for reduction, would give 127 * 2 + 3 + 1
  // = 258 and lose a row.
  EXPECT_EQ(twice.MapEdge(128), 259);
  // A row edge at the end of the range saturates.
  EXPECT_EQ(RavZZoomMapping(1.0, 0, 100).MapEdge(INT32_MAX), INT32_MAX);
  EXPECT_EQ(RavZZoomMapping(1.0, 0, -100).MapEdge(INT32_MIN), INT32_MIN);
}

TEST(ZoomMappingTest, CoverRectCoversAndEndsAtExtremeScales) {
  struct Case {
    double scale;
    double ox, oy;
    RavZRect dst;
  };
  const Case cases[] = {
      {0.5, 0, 0, RavZRect(3, 3, 9, 7)},     {0.29, 1.4, -2.6, RavZRect(-7, 5, 40, 41)},
      {3.7, 0.3, 0.2, RavZRect(1, 2, 13, 5)}, {1e-12, 0, 0, RavZRect(0, 0, 10, 10)},
      {1e12, 0, 0, RavZRect(-5, -5, 10, 10)}, {1.0, 2e9, -2e9, RavZRect(INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX)},
  };
  for (const Case& c : cases) {
    RavZZoomMapping m(c.scale, RavZVector2(c.ox, c.oy));
    RavZRect src;
    const RavZRect ret = m.CoverRect(&src, c.dst);
    EXPECT_EQ(ret, src);
    // For the extreme scales and offsets the test only asks that the call returns and that both
    // results agree, since saturated coordinates cannot promise coverage.
    if (c.scale > 1e-6 && c.scale < 1e6 && c.ox < 1e6) {
      // Mapping the source rectangle forward again must reach at least to each destination edge;
      // being larger is allowed.
      const RavZRect got = m.MapRect(src);
      EXPECT_LE(got.left, c.dst.left) << c.scale;
      EXPECT_LE(got.top, c.dst.top) << c.scale;
      EXPECT_GE(got.right, c.dst.right) << c.scale;
      EXPECT_GE(got.bottom, c.dst.bottom) << c.scale;
    }
  }
}

TEST(ZoomMappingTest, RescaleAroundAnAnchor) {
  RavZZoomMapping m(2.0, RavZVector2(10, 20));
  const RavZVector2 p(50, 60);
  // The source point under the anchor is ((50 - 10) / 2, (60 - 20) / 2) = (20, 20).
  const RavZVector2 srcUnder((p.x - 10) / 2.0, (p.y - 20) / 2.0);
  // To hold (20, 20) under the anchor at scale 4 the offset has to become (50 - 80, 60 - 80) =
  // (-30, -20).
  ASSERT_EQ(m.Rescale(4.0, &p), 0);
  const RavZVector2 back = m.MapPoint(srcUnder);
  EXPECT_DOUBLE_EQ(back.x, 50);
  EXPECT_DOUBLE_EQ(back.y, 60);
  const RavZVector2 q(0, 0);
  // With a second point, what lay under p ends up under q: at scale 1 the source point (20, 20)
  // lands on (0, 0).
  ASSERT_EQ(m.Rescale(1.0, &p, &q), 0);
  const RavZVector2 moved = m.MapPoint(srcUnder);
  EXPECT_NEAR(moved.x, 0, 1e-12);
  EXPECT_NEAR(moved.y, 0, 1e-12);
  // Without an anchor the offset stays.
  const RavZVector2 before = m.GetOffset();
  ASSERT_EQ(m.Rescale(0.5), 0);
  EXPECT_EQ(m.GetOffset(), before);
  EXPECT_EQ(m.GetFixedScale(), 32768);
}

TEST(ZoomMappingTest, ComposeAndCompare) {
  RavZZoomMapping a(2.0, 10, 0);
  RavZZoomMapping b(0.5, 1, 1);
  RavZZoomMapping c;
  // Applies a first and b second: the offset is 10 * 0.5 + 1 = 6 and 0 * 0.5 + 1 = 1. The opposite
  // order would give (12, 2).
  a.Compose(&c, b);
  EXPECT_EQ(c.GetScale(), 1.0);
  EXPECT_EQ(c.GetOffset(), RavZVector2(6, 1));
  RavZZoomMapping d = a;
  const RavZZoomMapping copy = d.ComposeInPlace(b);
  EXPECT_EQ(d.GetOffset(), RavZVector2(6, 1));
  EXPECT_FALSE(copy != d);

  // Integer forms only: 0.3 apart with the same rounding compares equal.
  EXPECT_FALSE(RavZZoomMapping(1.0, RavZVector2(4.1, 2)) != RavZZoomMapping(1.0, RavZVector2(4.4, 2)));
  EXPECT_TRUE(RavZZoomMapping(1.0, RavZVector2(4.4, 2)) != RavZZoomMapping(1.0, RavZVector2(4.6, 2)));
  // 1.001 * 65536 is about 65601.5, so the fixed scales differ although the offsets are equal.
  EXPECT_TRUE(RavZZoomMapping(1.0, 0, 0) != RavZZoomMapping(1.001, 0, 0));
}

TEST(ZoomMappingTest, DoubleRectanglesRoundTrip) {
  RavZZoomMapping m(0.75, RavZVector2(3.25, -1.5));
  const RavZRectW w(1.5, 2.5, 10.25, 20.0);
  // No rounding happens here: left becomes 1.5 * 0.75 + 3.25 = 4.375, which an integer offset
  // could not give.
  const RavZRectW f = m.MapRectW(w);
  EXPECT_DOUBLE_EQ(f.left, 1.5 * 0.75 + 3.25);
  EXPECT_DOUBLE_EQ(f.bottom, 20.0 * 0.75 - 1.5);
  const RavZRectW b = m.UnmapRectW(f);
  EXPECT_DOUBLE_EQ(b.left, w.left);
  EXPECT_DOUBLE_EQ(b.top, w.top);
  EXPECT_DOUBLE_EQ(b.right, w.right);
  EXPECT_DOUBLE_EQ(b.bottom, w.bottom);
}

TEST(ZoomMappingTest, FitCoverAndFitRounded) {
  const RavZRect src(0, 0, 400, 300);
  const RavZRect dst(0, 0, 200, 200);
  RavZZoomMapping m;
  // Fit takes the smaller of 200 / 400 and 200 / 300, so the whole source stays inside.
  ASSERT_EQ(m.Fit(src, dst, 0.0, 100.0), 0);
  EXPECT_DOUBLE_EQ(m.GetScale(), 0.5);
  // Centres aligned: (200, 150) * 0.5 + offset = (100, 100).
  EXPECT_DOUBLE_EQ(m.GetOffset().x, 0.0);
  EXPECT_DOUBLE_EQ(m.GetOffset().y, 25.0);
  // Cover takes the larger ratio, 200 / 300, and the centres must still coincide.
  ASSERT_EQ(m.Cover(src, dst, 0.0, 100.0), 0);
  EXPECT_NEAR(m.GetScale(), 2.0 / 3.0, 1e-12);
  const RavZVector2 c = m.MapPoint(RavZVector2(200, 150));
  EXPECT_NEAR(c.x, 100, 1e-9);
  EXPECT_NEAR(c.y, 100, 1e-9);
  // The limits override the ratio: 0.5 is raised to the minimum 0.6 here and lowered to the
  // maximum 0.4 below.
  ASSERT_EQ(m.Fit(src, dst, 0.6, 100.0), 0);
  EXPECT_DOUBLE_EQ(m.GetScale(), 0.6);
  ASSERT_EQ(m.Fit(src, dst, 0.0, 0.4), 0);
  EXPECT_DOUBLE_EQ(m.GetScale(), 0.4);

  const RavZZoomMapping keep = m;
  // One rectangle has zero width, the other a right edge left of its left edge; both count as
  // empty and must leave the mapping unchanged.
  for (const RavZRect& bad : {RavZRect(0, 0, 0, 10), RavZRect(5, 5, 4, 9)}) {
    EXPECT_EQ(m.Fit(bad, dst, 0, 10), RAVZ_ZOOM_ERR_RECT);
    EXPECT_EQ(m.Cover(src, bad, 0, 10), RAVZ_ZOOM_ERR_RECT);
    EXPECT_EQ(m.FitRounded(src, bad, 0, 10), RAVZ_ZOOM_ERR_RECT);
  }
  EXPECT_FALSE(m != keep);

  // The rounded fit covers the whole integer rectangle the plain fit chose.
  RavZZoomMapping fit;
  // The scale 100 / 333 makes 211 rows about 63.4 high, centred from 18.3 to 81.7. The integer
  // rectangle is rows 18 to 82, so the rounded fit needs a slightly larger scale to span 64 rows.
  ASSERT_EQ(fit.Fit(RavZRect(0, 0, 333, 211), RavZRect(0, 0, 100, 100), 0, 10), 0);
  const RavZRect chosen = fit.MapRect(RavZRect(0, 0, 333, 211));
  RavZZoomMapping rounded;
  ASSERT_EQ(rounded.FitRounded(RavZRect(0, 0, 333, 211), RavZRect(0, 0, 100, 100), 0, 10), 0);
  const RavZRectW cover = rounded.MapRectW(RavZRectW(RavZRect(0, 0, 333, 211)));
  EXPECT_LE(cover.left, chosen.left + 1e-9);
  EXPECT_LE(cover.top, chosen.top + 1e-9);
  EXPECT_GE(cover.right, chosen.right - 1e-9);
  EXPECT_GE(cover.bottom, chosen.bottom - 1e-9);
}
