// The fast development chain: its parameter block, its own pixel steps and
// the chain built from the block.
#include "fastdevelop/RavFDevelop.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "support/RavTestFastChain.h"
#include "support/RavTestInputTables.h"

namespace {

using Names = std::vector<std::string>;

// A mosaic of w x h sites (red at even row and column, blue at odd row and
// column) from a colour function giving (blue, green, red) per position.
template <class F>
RavTestFastImage DevMosaic(int32_t w, int32_t h, F colour) {
  RavTestFastImage img(w, h, 48);
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x) {
      const std::array<uint16_t, 3> c = colour(x, y);
      const int32_t own = (y % 2 == 0 && x % 2 == 0) ? 2 : (y % 2 == 1 && x % 2 == 1) ? 0 : 1;
      for (int ch = 0; ch < 3; ++ch) img.Row16(y)[x * 3 + ch] = c[own];
    }
  return img;
}
RavTestFastImage DevGrey(int32_t w, int32_t h, uint16_t v) {
  return DevMosaic(w, h, [v](int32_t, int32_t) { return std::array<uint16_t, 3>{v, v, v}; });
}

// A block for a plain chain: linear input 0..4087, no sharpening, no noise
// stages, identity colour matrix, gamma 1.
RavFDevelopParam DevPlain() {
  RavFDevelopParam p;
  for (int c = 0; c < 3; ++c) {
    p.whiteLevel[c] = 4087;
    p.gamma[c] = 1.0;
  }
  p.preSharpLevel = 0;
  p.demosaicParam[kRavFDemosaicNRMethod] = 0;
  p.colorMatrixCount = 1;
  p.colorMatrix[0].SetIdentity();
  return p;
}

struct DevRun {
  int16_t status = 0;
  std::vector<uint8_t> out8;
  std::vector<uint16_t> out16;
};

// Opens a chain over img with p and pulls every output line (8-bit or
// 16-bit); the output descriptor is img's divided by the block's L.
DevRun DevDevelop(RavFDevelop& chain, RavTestFastImage& img, const RavFDevelopParam& p, bool sixteen = false) {
  DevRun r;
  _RAVFIMAGEINFO info = img.info;
  info.width /= p.shrink > 0 ? p.shrink : 1;
  info.height /= p.shrink > 0 ? p.shrink : 1;
  img.next = 0;
  chain.Init(nullptr);
  if ((r.status = chain.OpenEx(&info, nullptr, &RavTestFastImage::Read, &p, nullptr, nullptr)) != 0) return r;
  const size_t n = static_cast<size_t>(info.width) * 4;
  for (int32_t y = 0; y < info.height && r.status == 0; ++y) {
    if (sixteen) {
      r.out16.resize(n * static_cast<size_t>(y + 1));
      r.status = chain.GetLine16(&img, r.out16.data() + n * static_cast<size_t>(y));
    } else {
      r.out8.resize(n * static_cast<size_t>(y + 1));
      r.status = chain.GetLine(&img, r.out8.data() + n * static_cast<size_t>(y));
    }
  }
  return r;
}

// A Refine stage that fails to open, counting the Refine stages deleted.
int g_refineDeleted = 0;
struct DevFailingRefine : RavFDevelopRefine {
  bool fail = false;
  ~DevFailingRefine() override { ++g_refineDeleted; }
  int16_t Open(const _RAVFIMAGEINFO* in, _RAVFIMAGEINFO* out, RavFGetLineFunc source, const void* param) override {
    return fail ? -7 : RavFDevelopRefine::Open(in, out, source, param);
  }
};
struct DevRefineChain : RavFDevelop {
  int32_t failAt = -1;
  RavFDevelopRefine* NewRefine(int32_t k) override {
    auto* r = new DevFailingRefine;
    r->fail = k == failAt;
    return r;
  }
};

}  // namespace

TEST(RavFDevelopParam, DefaultsAndDeepCopies) {
  RavFDevelop chain;
  int32_t info[2];
  ASSERT_EQ(chain.Init(info), 0);
  EXPECT_EQ(info[0], 1);
  EXPECT_EQ(info[1], static_cast<int32_t>(sizeof(RavFDevelopParam)));
  auto p = std::make_unique<RavFDevelopParam>();
  p->preSharpLevel = 7;
  ASSERT_EQ(chain.GetDefaultParam(p.get()), 0);
  EXPECT_EQ(p->preSharpLevel, 30);
  EXPECT_EQ(p->whiteLevel[2], 65535);
  EXPECT_EQ(p->tmc.mode, 3);
  EXPECT_EQ(p->shading.centreX, -100000.0);
  EXPECT_EQ(p->demosaicParam[kRavFDemosaicThreshold], 100);
  EXPECT_EQ(p->demosaicParam[kRavFDemosaicKX0DirThreshold], 200);
  EXPECT_EQ(p->demosaicParam[kRavFDemosaicNRMethod], 3);
  EXPECT_EQ(p->detailParam[kRavFDetailSharpWindow], 9);
  EXPECT_EQ(p->detailParam[kRavFDetailLuminance], 1);
  EXPECT_EQ(p->detailParam[kRavFDetailNoiseCut + 1], 30);
  EXPECT_EQ(p->gamma[1], 1.8);
  EXPECT_TRUE(p->highlightCompress);
  EXPECT_EQ(p->inputCurve.m_fullScale, 65535.0);
  EXPECT_EQ(p->shrink, 1);

  // The curves and the defect list are copied, not shared.
  const _RAVZVECTOR2 pts[2] = {{0, 0}, {1, 1}};
  p->inputCurve.GetCurve(1).SetPoints(pts, 2, false);
  ASSERT_EQ(p->defects.Init(10, 10, 4), 0);
  p->defects.Add(3, 4);
  p->defects.Sort();
  auto q = std::make_unique<RavFDevelopParam>();
  *q = *p;
  p->inputCurve.GetCurve(1).Clear();
  p->defects.Clear();
  EXPECT_EQ(q->inputCurve.GetCurve(1).GetCount(), 2);
  EXPECT_TRUE(q->defects.IsDefect(3, 4));
}

