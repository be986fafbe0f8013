// The output side of the chain builder: band noise, geometry, caching,
// rotation, the final stages and the methods that fail a pass, and the
// builders of band noise, pixel exposure, the Gaussian groups and the
// output curves.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <vector>

#include "RavE/filters/RavEISFilterDistortion.h"
#include "RavE/filters/RavEISFilterPIPEC.h"
#include "RavE/manager/RavEDevelopGroupBuilders.h"
#include "RavE/pipeline/RavEISThread.h"
#include "RavZ/bitmap/RavZBSLayerDocument.h"
#include "fastdevelop/RavFBSBitmap.h"
#include "RavY/RavYPhysicalMemory.h"
#include "RavZ/foundation/RavZDebug.h"
#include "gain_map_test_support.h"
#include "late_test_support.h"
#include "support/RavTestFakeTransform.h"
#include "support/RavTestMemorySource.h"
#include "support/RavTestStageRun.h"

namespace {

class OutputSide : public ChainTest {};

RavEImageHolder Rgb48Source(int32_t w = 8, int32_t h = 6) {
  auto* source = new RavTestMemorySource(RAVE_PIXEL_RGB48, 6, w, h, nullptr, h);
  source->SetWhite(4095, 4095, 4095);
  return RavEImageHolder(source);
}

// --- Band noise ---------------------------------------------------------------------------------

TEST(BandNRLevels, FromTheDemosaicValues) {
  const struct {
    bool bandSwitch;
    int32_t band, dc, lowPass;
    int32_t first, second;
  } cases[] = {
      {true, 40, 128, 0, 40, 20},   // DC level x band level / 256
      {true, 40, 128, 80, 40, 30},  // raised to L - 50
      {true, 40, 128, 60, 40, 20},  // L - 50 below the second level
      {false, 40, 128, 200, 0, 100},
      {true, 0, 80, 0, 0, 0},  // the codec's values
  };
  for (const auto& c : cases) {
    int32_t first = -1, second = -1;
    RavEBandNRLevels(c.bandSwitch, c.band, c.dc, c.lowPass, &first, &second);
    EXPECT_EQ(first, c.first) << c.band << " " << c.lowPass;
    EXPECT_EQ(second, c.second) << c.band << " " << c.lowPass;
  }
  EXPECT_EQ(RavEScaleBandLevel(40, 4095), 16);
  EXPECT_EQ(RavEScaleBandLevel(30, 4095), 12);
  EXPECT_EQ(RavEScaleBandLevel(INT32_MAX, 65535), INT32_MAX);
}

// The builders set thread entries 12-14 and 15-17, the flags 1, 1, 0 with
// margin 32 against 0, 0, 1; level 0 removes a group.
TEST_F(OutputSide, BandNRGroups) {
  ChainManager m;
  for (int32_t i = 0; i < kRavEStageThreadPlaces; ++i) m.m_threadMode[i] = 100 + i;
  RavEImageHolder upstream = Rgb48Source();
  RavEImageHolder source(upstream);
  bool rebuild = false;
  ASSERT_EQ(m.BuildBandNRStage(&source, &rebuild, 16), 0);
  ASSERT_EQ(m.BuildBandNRStage2(&source, &rebuild, 12), 0);
  EXPECT_TRUE(rebuild);
  const RavEBandNRGroup* groups = m.m_outputSide.band;
  for (int32_t g = 0; g < 2; ++g) {
    EXPECT_EQ(groups[g].first->GetMode(), 112 + 3 * g);
    EXPECT_EQ(groups[g].second->GetMode(), 113 + 3 * g);
    EXPECT_EQ(groups[g].main->GetMode(), 114 + 3 * g);
    EXPECT_EQ(groups[g].first->GetThreshold(), g == 0 ? 16 : 12);
    EXPECT_EQ(groups[g].first->GetHalfWidth(), 32);
  }
  EXPECT_EQ(groups[1].first->GetSource(), groups[0].main.GetObject());
  EXPECT_EQ(source.GetObject(), groups[1].main.GetObject());

  // The flags, through the stages' keys: the same as stages set by hand.
  auto keyOf = [](RavEImageServer* stage) {
    RavZCacheManKey key;
    EXPECT_EQ(stage->GetCacheManKey(&key, nullptr, nullptr), 0);
    return key;
  };
  for (int32_t g = 0; g < 2; ++g) {
    RavZObjContainer<RavEISFilterBandNRSecond> second(new RavEISFilterBandNRSecond);
    second->SetThreshold(g == 0 ? 16 : 12);
    second->SetHalfWidth(32);
    second->SetFlags(g == 0, g == 0, g == 1);
    RavEImageHolder firstOut(groups[g].first.GetObject());
    ASSERT_EQ(second->SetSource(firstOut), 0);
    EXPECT_TRUE(keyOf(second.GetObject()).IsEqual(keyOf(groups[g].second.GetObject()))) << g;
    RavZObjContainer<RavEISFilterBandNR> main(new RavEISFilterBandNR);
    main->SetFlags(g == 0, g == 0, g == 1);
    main->SetRadius(32);
    RavEImageHolder secondOut(groups[g].second.GetObject());
    ASSERT_EQ(main->SetSource(secondOut), 0);
    EXPECT_TRUE(keyOf(main.GetObject()).IsEqual(keyOf(groups[g].main.GetObject()))) << g;
  }

  // Same levels, clear flag: kept.  Level 0: removed, flag set once.
  const RavEImageHolder kept(groups[0].main.GetObject());
  source = upstream;
  rebuild = false;
  ASSERT_EQ(m.BuildBandNRStage(&source, &rebuild, 16), 0);
  EXPECT_FALSE(rebuild);
  EXPECT_EQ(groups[0].main.GetObject(), kept.GetObject());
  source = upstream;
  ASSERT_EQ(m.BuildBandNRStage(&source, &rebuild, 0), 0);
  EXPECT_TRUE(rebuild);
  EXPECT_FALSE(groups[0].first || groups[0].second || groups[0].main);
  EXPECT_EQ(source.GetObject(), upstream.GetObject());
  rebuild = false;
  ASSERT_EQ(m.BuildBandNRStage(&source, &rebuild, -3), 0);
  EXPECT_FALSE(rebuild);
}

// In the chain: band switch, band level 40 and DC level 128 on a green
// level of 4095 give the builders 16 and 12 with low-pass 80.
TEST_F(OutputSide, BandNRInTheChain) {
  LateManager m;
  RavBRawReadParam p = CodecRecord();
  const int32_t strength = 100, prePass = 150;
  p.SetDA(203, &strength, nullptr, &prePass, 0, 128, 40, 128, true, 80, false);
  ASSERT_EQ(m.Pass(p), 0);
  const RavEBandNRGroup* groups = m.m_outputSide.band;
  ASSERT_TRUE(groups[0].main && groups[1].main);
  EXPECT_EQ(groups[0].first->GetThreshold(), 16);
  EXPECT_EQ(groups[1].first->GetThreshold(), 12);
  // Gain and matrix came first, once.
  const std::vector<int32_t> ids = m.Ids();
  EXPECT_EQ(std::count(ids.begin(), ids.end(), RAVE_CLASSID_DEVELOP_NONLINEAR), 1);
  const auto gain = std::find(ids.begin(), ids.end(), RAVE_CLASSID_DEVELOP_NONLINEAR);
  const auto band = std::find(ids.begin(), ids.end(), RAVE_CLASSID_BAND_NR_FIRST);
  EXPECT_LT(gain, band);
}

// --- Geometry, caching, rotation ------------------------------------------------------------

TEST_F(OutputSide, ReductionByTheRecordScale) {
  LateManager m;
  RavBRawReadParam p = CodecRecord();
  p.SetShrink(2);
  p.SetScale(0.5);
  ASSERT_EQ(m.Pass(p), 0);
  const RavEDevelopOutputSide& side = m.m_outputSide;
  ASSERT_TRUE(side.pyramid);
  EXPECT_FALSE(side.zoom);
  EXPECT_EQ(side.pyramid->GetReduction(), 2);
  EXPECT_EQ(side.pyramid->GetRegionFactor(), 1);
  p.SetScale(0.4);
  ASSERT_EQ(m.Pass(p), 0);
  EXPECT_FALSE(side.pyramid);
  ASSERT_TRUE(side.zoom);
  EXPECT_DOUBLE_EQ(side.zoom->GetScale(), 0.4);
  // At full size a scale other than 1 zooms, 1 removes both.
  p.SetShrink(1);
  p.SetScale(2.0);
  ASSERT_EQ(m.Pass(p), 0);
  ASSERT_TRUE(side.zoom);
  EXPECT_DOUBLE_EQ(side.zoom->GetScale(), 2.0);
  p.SetScale(1.0);
  ASSERT_EQ(m.Pass(p), 0);
  EXPECT_FALSE(side.zoom || side.pyramid);

  int32_t n = 0;
  EXPECT_TRUE(RavEChooseReduction(1.0 / 3.0, false, &n));
  EXPECT_EQ(n, 3);
  EXPECT_TRUE(RavEChooseReduction(0.5, true, &n));
  EXPECT_EQ(n, 0);
  EXPECT_FALSE(RavEChooseReduction(1.0, false, &n));
}

class MemoryFigure : public RavYPhysicalMemoryProvider {
 public:
  explicit MemoryFigure(uint64_t bytes) : m_bytes(bytes) {}
  uint64_t GetPhysicalMemorySize() override { return m_bytes; }
  int64_t GetAvailableMemory() override { return static_cast<int64_t>(m_bytes); }

