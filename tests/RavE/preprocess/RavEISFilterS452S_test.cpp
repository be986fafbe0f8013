#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "RavE/pipeline/RavERegion.h"
#include "RavE/preprocess/RavEISFilterH2S45.h"
#include "RavE/preprocess/RavEISFilterS452S.h"
#include "preprocess_test_support.h"
#include "support/RavTestRecordStage.h"

namespace {

// Record bytes of formats 4010/4011 as the tests set and read them.
struct Rec {
  uint8_t b[18] = {};
  uint16_t get(int32_t off) const {
    uint16_t v;
    std::memcpy(&v, b + off, 2);
    return v;
  }
  void set(int32_t off, uint16_t v) { std::memcpy(b + off, &v, 2); }
};

// A staggered source (layout 2) behind the 45-degree stage, and a record
// stage that makes the demosaic's records (or 48-bit pixels) from it: the
// chain a staggered development runs, without the demosaic.
struct LayoutChain {
  LayoutChain(const TestImage& img, int32_t format, int32_t bytes, RavTestRecordStage::Fill fill)
      : src(img, RAVE_PIXEL_BAYER) {
    src->SetCfaLayout(2);
    EXPECT_EQ(h2s->SetSource(src.container), 0);
    auto* stage = new RavTestRecordStage(format, bytes, std::move(fill));
    rec.SetObject(stage);
    EXPECT_EQ(stage->SetSource(h2s.container), 0);
    EXPECT_EQ(s45->SetSource(rec), 0);
  }
  ImageSource src;
  Held<RavEISFilterH2S45> h2s;
  RavZObjContainer<RavEImageServer> rec;
  Held<RavEISFilterS452S> s45;
};

// Records whose colour is the sample (all three channels), with weight W
// and ratio Q from functions of the sample, direction (131, 126).
RavTestRecordStage::Fill SRRecords(uint16_t (*w)(uint16_t), uint16_t (*q)(uint16_t)) {
  return [w, q](int32_t, int32_t, uint16_t s, uint8_t* out) {
    Rec r;
    for (int32_t c = 0; c < 3; ++c) r.set(2 * c, s);
    r.b[8] = 131;
    r.b[9] = 126;
    r.b[10] = 77;
    r.set(14, q(s));
    r.set(16, w(s));
    std::memcpy(out, r.b, 18);
  };
}

// A source of 4011 records in memory.
struct RecordSource {
  RecordSource(int32_t w, int32_t h, const std::function<void(int32_t, int32_t, Rec&)>& f)
      : width(w), height(h), recs(static_cast<size_t>(w) * h) {
    for (int32_t y = 0; y < h; ++y)
      for (int32_t x = 0; x < w; ++x) f(x, y, recs[static_cast<size_t>(y) * w + x]);
    std::vector<uint8_t> bytes(recs.size() * 18);
    for (size_t i = 0; i < recs.size(); ++i) std::memcpy(bytes.data() + i * 18, recs[i].b, 18);
    holder = std::make_unique<RavTestMemorySourceHolder>(kRavEPixelFormatKX1xSR, 18, w, h, bytes.data(), h);
  }
  int32_t width, height;
  std::vector<Rec> recs;
  std::unique_ptr<RavTestMemorySourceHolder> holder;
};

std::vector<Rec> PullRecs(RavEImageServer& stage, int32_t bytes) {
  int16_t status = -99;
  const std::vector<uint8_t> raw = PullBytes(stage, nullptr, &status);
  EXPECT_EQ(status, 0);
  std::vector<Rec> out(raw.size() / static_cast<size_t>(bytes));
  for (size_t i = 0; i < out.size(); ++i) std::memcpy(out[i].b, raw.data() + i * bytes, static_cast<size_t>(bytes));
  return out;
}

}  // namespace

TEST(SixRow, InterpolateAndRoughness) {
  EXPECT_EQ(RavESixRowInterpolate(0, 1000, 2000, 3000, 4000, 5000), 2500);
  EXPECT_EQ(RavESixRowInterpolate(0, 0, 0, 4000, 4000, 4000), 1998);
  for (int64_t v : {0, 7, 4095, 65535}) EXPECT_EQ(RavESixRowInterpolate(v, v, v, v, v, v), v);
  EXPECT_FALSE(RavESixRowIsRough(0, 256, 512, 512, 256, 0));
  EXPECT_TRUE(RavESixRowIsRough(0, 0, 0, 0, 0, 513));
  EXPECT_TRUE(RavESixRowIsRough(0, 300, 600, 600, 600, 600));  // a - c
  EXPECT_FALSE(RavESixRowIsRough(0, 200, 400, 600, 800, 1000));
}