TEST(RavFDevelopSteps, PointFormInputTables) {
  auto chain = std::make_unique<RavFDevelop>();
  RavTestFastImage img = DevGrey(8, 8, 100);
  RavFDevelopParam p = DevPlain();
  p.demosaicMethod = 3;
  for (int c = 0; c < 3; ++c) {
    p.blackLevel[c] = 256;
    p.whiteLevel[c] = 4352;
    p.clipLevel[c] = 65535;
  }
  ASSERT_EQ(DevDevelop(*chain, img, p).status, 0);
  const uint16_t* t = chain->GetInputTable(1);
  EXPECT_EQ(t[255], 0);
  EXPECT_EQ(t[256], 0);
  EXPECT_EQ(t[2304], 2043);
  EXPECT_EQ(t[4352], 4087);
  EXPECT_EQ(t[8448], 8173);  // continued past white; the cap is table[65535]
  // Saturation levels of 0 cap at 4087; positive levels cap at the smallest
  // table value at those raw levels.
  for (int c = 0; c < 3; ++c) p.clipLevel[c] = 0;
  ASSERT_EQ(DevDevelop(*chain, img, p).status, 0);
  EXPECT_EQ(chain->GetInputTable(0)[8448], 4087);
  p.clipLevel[0] = 3000;
  p.clipLevel[1] = 3200;
  p.clipLevel[2] = 3100;
  ASSERT_EQ(DevDevelop(*chain, img, p).status, 0);
  EXPECT_EQ(chain->GetInputTable(2)[65535], 2737);  // (3000 - 256) x 4087 / 4096
  EXPECT_EQ(chain->GetInputTable(2)[2000], 1740);

  // Points in 1/4087 of the white level; the last segment continues.
  p.clipLevel[0] = p.clipLevel[1] = p.clipLevel[2] = 0;
  p.levelPointCount = 2;
  for (int c = 0; c < 3; ++c) {
    p.blackLevel[c] = 0;
    p.whiteLevel[c] = 4087;
    const int32_t pts[4] = {1000, 2000, 2000, 3000};
    std::copy(pts, pts + 4, p.levelPoints[c]);
  }
  ASSERT_EQ(DevDevelop(*chain, img, p).status, 0);
  EXPECT_EQ(chain->GetInputTable(0)[500], 1000);
  EXPECT_EQ(chain->GetInputTable(0)[1500], 2500);
  EXPECT_EQ(chain->GetInputTable(0)[3087], 4087);
}

TEST(RavFDevelopSteps, InputTablesSurviveValuesFromBrokenFiles) {
  auto chain = std::make_unique<RavFDevelop>();
  RavTestFastImage img = DevGrey(8, 8, 100);
  RavFDevelopParam p = DevPlain();
  p.demosaicMethod = 3;
  // A white of 0 (a family that leaves it unset), one at the black or
  // below it: no range between them (the tables would turn every sample
  // white, or step at the black), so the chain refuses them, in any one
  // channel.
  const struct {
    const char* name;
    int32_t black, white;
  } noRange[] = {{"white 0", 0, 0}, {"white at the black", 1000, 1000}, {"white below the black", 1000, 999},
                 {"negative white", -10, -5}};
  for (const auto& c : noRange) {
    for (int channel = 0; channel < 3; ++channel) {
      SCOPED_TRACE(std::string(c.name) + ", channel " + std::to_string(channel));
      RavFDevelopParam q = p;
      q.blackLevel[channel] = c.black;
      q.whiteLevel[channel] = c.white;
      EXPECT_EQ(DevDevelop(*chain, img, q).status, -1);
    }
  }
  // One level of range develops.
  for (int c = 0; c < 3; ++c) {
    p.blackLevel[c] = 1000;
    p.whiteLevel[c] = 1001;
  }
  ASSERT_EQ(DevDevelop(*chain, img, p).status, 0);
  EXPECT_EQ(chain->GetInputTable(0)[1000], 0);
  EXPECT_EQ(chain->GetInputTable(0)[1001], 4087);
  // Knots far outside the table, repeated x, levels beyond 16 bits.
  p.levelPointCount = 3;
  for (int c = 0; c < 3; ++c) {
    p.blackLevel[c] = -70000;
    p.whiteLevel[c] = INT32_MAX;
    const int32_t pts[6] = {INT32_MAX, INT32_MIN, INT32_MAX, INT32_MAX, -5, 7};
    std::copy(pts, pts + 6, p.levelPoints[c]);
    p.clipLevel[c] = INT32_MAX;
  }
  ASSERT_EQ(DevDevelop(*chain, img, p).status, 0);
  p.levelPointCount = 33;
  EXPECT_EQ(DevDevelop(*chain, img, p).status, -1);
}

