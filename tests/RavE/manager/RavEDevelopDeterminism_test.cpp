// Development settings that place the stages the codec's record leaves out
// (noise reduction, sharpening methods, chroma noise families, band noise,
// lens corrections, turns and mirrors, reductions, highlight, tone and
// colour, the demosaic methods), each developed with the thread settings
// the manager offers and with the plain twins of the vector kernels, and
// read back whole and in bands of an odd height: every picture must be byte
// for byte the first one (one pipeline thread, no line jobs, the whole
// rectangle in one request).  A turn that exchanges rows and columns once
// made bands of output rows into bands of source columns, which the stages
// before it did not give the pixels of whole rows.  The automatic dodging
// rows (the gain-map plug-in's stand-in loaded) once failed every
// development: the ordinary pass kept the stages the gain-map pass had just
// built above the fan-out, so the pixel exposure opened the gain map's
// chain for its picture as well.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <numbers>
#include <optional>
#include <string>
#include <vector>

#include "RavE/manager/RavEDevelopEntryPoints.h"
#include "RavE/manager/RavEDevelopThreadDefaults.h"
#include "develop_test_support.h"
#include "gain_map_test_support.h"
#include "support/RavTestCodecRecord.h"
#include "support/RavTestDetailedKvrScene.h"
#include "support/RavTestPlainSimd.h"
#include "support/RavTestThreadService.h"

