// The gain-map plug-in access and the gain-map stage, over a stand-in
// plug-in library (tests/plugin_modules) that logs its calls.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "RavE/filters/PlugIn/RavEPlugInLoadCall.h"
#include "RavE/filters/RavEISFilterPIPEC.h"
#include "RavE/pipeline/RavEEngineServices.h"
#include "support/RavTestStageRun.h"
#include "support/RavTestTempDir.h"

namespace {

// Each test gets the stand-in, a fresh log and the feature switched on.
class GainMapTest : public RavTestTempDirFixture {
 protected:
  void SetUp() override {
    log = tempFile("calls.log");
    setenv("RAVE_PIPEC_TEST_LOG", log.c_str(), 1);
    ASSERT_EQ(RavEPIPECSetLibraryPath(RAV_TEST_PIPEC_MODULE), 0);
    RavESetPIPECCreator(&RavENewPIPECPlugIn);
    RavESetGainMapFeature(1);
  }
  void TearDown() override {
    RavEReleasePIPEC();
    RavESetGainMapFeature(0);
    RavESetPIPECCreator(nullptr);
    RavEPIPECSetLibraryPath(nullptr);
    for (const char* v : {"RAVE_PIPEC_TEST_LOG", "RAVE_PIPEC_TEST_RESULT", "RAVE_PIPEC_TEST_WEIGHT",
                          "RAVE_PIPEC_TEST_INIT", "RAVE_PIPEC_TEST_THROW"})
      unsetenv(v);
  }
  std::vector<std::string> Calls() {
    std::ifstream f(log);
    std::vector<std::string> lines;
    for (std::string l; std::getline(f, l);) lines.push_back(l);
    return lines;
  }
  int32_t Count(const std::string& prefix) {
    int32_t n = 0;
    for (const std::string& l : Calls()) n += l.rfind(prefix, 0) == 0 ? 1 : 0;
    return n;
  }

