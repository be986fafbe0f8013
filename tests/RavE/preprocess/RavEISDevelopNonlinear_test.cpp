#include "RavE/preprocess/RavEISDevelopNonlinear.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "RavZ/foundation/RavZBuffer.h"
#include "RavZ/foundation/RavZPixel48.h"
#include "support/RavTestPlainSimd.h"
#include "support/RavTestStageRun.h"

namespace {

using Px = _RAVZPIXEL48;

struct Tone {
  explicit Tone(const std::vector<Px>& pixels, int32_t width, int32_t height, uint16_t white = 4095,
                int32_t format = 48)
      : chain(format, pixels, width, height), stage(new RavEISDevelopNonlinear) {
    chain.Source()->SetWhite(white, white, white, white);
    holder.SetObject(stage);
  }
  int16_t Link() { return stage->SetSource(chain.LastContainer()); }
  std::vector<Px> Run(int16_t* st = nullptr) { return RavTestPull<Px>(stage, nullptr, st); }

  RavTestChain chain;
  RavEISDevelopNonlinear* stage;
  RavZObjContainer<RavEImageServer> holder;
};

int64_t Sum(const Px& p) { return int64_t{p.ch[0]} + p.ch[1] + p.ch[2]; }

}  // namespace

TEST(RavEISDevelopNonlinear, WithoutParametersTheTablesAreTheIdentity) {
  std::vector<Px> pixels;
  for (uint16_t v = 0; v < 64; ++v) pixels.push_back(Px{{uint16_t(v * 60), uint16_t(4095 - v * 7), uint16_t(v * 3)}});
  Tone t(pixels, 8, 8);
  ASSERT_EQ(t.Link(), 0);
  int16_t st = -1;
  const auto out = t.Run(&st);
  ASSERT_EQ(st, 0);
  for (size_t i = 0; i < pixels.size(); ++i)
    for (int c = 0; c < 3; ++c) EXPECT_EQ(out[i].ch[c], pixels[i].ch[c]) << i;
  for (int k = 0; k < 3; ++k) {
    ASSERT_EQ(t.stage->GetTableLength(k), 4096);
    for (int32_t i = 0; i < 4096; i += 255) EXPECT_EQ(t.stage->GetTable(k)[i], i);
  }
}

TEST(RavEISDevelopNonlinear, InputScaleExtendsTheTablesLinearly) {
  std::vector<Px> pixels(4, Px{{30000, 20000, 100}});
  Tone t(pixels, 2, 2, 16383);
  // Gains 2 (red) and 0.5 (blue) make the extension visible.
  ASSERT_EQ(t.stage->SetLevels(0, 0, 0, 2.0, 0.5, 1.0, false, nullptr), 0);
  ASSERT_EQ(t.stage->SetInputScale(2.0), 0);
  EXPECT_EQ(t.stage->SetInputScale(0.5), -1);
  ASSERT_EQ(t.Link(), 0);
  const auto out = t.Run();
  for (int k = 0; k < 3; ++k) EXPECT_EQ(t.stage->GetTableLength(k), 32767);
  EXPECT_EQ(out[0].ch[0], 15000);  // blue: 30000 / 2
  EXPECT_EQ(out[0].ch[1], 20000);
  EXPECT_EQ(out[0].ch[2], 200);
  EXPECT_EQ(t.stage->GetTable(2)[20000], 40000);  // beyond the white level the ramp goes on
}

TEST(RavEISDevelopNonlinear, NormalisedBlackMapsWhiteToWhite) {
  std::vector<Px> pixels = {Px{{4095, 4095, 4095}}, Px{{409, 409, 409}}, Px{{1000, 1000, 1000}}, Px{{0, 0, 0}}};
  Tone t(pixels, 4, 1);
  // Red black 0.1 is the largest: the gain becomes 1 / 0.9.
  ASSERT_EQ(t.stage->SetLevels(0.1, 0.05, 0.0, 1.0, 1.0, 1.0, true, nullptr), 0);
  ASSERT_EQ(t.Link(), 0);
  const auto out = t.Run();
  EXPECT_EQ(out[0].ch[2], 4095);  // red: 1.0 stays 1.0
  EXPECT_EQ(out[1].ch[2], 0);     // up to the black: 0
  EXPECT_EQ(out[2].ch[2], 656);  // (1000 - 409.5) / 0.9
  EXPECT_EQ(out[3].ch[2], 0);
  EXPECT_EQ(out[0].ch[1], 4322);  // green's smaller black leaves it above white
  EXPECT_EQ(t.stage->GetDerivedLevels().W[2], 4095);
}