TEST(RavFDevelopSteps, CurveFormInputTables) {
  auto chain = std::make_unique<RavFDevelop>();
  RavTestFastImage img = DevGrey(8, 8, 100);
  RavFDevelopParam p = DevPlain();
  p.demosaicMethod = 3;
  const _RAVZVECTOR2 pts[2] = {{0, 0}, {1, 1}};
  for (int c = 0; c < 3; ++c) p.inputCurve.GetCurve(c).SetPoints(pts, 2, false);
  p.wbGainR = 2.0;
  ASSERT_EQ(DevDevelop(*chain, img, p).status, 0);
  EXPECT_EQ(chain->GetInputTable(1)[1000], 1000);
  EXPECT_EQ(chain->GetInputTable(2)[1000], 2000);
  EXPECT_EQ(chain->GetInputTable(0)[5000], 4087);
  EXPECT_EQ(chain->GetInputTable(2)[3000], 4087);  // red reaches the cap first
  p.exposureGain = std::nan("");
  ASSERT_EQ(DevDevelop(*chain, img, p).status, 0);
  EXPECT_EQ(chain->GetInputTable(1)[1000], 0);
}

// The curves take each channel's black level off and the gains scale what
// is left, at every white balance (a gain below 1 on red or on blue among
// them), on a 12-bit and a 14-bit scale: the tables, and through the whole
// chain (8-bit and 16-bit lines, also reduced) a black zone developing to
// 0, a zone of balanced grey neutral and the sensor's white neutral at the
// top.
TEST(RavFDevelopSteps, CurveFormTakesTheBlackOffBeforeTheGains) {
  struct Gains {
    double red, blue;
  };
  struct Sensor {
    int32_t black, maximum;
  };
  auto chain = std::make_unique<RavFDevelop>();
  for (const Gains g : {Gains{1.0, 1.0}, Gains{2.0, 1.5}, Gains{0.6, 2.5}, Gains{2.5, 0.6}})
    for (const Sensor s : {Sensor{0, 4095}, Sensor{256, 4095}, Sensor{1024, 16383}}) {
      SCOPED_TRACE("gains " + std::to_string(g.red) + "/" + std::to_string(g.blue) + ", black " +
                   std::to_string(s.black) + " of " + std::to_string(s.maximum));
      // Each channel its own black, so that one channel's black used for
      // another shows.
      const int32_t step = s.black > 0 ? 2 : 0;
      const int32_t black[3] = {s.black, s.black + step, s.black + 2 * step};
      const double gain[3] = {g.blue, 1.0, g.red};
      RavFDevelopParam p = DevPlain();
      ASSERT_EQ(RavFDevelopSetBlackCurves(&p, black, s.maximum), 0);
      for (int c = 0; c < 3; ++c) p.clipLevel[c] = s.maximum;
      p.wbGainR = g.red;
      p.wbGainB = g.blue;
      RavTestExpectBlackOffBeforeTheGains(p, black, s.maximum, gain);

      // Zones of 16 columns: black, a grey a quarter of the way up, white.
      const double linear = (s.maximum - black[1]) / 4.0;
      RavTestFastImage img = DevMosaic(48, 16, [&](int32_t x, int32_t) {
        std::array<uint16_t, 3> v{};
        for (int c = 0; c < 3; ++c)
          v[c] = static_cast<uint16_t>(x < 16   ? black[c]
                                       : x < 32 ? std::lround(black[c] + linear / gain[c])
                                                : s.maximum);
        return v;
      });
      for (const int32_t l : {1, 2}) {
        p.shrink = l;
        const DevRun r8 = DevDevelop(*chain, img, p);
        const DevRun r16 = DevDevelop(*chain, img, p, true);
        ASSERT_EQ(r8.status, 0);
        ASSERT_EQ(r16.status, 0);
        const int32_t w = 48 / l, zone = 16 / l;
        for (int32_t y = 2; y < 16 / l - 2; ++y)
          for (int32_t z = 0; z < 3; ++z)
            for (int32_t x = z * zone + zone / 4; x < (z + 1) * zone - zone / 4; ++x) {
              SCOPED_TRACE("reduction " + std::to_string(l) + ", zone " + std::to_string(z) + " at " +
                           std::to_string(x) + "," + std::to_string(y));
              const size_t i = (static_cast<size_t>(y) * w + x) * 4;
              const uint8_t* o8 = &r8.out8[i];
              const uint16_t* o16 = &r16.out16[i];
              const auto [lo8, hi8] = std::minmax({o8[0], o8[1], o8[2]});
              const auto [lo16, hi16] = std::minmax({o16[0], o16[1], o16[2]});
              if (z == 0) {
                ASSERT_EQ(hi8, 0);
                ASSERT_EQ(hi16, 0);
              } else if (z == 1) {
                ASSERT_LE(hi8 - lo8, 2);
                ASSERT_LE(hi16 - lo16, 128);
                ASSERT_NEAR(lo8, 255 / 4, 3);
              } else {
                ASSERT_EQ(hi8, lo8);
                ASSERT_EQ(hi16, lo16);
                // The 16-bit curve spans 0..4096: the full scale 4087 gives
                // 65535 x 4087 / 4096 at gamma 1.
                ASSERT_EQ(lo8, 255);
                ASSERT_EQ(lo16, 65535 * 4087 / 4096);
              }
            }
      }
    }
}

