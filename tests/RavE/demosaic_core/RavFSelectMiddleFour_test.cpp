#include "RavE/demosaic_core/RavFSelectMiddleFour.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <random>

namespace {

using Sixteen = std::array<int32_t, 16>;

// The middle four of a sort, and of the network, each sorted for comparison.
std::array<int32_t, 4> MiddleBySort(Sixteen v) {
  std::sort(v.begin(), v.end());
  return {v[6], v[7], v[8], v[9]};
}
std::array<int32_t, 4> MiddleByNetwork(const Sixteen& v, Sixteen* all = nullptr) {
  Sixteen out{};
  RavFSelectMiddleFour(v.data(), out.data());
  if (all) *all = out;
  std::array<int32_t, 4> m = {out[6], out[7], out[8], out[9]};
  std::sort(m.begin(), m.end());
  return m;
}

}  // namespace

// Every input of 0s and 1s: the network's compare-exchanges commute with
// thresholds, so passing all of them proves the selection for any values.
TEST(RavFSelectMiddleFourTest, EveryZeroOneInputSplitsAtSixAndTen) {
  for (uint32_t bits = 0; bits < (1u << 16); ++bits) {
    Sixteen v{};
    for (int i = 0; i < 16; ++i) v[i] = (bits >> i) & 1;
    Sixteen out{};
    RavFSelectMiddleFour(v.data(), out.data());
    const int32_t front = *std::min_element(out.begin(), out.begin() + 6);
    const int32_t middleHi = *std::max_element(out.begin() + 6, out.begin() + 10);
    const int32_t middleLo = *std::min_element(out.begin() + 6, out.begin() + 10);
    const int32_t back = *std::max_element(out.begin() + 10, out.end());
    ASSERT_GE(front, middleHi) << bits;
    ASSERT_GE(middleLo, back) << bits;
  }
}

TEST(RavFSelectMiddleFourTest, RandomArraysWithTiesMatchASort) {
  std::mt19937 rng(7);
  for (int round = 0; round < 20000; ++round) {
    // Narrow ranges make ties common; wide ones reach the int32 extremes.
    const int32_t span = round % 3 == 0 ? 3 : round % 3 == 1 ? 200 : INT32_MAX;
    std::uniform_int_distribution<int32_t> d(-span, span);
    Sixteen v;
    for (int32_t& x : v) x = d(rng);
    Sixteen all{};
    ASSERT_EQ(MiddleByNetwork(v, &all), MiddleBySort(v));
    // The output is a rearrangement of the input.
    Sixteen a = v, b = all;
    std::sort(a.begin(), a.end());
    std::sort(b.begin(), b.end());
    ASSERT_EQ(a, b);
  }
}

TEST(RavFSelectMiddleFourTest, WorksInPlace) {
  Sixteen v = {15, 3, 9, 0, 12, 7, 1, 14, 6, 11, 2, 13, 5, 10, 4, 8};
  RavFSelectMiddleFour(v.data(), v.data());
  std::array<int32_t, 4> m = {v[6], v[7], v[8], v[9]};
  std::sort(m.begin(), m.end());
  EXPECT_EQ(m, (std::array<int32_t, 4>{6, 7, 8, 9}));
}
