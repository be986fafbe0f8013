// The raw side of the chain builder: each group's placement and values, and
// the builders of optical black, noise reduction, the two tone stages,
// pipeline threads, the multiplexer and shading.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "RavE/demosaic/RavEDemosaicClassIds.h"
#include "RavE/manager/RavEDevelopBuilders.h"
#include "RavE/manager/RavEDevelopEntryPoints.h"
#include "chain_test_support.h"
#include "late_test_support.h"
#include "support/RavTestMemorySource.h"
#include "support/kvr_builder.h"

namespace {

class RawSide : public ChainTest {
 protected:
  // Runs the start values and the raw side for the record p.
  int16_t Run(ChainManager& m, const RavBRawReadParam& p, RavEDevelopPass* pass) {
    m.SetDevelopParam(&p, -2, 1, 1);
    *pass = RavEDevelopPass();
    const int16_t status = m.StartPass(pass, &m_param);
    return status != 0 ? status : m.RunRawSide(*pass);
  }
  RavBRawReadParam m_param;
};

RavZCurve Line(double y0, double y1) {
  RavZCurve c;
  const _RAVZVECTOR2 points[2] = {{0.0, y0}, {1.0, y1}};
  c.SetPoints(points, 2, false);
  return c;
}

// --- Defects, two-green balance, low-pass -----------------------------------------------------

TEST_F(RawSide, HotPixelMethodsGiveDetectionLevels) {
  ChainManager m;
  RavERawInfo raw;
  raw.m_mixing.Set(3, 0.9, 0.1, 0.5);  // the camera's setting: level code 3
  m.UseInput(raw);
  const struct {
    int32_t method;
    int32_t level;  // 0: no stage
  } cases[] = {{1, 11}, {2, 12}, {3, 22}, {4, 23}, {5, 33}, {10, 22}, {6, 22} /* keeps the last */, {0, 0}};
  for (const auto& c : cases) {
    RavBRawReadParam p;
    const double w = 0.8, b = 0.2, a = 0.5;
    p.SetHotPixel(c.method, &w, &b, &a);
    RavEDevelopPass pass;
    ASSERT_EQ(Run(m, p, &pass), 0) << c.method;
    if (c.level == 0) {
      EXPECT_FALSE(m.m_rawSide.defects) << c.method;
      continue;
    }
    ASSERT_TRUE(m.m_rawSide.defects) << c.method;
    EXPECT_EQ(m.m_rawSide.defects->GetDetectionMode(), c.level) << c.method;
    EXPECT_TRUE(pass.defectsPlaced);
  }
}

TEST_F(RawSide, DefectsOnlyInAFullEnoughDevelopment) {
  ChainManager m;
  RavERawInfo raw;
  RavZPixelDefects list;
  ASSERT_EQ(list.Init(15, 11, 4), 0);
  ASSERT_EQ(list.Add(3, 4), 0);
  ASSERT_EQ(list.Sort(), 0);
  raw.m_defects.SetDefects(&list);
  m.UseInput(raw);
  RavBRawReadParam p;  // HotPixel method 0: level 0, but a list
  RavEDevelopPass pass;
  ASSERT_EQ(Run(m, p, &pass), 0);
  ASSERT_TRUE(m.m_rawSide.defects);
  EXPECT_TRUE(m.m_rawSide.defects->GetDefects().IsDefect(3, 4));
  RavEISDevelopDefects* kept = m.m_rawSide.defects.GetObject();
  ASSERT_EQ(Run(m, p, &pass), 0);
  EXPECT_EQ(m.m_rawSide.defects.GetObject(), kept);  // nothing changed
  EXPECT_FALSE(pass.rebuild);

  RavBRawReadParam three = p;
  three.SetShrink(3);
  ASSERT_EQ(Run(m, three, &pass), 0);
  EXPECT_FALSE(m.m_rawSide.defects);
  EXPECT_TRUE(pass.rebuild);

  m.m_openPage = 1;
  ASSERT_EQ(Run(m, p, &pass), 0);
  EXPECT_FALSE(m.m_rawSide.defects);
  m.m_openPage = 0;

  ChainManager empty;
  empty.UseInput();
  ASSERT_EQ(Run(empty, p, &pass), 0);
  EXPECT_FALSE(empty.m_rawSide.defects);
}

TEST_F(RawSide, TwoGreenBalance) {
  ChainManager m;
  RavERawInfo raw;
  raw.m_ints.SetInts(5, -3);
  m.UseInput(raw);
  RavEDevelopPass pass;
  // Method 1 takes the camera's factors.
  RavBRawReadParam p;
  p.SetTmc(1, nullptr, nullptr, nullptr);
  ASSERT_EQ(Run(m, p, &pass), 0);
  ASSERT_TRUE(m.m_rawSide.tmc);
  EXPECT_EQ(m.m_rawSide.tmc->GetBlueWeight(), 5);
  EXPECT_EQ(m.m_rawSide.tmc->GetRedWeight(), -3);
  // Method 2 takes the record's, with 4 as its first value.
  const int32_t four = 4, a = 7, b = 9;
  p.SetTmc(2, &four, &a, &b);
  ASSERT_EQ(Run(m, p, &pass), 0);
  EXPECT_EQ(m.m_rawSide.tmc->GetBlueWeight(), 7);
  // Any other first value, or an unknown method, fails and leaves no stage.
  const int32_t three = 3;
  p.SetTmc(2, &three, &a, &b);
  EXPECT_EQ(Run(m, p, &pass), -1);
  EXPECT_FALSE(m.m_rawSide.tmc);
  p.SetTmc(5, nullptr, nullptr, nullptr);
  EXPECT_EQ(Run(m, p, &pass), -1);
}

TEST_F(RawSide, LowPassStrength) {
  const struct {
    int32_t lowPass;
    int32_t floor;
    int32_t strength;  // 0: no stages
  } cases[] = {{60, 0, 51}, {100, 0, 256}, {200, 0, 256}, {50, 20, 20}, {50, 0, 0}, {0, 5, 5}, {60, 80, 80}};
  for (const auto& c : cases) {
    ChainManager m;
    RavERawInfo raw;
    if (c.floor) raw.m_int29.SetInt(c.floor);
    m.UseInput(raw);
    RavBRawReadParam p;
    const int32_t strength = 100, prePass = 150;
    p.SetDA(203, &strength, nullptr, &prePass, 0, 0, 0, 128, false, c.lowPass, false);
    RavEDevelopPass pass;
    ASSERT_EQ(Run(m, p, &pass), 0);
    if (c.strength == 0) {
      EXPECT_FALSE(m.m_rawSide.lpfH || m.m_rawSide.lpfV) << c.lowPass;
      continue;
    }
    ASSERT_TRUE(m.m_rawSide.lpfH && m.m_rawSide.lpfV) << c.lowPass << " " << c.floor;
    EXPECT_EQ(m.m_rawSide.lpfV->GetStrength(), c.strength) << c.lowPass << " " << c.floor;
    EXPECT_EQ(m.m_rawSide.lpfV->GetSource(), m.m_rawSide.lpfH.GetObject());
  }
}

// --- Optical black ------------------------------------------------------------------------------

TEST_F(RawSide, OpticalBlackLevelsAndExposure) {
  ChainManager m;
  RavERawInfo raw;
  raw.m_blackLevels.Set(256, 256, 256, 256);
  raw.m_flag8.Set();  // black subtraction on
  m.UseInput(raw);
  RavEDevelopPass pass;
  ASSERT_EQ(Run(m, RavBRawReadParam(), &pass), 0);
  ASSERT_TRUE(m.m_rawSide.ob);
  for (int32_t v : m.m_rawSide.obLevels) EXPECT_EQ(v, 256);
  EXPECT_DOUBLE_EQ(pass.exposure, 4095.0 / 3839.0);
  EXPECT_DOUBLE_EQ(pass.cameraFactor, 4095.0 / 3839.0);

  // All factors 0: the stage goes and the rebuild flag is set.
  const double zero = 0.0;
  RavZChannelInfo levels;
  levels.SetAll(4095);
  bool rebuild = false, inserted = true;
  RavEImageHolder source(m.m_input.GetObject());
  ASSERT_EQ(
      m.BuildOBSubtracterStage(&source, &rebuild, &inserted, &levels, &zero, &zero, &zero, &zero, m.GetInputRawInfo()),
      0);
  EXPECT_FALSE(m.m_rawSide.ob);
  EXPECT_TRUE(rebuild);
  EXPECT_FALSE(inserted);
  EXPECT_EQ(source.GetObject(), m.m_input.GetObject());

  // Dual-pixel data or a grid that is not rectangular take none.
  const double f = 0.1;
  FakeRawInput* input = static_cast<FakeRawInput*>(m.m_input.GetObject());
  for (int32_t which = 0; which < 2; ++which) {
    input->format = which == 0 ? RAVE_PIXEL_BAYER_SR : RAVE_PIXEL_BAYER;
    input->layout = which == 0 ? 1 : 3;
    ASSERT_EQ(m.BuildOBSubtracterStage(&source, &rebuild, &inserted, &levels, &f, &f, &f, &f, m.GetInputRawInfo()), 0);
    EXPECT_FALSE(inserted) << which;
  }
}

TEST_F(RawSide, OpticalBlackWithAZeroLevelFails) {
  ChainManager m;
  RavERawInfo raw;
  raw.m_blackLevels.Set(256, 256, 256, 256);
  FakeRawInput* input = m.UseInput(raw);
  input->m_white.Set(4095, 0, 4095, 0);
  RavEDevelopPass pass;
  EXPECT_EQ(Run(m, RavBRawReadParam(), &pass), -1);
}

// --- Noise reduction ---------------------------------------------------------------------------

TEST_F(RawSide, NoiseReductionPair) {
  ChainManager m;
  FakeRawInput* input = m.UseInput();
  RavEImageHolder source(input);
  bool rebuild = false;
  // Dual-pixel lines: one 3x3 filter at the larger level.
  input->format = RAVE_PIXEL_BAYER_SR;
  ASSERT_EQ(m.BuildNRStage(&source, &rebuild, 0, 30, -1.0, -1), 0);
  ASSERT_TRUE(m.m_builderStages.nr);
  EXPECT_EQ(m.m_builderStages.nr->GetThreshold(), 30);
  EXPECT_FALSE(m.m_builderStages.nr2);
  EXPECT_EQ(source.GetObject(), m.m_builderStages.nr.GetObject());

  // Bayer lines: both; a strength within tolerance keeps NR2, a radius does not.
  input->format = RAVE_PIXEL_BAYER;
  auto build = [&](double strength, int32_t radius, bool flag) {
    RavEImageHolder s(input);
    rebuild = flag;
    return m.BuildNRStage(&s, &rebuild, 10, 60, strength, radius);
  };
  ASSERT_EQ(build(0.05, 5, false), 0);
  RavEISDevelopNR* nr = m.m_builderStages.nr.GetObject();
  RavEISDevelopNR2* nr2 = m.m_builderStages.nr2.GetObject();
  ASSERT_TRUE(nr && nr2);
  EXPECT_EQ(nr2->GetSource(), nr);
  ASSERT_EQ(build(0.05 + 1e-12, 5, false), 0);
  EXPECT_EQ(m.m_builderStages.nr2.GetObject(), nr2);
  EXPECT_FALSE(rebuild);
  ASSERT_EQ(build(0.05, 6, false), 0);
  EXPECT_EQ(m.m_builderStages.nr.GetObject(), nr);
  EXPECT_NE(m.m_builderStages.nr2.GetObject(), nr2);
  EXPECT_TRUE(rebuild);
  nr2 = m.m_builderStages.nr2.GetObject();
  // A set rebuild flag rebuilds both.
  ASSERT_EQ(build(0.05, 6, true), 0);
  EXPECT_NE(m.m_builderStages.nr.GetObject(), nr);
  EXPECT_NE(m.m_builderStages.nr2.GetObject(), nr2);
  EXPECT_EQ(m.m_builderStages.nr2->GetSource(), m.m_builderStages.nr.GetObject());
}

// --- Raw tone -------------------------------------------------------------------------------------

TEST(RawToneGains, Table) {
  RavERawToneGainInput base;
  base.white.Set(4095, 4095, 4095, 0);
  // An exposure below 1 - black is held there: with the stage's stretch of
  // 1 / (1 - black) a sample step stays at least one level.
  const struct {
    const char* what;
    int32_t wbMode, exposureMode;
    double wb1, wb2, exposureGain, exposureValue, reference, black;
    double g[3];
  } cases[] = {
      {"quantised", 2, 1, 1.1, 1.3, 1, 1, 1, 0, {1.0, std::pow(2.0, 0.3), 1.0}},
      {"limited", 0, 0, 2.0, 1.5, 3.0, 1, 1, 0, {2.0, 1.5, 16383.0 / 4095.0 / 2.0}},
      {"doubled", 1, 2, 1, 1, 6.0, 1.5, 5.0, 0, {1, 1, 3.0}},
      {"halved", 1, 2, 1, 1, 0.4, 2.5, 0.3, 0, {1, 1, 1.25}},
      {"reference inside", 1, 2, 1, 1, 6.0, 1.5, 1.0, 0, {1, 1, 1.5}},
      {"the black's headroom", 0, 0, 1, 1, 0.9375, 1, 1, 0.0625, {1, 1, 0.9375}},
      {"lowered", 0, 0, 1, 1, 1.0 / 1024, 1, 1, 0.0625, {1, 1, 0.9375}},
      {"halved and held", 1, 2, 1, 1, 0.4, 1.5, 0.3, 0, {1, 1, 1.0}},
      {"lowered to the limit", 0, 0, 8.0, 1, 0.5, 1, 1, 0, {8.0, 1, 16383.0 / 4095.0 / 8.0}},
  };
  for (const auto& c : cases) {
    RavERawToneGainInput in = base;
    in.black = c.black;
    in.wbMode = c.wbMode;
    in.exposureMode = c.exposureMode;
    in.wbGain1 = c.wb1;
    in.wbGain2 = c.wb2;
    in.exposureGain = c.exposureGain;
    in.exposureValue = c.exposureValue;
    in.exposureReference = c.reference;
    double g[3];
    ASSERT_EQ(RavERawToneGains(in, g), 0) << c.what;
    for (int32_t i = 0; i < 3; ++i) EXPECT_NEAR(g[i], c.g[i], 1e-12) << c.what << " " << i;
  }
  // No gains at a reduction or for RGB input; the limits are 1 on dual-pixel
  // data; a level of 0 or a gain of 0 to quantise fails.
  RavERawToneGainInput in = base;
  in.wbMode = 0;
  in.exposureMode = 0;
  in.wbGain1 = 2.0;
  in.exposureGain = 3.0;
  in.reduction = 2;
  double g[3];
  ASSERT_EQ(RavERawToneGains(in, g), 0);
  EXPECT_EQ(std::vector<double>(g, g + 3), std::vector<double>({1, 1, 1}));
  in.reduction = 1;
  in.dualPixel = true;
  ASSERT_EQ(RavERawToneGains(in, g), 0);
  EXPECT_DOUBLE_EQ(g[2], 0.5);
  in.dualPixel = false;
  in.white.Set(4095, 0, 4095, 0);
  EXPECT_EQ(RavERawToneGains(in, g), -1);
  in.white.SetAll(4095);
  in.wbMode = 2;
  in.wbGain1 = 0.0;
  EXPECT_EQ(RavERawToneGains(in, g), -1);
}

TEST_F(RawSide, RawToneStage) {
  ChainManager m;
  FakeRawInput* input = m.UseInput();
  m.m_toneSwitch[0] = 0;
  m.m_toneSwitch[1] = 0;
  RavBRawReadParam p;
  const double red = 2.0, blue = 1.5;
  p.SetWB(2, &red, &blue, nullptr, nullptr);
  RavEDevelopPass pass;
  ASSERT_EQ(Run(m, p, &pass), 0);
  ASSERT_TRUE(m.m_rawSide.nonlinear);
  EXPECT_EQ(pass.source.GetObject(), m.m_rawSide.nonlinear.GetObject());
  double gains[3];
  m.GetRawToneGains(gains);
  EXPECT_EQ(std::vector<double>(gains, gains + 3), std::vector<double>({2.0, 1.5, 1.0}));
  RavEISDevelopNonlinear* kept = m.m_rawSide.nonlinear.GetObject();
  ASSERT_EQ(Run(m, p, &pass), 0);
  EXPECT_EQ(m.m_rawSide.nonlinear.GetObject(), kept);

  // Unit gains: the stage goes.
  ASSERT_EQ(Run(m, RavBRawReadParam(), &pass), 0);
  EXPECT_FALSE(m.m_rawSide.nonlinear);
  EXPECT_TRUE(pass.rebuild);

  // A source of the two further 2x2 layouts: nothing placed or released,
  // the remembered values back at their start.
  ASSERT_EQ(Run(m, p, &pass), 0);
  kept = m.m_rawSide.nonlinear.GetObject();
  ASSERT_NE(kept, nullptr);
  input->bayer = 6;
  RavEImageHolder source(input);
  bool rebuild = false;
  const double zero = 0.0, one = 1.0;
  RavZChannelInfo white;
  white.SetAll(4095);
  ASSERT_EQ(m.BuildNonlinearStage(&source, &rebuild, RavZCurveRGB(), &zero, &zero, &zero, false, 1, false, &red, &blue,
                                  &one, &one, &one, &white, true),
            0);
  EXPECT_EQ(m.m_rawSide.nonlinear.GetObject(), kept);
  EXPECT_EQ(source.GetObject(), input);
  EXPECT_FALSE(rebuild);
  m.GetRawToneGains(gains);
  EXPECT_EQ(std::vector<double>(gains, gains + 3), std::vector<double>({1, 1, 1}));
}

// The gain-and-matrix stage: a blend switch with d = -1 does nothing, and an
// all-zero optional matrix means none.
TEST_F(RawSide, MatrixSideTone) {
  ChainManager m;
  m.UseInput();
  std::vector<uint16_t> rgb = {9000, 30000, 52000, 40000, 1000, 20000};
  auto* source = new RavTestMemorySource(RAVE_PIXEL_RGB48, 6, 2, 1, rgb.data(), 1);
  source->SetWhite(65535, 65535, 65535);
  const RavEImageHolder holder(source);
  RavZMatrix3 convert;
  convert.SetIdentity();
  const RavZVector3 vector(0.3, 0.4, 0.3);
  const RavZMatrix3 zero;
  // The builder's stage and a stage set up by hand, both read out.
  auto built = [&](int32_t d, bool blend, const RavZMatrix3& optional) {
    RavEImageHolder s(holder);
    bool rebuild = false;
    EXPECT_EQ(m.BuildNonlinearMatrixStage(&s, &rebuild, 1.5, 0.8, 1.2, d, 100, 64, 0.0, 0, convert, blend, 0.0, 0.5,
                                          vector, optional),
              0);
    return ReadLines(s.GetObject());
  };
  auto byHand = [&](int32_t d, bool blend) {
    RavZObjContainer<RavEISDevelopNonlinear> stage(new RavEISDevelopNonlinear);
    EXPECT_EQ(stage->SetLevels(0, 0, 0, 1.5, 0.8, 1.2, true, nullptr), 0);
    if (blend) {
      EXPECT_EQ(stage->SetReconstructStrength(std::sqrt((1.0 - d / 256.0) * (1.0 - 100 / 256.0))), 0);
      EXPECT_EQ(stage->SetLuminanceMatrix(convert), 0);
      EXPECT_EQ(stage->SetInputScale(2.0), 0);
    }
    EXPECT_EQ(stage->SetHighlightClip(d, 100, 64), 0);
    EXPECT_EQ(stage->SetRollOff(1.0, 0), 0);
    EXPECT_EQ(stage->SetHighlightDesaturation(0.0, 0.5, &vector), 0);
    EXPECT_EQ(stage->SetGamutMatrix(nullptr), 0);
    EXPECT_EQ(stage->SetSource(holder), 0);
    return ReadLines(stage.GetObject());
  };
  EXPECT_EQ(built(-1, true, zero), byHand(-1, false));
  // With the blend on the optional matrix acts: nine zeros are none, a real
  // one (that widens the colours) changes the pixels.
  EXPECT_EQ(built(64, true, zero), byHand(64, true));
  const RavZMatrix3 wide(RavZVector3(2.0, -0.5, -0.5), RavZVector3(-0.5, 2.0, -0.5), RavZVector3(-0.5, -0.5, 2.0));
  EXPECT_NE(built(64, true, wide), byHand(64, true));
}

// --- Pipeline thread and multiplexer --------------------------------------------------------------

TEST_F(RawSide, ThreadAndMultiplexerBuilders) {
  ChainManager m;
  FakeRawInput* input = m.UseInput();
  RavZObjContainer<RavEISThread> slot;
  RavEImageHolder source(input);
  bool rebuild = false;
  ASSERT_EQ(RavEDevelopISManager::BuildThreadStage(&source, &rebuild, &slot, true, 15), 0);
  ASSERT_TRUE(slot);
  EXPECT_EQ(slot->GetRequestedPriorityClass(), 15);
  EXPECT_TRUE(rebuild);
  RavEISThread* thread = slot.GetObject();
  RavEImageHolder again(input);
  rebuild = false;
  ASSERT_EQ(RavEDevelopISManager::BuildThreadStage(&again, &rebuild, &slot, true, 15), 0);
  EXPECT_EQ(slot.GetObject(), thread);
  EXPECT_EQ(again.GetObject(), thread);
  ASSERT_EQ(RavEDevelopISManager::BuildThreadStage(&again, &rebuild, &slot, false, 15), 0);
  EXPECT_FALSE(slot);
  EXPECT_TRUE(rebuild);

  RavEImageHolder first(input);
  rebuild = false;
  ASSERT_EQ(m.BuildMultiplexerStage(&first, &rebuild, false, true), 0);
  RavEISFilterMultiplexer* master = m.m_rawSide.multiplexer.GetObject();
  ASSERT_NE(master, nullptr);
  EXPECT_FALSE(rebuild);
  RavEImageHolder second(input);
  ASSERT_EQ(m.BuildMultiplexerStage(&second, &rebuild, false, true), 0);
  EXPECT_EQ(m.m_rawSide.multiplexer.GetObject(), master);
  ASSERT_TRUE(first && second);
  EXPECT_NE(first.GetObject(), second.GetObject());
  EXPECT_NE(first.GetObject(), master);
  RavEImageHolder kept(input);
  ASSERT_EQ(m.BuildMultiplexerStage(&kept, &rebuild, true, false), 0);
  EXPECT_EQ(kept.GetObject(), master);
  ASSERT_EQ(m.BuildMultiplexerStage(&kept, &rebuild, false, false), 0);
  EXPECT_FALSE(m.m_rawSide.multiplexer);
  EXPECT_TRUE(rebuild);
}

// Dual-pixel lines get the S/R stage (format 47 out in a full development),
// configured from the raw description's S/R values; its gains come out of the
// later multipliers.  The builder re-uses the stage while nothing changed and
// refuses an output format other than 17 or 47.
TEST_F(RawSide, DualPixelConversion) {
  ChainManager m;
  RavERawInfo raw;
  raw.m_sr.m_ratioValid = 1;
  raw.m_sr.m_ratio = 8.0;
  raw.m_sr.m_levels[0] = 1000;
  FakeRawInput* input = m.UseInput(raw);
  input->format = RAVE_PIXEL_BAYER_SR;
  input->m_white.Set(65535, 65535, 65535, 0);
  RavEDevelopPass pass;
  ASSERT_EQ(Run(m, RavBRawReadParam(), &pass), 0);
  ASSERT_TRUE(m.m_rawSide.sr2Bayer);
  RavEISDevelopSR2Bayer* stage = m.m_rawSide.sr2Bayer.GetObject();
  EXPECT_EQ(stage->GetPixelFormat(), RAVE_PIXEL_BAYER_SR);
  EXPECT_EQ(stage->GetSource(), input);
  EXPECT_EQ(stage->GetSRRatioRecord().gGr, 2048u);
  EXPECT_EQ(stage->GetSRRatioRecord().levels[0], 1000);
  EXPECT_EQ(stage->GetEXRWeight(), 128);
  double g[3];
  stage->GetGains(&g[0], &g[1], &g[2]);
  for (double v : g) EXPECT_GT(v, 0.0);

  // Nothing changed: the same stage.
  ASSERT_EQ(Run(m, RavBRawReadParam(), &pass), 0);
  EXPECT_EQ(m.m_rawSide.sr2Bayer.GetObject(), stage);

  RavEImageHolder source(input);
  bool rebuild = false;
  const double one = 1.0;
  EXPECT_EQ(m.BuildSR2BayerStage(&source, &rebuild, RAVE_PIXEL_RGB48, &one, &one, &one, false, 128, nullptr), -1);
  EXPECT_FALSE(m.m_rawSide.sr2Bayer);
  EXPECT_EQ(source.GetObject(), input);
  ASSERT_EQ(m.BuildSR2BayerStage(&source, &rebuild, RAVE_PIXEL_BAYER, &one, &one, &one, true, 64, nullptr), 0);
  EXPECT_TRUE(rebuild);
  EXPECT_EQ(source.GetObject(), m.m_rawSide.sr2Bayer.GetObject());
  EXPECT_TRUE(m.m_rawSide.sr2Bayer->GetEXRMode());

  // Bayer lines: no stage.
  input->format = RAVE_PIXEL_BAYER;
  ASSERT_EQ(Run(m, RavBRawReadParam(), &pass), 0);
  EXPECT_FALSE(m.m_rawSide.sr2Bayer);
}

// A staggered input gets the 45-degree grid right after it; a square grid
// releases a held one (with the rebuild flag set).
TEST_F(RawSide, FortyFiveDegreeGrid) {
  ChainManager m;
  FakeRawInput* input = m.UseInput();
  input->layout = 3;
  RavEImageHolder source(input);
  bool rebuild = false, inserted = false;
  ASSERT_EQ(m.BuildH2S45Stage(&source, &rebuild, &inserted), 0);
  ASSERT_TRUE(m.m_rawSide.h2s45);
  EXPECT_TRUE(inserted);
  EXPECT_TRUE(rebuild);
  EXPECT_EQ(source.GetObject(), m.m_rawSide.h2s45.GetObject());
  EXPECT_EQ(m.m_rawSide.h2s45->GetSource(), input);
  // Held and nothing to rebuild: the same stage.
  RavEISFilterH2S45* held = m.m_rawSide.h2s45.GetObject();
  RavEImageHolder again(input);
  rebuild = false;
  ASSERT_EQ(m.BuildH2S45Stage(&again, &rebuild, &inserted), 0);
  EXPECT_EQ(again.GetObject(), held);
  EXPECT_FALSE(rebuild);
  // Through a pass: the stage stands on the input.
  RavEDevelopPass pass;
  ASSERT_EQ(Run(m, RavBRawReadParam(), &pass), 0);
  EXPECT_TRUE(pass.layout45);
  input->layout = 1;
  RavEImageHolder square(input);
  rebuild = false;
  ASSERT_EQ(m.BuildH2S45Stage(&square, &rebuild, &inserted), 0);
  EXPECT_FALSE(m.m_rawSide.h2s45);
  EXPECT_FALSE(inserted);
  EXPECT_TRUE(rebuild);
  EXPECT_EQ(square.GetObject(), input);
}

// --- Lateral chromatic aberration --------------------------------------------------------------

TEST_F(RawSide, ChromaticAberrationMethods) {
  ChainManager m;
  RavERawInfo raw;
  const RavZCurve a = Line(0.0, 0.001), b = Line(0.0, -0.001);
  raw.m_curvePairs[1].Set(&a, &b);  // the file's correction curves
  m.UseInput(raw);
  RavEDevelopPass pass;
  // Method 0 with the file's curves: method 3 with four zeros.
  ASSERT_EQ(Run(m, RavBRawReadParam(), &pass), 0);
  ASSERT_TRUE(m.m_rawSide.rb);
  EXPECT_EQ(m.m_rawSide.rbMethod, 3);
  for (double v : m.m_rawSide.rbValues) EXPECT_EQ(v, 0.0);
  EXPECT_EQ(m.m_rawSide.rbInterpolation, 5);
  EXPECT_GE(m.m_rawSide.rb->GetRedCurve().GetCount(), 2);  // the file's curve alone
  EXPECT_EQ(pass.source.GetObject(), m.m_rawSide.rb.GetObject());

  // Switched off by the record: method 0 removes it.
  RavBRawReadParam off;
  off.SetRBUseCamera(false);
  ASSERT_EQ(Run(m, off, &pass), 0);
  EXPECT_FALSE(m.m_rawSide.rb);

  // A method that places nothing removes a held stage (and so rebuilds
  // everything after it).
  ASSERT_EQ(Run(m, RavBRawReadParam(), &pass), 0);
  ASSERT_TRUE(m.m_rawSide.rb);
  RavBRawReadParam five;
  five.SetRB(5, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
  ASSERT_EQ(Run(m, five, &pass), 0);
  EXPECT_FALSE(m.m_rawSide.rb);
  EXPECT_TRUE(pass.rebuild);
}

// --- Shading ------------------------------------------------------------------------------------

TEST_F(RawSide, ShadingMethodChoice) {
  ChainManager m;
  m.UseInput();
  RavEImageInfo* info = m.GetInputImageInfo();
  const RavZCurve red = Line(1.0, 1.5);
  RavERawInfo lens;
  lens.m_shad[0].Set(&red, nullptr, nullptr);
  RavEShadingChoice c;

  // 0 with lens curves: cosine-fourth by the lens data, factor 1.
  RavBRawReadParam p;
  ASSERT_EQ(RavEChooseShading(&c, p, &lens, info), 0);
  EXPECT_EQ(c.method, 4);
  EXPECT_EQ(c.factor, 1.0);
  EXPECT_TRUE(c.byLensData);
  EXPECT_EQ(c.lensCurveCount, 1);
  ASSERT_EQ(RavEChooseShading(&c, p, nullptr, info), 0);
  EXPECT_EQ(c.method, 0);

  // 1: only a red camera curve serves all three channels.
  const double factor = 0.8;
  p.SetShad(1, &factor, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
  ASSERT_EQ(info->SetCurves(&red, nullptr, nullptr), 0);
  ASSERT_EQ(RavEChooseShading(&c, p, nullptr, info), 0);
  EXPECT_EQ(c.method, 1);
  for (const RavZCurve& curve : c.curves) EXPECT_TRUE(curve.Equals(red));
  ASSERT_EQ(info->SetCurves(nullptr, nullptr, nullptr), 0);
  ASSERT_EQ(RavEChooseShading(&c, p, nullptr, info), 0);
  EXPECT_EQ(c.method, 0);

  // 3: a focal length of 0 places nothing.
  p.SetShad(3, &factor, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
  ASSERT_EQ(RavEChooseShading(&c, p, nullptr, info), 0);
  EXPECT_EQ(c.method, 3);
  ASSERT_EQ(info->SetValues(21.6, 0.0, 35.0), 0);
  ASSERT_EQ(RavEChooseShading(&c, p, nullptr, info), 0);
  EXPECT_EQ(c.method, 0);

  // 4 needs an angle; 10 the camera's curves.
  const double angle = 60.0;
  p.SetShad(4, &factor, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
  ASSERT_EQ(RavEChooseShading(&c, p, nullptr, info), 0);
  EXPECT_EQ(c.method, 0);
  p.SetShad(4, &factor, nullptr, nullptr, nullptr, &angle, nullptr, nullptr);
  ASSERT_EQ(RavEChooseShading(&c, p, nullptr, info), 0);
  EXPECT_EQ(c.method, 4);
  RavERawInfo camera;
  camera.m_shad[1].Set(&red, &red, &red);
  p.SetShad(10, &factor, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
  ASSERT_EQ(RavEChooseShading(&c, p, &camera, info), 0);
  EXPECT_EQ(c.method, 2);
}

TEST_F(RawSide, ShadingCentreOutsideTheImageFailsThePass) {
  // From the file: lens curves choose the cosine-fourth method.
  ChainManager fromFile;
  RavERawInfo raw;
  const RavZCurve red = Line(1.0, 1.5);
  raw.m_shad[0].Set(&red, nullptr, nullptr);
  const double x = 1.2, y = 0.5;
  raw.m_opticalCentre.SetCentre(&x, &y);
  fromFile.UseInput(raw);
  RavEDevelopPass pass;
  EXPECT_EQ(Run(fromFile, RavBRawReadParam(), &pass), -1);

  // From the record.
  ChainManager fromRecord;
  fromRecord.UseInput();
  RavBRawReadParam p;
  const double factor = 1.0, angle = 60.0;
  p.SetShad(4, &factor, nullptr, nullptr, nullptr, &angle, &x, &y);
  EXPECT_EQ(Run(fromRecord, p, &pass), -1);
}

// With the raw description's items set, a full pass places the shading
// (the lens curve as it is), the spatial gain (blended by the
// distance of the white balance from the grids' points) and the gray axis
// (on 48-bit lines, with 3 % of the channel levels); a second pass keeps
// them.
TEST_F(RawSide, RawItemsPlaceShadingSpatialGainAndGrayAxis) {
  RavERawInfo raw;
  const RavZCurve lens = Line(1.0, 0.6);
  raw.m_shad[0].Set(&lens, nullptr, nullptr);
  raw.m_flag32 = 1;  // dodging
  RavZVector3 vectors[4];
  int32_t values[16] = {};
  raw.m_vectors.Set(vectors, values);  // the gray-axis switch
  RavZVector2 points[4];
  for (int32_t i = 0; i < 4; ++i) {
    for (RavZMatrixN& g : raw.m_spatialGain.m_maps[i]) {
      ASSERT_EQ(g.Resize(2, 3), 0);
      for (int32_t r = 0; r < 2; ++r)
        for (int32_t c = 0; c < 3; ++c) g[r][c] = 1.0 + 0.1 * i;
    }
    points[i] = RavZVector2(1.0 + i, 2.0 - 0.25 * i);
    raw.m_spatialGain.m_redGain[i] = points[i].x;
    raw.m_spatialGain.m_blueGain[i] = points[i].y;
  }
  raw.m_spatialGain.m_valid = 1;
  LateManager m(raw);
  m.input->format = RAVE_PIXEL_RGB48;
  ASSERT_EQ(m.Pass(CodecRecord()), 0);
  EXPECT_TRUE(m.Has(RAVE_CLASSID_FILTER_SHADING));
  EXPECT_TRUE(m.Has(RAVE_CLASSID_FILTER_SPATIALGAIN));
  EXPECT_TRUE(m.Has(RAVE_CLASSID_FILTER_GRAYAXIS));
  const RavEDevelopRawSide& side = m.m_rawSide;
  ASSERT_TRUE(side.shading);
  // Chosen by the lens data: the lens curve as it is, for all channels.
  EXPECT_TRUE(side.shading->GetCurve(0).Equals(lens));
  EXPECT_TRUE(side.shading->IsSameBGR());
  ASSERT_TRUE(m.m_builderStages.spatialGain);
  const RavEISFilterSpatialGain& gain = *m.m_builderStages.spatialGain.GetObject();
  double sum = 0.0;
  for (int32_t i = 0; i < 4; ++i) sum += gain.GetWeight(i);
  EXPECT_NEAR(sum, 1.0, 1e-12);
  // The nearest point weighs most.
  const double red = m.m_builderStages.spatialGainPair[0];
  const double blue = m.m_builderStages.spatialGainPair[1];
  int32_t nearest = 0;
  for (int32_t i = 1; i < 4; ++i)
    if (std::hypot(points[i].x - red, points[i].y - blue) <
        std::hypot(points[nearest].x - red, points[nearest].y - blue))
      nearest = i;
  for (int32_t i = 0; i < 4; ++i) {
    if (i != nearest) {
      EXPECT_GT(gain.GetWeight(nearest), gain.GetWeight(i)) << i;
    }
  }
  // The kept stages serve the next pass.
  const RavEImageHolder shading(side.shading.GetObject());
  const RavEImageHolder grayAxis(side.grayAxis.GetObject());
  m.m_dirty = 1;
  ASSERT_EQ(m.Pass(CodecRecord()), 0);
  EXPECT_EQ(side.shading.GetObject(), shading.GetObject());
  EXPECT_EQ(side.grayAxis.GetObject(), grayAxis.GetObject());

  // On sensor samples the gray axis is not placed.
  LateManager bayer(raw);
  ASSERT_EQ(bayer.Pass(CodecRecord()), 0);
  EXPECT_FALSE(bayer.m_rawSide.grayAxis);
  EXPECT_TRUE(bayer.Has(RAVE_CLASSID_FILTER_SHADING));
}

// The record's curves reach the stage in the pixels' channel order (blue,
// green, red), and an unchanged record keeps the stage.
TEST_F(RawSide, ShadingCurvesKeepTheirChannels) {
  LateManager m;
  RavBRawReadParam p = CodecRecord();
  const double factor = 1.0;
  const RavZCurve blue = Line(1.0, 0.9), green = Line(1.0, 0.8), red = Line(1.0, 0.7);
  p.SetShad(2, &factor, &blue, &green, &red, nullptr, nullptr, nullptr);
  ASSERT_EQ(m.Pass(p), 0);
  ASSERT_TRUE(m.m_rawSide.shading);
  const RavEISFilterShading& stage = *m.m_rawSide.shading.GetObject();
  EXPECT_TRUE(stage.GetCurve(0).Equals(blue));
  EXPECT_TRUE(stage.GetCurve(1).Equals(green));
  EXPECT_TRUE(stage.GetCurve(2).Equals(red));
  EXPECT_FALSE(stage.IsSameBGR());
  const RavEImageHolder kept(m.m_rawSide.shading.GetObject());
  m.m_dirty = 1;
  ASSERT_EQ(m.Pass(p), 0);
  EXPECT_EQ(m.m_rawSide.shading.GetObject(), kept.GetObject());
  // Amount 0 removes it.
  const double none = 0.0;
  p.SetShad(2, &none, &blue, &green, &red, nullptr, nullptr, nullptr);
  ASSERT_EQ(m.Pass(p), 0);
  EXPECT_FALSE(m.m_rawSide.shading);
}

// --- A file of the maker ----------------------------------------------------------------------

TEST_F(RawSide, KvrChainThroughTheEntryPoint) {
  KvrBuilderOptions o;
  o.width = 64;
  o.height = 48;
  const KvrBuilder builder(o);
  MemoryFile file(builder.Build());
  RavYPathSpecA path = PathOf("stream.kvr");
  RavETccbServerContainer result;
  RavEManagerContainer manager;
  ASSERT_EQ(RavEDevelopToTccb(&result, &path, nullptr, 0, 1, -2, 1, nullptr, nullptr, 1, 1, 1, -1, &manager,
                              &file.storage, nullptr, nullptr, nullptr),
            0);
  ASSERT_TRUE(result && manager);
  // The file's defect list and its black levels (through the raw tone
  // stage) are the raw side of its chain: the stages before demosaicing.
  std::vector<int32_t> ids;
  for (RavEImageServer* s : ChainOf(manager->GetDemosaicStage())) ids.push_back(s->GetClassID());
  const auto demosaic = std::find(ids.begin(), ids.end(), RAVE_CLASSID_DEMOSAIC_KX16_PREPROCESS);
  ASSERT_NE(demosaic, ids.end());
  EXPECT_EQ(
      std::vector<int32_t>(demosaic + 1, ids.end()),
      std::vector<int32_t>({RAVE_CLASSID_DEVELOP_NONLINEAR, RAVE_CLASSID_DEVELOP_DEFECTS, RAVE_CLASSID_INPUT_KVR}));
  RavZRect r;
  result->GetImageRect(&r);
  EXPECT_EQ(r, RavZRect(0, 0, 64, 48));
}

}  // namespace
