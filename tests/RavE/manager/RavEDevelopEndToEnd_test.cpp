// A maker's file developed end to end through the engine's entry point: the
// picture's size, neutrality and colours, the file's orientation, and a
// re-development on the kept manager.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "RavE/demosaic/RavEDemosaicClassIds.h"
#include "RavE/manager/RavEDevelopEntryPoints.h"
#include "RavE/manager/RavEDevelopThreadDefaults.h"
#include "RavE/pipeline/RavEImageServerFilterRotateMirror.h"
#include "late_test_support.h"
#include "support/RavTestThreadService.h"
#include "support/RavTestWatchdog.h"
#include "support/kvr_builder.h"

namespace {

constexpr int kWidth = 256;
constexpr int kHeight = 192;
// Squares of strong red and strong blue on a grey field.
constexpr int kRedX = 40, kBlueX = 150, kSquareY = 60, kSquare = 48;

uint16_t Scene(int x, int y) {
  // RGGB: red on even rows and columns, blue on odd rows and columns.
  const bool red = (y % 2 == 0) && (x % 2 == 0);
  const bool blue = (y % 2 == 1) && (x % 2 == 1);
  const bool inY = y >= kSquareY && y < kSquareY + kSquare;
  if (inY && x >= kRedX && x < kRedX + kSquare) return red ? 3000 : 600;
  if (inY && x >= kBlueX && x < kBlueX + kSquare) return blue ? 3000 : 600;
  return 1800;
}

// A photograph-like mosaic: a gradient, hard edges, a fine ring texture
// and noise, with colour that differs by site.
uint16_t DetailedScene(int x, int y) {
  int v = 500 + 6 * x + 3 * y;
  if (((x / 9) + (y / 7)) % 2 == 0) v += 900;
  if (((x - 128) * (x - 128) + (y - 96) * (y - 96)) / 40 % 2 == 0) v += 350;
  const uint32_t hash = (static_cast<uint32_t>(x) * 73856093u) ^ (static_cast<uint32_t>(y) * 19349663u);
  v += static_cast<int>(hash % 97) - 48;
  const bool red = (y % 2 == 0) && (x % 2 == 0);
  const bool blue = (y % 2 == 1) && (x % 2 == 1);
  if (red) v = v * 5 / 4;
  if (blue) v = v * 3 / 4 + 200 * ((x / 31) % 2);
  return static_cast<uint16_t>(std::clamp(v, 300, 4000));
}

KvrBuilder Builder(uint16_t orientation, uint16_t (*sample)(int, int) = Scene) {
  KvrBuilderOptions o;
  o.width = kWidth;
  o.height = kHeight;
  o.bits = 12;
  o.compression = 32773;
  o.orientation = orientation;
  o.sample = sample;
  KvrBuilder builder(o);
  // Unit white-balance gains (the identity matrices are the builder's own).
  // The reference gains stay the builder's: a camera whose red is as
  // sensitive as green at 5500 K gives red 0.44 of green's at 2500 K, a
  // white the note is refused for.
  const std::vector<uint8_t> unit = {0x20, 0x00, 0x20, 0x00, 0x20, 0x00, 0x20, 0x00};
  builder.SetNoteBytes(513, unit);
  for (uint16_t t = 525; t <= 532; ++t) builder.SetNoteBytes(t, unit);
  return builder;
}

struct Developed {
  int width = 0;
  int height = 0;
  std::vector<uint16_t> rgb;  // three channels per pixel in the chain's order (blue, green, red)
  const uint16_t* At(int x, int y) const { return &rgb[(static_cast<size_t>(y) * width + x) * 3]; }
};

int16_t Develop(MemoryFile& file, RavEManagerContainer* manager, RavETccbServerContainer* result,
                const RavBRawReadParam* record = nullptr) {
  RavYPathSpecA path = PathOf("scene.kvr");
  return RavEDevelopToTccb(result, &path, record, 0, 1, RAVE_PIXEL_RGB48, 1, nullptr, nullptr, 1, 1, 1, -1, manager,
                           &file.storage, nullptr, nullptr, nullptr);
}

Developed Read(RavEImageServer* stage) {
  Developed d;
  RavZRect r;
  stage->GetImageRect(&r);
  d.width = r.Width();
  d.height = r.Height();
  const std::vector<uint8_t> bytes = ReadLines(stage);
  d.rgb.resize(bytes.size() / 2);
  for (size_t i = 0; i < d.rgb.size(); ++i) d.rgb[i] = Sample16(bytes, i);
  return d;
}

class DevelopEndToEnd : public DevelopHostTest {};

// The default record (DC level 0: the KX1x back end) and the codec's (DC
// level 80: gain and matrix, colour noise).
class DevelopEndToEndRecords : public DevelopEndToEnd, public ::testing::WithParamInterface<bool> {};

TEST_P(DevelopEndToEndRecords, GreyStaysNeutralAndSquaresKeepTheirColour) {
  MemoryFile file(Builder(1).Build());
  RavEManagerContainer manager;
  RavETccbServerContainer result;
  const RavBRawReadParam codec = CodecRecord();
  ASSERT_EQ(Develop(file, &manager, &result, GetParam() ? &codec : nullptr), 0);
  ASSERT_TRUE(result && manager);
  const std::vector<int32_t> ids = LateManager::IdsFrom(manager->GetResultStage());
  EXPECT_EQ(std::count(ids.begin(), ids.end(), RAVE_CLASSID_CROMANR_V), GetParam() ? 1 : 0);
  EXPECT_EQ(std::count(ids.begin(), ids.end(), RAVE_CLASSID_DEMOSAIC_KX16), 1);
  const Developed d = Read(result.GetObject());
  ASSERT_EQ(d.width, kWidth);
  ASSERT_EQ(d.height, kHeight);

  // The grey field away from the edges and the squares.
  for (int y = 8; y < kHeight - 8; y += 7) {
    for (int x = 8; x < kWidth - 8; x += 7) {
      if (y >= kSquareY - 8 && y < kSquareY + kSquare + 8) continue;
      const uint16_t* p = d.At(x, y);
      ASSERT_GT(p[1], 1000) << x << "," << y;
      EXPECT_NEAR(p[0], p[1], p[1] / 100.0) << x << "," << y;
      EXPECT_NEAR(p[2], p[1], p[1] / 100.0) << x << "," << y;
    }
  }
  // Square centres: red dominates in the red square, blue in the blue one.
  const int cy = kSquareY + kSquare / 2;
  const uint16_t* red = d.At(kRedX + kSquare / 2, cy);
  EXPECT_GT(red[2], 2 * red[1]);
  EXPECT_GT(red[2], 2 * red[0]);
  const uint16_t* blue = d.At(kBlueX + kSquare / 2, cy);
  EXPECT_GT(blue[0], 2 * blue[1]);
  EXPECT_GT(blue[0], 2 * blue[2]);
}

INSTANTIATE_TEST_SUITE_P(Records, DevelopEndToEndRecords, ::testing::Bool());

TEST_F(DevelopEndToEnd, FileOrientationTurnsThePicture) {
  MemoryFile file(Builder(6).Build());
  RavEManagerContainer manager;
  RavETccbServerContainer result;
  ASSERT_EQ(Develop(file, &manager, &result), 0);
  RavZRect r;
  result->GetImageRect(&r);
  EXPECT_EQ(r, RavZRect(0, 0, kHeight, kWidth));
  // The red square is now at the right: rows become columns.
  const Developed d = Read(result.GetObject());
  const int x = kHeight - 1 - (kSquareY + kSquare / 2);
  const uint16_t* red = d.At(x, kRedX + kSquare / 2);
  EXPECT_GT(red[2], 2 * red[1]);
}

// The codec's record developed with the thread settings of several
// machines, without a thread service and over services of as many, fewer
// or more workers than the settings assume: pipeline threads and line jobs
// must not change a single byte of the picture, and must never wait for
// line jobs no worker is free to run (settings for more processors than
// workers once hung).
TEST_F(DevelopEndToEnd, ThreadSettingsGiveTheSamePicture) {
  const std::vector<uint8_t> bytes = Builder(1).Build();
  const RavBRawReadParam codec = CodecRecord();
  auto develop = [&](int32_t processors, bool service) {
    RavEInitDevelopThreadDefaults(processors, service);
    MemoryFile file(bytes);
    RavEManagerContainer manager;
    RavETccbServerContainer result;
    EXPECT_EQ(Develop(file, &manager, &result, &codec), 0) << processors << " " << service;
    return result ? ReadLines(result.GetObject()) : std::vector<uint8_t>();
  };
  const std::vector<uint8_t> single = develop(1, true);  // one pipeline thread, no line jobs
  ASSERT_FALSE(single.empty());
  EXPECT_EQ(develop(8, false), single);  // the codec's settings
  const RavTestWatchdog watchdog(120, "a development waited for line jobs that no worker started");
  for (const int32_t workers : {8, 4, 2, 1}) {
    RavTestThreadService threads(workers);
    ASSERT_TRUE(threads.IsStarted());
    for (const int32_t processors : {8, 2, 1}) {
      // Unmatched counts hung in a share of runs: repeat those.
      const int runs = processors > workers ? 4 : 1;
      for (int run = 0; run < runs; ++run)
        EXPECT_EQ(develop(processors, true), single) << processors << " processors, " << workers << " workers";
    }
  }
  RavEInitDevelopThreadDefaults(8, false);
}

// One development of a detailed scene with the codec's record: the thread
// tables of the thread-service mode (line splits of up to eight parts, line
// jobs) give the codec's bytes (splits of two parts), and so does every
// stage in one part.
TEST_F(DevelopEndToEnd, DetailedSceneServiceThreadTablesEqualTheCodecs) {
  const std::vector<uint8_t> bytes = Builder(1, DetailedScene).Build();
  const RavBRawReadParam codec = CodecRecord();
  auto develop = [&](int32_t processors, bool service) {
    RavEInitDevelopThreadDefaults(processors, service);
    MemoryFile file(bytes);
    RavEManagerContainer manager;
    RavETccbServerContainer result;
    EXPECT_EQ(Develop(file, &manager, &result, &codec), 0) << processors << " " << service;
    return result ? ReadLines(result.GetObject()) : std::vector<uint8_t>();
  };
  const std::vector<uint8_t> codecs = develop(8, false);
  ASSERT_FALSE(codecs.empty());
  // The picture is detailed: many distinct values.
  EXPECT_GT(DistinctSamples(codecs).size(), 2000u);
  {
    RavTestThreadService threads(8);
    ASSERT_TRUE(threads.IsStarted());
    EXPECT_EQ(develop(8, true), codecs);
    EXPECT_EQ(develop(1, true), codecs);  // every stage in one part
  }
  RavEInitDevelopThreadDefaults(8, false);
}

// A new user orientation alone rebuilds only the rotation and what follows
// it: every stage up to the back end is the same object.
TEST_F(DevelopEndToEnd, RedevelopWithANewOrientationKeepsTheChain) {
  MemoryFile file(Builder(1).Build());
  RavEManagerContainer manager;
  RavETccbServerContainer result;
  ASSERT_EQ(Develop(file, &manager, &result), 0);
  std::vector<RavEImageHolder> before;
  for (RavEImageServer* s : ChainOf(manager->GetResultStage())) before.emplace_back(s);

  const RavBRawReadParam param(manager->GetDevelopParam());
  ASSERT_EQ(manager->SetDevelopParam(&param, RAVE_PIXEL_RGB48, 1, 6), 0);
  RavEImageHolder last;
  ASSERT_EQ(manager->GetLastServer(&last, 0, 0), 0);
  const std::vector<RavEImageServer*> after = ChainOf(last.GetObject());
  // The new chain: final stage, rotation, then the old chain from its back
  // end down.
  size_t backEnd = 0;
  while (backEnd < before.size() && before[backEnd]->GetClassID() != RAVE_CLASSID_BACKEND) ++backEnd;
  ASSERT_LT(backEnd, before.size());
  ASSERT_EQ(after.size(), before.size() - backEnd + 2);
  EXPECT_EQ(after[1]->GetClassID(), RAVE_CLASSID_ROTATEMIRROR);
  for (size_t i = backEnd; i < before.size(); ++i) EXPECT_EQ(after[i - backEnd + 2], before[i].GetObject()) << i;
  RavZRect r;
  last->GetImageRect(&r);
  EXPECT_EQ(r, RavZRect(0, 0, kHeight, kWidth));
}

}  // namespace