  std::string log;
};

std::vector<_RAVZPIXEL48> GainPicture(int32_t w, int32_t h) {
  std::vector<_RAVZPIXEL48> px(size_t(w) * h);
  for (int32_t i = 0; i < w * h; ++i)
    px[size_t(i)] = _RAVZPIXEL48{{uint16_t(i * 37 % 9000), uint16_t(i * 101 % 9000), uint16_t(i * 59 % 9000)}};
  return px;
}

// The whole gain map of a stage over the picture.
std::vector<uint16_t> GainMapOf(RavEISFilterPIPEC* stage, int32_t w, int32_t h, int16_t* status,
                            const std::vector<_RAVZPIXEL48>* picture = nullptr, uint16_t green = 8191) {
  RavTestChain chain(48, picture ? *picture : GainPicture(w, h), w, h);
  chain.Source()->SetWhite(65535, green, 65535);
  EXPECT_EQ(chain.Add(stage), 0);
  return RavTestPull<uint16_t>(stage, nullptr, status);
}

TEST_F(GainMapTest, WeightsBecomeGains) {
  int16_t st = -1;
  const auto map = GainMapOf(new RavEISFilterPIPEC, 6, 4, &st);
  ASSERT_EQ(st, 0);
  // Factor 4: a weight of 8192 is the gain 4.0.
  EXPECT_EQ(map, std::vector<uint16_t>(24, 32768));
  EXPECT_EQ(Count("calc 6 4 1"), 1);
  EXPECT_EQ(Count("init"), 1);
  // Below factor 1 large weights would give negative gains: limited.
  uint16_t weights[3] = {0, 8192, 65535};
  RavEISFilterPIPEC::WeightsToGains(weights, 3, 0.25);
  EXPECT_EQ(weights[0], 8192);
  EXPECT_EQ(weights[1], 2048);
  EXPECT_EQ(weights[2], 0);
}

TEST_F(GainMapTest, NoGainMapOrAThrowingPlugInGivesANeutralMap) {
  for (const char* setting : {"result", "throw"}) {
    if (std::string(setting) == "result") {
      setenv("RAVE_PIPEC_TEST_RESULT", "-1", 1);
    } else {
      unsetenv("RAVE_PIPEC_TEST_RESULT");
      setenv("RAVE_PIPEC_TEST_THROW", "calc", 1);
    }
    int16_t st = -1;
    const auto map = GainMapOf(new RavEISFilterPIPEC, 3, 3, &st);
    if (std::string(setting) == "result") {
      ASSERT_EQ(st, 0);
      EXPECT_EQ(map, std::vector<uint16_t>(9, 8192));
    } else {
      // An exception is a failure of the plug-in: -1, handled like "no map".
      ASSERT_EQ(st, 0);
      EXPECT_EQ(map, std::vector<uint16_t>(9, 8192));
    }
  }
  // A failure (a positive answer) fails the open.
  unsetenv("RAVE_PIPEC_TEST_THROW");
  setenv("RAVE_PIPEC_TEST_RESULT", "3", 1);
  int16_t st = 0;
  GainMapOf(new RavEISFilterPIPEC, 3, 3, &st);
  EXPECT_EQ(st, 3);
}

TEST_F(GainMapTest, ThirteenBitImageAndWhiteLevel) {
  // The weight is image 0's green: with white level 8191 and the identity
  // matrix image 0 is the source limited to 8191.
  setenv("RAVE_PIPEC_TEST_WEIGHT", "green", 1);
  const std::vector<_RAVZPIXEL48> px = {{{0, 0, 0}}, {{0, 100, 0}}, {{0, 8191, 0}}, {{0, 9000, 0}}};
  int16_t st = -1;
  auto* stage = new RavEISFilterPIPEC;
  ASSERT_EQ(stage->SetWhiteLevel(0), 0);  // from the channel maxima: 8191
  const auto map = GainMapOf(stage, 4, 1, &st, &px, 8191);
  ASSERT_EQ(st, 0);
  const uint16_t expected[4] = {8192, uint16_t(3 * 100 + 8192), 3 * 8191 + 8192, 3 * 8191 + 8192};
  for (int i = 0; i < 4; ++i) EXPECT_EQ(map[size_t(i)], expected[i]) << i;
  // A white level of 0 everywhere: the scale cannot be made.
  auto* none = new RavEISFilterPIPEC;
  GainMapOf(none, 4, 1, &st, &px, 0);
  EXPECT_EQ(st, -1);
  // The low-pass: the mean of 15 pixels of each row.
  std::vector<_RAVZPIXEL48> step(20, _RAVZPIXEL48{{0, 0, 0}});
  for (int i = 10; i < 20; ++i) step[size_t(i)].ch[1] = 1500;
  auto* smooth = new RavEISFilterPIPEC;
  smooth->SetLowPassForTest(true);
  const auto blurred = GainMapOf(smooth, 20, 1, &st, &step, 8191);
  ASSERT_EQ(st, 0);
  EXPECT_EQ(blurred[0], 8192);                            // 15 zeros
  EXPECT_EQ(blurred[10], 3 * (8 * 1500 / 15) + 8192);     // columns 3..17
  EXPECT_EQ(blurred[19], 3 * 1500 + 8192);                // the right edge repeats
}

TEST_F(GainMapTest, TheMapIsComputedOnceAndShared) {
  RavZCacheMan<RavEGlobalGainMapCacheElement> cache;
  const auto px = GainPicture(5, 3);
  RavTestChain chain(48, px, 5, 3);
  chain.Source()->SetWhite(65535, 8191, 65535);
  auto* stage = new RavEISFilterPIPEC;
  ASSERT_EQ(stage->SetCacheMan(&cache), 0);
  ASSERT_EQ(chain.Add(stage), 0);
  int16_t st = -1;
  RavTestPull<uint16_t>(stage, nullptr, &st);
  ASSERT_EQ(st, 0);
  // A second open of the same stage.
  const RavZRect r(1, 1, 4, 3);
  const auto part = RavTestPull<uint16_t>(stage, &r, &st);
  ASSERT_EQ(st, 0);
  EXPECT_EQ(part.size(), 6u);
  EXPECT_EQ(Count("calc"), 1);
  EXPECT_EQ(cache.GetCount(), 1);
  // A second stage with the same key finds the map in the cache.
  RavTestChain other(48, px, 5, 3);
  other.Source()->SetWhite(65535, 8191, 65535);
  auto* twin = new RavEISFilterPIPEC;
  ASSERT_EQ(twin->SetCacheMan(&cache), 0);
  ASSERT_EQ(other.Add(twin), 0);
  RavTestPull<uint16_t>(twin, nullptr, &st);
  ASSERT_EQ(st, 0);
  EXPECT_EQ(Count("calc"), 1);
  // Lines beyond the request fail.
  ASSERT_EQ(twin->OpenSequentialRead(&r, nullptr), 0);
  uint16_t line[3];
  for (int i = 0; i < 2; ++i) ASSERT_EQ(twin->GetLine(line), 0);
  EXPECT_EQ(twin->GetLine(line), -1);
  ASSERT_EQ(twin->CloseSequentialRead(), 0);
}

TEST_F(GainMapTest, PlugInObjectsShareOneLibrary) {
  RavEPIPECPlugIn first;
  RavEPIPECPlugIn second;
  ASSERT_EQ(first.Load(), 0);
  EXPECT_EQ(first.Load(), -1);  // already loaded
  ASSERT_EQ(second.Load(), 0);
  EXPECT_EQ(RavEPIPECLoadCount(), 2);
  EXPECT_EQ(Count("init"), 1);
  ASSERT_EQ(first.Unload(), 0);
  EXPECT_EQ(Count("end"), 0);
  EXPECT_EQ(first.Unload(), -1);
  ASSERT_EQ(second.Unload(), 0);
  EXPECT_EQ(Count("end"), 1);
  EXPECT_EQ(RavEPIPECLoadCount(), 0);
  // A failing initialisation gives back what the load took.
  setenv("RAVE_PIPEC_TEST_INIT", "7", 1);
  EXPECT_EQ(first.Load(), 7);
  EXPECT_FALSE(first.IsLoaded());
  EXPECT_EQ(RavEPIPECLoadCount(), 0);
  unsetenv("RAVE_PIPEC_TEST_INIT");
  setenv("RAVE_PIPEC_TEST_THROW", "init", 1);
  EXPECT_EQ(first.Load(), -1);
  unsetenv("RAVE_PIPEC_TEST_THROW");
  // Only absolute paths are loaded; a missing library fails.
  EXPECT_EQ(RavEPIPECSetLibraryPath("libRavEPIPEC.so"), -1);
  ASSERT_EQ(RavEPIPECSetLibraryPath((tempPath() + "/missing.so").c_str()), 0);
  EXPECT_EQ(first.Load(), -1);
}

}  // namespace
