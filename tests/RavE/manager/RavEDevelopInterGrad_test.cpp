// The interpolation-gradient stage over the JPEG and TIFF development
// inputs, placed first by the chain builder: the options it hands over at
// every open under the input's option lock, the chain key, and the inputs'
// chains.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "RavE/awb/RavEISScanAuto.h"
#include "RavE/inputs/RavEISInputJpeg4Develop.h"
#include "RavE/inputs/RavEISInputTiff4Develop.h"
#include "RavE/manager/RavEDevelopEntryPoints.h"
#include "RavE/manager/RavEDevelopTypes.h"
#include "RavE/preprocess/RavEPreprocessDefs.h"
#include "chain_test_support.h"
#include "late_test_support.h"
#include "support/RavTestTiffBuilder.h"
#include "support/libjpeg_fixtures.h"

namespace {

class InterGradChain : public ChainTest {
 protected:
  void SetUp() override {
    RavEGetTiffJpegDevelopEnables(&m_tiff, &m_jpeg);
    RavESetTiffJpegDevelopEnables(1, 1);
  }
  void TearDown() override { RavESetTiffJpegDevelopEnables(m_tiff, m_jpeg); }
  uint8_t m_tiff = 0, m_jpeg = 0;
};

// An 8-bit RGB TIFF of one strip with a pattern.
std::vector<uint8_t> InterGradTiff(uint32_t w, uint32_t h) {
  RavTestTiffBuilder b;
  const auto ifd = b.addIfd();
  b.setLongs(ifd, 256, {w});
  b.setLongs(ifd, 257, {h});
  b.setShorts(ifd, 258, {8, 8, 8});
  b.setShorts(ifd, 259, {1});
  b.setShorts(ifd, 262, {2});
  b.setShorts(ifd, 277, {3});
  b.setLongs(ifd, 278, {h});
  b.setShorts(ifd, 284, {1});
  std::vector<uint8_t> strip(size_t{w} * h * 3);
  for (size_t i = 0; i < strip.size(); ++i) strip[i] = static_cast<uint8_t>((i * 37) % 251);
  b.setStrips(ifd, {strip});
  return b.build();
}

// A manager on a picture file developed with the record's colour-space
// index.
struct InterGradManager {
  InterGradManager(std::vector<uint8_t> bytes, const char* name, int32_t index) : file(std::move(bytes)) {
    RavYPathSpecA path = PathOf(name);
    EXPECT_EQ(m.OpenDevelopSource(&path, &file.storage, 0), 0);
    m.SetStageSwitches(0, 0, 0, 0, 0);
    for (uint8_t& on : m.m_threadEnabled) on = 0;
    Develop(index);
  }
  int16_t Develop(int32_t index) {
    RavESetDefaultDevelopParam(&param);
    param.SetCM(1, nullptr, nullptr, &index, nullptr, nullptr);
    m.SetDevelopParam(&param, 48, 1, 1);
    RavEImageHolder last;
    return m.GetLastServer(&last, 0, 0);
  }
  RavZCacheManKey ChainKey() {
    RavZCacheManKey key, region;
    RavZRect rect;
    EXPECT_EQ(m.GetResultStage()->GetCacheManKey(&key, &region, &rect), 0);
    return key;
  }
  MemoryFile file;
  ChainManager m;
  RavBRawReadParam param;
};

}  // namespace

