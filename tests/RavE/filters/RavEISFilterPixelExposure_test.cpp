// The pixel-exposure stage: per-pixel gains from a map source.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "RavE/filters/RavEISFilterPixelExposure.h"
#include "support/RavTestStageRun.h"

namespace {

// A one-source filter that passes its source's lines on at their place
// (a map narrower than the request leaves columns unwritten).
class ExposurePassThrough : public RavEImageServerFilter {
 public:
  int32_t GetClassID() override { return 3999; }
};

struct ExposureCase {
  double a, b;
  uint16_t map;
  uint16_t in, out;
};

uint16_t ExposeOne(const ExposureCase& c) {
  const _RAVZPIXEL48 px{{c.in, c.in, c.in}};
  RavTestChain chain(48, 6, &px, 1, 1);
  RavTestMemorySourceHolder map(16, 2, 1, 1, &c.map, 1);
  auto* stage = new RavEISFilterPixelExposure;
  EXPECT_EQ(stage->SetMapSource(map.container), 0);
  EXPECT_EQ(stage->SetBlend(c.a), 0);
  EXPECT_EQ(stage->SetMapScale(c.b), 0);
  EXPECT_EQ(chain.Add(stage), 0);
  int16_t st = -1;
  const auto out = RavTestPull<_RAVZPIXEL48>(stage, nullptr, &st);
  EXPECT_EQ(st, 0);
  EXPECT_EQ(out[0].ch[0], out[0].ch[2]);
  return out[0].ch[1];
}

TEST(RavEISFilterPixelExposure, GainsFromTheMap) {
  const ExposureCase cases[] = {
      {0.0, 1.0, 30000, 1000, 1000},    // a = 0: unchanged
      {1.0, 1.0, 8192, 1234, 1234},     // the neutral gain
      {1.0, 1.0, 4096, 1235, 617},      // halved, truncated
      {1.0, 1.0, 0, 1234, 0},           // black
      {0.5, 1.0, 16384, 1000, 1500},    // G = 12288
      {1.0, 1.0, 16384, 50000, 65535},  // saturates
      {1.0, 2.0, 8192, 1000, 2000},     // the scale doubles the map
      {-1.0, 1.0, 16384, 1000, 0},      // a negative blend darkens
  };
  for (const ExposureCase& c : cases)
    EXPECT_EQ(ExposeOne(c), c.out) << c.a << " " << c.b << " " << c.map << " " << c.in;
}

TEST(RavEISFilterPixelExposure, KX1xRecordsAndUncoveredColumns) {
  // Format 4010: the four values after the first three stay.
  uint16_t rec[2][7] = {{100, 200, 300, 1, 2, 3, 4}, {10, 20, 30, 5, 6, 7, 8}};
  RavTestChain chain(4010, 14, rec, 2, 1);
  const uint16_t gains[2] = {16384, 8192};
  RavTestMemorySourceHolder map(16, 2, 2, 1, gains, 1);
  auto* stage = new RavEISFilterPixelExposure;
  ASSERT_EQ(stage->SetMapSource(map.container), 0);
  ASSERT_EQ(chain.Add(stage), 0);
  struct Rec {
    uint16_t v[7];
  };
  int16_t st = -1;
  const auto out = RavTestPull<Rec>(stage, nullptr, &st);
  ASSERT_EQ(st, 0);
  EXPECT_EQ(out[0].v[0], 200);
  EXPECT_EQ(out[0].v[2], 600);
  EXPECT_EQ(out[0].v[6], 4);
  EXPECT_EQ(0, std::memcmp(&out[1].v[0], rec[1], 14));

  // A map narrower than the image: the columns it does not deliver keep
  // their pixels.
  std::vector<_RAVZPIXEL48> px(4, _RAVZPIXEL48{{1000, 1000, 1000}});
  RavTestChain image(48, px, 4, 1);
  const uint16_t half[2] = {4096, 4096};
  RavTestMemorySourceHolder narrow(16, 2, 2, 1, half, 1);
  RavZObjContainer<RavEImageServer> wrapped(new ExposurePassThrough);
  ASSERT_EQ(static_cast<ExposurePassThrough*>(wrapped.GetObject())->SetSource(narrow.container), 0);
  auto* exposure = new RavEISFilterPixelExposure;
  ASSERT_EQ(exposure->SetMapSource(wrapped), 0);
  ASSERT_EQ(image.Add(exposure), 0);
  const auto result = RavTestPull<_RAVZPIXEL48>(exposure, nullptr, &st);
  ASSERT_EQ(st, 0);
  EXPECT_EQ(result[0].ch[0], 500);
  EXPECT_EQ(result[1].ch[0], 500);
  EXPECT_EQ(result[2].ch[0], 1000);
  EXPECT_EQ(result[3].ch[0], 1000);
}

TEST(RavEISFilterPixelExposure, RefusalsAndKey) {
  RavEISFilterPixelExposure stage;
  const _RAVZPIXEL48 px{{1, 2, 3}};
  RavTestMemorySourceHolder rgb(48, 6, 1, 1, &px, 1);
  EXPECT_EQ(stage.SetMapSource(rgb.container), -1);  // not a one-channel map
  EXPECT_EQ(stage.SetBlend(NAN), -1);
  ASSERT_EQ(stage.SetSource(rgb.container), 0);
  const RavZRect r(0, 0, 1, 1);
  EXPECT_EQ(stage.OpenSequentialRead(&r, nullptr), -1);  // no map
  const uint16_t bayer = 1;
  RavTestMemorySourceHolder mono(17, 2, 1, 1, &bayer, 1);
  EXPECT_EQ(stage.SetSource(mono.container), -1);
  // The blend and the scale enter the key.
  RavZCacheManKey a, b;
  ASSERT_EQ(stage.GetCacheManKey(&a, nullptr, nullptr), 0);
  ASSERT_EQ(stage.SetMapScale(0.5), 0);
  ASSERT_EQ(stage.GetCacheManKey(&b, nullptr, nullptr), 0);
  EXPECT_NE(a.GetValue(), b.GetValue());
}

}  // namespace
