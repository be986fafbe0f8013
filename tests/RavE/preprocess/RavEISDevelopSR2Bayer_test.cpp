#include <gtest/gtest.h>

#include "RavE/preprocess/RavEISDevelopSR2Bayer.h"
#include "RavE/preprocess/RavESRMeasurement.h"
#include "preprocess_test_support.h"

namespace {

// A dual-pixel image of 8 x 8 photosites: S 100, R 10 everywhere (far
// below the knee), the third sample 7, with the photosites a case sets.
struct SRImage {
  TestImage img{8, 8, 3};
  SRImage() {
    for (int32_t y = 0; y < 8; ++y)
      for (int32_t x = 0; x < 8; ++x) Set(x, y, 100, 10);
  }
  void Set(int32_t x, int32_t y, uint16_t s, uint16_t r) {
    img.at(x, y, 0) = s;
    img.at(x, y, 1) = r;
    img.at(x, y, 2) = 7;
  }
};

// The S/R stage over an image whose S saturates at 4000 (knee 3500).
struct SRStage {
  SRStage(const TestImage& img, int32_t format, int32_t bayer = 0, uint16_t thr = 4000)
      : src(img, RAVE_PIXEL_BAYER_SR, bayer, thr) {
    src->SetWhite(thr, thr, thr, 65535);
    EXPECT_EQ(stage->SetOutputFormat(format), 0);
  }
  int16_t Link() { return stage->SetSource(src.container); }
  TestImage Run() {
    EXPECT_EQ(Link(), 0);
    return Pull(*stage, stage->GetOutputChannels());
  }
  ImageSource src;
  struct Stage : RavEISDevelopSR2Bayer {
    int32_t GetOutputChannels() { return GetPixelFormat() == RAVE_PIXEL_BAYER_SR ? 3 : 1; }
  };
  Held<Stage> stage;
};

// A scan stage that passes its source on and answers a fixed measurement
// (once, or on every pass).
class FakeScan : public RavEImageServerFilter, public RavESRMeasurement {
 public:
  int32_t GetClassID() override { return 3830; }
  int16_t GetSRRatio(double* red, double* blue, double* ratio) override {
    if (!measured) return -1;
    *red = values[0], *blue = values[1], *ratio = values[2];
    if (once) measured = false;
    return 0;
  }
  int16_t GetMeasuredLevels(uint16_t out[4]) override {
    std::copy(levels, levels + 4, out);
    return 0;
  }
  bool measured = true;
  bool once = false;
  double values[3] = {1.0, 1.0, 8.0};
  uint16_t levels[4] = {2000, 2000, 2000, 65535};
};

}  // namespace

TEST(DevelopSR2Bayer, DefaultsAndSetters) {
  RavEISDevelopSR2Bayer s;
  const auto& r = s.GetSRRatioRecord();
  EXPECT_EQ(r.gR, 4225u);
  EXPECT_EQ(r.gGr, 4096u);
  EXPECT_EQ(r.gGb, 4096u);
  EXPECT_EQ(r.gB, 3626u);
  EXPECT_EQ(r.levels[0], 5475);
  EXPECT_EQ(r.levels[2], 5475);
  EXPECT_EQ(r.levels[3], 65535);
  EXPECT_EQ(s.GetPixelFormat(), 17);
  EXPECT_EQ(s.GetBytesPerPixel(), 2);

  EXPECT_EQ(s.SetOutputFormat(48), -1);
  EXPECT_EQ(s.GetPixelFormat(), 17);
  EXPECT_EQ(s.SetOutputFormat(47), 0);
  EXPECT_EQ(s.GetBytesPerPixel(), 6);

  // A zero or negative gain keeps the previous ones.
  EXPECT_EQ(s.SetGains(2.0, 1.0, 0.5), 0);
  EXPECT_EQ(s.SetGains(1.0, 0.0, 1.0), -1);
  EXPECT_EQ(s.SetGains(-1.0, 1.0, 1.0), -1);
  double g[3];
  s.GetGains(&g[0], &g[1], &g[2]);
  EXPECT_EQ(g[0], 2.0);
  EXPECT_EQ(g[1], 1.0);
  EXPECT_EQ(g[2], 0.5);

  // Levels starting with 0 are ignored, the ratio gains are set anyway.
  const uint16_t none[4] = {0, 9, 9, 9};
  EXPECT_EQ(s.SetSRRatio(1.0, 1.0, 8.0, none), 0);
  EXPECT_EQ(r.levels[1], 5475);
  EXPECT_EQ(r.gR, 2048u);
  EXPECT_EQ(r.gB, 2048u);
  const uint16_t some[4] = {100, 200, 300, 400};
  EXPECT_EQ(s.SetSRRatio(-1, -1, -1, some), 0);
  EXPECT_EQ(r.levels[2], 300);
  EXPECT_EQ(r.gR, 4225u);

  // The refused sources.
  ImageSource bayer(TestImage(4, 4, 1), RAVE_PIXEL_BAYER);
  EXPECT_EQ(s.SetSource(bayer.container), -1);
}