// A white-balance gain below 1 puts its channel's saturation, and the cap,
// below the white of unit gains; the tables then reach that white at the
// cap through one neutral shoulder and keep every value up to half the cap.
// Both forms (the point form's levels carrying the gains the block names),
// either channel, and the exposure: a darker exposure keeps its darker
// white, and a brighter one that puts the cap above the full scale leaves
// the tables alone.
TEST(RavFDevelopSteps, AGainBelowOneLiftsTheCapToTheWhiteOfUnitGains) {
  struct Case {
    bool curves;
    double red, blue, exposure;
    int32_t top;  // every table at the sensor's white
  };
  constexpr int32_t kBlack = 256, kMaximum = 4095;
  const Case cases[] = {
      {true, 0.6, 2.5, 1.0, 4087}, {true, 2.5, 0.6, 1.0, 4087}, {true, 0.6, 2.5, 0.5, 2043},
      {true, 0.6, 2.5, 2.0, 4904}, {false, 0.6, 2.5, 1.0, 4087}, {false, 2.5, 0.6, 1.0, 4087},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(std::string(k.curves ? "curves" : "levels") + ", gains " + std::to_string(k.red) + "/" +
                 std::to_string(k.blue) + ", exposure " + std::to_string(k.exposure));
    const double gain[3] = {k.blue * k.exposure, k.exposure, k.red * k.exposure};
    RavFDevelopParam p = DevPlain();
    for (int c = 0; c < 3; ++c) p.clipLevel[c] = kMaximum;
    p.wbGainR = k.red;
    p.wbGainB = k.blue;
    p.exposureGain = k.exposure;
    if (k.curves) {
      const int32_t black[3] = {kBlack, kBlack, kBlack};
      ASSERT_EQ(RavFDevelopSetBlackCurves(&p, black, kMaximum), 0);
    } else {
      for (int c = 0; c < 3; ++c) {
        p.blackLevel[c] = kBlack;
        p.whiteLevel[c] = static_cast<int32_t>(std::lround(kBlack + (kMaximum - kBlack) / gain[c]));
      }
    }
    const std::unique_ptr<RavFDevelop> chain = RavTestOpenInputTables(p);
    ASSERT_NE(chain, nullptr);
    const double cap = std::min(4087.0, std::min({gain[0], gain[1], gain[2]}) * 4087.0);
    for (int c = 0; c < 3; ++c) {
      SCOPED_TRACE("channel " + std::to_string(c));
      const uint16_t* t = chain->GetInputTable(c);
      // The levels' rounding moves the point form's white by up to 2.
      const double slope = k.curves ? gain[c] * 4087.0 / (kMaximum - kBlack) : 4087.0 / (p.whiteLevel[c] - kBlack);
      EXPECT_NEAR(t[kMaximum], k.top, k.curves ? 0 : 2);
      EXPECT_EQ(t[65535], t[kMaximum]);
      for (int32_t j = kBlack; j < kMaximum; ++j) {
        ASSERT_LE(t[j], t[j + 1]) << j;
        const double plain = (j - kBlack) * slope;
        if (plain < cap / 2 - 2) {
          ASSERT_NEAR(t[j], plain, 1.0) << j;
        } else {
          ASSERT_GE(t[j] + 1.0, std::min(plain, cap)) << j;
        }
      }
    }
  }
}

TEST(RavFDevelopSteps, HighlightForms) {
  _RAVZPIXEL64 px(5000, 3000, 1000, 0);
  RavFHighlightCompress(&px, 4087);
  EXPECT_EQ(px.ch[0], 4087);
  EXPECT_EQ(px.ch[1], 2820);
  EXPECT_EQ(px.ch[2], 1179);
  EXPECT_EQ(px.ch[3], 0);
  const _RAVZPIXEL64 cases[] = {{5000, 4500, 9000, 6000}, {4100, 4088, 65535, 0}};
  for (_RAVZPIXEL64 p : cases) {
    RavFHighlightCompress(&p, 4087);
    EXPECT_EQ(p.ch[0], 4087);
    EXPECT_EQ(p.ch[1], 4087);
    EXPECT_EQ(p.ch[2], 4087);
    EXPECT_LE(p.ch[3], 4087);
  }
  _RAVZPIXEL64 blend(5000, 3000, 1000, 9);
  RavFHighlightBlend(&blend, 4087, 256, 256);
  EXPECT_EQ(blend.ch[0], 4087);
  EXPECT_EQ(blend.ch[1], 3000);
  EXPECT_EQ(blend.ch[2], 1913);
  EXPECT_EQ(blend.ch[3], 9);
  _RAVZPIXEL64 below(4000, 100, 0, 0);
  RavFHighlightBlend(&below, 4087, 256, 256);
  EXPECT_EQ(below.ch[0], 4000);
  // Extreme inputs keep every channel inside 0..65535 without wrapping.
  _RAVZPIXEL64 odd(65535, 4088, 0, 0);
  RavFHighlightCompress(&odd, 4087);
  EXPECT_LE(odd.ch[1], 65535);
}

