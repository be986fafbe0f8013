#include <gtest/gtest.h>

#include "RavE/preprocess/RavEISFilterH2S45.h"
#include "preprocess_test_support.h"

namespace {

// A staggered source of w x h stored rows whose every site holds a value of
// its own (column and row), so each output pixel shows where it came from.
struct StaggeredSource {
  StaggeredSource(int32_t w, int32_t h, int32_t layout = 2, int32_t format = RAVE_PIXEL_BAYER)
      : img(TestImage::Make(w, h, format == RAVE_PIXEL_BAYER ? 1 : 3,
                            [](int32_t x, int32_t y, int32_t c) { return 1 + x + 100 * y + 10000 * c; })),
        src(img, format) {
    src->SetCfaLayout(layout);
  }
  TestImage img;
  ImageSource src;
};

}  // namespace

TEST(H2S45Mapping, HundredRows) {
  const RavEH2S45Map m = RavEH2S45MapOf(RavEH2S45DoubleRows(RavZRect(7, 0, 50, 100)));
  EXPECT_EQ(m.h, 99);
  int64_t u, v, x, y;
  RavEH2S45ToS45(m, int64_t{7}, int64_t{0}, &u, &v);
  EXPECT_EQ(u, 99);
  EXPECT_EQ(v, 0);
  RavEH2S45ToS45(m, int64_t{7}, int64_t{198}, &u, &v);
  EXPECT_EQ(u, 0);
  EXPECT_EQ(v, 99);
  // Integer round trips on the sites (x + y of the lattice's parity), and a
  // step right: one source column right, one half row up.
  for (int64_t uu = -3; uu < 5; ++uu)
    for (int64_t vv = -3; vv < 5; ++vv) {
      RavEH2S45ToSource(m, uu, vv, &x, &y);
      RavEH2S45ToS45(m, x, y, &u, &v);
      ASSERT_EQ(u, uu);
      ASSERT_EQ(v, vv);
      int64_t x2, y2;
      RavEH2S45ToSource(m, uu + 1, vv, &x2, &y2);
      ASSERT_EQ(x2, x + 1);
      ASSERT_EQ(y2, y - 1);
    }
  // Floor divisions below zero.
  RavEH2S45ToS45(m, int64_t{0}, int64_t{200}, &u, &v);
  EXPECT_EQ(u, -5);  // (0 - 200 - 7 + 198) / 2 = -4.5
  EXPECT_EQ(RavEH2S45RectToS45(m, RavZRect()), RavZRect());
}

TEST(H2S45, RefusesOtherLayoutsAndFormats) {
  Held<RavEISFilterH2S45> st;
  StaggeredSource square(8, 8, 1);
  EXPECT_EQ(st->SetSource(square.src.container), -1);
  StaggeredSource rgb(8, 8, 2, RAVE_PIXEL_RGB48);
  EXPECT_EQ(st->SetSource(rgb.src.container), -1);
  for (int32_t layout : {2, 3, 4, 5}) {
    StaggeredSource ok(8, 8, layout);
    EXPECT_EQ(st->SetSource(ok.src.container), 0) << layout;
    EXPECT_EQ(st->GetCfaLayout(), 1);
    EXPECT_TRUE(st->IsSequentialOnly());
  }
  StaggeredSource dual(8, 8, 3, RAVE_PIXEL_BAYER_SR);
  EXPECT_EQ(st->SetSource(dual.src.container), 0);
  EXPECT_EQ(st->GetBytesPerPixel(), 6);
  // A source whose layout changes after linking is refused at the open.
  StaggeredSource later(8, 8, 2);
  ASSERT_EQ(st->SetSource(later.src.container), 0);
  later.src->SetCfaLayout(1);
  int16_t status = 0;
  PullBytes(*st, nullptr, &status);
  EXPECT_EQ(status, -1);
}