// Layout 2 -> 45 degrees -> 48-bit -> S grid: every real site is its source
// sample again; in-between positions of a flat image stay flat.
TEST(S452S, RoundTripKeepsEverySite) {
  const TestImage img = TestImage::Make(14, 9, 1, [](int32_t x, int32_t y, int32_t) { return 100 + 7 * x + 131 * y; });
  LayoutChain chain(img, RAVE_PIXEL_RGB48, 6, RavTestRecordStage::Replicate48());
  RavZRect image;
  chain.s45->GetImageRect(&image);
  EXPECT_EQ(image, RavZRect(0, 0, 14, 18));
  EXPECT_EQ(chain.s45->GetPixelFormat(), RAVE_PIXEL_RGB48);
  const TestImage out = Pull(*chain.s45, 3);
  int32_t real = 0;
  for (int32_t y = 0; y < 18; ++y)
    for (int32_t x = 0; x < 14; ++x) {
      if ((x + y) % 2 != 0) continue;
      ++real;
      for (int32_t c = 0; c < 3; ++c) ASSERT_EQ(out.at(x, y, c), img.at(x, y / 2)) << x << "," << y;
    }
  EXPECT_EQ(real, 14 * 9);

  const TestImage flat(10, 8, 1, 2345);
  LayoutChain f(flat, RAVE_PIXEL_RGB48, 6, RavTestRecordStage::Replicate48());
  const TestImage fo = Pull(*f.s45, 3);
  for (uint16_t v : fo.v) ASSERT_EQ(v, 2345);
  // A sub-rectangle gives the same pixels.
  const RavZRect part(3, 5, 9, 11);
  const TestImage sub = Pull(*chain.s45, 3, &part);
  for (int32_t y = 0; y < part.Height(); ++y)
    for (int32_t x = 0; x < part.Width(); ++x) ASSERT_EQ(sub.at(x, y, 1), out.at(x + 3, y + 5, 1)) << x << "," << y;
}

// The region handed to the source during a pass: the request's corners on
// the 45-degree grid, grown by 5.
TEST(S452S, RegionHandedToTheSource) {
  const TestImage img = TestImage::Make(14, 9, 1, [](int32_t x, int32_t y, int32_t) { return 100 + 7 * x + 131 * y; });
  LayoutChain chain(img, RAVE_PIXEL_RGB48, 6, RavTestRecordStage::Replicate48());
  const RavZRect request(3, 5, 9, 11);
  ASSERT_EQ(chain.s45->OpenSequentialRead(&request, nullptr), 0);
  ASSERT_EQ(chain.s45->PrepareRegion(0, 0), 0);
  RavERegion given;
  ASSERT_EQ(chain.rec->GetValidRegionCopy(&given), 0);
  RavERegion rect;
  rect.SetRect(request);
  std::vector<_RAVZVECTOR2> pts;
  for (int32_t i = 0; i < rect.GetCount(); ++i) {
    const RavZVector2 p = rect.GetPoint(i);
    _RAVZVECTOR2 q{};
    ASSERT_EQ(chain.s45->MapPointBackward(&q, _RAVZVECTOR2{p.x, p.y}, false), 0);
    pts.push_back(q);
  }
  RavERegion mapped, grown;
  ASSERT_EQ(mapped.SetPoints(pts.data(), static_cast<int32_t>(pts.size())), 0);
  ASSERT_EQ(mapped.Inflate(&grown, 5, 5), 0);
  ASSERT_EQ(given.GetCount(), grown.GetCount());
  for (int32_t i = 0; i < given.GetCount(); ++i) {
    EXPECT_DOUBLE_EQ(given.GetPoint(i).x, grown.GetPoint(i).x);
    EXPECT_DOUBLE_EQ(given.GetPoint(i).y, grown.GetPoint(i).y);
  }
  EXPECT_EQ(chain.s45->CloseSequentialRead(), 0);
}

