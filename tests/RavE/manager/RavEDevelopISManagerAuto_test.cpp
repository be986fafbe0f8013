#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "RavE/awb/RavEAutoWBCalc.h"
#include "RavE/manager/RavEDevelopChain.h"
#include "RavE/manager/RavEDevelopISManager.h"
#include "RavZ/makernote/RavZTiffExifKorvel.h"
#include "support/RavTestTempDir.h"
#include "awb/RavKAWBFactTbl.h"
#include "develop_test_support.h"
#include "late_test_support.h"
#include "support/kvr_builder.h"

namespace {

class AutoManager : public RavEDevelopISManager {
 public:
  using RavEDevelopISManager::m_rawSide;
  using RavEDevelopISManager::m_scanResult;
};

// The gains of the scene's light (5000 K, tint 0.003, for the note's
// camera).
double g_sceneGains[2] = {1, 1};

// Grey surfaces of many brightnesses under that light, above the note's
// black level of 256.
uint16_t LitScene(int x, int y) {
  const int cx = x / 2, cy = y / 2;
  const double L = 200 + ((cx * 37 + cy * 91 + (cx * cy) % 13) % 211) * 14;
  const int site = ((y & 1) << 1) | (x & 1);
  const double v = site == 0 ? L / g_sceneGains[0] : (site == 3 ? L / g_sceneGains[1] : L);
  return static_cast<uint16_t>(256 + std::lround(v));
}

class AutoSettings : public DevelopHostTest {
 protected:
  void SetUp() override {
    // The note (and so the calculator) does not depend on the samples.
    const std::vector<uint8_t> plain = KvrBuilder().Build();
    RavZStorageMemBrowse storage(plain.data(), static_cast<LONG>(plain.size()));
    ASSERT_EQ(note.Read(&storage), 0);
    ASSERT_TRUE(note.SetupWBCalc(calc));
    ASSERT_EQ(calc.TempTintToGain(&g_sceneGains[0], &g_sceneGains[1], 5000, 0.003), 0);
    KvrBuilderOptions o;
    o.width = 256;
    o.height = 192;
    o.sample = LitScene;
    file = std::make_unique<MemoryFile>(KvrBuilder(o).Build());
    path = PathOf("scene.kvr");
  }
  void TearDown() override {
    RavEDevelopISManager::SetWBMethodForTest(0);
    RavEChainSwitches::scanMax = 0;
  }
  // A manager on the file, with or without the white-balance reference.
  void Open(AutoManager& m, bool reference = true) {
    file->storage.Seek(0, RAVZ_SEEK_SET);
    ASSERT_EQ(m.OpenDevelopSource(&path, &file->storage, 0), 0);
    ASSERT_EQ(m.SetStageSwitches(0, 0, 0, 0, 0), 0);
    if (reference) {
      RavEWBReference r;
      r.calc.SetObject(new RavZWBCalc(calc));
      m.SetWBReference(r);
    }
  }
  std::unique_ptr<MemoryFile> file;
  RavYPathSpecA path;
  RavZTiffExifKorvel note;
  RavZWBCalc calc;
};

TEST_F(AutoSettings, ScanIsMadeOnceAndForgotten) {
  AutoManager m;
  Open(m);
  RavZObjContainer<RavEISScanAutoResult> a, b;
  ASSERT_EQ(m.GetISScanAutoResult(&a, nullptr, nullptr), 0);
  ASSERT_EQ(m.GetISScanAutoResult(&b, nullptr, nullptr), 0);
  EXPECT_EQ(a.GetObject(), b.GetObject());  // the second call does not scan
  // The reduced chain demosaics the Bayer input before the scan.
  EXPECT_EQ(a->m_format, RAVE_PIXEL_RGB48);
  RavZRect cells;
  a->GetCellRect(&cells);
  ASSERT_FALSE(cells.IsEmpty());
  const RavEISScanAutoCell* c = a->GetCell(cells.left + cells.Width() / 2, cells.top + cells.Height() / 2);
  EXPECT_EQ(c->meanValid, 1);
  ASSERT_EQ(m.ClearAutoResults(), 0);
  ASSERT_EQ(m.GetISScanAutoResult(&b, nullptr, nullptr), 0);
  EXPECT_NE(a.GetObject(), b.GetObject());
  EXPECT_EQ(m.GetISScanAutoResult(nullptr, nullptr, nullptr), -1);
}

TEST_F(AutoSettings, WhiteBalanceIsKept) {
  AutoManager bare;
  Open(bare, false);
  double red = 0, blue = 0, auto6[6];
  EXPECT_EQ(bare.CalcAutoWB(&red, &blue, 0.1, 9.9, 0, nullptr), -1);
  bare.GetAutoResults(auto6);
  EXPECT_EQ(auto6[2], -1.0);

  AutoManager m;
  Open(m);
  ASSERT_EQ(m.GetAutoWB(&red, &blue, 0.1, 9.9, 0, nullptr), 0);
  // The scene's light is found.
  EXPECT_NEAR(red / g_sceneGains[0], 1, 0.05);
  EXPECT_NEAR(blue / g_sceneGains[1], 1, 0.05);
  double red2 = 0, blue2 = 0;
  ASSERT_EQ(m.CalcAutoWB(&red2, &blue2, 1.0, 1.1, 0, nullptr), 0);
  EXPECT_EQ(red2, red);
  EXPECT_EQ(blue2, blue);
  // The underwater gains are kept apart.
  ASSERT_EQ(m.CalcAutoWB(&red2, &blue2, 0.1, 9.9, 1, nullptr), 0);
  m.GetAutoResults(auto6);
  EXPECT_EQ(auto6[2], red);
  EXPECT_EQ(auto6[4], red2);
  EXPECT_EQ(auto6[5], blue2);

  RavZObjContainer<RavEAutoWBCalc0> c;
  EXPECT_EQ(m.MakeAutoWBCalc(&c, 3), -1);
  ASSERT_EQ(m.MakeAutoWBCalc(&c, 1), 0);
  EXPECT_NE(dynamic_cast<RavEAutoWBCalc1*>(c.GetObject()), nullptr);
}

TEST_F(AutoSettings, EstimatorPathOfMethodThree) {
  AutoManager plain;
  Open(plain);
  double red0 = 0, blue0 = 0;
  ASSERT_EQ(plain.CalcAutoWB(&red0, &blue0, 0.1, 9.9, 0, nullptr), 0);

  RavEDevelopISManager::SetWBMethodForTest(3);
  AutoManager m;
  Open(m);
  double red = 0, blue = 0;
  // No estimate: the estimator refuses and the ordinary calculator answers.
  EXPECT_EQ(m.CalcAWBByCore(&red, &blue, 0.1, 9.9, 0, 1, nullptr), -1);
  // An estimate without a calculation kind runs the calculation that is not
  // provided; the manager falls back to the ordinary calculator and keeps
  // its gains.
  RavZObjContainer<RavKAWBEstimate> estimate(new RavKAWBEstimate);
  ASSERT_EQ(estimate->MakeUpIlluminants(), 0);
  m.SetAWBEstimate(estimate);
  EXPECT_EQ(m.CalcAWBByCore(&red, &blue, 0.1, 9.9, 0, 1, nullptr), RAVZ_ST_AWB_NOT_PROVIDED);
  ASSERT_EQ(m.CalcAutoWB(&red, &blue, 0.1, 9.9, 0, nullptr), 0);
  EXPECT_EQ(red, red0);
  EXPECT_EQ(blue, blue0);

  // "K1": the estimator's gains.
  estimate->SetParam(1, 16, 1, 1, 20, 7, 0.86, RavKAWBTypeDefine::kCaaAbsolute);
  double core[2] = {0, 0};
  ASSERT_EQ(m.CalcAWBByCore(&core[0], &core[1], 0.1, 9.9, 0, 1, nullptr), 0);
  EXPECT_GT(core[0], 0);
  ASSERT_EQ(m.ClearAutoResults(), 0);
  ASSERT_EQ(m.CalcAutoWB(&red, &blue, 0.1, 9.9, 0, nullptr), 0);
  EXPECT_EQ(red, core[0]);
  EXPECT_EQ(blue, core[1]);
  // The refuse flag answers -1 and leaves the kept gains.
  EXPECT_EQ(m.CalcAWBByCore(&red, &blue, 0.1, 9.9, 1, 1, nullptr), -1);
  double kept[6];
  m.GetAutoResults(kept);
  EXPECT_EQ(kept[2], core[0]);
}

// A scan result of 2 x 2 cells whose channels all hold mean at count n.
RavZObjContainer<RavEISScanAutoResult> FlatScan(int32_t mean, int32_t n) {
  RavZObjContainer<RavEISScanAutoResult> r(new RavEISScanAutoResult);
  r->m_format = RAVE_PIXEL_RGB48;
  r->m_maxLevel.Set(4095, 4095, 4095, 4095);
  r->m_cellRect = RavZRect(0, 0, 2, 2);
  for (int32_t y = 0; y < 2; ++y)
    for (int32_t x = 0; x < 2; ++x)
      for (int c = 0; c < 3; ++c) {
        r->GetCell(x, y)->counts[c] = n;
        r->GetCell(x, y)->sums[c] = int64_t{mean} * n;
      }
  return r;
}

TEST_F(AutoSettings, ExposureCorrections) {
  AutoManager m;
  Open(m);
  double stops = 42;
  EXPECT_EQ(m.GetAutoExposure(&stops, -2, 5, 5, nullptr), -1);
  EXPECT_EQ(stops, 42);
  ASSERT_EQ(m.GetAutoExposure(&stops, -2, 5, 0, nullptr), 0);
  EXPECT_GE(stops, -2);
  EXPECT_LE(stops, 5);
  double byCalc = 42;
  ASSERT_EQ(m.GetAutoExposure(&byCalc, -2, 5, 10, nullptr), 0);
  EXPECT_GE(byCalc, -2);
  EXPECT_LE(byCalc, 5);
  double kept[6];
  m.GetAutoResults(kept);
  EXPECT_EQ(kept[0], stops);
  EXPECT_EQ(kept[1], byCalc);

  struct Case {
    const char* what;
    int32_t mean, n;
    int16_t status;
    double expected;
  };
  const Case cases[] = {
      {"no samples", 0, 0, -1, 100},
      {"black average", 0, 10, 0, 5},
      {"very bright", 4000, 10, 0, -2},  // log2(4095 x 0.18 / 4000) is below -2
      {"mid grey", 737, 10, 0, 0},       // 18 percent of 4095
  };
  for (const Case& c : cases) {
    AutoManager fresh;
    fresh.m_scanResult = FlatScan(c.mean, c.n);
    double s = 100;
    EXPECT_EQ(fresh.CalcAutoExposure(&s, -2, 5, nullptr), c.status) << c.what;
    fresh.GetAutoResults(kept);
    EXPECT_NEAR(kept[0], c.expected, 0.01) << c.what;
  }
}

TEST_F(AutoSettings, ScanImageOfTheInput) {
  AutoManager m;
  Open(m);
  RavKAWBScanImage image;
  RavKAWBAsShotInfo shot;
  RavEContainerDevelopRecord record;
  ASSERT_EQ(m.PrepareAWBScan(&image, &shot, &record, 0.86, nullptr, 0, nullptr), 0);
  const RavBImageDesc& d = image.Desc();
  EXPECT_EQ(d.format, kRavKCAWBFormat16);
  EXPECT_EQ(d.width, 256);
  EXPECT_EQ(d.height, 192);
  EXPECT_EQ(d.cfaPosition, 0);
  EXPECT_GT(d.level, 0);
  EXPECT_LE(d.level, 4095);
  EXPECT_EQ(d.limit, static_cast<int32_t>(std::floor(d.level * 0.86)));
  const auto* samples = static_cast<const uint16_t*>(d.pixels);
  std::vector<uint16_t> plain(samples, samples + static_cast<size_t>(d.width) * d.height);

  // Large as-shot gains saturate the samples at 65535 instead of wrapping.
  const double huge[2] = {40, 40};
  RavKAWBScanImage bright;
  ASSERT_EQ(m.PrepareAWBScan(&bright, nullptr, nullptr, 0.86, nullptr, 1, huge), 0);
  EXPECT_EQ(bright.GetName().GetLength(), 0);
  const auto* b = static_cast<const uint16_t*>(bright.Desc().pixels);
  for (size_t i = 0; i < plain.size(); ++i) {
    const int site = static_cast<int>(((i / 256) & 1) << 1 | (i & 1));
    if (site == 0 || site == 3) {
      ASSERT_GE(b[i], std::min<int>(65535, plain[i] * 39)) << i;
    }
  }
  EXPECT_EQ(*std::max_element(b, b + plain.size()), 65535);
}

// The engine's own raw container carries its development record (the
// white-balance log beside the file): the scan hands it out, and its two
// exposure values replace the shot's time and aperture values.  Another
// input clears a record handed in.
TEST_F(AutoSettings, ContainerRecordReachesTheScan) {
  RavTestTempDir dir;
  const int w = 64, h = 48;
  std::vector<uint8_t> raw = {0, 0, 0, static_cast<uint8_t>(w), 0, 0, 0, static_cast<uint8_t>(h)};
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const uint16_t v = static_cast<uint16_t>(LitScene(x, y) & 0x0FFF);
      raw.push_back(static_cast<uint8_t>(v >> 8));
      raw.push_back(static_cast<uint8_t>(v));
    }
  const auto scan = [&](const std::string& name, const std::string& log, RavKAWBAsShotInfo* shot,
                        RavEContainerDevelopRecord* record) {
    SCOPED_TRACE(name);
    const std::string file = dir.writeFile(name + ".telmoranraw", raw.data(), raw.size());
    if (!log.empty()) dir.writeFile(name + ".log", log.data(), log.size());
    RavYPathSpecA at = PathOf(file);
    AutoManager m;
    ASSERT_EQ(m.OpenDevelopSource(&at, nullptr, 0), 0);
    RavKAWBScanImage image;
    ASSERT_EQ(m.PrepareAWBScan(&image, shot, record, 0.86, nullptr, 0, nullptr), 0);
    EXPECT_EQ(image.Desc().width, w);
    EXPECT_EQ(image.Desc().height, h);
  };
  const std::string start = "--TELMORAN-AWB--LOG_START\n";
  {
    RavKAWBAsShotInfo shot;
    RavEContainerDevelopRecord record;
    scan("logged",
         start + "[SCAN]\nBV=3.5\nBVFLASH=6.25\n[CALC]\nWBINSPECTION=1.5,0.75\n"
                 "[FACEDETECT]\nCNT=1\nRECT00=4,5,20,30\n",
         &shot, &record);
    EXPECT_EQ(record.m_present, 1);
    EXPECT_DOUBLE_EQ(record.m_doubles1[5], 1.5);
    EXPECT_DOUBLE_EQ(record.m_doubles1[6], 0.75);
    EXPECT_EQ(record.m_rects.GetValidCount(), 1);
    EXPECT_DOUBLE_EQ(shot.tv, 3.5);
    EXPECT_DOUBLE_EQ(shot.av, 6.25);
    EXPECT_DOUBLE_EQ(shot.sv, 100);
  }
  {
    // A value left at "not set" keeps the shot's own; no as-shot
    // information still hands the record out.
    RavKAWBAsShotInfo shot;
    RavEContainerDevelopRecord record;
    scan("half", start + "[SCAN]\nBVFLASH=2\n", &shot, &record);
    EXPECT_DOUBLE_EQ(shot.tv, 100);
    EXPECT_DOUBLE_EQ(shot.av, 2);
    RavEContainerDevelopRecord again;
    scan("half", start + "[SCAN]\nBVFLASH=2\n", nullptr, &again);
    EXPECT_DOUBLE_EQ(again.m_levels[1], 2);
  }
  {
    // Without a log the record comes back cleared, the shot untouched.
    RavKAWBAsShotInfo shot;
    RavEContainerDevelopRecord record;
    record.m_present = 1;
    record.m_levels[0] = 7;
    scan("bare", "", &shot, &record);
    EXPECT_EQ(record.m_present, 0);
    EXPECT_DOUBLE_EQ(record.m_levels[0], 100);
    EXPECT_DOUBLE_EQ(shot.tv, 100);
  }
  {
    AutoManager m;
    Open(m);
    RavKAWBScanImage image;
    RavEContainerDevelopRecord record;
    record.m_present = 1;
    record.m_doubles1[5] = 2;
    ASSERT_EQ(m.PrepareAWBScan(&image, nullptr, &record, 0.86, nullptr, 0, nullptr), 0);
    EXPECT_EQ(record.m_present, 0);
    EXPECT_DOUBLE_EQ(record.m_doubles1[5], -1);
  }
}

