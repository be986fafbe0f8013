/*
 * Tests the stages that change image size: the shared resizing base, the fast zoom, the summing
 * pair, the doubling pair and the pyramid. Two things are checked for them: geometry, meaning how
 * rectangles, points and regions map between output and source, and pixels, pulled from small
 * synthetic pictures whose results can be worked out by hand. A stage needs its source before it
 * can be opened, and is then read as open, one GetLine per row, close; PullRect covers that
 * sequence where a test needs only the pixels. The final test checks that the cache keys change
 * with the size factors.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "RavE/filters/RavEISFilter2x.h"
#include "RavE/filters/RavEISFilterFZoom.h"
#include "RavE/filters/RavEISFilterPyramid.h"
#include "RavE/filters/RavEISFilterResizeBase.h"
#include "RavE/filters/RavEISFilterSum.h"
#include "RavZ/foundation/RavZPixel96.h"
#include "filters_test_support.h"

namespace {

// The base with its own mappings, counting the rectangle mappings.
class PlainResize : public RavEISFilterResizeBase {
 public:
  int32_t GetClassID() override { return 3999; }
  RavZRect* MapRectToOutput(RavZRect* out, const RavZRect& rect, const RavZRect& image,
                            const RavZRect& valid) override {
    // Counting before handing on to the base lets a test prove that a rectangle was answered
    // without any mapping; the result itself is not altered.
    ++rectMaps;
    return RavEISFilterResizeBase::MapRectToOutput(out, rect, image, valid);
  }
  int32_t rectMaps = 0;
};

// Column, row and channel all change the value, so a wrong offset shows up: (3, 2) in channel 1 is
// 300 + 14 + 1 = 315.
uint16_t Ramp(int32_t x, int32_t y, int32_t c) { return static_cast<uint16_t>(100 * x + 7 * y + c); }

// Copies the vertices into a vector so that two regions can be compared whole, in count, order and
// coordinates.
std::vector<RavZVector2> PointsOf(const RavERegion& r) {
  std::vector<RavZVector2> p;
  for (int32_t i = 0; i < r.GetCount(); ++i) p.push_back(r.GetPoint(i));
  return p;
}

}  // namespace

// --- Resizing base -------------------------------------------------------------------------

TEST(ResizeBase, BaseMappingsReturnTheirInputs) {
  const TestPixels img = TestPixels::Make(6, 4, 3, Ramp);
  auto src = SourceOf(img, 48);
  // Smaller than the 6 x 4 image, so that a stage mixing up the valid and the image rectangle
  // would be noticed.
  src.source->SetValid(RavZRect(1, 1, 5, 3));
  PlainResize stage;
  ASSERT_EQ(stage.SetSource(src.container), 0);
  RavZRect r;
  stage.GetImageRect(&r);
  EXPECT_EQ(r, RavZRect(0, 0, 6, 4));
  stage.GetValidRect(&r);
  EXPECT_EQ(r, RavZRect(1, 1, 5, 3));
  _RAVZVECTOR2 p{};
  // The negative y lies outside the image: points are passed through without being limited to it.
  ASSERT_EQ(stage.MapPointForward(&p, _RAVZVECTOR2{2.5, -1.25}, false), 0);
  EXPECT_EQ(p.x, 2.5);
  EXPECT_EQ(p.y, -1.25);
  ASSERT_EQ(stage.MapPointBackward(&p, _RAVZVECTOR2{3.5, 7}, false), 0);
  EXPECT_EQ(p.x, 3.5);
  EXPECT_EQ(p.y, 7);

  const _RAVZVECTOR2 tri[3] = {{0, 0}, {4, 1}, {2, 3}};
  RavERegion region;
  ASSERT_EQ(region.SetPoints(tri, 3), 0);
  RavERegion mapped;
  stage.MapRegionToSource(&mapped, region);
  EXPECT_EQ(PointsOf(mapped), PointsOf(region));
  // An empty region (fewer than three vertices) maps to an empty region.
  RavERegion empty;
  // The target still holds the triangle from the call above, so this also shows that an old result
  // is cleared and not left standing.
  stage.MapRegionToSource(&mapped, empty);
  EXPECT_TRUE(mapped.IsEmpty());
}

TEST(ResizeBase, EmptySourceRectanglesAreAnsweredWithoutMapping) {
  auto src = RavTestMemorySourceHolder(48, 6, 0, 4, nullptr, 1);
  // Empty in x only, and not at the origin. The stage must return it as it is, neither mapped nor
  // reset to zeros.
  src.source->SetValid(RavZRect(3, 0, 3, 4));
  PlainResize stage;
  ASSERT_EQ(stage.SetSource(src.container), 0);
  RavZRect r;
  stage.GetImageRect(&r);
  EXPECT_EQ(r, RavZRect(0, 0, 0, 4));
  stage.GetValidRect(&r);
  EXPECT_EQ(r, RavZRect(3, 0, 3, 4));
  EXPECT_EQ(stage.rectMaps, 0);
}

TEST(ResizeBase, PrepareRegionHandsTheSourceTheGrownImageRectangleMappedBack) {
  // Region switch off (never turned on in this system): the zoom's image
  // rectangle (10 x 5 at scale 0.5), grown by 1, mapped back (x 2) and grown
  // by the window margins (1, 1).
  const TestPixels img = TestPixels::Make(20, 10, 3, Ramp);
  auto src = SourceOf(img, 48);
  RavEISFilterFZoom zoom;
  ASSERT_EQ(zoom.SetScale(0.5), 0);
  ASSERT_EQ(zoom.SetSource(src.container), 0);
  EXPECT_EQ(zoom.PrepareRegion(1, 1), 0);
  const RavERegion* region = src.source->GetValidRegion();
  // Fatal on purpose, as the pointer is dereferenced next; the count check after it likewise
  // guards the GetPoint calls.
  ASSERT_NE(region, nullptr);
  ASSERT_EQ(region->GetCount(), 4);
  const double inside = 0.99999999;  // SetRect keeps the last row and column inside
  // The right edge: 10 - 0.99999999 = 9.00000001, grown by 1, doubled and widened by the margin of
  // 1 gives 21.00000002. The bottom comes to 11.00000002 in the same way.
  const double right = 2 * (10 - inside + 1) + 1;
  const double bottom = 2 * (5 - inside + 1) + 1;
  // Corners run from top left to top right, bottom right and bottom left. The left and top edges
  // are 2 * (0 - 1) - 1 = -3.
  const double xs[4] = {-3, right, right, -3};
  const double ys[4] = {-3, -3, bottom, bottom};
  for (int32_t i = 0; i < 4; ++i) {
    EXPECT_NEAR(region->GetPoint(i).x, xs[i], 1e-9) << i;
    EXPECT_NEAR(region->GetPoint(i).y, ys[i], 1e-9) << i;
  }
  PlainResize noSource;
  EXPECT_EQ(noSource.PrepareRegion(0, 0), -1);
}

// --- Fast zoom -----------------------------------------------------------------------------

TEST(FZoom, RequestMapsToTheSourceWindowAndZoomStart) {
  const TestPixels img = TestPixels::Make(40, 8, 3, Ramp);
  auto src = SourceOf(img, 48);
  struct Case {
    double scale;
    RavZRect request;
    RavZRect window;
    double xStart, yStart;
    int32_t mode;
  };
  // The start values count from the window's own corner, not from the image. In the first case
  // source column 0 lies 1 to the right of the window edge at -1, giving 1.0; in the second, row
  // 0.5 lies 3.5 below -3. The margin goes with the mode: 1 for bilinear, 3 for the default.
  // Negative edges are expected, as the window may reach past the image.
  const Case cases[] = {
      // 0.5: columns 0..10 read source -1..21 (0..20 widened by 1), x from 1.0.
      {0.5, RavZRect(0, 0, 10, 2), RavZRect(-1, -1, 21, 5), 1.0, 1.0, RAVF_ZOOM_MODE_BILINEAR},
      // 2.0: rows 1..3 are source 0.5..1.5: rows -3..5 (0..2 widened by 3), y from 3.5.
      {2.0, RavZRect(0, 1, 4, 3), RavZRect(-3, -3, 5, 5), 3.0, 3.5, RAVF_ZOOM_MODE_DEFAULT},
  };
  for (const Case& c : cases) {
    RavEISFilterFZoom zoom;
    ASSERT_EQ(zoom.SetScale(c.scale), 0);
    ASSERT_EQ(zoom.SetSource(src.container), 0);
    ASSERT_EQ(zoom.OpenSequentialRead(&c.request, nullptr), 0) << c.scale;
    EXPECT_EQ(zoom.GetWindowRect(), c.window) << c.scale;
    EXPECT_DOUBLE_EQ(zoom.GetZoomParam().xStart, c.xStart);
    EXPECT_DOUBLE_EQ(zoom.GetZoomParam().yStart, c.yStart);
    EXPECT_DOUBLE_EQ(zoom.GetZoomParam().xStep, 1 / c.scale);
    EXPECT_EQ(zoom.GetZoomParam().mode, c.mode);
    // The zoom's input is as wide as the whole window including its margins: 22 columns in the
    // first case, 8 in the second.
    EXPECT_EQ(zoom.GetZoomSource().width, c.window.Width());
    std::vector<uint16_t> line(static_cast<size_t>(c.request.Width()) * 3);
    for (int32_t y = c.request.top; y < c.request.bottom; ++y) ASSERT_EQ(zoom.GetLine(line.data()), 0);
    EXPECT_EQ(zoom.CloseSequentialRead(), 0);
  }
}

TEST(FZoom, ScaleAndReductionSetters) {
  RavEISFilterFZoom zoom;
  EXPECT_EQ(zoom.GetScale(), 1.0);  // a stage whose scale is never set copies
  // A reduction sets the scale and the region scale together, both to 1/3.
  EXPECT_EQ(zoom.SetReduction(3), 0);
  EXPECT_DOUBLE_EQ(zoom.GetScale(), 1.0 / 3);
  EXPECT_DOUBLE_EQ(zoom.GetRegionScale(), 1.0 / 3);
  // A refused value must leave the earlier scale in place, which the next check confirms; the same
  // holds for the bad scales below.
  EXPECT_EQ(zoom.SetReduction(17), -1);
  EXPECT_DOUBLE_EQ(zoom.GetScale(), 1.0 / 3);
  for (double bad : {0.0, -2.0, double(NAN), double(INFINITY)}) EXPECT_EQ(zoom.SetScale(bad), -1) << bad;
  EXPECT_DOUBLE_EQ(zoom.GetScale(), 1.0 / 3);
  EXPECT_EQ(zoom.SetScale(2.0), 0);
  EXPECT_DOUBLE_EQ(zoom.GetRegionScale(), 1.0 / 3);  // SetScale keeps the region scale
}

TEST(FZoom, RefusesSourcesTheZoomCannotRead) {
  auto mono16 = RavTestMemorySourceHolder(16, 2, 4, 4, nullptr, 1);
  RavEISFilterFZoom zoom;
  // The refusal has its own code rather than -1, and the stage is left without a source.
  EXPECT_EQ(zoom.SetSource(mono16.container), -30001);
  EXPECT_EQ(zoom.GetSource(), nullptr);
}

TEST(FZoom, ScaleOneReturnsTheSourceUnchanged) {
  // The reduced developments place the zoom at 1.0 (the zoom's copy path).
  const TestPixels img = TestPixels::Make(9, 6, 3, Ramp);
  auto src = SourceOf(img, 48);
  RavEISFilterFZoom zoom;
  ASSERT_EQ(zoom.SetSource(src.container), 0);
  // The second rectangle starts inside the image, so the copy path must also honour the request's
  // left and top.
  for (const RavZRect& r : {RavZRect(0, 0, 9, 6), RavZRect(2, 1, 7, 5)}) {
    TestPixels out;
    ASSERT_EQ(PullRect(zoom, r, 3, &out), 0);
    for (int32_t y = 0; y < out.height; ++y)
      for (int32_t x = 0; x < out.width; ++x)
        for (int32_t c = 0; c < 3; ++c) ASSERT_EQ(out.at(x, y, c), img.at(r.left + x, r.top + y, c)) << x << "," << y;
  }
}

TEST(FZoom, HalfAndDoubleSizeKeepAFlatImageFlat) {
  // Each channel is constant, so interpolation with weights that add up to one must return it
  // exactly. Pixels at the border are included, which would go wrong if anything but image values
  // were mixed in there.
  const TestPixels img = TestPixels::Make(16, 12, 3, [](int32_t, int32_t, int32_t c) { return uint16_t(1000 + c); });
  auto src = SourceOf(img, 48);
  for (double scale : {0.5, 2.0}) {
    RavEISFilterFZoom zoom;
    ASSERT_EQ(zoom.SetScale(scale), 0);
    ASSERT_EQ(zoom.SetSource(src.container), 0);
    RavZRect image;
    zoom.GetImageRect(&image);
    EXPECT_EQ(image, RavZRect(0, 0, static_cast<int32_t>(16 * scale), static_cast<int32_t>(12 * scale)));
    TestPixels out;
    ASSERT_EQ(PullRect(zoom, image, 3, &out), 0) << scale;
    // Samples are interleaved by three, so i % 3 is the channel.
    for (size_t i = 0; i < out.v.size(); ++i) ASSERT_EQ(out.v[i], 1000 + i % 3) << scale;
    // A null buffer skips a line.
    ASSERT_EQ(zoom.OpenSequentialRead(&image, nullptr), 0);
    EXPECT_EQ(zoom.GetLine(nullptr), 0);
    EXPECT_EQ(zoom.CloseSequentialRead(), 0);
  }
}

// --- Summing ---------------------------------------------------------------------------------

TEST(Sum, SumHAddsNeighbouringPixels) {
  // The window needs two rows of real data, so the source has two.
  TestPixels img = TestPixels::Make(2, 2, 3, [](int32_t x, int32_t, int32_t c) { return uint16_t(1 + 3 * x + c); });
  auto src = SourceOf(img, 48);
  RavEISFilterSumH sum;
  ASSERT_EQ(sum.SetSource(src.container), 0);
  EXPECT_EQ(sum.GetPixelFormat(), 96);
  // Three 32-bit sums per pixel, since adding 16-bit samples can exceed 16 bits.
  EXPECT_EQ(sum.GetBytesPerPixel(), 12);
  const RavZRect r(0, 0, 1, 1);
  ASSERT_EQ(sum.OpenSequentialRead(&r, nullptr), 0);
  _RAVZPIXEL96 out{};
  ASSERT_EQ(sum.GetLine(&out), 0);
  EXPECT_EQ(sum.CloseSequentialRead(), 0);
  // Channel 0 is 1 in the first column and 4 in the second, together 5; the others are 2 + 5 and 3
  // + 6.
  EXPECT_EQ(out.ch[0], 5u);
  EXPECT_EQ(out.ch[1], 7u);
  EXPECT_EQ(out.ch[2], 9u);
}

TEST(Sum, GeometryOfTheSummingPair) {
  auto src = RavTestMemorySourceHolder(48, 6, 5, 4, nullptr, 1);
  RavEISFilterSumH sum;
  ASSERT_EQ(sum.SetSource(src.container), 0);
  RavZRect r;
  sum.GetImageRect(&r);
  // 5 / 2 gives two whole pairs and the fifth column is dropped. The height stays, because this
  // stage sums along rows only.
  EXPECT_EQ(r, RavZRect(0, 0, 2, 4));
  RavZRect back;
  RavZRect any;
  sum.MapRectToSource(&back, RavZRect(0, 0, 1, 4), any, any);
  EXPECT_EQ(back, RavZRect(0, 0, 2, 4));
  // Edges that divide to one column keep one.
  sum.MapRectToOutput(&back, RavZRect(1, 0, 1, 4), any, any);
  EXPECT_EQ(back, RavZRect(0, 0, 1, 4));
  EXPECT_EQ(sum.SetFactor(1), -1);
  EXPECT_EQ(sum.SetFactor(RAVE_SUM_MAX_FACTOR + 1), -1);
  EXPECT_EQ(sum.GetFactor(), 2);
  // With a factor of 3 the five columns hold one full group, so the image is one column wide.
  EXPECT_EQ(sum.SetFactor(3), 0);
  sum.GetImageRect(&r);
  EXPECT_EQ(r, RavZRect(0, 0, 1, 4));

  RavEISFilterSumV wrong;
  EXPECT_EQ(wrong.SetSource(src.container), -1);  // SumV reads sums only
  auto bayer = RavTestMemorySourceHolder(17, 2, 5, 4, nullptr, 1);
  EXPECT_EQ(RavEISFilterSumH().SetSource(bayer.container), -1);
}

TEST(Sum, SumVOverSumHKeepsFullSumsAndReportsLimitedMaxima) {
  const TestPixels img = TestPixels::Make(4, 4, 3, [](int32_t x, int32_t y, int32_t c) {
    // At most 60206, so the source values still fit 16 bits while a sum of four of them cannot.
    return uint16_t(60000 + 100 * c + x + y);
  });
  auto src = SourceOf(img, 48);
  src.source->SetWhite(4000, 20000, 100, 7);
  // The container hands out the base type, hence the cast in the next line to reach the stage's
  // own SetSource.
  RavZObjContainer<RavEImageServer> h(new RavEISFilterSumH);
  ASSERT_EQ(static_cast<RavEISFilterSumH*>(h.GetObject())->SetSource(src.container), 0);
  RavEISFilterSumV v;
  ASSERT_EQ(v.SetSource(h), 0);
  RavZChannelInfo info;
  v.GetChannelInfo(&info);
  // Two by two summing multiplies the maxima by 4: 4000 becomes 16000 and 100 becomes 400, while
  // 20000 would be 80000 and is limited to 65535. The fourth entry is passed on unscaled.
  EXPECT_EQ(info.ch[0], 16000);
  EXPECT_EQ(info.ch[1], 65535);
  EXPECT_EQ(info.ch[2], 400);
  EXPECT_EQ(info.ch[3], 7);
  RavZRect r;
  v.GetImageRect(&r);
  ASSERT_EQ(r, RavZRect(0, 0, 2, 2));
  ASSERT_EQ(v.OpenSequentialRead(&r, nullptr), 0);
  _RAVZPIXEL96 line[2];
  for (int32_t oy = 0; oy < 2; ++oy) {
    ASSERT_EQ(v.GetLine(line), 0);
    for (int32_t ox = 0; ox < 2; ++ox)
      for (int32_t c = 0; c < 3; ++c) {
        // Rebuilt from the source block; the first one in channel 0 is 60000 + 60001 + 60001 +
        // 60002 = 240004.
        uint32_t expect = 0;
        for (int32_t y = 2 * oy; y < 2 * oy + 2; ++y)
          for (int32_t x = 2 * ox; x < 2 * ox + 2; ++x) expect += img.at(x, y, c);
        EXPECT_EQ(line[ox].ch[c], expect);
        // Only the reported maxima are limited to 16 bits; the pixel sums are not.
        EXPECT_GT(line[ox].ch[c], 65535u);
      }
  }
  EXPECT_EQ(v.GetCurrentOutputRow(), 2);
  EXPECT_EQ(v.CloseSequentialRead(), 0);
  EXPECT_EQ(v.GetCurrentOutputRow(), 0);
}

// --- Doubling --------------------------------------------------------------------------------

TEST(Double, TwoXHCopiesEvenAndAveragesOddColumns) {
  const uint16_t row[4] = {10, 20, 30, 40};
  auto src = RavTestMemorySourceHolder(16, 2, 4, 2, row, 1);
  RavEISFilter2xH stage;
  ASSERT_EQ(stage.SetSource(src.container), 0);
  RavZRect r;
  stage.GetImageRect(&r);
  ASSERT_EQ(r, RavZRect(0, 0, 8, 2));
  TestPixels out;
  // Stops at column 7, because that odd column would need a fifth source column as its right
  // neighbour.
  ASSERT_EQ(PullRect(stage, RavZRect(0, 0, 7, 1), 1, &out), 0);
  EXPECT_EQ(out.v, (std::vector<uint16_t>{10, 15, 20, 25, 30, 35, 40}));
  // Begins on an odd column, so the first value is already a mean: (20 + 30) / 2 = 25 from source
  // columns 1 and 2.
  ASSERT_EQ(PullRect(stage, RavZRect(3, 1, 6, 2), 1, &out), 0);
  EXPECT_EQ(out.v, (std::vector<uint16_t>{25, 30, 35}));
  auto bayer = RavTestMemorySourceHolder(17, 2, 4, 2, nullptr, 1);
  EXPECT_EQ(RavEISFilter2xH().SetSource(bayer.container), -1);
}

TEST(Double, TwoXVModeZeroAveragesRowsFromAnyStart) {
  const TestPixels img = TestPixels::Make(3, 4, 3, [](int32_t x, int32_t y, int32_t c) {
    return uint16_t(1000 * y + 10 * x + c);
  });
  auto src = SourceOf(img, 48);
  RavEISFilter2xV stage;
  ASSERT_EQ(stage.SetSource(src.container), 0);
  // An odd start needs two source rows for its very first line: output row 3 is the mean of rows 1
  // and 2, so 1500 at column 0 in channel 0.
  for (int32_t top : {0, 1, 3}) {
    TestPixels out;
    ASSERT_EQ(PullRect(stage, RavZRect(0, top, 3, 7), 3, &out), 0) << top;
    for (int32_t y = top; y < 7; ++y)
      for (int32_t x = 0; x < 3; ++x)
        for (int32_t c = 0; c < 3; ++c) {
          // The shift halves and drops the fraction. The samples are promoted to int first, so
          // their sum cannot wrap.
          const int32_t expect = (y & 1) ? (img.at(x, y / 2, c) + img.at(x, y / 2 + 1, c)) >> 1 : img.at(x, y / 2, c);
          ASSERT_EQ(out.at(x, y - top, c), expect) << top << ": " << x << "," << y;
        }
  }
}

TEST(Double, TwoXVModeOneInterpolatesStepsWithinRange) {
  // One column of rows whose odd output row 5 lies between source rows 2
  // and 3: flat, a step, and the two steps whose interpolation overshoots.
  struct Case {
    uint16_t v[6];
    int32_t expect;
  };
  // The outer rows pull the result past the two middle ones. Without the limits it would leave the
  // 16-bit range and wrap when stored.
  const Case cases[] = {
      {{100, 110, 120, 130, 140, 150}, 125},           // flat: (v2 + v3) / 2
      {{0, 0, 65535, 65535, 0, 0}, 65535},             // above 65535: stored as 65535
      {{65535, 65535, 0, 0, 65535, 65535}, 0},         // below 0: raised to 0
  };
  for (const Case& c : cases) {
    TestPixels img = TestPixels::Make(2, 6, 1, [&](int32_t, int32_t y, int32_t) { return c.v[y]; });
    auto src = SourceOf(img, 16);
    RavEISFilter2xV stage;
    ASSERT_EQ(stage.SetMode(1), 0);
    ASSERT_EQ(stage.SetSource(src.container), 0);
    TestPixels out;
    ASSERT_EQ(PullRect(stage, RavZRect(0, 5, 1, 6), 1, &out), 0);
    EXPECT_EQ(out.v[0], c.expect);
  }
  // A step between the third and fourth value: the result must fall strictly between both levels,
  // so neither row is merely copied.
  const int32_t up[6] = {0, 0, 0, 40000, 40000, 40000};
  const int32_t r = RavEInterpolateSixRows(up);
  EXPECT_GT(r, 0);
  EXPECT_LT(r, 40000);
  RavEISFilter2xV stage;
  EXPECT_EQ(stage.SetMode(2), -1);
  int32_t mode = -1;
  EXPECT_EQ(stage.GetMode(nullptr), -1);
  EXPECT_EQ(stage.GetMode(&mode), 0);
  // Still 0, the initial mode, as the refused 2 was not stored.
  EXPECT_EQ(mode, 0);
}

// --- Pyramid ---------------------------------------------------------------------------------

TEST(Pyramid, KeepsEveryFthRowAndColumn) {
  const TestPixels img = TestPixels::Make(9, 9, 3, Ramp);
  auto src = SourceOf(img, 48);
  RavEISFilterPyramid stage;
  EXPECT_EQ(stage.SetReduction(17), -1);
  ASSERT_EQ(stage.SetReduction(3), 0);
  ASSERT_EQ(stage.SetSource(src.container), 0);
  RavZRect r;
  stage.GetImageRect(&r);
  ASSERT_EQ(r, RavZRect(0, 0, 3, 3));
  TestPixels out;
  ASSERT_EQ(PullRect(stage, r, 3, &out), 0);
  for (int32_t y = 0; y < 3; ++y)
    for (int32_t x = 0; x < 3; ++x)
      for (int32_t c = 0; c < 3; ++c) EXPECT_EQ(out.at(x, y, c), img.at(3 * x, 3 * y, c));
  // Region description: scale f, offset -(f - 1) / 2; the region factor
  // replaces f there.
  RavZZoomMapping m;
  stage.GetRegionInfo(&m);
  EXPECT_DOUBLE_EQ(m.GetScale(), 3);
  EXPECT_DOUBLE_EQ(m.GetOffset().x, -1);
  // With a region factor of 1 the offset becomes -(1 - 1) / 2 = 0, so regions are mapped as if
  // nothing were reduced.
  stage.SetRegionFactor(1);
  stage.GetRegionInfo(&m);
  EXPECT_DOUBLE_EQ(m.GetScale(), 1);
  EXPECT_DOUBLE_EQ(m.GetOffset().x, 0);
}

TEST(Resize, CacheKeysFollowTheFactors) {
  auto src = RavTestMemorySourceHolder(48, 6, 8, 8, nullptr, 1);
  // Every stage gets the same source, so two keys can differ only through the stage's own
  // settings.
  auto keyOf = [&](RavEImageServerFilter& stage) {
    EXPECT_EQ(stage.SetSource(src.container), 0);
    RavZCacheManKey key;
    EXPECT_EQ(stage.GetCacheManKey(&key, nullptr, nullptr), 0);
    return key.GetValue();
  };
  // The first keeps its default factor of 2.
  RavEISFilterSumH two, three;
  three.SetFactor(3);
  EXPECT_NE(keyOf(two), keyOf(three));
  RavEISFilterFZoom half, third;
  half.SetScale(0.5);
  third.SetScale(1.0 / 3);
  EXPECT_NE(keyOf(half), keyOf(third));
  RavEISFilterPyramid p2, p3;
  p2.SetReduction(2);
  p3.SetReduction(3);
  EXPECT_NE(keyOf(p2), keyOf(p3));
}