// Every output pixel whose source point lies on the source is that site,
// for both formats; a sub-rectangle gives the same pixels.
TEST(H2S45, EveryPixelIsItsSite) {
  for (int32_t format : {RAVE_PIXEL_BAYER, RAVE_PIXEL_BAYER_SR}) {
    StaggeredSource s(12, 9, 2, format);
    Held<RavEISFilterH2S45> st;
    ASSERT_EQ(st->SetSource(s.src.container), 0);
    RavZRect image;
    st->GetImageRect(&image);
    const int32_t ch = s.img.channels;
    const TestImage out = Pull(*st, ch);
    ASSERT_EQ(out.width, image.Width());
    const RavEH2S45Map m = RavEH2S45MapOf(RavEH2S45DoubleRows(RavZRect(0, 0, 12, 9)));
    int32_t inside = 0;
    for (int32_t v = image.top; v < image.bottom; ++v)
      for (int32_t u = image.left; u < image.right; ++u) {
        int64_t x, y;
        RavEH2S45ToSource(m, int64_t{u}, int64_t{v}, &x, &y);
        if (x < 0 || x >= 12 || y < 0 || y >= 18) continue;
        ++inside;
        for (int32_t c = 0; c < ch; ++c)
          ASSERT_EQ(out.at(u - image.left, v - image.top, c),
                    s.img.at(static_cast<int32_t>(x), static_cast<int32_t>(y / 2), c))
              << u << "," << v;
      }
    EXPECT_EQ(inside, 12 * 9);  // every site once
    const RavZRect part(image.left + 3, image.top + 4, image.left + 9, image.top + 7);
    const TestImage sub = Pull(*st, ch, &part);
    for (int32_t y = 0; y < part.Height(); ++y)
      for (int32_t x = 0; x < part.Width(); ++x) ASSERT_EQ(sub.at(x, y), out.at(x + 3, y + 4)) << x << "," << y;
  }
}

// A one-row request still runs one full window step and keeps the next
// row; in a two-row request the second row comes from the buffer.
TEST(H2S45, SecondRowComesFromTheBuffer) {
  StaggeredSource s(12, 10);
  Held<RavEISFilterH2S45> st;
  ASSERT_EQ(st->SetSource(s.src.container), 0);
  RavZRect image;
  st->GetImageRect(&image);
  const TestImage full = Pull(*st, 1);
  const RavZRect two(image.left, image.top + 6, image.right, image.top + 8);
  ASSERT_EQ(st->OpenSequentialRead(&two, nullptr), 0);
  std::vector<uint16_t> row(static_cast<size_t>(two.Width()));
  ASSERT_EQ(st->GetLine(row.data()), 0);
  for (int32_t x = 0; x < two.Width(); ++x) EXPECT_EQ(row[x], full.at(x, 6));
  const int64_t served = s.src->linesServed;
  ASSERT_EQ(st->GetLine(row.data()), 0);
  EXPECT_EQ(s.src->linesServed, served);
  for (int32_t x = 0; x < two.Width(); ++x) EXPECT_EQ(row[x], full.at(x, 7));
  EXPECT_EQ(st->CloseSequentialRead(), 0);
  const RavZRect one(image.left, image.top + 5, image.right, image.top + 6);
  const TestImage single = Pull(*st, 1, &one);
  for (int32_t x = 0; x < one.Width(); ++x) EXPECT_EQ(single.at(x, 0), full.at(x, 5));
  // A request off the image fails the open.
  const RavZRect off(image.right + 5, image.top, image.right + 9, image.bottom);
  EXPECT_EQ(st->OpenSequentialRead(&off, nullptr), -1);
}