// Records: real sites copy with the direction turned and the
// classification cleared; weight 0 on S/R records reports 4010.
TEST(S452S, RecordsAndWeightZero) {
  const TestImage img = TestImage::Make(12, 8, 1, [](int32_t x, int32_t y, int32_t) { return 1000 + 10 * x + 3 * y; });
  for (int32_t m : {0, 128}) {
    LayoutChain chain(img, kRavEPixelFormatKX1xSR, 18,
                      SRRecords([](uint16_t) -> uint16_t { return 0; }, [](uint16_t) -> uint16_t { return 256; }));
    chain.s45->SetLevel(m);
    EXPECT_EQ(chain.s45->GetPixelFormat(), m == 0 ? kRavEPixelFormatKX1x : kRavEPixelFormatKX1xSR);
    const int32_t bytes = m == 0 ? 14 : 18;
    EXPECT_EQ(chain.s45->GetBytesPerPixel(), bytes);
    const std::vector<Rec> out = PullRecs(*chain.s45, bytes);
    ASSERT_EQ(out.size(), 12u * 16);
    for (int32_t y = 0; y < 16; ++y)
      for (int32_t x = 0; x < 12; ++x) {
        const Rec& r = out[static_cast<size_t>(y) * 12 + x];
        ASSERT_EQ(r.b[8], 130);
        ASSERT_EQ(r.b[9], 131);
        ASSERT_EQ(r.b[10], 0);
        if ((x + y) % 2 == 0) {
          ASSERT_EQ(r.get(2), img.at(x, y / 2));
        }
        if (m > 0) {
          ASSERT_EQ(r.get(14), 256);
          ASSERT_EQ(r.get(16), 0);
        }
      }
  }
}

// W = 0 copies (never smoothed); W = 256 keeps its whole record and takes
// the trimmed mean of its neighbourhood.
TEST(S452S, WeightsSelectCopyOrTrimmedMean) {
  // A bright site among smooth ones: W = 256 at the bright value 9000.
  TestImage img = TestImage::Make(12, 8, 1, [](int32_t x, int32_t y, int32_t) { return 1000 + 20 * x + 5 * y; });
  img.at(6, 4) = 9000;
  LayoutChain chain(img, kRavEPixelFormatKX1xSR, 18,
                    SRRecords([](uint16_t s) -> uint16_t { return s == 9000 ? 256 : 0; },
                              [](uint16_t s) -> uint16_t { return s == 9000 ? 300 : 256; }));
  const std::vector<Rec> out = PullRecs(*chain.s45, 18);
  // The real S-grid site of (6, 4) is (6, 8) or (6, 9): the one with x + y even.
  const int32_t y = 8;
  const Rec& r = out[static_cast<size_t>(y) * 12 + 6];
  EXPECT_EQ(r.get(16), 256);
  EXPECT_EQ(r.get(14), 300);
  EXPECT_EQ(r.b[8], 131);     // not rotated
  EXPECT_EQ(r.b[10], 77);     // classification kept
  EXPECT_LT(r.get(2), 2000);  // the outlier is trimmed away
  EXPECT_GT(r.get(2), 1000);
  // Its neighbours with W = 0 are plain copies.
  const Rec& n = out[static_cast<size_t>(y) * 12 + 4];
  EXPECT_EQ(n.get(2), img.at(4, 4));
  EXPECT_EQ(n.get(16), 0);
}

// A stage in between that enlarged the 45-degree image more than 2x
// leaves no S grid, and the open fails as without a 45-degree stage.
TEST(S452S, EnlargedOrMissingUpstreamFails) {
  struct Wide : RavTestRecordStage {
    using RavTestRecordStage::RavTestRecordStage;
    void GetImageRect(RavZRect* out) override {
      RavEImageServerFilter::GetImageRect(out);
      out->right = out->left + 3 * out->Width();
    }
  };
  const TestImage img(10, 8, 1, 500);
  ImageSource src(img, RAVE_PIXEL_BAYER);
  src->SetCfaLayout(2);
  Held<RavEISFilterH2S45> h2s;
  ASSERT_EQ(h2s->SetSource(src.container), 0);
  RavZObjContainer<RavEImageServer> wide(new Wide(RAVE_PIXEL_RGB48, 6, RavTestRecordStage::Replicate48()));
  ASSERT_EQ(static_cast<RavEImageServerFilter*>(wide.GetObject())->SetSource(h2s.container), 0);
  Held<RavEISFilterS452S> s45;
  ASSERT_EQ(s45->SetSource(wide), 0);
  RavZRect image;
  s45->GetImageRect(&image);
  EXPECT_TRUE(image.IsEmpty());
  const RavZRect any(0, 0, 4, 4);
  EXPECT_EQ(s45->OpenSequentialRead(&any, nullptr), -1);

  // Without a 45-degree stage upstream.
  ImageSource rgb(TestImage(6, 6, 3, 9), RAVE_PIXEL_RGB48);
  Held<RavEISFilterS452S> alone;
  ASSERT_EQ(alone->SetSource(rgb.container), 0);
  EXPECT_EQ(alone->OpenSequentialRead(&any, nullptr), -1);
  EXPECT_EQ(alone->GetBayerPattern(), -1);
  ImageSource bayer(TestImage(6, 6, 1), RAVE_PIXEL_BAYER);
  EXPECT_EQ(alone->SetSource(bayer.container), -1);
}