TEST_F(AutoSettings, BuilderPlacesTheScanMaxStageWithItsSwitch) {
  AutoManager m;
  Open(m);
  RavEImageHolder last;
  ASSERT_EQ(m.GetLastServer(&last, 0, 0), 0);
  EXPECT_FALSE(m.m_rawSide.scanMax);
  RavEChainSwitches::scanMax = 1;
  m.MarkDirty();
  ASSERT_EQ(m.GetLastServer(&last, 0, 0), 0);
  ASSERT_TRUE(m.m_rawSide.scanMax);
  const std::vector<uint8_t> lines = ReadLines(last.GetObject());
  EXPECT_FALSE(lines.empty());
  uint16_t maxima[4];
  EXPECT_TRUE(m.m_rawSide.scanMax->GetMaxima(maxima));
}

// With the shot's mode flag and its colour-shading grids, the reduced chain
// in front of the scan applies the first and last grid sets blended
// equally (the middle sets weigh nothing), each channel its own grid.
TEST_F(AutoSettings, ShadingGridsOfTheShotReachTheScan) {
  // Channel means (red, green, blue) over every cell of the scan.
  auto means = [](LateManager& m, double out[3]) {
    ASSERT_EQ(m.Pass(CodecRecord()), 0);
    RavZObjContainer<RavEISScanAutoResult> r;
    ASSERT_EQ(m.GetISScanAutoResult(&r, nullptr, nullptr), 0);
    RavZRect cells;
    r->GetCellRect(&cells);
    int64_t sum[3] = {0, 0, 0}, count[3] = {0, 0, 0};
    for (int32_t y = cells.top; y < cells.bottom; ++y)
      for (int32_t x = cells.left; x < cells.right; ++x) {
        int64_t s[4];
        int32_t n[4];
        if (r->GetCellSums(x, y, s, n) != 0) continue;
        for (int c = 0; c < 3; ++c) {
          sum[c] += s[2 - c];  // the scan's channels are blue, green, red
          count[c] += n[2 - c];
        }
      }
    for (int c = 0; c < 3; ++c) {
      ASSERT_GT(count[c], 0) << c;
      out[c] = static_cast<double>(sum[c]) / static_cast<double>(count[c]);
    }
  };
  RavERawInfo raw;
  raw.m_scanFlag1 = 1;
  auto make = [](const RavERawInfo& info) {
    auto m = std::make_unique<LateManager>(info);
    m->input->format = RAVE_PIXEL_RGB48;
    m->input->width = 64;
    m->input->height = 48;
    m->input->fill = 0x08;  // every channel 2056
    return m;
  };
  auto plain = make(raw);
  double before[3];
  means(*plain, before);
  EXPECT_NEAR(before[1], 2056, 1);

  // Red, green and blue gains of each set; the middle sets would quadruple
  // everything.
  const double gains[4][3] = {{0.25, 0.75, 0.5}, {4, 4, 4}, {4, 4, 4}, {0.25, 0.25, 1.0}};
  for (int32_t i = 0; i < 4; ++i) {
    for (int c = 0; c < 3; ++c) {
      RavZMatrixN& g = raw.m_spatialGain.m_maps[i][c];
      ASSERT_EQ(g.Resize(2, 3), 0);
      for (int32_t r = 0; r < 2; ++r)
        for (int32_t k = 0; k < 3; ++k) g[r][k] = gains[i][c];
    }
  }
  raw.m_spatialGain.m_valid = 1;
  auto shaded = make(raw);
  double after[3];
  means(*shaded, after);
  const double expected[3] = {0.25, 0.5, 0.75};
  for (int c = 0; c < 3; ++c) EXPECT_NEAR(after[c] / before[c], expected[c], 0.01) << c;

  // Without the mode flag the grids are not the scan's.
  raw.m_scanFlag1 = 0;
  auto normal = make(raw);
  double unchanged[3];
  means(*normal, unchanged);
  EXPECT_NEAR(unchanged[0], before[0], 1);
}

}  // namespace

// A staggered sensor is scanned through the bilinear demosaic on the
// 45-degree grid and back to the sensor's axes, its dual-pixel samples
// first made one Bayer plane at unit gains.
TEST_F(AutoSettings, StaggeredSensorIsScannedOnItsAxes) {
  for (int32_t format : {RAVE_PIXEL_BAYER, RAVE_PIXEL_BAYER_SR}) {
    LateManager m;
    m.input->layout = 3;
    m.input->format = format;
    m.input->fill = 0x03;
    m.input->width = 40;
    m.input->height = 30;
    ASSERT_EQ(m.SetStageSwitches(1, 0, 0, 0, 0), 0);  // the scan reads caching position 1
    ASSERT_EQ(m.Pass(CodecRecord()), 0) << format;
    RavZObjContainer<RavEISScanAutoResult> result;
    ASSERT_EQ(m.GetISScanAutoResult(&result, nullptr, nullptr), 0) << format;
    ASSERT_TRUE(result);
    RavZRect cells;
    result->GetCellRect(&cells);
    EXPECT_FALSE(cells.IsEmpty()) << format;
  }
}