TEST(RavEISDevelopNonlinear, BayerLinesUseThePhaseOfTheirPosition) {
  // Blue gain 0.5 (T0), green 1 (T1), red gain 2 (T2): the table a sample
  // went through shows in its value.
  const int32_t w = 6, h = 4;
  std::vector<uint16_t> samples(w * h, 1000);
  auto run = [&](int32_t code, const RavZRect& rect) {
    RavTestChain chain(17, 2, samples.data(), w, h);
    chain.Source()->SetWhite(4095, 4095, 4095, 4095);
    chain.Source()->SetBayer(code);
    auto* stage = new RavEISDevelopNonlinear;
    stage->SetLevels(0, 0, 0, 2.0, 0.5, 1.0, false, nullptr);
    EXPECT_EQ(chain.Add(stage), 0);
    return RavTestPull<uint16_t>(stage, &rect);
  };
  // Code 0 at an odd left edge on an odd row is phase 3: even buffer
  // positions (blue) use T0, odd ones (green) T1.
  const auto odd = run(0, RavZRect(1, 1, 5, 3));
  EXPECT_EQ(odd[0], 500);
  EXPECT_EQ(odd[1], 1000);
  EXPECT_EQ(odd[2], 500);
  EXPECT_EQ(odd[3], 1000);
  // The next row is phase 1: green then red.
  EXPECT_EQ(odd[4], 1000);
  EXPECT_EQ(odd[5], 2000);
  // Codes of the other groups and codes without a pattern pass unchanged.
  for (int32_t code : {4, 7, 8, 11, 12, -2}) {
    const auto out = run(code, RavZRect(0, 0, w, h));
    for (uint16_t v : out) ASSERT_EQ(v, 1000) << code;
  }
}

TEST(RavEISDevelopNonlinear, HighlightClipSetterRules) {
  RavEISDevelopNonlinear s;
  ASSERT_EQ(s.SetHighlightClip(64, 128, 5), 0);
  EXPECT_TRUE(s.IsClipEnabled());
  EXPECT_EQ(s.SetHighlightClip(300, 0, 1), -1);
  EXPECT_EQ(s.GetGreyFactor(), 5);
  EXPECT_EQ(s.SetHighlightClip(-1, 0, 5), 0);
  EXPECT_FALSE(s.IsClipEnabled());
  EXPECT_EQ(s.GetGreyFactor(), 0);
  EXPECT_EQ(s.SetRollOff(0.5, 100), -1);
  EXPECT_EQ(s.SetRollOff(1.0 / 0.0, 100), -1);
  EXPECT_EQ(s.SetReconstructStrength(1.5), -1);
  EXPECT_EQ(s.SetHighlightDesaturation(0.5, 1.0, nullptr), -1);
}