// The same light written at 12 and at 14 bits (levels above the black four
// times as large, black 1024, white 16383) develops to the same picture with
// the KX16-family demosaics and, for comparison, bilinear and KX10: fine,
// dark, colourful detail, where samples on a scale the stages' thresholds
// were not made for turn edges into bright specks, and a black level that
// must take the same share of the range at either depth.  A one-step
// difference of the working scale may tip a decision, so a few samples may
// differ by more than 1/64 of the range.
namespace {

int FineDarkLevel(int x, int y) {
  const uint32_t hash = (static_cast<uint32_t>(x) * 2654435761u) ^ (static_cast<uint32_t>(y) * 40503u);
  int v = 120 + 2 * x + y;
  if ((x / 3 + y / 2) % 2 == 0) v += 260;  // small checks: detail at the sensor's pitch
  if ((x + y) % 11 < 2) v += 700;          // thin bright diagonals
  v += static_cast<int>(hash % 61) - 30;
  const bool red = (y % 2 == 0) && (x % 2 == 0);
  const bool blue = (y % 2 == 1) && (x % 2 == 1);
  if (red) v = v * 3 / 2;
  if (blue) v = v / 2 + 150 * ((x / 13) % 2);
  return std::clamp(v, 0, 3600);
}

Developed DevelopAtBits(int bits, int32_t daCode) {
  KvrBuilderOptions o;
  o.width = kWidth;
  o.height = kHeight;
  o.bits = bits;
  o.compression = 1;
  o.sample = [bits](int x, int y) {
    const int level = FineDarkLevel(x, y);
    return static_cast<uint16_t>(bits == 14 ? 1024 + 4 * level : 256 + level);
  };
  KvrBuilder builder(o);
  const uint16_t black = bits == 14 ? 1024 : 256;
  builder.SetNoteShorts(512, {black, black, black, black});
  MemoryFile file(builder.Build());
  RavBRawReadParam record = CodecRecord();
  const int32_t strength = 100, prePass = 150;
  record.SetDA(daCode, &strength, nullptr, &prePass, 0, 80, 0, 128, true, 0, false);
  RavEManagerContainer manager;
  RavETccbServerContainer result;
  if (Develop(file, &manager, &result, &record) != 0 || !result) return {};
  return Read(result.GetObject());
}

}  // namespace