// The output's Bayer code follows the parity of its origin against the
// mapped source origin: code 2 becomes 3, 0 or 1 for an odd column, an
// odd row or both.
TEST(H2S45, BayerCodeFollowsTheOrigin) {
  // A source whose image rectangle starts at (ox, oy).
  struct OffsetSource : RavTestMemorySource {
    using RavTestMemorySource::RavTestMemorySource;
    RavZRect rect;
    void GetImageRect(RavZRect* out) override { *out = rect; }
  };
  int32_t seen = 0;
  for (int32_t oy = 0; oy < 3; ++oy)
    for (int32_t w = 4; w < 7; ++w)
      for (int32_t h = 4; h < 7; ++h) {
        auto* src = new OffsetSource(RAVE_PIXEL_BAYER, 2, w, h, nullptr, 1);
        RavZObjContainer<RavEImageServer> holder(src);
        src->rect = RavZRect(1, oy, 1 + w, oy + h);
        src->SetCfaLayout(3);
        src->SetBayer(2);
        Held<RavEISFilterH2S45> st;
        ASSERT_EQ(st->SetSource(holder), 0);
        RavZRect image;
        st->GetImageRect(&image);
        int64_t u, v;
        RavEH2S45ToS45(RavEH2S45MapOf(RavEH2S45DoubleRows(src->rect)), int64_t{1}, int64_t{oy}, &u, &v);
        const int32_t parity = static_cast<int32_t>(((image.top - v) & 1) << 1 | ((image.left - u) & 1));
        const int32_t expected[4] = {2, 3, 0, 1};
        EXPECT_EQ(st->GetBayerPattern(), expected[parity]) << w << "x" << h << " at " << oy;
        seen |= 1 << parity;
        src->SetBayer(13);
        EXPECT_EQ(st->GetBayerPattern(), -1);
      }
  EXPECT_EQ(seen, 15);
}

TEST(H2S45, PointsAndRegion) {
  StaggeredSource s(20, 16, 4);
  Held<RavEISFilterH2S45> st;
  ASSERT_EQ(st->SetSource(s.src.container), 0);
  for (const _RAVZVECTOR2 p : {_RAVZVECTOR2{3.25, 7.5}, _RAVZVECTOR2{-2.0, 40.0}, _RAVZVECTOR2{0.0, 0.0}}) {
    _RAVZVECTOR2 back{}, again{};
    ASSERT_EQ(st->MapPointBackward(&back, p, false), 0);
    ASSERT_EQ(st->MapPointForward(&again, back, false), 0);
    EXPECT_NEAR(again.x, p.x, 1e-9);
    EXPECT_NEAR(again.y, p.y, 1e-9);
  }
  // The source side is in stored rows: the S45 point of stored row 99 of a
  // 100-row source at the left edge is (0, 99).
  StaggeredSource tall(30, 100);
  Held<RavEISFilterH2S45> st2;
  ASSERT_EQ(st2->SetSource(tall.src.container), 0);
  _RAVZVECTOR2 q{};
  ASSERT_EQ(st2->MapPointForward(&q, _RAVZVECTOR2{0.0, 99.0}, false), 0);
  EXPECT_DOUBLE_EQ(q.x, 0.0);
  EXPECT_DOUBLE_EQ(q.y, 99.0);

  // The region handed to the source: the request mapped back, grown by 5.
  RavZRect image;
  st->GetImageRect(&image);
  const RavZRect request(image.left + 4, image.top + 3, image.left + 12, image.top + 9);
  ASSERT_EQ(st->OpenSequentialRead(&request, nullptr), 0);
  ASSERT_EQ(st->PrepareRegion(0, 0), 0);
  RavERegion given;
  ASSERT_EQ(s.src->GetValidRegionCopy(&given), 0);
  RavERegion rect;
  rect.SetRect(request);
  std::vector<_RAVZVECTOR2> pts;
  for (int32_t i = 0; i < rect.GetCount(); ++i) {
    const RavZVector2 p = rect.GetPoint(i);
    _RAVZVECTOR2 b{};
    ASSERT_EQ(st->MapPointBackward(&b, _RAVZVECTOR2{p.x, p.y}, false), 0);
    pts.push_back(b);
  }
  RavERegion mapped, grown;
  ASSERT_EQ(mapped.SetPoints(pts.data(), static_cast<int32_t>(pts.size())), 0);
  ASSERT_EQ(mapped.Inflate(&grown, 5, 5), 0);
  ASSERT_EQ(given.GetCount(), grown.GetCount());
  for (int32_t i = 0; i < given.GetCount(); ++i) {
    EXPECT_DOUBLE_EQ(given.GetPoint(i).x, grown.GetPoint(i).x);
    EXPECT_DOUBLE_EQ(given.GetPoint(i).y, grown.GetPoint(i).y);
  }
  EXPECT_EQ(st->CloseSequentialRead(), 0);
  EXPECT_EQ(st->CloseSequentialRead(), -1);
}