TEST(RavEISDevelopNonlinear, ClipVariants) {
  // With input scale 2 the tables reach 8190 while the white stays 4095.
  struct Case {
    Px in;
    int32_t b, c, g;
    Px expected;
  };
  const int64_t W = 4095;
  const int64_t s = 3 * W + 905 * 128 / 256 + 1905 * 128 / 256 + 2905 * 128 / 256;
  const uint16_t grey = static_cast<uint16_t>(W + ((s / 3 - W) * 32) / 16);
  const Case cases[] = {
      {Px{{5000, 6000, 7000}}, 128, 128, 0, Px{{4095, 4095, 4095}}},  // plain: all three above
      {Px{{5000, 6000, 7000}}, 128, 256, 32, Px{{grey, grey, grey}}},  // grey: all three above
      {Px{{1000, 2000, 3000}}, 128, 128, 0, Px{{1000, 2000, 3000}}},  // nothing above
  };
  for (const Case& k : cases) {
    Tone t({k.in}, 1, 1);
    ASSERT_EQ(t.stage->SetInputScale(2.0), 0);
    ASSERT_EQ(t.stage->SetHighlightClip(k.b, k.c, k.g), 0);
    ASSERT_EQ(t.Link(), 0);
    const auto out = t.Run();
    for (int c = 0; c < 3; ++c) EXPECT_EQ(out[0].ch[c], k.expected.ch[c]) << k.g << " " << c;
  }
  // Grey variant, one channel above W: it becomes W and the three keep the
  // sum (its excess counted in full with b = 256), up to truncation.
  Tone t({Px{{1000, 2000, 5000}}}, 1, 1);
  ASSERT_EQ(t.stage->SetInputScale(2.0), 0);
  ASSERT_EQ(t.stage->SetHighlightClip(256, 256, 16), 0);
  ASSERT_EQ(t.Link(), 0);
  const auto out = t.Run();
  EXPECT_EQ(out[0].ch[2], 4095);
  EXPECT_NEAR(Sum(out[0]), 8000, 2);
  EXPECT_EQ(out[0].ch[1], 2258);
  EXPECT_EQ(out[0].ch[0], 1646);
}

// The clip's vector form tests and clips four neighbouring pixels at a time
// and leaves a line's last ones to the plain clip: every setting of blend,
// compression and grey factor gives the plain form's bytes, on pixels with
// one, two or all channels over, channels at and just above the white,
// ties for the largest channel and equal channels (no divisor), at two
// whites, in a width that is no multiple of four.
TEST(RavEISDevelopNonlinear, HighlightClipIsTheSameInBothForms) {
  struct Setting {
    int32_t b, c, g;
  };
  const Setting settings[] = {{64, 128, 128}, {0, 0, 0}, {256, 256, 16}, {128, 128, 0},
                              {64, 256, -40}, {255, 1, 1 << 30}, {7, 200, 1}};
  for (const uint16_t white : {uint16_t{4095}, uint16_t{16383}}) {
    const int32_t w = white, top = 2 * white;  // the tables reach twice the white
    std::mt19937 rng(white);
    std::vector<Px> pixels;
    const int32_t width = 37, height = 11;
    for (int32_t i = 0; i < width * height; ++i) {
      auto value = [&]() -> uint16_t {
        switch (rng() % 6) {
          case 0: return static_cast<uint16_t>(w);
          case 1: return static_cast<uint16_t>(w + 1);
          case 2: return static_cast<uint16_t>(rng() % (top + 1));
          default: return static_cast<uint16_t>(w - 600 + static_cast<int32_t>(rng() % 1200));
        }
      };
      Px p{{value(), value(), value()}};
      // Runs of pixels with every channel above the white (a blown sky),
      // across the lanes' groups of four and the lines.
      if (i / 12 % 3 == 1)
        for (uint16_t& ch : p.ch) ch = static_cast<uint16_t>(w + 1 + static_cast<int32_t>(rng() % (top - w)));
      if (rng() % 6 == 0) p.ch[1] = p.ch[0];
      if (rng() % 6 == 0) p.ch[2] = p.ch[1];
      pixels.push_back(p);
    }
    for (const Setting& k : settings) {
      std::vector<Px> forms[2];
      for (int plain = 0; plain < 2; ++plain) {
        const RavTestPlainSimdScope simd(plain == 1);
        Tone t(pixels, width, height, white);
        ASSERT_EQ(t.stage->SetInputScale(2.0), 0);
        ASSERT_EQ(t.stage->SetHighlightClip(k.b, k.c, k.g), 0);
        ASSERT_EQ(t.Link(), 0);
        forms[plain] = t.Run();
      }
      ASSERT_EQ(forms[0].size(), pixels.size());
      for (size_t i = 0; i < pixels.size(); ++i)
        for (int c = 0; c < 3; ++c)
          ASSERT_EQ(forms[0][i].ch[c], forms[1][i].ch[c]) << white << " " << k.b << " " << k.c << " " << k.g << " " << i;
    }
  }
}

