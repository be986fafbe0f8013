// A development chain's tail after demosaicing, pulled into a tiled image:
// gain-and-matrix tone, chroma noise reduction, smart sharpening, the UCS
// pair, the matrix-and-limit step and the final stage.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "RavE/demosaic_core/RavEDemosaicPixels.h"
#include "RavE/filters/RavEISFilter3DCM.h"
#include "RavE/filters/RavEISFilterNop.h"
#include "RavE/filters/RavEISFilterSmartSharp3.h"
#include "RavE/filters/RavEISFilterSmartSharp3First.h"
#include "RavE/filters/RavEISFilterSmartSharp3Second.h"
#include "RavE/filters/RavEISFilterUCS.h"
#include "RavE/manager/develop_test_support.h"
#include "RavE/pipeline/RavEImageInfo.h"
#include "RavE/pipeline/RavEImageServerTccb.h"
#include "RavE/pipeline/pipeline_test_support.h"
#include "RavE/preprocess/RavEISDevelopNonlinear.h"
#include "RavE/preprocess/RavEISFilterCromaNRH.h"
#include "RavE/preprocess/RavEISFilterCromaNRPreprocess.h"
#include "RavE/preprocess/RavEISFilterCromaNRV.h"
#include "RavZ/foundation/RavZPixel48.h"
#include "support/RavTestDemosaicScene.h"
#include "support/RavTestStageRun.h"
#include "support/RavTestThreadService.h"

// The tiled-buffer host for this suite only (other suites of this program
// start it themselves).
class StageChain : public DevelopHostTest {};

namespace {

using Px = _RAVZPIXEL48;
constexpr int32_t kW = 48, kH = 40;
constexpr uint16_t kWhite = 16383;

// Flat grey with chroma noise (blue and red move in opposite directions,
// the 1:2:1 luminance stays flat), as demosaic records.
std::vector<_RAVEKX1xPIXEL> NoisyPatch() {
  RavTestSceneRandom rng(20240611);
  std::vector<_RAVEKX1xPIXEL> p(kW * kH);
  for (auto& q : p) {
    q = {0, 6000, 0, 0, 0, 128, 128, 0, 0, 0, 0};
    const int n = rng.range(-100, 100);
    q.c0 = static_cast<uint16_t>(6000 + n);
    q.c2 = static_cast<uint16_t>(6000 - n);
  }
  return p;
}

struct Stats {
  double mean[3] = {0, 0, 0};
  double chroma = 0;  // variance of blue - green plus red - green
};

template <class P>
Stats Measure(const std::vector<P>& pixels, int32_t border, auto channel) {
  Stats s;
  double n = 0, d[2] = {0, 0}, dd[2] = {0, 0};
  for (int32_t y = border; y < kH - border; ++y)
    for (int32_t x = border; x < kW - border; ++x) {
      const P& p = pixels[static_cast<size_t>(y) * kW + x];
      for (int c = 0; c < 3; ++c) s.mean[c] += channel(p, c);
      const double a = channel(p, 0) - channel(p, 1), b = channel(p, 2) - channel(p, 1);
      d[0] += a;
      d[1] += b;
      dd[0] += a * a;
      dd[1] += b * b;
      n += 1;
    }
  for (double& m : s.mean) m /= n;
  s.chroma = dd[0] / n - (d[0] / n) * (d[0] / n) + dd[1] / n - (d[1] / n) * (d[1] / n);
  return s;
}


template <class S>
S* Split(S* stage, int32_t chunks) {
  stage->SetThreadCount(chunks, nullptr);
  return stage;
}

// Builds the chain with every neighbourhood stage split into `chunks` and
// renders it into a tiled image; answers the rendered pixels.
std::vector<Px> Develop(const std::vector<_RAVEKX1xPIXEL>& patch, int32_t chunks) {
  RavTestChain chain(kRavEPixelFormatKX1x, patch, kW, kH);
  chain.Source()->SetWhite(kWhite, kWhite, kWhite, kWhite);
  const RavEImageInfo info;
  chain.Source()->SetImageInfo(&info);  // the tiled image takes the chain's information

  auto* tone = new RavEISDevelopNonlinear;
  EXPECT_EQ(tone->SetLevels(0, 0, 0, 1.0, 1.0, 1.0, true, nullptr), 0);
  EXPECT_EQ(tone->SetHighlightClip(64, 128, 128), 0);
  EXPECT_EQ(chain.Add(tone), 0);

  auto* pre = Split(new RavEISFilterCromaNRPreprocess, chunks);
  auto* hPass = Split(new RavEISFilterCromaNRH, chunks);
  auto* vPass = Split(new RavEISFilterCromaNRV, chunks);
  EXPECT_EQ(pre->SetParam(80, -1, -1, false, false, false, false), 0);
  EXPECT_EQ(hPass->SetParam(80, -1, -1, false, false, false, false), 0);
  EXPECT_EQ(vPass->SetParam(80, -1, -1, false, false, false, false), 0);
  EXPECT_EQ(chain.Add(pre), 0);
  EXPECT_EQ(chain.Add(hPass), 0);
  EXPECT_EQ(chain.Add(vPass), 0);

  auto* first = Split(new RavEISFilterSmartSharp3First, chunks);
  auto* second = Split(new RavEISFilterSmartSharp3Second, chunks);
  auto* last = Split(new RavEISFilterSmartSharp3, chunks);
  second->SetLimit(0.0, 1);
  last->SetParam(543, 0.0, 60, 256, -128, 271, 64);
  EXPECT_EQ(chain.Add(first), 0);
  EXPECT_EQ(chain.Add(second), 0);
  EXPECT_EQ(chain.Add(last), 0);

  RavZMatrix3 identity;
  identity.SetIdentity();
  auto* toUcs = new RavEISFilterUCS;
  auto* fromUcs = new RavEISFilterUCS;
  EXPECT_EQ(chain.Add(toUcs), 0);
  EXPECT_EQ(toUcs->SetRGBMertics(identity), 0);
  EXPECT_EQ(chain.Add(fromUcs), 0);
  EXPECT_EQ(fromUcs->SetMaxValues(kWhite, kWhite, kWhite, 65535), 0);
  EXPECT_EQ(fromUcs->SetRGBMertics(identity), 0);

  auto* map = new RavEISFilter3DCM;
  map->SetMatrix(identity);
  map->SetLimit(3 * kWhite / 2);
  EXPECT_EQ(chain.Add(map), 0);
  EXPECT_EQ(chain.Add(new RavEISFilterNop), 0);

  RavEImageServerTccb result;
  EXPECT_EQ(result.RenderFrom(chain.Last(), nullptr, true, nullptr, false, 1, false), 0);
  int16_t st = -1;
  auto out = RavTestPull<Px>(&result, nullptr, &st);
  EXPECT_EQ(st, 0);
  return out;
}

}  // namespace