TEST(DevelopSR2Bayer, CalcGainsHalvesToTheTotal) {
  double r = 0, g = 0, b = 0;
  EXPECT_EQ(RavEISDevelopSR2Bayer::CalcGains(nullptr, &r, &g, &b, 0.1, 1.0, 0.2), 0);
  EXPECT_EQ(r, 0.25);
  EXPECT_EQ(g, 1.0);
  EXPECT_EQ(b, 0.5);
  // A negative total ends with gain 0 (no endless halving), which SetGains
  // refuses; a zero total ends in the same place (or on the last gain
  // whose product underflows to 0).
  EXPECT_EQ(RavEISDevelopSR2Bayer::CalcGains(nullptr, &r, &g, &b, -1.0, 0.0, 1.0), 0);
  EXPECT_EQ(r, 0.0);
  EXPECT_LT(g, 1e-300);
  RavEISDevelopSR2Bayer s;
  EXPECT_EQ(s.SetGains(r, 1, 1), -1);
  // From the source's levels.
  SRImage im;
  ImageSource src(im.img, RAVE_PIXEL_BAYER_SR, 0, 65535);
  src->SetWhite(1000, 30000, 65535, 0);
  EXPECT_EQ(RavEISDevelopSR2Bayer::CalcGains(src.source, &r, &g, &b, 0.3, 0.3, 0.3), 0);
  EXPECT_EQ(r, 0.25);
  EXPECT_EQ(g, 0.5);
  EXPECT_EQ(b, 1.0);
}