TEST(RavEISDevelopNonlinear, RollOffTable) {
  Tone t({Px{{8190, 8190, 8190}}, Px{{1000, 1000, 1000}}}, 2, 1);
  ASSERT_EQ(t.stage->SetInputScale(2.0), 0);
  ASSERT_EQ(t.stage->SetHighlightClip(0, 0, 0), 0);
  ASSERT_EQ(t.stage->SetRollOff(2.0, 4095), 0);
  ASSERT_EQ(t.Link(), 0);
  const auto out = t.Run();
  EXPECT_EQ(t.stage->GetKnee(), 1665);
  ASSERT_EQ(t.stage->GetTableLength(RavEISDevelopNonlinear::kRollOff), 8191);
  EXPECT_EQ(t.stage->GetTable(RavEISDevelopNonlinear::kRollOff)[8190], 4095);
  EXPECT_EQ(t.stage->GetTable(RavEISDevelopNonlinear::kRollOff)[1000], 1000);  // below the knee: identity
  EXPECT_EQ(out[1].ch[1], 1000);
  // The bright pixel is rolled off to the white level's own roll-off value.
  EXPECT_EQ(out[0].ch[1], t.stage->GetTable(RavEISDevelopNonlinear::kRollOff)[4095]);
  EXPECT_LT(out[0].ch[1], 4095);
  // Switching the roll-off off frees the table at the next open.
  ASSERT_EQ(t.stage->SetRollOff(1.0, 4095), 0);
  t.Run();
  EXPECT_EQ(t.stage->GetTableLength(RavEISDevelopNonlinear::kRollOff), 0);
  EXPECT_EQ(t.stage->GetKnee(), 0);
}

TEST(RavEISDevelopNonlinear, LightnessCurveSparesStrongChroma) {
  auto word = [](int v) { return static_cast<uint16_t>(static_cast<int16_t>(v)); };
  const std::vector<Px> pixels = {Px{{20000, 0, 0}}, Px{{20000, word(10000), word(-7000)}},
                                  Px{{20000, word(4096), word(4096)}}};
  Tone t(pixels, 3, 1, 65535, 560);
  const _RAVZVECTOR2 half[2] = {{0, 0}, {1, 0.5}};
  RavZCurve curve;
  curve.SetPoints(half, 2, false);
  ASSERT_EQ(t.stage->SetLightnessCurve(&curve), 0);
  ASSERT_EQ(t.Link(), 0);
  const auto out = t.Run();
  EXPECT_EQ(out[0].ch[0], 10000);  // no chroma: the curve alone
  EXPECT_EQ(out[1].ch[0], 20000);  // |a| + |b| >= 16384: kept
  EXPECT_EQ(out[2].ch[0], (2048 * 10000 + 2048 * 20000) / 4096);
  EXPECT_EQ(out[1].ch[1], word(10000));
  RavZChannelInfo ci;
  t.stage->GetChannelInfo(&ci);
  EXPECT_EQ(ci.ch[0], 32767);
}

TEST(RavEISDevelopNonlinear, ZeroWhiteLevelFailsTheOpen) {
  Tone t({Px{{1, 2, 3}}}, 1, 1, 0);
  ASSERT_EQ(t.Link(), 0);
  int16_t st = 0;
  t.Run(&st);
  EXPECT_EQ(st, -1);
  // The stage is free again: the source was closed and the lock released.
  EXPECT_EQ(t.chain.Source()->opens, t.chain.Source()->closes);
  t.chain.Source()->SetWhite(4095, 4095, 4095);
  t.Run(&st);
  EXPECT_EQ(st, 0);
}

TEST(RavEISDevelopNonlinear, AGainBelowOneLevelStillLeavesAWhiteOfOne) {
  // A total gain that maps the whole range below one level (a legal -10 EV
  // on a dark file) reports a white of 1, not the 0 that fails the open of
  // the next tone stage (above); larger gains report floor(gain x white).
  for (const double gain : {1.0 / 16384, 1.0 / 4096, 0.5}) {
    Tone t({Px{{1000, 1000, 1000}}}, 1, 1);
    ASSERT_EQ(t.stage->SetLevels(0, 0, 0, 1.0, 1.0, gain, false, nullptr), 0);
    ASSERT_EQ(t.Link(), 0);
    RavZChannelInfo ci;
    t.stage->GetChannelInfo(&ci);
    const uint16_t expected = gain < 1.0 / 4095 ? 1 : static_cast<uint16_t>(gain * 4095 + 1e-9);
    for (int k = 0; k < 3; ++k) EXPECT_EQ(ci.ch[k], expected) << gain;
  }
}