TEST(RavFDevelopSteps, ReductionLuminanceLayoutAndSelectionMatrices) {
  // L = 2: red, green right, green below, blue.
  const _RAVZPIXEL48 a[2] = {{{100, 100, 100}}, {{200, 200, 200}}};
  const _RAVZPIXEL48 b[2] = {{{300, 300, 300}}, {{400, 400, 400}}};
  _RAVZPIXEL48 out{};
  RavFDevelop::ReduceLines(a, b, &out, 1, 2);
  EXPECT_EQ(out.ch[0], 400);
  EXPECT_EQ(out.ch[1], 250);
  EXPECT_EQ(out.ch[2], 100);

  // Colours of the 12-bit scale survive the luminance layout within 1.
  int32_t worst = 0;
  for (int32_t b0 = 0; b0 <= 4087; b0 += 227)
    for (int32_t g = 0; g <= 4087; g += 131)
      for (int32_t r = 0; r <= 4087; r += 173) {
        _RAVZPIXEL64 p(static_cast<uint16_t>(b0), static_cast<uint16_t>(g), static_cast<uint16_t>(r), 0);
        RavFDevelop::ToLuminance(&p, 1);
        RavFDevelop::FromLuminance(&p, 1);
        worst = std::max({worst, std::abs(p.ch[0] - b0), std::abs(p.ch[1] - g), std::abs(p.ch[2] - r)});
      }
  EXPECT_LE(worst, 1);

  // Two selection matrices of which neither qualifies give black; a
  // qualifying one selects its colour matrix.
  auto chain = std::make_unique<RavFDevelop>();
  RavTestFastImage img = DevGrey(8, 8, 100);
  RavFDevelopParam p = DevPlain();
  p.demosaicMethod = 3;
  p.colorMatrixCount = 2;
  for (int k = 0; k < 2; ++k) {
    p.colorMatrix[k].SetIdentity();
    p.colorMatrix2[k].SetIdentity();
    p.colorMatrix2[k] = p.colorMatrix2[k] * -1.0;
  }
  ASSERT_EQ(DevDevelop(*chain, img, p).status, 0);
  _RAVZPIXEL64 px(1000, 2000, 3000, 0);
  chain->ColourStep(&px, 1, false);
  EXPECT_EQ(px.ch[0] + px.ch[1] + px.ch[2], 0);
  p.colorMatrix2[1].SetIdentity();
  p.colorMatrix[1] = p.colorMatrix[1] * 0.5;
  ASSERT_EQ(DevDevelop(*chain, img, p).status, 0);
  px = _RAVZPIXEL64(1000, 2000, 3000, 0);
  chain->ColourStep(&px, 1, false);
  EXPECT_EQ(px.ch[2], 1500);
}

TEST(RavFDevelopChain, StagesOfTheDefaultBlockAndTheSelectors) {
  auto chain = std::make_unique<RavFDevelop>();
  RavTestFastImage img = DevGrey(16, 12, 1000);
  RavFDevelopParam p;
  ASSERT_EQ(DevDevelop(*chain, img, p).status, 0);
  EXPECT_EQ(chain->GetOpenedStages(), (Names{"Sharp", "RD_DIR", "RD", "NR"}));
  ASSERT_NE(chain->GetFirstSharpening(), nullptr);
  EXPECT_EQ(chain->GetFirstSharpening()->GetSharpParam().amount, 30);
  // The same chain from a null block.
  img.next = 0;
  ASSERT_EQ(chain->OpenEx(&img.info, nullptr, &RavTestFastImage::Read, nullptr, nullptr, nullptr), 0);
  EXPECT_EQ(chain->GetOpenedStages(), (Names{"Sharp", "RD_DIR", "RD", "NR"}));

  const std::pair<int32_t, Names> selectors[] = {{3, {"Sharp", "NN", "NR"}},
                                                 {7, {"Sharp", "RD_DIR", "BL", "NR"}},
                                                 {4, {"Sharp", "KX0_DIR", "KX0", "NR"}}};
  for (const auto& [selector, names] : selectors) {
    p.demosaicMethod = selector;
    ASSERT_EQ(DevDevelop(*chain, img, p).status, 0) << selector;
    EXPECT_EQ(chain->GetOpenedStages(), names);
  }
  // Every optional stage, in pulling order.
  RavFDevelopParam all;
  all.tmc.strength = 10;
  ASSERT_EQ(all.defects.Init(100, 100, 2), 0);
  all.defects.Add(3, 3);
  all.defects.Sort();
  all.shading.count[1] = 2;
  all.shading.points[1][0] = {0, 1};
  all.shading.points[1][1] = {1, 1.1};
  all.scanResult1 = 1.001;
  all.demosaicParam[kRavFDemosaicRefineCount] = 1;
  all.demosaicParam[kRavFDemosaicOLNoiseCut] = 1;
  all.detailParam[kRavFDetailNoiseCut] = 128;
  all.ccFlag = true;
  all.detailParam[kRavFDetailSharpAmount] = 50;
  all.dgcFlag = true;
  img = DevGrey(24, 16, 1000);
  ASSERT_EQ(DevDevelop(*chain, img, all).status, 0);
  EXPECT_EQ(chain->GetOpenedStages(),
            (Names{"TMC", "DefectRAV", "ST", "RS", "Sharp", "RD_DIR", "RD", "Refine", "NR", "OLNoiseCut",
                   "NoiseCut", "CC", "Sharp", "DGC", "AVGC"}));
  all.detailParam[kRavFDetailSharpSelect] = 0;
  ASSERT_EQ(DevDevelop(*chain, img, all).status, 0);
  EXPECT_EQ(chain->GetOpenedStages()[12], "SmartSharp");
  chain->Close();
  EXPECT_TRUE(chain->GetOpenedStages().empty());
}

