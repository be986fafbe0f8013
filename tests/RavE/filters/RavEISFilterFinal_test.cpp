// The final stages: pass-through, full size and the JPEG round trip.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "RavE/filters/RavEISFilterFullSize.h"
#include "RavE/filters/RavEISFilterJPEG.h"
#include "RavE/filters/RavEISFilterNop.h"
#include "RavZ/foundation/RavZPixel48.h"
#include "support/RavTestStageRun.h"

namespace {

using Px = _RAVZPIXEL48;

std::vector<Px> Pattern(int32_t w, int32_t h) {
  std::vector<Px> p(static_cast<size_t>(w) * h);
  for (size_t i = 0; i < p.size(); ++i)
    p[i] = Px{{static_cast<uint16_t>(i * 3), static_cast<uint16_t>(i * 5 + 1), static_cast<uint16_t>(65535 - i)}};
  return p;
}

uint64_t KeyOf(RavEImageServer* stage) {
  RavZCacheManKey key;
  EXPECT_EQ(stage->GetCacheManKey(&key, nullptr, nullptr), 0);
  return key.GetValue();
}

}  // namespace

TEST(RavEISFilterNop, PassThroughStagesChangeNeitherLinesNorKeys) {
  const int32_t w = 7, h = 5;
  const auto pixels = Pattern(w, h);
  RavTestChain chain(48, pixels, w, h);
  chain.Source()->SetValid(RavZRect(1, 1, 6, 4));
  const uint64_t sourceKey = KeyOf(chain.Last());
  auto* full = new RavEISFilterFullSize;
  auto* nop = new RavEISFilterNop;
  ASSERT_EQ(chain.Add(full), 0);
  ASSERT_EQ(chain.Add(nop), 0);
  RavZRect valid;
  full->GetValidRect(&valid);
  EXPECT_EQ(valid, RavZRect(0, 0, w, h));
  EXPECT_EQ(KeyOf(nop), sourceKey);
  int16_t st = -1;
  const auto out = RavTestPull<Px>(nop, nullptr, &st);
  ASSERT_EQ(st, 0);
  ASSERT_EQ(out.size(), pixels.size());
  for (size_t i = 0; i < out.size(); ++i)
    for (int c = 0; c < 3; ++c) ASSERT_EQ(out[i].ch[c], pixels[i].ch[c]);
}

TEST(RavEISFilterNop, GreyFillOutsideTheSource) {
  const int32_t w = 4, h = 3;
  const auto pixels = Pattern(w, h);
  RavTestChain chain(48, pixels, w, h);
  auto* nop = new RavEISFilterNop;
  ASSERT_EQ(chain.Add(nop), 0);
  const uint16_t grey[3] = {0x7676, 0x7676, 0x7676};
  ASSERT_EQ(nop->SetFillPixel(grey), 0);
  const RavZRect wider(-1, -1, w + 1, h + 1);
  int16_t st = -1;
  const auto out = RavTestPull<Px>(nop, &wider, &st);
  ASSERT_EQ(st, 0);
  EXPECT_EQ(out[0].ch[0], 0x7676);                     // above the image
  EXPECT_EQ(out[(w + 2) + 0].ch[1], 0x7676);           // left of row 0
  EXPECT_EQ(out[(w + 2) + 1].ch[1], pixels[0].ch[1]);  // row 0, column 0
  EXPECT_EQ(out[(h + 1) * (w + 2) + 3].ch[2], 0x7676); // below
}

TEST(RavEISFilterJPEG, GridAlignmentAndMcus) {
  RavZRect r(10, 10, 30, 30);
  RavEISFilterJPEG::AlignRect(&r, RavZPoint(3, 5));
  EXPECT_EQ(r, RavZRect(3, 5, 35, 37));
  RavZRect aligned(3, 5, 35, 37);
  RavEISFilterJPEG::AlignRect(&aligned, RavZPoint(3, 5));
  EXPECT_EQ(aligned, RavZRect(3, 5, 35, 37));
  RavZRect far(INT32_MIN + 1, 0, INT32_MAX - 1, 16);  // wraps in two's complement, no overflow
  RavEISFilterJPEG::AlignRect(&far, RavZPoint(0, 0));

  int32_t across = 0, down = 0;
  ASSERT_EQ(RavEISFilterJPEG::GetMCUCounts(30, 17, 9, &across, &down), 0);
  EXPECT_EQ(across, 3);
  EXPECT_EQ(down, 2);
  ASSERT_EQ(RavEISFilterJPEG::GetMCUCounts(28, 17, 9, &across, &down), 0);
  EXPECT_EQ(across, 2);
  EXPECT_EQ(down, 1);
  ASSERT_EQ(RavEISFilterJPEG::GetMCUCounts(29, 17, 9, &across, &down), 0);
  EXPECT_EQ(down, 2);
  EXPECT_EQ(RavEISFilterJPEG::GetMCUCounts(0, 17, 9, &across, &down), -1);
}

TEST(RavEISFilterJPEG, RoundTripRefusesWhatItCannotDo) {
  // A 32-bit source: the default mode 0 fails the round trip, so the
  // render fails; so does a 48-bit source in any mode.
  std::vector<uint32_t> rgba(8 * 8, 0x80402010u);
  RavTestChain chain(32, rgba, 8, 8);
  auto* jpeg = new RavEISFilterJPEG;
  ASSERT_EQ(chain.Add(jpeg), 0);
  EXPECT_TRUE(jpeg->NeedsPostProcess());
  int16_t st = 0;
  RavTestPull<uint32_t>(jpeg, nullptr, &st);
  EXPECT_NE(st, 0);
  EXPECT_EQ(jpeg->PostProcess(nullptr, RavZRect(0, 0, 8, 8), nullptr), -1);

  // Its settings are part of the key.
  const uint64_t before = KeyOf(jpeg);
  jpeg->SetParams(30, 90, 1);
  jpeg->SetOrigin(RavZPoint(3, 5));
  EXPECT_NE(KeyOf(jpeg), before);
  EXPECT_EQ(jpeg->GetQuality(), 90);
}
