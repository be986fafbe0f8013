// The fast development chain's input tables of a parameter block, and the
// checks that they take each channel's black level off before the gains:
// a sample at the black gives 0, a grey the gains balance gives the same
// value in every channel, and the sensor's white gives the tables' top.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <string>

#include "fastdevelop/RavFDevelop.h"
#include "support/RavTestFastChain.h"

// A chain opened with block on a small image; its input tables stay
// readable through GetInputTable until it is destroyed.  Null when the open
// fails.
inline std::unique_ptr<RavFDevelop> RavTestOpenInputTables(const RavFDevelopParam& block) {
  auto chain = std::make_unique<RavFDevelop>();
  RavTestFastImage img(8, 8, 48);
  chain->Init(nullptr);
  _RAVFIMAGEINFO info = img.info;
  info.width /= std::max(block.shrink, 1);
  info.height /= std::max(block.shrink, 1);
  if (chain->OpenEx(&info, nullptr, &RavTestFastImage::Read, &block, nullptr, nullptr) != 0) return nullptr;
  return chain;
}

// Channel c (0 blue, 1 green, 2 red) of a sensor whose samples run from
// black[c] to maximum, developed with the channel gains gain[c] (the white
// balance times the exposure): the black and every sample below it give 0;
// the grey whose green sample lies a quarter of the way up, taken by each
// channel at black + (green's linear value) / gain, gives the same entry in
// every channel within tolerance (what a sample's rounding to an integer
// moves it by, at the steepest gain); the maximum gives the same value in
// every channel, where the white lies at unit white-balance gains (4087
// times green's gain, the exposure, at most 4087) or, when it lies higher,
// 4087 times the smallest gain (within the rounding of the levels): a gain
// below 1 does not turn the white grey.
inline void RavTestExpectBlackOffBeforeTheGains(const RavFDevelopParam& block, const int32_t black[3], int32_t maximum,
                                                const double gain[3]) {
  const std::unique_ptr<RavFDevelop> chain = RavTestOpenInputTables(block);
  ASSERT_NE(chain, nullptr);
  const double top = RavFDevelop::kFullScale;
  const double least = std::min({gain[0], gain[1], gain[2]});
  const double white = std::max(least, std::min(1.0, gain[1])) * top;
  const double steepest = std::max({gain[0], gain[1], gain[2]}) * top / (maximum - black[1]);
  const double linear = (maximum - black[1]) / 4.0;
  int32_t grey[3] = {0, 0, 0};
  for (int c = 0; c < 3; ++c) {
    SCOPED_TRACE("channel " + std::to_string(c));
    const uint16_t* t = chain->GetInputTable(c);
    EXPECT_EQ(t[black[c]], 0);
    EXPECT_EQ(t[black[c] / 2], 0);
    grey[c] = t[static_cast<int32_t>(std::lround(black[c] + linear * gain[1] / gain[c]))];
    EXPECT_NEAR(t[maximum], white, 2.0);
  }
  EXPECT_NEAR(grey[0], grey[1], steepest + 1) << "blue against green";
  EXPECT_NEAR(grey[2], grey[1], steepest + 1) << "red against green";
  EXPECT_NEAR(grey[1], gain[1] * top / 4, steepest + 1);
}