TEST_F(StageChain, NoisyPatchThroughTheChainTail) {
  const auto patch = NoisyPatch();
  const auto out = Develop(patch, 1);
  ASSERT_EQ(out.size(), patch.size());
  const Stats before = Measure(patch, 6, [](const _RAVEKX1xPIXEL& p, int c) {
    return double(c == 0 ? p.c0 : (c == 1 ? p.c1 : p.c2));
  });
  const Stats after = Measure(out, 6, [](const Px& p, int c) { return double(p.ch[c]); });
  EXPECT_LT(after.chroma, 0.1 * before.chroma);
  // The grey level stays.  (Blue and red each move by a few units: the noise
  // reduction averages chroma across the border, and the UCS colour object's
  // round trip of a grey at this white level shifts them by up to 2.)
  const double grey = (before.mean[0] + before.mean[1] + before.mean[2]) / 3;
  EXPECT_NEAR((after.mean[0] + after.mean[1] + after.mean[2]) / 3, grey, 1.0);
  EXPECT_NEAR(after.mean[1], before.mean[1], 1.0);
}

TEST_F(StageChain, ChunksGiveTheSameImage) {
  RavTestThreadService service(4);
  ASSERT_TRUE(service.IsStarted());
  const auto patch = NoisyPatch();
  const auto one = Develop(patch, 1);
  const auto four = Develop(patch, 4);
  ASSERT_EQ(one.size(), four.size());
  for (size_t i = 0; i < one.size(); ++i)
    for (int c = 0; c < 3; ++c) ASSERT_EQ(one[i].ch[c], four[i].ch[c]) << i;
}