// One photosite per case at (4, 4) red, (5, 4) green on a red row, (4, 5)
// green on a blue row or (5, 5) blue (pattern code 0); the neighbour up-left
// (two steps for red and blue, one for green) holds Rn.
TEST(DevelopSR2Bayer, PhotositeCases) {
  struct Case {
    const char* name;
    int32_t x, y;
    uint16_t s, r, rn;
    bool exr;
    double redGain;
    uint16_t v, q, w;
  };
  const Case cases[] = {
      {"red saturated", 4, 4, 4000, 1000, 1000, false, 1.0, 16503, 256, 256},
      {"red above thr", 4, 4, 65535, 1000, 1000, false, 1.0, 16503, 256, 256},
      {"red at the knee", 4, 4, 3500, 1000, 1000, false, 1.0, 3500, 1173, 0},
      {"red, EXR below the knee", 4, 4, 1000, 1000, 1000, true, 1.0, 8751, 0, 128},
      {"green on a red row", 5, 4, 4000, 1000, 2000, false, 1.0, 24000, 256, 256},
      {"green on a blue row", 4, 5, 4000, 1000, 2000, false, 1.0, 24000, 256, 256},
      {"blue saturated", 5, 5, 4000, 1000, 2000, false, 1.0, 17705, 256, 256},
      {"red output gain 0.5", 4, 4, 4000, 1000, 1000, false, 0.5, 8251, 256, 256},
      {"ratio clamps at 65535", 4, 4, 0, 65535, 65535, false, 1.0, 0, 65535, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SRImage im;
    im.Set(c.x, c.y, c.s, c.r);
    const int32_t back = (c.x + c.y) % 2 ? 1 : 2;
    im.Set(c.x - back, c.y - back, 100, c.rn);
    for (int32_t format : {17, 47}) {
      SRStage st(im.img, format);
      st.stage->SetEXRMode(c.exr);
      ASSERT_EQ(st.stage->SetGains(c.redGain, 1.0, 1.0), 0);
      const TestImage out = st.Run();
      EXPECT_EQ(out.at(c.x, c.y, 0), c.v) << format;
      if (format == 47) {
        if (c.q) {
          EXPECT_EQ(out.at(c.x, c.y, 1), c.q);
        }
        EXPECT_EQ(out.at(c.x, c.y, 2), c.w);
      }
      // Photosites far below the knee pass as S (not in EXR mode).
      if (!c.exr) {
        EXPECT_EQ(out.at(1, 6, 0), 100);
      }
    }
  }
}

// On the ramp the weight rises from 0 to 256 over the last eighth below thr;
// the value stays between S and the R estimate.
TEST(DevelopSR2Bayer, RampBlendsTowardsR) {
  uint16_t previous = 0;
  for (uint16_t s : {3510, 3600, 3750, 3900, 3999}) {
    SRImage im;
    im.Set(4, 4, s, 2000);
    im.Set(2, 2, 100, 2000);  // R estimate (2000 * 4225) >> 8 = 33007
    SRStage st(im.img, 47);
    const TestImage out = st.Run();
    const uint16_t v = out.at(4, 4, 0), w = out.at(4, 4, 2);
    EXPECT_GT(w, 0);
    EXPECT_LT(w, 256);
    EXPECT_NEAR(w, (s - 3500) * 256.0 / 500, 1.0) << s;
    EXPECT_GT(v, s);
    EXPECT_LT(v, 33007);
    EXPECT_GT(v, previous);
    previous = v;
  }
}

TEST(DevelopSR2Bayer, LevelBelowEightNeverEntersTheRamp) {
  SRImage im;
  im.Set(4, 4, 6, 1000);  // below thr 7: S
  im.Set(6, 4, 7, 1000);  // at thr: the R estimate
  im.Set(4, 2, 100, 1000);
  SRStage st(im.img, 47, 0, 7);
  const TestImage out = st.Run();
  EXPECT_EQ(out.at(4, 4, 0), 6);
  EXPECT_EQ(out.at(4, 4, 2), 0);
  EXPECT_EQ(out.at(6, 4, 0), 16503);
  EXPECT_EQ(out.at(6, 4, 2), 256);
}

// Odd widths write the trailing even pixel; a one-pixel request too.
TEST(DevelopSR2Bayer, OddCountsAndOneColumn) {
  SRImage im;
  for (int32_t y = 0; y < 8; ++y)
    for (int32_t x = 0; x < 8; ++x) im.Set(x, y, static_cast<uint16_t>(4000 + x), 1000);
  SRStage st(im.img, 17);
  ASSERT_EQ(st.Link(), 0);
  const RavZRect odd(1, 3, 6, 5);  // 5 columns from an odd one
  const TestImage a = Pull(*st.stage, 1, &odd);
  const TestImage full = Pull(*st.stage, 1);
  for (int32_t y = 0; y < 2; ++y)
    for (int32_t x = 0; x < 5; ++x) EXPECT_EQ(a.at(x, y), full.at(x + 1, y + 3)) << x << "," << y;
  const RavZRect one(5, 5, 6, 6);
  EXPECT_EQ(Pull(*st.stage, 1, &one).at(0, 0), full.at(5, 5));
}

// Large ratio gains are computed in 64 bits, so highlights on the
// ramp and saturated ones stay at the channel limit instead of wrapping.
TEST(DevelopSR2Bayer, LargeRatioStaysBright) {
  SRImage im;
  im.Set(4, 4, 3999, 42108);  // on the ramp
  im.Set(2, 2, 100, 42108);
  im.Set(6, 6, 4000, 65535);  // saturated
  SRStage st(im.img, 47);
  ASSERT_EQ(st.stage->SetSRRatio(1.0, 1.0, 100.0, nullptr), 0);
  RavZChannelInfo info;
  st.stage->GetChannelInfo(&info);
  EXPECT_EQ(info.ch[2], 65535);
  const TestImage out = st.Run();
  EXPECT_EQ(out.at(4, 4, 0), 65535);
  EXPECT_EQ(out.at(6, 6, 0), 65535);
}

// Pattern codes without a Bayer phase give every pixel its S, with
// ratio 256 and weight 0.
TEST(DevelopSR2Bayer, NonBayerCodesPassS) {
  SRImage im;
  im.Set(3, 3, 4000, 1000);
  for (int32_t code : {4, 7, 8, 11, 12, -1}) {
    SCOPED_TRACE(code);
    SRStage st(im.img, 47, code);
    const TestImage out = st.Run();
    for (int32_t y = 0; y < 8; ++y)
      for (int32_t x = 0; x < 8; ++x) {
        ASSERT_EQ(out.at(x, y, 0), im.img.at(x, y, 0));
        ASSERT_EQ(out.at(x, y, 1), 256);
        ASSERT_EQ(out.at(x, y, 2), 0);
      }
  }
}

TEST(DevelopSR2Bayer, ChannelLevelsAndKey) {
  SRImage im;
  SRStage st(im.img, 17);
  ASSERT_EQ(st.Link(), 0);
  ASSERT_EQ(st.stage->SetGains(1.0, 0.5, 2.0), 0);
  RavZChannelInfo info;
  st.stage->GetChannelInfo(&info);
  EXPECT_EQ(info.ch[0], 65535);  // (5475 * 3626) >> 8 = 77548, x 2
  EXPECT_EQ(info.ch[1], ((5475 * 4096) >> 8) / 2);
  EXPECT_EQ(info.ch[2], 65535);
  EXPECT_EQ(info.ch[3], 65535);

  auto keyOf = [&](auto change) {
    SRStage s2(im.img, 17);
    EXPECT_EQ(s2.Link(), 0);
    change(*s2.stage);
    RavZCacheManKey key;
    RavZCacheManKey region;
    region.AddInt32(1);
    RavZRect r(10, 10, 20, 20);
    EXPECT_EQ(s2.stage->GetCacheManKey(&key, &region, &r), 0);
    EXPECT_EQ(r, RavZRect(8, 8, 22, 22));
    return key;
  };
  const RavZCacheManKey base = keyOf([](RavEISDevelopSR2Bayer&) {});
  EXPECT_TRUE(keyOf([](RavEISDevelopSR2Bayer&) {}).IsEqual(base));
  EXPECT_FALSE(keyOf([](RavEISDevelopSR2Bayer& s) { s.SetEXRMode(true); }).IsEqual(base));
  EXPECT_FALSE(keyOf([](RavEISDevelopSR2Bayer& s) { s.SetEXRWeight(64); }).IsEqual(base));
  EXPECT_FALSE(keyOf([](RavEISDevelopSR2Bayer& s) { s.SetGains(1, 1, 0.5); }).IsEqual(base));
  // Neither the output format nor the ratio gains enter the key.
  EXPECT_TRUE(keyOf([](RavEISDevelopSR2Bayer& s) { s.SetOutputFormat(47); }).IsEqual(base));
  EXPECT_TRUE(keyOf([](RavEISDevelopSR2Bayer& s) { s.SetSRRatio(1, 1, 4, nullptr); }).IsEqual(base));
}

// A scan stage's measurement replaces the ratio gains and the levels on
// the first line; the next pass starts from the source's levels again.
TEST(DevelopSR2Bayer, ScanMeasurementOnTheFirstLine) {
  SRImage im;
  im.Set(4, 4, 2000, 1000);
  im.Set(2, 2, 100, 1000);
  ImageSource src(im.img, RAVE_PIXEL_BAYER_SR, 0, 4000);
  src->SetWhite(4000, 4000, 4000, 65535);
  Held<FakeScan> scan;
  scan->once = true;
  ASSERT_EQ(scan->SetSource(src.container), 0);
  Held<RavEISDevelopSR2Bayer> st;
  ASSERT_EQ(st->SetSource(scan.container), 0);
  ASSERT_EQ(st->SetOutputFormat(47), 0);
  TestImage out = Pull(*st, 3);
  EXPECT_EQ(st->GetSRRatioRecord().gR, 2048u);
  EXPECT_EQ(st->GetSRRatioRecord().gGb, 2048u);
  // S 2000 is saturated at the measured level 2000: (1000 x 2048) >> 8 = 8000.
  EXPECT_EQ(out.at(4, 4, 0), 8000);
  uint32_t thr[4], limit[4];
  st->GetPassLevels(thr, limit);
  EXPECT_EQ(thr[2], 2000u);
  // No measurement on the second pass: the source's levels (the gains
  // stay as the last measurement left them).
  out = Pull(*st, 3);
  st->GetPassLevels(thr, limit);
  EXPECT_EQ(thr[2], 4000u);
  EXPECT_EQ(out.at(4, 4, 0), 2000);

  // Measured values that are not all positive keep the ratio gains.
  Held<FakeScan> bad;
  bad->values[1] = 0.0;
  ASSERT_EQ(bad->SetSource(src.container), 0);
  Held<RavEISDevelopSR2Bayer> st2;
  ASSERT_EQ(st2->SetSource(bad.container), 0);
  Pull(*st2, 1);
  EXPECT_EQ(st2->GetSRRatioRecord().gR, 4225u);
  st2->GetPassLevels(thr, limit);
  EXPECT_EQ(thr[0], 2000u);
}