namespace {
size_t g_failBytes = 0;
bool FailCurvePoints(size_t bytes) { return bytes == g_failBytes; }
}  // namespace

TEST(RavEISDevelopNonlinear, FailedRollOffCurveLeavesNoTableBehind) {
  Tone t({Px{{8000, 8000, 8000}}}, 1, 1);
  ASSERT_EQ(t.stage->SetInputScale(2.0), 0);
  ASSERT_EQ(t.stage->SetHighlightClip(0, 0, 0), 0);
  ASSERT_EQ(t.stage->SetRollOff(2.0, 4095), 0);
  ASSERT_EQ(t.Link(), 0);
  // The roll-off curve's 256 points cannot be allocated.
  g_failBytes = 256 * sizeof(_RAVZVECTOR2);
  RavZBufferSetAllocFailHook(FailCurvePoints);
  int16_t st = 0;
  t.Run(&st);
  RavZBufferSetAllocFailHook(nullptr);
  EXPECT_NE(st, 0);
  EXPECT_EQ(t.stage->GetTableLength(RavEISDevelopNonlinear::kRollOff), 0);
  const auto out = t.Run(&st);
  ASSERT_EQ(st, 0);
  EXPECT_EQ(t.stage->GetTable(RavEISDevelopNonlinear::kRollOff)[8190], 4095);
  EXPECT_EQ(out[0].ch[0], t.stage->GetTable(RavEISDevelopNonlinear::kRollOff)[4095]);
}

TEST(RavEISDevelopNonlinear, DesaturationSkipsAChannelWithoutRange) {
  // Green's curve returns to 0 at white: its desaturation ramp has no width
  // while mid-range green values still lie above it.
  Tone t({Px{{4000, 2048, 4000}}}, 1, 1);
  const _RAVZVECTOR2 identity[2] = {{0, 0}, {1, 1}};
  const _RAVZVECTOR2 hump[3] = {{0, 0}, {0.5, 1}, {1, 0}};
  RavZCurve straight, bent;
  straight.SetPoints(identity, 2, false);
  bent.SetPoints(hump, 3, false);
  ASSERT_EQ(t.stage->Set(&straight, &bent, &straight), 0);
  ASSERT_EQ(t.stage->SetHighlightClip(0, 0, 0), 0);
  ASSERT_EQ(t.stage->SetReconstructStrength(0.5), 0);
  RavZMatrix3 m;
  m.SetIdentity();
  ASSERT_EQ(t.stage->SetLuminanceMatrix(m), 0);
  ASSERT_EQ(t.stage->SetHighlightDesaturation(0.5, 0.5, nullptr), 0);
  ASSERT_EQ(t.Link(), 0);
  int16_t st = -1;
  t.Run(&st);
  EXPECT_EQ(st, 0);
  EXPECT_EQ(t.stage->GetDerivedLevels().W[1], 0);
}

TEST(RavEISDevelopNonlinear, CacheKeyFollowsTheParameters) {
  auto key = [](RavEISDevelopNonlinear* s) {
    RavTestChain chain(48, std::vector<Px>(1), 1, 1);
    chain.Source()->SetWhite(4095, 4095, 4095);
    RavZObjContainer<RavEImageServer> hold(s);
    s->SetSource(chain.LastContainer());
    RavZCacheManKey k;
    EXPECT_EQ(s->GetCacheManKey(&k, nullptr, nullptr), 0);
    return k.GetValue();
  };
  const uint64_t plain = key(new RavEISDevelopNonlinear);
  auto* clipped = new RavEISDevelopNonlinear;
  clipped->SetHighlightClip(64, 128, 128);
  auto* gamut = new RavEISDevelopNonlinear;
  RavZMatrix3 m;
  m.SetIdentity();
  gamut->SetGamutMatrix(&m);  // not part of the key
  EXPECT_NE(key(clipped), plain);
  EXPECT_EQ(key(gamut), plain);
}