// The second pass clamps Q into its neighbours' range; Q = 256 stays.
TEST(S452SSecond, ClampsRatioToNeighbours) {
  RecordSource s(9, 9, [](int32_t x, int32_t y, Rec& r) {
    r.set(0, 100);
    r.set(14, 256);
    if (x == 4 && y == 4) r.set(14, 1000);
    if (x == 3 && y == 3) r.set(14, 400);  // a diagonal neighbour of (4, 4)
    if (x == 4 && y == 2) r.set(14, 50);   // (x, y - 2) of (4, 4)
  });
  Held<RavEISFilterS452SSecond> st;
  ASSERT_EQ(st->SetSource(s.holder->container), 0);
  const std::vector<Rec> out = PullRecs(*st, 18);
  EXPECT_EQ(out[4 * 9 + 4].get(14), 400);  // range [50, 400]
  EXPECT_EQ(out[3 * 9 + 3].get(14), 400);  // range [50, 1000]
  EXPECT_EQ(out[2 * 9 + 4].get(14), 256);  // range [256, 1000]: neighbours of 256 set the floor
  for (size_t i = 0; i < out.size(); ++i) {
    if (s.recs[i].get(14) == 256) {
      ASSERT_EQ(out[i].get(14), 256) << i;
    }
  }
  ImageSource rgb(TestImage(6, 6, 3), RAVE_PIXEL_RGB48);
  EXPECT_EQ(st->SetSource(rgb.container), -1);
}

// The back end: w = Q (n + 1) 256 / (S + Q) against the diagonal ratios,
// blended by the edge measure; 64-bit and clamped to 16 bits.
TEST(S452SBackEnd, RatioCorrection) {
  auto make = [](uint16_t value, uint16_t q, uint16_t diag, uint8_t dir8) {
    return RecordSource(5, 5, [=](int32_t x, int32_t y, Rec& r) {
      for (int32_t c = 0; c < 3; ++c) r.set(2 * c, value);
      r.b[8] = dir8;
      r.b[9] = 128;
      r.set(14, 256);
      if (x == 2 && y == 2) r.set(14, q);
      if ((x == 1 || x == 3) && (y == 1 || y == 3)) r.set(14, diag);
    });
  };
  struct Case {
    uint16_t value, q, diag;
    uint8_t dir8;
    int32_t m;
    uint16_t expected;
  };
  const Case cases[] = {
      // e = 128 - 0 = |0 - 128| = 128, g = min(256, 128 m / 128) = 128 (m 128);
      // n = 4, S = 4 x 512, w = 512 x 5 x 256 / (2048 + 512) = 256: unchanged.
      {1000, 512, 512, 0, 128, 1000},
      // S = 4 x 256 counts nothing (all 256): n = 0, unchanged.
      {1000, 512, 256, 0, 128, 1000},
      // e = 0: unchanged.
      {1000, 512, 300, 128, 128, 1000},
      // m = 0: a copy.
      {1000, 512, 300, 0, 0, 1000},
      // w = 2000 x 5 x 256 / (400 + 2000) = 1066; g = 256:
      // (1000 x 1066 / 256) = 4164.
      {1000, 2000, 100, 0, 256, 4164},
      // Large values clamp at 65535 instead of wrapping.
      {60000, 60000, 1, 0, 256, 65535},
  };
  for (const Case& c : cases) {
    RecordSource s = make(c.value, c.q, c.diag, c.dir8);
    Held<RavEISFilterS452SBackEnd> st;
    st->SetLevel(c.m);
    ASSERT_EQ(st->SetSource(s.holder->container), 0);
    EXPECT_EQ(st->GetPixelFormat(), kRavEPixelFormatKX1x);
    const std::vector<Rec> out = PullRecs(*st, 14);
    EXPECT_EQ(out[2 * 5 + 2].get(0), c.expected) << c.value << " " << c.q << " " << c.diag;
    EXPECT_EQ(out[0].get(0), c.value);
  }
}