 private:
  uint64_t m_bytes;
};

// Caching position 3 in its automatic mode: with a geometry group at full
// size, and only with 200 MB of physical memory.
TEST_F(OutputSide, CachingPositionThreeNeedsMemory) {
  for (uint64_t bytes : {uint64_t{209715200} - 1, uint64_t{209715200}}) {
    MemoryFigure figure(bytes);
    RavYPhysicalMemoryProvider* previous = RavYSetPhysicalMemoryProvider(&figure);
    LateManager m;
    ASSERT_EQ(m.SetStageSwitches(0, 0, 2, 0, 0), 0);
    RavBRawReadParam p = CodecRecord();
    const double none = 0.0;
    p.SetRotAffine(1, &none, &none, &none, &none);
    EXPECT_EQ(m.Pass(p), 0);
    EXPECT_EQ(static_cast<bool>(m.m_caching[2]), bytes >= 209715200) << bytes;
    RavYSetPhysicalMemoryProvider(previous);
  }
}

TEST_F(OutputSide, RotationByTheComposedOrientation) {
  LateManager m;
  RavBRawReadParam p = CodecRecord();
  ASSERT_EQ(m.Pass(p, 48, 1), 0);
  EXPECT_FALSE(m.m_outputSide.rotate);
  ASSERT_EQ(m.Pass(p, 48, 6), 0);
  ASSERT_TRUE(m.m_outputSide.rotate);
  EXPECT_EQ(m.m_outputSide.rotate->GetOrientationCode(), 6);
  // The file's orientation is composed in when its use flag is set.
  m.input->GetImageInfo()->SetOrientation(6);
  ASSERT_EQ(m.Pass(p, 48, 1), 0);
  ASSERT_TRUE(m.m_outputSide.rotate);
  EXPECT_EQ(m.m_outputSide.rotate->GetOrientationCode(), 6);
}

// --- Final stages ----------------------------------------------------------------------------

TEST_F(OutputSide, JpegOnlyForFullSize32BitOutput) {
  const struct {
    int32_t format, mode, shrink;
    bool placed;
  } cases[] = {{-2, 28, 1, true}, {32, 30, 1, true}, {-2, 27, 1, false}, {48, 29, 1, false}, {-2, 29, 2, false}};
  for (const auto& c : cases) {
    LateManager m;
    m.SetJpegRecompression(c.mode, 80, 2, RavZRect(3, 5, 40, 40));
    RavBRawReadParam p = CodecRecord();
    p.SetShrink(c.shrink);
    ASSERT_EQ(m.Pass(p, c.format), 0) << c.mode;
    EXPECT_EQ(static_cast<bool>(m.m_outputSide.jpeg), c.placed) << c.format << " " << c.mode;
    if (c.placed) {
      EXPECT_EQ(m.m_outputSide.jpeg->GetMode(), c.mode);
      EXPECT_EQ(m.m_outputSide.jpeg->GetQuality(), 80);
    }
  }
}

TEST_F(OutputSide, GreyFillByOutputFormat) {
  uint8_t pixel[8];
  int32_t size = 0;
  ASSERT_EQ(RavEGreyFillPixel(32, pixel, &size), 0);
  const uint8_t fill32[4] = {0x76, 0x76, 0x76, 0xFF};
  EXPECT_EQ(std::memcmp(pixel, fill32, 4), 0);
  ASSERT_EQ(RavEGreyFillPixel(64, pixel, &size), 0);
  const uint16_t fill64[4] = {0x7676, 0x7676, 0x7676, 0xFFFF};
  EXPECT_EQ(std::memcmp(pixel, fill64, 8), 0);
  EXPECT_EQ(RavEGreyFillPixel(48, pixel, &size), -1);

  for (int32_t format : {-2, 64, 48}) {
    LateManager m;
    m.SetGreyFill(true);
    const int16_t status = m.Pass(CodecRecord(), format);
    if (format == 48) {
      EXPECT_EQ(status, -1);
      continue;
    }
    ASSERT_EQ(status, 0) << format;
    const uint8_t* got = m.m_outputSide.final->GetFillPixel();
    ASSERT_NE(got, nullptr);
    EXPECT_EQ(std::memcmp(got, format == -2 ? static_cast<const void*>(fill32) : fill64, format == -2 ? 4 : 8), 0);
  }
}

// A warning level places the warning stage and rebuilds what follows it;
// the stages before it stay.  The full-size flag places its stage.
TEST_F(OutputSide, LateChangesRebuildOnlyTheTail) {
  LateManager m;
  ASSERT_EQ(m.Pass(CodecRecord()), 0);
  const RavEDevelopOutputSide& side = m.m_outputSide;
  const RavEImageHolder backEnd(side.backEnd.GetObject());
  const RavEImageHolder final(side.final.GetObject());
  m.SetExposureWarning(0.95, -1.0, -1.0);
  RavEImageHolder last;
  ASSERT_EQ(m.GetLastServer(&last, 0, 0), 0);
  ASSERT_TRUE(side.warning);
  // The manager's high level is the stage's over ratio.
  EXPECT_DOUBLE_EQ(side.warning->GetOverRatio(), 0.95);
  EXPECT_DOUBLE_EQ(side.warning->GetUnderRatio(), -1.0);
  EXPECT_EQ(side.backEnd.GetObject(), backEnd.GetObject());
  EXPECT_NE(side.final.GetObject(), final.GetObject());
  EXPECT_EQ(side.final->GetSource(), side.warning.GetObject());

  const RavEImageHolder warned(side.final.GetObject());
  ASSERT_EQ(m.GetLastServer(&last, 1, 0), 0);
  ASSERT_TRUE(side.fullSize);
  EXPECT_EQ(side.final->GetSource(), side.fullSize.GetObject());
  EXPECT_NE(side.final.GetObject(), warned.GetObject());
  EXPECT_EQ(side.backEnd.GetObject(), backEnd.GetObject());
}

// Methods outside their tables fail the pass.
TEST_F(OutputSide, MethodsOutsideTheirTablesFail) {
  const int32_t i0 = 0;
  const double zero = 0.0, one = 1.0;
  const std::function<void(RavBRawReadParam&)> cases[] = {
      [&](RavBRawReadParam& p) { p.SetSharp2(7, &i0, &i0, &one, &i0, &i0, &i0, &i0, nullptr, &i0, &i0, nullptr); },
      [&](RavBRawReadParam& p) { p.SetTone(5, nullptr, nullptr, nullptr, nullptr); },
      [&](RavBRawReadParam& p) { p.SetSat(4, 100, nullptr, 0); },
      [&](RavBRawReadParam& p) { p.SetContrast(1, &one, &one, &one, nullptr); },
      // A contrast whose exposure divisor is 0.
      [&](RavBRawReadParam& p) { p.SetContrast(2, &one, &one, &zero, nullptr); },
  };
  for (size_t i = 0; i < std::size(cases); ++i) {
    LateManager m;
    RavBRawReadParam p = CodecRecord();
    cases[i](p);
    EXPECT_EQ(m.Pass(p), -1) << i;
  }
  LateManager m;
  RavBRawReadParam p = CodecRecord();
  const double contrast = 1.5, centre = 0.461, third = 2.0;
  p.SetContrast(2, &contrast, &centre, &third, nullptr);
  EXPECT_EQ(m.Pass(p), 0);
}

// A raw description with the camera's two distortion curves (near and far
// focus), which method 10 blends.
RavERawInfo TwoCameraDistortionCurves() {
  RavERawInfo raw;
  if (raw.m_distortionList.Alloc(2, true) == nullptr) return raw;
  const _RAVZVECTOR2 near[] = {{0.0, 0.0}, {0.5, 0.5}, {1.0, 1.0}};
  const _RAVZVECTOR2 far[] = {{0.0, 0.0}, {0.5, 0.52}, {1.0, 1.04}};
  RavZCurve a, b;
  EXPECT_EQ(a.SetPoints(near, 3, false), 0);
  EXPECT_EQ(b.SetPoints(far, 3, false), 0);
  raw.m_distortionList[0].Set(&a, 1.0, true, false);
  raw.m_distortionList[1].Set(&b, 1.0, true, false);
  return raw;
}

// Method 10 blends the camera's two distortion curves point by point into
// a curve stage; the blended points are held only while the stage is set
// (a leak under the sanitizer build otherwise).
TEST_F(OutputSide, CameraCurveBlendPlacesACurveStage) {
  const RavERawInfo raw = TwoCameraDistortionCurves();
  ASSERT_EQ(raw.m_distortionList.GetCount(), 2);
  LateManager m(raw);
  RavBRawReadParam p = CodecRecord();
  const double factor = 1.0;
  p.SetDist(10, &factor, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
  ASSERT_EQ(m.Pass(p), 0);
  EXPECT_TRUE(m.Has(RAVE_CLASSID_FILTER_DISTORTION));
}

// The distortion group's interpolation code as the geometry stage's
// interpolation, for the curve stage and the parametric one alike: 0 (the
// record's default) nearest neighbour, 4 and 5 kept, every other code
// bilinear.
TEST_F(OutputSide, DistortionCodesBecomeInterpolationsTheStageHas) {
  const RavERawInfo raw = TwoCameraDistortionCurves();
  ASSERT_EQ(raw.m_distortionList.GetCount(), 2);
  const struct {
    int32_t code, interpolation;
  } codes[] = {{0, RAVE_INTERPOLATION_NEAREST},
               {1, RAVE_INTERPOLATION_BILINEAR},
               {2, RAVE_INTERPOLATION_BILINEAR},
               {3, RAVE_INTERPOLATION_BILINEAR},
               {4, 4},
               {5, RAVE_INTERPOLATION_REALZOOM},
               {6, RAVE_INTERPOLATION_BILINEAR},
               {-1, RAVE_INTERPOLATION_BILINEAR},
               {INT32_MIN, RAVE_INTERPOLATION_BILINEAR},
               {INT32_MAX, RAVE_INTERPOLATION_BILINEAR}};
  for (int32_t method : {10, 3}) {
    LateManager m(raw);
    for (const auto& c : codes) {
      RavBRawReadParam p = CodecRecord();
      const double factor = 1.0;
      p.SetDist(method, &factor, nullptr, &c.code, nullptr, nullptr, nullptr, nullptr, nullptr);
      ASSERT_EQ(m.Pass(p), 0) << method << " " << c.code;
      ASSERT_TRUE(m.m_outputSide.distortion) << method << " " << c.code;
      EXPECT_EQ(m.m_outputSide.distortion->GetInterpolation(), c.interpolation) << method << " " << c.code;
    }
  }
}

TEST(MappingIds, OwnIdFirstAndListEnd) {
  int32_t list[16] = {7, 9, 0};
  int32_t id = 0, count = 0;
  ASSERT_EQ(RavEMappingIdOf(0, list, &id, &count), 0);
  EXPECT_EQ(id, 7);
  EXPECT_EQ(count, 2);
  ASSERT_EQ(RavEMappingIdOf(3, list, &id, &count), 0);
  EXPECT_EQ(id, 3);
  for (int32_t& v : list) v = 5;  // sixteen ids without their end
  EXPECT_EQ(RavEMappingIdOf(0, list, &id, &count), -1);
}

TEST_F(OutputSide, ShadowCorrection) {
  RavERawInfo raw;
  RavZBuffer<RavZBufferINT8U> tables;
  ASSERT_TRUE(tables.Alloc(1, true));
  std::vector<uint8_t> bytes(4096, 128);
  ASSERT_EQ(tables[0].SetData(bytes.data(), 4096), 0);
  ASSERT_EQ(raw.m_tables.SetTables(&tables), 0);
  const struct {
    int32_t index;
    int16_t status;
  } cases[] = {{-1, 0}, {0, 0}, {1, -1}};
  for (const auto& c : cases) {
    LateManager m(raw);
    RavBRawReadParam p = CodecRecord();
    p.SetShadowCorrect(1, c.index, 0.5);
    EXPECT_EQ(m.Pass(p), c.status) << c.index;
    EXPECT_EQ(static_cast<bool>(m.m_outputSide.shadow), c.status == 0) << c.index;
  }
}

// --- Curves and Gaussian groups -------------------------------------------------------------

RavZCurve Points(std::initializer_list<_RAVZVECTOR2> points) {
  RavZCurve c;
  c.SetPoints(points.begin(), static_cast<int32_t>(points.size()), false);
  return c;
}

TEST(OutputCurves, MasterAfterEachChannel) {
  const RavZCurve master = Points({{0, 0}, {0.5, 0.8}, {1, 1}});
  const RavZCurve none;
  RavZCurve out[3];
  ASSERT_EQ(RavEDevelopISManager::MakeUpRGBCurves(&out[0], &out[1], &out[2], none, true, none, true, none, true,
                                                   master, false),
            0);
  for (RavZCurve& c : out) {
    ASSERT_EQ(c.GetCount(), 256);
    EXPECT_TRUE(c.Equals(out[0]));
    EXPECT_NEAR(c.EvaluateLinear(0.5, true), 0.8, 0.003);
  }
  // A two-point channel curve is linear even with its spline flag; the
  // first channel curve reaches the third output.
  const RavZCurve half = Points({{0, 0}, {1, 0.5}});
  ASSERT_EQ(RavEDevelopISManager::MakeUpRGBCurves(&out[0], &out[1], &out[2], half, true, none, false, none, false,
                                                   master, false),
            0);
  // Channel 1 at x = 1 gives 0.5, through the master 0.8.
  EXPECT_NEAR(out[2].EvaluateLinear(1.0, true), 0.8, 0.003);
  EXPECT_NEAR(out[2].EvaluateLinear(0.5, true), master.Compose(half).EvaluateLinear(0.5, true), 0.005);
  EXPECT_NEAR(out[0].EvaluateLinear(1.0, true), 1.0, 1e-9);
}

TEST_F(OutputSide, GaussianGroups) {
  ChainManager m;
  RavEImageHolder upstream = Rgb48Source();
  auto pre = [&](double radius, uint8_t refine) {
    RavEImageHolder source(upstream);
    bool rebuild = false;
    EXPECT_EQ(m.BuildGaussianPreprocessStage(&source, &rebuild, radius, -1, 0, refine), 0);
    return rebuild;
  };
  const RavEGaussianPair& sharp = m.m_outputSide.sharpGauss;
  EXPECT_TRUE(pre(0.7, 0));
  const RavEImageHolder p0(sharp.pass[0].GetObject()), p1(sharp.pass[1].GetObject());
  EXPECT_EQ(sharp.pass[1]->GetSource(), p0.GetObject());
  EXPECT_FALSE(pre(0.7 * (1 + 5e-11), 0));
  EXPECT_EQ(sharp.pass[0].GetObject(), p0.GetObject());
  EXPECT_EQ(sharp.pass[1].GetObject(), p1.GetObject());
  EXPECT_TRUE(pre(0.7, 1));  // the refine flag alone
  EXPECT_NE(sharp.pass[0].GetObject(), p0.GetObject());
  EXPECT_NE(sharp.pass[1].GetObject(), p1.GetObject());

  auto usm = [&](double radius, int32_t amount) {
    RavEImageHolder source(upstream);
    bool rebuild = false;
    EXPECT_EQ(m.BuildGaussianStage(&source, &rebuild, radius, amount, -1, 0, 0), 0);
    EXPECT_EQ(source.GetObject(), m.m_outputSide.usm.GetObject());
  };
  const RavEDevelopOutputSide& side = m.m_outputSide;
  usm(1.5, 50);
  const RavEImageHolder u0(side.usmGauss.pass[0].GetObject()), g(side.usm.GetObject());
  usm(1.5, 80);  // only the amount
  EXPECT_EQ(side.usmGauss.pass[0].GetObject(), u0.GetObject());
  EXPECT_NE(side.usm.GetObject(), g.GetObject());
  EXPECT_DOUBLE_EQ(side.usm->GetAmount(), -0.8);
}

// --- Pixel exposure -------------------------------------------------------------------------

int32_t PairsBehind(RavEImageServer* map) {
  int32_t pairs = 0;
  for (RavEImageServer* s : ChainOf(map)) pairs += s->GetClassID() == RAVE_CLASSID_FILTER_2XV;
  return pairs;
}

TEST_F(OutputSide, PixelExposureMapsTheGainMap) {
  auto* gain = new RavTestMemorySource(RAVE_PIXEL_MONO16, 2, 16, 12, nullptr, 12);
  gain->SetWhite(4095, 4095, 4095);
  RavEImageHolder gainMap(gain);
  RavEImageHolder upstream = Rgb48Source();
  const struct {
    int32_t image, map;
    int16_t status;
    int32_t pairs;
    int32_t pyramid;  // reduction of a pyramid reading the map, 0 for none
  } cases[] = {{2, 2, 0, 0, 0},  {1, 4, 0, 2, 0}, {1, 3, 0, 1, 0},  {1, 8, 0, 3, 0},
               {3, 1, 0, 0, 3},  {5, 2, -1, 0, 0}, {3, 4, -1, 0, 0}, {17, 1, -1, 0, 0}};
  for (const auto& c : cases) {
    ChainManager m;
    m.SetGainMap(gainMap.GetObject(), c.map);
    RavEImageHolder source(upstream);
    bool rebuild = false;
    const int32_t asserts = RavZDebugAssertGetCount();
    EXPECT_EQ(m.BuildPixelExposureStage(&source, &rebuild, 0.5, c.image, c.map), c.status) << c.image << "/" << c.map;
    // Only a ratio that is not whole reports.
    EXPECT_EQ(RavZDebugAssertGetCount() > asserts, c.image == 5) << c.image << "/" << c.map;
    const RavEDevelopOutputSide& side = m.m_outputSide;
    if (c.status != 0) {
      EXPECT_FALSE(side.pixelExposure);
      EXPECT_EQ(source.GetObject(), upstream.GetObject());
      continue;
    }
    ASSERT_TRUE(side.pixelExposure);
    EXPECT_TRUE(rebuild);
    EXPECT_EQ(source.GetObject(), side.pixelExposure.GetObject());
    RavEImageServer* map = side.pixelExposure->GetMapSource();
    EXPECT_EQ(PairsBehind(map), c.pairs);
    EXPECT_EQ(map->GetReduction(), c.pyramid == 0 ? 1 : c.pyramid);
    // Same amount, clear flag: kept; amount 0: released, flag set.
    const RavEImageHolder kept(side.pixelExposure.GetObject());
    rebuild = false;
    source = upstream;
    ASSERT_EQ(m.BuildPixelExposureStage(&source, &rebuild, 0.5, c.image, c.map), 0);
    EXPECT_EQ(side.pixelExposure.GetObject(), kept.GetObject());
    EXPECT_FALSE(rebuild);
    source = upstream;
    ASSERT_EQ(m.BuildPixelExposureStage(&source, &rebuild, 0.0, c.image, c.map), 0);
    EXPECT_TRUE(rebuild);
    EXPECT_FALSE(side.pixelExposure);
    EXPECT_EQ(source.GetObject(), upstream.GetObject());
  }
  // Without a gain map nothing can be built.
  ChainManager m;
  RavEImageHolder source(upstream);
  bool rebuild = false;
  EXPECT_EQ(m.BuildPixelExposureStage(&source, &rebuild, 0.5, 1, 1), -1);
}

// --- Exposure warnings and colour management ----------------------------------------------------

// The manager's levels (high, low, third) reach the stage as (under, over,
// zero-channel) = (low, high, third): the input's black pixels are marked
// dark and examined, and the warning pixels' spare byte is written as 0.
TEST_F(OutputSide, WarningsMarkTheLines) {
  LateManager m;
  m.SetExposureWarning(0.95, 0.01, -1.0);
  ASSERT_EQ(m.Pass(CodecRecord(), 48), 0);
  const RavEDevelopOutputSide& side = m.m_outputSide;
  ASSERT_TRUE(side.warning);
  EXPECT_DOUBLE_EQ(side.warning->GetUnderRatio(), 0.01);
  EXPECT_DOUBLE_EQ(side.warning->GetOverRatio(), 0.95);
  EXPECT_FALSE(side.cms);
  RavEImageServer* last = m.GetResultStage();
  ASSERT_EQ(last->GetPixelFormat(), RAVE_PIXEL_WARNING48);
  int16_t status = -1;
  const auto out = RavTestPull<_RAVEWARNINGPIXEL48>(last, nullptr, &status);
  ASSERT_EQ(status, 0);
  ASSERT_FALSE(out.empty());
  for (const _RAVEWARNINGPIXEL48& p : out) {
    ASSERT_EQ(p.flags, RAVE_WARNING_EXAMINED | RAVE_WARNING_UNDER);
    ASSERT_EQ(p.spare, 0);
  }
}

// A held colour transform ends the chain with the colour-management stage,
// after the warnings, built anew in every pass; its output is the
// development's format (32 when unset); 48-bit output cannot be
// colour-managed and fails the pass.
TEST_F(OutputSide, AHeldTransformEndsTheChainWithColourManagement) {
  LateManager m;
  m.SetExposureWarning(0.95, 0.01, -1.0);
  auto* fake = new RavTestFakeTransform;
  m.SetColorTransform(RavZObjContainer<RavZcmsTransform>(fake));
  ASSERT_EQ(m.Pass(CodecRecord(), -2), 0);
  const RavEDevelopOutputSide& side = m.m_outputSide;
  ASSERT_TRUE(side.cms);
  EXPECT_EQ(side.cms->GetSource(), side.warning.GetObject());
  EXPECT_EQ(side.final->GetSource(), side.cms.GetObject());
  EXPECT_EQ(side.cms->GetOutputFormat(), RAVE_PIXEL_RGBA32);
  int16_t status = -1;
  const auto quads = RavTestPull<_RAVZPIXEL32>(m.GetResultStage(), nullptr, &status);
  ASSERT_EQ(status, 0);
  ASSERT_FALSE(quads.empty());
  EXPECT_GT(fake->calls, 0);
  // Rebuilt in the next pass; 64-bit output (which the warning stage does
  // not take) keeps 64 bits.
  const RavEImageHolder first(side.cms.GetObject());
  m.ClearExposureWarning();
  ASSERT_EQ(m.Pass(CodecRecord(), 64), 0);
  ASSERT_TRUE(side.cms);
  EXPECT_NE(side.cms.GetObject(), first.GetObject());
  EXPECT_EQ(side.cms->GetOutputFormat(), RAVE_PIXEL_RGBA64);
  EXPECT_EQ(m.Pass(CodecRecord(), 48), -1);
  // No transform: no stage.
  m.SetColorTransform(RavZObjContainer<RavZcmsTransform>());
  ASSERT_EQ(m.Pass(CodecRecord(), -2), 0);
  EXPECT_FALSE(side.cms);
}

// --- Layer compositing ---------------------------------------------------------------------------

// A layered document given to the manager is composited over 32-bit output:
// a surface covers the pixels it lies on, the rest stays the development's.
// The stage is kept while the same document is given again, left out of
// 48-bit output and released with null; only a layered document is taken.
TEST_F(OutputSide, LayeredDocumentIsCompositedOverThirtyTwoBitOutput) {
  LateManager m;
  ASSERT_EQ(m.Pass(CodecRecord(), -2), 0);
  EXPECT_FALSE(m.Has(RAVE_CLASSID_FILTER_LAYER_COMPOSITE));
  RavZRect valid;
  m.GetResultStage()->GetValidRect(&valid);
  ASSERT_GE(valid.Width(), 4);
  ASSERT_GE(valid.Height(), 4);
  int16_t status = -1;
  const auto plain = RavTestPull<_RAVZPIXEL32>(m.GetResultStage(), nullptr, &status);
  ASSERT_EQ(status, 0);

  RavZObjContainer<RavZBSBase> holder(new RavZBSLayerDocument);
  auto* doc = static_cast<RavZBSLayerDocument*>(holder.GetObject());
  RavZLayer& layer = doc->GetLayer();
  ASSERT_EQ(layer.InsertSurface(new RavFBSBitmap, 0, nullptr, nullptr, false, nullptr), 0);
  const uint8_t solid[4] = {10, 20, 30, 255};
  RavFBSBitmap* above = RavXTccbHost::NewBitmap(nullptr, 4, solid, 4, 0, nullptr);
  ASSERT_NE(above, nullptr);
  above->GetPlaneImage(0)->ExpandValidRect(0, 0, 2, 2);
  ASSERT_EQ(layer.InsertSurface(above, 1, nullptr, nullptr, false, nullptr), 0);
  layer.SetCurrentIndex(0);
  doc->SetBounds(RavZRect(0, 0, valid.Width(), valid.Height()));

  ASSERT_EQ(m.SetBSObject(doc), 0);
  ASSERT_NE(m.GetBSObject(), nullptr);
  EXPECT_NE(m.GetBSObject(), doc);  // the manager composites its own copy
  ASSERT_EQ(m.Pass(CodecRecord(), -2), 0);
  ASSERT_TRUE(m.Has(RAVE_CLASSID_FILTER_LAYER_COMPOSITE));
  const auto drawn = RavTestPull<_RAVZPIXEL32>(m.GetResultStage(), nullptr, &status);
  ASSERT_EQ(status, 0);
  ASSERT_EQ(drawn.size(), plain.size());
  const size_t w = static_cast<size_t>(valid.Width());
  for (size_t y = 0; y < 3; ++y) {
    for (size_t x = 0; x < 3; ++x) {
      const size_t i = y * w + x;
      if (x < 2 && y < 2)
        EXPECT_EQ(std::memcmp(&drawn[i], solid, 4), 0) << x << "," << y;
      else
        EXPECT_EQ(std::memcmp(&drawn[i], &plain[i], 4), 0) << x << "," << y;
    }
  }
  EXPECT_EQ(std::memcmp(&drawn.back(), &plain.back(), 4), 0);

  // The same document again keeps the held copy and the stage.
  RavZBSBase* held = m.GetBSObject();
  RavEISFilterLayerComposite* stage = m.m_outputSide.layerComposite.GetObject();
  ASSERT_EQ(m.SetBSObject(doc), 0);
  EXPECT_EQ(m.GetBSObject(), held);
  ASSERT_EQ(m.Pass(CodecRecord(), -2), 0);
  EXPECT_EQ(m.m_outputSide.layerComposite.GetObject(), stage);
  // 48-bit output places no composite.
  ASSERT_EQ(m.Pass(CodecRecord(), 48), 0);
  EXPECT_FALSE(m.Has(RAVE_CLASSID_FILTER_LAYER_COMPOSITE));
  EXPECT_FALSE(m.m_outputSide.layerComposite);
  // A surface that is not a layered document is refused, the held one kept.
  RavZObjContainer<RavZBSBase> bitmap(RavXTccbHost::NewBitmap(nullptr, 4, solid, 4, 0, nullptr));
  EXPECT_EQ(m.SetBSObject(bitmap.GetObject()), -1);
  EXPECT_EQ(m.GetBSObject(), held);
  // Null releases it.
  ASSERT_EQ(m.SetBSObject(nullptr), 0);
  EXPECT_EQ(m.GetBSObject(), nullptr);
  ASSERT_EQ(m.Pass(CodecRecord(), -2), 0);
  EXPECT_FALSE(m.Has(RAVE_CLASSID_FILTER_LAYER_COMPOSITE));
}

// A layered document of a base layer and one 2 x 2 surface of a colour at
// the top-left corner, over bounds of width x height.
RavZBSLayerDocument* TwoLayerDocument(const uint8_t (&colour)[4], int32_t width, int32_t height) {
  auto* doc = new RavZBSLayerDocument;
  RavZLayer& layer = doc->GetLayer();
  EXPECT_EQ(layer.InsertSurface(new RavFBSBitmap, 0, nullptr, nullptr, false, nullptr), 0);
  RavFBSBitmap* above = RavXTccbHost::NewBitmap(nullptr, 4, colour, 4, 0, nullptr);
  EXPECT_NE(above, nullptr);
  if (above) above->GetPlaneImage(0)->ExpandValidRect(0, 0, 2, 2);
  EXPECT_EQ(layer.InsertSurface(above, 1, nullptr, nullptr, false, nullptr), 0);
  layer.SetCurrentIndex(0);
  doc->SetBounds(RavZRect(0, 0, width, height));
  return doc;
}

// The manager takes a document again only when it is another one or has
// changed since: a second document of the same bounds, and the first one
// edited through its layer, each reach the pixels; the same unchanged
// document keeps the held copy.
TEST_F(OutputSide, SecondAndEditedDocumentsReachThePixels) {
  LateManager m;
  ASSERT_EQ(m.Pass(CodecRecord(), -2), 0);
  RavZRect valid;
  m.GetResultStage()->GetValidRect(&valid);
  ASSERT_GE(valid.Width(), 4);
  const uint8_t red[4] = {10, 20, 200, 255}, green[4] = {10, 200, 20, 255}, blue[4] = {200, 20, 10, 255};
  RavZObjContainer<RavZBSBase> first(TwoLayerDocument(red, valid.Width(), valid.Height()));
  RavZObjContainer<RavZBSBase> second(TwoLayerDocument(green, valid.Width(), valid.Height()));
  auto cornerAfter = [&](RavZBSBase* doc) {
    EXPECT_EQ(m.SetBSObject(doc), 0);
    EXPECT_EQ(m.Pass(CodecRecord(), -2), 0);
    int16_t status = -1;
    const auto drawn = RavTestPull<_RAVZPIXEL32>(m.GetResultStage(), nullptr, &status);
    EXPECT_EQ(status, 0);
    std::array<uint8_t, 4> corner{};
    if (!drawn.empty()) std::memcpy(corner.data(), &drawn[0], 4);
    return corner;
  };
  auto bytes = [](const uint8_t (&c)[4]) { return std::array<uint8_t, 4>{c[0], c[1], c[2], c[3]}; };
  EXPECT_EQ(cornerAfter(first.GetObject()), bytes(red));
  RavZBSBase* held = m.GetBSObject();
  EXPECT_EQ(cornerAfter(first.GetObject()), bytes(red));
  EXPECT_EQ(m.GetBSObject(), held);
  EXPECT_EQ(cornerAfter(second.GetObject()), bytes(green));
  // The second document edited: a third surface on top.
  RavFBSBitmap* top = RavXTccbHost::NewBitmap(nullptr, 4, blue, 4, 0, nullptr);
  ASSERT_NE(top, nullptr);
  top->GetPlaneImage(0)->ExpandValidRect(0, 0, 2, 2);
  auto* doc = static_cast<RavZBSLayerDocument*>(second.GetObject());
  ASSERT_EQ(doc->GetLayer().InsertSurface(top, 2, nullptr, nullptr, false, nullptr), 0);
  EXPECT_EQ(cornerAfter(second.GetObject()), bytes(blue));
  // Back to the first, unchanged all along.
  EXPECT_EQ(cornerAfter(first.GetObject()), bytes(red));
}

// --- The gain-map pass ----------------------------------------------------------------------------

#ifdef RAV_TEST_PIPEC_MODULE
// With the gain-map switch on and the plug-in loaded, a dodging amount runs
// the gain-map pass first: its chain ends at a gain-map stage, kept as the
// manager's gain map; the ordinary pass then places the pixel exposure that
// reads it (the stand-in plug-in's weights make every gain 4.0, blended
// half way: x 2.5), which changes the lines.
TEST_F(OutputSide, GainMapPassFeedsThePixelExposure) {
  const RavTestGainMapScope gainMapScope(nullptr);
  ASSERT_TRUE(gainMapScope.IsLoaded());
  RavBRawReadParam p = CodecRecord();
  RavTestSetDodging(p, 0.5);
  auto develop = [&](bool gainMap, int32_t* lines) {
    RavEChainSwitches::gainMap = gainMap ? 1 : 0;
    LateManager m;
    m.input->fill = 0x09;
    m.SetRawReadParam(p);
    EXPECT_EQ(m.Pass(p), 0);
    const RavEDevelopOutputSide& side = m.m_outputSide;
    if (gainMap) {
      EXPECT_TRUE(side.gainMap);
      EXPECT_EQ(side.gainMap ? side.gainMap->GetClassID() : 0, RAVE_CLASSID_FILTER_PIPEC);
      EXPECT_TRUE(side.pixelExposure);
      EXPECT_EQ(side.pixelExposure ? side.pixelExposure->GetMapSource() : nullptr, side.gainMap.GetObject());
      EXPECT_TRUE(m.Has(RAVE_CLASSID_FILTER_PIXELEXPOSURE));
    } else {
      EXPECT_FALSE(side.gainMap);
      EXPECT_FALSE(m.Has(RAVE_CLASSID_FILTER_PIXELEXPOSURE));
    }
    int16_t status = -1;
    const std::vector<_RAVZPIXEL48> px =
        m.GetResultStage() ? RavTestPull<_RAVZPIXEL48>(m.GetResultStage(), nullptr, &status)
                           : std::vector<_RAVZPIXEL48>();
    *lines = status;
    std::vector<uint16_t> out;
    for (const _RAVZPIXEL48& q : px) out.insert(out.end(), q.ch, q.ch + 3);
    return out;
  };
  int32_t plainStatus = -1, dodgedStatus = -1;
  const std::vector<uint16_t> plain = develop(false, &plainStatus);
  const std::vector<uint16_t> dodged = develop(true, &dodgedStatus);
  ASSERT_EQ(plainStatus, 0);
  ASSERT_EQ(dodgedStatus, 0);
  ASSERT_EQ(plain.size(), dodged.size());
  EXPECT_NE(plain, dodged);
}
#endif

}  // namespace