TEST(RavFDevelopChain, RefineCountAndAFailingRefineStage) {
  RavTestFastImage img = DevGrey(16, 12, 1000);
  RavFDevelopParam p;
  p.demosaicParam[kRavFDemosaicRefineCount] = 7;
  auto chain = std::make_unique<DevRefineChain>();
  ASSERT_EQ(DevDevelop(*chain, img, p).status, 0);
  const Names names = chain->GetOpenedStages();
  EXPECT_EQ(std::count(names.begin(), names.end(), std::string("Refine")), 5);
  chain->Close();
  g_refineDeleted = 0;
  chain->failAt = 3;
  EXPECT_EQ(DevDevelop(*chain, img, p).status, -7);
  EXPECT_EQ(g_refineDeleted, 4);
  EXPECT_TRUE(chain->GetOpenedStages().empty());
}

TEST(RavFDevelopChain, OutputModes) {
  auto chain = std::make_unique<RavFDevelop>();
  RavTestFastImage img = DevGrey(16, 12, 1000);
  RavFDevelopParam p;
  p.qualityMode = 4;
  EXPECT_EQ(DevDevelop(*chain, img, p).status, -1);
  p.qualityMode = 3;
  p.demosaicParam[kRavFDemosaicNRMethod] = 0;
  EXPECT_EQ(DevDevelop(*chain, img, p).status, -1);
  p.demosaicParam[kRavFDemosaicNRMethod] = 3;
  EXPECT_EQ(DevDevelop(*chain, img, p).status, 0);
  p.qualityMode = 5;  // needs the lightness stages
  EXPECT_EQ(DevDevelop(*chain, img, p).status, -1);
  p.dgcFlag = true;
  DevRun grey = DevDevelop(*chain, img, p);
  ASSERT_EQ(grey.status, 0);
  EXPECT_EQ(grey.out8[0], grey.out8[1]);
  EXPECT_EQ(grey.out8[3], 255);
  p.qualityMode = 6;  // the defect stage's view: v / 16
  DevRun view = DevDevelop(*chain, img, p);
  ASSERT_EQ(view.status, 0);
  EXPECT_EQ(view.out8[0], 1000 / 16);
  p.qualityMode = 2;  // the demosaic's direction bytes
  EXPECT_EQ(DevDevelop(*chain, img, p).status, 0);
  p.qualityMode = 9;
  EXPECT_EQ(DevDevelop(*chain, img, p).status, -1);
}

TEST(RavFDevelopChain, RawViews) {
  auto chain = std::make_unique<RavFDevelop>();
  RavTestFastImage img = DevMosaic(4, 2, [](int32_t x, int32_t) {
    return std::array<uint16_t, 3>{static_cast<uint16_t>(x == 1 ? 2000 : 4087), 4087, 2000};
  });
  RavFDevelopParam p = DevPlain();
  p.demosaicMethod = 3;
  p.qualityMode = 1;
  DevRun r16 = DevDevelop(*chain, img, p, true);
  ASSERT_EQ(r16.status, 0);
  // Line 0: red site 2000, green 4087; line 1: green 4087, blue 2000.
  EXPECT_EQ(r16.out16[0 * 4 + 2], 32069);  // 2000 x 65535 / 4087
  EXPECT_EQ(r16.out16[0 * 4 + 0], 0);      // masked
  EXPECT_EQ(r16.out16[1 * 4 + 1], 65535);
  EXPECT_EQ(r16.out16[1 * 4 + 3], 65535);
  EXPECT_EQ(r16.out16[16 + 1 * 4 + 0], 32069);
  // 8-bit: the first saturation level is the full scale, 4087 when 0.
  DevRun r8 = DevDevelop(*chain, img, p);
  ASSERT_EQ(r8.status, 0);
  EXPECT_EQ(r8.out8[2], 2000 * 255 / 4087);
  p.clipLevel[0] = 2000;
  r8 = DevDevelop(*chain, img, p);
  EXPECT_EQ(r8.out8[2], 255);
  EXPECT_EQ(r8.out8[4 + 1], 255);  // held to 255
  // With L = 2 an outer line does not fit: -1, nothing read.
  RavTestFastImage wide = DevGrey(8, 4, 1000);
  p.shrink = 2;
  RavFDevelop& c = *chain;
  _RAVFIMAGEINFO info = wide.info;
  info.width = 4;
  info.height = 2;
  ASSERT_EQ(c.OpenEx(&info, nullptr, &RavTestFastImage::Read, &p, nullptr, nullptr), 0);
  std::vector<uint16_t> line(16);
  wide.next = 0;
  EXPECT_EQ(c.GetLine(&wide, line.data()), -1);
  EXPECT_EQ(c.GetLine16(&wide, line.data()), -1);
  EXPECT_EQ(wide.next, 0);
}