// A JPEG picture: the stage stands right after the input with the
// smoothing flag (a full development of a JPEG reader's picture) and the
// index, which the input also takes at once; an open hands both flags and
// the index over and holds the input's option lock until the close; a new
// index is a new stage and a new chain key; the chain runs to the end.
TEST_F(InterGradChain, JpegInputTakesItsOptionsAtEveryOpen) {
  InterGradManager dev(rav_test::MakeLibjpegFile(24, 16, rav_test::LibjpegOptions{}), "pic.jpg", 1);
  auto* input = RavEAsJpeg4Develop(dev.m.GetInputStage());
  ASSERT_NE(input, nullptr);
  const std::vector<int32_t> ids = LateManager::IdsFrom(dev.m.GetResultStage());
  ASSERT_GE(ids.size(), 2u);
  EXPECT_EQ(ids[1], RAVE_CLASSID_FILTER_INTERGRAD);
  RavEISFilterInterGrad* grad = dev.m.m_rawSide.interGrad.GetObject();
  ASSERT_NE(grad, nullptr);
  EXPECT_TRUE(grad->GetFirstFlag());
  EXPECT_FALSE(grad->GetSecondFlag());
  EXPECT_EQ(grad->GetOption(), 1);
  EXPECT_EQ(input->GetDevelopCore().GetToneModeOption(), 1);
  EXPECT_EQ(std::find(ids.begin(), ids.end(), RAVE_CLASSID_DEVELOP_DEFECTS), ids.end());

  // Another holder's options are replaced at the open and locked meanwhile.
  input->LockOptions();
  input->SetSmoothing(false);
  input->SetDecode16Option(true);
  input->SetOption(0);
  input->UnlockOptions();
  grad->SetSecondFlag(false);
  RavZRect image;
  grad->GetImageRect(&image);
  ASSERT_EQ(grad->OpenSequentialRead(&image, nullptr), 0);
  EXPECT_TRUE(input->GetDevelopCore().AreOptionsLockedByCaller());
  EXPECT_TRUE(input->GetDevelopCore().GetSmoothingOption());
  EXPECT_FALSE(input->GetDevelopCore().GetDecode16Option());
  EXPECT_EQ(input->GetDevelopCore().GetToneModeOption(), 1);
  std::vector<uint8_t> line(static_cast<size_t>(image.Width()) * 6);
  EXPECT_EQ(grad->GetLine(line.data()), 0);
  EXPECT_EQ(grad->CloseSequentialRead(), 0);
  EXPECT_FALSE(input->GetDevelopCore().AreOptionsLockedByCaller());
  EXPECT_EQ(grad->CloseSequentialRead(), -1);

  const RavZCacheManKey before = dev.ChainKey();
  ASSERT_EQ(dev.Develop(1), 0);
  EXPECT_EQ(dev.m.m_rawSide.interGrad.GetObject(), grad);  // unchanged: kept
  ASSERT_EQ(dev.Develop(2), 0);
  EXPECT_NE(dev.m.m_rawSide.interGrad.GetObject(), grad);
  EXPECT_EQ(dev.m.m_rawSide.interGrad->GetOption(), 2);
  EXPECT_NE(dev.ChainKey().GetValue(), before.GetValue());
  // An index outside the tone modes becomes -1.
  ASSERT_EQ(dev.Develop(7), 0);
  EXPECT_EQ(dev.m.m_rawSide.interGrad->GetOption(), -1);
  EXPECT_EQ(input->GetDevelopCore().GetToneModeOption(), -1);
  EXPECT_FALSE(ReadLines(dev.m.GetResultStage()).empty());

  // A failing open of the input (tone mode 100 on a file without its own
  // profile) releases both locks; the close after it answers -1.
  grad = dev.m.m_rawSide.interGrad.GetObject();
  grad->SetOption(100);
  EXPECT_NE(grad->OpenSequentialRead(&image, nullptr), 0);
  EXPECT_FALSE(input->GetDevelopCore().AreOptionsLockedByCaller());
  EXPECT_EQ(grad->CloseSequentialRead(), -1);
}

// A TIFF picture gets the stage too, without the second flag: the input's
// 16-bit decoding option is never touched.
TEST_F(InterGradChain, TiffInputHasNoSecondFlag) {
  InterGradManager dev(InterGradTiff(20, 12), "pic.tif", 0);
  auto* input = RavEAsTiff4Develop(dev.m.GetInputStage());
  ASSERT_NE(input, nullptr);
  RavEISFilterInterGrad* grad = dev.m.m_rawSide.interGrad.GetObject();
  ASSERT_NE(grad, nullptr);
  EXPECT_EQ(LateManager::IdsFrom(dev.m.GetResultStage())[1], RAVE_CLASSID_FILTER_INTERGRAD);
  const int32_t code = input->GetImageInfo()->GetSourceFormat();
  EXPECT_EQ(grad->GetFirstFlag(), code == 24 || code == 25 || code == 28 || code == 29 || code == 30) << code;
  grad->SetSecondFlag(true);
  grad->SetFirstFlag(true);
  RavZRect image;
  grad->GetImageRect(&image);
  ASSERT_EQ(grad->OpenSequentialRead(&image, nullptr), 0);
  EXPECT_TRUE(input->GetDevelopCore().AreOptionsLockedByCaller());
  EXPECT_TRUE(input->GetDevelopCore().GetSmoothingOption());
  EXPECT_FALSE(input->GetDevelopCore().GetDecode16Option());
  EXPECT_EQ(input->GetDevelopCore().GetToneModeOption(), 0);
  EXPECT_EQ(grad->CloseSequentialRead(), 0);
  EXPECT_FALSE(input->GetDevelopCore().AreOptionsLockedByCaller());
  EXPECT_FALSE(ReadLines(dev.m.GetResultStage()).empty());
}

// The histogram scan of a JPEG picture reads the input through a stage of
// its own (no smoothing, the file's tone).
TEST_F(InterGradChain, ScanOfAPictureReadsThroughTheStage) {
  InterGradManager dev(rav_test::MakeLibjpegFile(32, 24, rav_test::LibjpegOptions{}), "scan.jpg", 1);
  RavZObjContainer<RavEISScanAutoResult> result;
  ASSERT_EQ(dev.m.GetISScanAutoResult(&result, nullptr, nullptr), 0);
  ASSERT_TRUE(result);
  auto* input = RavEAsJpeg4Develop(dev.m.GetInputStage());
  EXPECT_FALSE(input->GetDevelopCore().AreOptionsLockedByCaller());
  EXPECT_EQ(input->GetDevelopCore().GetToneModeOption(), -1);
}