namespace {

// One row of the table: what the record changes, the file's orientation and
// the reduction asked of the entry point.
struct DeterminismRow {
  const char* name;
  std::function<void(RavBRawReadParam&)> edit;
  uint16_t orientation = 1;
  int32_t reduction = 1;
  bool gainMap = false;  // the gain-map plug-in loaded and the switch on
};

const double kRad = std::numbers::pi / 180.0;

std::vector<DeterminismRow> Rows() {
  const int32_t strength = 100, prePass = 150;
  auto da = [=](int32_t code, int32_t rawNR, int32_t lpf, int32_t band, bool vt, int32_t rawNR2, bool v5) {
    return [=](RavBRawReadParam& p) {
      p.SetDA(code, &strength, nullptr, &prePass, rawNR, lpf, band, 128, vt, rawNR2, v5);
    };
  };
  return {
      {"codec record", [](RavBRawReadParam&) {}},
      {"raw noise reduction", da(203, 120, 80, 0, true, 60, false)},
      {"band noise", da(203, 0, 128, 40, true, 80, false)},
      {"chroma noise V5", da(203, 0, 80, 0, false, 0, true)},
      {"DC method 2", [](RavBRawReadParam& p) { p.SetDC(2); }},
      {"DC method 1", [](RavBRawReadParam& p) { p.SetDC(1); }},
      {"demosaic bilinear", da(0, 0, 0, 0, false, 0, false)},
      {"demosaic NN", da(10, 0, 0, 0, false, 0, false)},
      {"demosaic KX10", da(100, 0, 80, 0, true, 0, false)},
      {"demosaic KX15", da(201, 0, 80, 0, true, 0, false)},
      {"demosaic KX17", da(205, 0, 80, 0, true, 0, false)},
      {"demosaic KX18", da(207, 0, 80, 0, true, 0, false)},
      {"smart sharpening, smoothed",
       [](RavBRawReadParam& p) {
         const int32_t a = 800, b = 5, l1 = 60, l2 = 256, l3 = -128, l4 = 1, index = 271, curve = 64;
         const double radius = 2.0;
         const bool flag = false;
         p.SetSharp2(15, &a, &b, &radius, &l1, &l2, &l3, &l4, &flag, &index, &curve, nullptr);
       }},
      {"smart sharpening, method 1",
       [](RavBRawReadParam& p) {
         const int32_t a = 0, b = 5, l1 = 88, l2 = 128, l3 = 64, l4 = 80, index = -1, curve = 0;
         const double radius = 8.0;
         const bool flag = false;
         p.SetSharp2(1, &a, &b, &radius, &l1, &l2, &l3, &l4, &flag, &index, &curve, nullptr);
       }},
      {"unsharp mask, transposed",
       [](RavBRawReadParam& p) {
         const int32_t amount = 200;
         const double radius = 1.5, threshold = 2.0;
         p.SetUSM(1, &amount, &radius, &threshold);
       },
       5},
      {"vignetting, mirrored",
       [](RavBRawReadParam& p) {
         const double strength = 0.6, angle = 47 * kRad;
         p.SetShad(4, &strength, nullptr, nullptr, nullptr, &angle, nullptr, nullptr);
       },
       2},
      {"distortion",
       [](RavBRawReadParam& p) {
         const double one = 1.0, d1 = 0.6, d2 = 0.02, centre = 0.5;
         const int32_t bilinear = 3, edge = 1;
         p.SetDist(3, &one, nullptr, &bilinear, &edge, &d1, &d2, &centre, &centre);
       }},
      {"distortion, default interpolation (nearest)",
       [](RavBRawReadParam& p) {
         const double one = 1.0, d1 = 0.6, d2 = 0.02;
         p.SetDist(3, &one, nullptr, nullptr, nullptr, &d1, &d2, nullptr, nullptr);
       }},
      {"chromatic aberration, half turn",
       [](RavBRawReadParam& p) {
         const double one = 1.0, red = 0.02, blue = -0.015;
         p.SetRB(3, &one, &one, nullptr, nullptr, &red, &blue, nullptr, nullptr);
       },
       3},
      {"rotation and affine",
       [](RavBRawReadParam& p) {
         const double angle = 3 * kRad, h = 0.04, v = -0.03, view = 47 * kRad;
         p.SetRotAffine(1, &angle, &h, &v, &view);
         // Bilinear; the record's default, 0, is nearest neighbour.
         const int32_t bilinear = 3;
         p.SetDist(0, nullptr, nullptr, &bilinear, nullptr, nullptr, nullptr, nullptr, nullptr);
       }},
      {"rotation and affine, default interpolation (nearest), turned",
       [](RavBRawReadParam& p) {
         const double angle = -2 * kRad, h = -0.03, v = 0.05, view = 47 * kRad;
         p.SetRotAffine(1, &angle, &h, &v, &view);
       },
       6},
      {"rotation, REALZOOM, reduction 2",
       [](RavBRawReadParam& p) {
         const double angle = 4 * kRad, none = 0.0, view = 47 * kRad;
         p.SetRotAffine(1, &angle, &none, &none, &view);
         const int32_t realZoom = 5;
         p.SetDist(0, nullptr, nullptr, &realZoom, nullptr, nullptr, nullptr, nullptr, nullptr);
       },
       1, 2},
      {"highlight, transversed",
       [](RavBRawReadParam& p) {
         const int32_t luminance = 64, hue = 128, highest = 128;
         const double expand = 100.0;
         p.SetDeferredCL(false, 0, 0);
         p.SetCL(2, &luminance, &hue, &highest, &expand, nullptr);
       },
       7},
      {"tone and colour",
       [](RavBRawReadParam& p) {
         const int32_t contrast = 3;
         p.SetContrast(10, nullptr, nullptr, nullptr, &contrast);
         p.SetSat(2, 140, nullptr, 0);
         const double gamma = 1.8;
         p.SetCM(102, nullptr, &gamma, nullptr, nullptr, nullptr);
         const double factor = 1.4;
         p.SetBrightness(2, &factor, nullptr, 0);
       }},
      {"turned", [](RavBRawReadParam&) {}, 6},
      {"reduction 2", [](RavBRawReadParam&) {}, 1, 2},
      {"reduction 4, turned", [](RavBRawReadParam&) {}, 8, 4},
      {"reduction 8", [](RavBRawReadParam&) {}, 1, 8},
#ifdef RAV_TEST_PIPEC_MODULE
      {"automatic dodging", [](RavBRawReadParam& p) { RavTestSetDodging(p, 0.5); }, 1, 1, true},
      {"automatic dodging, reduction 2", [](RavBRawReadParam& p) { RavTestSetDodging(p, 0.8); }, 1, 2, true},
      {"automatic dodging, turned, reduction 4", [](RavBRawReadParam& p) { RavTestSetDodging(p, 0.5); }, 6, 4, true},
#endif
  };
}

// One thread setting: the manager's tables for so many processors, with a
// thread service of so many workers (0: none).
struct ThreadSetting {
  int32_t processors;
  bool service;
  int32_t workers;
  bool plain = false;  // the plain twins of the SIMD kernels
};
constexpr ThreadSetting kSettings[] = {
    {1, true, 0},   // one pipeline thread, no line jobs
    {8, false, 0},  // the codec's: pipeline threads, lines split in two
    {8, true, 1},   // line jobs on one worker
    {8, true, 4},   // line jobs on several
    {8, true, 4, true},
};

// Every line of a stage, requested in bands of the given height.
std::vector<uint8_t> ReadBands(RavEImageServer* stage, int32_t band) {
  RavZRect r;
  stage->GetImageRect(&r);
  std::vector<uint8_t> out;
  for (int32_t y = r.top; y < r.bottom; y += band) {
    const RavZRect part(r.left, y, r.right, std::min(r.bottom, y + band));
    const std::vector<uint8_t> lines = ReadLines(stage, &part);
    out.insert(out.end(), lines.begin(), lines.end());
  }
  return out;
}

class DevelopDeterminism : public DevelopHostTest {};

TEST_F(DevelopDeterminism, EverySettingGivesOnePictureForEveryThreadSettingAndSplit) {
  std::vector<uint8_t> files[9];
  std::vector<uint8_t> plain;  // the codec record's picture, upright, full size
  for (const DeterminismRow& row : Rows()) {
    if (files[row.orientation].empty()) files[row.orientation] = RavTestDetailedSceneFile(row.orientation);
    RavBRawReadParam record = CodecRecord();
    row.edit(record);
    // The row's file developed by a new manager (which reads the file from
    // the given storage as long as it lives).
    auto develop = [&](MemoryFile& file, RavEManagerContainer* manager, const std::string& where) {
      RavETccbServerContainer result;
      RavYPathSpecA path = PathOf("scene.kvr");
      // A dodging row's gain map is developed with the row's record too.
      const RavBRawReadParam* mapRecord = row.gainMap ? &record : nullptr;
      EXPECT_EQ(RavEDevelopToTccb(&result, &path, &record, 0, 1, RAVE_PIXEL_RGBA64, 1, nullptr, nullptr, 1,
                                  row.reduction, 1, -1, manager, &file.storage, mapRecord, nullptr, nullptr),
                0)
          << where;
      EXPECT_TRUE(result && *manager) << where;
      return result ? ReadLines(result.GetObject()) : std::vector<uint8_t>();
    };
    // A dodged picture is compared with the same development without the
    // gain map (with the switch off the record's amount is not read).
    std::vector<uint8_t> undodged;
#ifdef RAV_TEST_PIPEC_MODULE
    std::optional<RavTestGainMapScope> gainMap;
    if (row.gainMap) {
      RavEInitDevelopThreadDefaults(kSettings[0].processors, kSettings[0].service);
      MemoryFile file(files[row.orientation]);
      RavEManagerContainer manager;
      undodged = develop(file, &manager, std::string(row.name) + ", without the gain map");
      gainMap.emplace();
      ASSERT_TRUE(gainMap->IsLoaded());
    }
#endif
    std::vector<uint8_t> first;
    for (const ThreadSetting& t : kSettings) {
      RavEInitDevelopThreadDefaults(t.processors, t.service);
      const RavTestPlainSimdScope simd(t.plain);
      std::unique_ptr<RavTestThreadService> threads;
      if (t.workers > 0) {
        threads = std::make_unique<RavTestThreadService>(t.workers);
        ASSERT_TRUE(threads->IsStarted());
      }
      const std::string where = std::string(row.name) + ", " + std::to_string(t.processors) + " processors, " +
                                std::to_string(t.workers) + " workers" + (t.plain ? ", plain kernels" : "");
      MemoryFile file(files[row.orientation]);
      RavEManagerContainer manager;
      const std::vector<uint8_t> rendered = develop(file, &manager, where);
      ASSERT_TRUE(manager && !rendered.empty()) << where;
      if (first.empty()) {
        first = rendered;
        if (plain.empty()) {
          plain = first;
          // A detailed picture: many distinct values.
          EXPECT_GT(DistinctSamples(first).size(), 2000u);
        } else {
          EXPECT_FALSE(first == plain) << row.name << " changes nothing";
        }
        if (!undodged.empty()) {
          EXPECT_EQ(first.size(), undodged.size()) << where;
          EXPECT_FALSE(first == undodged) << where << ": the gain map changes nothing";
          // Still a detailed picture, not a flat or black one.
          EXPECT_GT(DistinctSamples(first).size(), DistinctSamples(undodged).size() / 2) << where;
        }
      } else {
        EXPECT_TRUE(rendered == first) << where << ", rendered";
      }
      // The chain's last stage asked again in bands of an odd height.
      RavEImageHolder last;
      ASSERT_EQ(manager->GetLastServer(&last, 0, 0), 0) << where;
      EXPECT_TRUE(ReadBands(last.GetObject(), 37) == first) << where << ", bands of 37 rows";
    }
  }
  RavEInitDevelopThreadDefaults(8, false);
}

#ifdef RAV_TEST_PIPEC_MODULE
// One manager developing again with changed records: the gain map is
// developed once (at the first record with a dodging amount, also when an
// undodged development came first), and every later development keeps
// what it can of the chain; each picture must be that of a new manager
// developing the record.
TEST_F(DevelopDeterminism, RedevelopingWithTheGainMapGivesTheNewManagersPicture) {
  const RavTestGainMapScope gainMap;
  ASSERT_TRUE(gainMap.IsLoaded());
  const std::vector<uint8_t> bytes = RavTestDetailedSceneFile(1);
  const RavBRawReadParam mapRecord = CodecRecord();
  auto record = [](double amount, bool usm) {
    RavBRawReadParam p = CodecRecord();
    if (amount != 0.0) RavTestSetDodging(p, amount);
    if (usm) {
      const int32_t strength = 200;
      const double radius = 1.5, threshold = 2.0;
      p.SetUSM(1, &strength, &radius, &threshold);
    }
    return p;
  };
  auto develop = [&](const RavBRawReadParam& p, MemoryFile& file, RavEManagerContainer* manager) {
    RavETccbServerContainer result;
    RavYPathSpecA path = PathOf("scene.kvr");
    EXPECT_EQ(RavEDevelopToTccb(&result, &path, &p, 0, 1, RAVE_PIXEL_RGBA64, 1, nullptr, nullptr, 1, 1, 1, -1, manager,
                                &file.storage, &mapRecord, nullptr, nullptr),
              0);
    return result ? ReadLines(result.GetObject()) : std::vector<uint8_t>();
  };
  const std::vector<RavBRawReadParam> orders[] = {
      {record(0.5, false), record(0.5, true), record(0.8, true), record(0.0, true), record(0.5, false)},
      {record(0.0, false), record(0.5, false), record(0.5, true), record(0.0, false), record(0.8, false)},
  };
  for (const ThreadSetting& t : {kSettings[0], kSettings[3]}) {
    RavEInitDevelopThreadDefaults(t.processors, t.service);
    std::unique_ptr<RavTestThreadService> threads;
    if (t.workers > 0) {
      threads = std::make_unique<RavTestThreadService>(t.workers);
      ASSERT_TRUE(threads->IsStarted());
    }
    for (size_t order = 0; order < std::size(orders); ++order) {
      MemoryFile file(bytes);
      RavEManagerContainer manager;
      develop(orders[order][0], file, &manager);
      ASSERT_TRUE(manager);
      for (size_t step = 1; step < orders[order].size(); ++step) {
        const std::string where = std::to_string(t.processors) + " processors, order " + std::to_string(order) +
                                  ", step " + std::to_string(step);
        RavBRawReadParam p = orders[order][step];
        ASSERT_EQ(manager->SetDevelopParam(&p, RAVE_PIXEL_RGBA64, 1, 1), 0) << where;
        RavEImageHolder last;
        ASSERT_EQ(manager->GetLastServer(&last, 0, 0), 0) << where;
        MemoryFile other(bytes);
        RavEManagerContainer fresh;
        EXPECT_TRUE(ReadLines(last.GetObject()) == develop(p, other, &fresh)) << where;
      }
    }
  }
  RavEInitDevelopThreadDefaults(8, false);
}
#endif

}  // namespace