TEST(RavFDevelopChain, ReductionPullsTwoOuterLinesPerLine) {
  auto chain = std::make_unique<RavFDevelop>();
  RavTestFastImage img = DevMosaic(16, 12, [](int32_t x, int32_t) {
    return std::array<uint16_t, 3>{400, 300, static_cast<uint16_t>(100 + 50 * x)};
  });
  RavFDevelopParam p = DevPlain();
  p.shrink = 2;
  p.colorMatrixCount = 0;
  p.highlightCompress = false;
  DevRun r = DevDevelop(*chain, img, p, true);
  ASSERT_EQ(r.status, 0);
  EXPECT_EQ(img.next, 12);  // 6 lines, 2 outer lines each
  // Each output pixel is a 2 x 2 block, here reading red at its even column.
  const double k = 65535.0 / 4096;
  for (int32_t x = 0; x < 8; ++x) {
    EXPECT_NEAR(r.out16[x * 4 + 2], (100 + 50 * (2 * x)) * k, 1) << x;
    EXPECT_NEAR(r.out16[x * 4 + 1], 300 * k, 1);
    EXPECT_NEAR(r.out16[x * 4 + 0], 400 * k, 1);
  }
  // L x width beyond 32 bits, and L below 1.
  _RAVFIMAGEINFO huge = img.info;
  huge.width = INT32_MAX / 2 + 1;
  EXPECT_EQ(chain->OpenEx(&huge, nullptr, &RavTestFastImage::Read, &p, nullptr, nullptr), -1);
  p.shrink = 0;
  EXPECT_EQ(chain->OpenEx(&img.info, nullptr, &RavTestFastImage::Read, &p, nullptr, nullptr), -1);
}

TEST(RavFDevelopChain, GreyStaysGreyAndARampStaysMonotonic) {
  auto chain = std::make_unique<RavFDevelop>();
  RavTestFastImage grey = DevGrey(24, 16, 1500);
  RavFDevelopParam p = DevPlain();
  p.preSharpLevel = 30;  // the default stages, identity matrix
  p.demosaicParam[kRavFDemosaicNRMethod] = 3;
  for (int c = 0; c < 3; ++c) p.gamma[c] = 1.8;
  DevRun r = DevDevelop(*chain, grey, p);
  ASSERT_EQ(r.status, 0);
  for (size_t i = 0; i < r.out8.size(); ++i) EXPECT_EQ(r.out8[i], i % 4 == 3 ? 255 : r.out8[0]) << i;
  DevRun r16 = DevDevelop(*chain, grey, p, true);
  ASSERT_EQ(r16.status, 0);
  for (size_t i = 0; i < r16.out16.size(); ++i) EXPECT_EQ(r16.out16[i], i % 4 == 3 ? 65535 : r16.out16[0]);

  RavTestFastImage ramp = DevMosaic(64, 8, [](int32_t x, int32_t) {
    const auto v = static_cast<uint16_t>(60 * x);
    return std::array<uint16_t, 3>{v, v, v};
  });
  p.preSharpLevel = 0;
  r = DevDevelop(*chain, ramp, p);
  r16 = DevDevelop(*chain, ramp, p, true);
  ASSERT_EQ(r.status, 0);
  ASSERT_EQ(r16.status, 0);
  for (int32_t y = 2; y < 6; ++y)
    for (int32_t x = 3; x < 62; ++x)
      for (int c = 0; c < 3; ++c) {
        const size_t i = (static_cast<size_t>(y) * 64 + x) * 4 + c;
        EXPECT_LE(r.out8[i - 4], r.out8[i]) << x;
        EXPECT_LE(r16.out16[i - 4], r16.out16[i]) << x;
      }
  EXPECT_GT(r16.out16[(3 * 64 + 60) * 4 + 1], r16.out16[(3 * 64 + 5) * 4 + 1]);
}

