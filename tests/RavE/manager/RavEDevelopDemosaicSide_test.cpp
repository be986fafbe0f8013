// The demosaic side of the chain builder: the choice of the demosaic family,
// the half-size path and its way back, the codec's chain from demosaicing
// on, and the builders of the DC pair and the colour-noise passes.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <vector>

#include "RavE/demosaic/RavEDemosaicClassIds.h"
#include "RavE/manager/RavEDevelopGroupBuilders.h"
#include "RavE/pipeline/RavEISThread.h"
#include "RavE/preprocess/RavEPreprocessDefs.h"
#include "late_test_support.h"
#include "support/RavTestMemorySource.h"

namespace {

using Family = RavEDemosaicFamily;

class DemosaicSide : public ChainTest {};

TEST(DemosaicChoice, CodesMapToFamilies) {
  const struct {
    int32_t code;
    Family family;
  } cases[] = {{0, Family::kBL},        {5, Family::kBL},    {9, Family::kDemosaic0}, {10, Family::kNN},
               {100, Family::kKX10},    {101, Family::kKX10}, {200, Family::kKX15},   {201, Family::kKX15},
               {202, Family::kKX16},    {203, Family::kKX16}, {1000, Family::kKX16},  {204, Family::kKX17},
               {205, Family::kKX17},    {206, Family::kKX18}, {207, Family::kKX18},   {300, Family::kKX20},
               {-1, Family::kNone},     {6, Family::kNone},   {99, Family::kNone},    {150, Family::kNone},
               {208, Family::kNone},    {250, Family::kNone}, {301, Family::kNone},   {999, Family::kNone}};
  for (const auto& c : cases) EXPECT_EQ(RavEDemosaicFamilyOf(c.code), c.family) << c.code;

  // A grid that is not rectangular, or dual-pixel lines, take the KX18 row.
  EXPECT_EQ(RavEEffectiveDemosaicCode(202, 1, RAVE_PIXEL_BAYER), 202);
  EXPECT_EQ(RavEEffectiveDemosaicCode(202, 2, RAVE_PIXEL_BAYER), 207);
  EXPECT_EQ(RavEEffectiveDemosaicCode(0, 1, RAVE_PIXEL_BAYER_SR), 207);
  EXPECT_EQ(RavEEffectiveDemosaicCode(206, 2, RAVE_PIXEL_BAYER), 206);
  EXPECT_EQ(RavEEffectiveDemosaicCode(999, 2, RAVE_PIXEL_BAYER), 207);
}

TEST(DemosaicChoice, NoiseLengthIsHeldToRange) {
  EXPECT_EQ(RavEDemosaicNoiseLength(10, 1.5, false, 4095), 15);
  EXPECT_EQ(RavEDemosaicNoiseLength(10, 1.5, true, 2048), 7);  // 15 x 2048 / 4095
  EXPECT_EQ(RavEDemosaicNoiseLength(-3, 1.0, false, 4095), 0);
  EXPECT_EQ(RavEDemosaicNoiseLength(2000000000, 4.0, false, 4095), INT32_MAX);
  EXPECT_EQ(RavEDemosaicNoiseLength(5, std::numeric_limits<double>::quiet_NaN(), false, 4095), 0);
}

// Each code develops with its family's stages; codes outside the table fail
// the pass.
TEST_F(DemosaicSide, CodesPlaceTheirStages) {
  const struct {
    int32_t code;
    std::vector<int32_t> ids;  // stages expected in the chain
  } placed[] = {
      {0, {RAVE_CLASSID_DEMOSAIC_BL}},
      {5, {RAVE_CLASSID_DEMOSAIC_BL}},
      {9, {RAVE_CLASSID_DEMOSAIC_0}},
      {10, {RAVE_CLASSID_DEMOSAIC_NN}},
      {202, {RAVE_CLASSID_DEMOSAIC_KX16_PREPROCESS, RAVE_CLASSID_DEMOSAIC_KX16, RAVE_CLASSID_DC_PREPROCESS,
             RAVE_CLASSID_DC, RAVE_CLASSID_DEMOSAIC_KX1X_BACKEND}},
      {1000, {RAVE_CLASSID_DEMOSAIC_KX16_PREPROCESS, RAVE_CLASSID_DEMOSAIC_KX16, RAVE_CLASSID_DC_PREPROCESS,
              RAVE_CLASSID_DC, RAVE_CLASSID_DEMOSAIC_KX1X_BACKEND}},
      {100, {RAVE_CLASSID_DEMOSAIC_KX10_PREPROCESS, RAVE_CLASSID_DEMOSAIC_KX10, RAVE_CLASSID_DC_PREPROCESS,
             RAVE_CLASSID_DC, RAVE_CLASSID_DEMOSAIC_KX1X_BACKEND}},
      {201, {RAVE_CLASSID_DEMOSAIC_KX15_PREPROCESS, RAVE_CLASSID_DEMOSAIC_KX15, RAVE_CLASSID_DC_PREPROCESS,
             RAVE_CLASSID_DC, RAVE_CLASSID_DEMOSAIC_KX1X_BACKEND}},
      {204, {RAVE_CLASSID_DEMOSAIC_KX16_PREPROCESS, RAVE_CLASSID_DEMOSAIC_KX16, RAVE_CLASSID_DC_PREPROCESS,
             RAVE_CLASSID_DC, RAVE_CLASSID_DEMOSAIC_KX1X_BACKEND}},
      {206, {RAVE_CLASSID_DEMOSAIC_KX16_PREPROCESS, RAVE_CLASSID_DEMOSAIC_KX16, RAVE_CLASSID_DC_PREPROCESS,
             RAVE_CLASSID_DC, RAVE_CLASSID_DEMOSAIC_KX1X_BACKEND}},
  };
  for (const auto& c : placed) {
    LateManager m;
    RavBRawReadParam p;
    p.SetDA(c.code, nullptr, nullptr, nullptr, 0, 0, 0, 128, false, 0, false);
    ASSERT_EQ(m.Pass(p), 0) << c.code;
    const std::vector<int32_t> ids = m.Ids();
    auto at = ids.begin();
    for (int32_t id : c.ids) {
      at = std::find(at, ids.end(), id);
      EXPECT_NE(at, ids.end()) << c.code << " lacks " << id;
    }
    // 48-bit families skip the DC section.
    if (c.ids.size() == 1) {
      EXPECT_FALSE(m.Has(RAVE_CLASSID_DC)) << c.code;
    } else {
      EXPECT_FALSE(m.Has(RAVE_CLASSID_DEMOSAIC_BL)) << c.code;
    }
    // The KX16 family's classes share their ids: the side holds the family's
    // own pair and no other.
    const RavEDevelopDemosaicSide& d = m.m_demosaicSide;
    EXPECT_EQ(bool(d.kx16.main), c.code == 202 || c.code == 1000) << c.code;
    EXPECT_EQ(bool(d.kx17.main), c.code == 204) << c.code;
    EXPECT_EQ(bool(d.kx18.main), c.code == 206) << c.code;
    EXPECT_EQ(bool(d.kx10.main), c.code == 100) << c.code;
    EXPECT_EQ(bool(d.kx15.main), c.code == 201) << c.code;
  }
  for (int32_t code : {6, 99, 150, 250, 301, 999, 300}) {
    LateManager m;
    RavBRawReadParam p;
    p.SetDA(code, nullptr, nullptr, nullptr, 0, 0, 0, 128, false, 0, false);
    EXPECT_EQ(m.Pass(p), -1) << code;  // 300: the engine has no support module
    EXPECT_EQ(m.GetResultStage(), nullptr) << code;
  }
}

TEST_F(DemosaicSide, DCMethods) {
  for (int32_t method : {1, 2, 3, 1000}) {
    LateManager m;
    RavBRawReadParam p = CodecRecord();
    p.SetDC(method);
    ASSERT_EQ(m.Pass(p), 0) << method;
    ASSERT_TRUE(m.m_demosaicSide.dc.main) << method;
    const int32_t asThree = method == 1000 ? 3 : method;
    EXPECT_EQ(m.m_demosaicSide.dcOptions[0], asThree == 2) << method;
    EXPECT_EQ(m.m_demosaicSide.dcOptions[1], asThree == 3) << method;
  }
  LateManager none;
  RavBRawReadParam p = CodecRecord();
  p.SetDC(0);
  ASSERT_EQ(none.Pass(p), 0);
  EXPECT_FALSE(none.Has(RAVE_CLASSID_DC));
  EXPECT_TRUE(none.Has(RAVE_CLASSID_DEMOSAIC_KX16));
  LateManager four;
  p.SetDC(4);
  EXPECT_EQ(four.Pass(p), -1);
}

// Dual-pixel lines take the KX18SR pair whatever the code, and its records
// (format 4011) the dual-pixel DC twins, configured from the DC method.
TEST_F(DemosaicSide, DualPixelLinesTakeTheTwins) {
  for (int32_t method : {2, 3}) {
    LateManager m;
    m.input->format = RAVE_PIXEL_BAYER_SR;
    RavBRawReadParam p = CodecRecord();
    p.SetDC(method);
    ASSERT_EQ(m.Pass(p), 0) << method;
    const RavEDevelopDemosaicSide& d = m.m_demosaicSide;
    ASSERT_TRUE(d.kx18SR.pre && d.kx18SR.main) << method;
    EXPECT_FALSE(d.kx16.main || d.kx18.main) << method;
    ASSERT_TRUE(d.dcSR.pre && d.dcSR.main) << method;
    EXPECT_FALSE(d.dc.main) << method;
    EXPECT_EQ(d.dcSR.pre->GetSource(), d.kx18SR.main.GetObject()) << method;
    EXPECT_EQ(d.dcSR.pre->GetAllChannels(), method == 2) << method;
    EXPECT_EQ(d.dcSR.main->GetFixAvgMode(), method == 3) << method;
  }
}

// Pulls the chain's last stage over its whole image: the status.
int16_t PullWholeChain(RavEImageServer* last, RavZRect* image) {
  last->GetImageRect(image);
  std::vector<uint8_t> line(static_cast<size_t>(image->Width()) * static_cast<size_t>(last->GetBytesPerPixel()));
  int16_t status = last->OpenSequentialRead(image, nullptr);
  if (status != 0) return status;
  for (int32_t y = 0; y < image->Height() && status == 0; ++y) status = last->GetLine(line.data());
  const int16_t closed = last->CloseSequentialRead();
  return status != 0 ? status : closed;
}

// A square-grid dual-pixel development runs to the end: after the twins
// the gain-and-matrix stage, the second colour-noise family, the doubled
// grid with its back end, the second DC pair and the KX1x back end; the
// picture is twice the input's size.  Without colour noise (DC level 0)
// the family is left out.
TEST_F(DemosaicSide, DualPixelChainRunsToTheEnd) {
  for (int32_t dcLevel : {80, 0}) {
    LateManager m;
    m.input->format = RAVE_PIXEL_BAYER_SR;
    m.input->fill = 0x07;
    RavBRawReadParam p = CodecRecord();
    const int32_t strength = 100, prePass = 150;
    p.SetDA(203, &strength, nullptr, &prePass, 0, dcLevel, 0, 128, true, 0, false);
    ASSERT_EQ(m.Pass(p), 0) << dcLevel;
    const std::vector<int32_t> ids = m.Ids();
    const std::vector<int32_t> conversion = {RAVE_CLASSID_FILTER_S2S, RAVE_CLASSID_FILTER_S2S_BACKEND,
                                             RAVE_CLASSID_DC_PREPROCESS, RAVE_CLASSID_DC,
                                             RAVE_CLASSID_DEMOSAIC_KX1X_BACKEND};
    const auto at = std::search(ids.begin(), ids.end(), conversion.begin(), conversion.end());
    EXPECT_NE(at, ids.end()) << dcLevel;
    const std::vector<int32_t> family = {RAVE_CLASSID_DC, RAVE_CLASSID_DEVELOP_NONLINEAR,
                                         RAVE_CLASSID_CROMANR2_PREPROCESS, RAVE_CLASSID_CROMANR2_H,
                                         RAVE_CLASSID_CROMANR2_V, RAVE_CLASSID_FILTER_S2S};
    const bool withFamily = std::search(ids.begin(), ids.end(), family.begin(), family.end()) != ids.end();
    EXPECT_EQ(withFamily, dcLevel > 0) << dcLevel;
    EXPECT_TRUE(m.Has(RAVE_CLASSID_DEVELOP_SR2BAYER));
    EXPECT_FALSE(m.Has(RAVE_CLASSID_CROMANR_PREPROCESS));
    ASSERT_TRUE(m.m_demosaicSide.s2s);
    EXPECT_EQ(m.m_demosaicSide.s2s->GetLevel(), 128);
    RavZRect image;
    ASSERT_EQ(PullWholeChain(m.GetResultStage(), &image), 0) << dcLevel;
    EXPECT_EQ(image, RavZRect(0, 0, 32, 24));
    // Nothing changed: the next pass keeps every stage.
    RavEImageServer* last = m.GetResultStage();
    RavEImageServer* s2s = m.m_demosaicSide.s2s.GetObject();
    m.MarkDirty();
    RavEImageHolder again;
    ASSERT_EQ(m.GetLastServer(&again, 0, 0), 0);
    EXPECT_EQ(again.GetObject(), last) << dcLevel;
    EXPECT_EQ(m.m_demosaicSide.s2s.GetObject(), s2s);
  }
}

// A staggered sensor goes to the 45-degree grid before demosaicing and back
// to the sensor's axes after it, with the second colour-noise family before
// and the second DC pair after the conversion; it runs to the end.
TEST_F(DemosaicSide, StaggeredLayoutIsTurnedBack) {
  LateManager m;
  m.input->layout = 3;
  m.input->fill = 0x05;
  ASSERT_EQ(m.Pass(CodecRecord()), 0);
  ASSERT_TRUE(m.m_rawSide.h2s45);
  ASSERT_TRUE(m.m_demosaicSide.s452s);
  EXPECT_FALSE(m.m_demosaicSide.s452sSecond);
  EXPECT_EQ(RavEImageServerFilterCache::FindUpstreamH2S45(m.m_demosaicSide.s452s.GetObject()),
            m.m_rawSide.h2s45.GetObject());
  const RavEDevelopDemosaicSide& d = m.m_demosaicSide;
  ASSERT_TRUE(d.croma2Pre && d.croma2H && d.croma2V && d.dc2.pre && d.dc2.main && d.backEnd);
  EXPECT_FALSE(d.cromaPre || d.s2s);
  EXPECT_EQ(d.s452s->GetSource(), d.croma2V.GetObject());
  EXPECT_EQ(d.dc2.pre->GetSource(), d.s452s.GetObject());
  EXPECT_EQ(d.backEnd->GetSource(), d.dc2.main.GetObject());
  RavZRect image;
  EXPECT_EQ(PullWholeChain(m.GetResultStage(), &image), 0);
  EXPECT_FALSE(image.IsEmpty());
}

// The codec's record with the codec's thread slots: KX16 (150; 100, 50),
// the DC pair, gain and matrix, the colour-noise passes around slot 8, the
// smart sharpening before slot 12, the back end and the final stage; no
// KX1x back end and no band noise.
TEST_F(DemosaicSide, CodecChain) {
  LateManager m;
  m.CodecThreads();
  ASSERT_EQ(m.Pass(CodecRecord(), 48), 0);
  const std::vector<int32_t> expected = {
      m.input->GetClassID(),
      RAVE_CLASSID_DEMOSAIC_KX16_PREPROCESS,
      RAVE_CLASSID_ISTHREAD,  // slot 3
      RAVE_CLASSID_DEMOSAIC_KX16,
      RAVE_CLASSID_ISTHREAD,  // slot 4
      RAVE_CLASSID_DC_PREPROCESS,
      RAVE_CLASSID_DC,
      RAVE_CLASSID_DEVELOP_NONLINEAR,
      RAVE_CLASSID_CROMANR_PREPROCESS,
      RAVE_CLASSID_CROMANR_H,
      RAVE_CLASSID_ISTHREAD,  // slot 8
      RAVE_CLASSID_CROMANR_V,
      RAVE_CLASSID_SMARTSHARP3_FIRST,
      RAVE_CLASSID_SMARTSHARP3_SECOND,
      RAVE_CLASSID_SMARTSHARP3,
      RAVE_CLASSID_ISTHREAD,  // slot 12
      RAVE_CLASSID_BACKEND,
      RAVE_CLASSID_FILTER_NOP,
  };
  EXPECT_EQ(m.Ids(), expected);
  const RavEDevelopDemosaicSide& d = m.m_demosaicSide;
  EXPECT_EQ(d.kx16.pre->GetLevel(), 150);
  EXPECT_EQ(d.kx16.main->GetLevel(), 100);
  EXPECT_EQ(d.kx16.main->GetFlatLimit(), 50);
  EXPECT_EQ(d.kx16.main->GetMode(), 0);
  EXPECT_EQ(d.kx16.main->GetThreadCount(), 2);
  EXPECT_EQ(d.cromaPre->GetStrength(), 80);
  EXPECT_FALSE(d.cromaPre->IsMatrixValid());
  EXPECT_FALSE(d.backEnd);
  EXPECT_FALSE(m.m_outputSide.band[0].main || m.m_outputSide.band[1].main);
  // Nothing changed: the second pass keeps every stage.
  RavEImageServer* last = m.GetResultStage();
  m.MarkDirty();
  RavEImageHolder again;
  ASSERT_EQ(m.GetLastServer(&again, 0, 0), 0);
  EXPECT_EQ(again.GetObject(), last);
}

// A reduced development demosaics at half size with slot 4 only; back at
// full size every demosaic stage is new although the DA values are the same.
TEST_F(DemosaicSide, ReducedPassAndTheWayBack) {
  LateManager m;
  m.CodecThreads();
  RavBRawReadParam p = CodecRecord();
  ASSERT_EQ(m.Pass(p), 0);
  const RavEDevelopDemosaicSide& d = m.m_demosaicSide;
  // Kept alive, so that no new stage can take an old one's address.
  std::vector<RavEImageHolder> before(5);
  before[0] = d.kx16.pre.GetObject();
  before[1] = d.kx16.main.GetObject();
  before[2] = d.dc.pre.GetObject();
  before[3] = d.dc.main.GetObject();
  before[4] = d.cromaPre.GetObject();

  p.SetShrink(2);
  ASSERT_EQ(m.Pass(p), 0);
  const std::vector<int32_t> reduced = {m.input->GetClassID(), RAVE_CLASSID_DEMOSAIC_HALF_BL, RAVE_CLASSID_ISTHREAD,
                                        RAVE_CLASSID_DEVELOP_NONLINEAR, RAVE_CLASSID_BACKEND,
                                        RAVE_CLASSID_FILTER_NOP};
  EXPECT_EQ(m.Ids(), reduced);
  EXPECT_EQ(d.halfBL->GetReduction(), 2);
  EXPECT_FALSE(d.kx16.pre || d.dc.main || d.cromaPre);

  p.SetShrink(1);
  ASSERT_EQ(m.Pass(p), 0);
  const RavEImageServer* after[] = {d.kx16.pre.GetObject(), d.kx16.main.GetObject(), d.dc.pre.GetObject(),
                                    d.dc.main.GetObject(), d.cromaPre.GetObject()};
  for (size_t i = 0; i < before.size(); ++i) {
    ASSERT_NE(after[i], nullptr) << i;
    EXPECT_NE(after[i], before[i].GetObject()) << i;
  }
  EXPECT_FALSE(d.halfBL);
}

// --- DC pair builder ----------------------------------------------------------------------------

struct DCFixture {
  DCFixture() : upstream(new RavEISDevelopDemosaicKX16) {}
  int16_t Build(const bool* force, bool rebuildAll, bool o1, bool* r1, bool o2, bool* r2) {
    source = upstream;
    return RavEDevelopISManager::BuildDCStage(&pre, &source, &main, force, rebuildAll, o1, r1, o2, r2, 1, 2, 2, 0);
  }
  RavEImageHolder upstream;
  RavEImageHolder source;
  RavZObjContainer<RavEISDevelopDCPreprocess> pre;
  RavZObjContainer<RavEISDevelopDC> main;
};

TEST(DCPairBuilder, RebuildsWhatChanged) {
  const bool no = false, yes = true;
  const struct {
    const char* name;
    const bool* force;
    bool rebuildAll;
    bool o1, o2;
    bool withMemory;
    bool newPre, newMain;
  } cases[] = {
      {"unchanged", &no, false, false, true, true, false, false},
      {"option 2", &no, false, false, false, true, false, true},
      {"option 1", &no, false, true, true, true, true, true},
      {"no memory", nullptr, false, true, false, false, false, false},
      {"force", &yes, false, false, true, true, true, true},
      {"rebuild all", &no, true, false, true, true, true, true},
  };
  for (const auto& c : cases) {
    DCFixture f;
    bool r1 = false, r2 = true;
    ASSERT_EQ(f.Build(&no, false, false, &r1, true, &r2), 0);
    const RavEImageHolder pre(f.pre.GetObject());
    const RavEImageHolder main(f.main.GetObject());
    r1 = false;
    r2 = true;
    ASSERT_EQ(f.Build(c.force, c.rebuildAll, c.o1, c.withMemory ? &r1 : nullptr, c.o2, c.withMemory ? &r2 : nullptr),
              0)
        << c.name;
    EXPECT_EQ(f.pre.GetObject() != pre.GetObject(), c.newPre) << c.name;
    EXPECT_EQ(f.main.GetObject() != main.GetObject(), c.newMain) << c.name;
    // The main pass reads the pre-pass and is the running source.
    EXPECT_EQ(f.main->GetSource(), f.pre.GetObject()) << c.name;
    EXPECT_EQ(f.source.GetObject(), f.main.GetObject()) << c.name;
    if (c.withMemory && c.newMain) {
      EXPECT_EQ(r1, c.o1) << c.name;
      EXPECT_EQ(r2, c.o2) << c.name;
    }
  }
  // Empty containers are filled even without memory.
  DCFixture f;
  ASSERT_EQ(f.Build(nullptr, false, false, nullptr, true, nullptr), 0);
  EXPECT_TRUE(f.pre && f.main);
  EXPECT_EQ(f.pre->GetThreadCount(), 1);
  EXPECT_EQ(f.main->GetMode(), 0);
}

TEST(DCPairBuilder, RefusedSourceEmptiesThePair) {
  DCFixture f;
  f.upstream = new RavTestMemorySource(RAVE_PIXEL_RGB48, 6, 4, 4, nullptr, 4);
  EXPECT_EQ(f.Build(nullptr, false, false, nullptr, true, nullptr), -1);
  EXPECT_FALSE(f.pre || f.main);
  EXPECT_EQ(f.source.GetObject(), f.upstream.GetObject());
}

// --- Colour-noise passes ------------------------------------------------------------------------

TEST(CromaBuilder, ReuseForceAndRefusedLevel) {
  RavEImageHolder upstream(new RavEISFilterCromaNRPreprocess);
  RavZObjContainer<RavEISFilterCromaNRH> stage;
  RavECromaMemory memory;
  const bool flags[5] = {false, false, false, false, false};
  auto build = [&](bool* rebuild, bool force, int32_t level, double r1, double r2) {
    RavEImageHolder source(upstream);
    const int16_t status = RavEDevelopISManager::BuildCromaNRHStage(rebuild, &source, &stage, force, level, r1, r2,
                                                                   &memory, 1, 1, flags);
    EXPECT_EQ(source.GetObject(), stage.GetObject());
    return status;
  };
  bool rebuild = false;
  ASSERT_EQ(build(&rebuild, false, 80, 1.0, 2.0), 0);
  EXPECT_TRUE(rebuild);
  const RavEImageHolder first(stage.GetObject());

  // A set flag on entry rebuilds.
  ASSERT_EQ(build(&rebuild, false, 80, 1.0, 2.0), 0);
  EXPECT_TRUE(rebuild);
  EXPECT_NE(stage.GetObject(), first.GetObject());
  const RavEImageHolder settled(stage.GetObject());
  // Ratios within a relative 1e-10: the stage stays and the flag clears.
  rebuild = false;
  ASSERT_EQ(build(&rebuild, false, 80, 1.0 * (1 + 5e-11), 2.0), 0);
  EXPECT_FALSE(rebuild);
  EXPECT_EQ(stage.GetObject(), settled.GetObject());
  // A larger difference rebuilds.
  rebuild = false;
  ASSERT_EQ(build(&rebuild, false, 80, 1.0 * (1 + 1e-9), 2.0), 0);
  EXPECT_TRUE(rebuild);
  const RavEImageHolder second(stage.GetObject());
  EXPECT_NE(second.GetObject(), settled.GetObject());
  // Force builds anew although nothing changed; the flag stays clear.
  rebuild = false;
  ASSERT_EQ(build(&rebuild, true, 80, 1.0 * (1 + 1e-9), 2.0), 0);
  EXPECT_FALSE(rebuild);
  EXPECT_NE(stage.GetObject(), second.GetObject());

  // A level the stage refuses: -1, the old stage stays and is the source.
  const RavEImageHolder kept(stage.GetObject());
  EXPECT_EQ(build(&rebuild, false, 300, 1.0, 2.0), -1);
  EXPECT_EQ(stage.GetObject(), kept.GetObject());
  EXPECT_EQ(memory.level, 80);
}

// In the chain a refused level ends the pass with the family emptied; the
// next pass builds it again.
TEST_F(DemosaicSide, RefusedColourNoiseLevelEmptiesTheFamily) {
  LateManager m;
  RavBRawReadParam p = CodecRecord();
  ASSERT_EQ(m.Pass(p), 0);
  ASSERT_TRUE(m.m_demosaicSide.cromaPre);
  RavEImageServer* last = m.GetResultStage();
  const int32_t strength = 100, prePass = 150;
  p.SetDA(203, &strength, nullptr, &prePass, 0, 300, 0, 128, true, 0, false);
  EXPECT_EQ(m.Pass(p), -1);
  const RavEDevelopDemosaicSide& d = m.m_demosaicSide;
  EXPECT_FALSE(d.cromaPre || d.cromaH || d.cromaV);
  EXPECT_EQ(m.GetResultStage(), last);  // the last successful chain stays
  p.SetDA(203, &strength, nullptr, &prePass, 0, 80, 0, 128, true, 0, false);
  ASSERT_EQ(m.Pass(p), 0);
  EXPECT_TRUE(d.cromaPre && d.cromaH && d.cromaV);
  EXPECT_EQ(d.cromaV->GetSource(), d.cromaH.GetObject());
}

// --- Layout conversions ---------------------------------------------------------------------

// Stand-ins of the three layout stages: a level, and a pixel format chosen
// by the test for the first one.
struct FakeLayoutStage : public CountingFilter {
  int16_t SetLevel(int32_t v) {
    level = v;
    return 0;
  }
  int32_t GetPixelFormat() override { return format; }
  int32_t level = -1;
  static inline int32_t format = 4011;
};

TEST(LayoutBuilders, LevelsAndFollowers) {
  RavEImageHolder upstream(new CountingFilter);
  RavZObjContainer<FakeLayoutStage> first, backEnd;
  RavZObjContainer<CountingFilter> second;
  const struct {
    int32_t level, reaches;
  } levels[] = {{300, 256}, {-5, 0}, {128, 128}};
  for (const auto& c : levels) {
    RavEImageHolder source(upstream);
    bool rebuild = true;
    int32_t remembered = 0;
    FakeLayoutStage::format = 4011;
    ASSERT_EQ(RavEBuildS452S(&source, &rebuild, &first, &second, &backEnd, &remembered, c.level, 4011), 0);
    EXPECT_EQ(first->level, c.reaches);
    EXPECT_EQ(backEnd->level, c.reaches);
    EXPECT_EQ(source.GetObject(), backEnd.GetObject());
    EXPECT_EQ(remembered, std::max(c.level, 0));
  }
  // Another output format ends the group after one stage.
  {
    RavZObjContainer<FakeLayoutStage> f, b;
    RavZObjContainer<CountingFilter> s;
    RavEImageHolder source(upstream);
    bool rebuild = false;
    FakeLayoutStage::format = 48;
    ASSERT_EQ(RavEBuildS452S(&source, &rebuild, &f, &s, &b, nullptr, 10, 4011), 0);
    EXPECT_EQ(source.GetObject(), f.GetObject());
    EXPECT_FALSE(s || b);
    // Without memory only the flag or a missing stage rebuilds.
    const RavEImageHolder kept(f.GetObject());
    rebuild = false;
    ASSERT_EQ(RavEBuildS452S(&source, &rebuild, &f, &s, &b, nullptr, 99, 4011), 0);
    EXPECT_EQ(f.GetObject(), kept.GetObject());
    EXPECT_FALSE(rebuild);
  }
  // The square-grid pair: both stages together, the back end reading the
  // conversion.
  RavZObjContainer<FakeLayoutStage> s2s;
  RavZObjContainer<CountingFilter> s2sBack;
  RavEImageHolder source(upstream);
  bool rebuild = false;
  int32_t remembered = -7;
  ASSERT_EQ(RavEBuildS2S(&source, &rebuild, &s2s, &s2sBack, &remembered, 300), 0);
  EXPECT_TRUE(rebuild);
  EXPECT_EQ(s2s->level, 256);
  EXPECT_EQ(s2sBack->GetSource(), s2s.GetObject());
  EXPECT_EQ(remembered, 300);
  const RavEImageHolder kept(s2sBack.GetObject());
  rebuild = false;
  ASSERT_EQ(RavEBuildS2S(&source, &rebuild, &s2s, &s2sBack, nullptr, 5), 0);
  EXPECT_EQ(s2sBack.GetObject(), kept.GetObject());
  EXPECT_EQ(source.GetObject(), kept.GetObject());
}

}  // namespace
