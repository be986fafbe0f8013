// The pseudo paths of generated test images through the manager: the
// switch, the options, and a development of the chart.
#include <gtest/gtest.h>

#include <vector>

#include "RavE/inputs/RavEISGenerateColorBar.h"
#include "RavE/inputs/RavEISGenerateColorCircle.h"
#include "RavE/inputs/RavEISInputBayerFilter.h"
#include "RavE/inputs/RavEISInputBayerKVR.h"
#include "RavE/manager/RavEDevelopEntryPoints.h"
#include "RavE/manager/RavEDevelopISManager.h"
#include "RavE/manager/RavEDevelopTestImages.h"
#include "RavZ/tiffexif/RavZTiffExif.h"
#include "develop_test_support.h"
#include "support/kvr_builder.h"

namespace {

// Turns the test-image switch on for the life of the object.
class TestImageSwitchOn {
 public:
  TestImageSwitchOn() { RavESetTestImageSwitch(1); }
  ~TestImageSwitchOn() { RavESetTestImageSwitch(0); }
};

class TestImages : public DevelopHostTest {};

RavEImageServer* TestImageGeneratorOf(RavEDevelopISManager& m) {
  auto* input = dynamic_cast<RavEISInputBayerFilter*>(m.GetInputStage());
  if (!input) return nullptr;
  RavZObjContainer<RavEImageServer> generator;
  if (input->GetGenerator(&generator) != 0) return nullptr;
  return generator.GetObject();
}

TEST_F(TestImages, PseudoPathsOnlyWhileTheSwitchIsOn) {
  EXPECT_EQ(RavEGetTestImageSwitch(), 0);
  KvrBuilderOptions o;
  o.width = 64;
  o.height = 48;
  MemoryFile file(KvrBuilder(o).Build());
  {
    // Off: the path is a file name like any other.
    RavYPathSpecA path = PathOf("@macbeth.kvr");
    EXPECT_FALSE(RavEIsTestImagePath(path));
    RavEDevelopISManager m;
    ASSERT_EQ(m.OpenDevelopSource(&path, &file.storage, 0), 0);
    EXPECT_EQ(m.GetInputStage()->GetClassID(), RAVE_CLASSID_INPUT_KVR);
    RavYPathSpecA bare = PathOf("@macbeth");
    EXPECT_EQ(m.OpenDevelopSource(&bare, nullptr, 0), -1);
    EXPECT_EQ(m.GetInputStage(), nullptr);
  }
  TestImageSwitchOn on;
  const struct {
    const char* path;
    int32_t classId;
    int32_t mode;
    RavZRect image;
  } cases[] = {
      {"@macbeth.kvr", 6030, 0, RavZRect(0, 0, 1824, 1288)},
      {"@MacBeth", 6030, 0, RavZRect(0, 0, 1824, 1288)},
      {"@macbeth-RGB-L", 6030, 0, RavZRect(0, 0, 1824, 1288)},
      {"@macbeth-grad", 6030, 0, RavZRect(0, 0, 1704, 1280)},
      {"@macbeth-GRADx", 6030, 0, RavZRect(0, 0, 1704, 1280)},
      {"@macbeth-grad-rgb-l", 6030, 1, RavZRect(0, 0, 1704, 1280)},
      {"@macbeth-grad-RGB-S", 6030, 2, RavZRect(0, 0, 1704, 1280)},
      {"@macbeth-grad-LUV-L", 6030, 3, RavZRect(0, 0, 1704, 1280)},
      {"@macbeth-grad-LUV-S", 6030, 4, RavZRect(0, 0, 1704, 1280)},
      {"@macbeth-grad-LAB-L", 6030, 5, RavZRect(0, 0, 1704, 1280)},
      {"@macbeth-grad-LAB-S", 6030, 6, RavZRect(0, 0, 1704, 1280)},
      {"@macbeth-grad-LAB-Sx", 6030, 0, RavZRect(0, 0, 1704, 1280)},
      {"@circle", 6040, 0, RavZRect(0, 0, 545, 545)},
      {"@CIRCLE-1960UV", 6040, 1, RavZRect(0, 0, 545, 545)},
      {"@circle-1976uv", 6040, 2, RavZRect(0, 0, 545, 545)},
      {"@circle-1931xy", 6040, 0, RavZRect(0, 0, 545, 545)},
      {"@circle-1976", 6040, 0, RavZRect(0, 0, 545, 545)},
  };
  for (const auto& c : cases) {
    RavYPathSpecA path = PathOf(c.path);
    ASSERT_TRUE(RavEIsTestImagePath(path)) << c.path;
    RavEDevelopISManager m;
    // A caller's storage is not read for a pseudo path.
    ASSERT_EQ(m.OpenDevelopSource(&path, &file.storage, 0), 0) << c.path;
    RavEImageServer* generator = TestImageGeneratorOf(m);
    ASSERT_NE(generator, nullptr) << c.path;
    EXPECT_EQ(generator->GetClassID(), c.classId) << c.path;
    const int32_t mode = c.classId == 6030 ? static_cast<RavEISGenerateColorBar*>(generator)->GetMode()
                                           : static_cast<RavEISGenerateColorCircle*>(generator)->GetMode();
    EXPECT_EQ(mode, c.mode) << c.path;
    RavZRect r;
    m.GetInputStage()->GetImageRect(&r);
    EXPECT_EQ(r, c.image) << c.path;
    RavZChannelInfo maxima;
    m.GetInputStage()->GetChannelInfo(&maxima);
    EXPECT_EQ(maxima, (RavZChannelInfo{{4095, 4095, 4095, 4095}})) << c.path;
  }
  // Only page 0 exists.
  RavYPathSpecA path = PathOf("@macbeth");
  RavEDevelopISManager m;
  EXPECT_EQ(m.OpenDevelopSource(&path, nullptr, 1), -1);
  EXPECT_EQ(m.GetInputStage(), nullptr);
}

TEST_F(TestImages, TheChartDevelops) {
  TestImageSwitchOn on;
  RavYPathSpecA path = PathOf("@macbeth");
  RavEDevelopISManager m;
  ASSERT_EQ(m.OpenDevelopSource(&path, nullptr, 0), 0);
  RavEImageHolder last;
  ASSERT_EQ(m.GetLastServer(&last, 0, 0), 0);
  ASSERT_TRUE(last);
  RavEImageInfo* info = last->GetImageInfo();
  ASSERT_NE(info, nullptr);
  ASSERT_NE(info->GetTiffExif(), nullptr);
  RavZString model;
  ASSERT_EQ(info->GetTiffExif()->GetModel(model, 0), 0);
  EXPECT_STREQ(model, "ISGenerator");

  // The grey patches come out in order of lightness, each channel; the
  // white patch is brighter than the ground.
  RavZRect image;
  last->GetImageRect(&image);
  ASSERT_EQ(last->GetPixelFormat(), RAVE_PIXEL_RGBA32);
  const int32_t y = 72 + 3 * 296 + 128;
  const RavZRect band(image.left, y, image.right, y + 1);
  std::vector<uint8_t> row(static_cast<size_t>(image.Width()) * 4);
  ASSERT_EQ(last->OpenSequentialRead(&band, nullptr), 0);
  ASSERT_EQ(last->GetLine(row.data()), 0);
  ASSERT_EQ(last->CloseSequentialRead(), 0);
  auto at = [&](int32_t x, int32_t c) { return static_cast<int32_t>(row[4 * static_cast<size_t>(x - image.left) + c]); };
  int32_t previous = 256;
  for (int32_t k = 0; k < 6; ++k) {
    const int32_t x = 44 + k * 296 + 128;
    for (int32_t c = 0; c < 3; ++c) EXPECT_GT(at(x, c), 0) << k;
    EXPECT_LT(at(x, 1), previous) << k;
    if (k > 0) {
      EXPECT_LT(at(x, 0), at(x - 296, 0)) << k;
    }
    previous = at(x, 1);
  }
  EXPECT_GT(at(44 + 128, 1), 200);
  EXPECT_LT(at(10, 1), at(44 + 128, 1));
}

TEST_F(TestImages, TheEntryPointDevelopsThem) {
  RavYPathSpecA path = PathOf("@circle-1976uv");
  RavETccbServerContainer result;
  EXPECT_EQ(RavEDevelopToTccb(&result, &path, nullptr, 0, 1, RAVE_PIXEL_RGB48, 1, nullptr, nullptr, 1, 1, 1, -1,
                              nullptr, nullptr, nullptr, nullptr, nullptr),
            -1);
  TestImageSwitchOn on;
  path = PathOf("@circle-1976uv");
  RavEManagerContainer manager;
  ASSERT_EQ(RavEDevelopToTccb(&result, &path, nullptr, 0, 1, RAVE_PIXEL_RGB48, 1, nullptr, nullptr, 1, 1, 1, -1,
                              &manager, nullptr, nullptr, nullptr, nullptr),
            0);
  ASSERT_TRUE(result);
  RavZRect r;
  result->GetImageRect(&r);
  EXPECT_EQ(r, RavZRect(0, 0, 545, 545));
  ASSERT_TRUE(manager);
  EXPECT_EQ(manager->GetInputStage()->GetClassID(), RAVE_CLASSID_INPUT_BAYERFILTER);
}

}  // namespace