TEST(RavFDevelopChain, ColourDifferenceSmoothingRunsInTheChain) {
  auto chain = std::make_unique<RavFDevelop>();
  RavTestFastImage img = DevMosaic(24, 16, [](int32_t x, int32_t y) {
    return x == 12 && y == 8 ? std::array<uint16_t, 3>{3000, 1000, 1000} : std::array<uint16_t, 3>{1000, 1500, 2000};
  });
  RavFDevelopParam p = DevPlain();
  p.ccFlag = true;
  p.detailParam[kRavFDetailSharpAmount] = 40;  // second sharpening on the luminance
  DevRun r = DevDevelop(*chain, img, p, true);
  ASSERT_EQ(r.status, 0);
  const Names names = chain->GetOpenedStages();
  EXPECT_NE(std::find(names.begin(), names.end(), "CC"), names.end());
  // Far from the odd site the colour is the field's.
  const double k = 65535.0 / 4096;
  EXPECT_NEAR(r.out16[(2 * 24 + 3) * 4 + 2], 2000 * k, 80);
  EXPECT_NEAR(r.out16[(2 * 24 + 3) * 4 + 0], 1000 * k, 80);
}

TEST(RavFDevelopChain, AnalyzeWritesTheScales) {
  RavFDevelop chain;
  RavTestFastImage img = DevGrey(64, 20, 1000);
  EXPECT_EQ(chain.Analyze(&img.info, &RavTestFastImage::Read, &img, nullptr, 0), -1);
  EXPECT_EQ(img.next, 0);
  RavFDevelopParam p;
  p.scanResult1 = p.scanResult2 = 5.0;
  img.next = 0;
  ASSERT_EQ(chain.Analyze(&img.info, &RavTestFastImage::Read, &img, &p, 0), 0);
  EXPECT_EQ(img.next, 20);
  EXPECT_NEAR(p.scanResult1, 1.0, 0.002);
  EXPECT_NEAR(p.scanResult2, 1.0, 0.002);
  // Calibration through the chain: mode 12 reads nothing.
  auto block = std::make_unique<_RAVFDEFECTPARAM>();
  img.next = 0;
  EXPECT_EQ(chain.Calibrate(&img.info, &RavTestFastImage::Read, &img, block.get(), 12, nullptr), 0);
  EXPECT_EQ(img.next, 0);
}

TEST(RavFDevelopChain, RefusesBadDescriptorsAndCounts) {
  auto chain = std::make_unique<RavFDevelop>();
  RavTestFastImage img = DevGrey(16, 12, 1000);
  RavFDevelopParam p;
  _RAVFIMAGEINFO info = img.info;
  info.pixelFormat = 64;
  info.unsupportedLayout = 1;
  EXPECT_EQ(chain->OpenEx(&info, nullptr, &RavTestFastImage::Read, &p, nullptr, nullptr), RAVF_ERR_LAYOUT);
  info.unsupportedLayout = 0;
  EXPECT_EQ(chain->OpenEx(&info, nullptr, &RavTestFastImage::Read, &p, nullptr, nullptr), RAVF_ERR_FORMAT);
  p.colorMatrixCount = 17;
  EXPECT_EQ(DevDevelop(*chain, img, p).status, -1);
  p.colorMatrixCount = 0;
  p.shading.count[0] = 65;
  EXPECT_EQ(DevDevelop(*chain, img, p).status, -1);
  p.shading.count[0] = 0;
  // A calibration block whose limits the stream breaks.
  auto block = std::make_unique<_RAVFDEFECTPARAM>();
  RavFDevelopDefect().GetDefaultParam(block.get());
  img.next = 0;
  EXPECT_EQ(chain->OpenEx(&img.info, nullptr, &RavTestFastImage::Read, &p, block.get(), nullptr), -1);
  RavFDefectPut<int32_t>(block.get(), kRavFDefectB1, 4);
  RavFDefectPut<int32_t>(block.get(), kRavFDefectB2, 8);
  img.next = 0;
  ASSERT_EQ(chain->OpenEx(&img.info, nullptr, &RavTestFastImage::Read, &p, block.get(), nullptr), 0);
  EXPECT_EQ(chain->GetOpenedStages()[0], "Defect");
}

TEST(RavFDevelopChain, TwoChainsWithLightnessControlOnTwoThreads) {
  // Run under scripts/tsan.sh too: both chains reach the process-wide
  // square-root table at their first line.
  auto work = [](int16_t* status, uint8_t* first) {
    auto chain = std::make_unique<RavFDevelop>();
    RavTestFastImage img = DevGrey(24, 16, 1500);
    RavFDevelopParam p = DevPlain();
    p.dgcFlag = true;
    p.dgcStrength = 200;
    const DevRun r = DevDevelop(*chain, img, p);
    *status = r.status;
    *first = r.out8.empty() ? 0 : r.out8[4 * 30];
  };
  int16_t s1 = -1, s2 = -1;
  uint8_t v1 = 0, v2 = 1;
  std::thread a(work, &s1, &v1), b(work, &s2, &v2);
  a.join();
  b.join();
  EXPECT_EQ(s1, 0);
  EXPECT_EQ(s2, 0);
  EXPECT_EQ(v1, v2);
}
