// What the development makes of the note's values together (RavEKvrReachOf):
// the transfer from a sensor sample to an output level, on a tone table whose
// levels are its entries / 16, so each output level is 16 working levels.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "RavE/inputs/RavEKorvelNoteValues.h"

namespace {

std::vector<uint8_t> Linear() {
  std::vector<uint8_t> t(4096);
  for (size_t i = 0; i < t.size(); ++i) t[i] = static_cast<uint8_t>(i / 16);
  return t;
}

TEST(KvrReach, TheSensorsRangeThroughLevelsGainsAndTable) {
  const std::vector<uint8_t> linear = Linear();
  struct Case {
    std::string name;
    RavEKvrTransfer t;
    int32_t site;
    double gain;
    RavEKvrReach want;
  };
  auto transfer = [&](int32_t bits, int32_t white, std::vector<uint16_t> black, double exposure) {
    RavEKvrTransfer t;
    t.bits = bits;
    t.white = white;
    for (size_t i = 0; i < 4; ++i) t.black[i] = black[i];
    t.exposure = exposure;
    t.tone = linear.data();
    return t;
  };
  const Case cases[] = {
      // Every working level once: all 256 output levels, black 0, white 255.
      {"12 bits, unit gain", transfer(12, 0, {0, 0, 0, 0}, 1.0), 0, 1.0, {256, 0, 255}},
      // The black is subtracted and the range not stretched back: 1024 of
      // 4095 gone, the white at (4095 - 1024) / 16.
      {"black 1024", transfer(12, 0, {1024, 0, 0, 0}, 1.0), 0, 1.0, {192, 0, 191}},
      // A white level of 2048 doubles the samples and their black, and the
      // sensor's range ends there.
      {"12 bits from a white of 2048", transfer(12, 2048, {512, 0, 0, 0}, 1.0), 0, 1.0, {192, 0, 191}},
      // 14-bit samples and blacks on the 12-bit working scale.
      {"14 bits", transfer(14, 0, {4096, 0, 0, 0}, 1.0), 0, 1.0, {192, 0, 191}},
      {"14 bits from a white of 8190", transfer(14, 8190, {2048, 0, 0, 0}, 1.0), 0, 1.0, {192, 0, 191}},
      // The exposure factor and the gain multiply: x 16 reaches the white
      // at 1/16 of the range, each output level once.
      {"exposure 4 and gain 4", transfer(12, 0, {0, 0, 0, 0}, 4.0), 3, 4.0, {256, 0, 255}},
      // Steps wider than an output level step over levels.
      {"gain 64", transfer(12, 0, {0, 0, 0, 0}, 1.0), 3, 64.0, {65, 0, 255}},
      {"gain 1/4", transfer(12, 0, {0, 0, 0, 0}, 1.0), 0, 0.25, {65, 0, 64}},
      // Each green takes the two greens' mean: the one above it develops
      // its black grey, the one below it clips its black to 0.
      {"first green above the mean", transfer(12, 0, {0, 1024, 0, 0}, 1.0), 1, 1.0, {224, 32, 223}},
      {"second green below it", transfer(12, 0, {0, 1024, 0, 0}, 1.0), 2, 1.0, {224, 0, 223}},
      // A factor that is no number develops nothing but black and white.
      {"gain not a number", transfer(12, 0, {0, 0, 0, 0}, 1.0), 0, std::numeric_limits<double>::quiet_NaN(), {1, 0, 0}},
      {"infinite gain", transfer(12, 0, {0, 0, 0, 0}, 1.0), 0, std::numeric_limits<double>::infinity(), {2, 0, 255}},
  };
  for (const Case& c : cases) {
    const RavEKvrReach r = RavEKvrReachOf(c.t, c.site, c.gain);
    EXPECT_EQ(r.levels, c.want.levels) << c.name;
    EXPECT_EQ(r.black, c.want.black) << c.name;
    EXPECT_EQ(r.white, c.want.white) << c.name;
  }
}

TEST(KvrReach, WithoutATableA22GammaStandsForTheCamerasCurve) {
  // The fixture writer's own 2.2 gamma ramp and none develop alike.
  std::vector<uint8_t> gamma(4096);
  for (size_t i = 0; i < gamma.size(); ++i)
    gamma[i] = static_cast<uint8_t>(std::lround(255.0 * std::pow(static_cast<double>(i) / 4095.0, 1 / 2.2)));
  RavEKvrTransfer with;
  with.tone = gamma.data();
  const RavEKvrTransfer without;
  for (const double gain : {0.5, 1.0, 2.0, 16.0}) {
    const RavEKvrReach a = RavEKvrReachOf(with, 0, gain), b = RavEKvrReachOf(without, 0, gain);
    EXPECT_EQ(a.levels, b.levels) << gain;
    EXPECT_EQ(a.white, b.white) << gain;
  }
}

}  // namespace