TEST_F(DevelopEndToEnd, FourteenBitSamplesDevelopLikeTwelveBitOnes) {
  for (const int32_t daCode : {0, 100, 203, 205, 207}) {
    const Developed twelve = DevelopAtBits(12, daCode), fourteen = DevelopAtBits(14, daCode);
    ASSERT_EQ(twelve.width, kWidth) << daCode;
    ASSERT_EQ(fourteen.width, kWidth) << daCode;
    ASSERT_EQ(twelve.rgb.size(), fourteen.rgb.size()) << daCode;
    // Away from the picture's border: the largest difference and the
    // samples that differ by more than 1/64 of the range.
    int worst = 0, outliers = 0;
    double squares = 0;
    size_t n = 0;
    for (int y = 4; y < kHeight - 4; ++y) {
      for (int x = 4; x < kWidth - 4; ++x) {
        for (int c = 0; c < 3; ++c) {
          const int d = std::abs(int{twelve.At(x, y)[c]} - int{fourteen.At(x, y)[c]});
          worst = std::max(worst, d);
          outliers += d > 1024 ? 1 : 0;
          squares += double(d) * d;
          ++n;
        }
      }
    }
    const double rms = std::sqrt(squares / double(n));
    EXPECT_LE(outliers, 4) << "DA " << daCode << ": largest difference " << worst << ", rms " << rms;
    EXPECT_LT(rms, 16.0) << "DA " << daCode << ": largest difference " << worst;
  }
}
