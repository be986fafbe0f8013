/*
 * Checks the process-wide services: the thread defaults for a given processor count and service
 * flag, the shared white balance target, and the lookups that answer -1 while their objects are
 * absent. The thread test reduces the defaults to short lists, the enabled slots and the places
 * that differ from 1, and compares them with a table of machines. The defaults and the white
 * balance target outlive a single test, so the tests that use them set or release them first.
 */
#include "RavE/manager/RavEProcessServices.h"

#include <gtest/gtest.h>

#include <vector>

#include "RavE/manager/RavEDevelopThreadDefaults.h"
#include "RavE/manager/RavEEngine.h"
#include "RavZ/foundation/RavZKX2.h"

namespace {

std::vector<int32_t> EnabledSlots(const RavEDevelopThreadDefaults& d) {
  std::vector<int32_t> out;
  for (int32_t i = 0; i < kRavEPipelineThreadSlots; ++i) {
    if (d.slotEnabled[i] != 0) out.push_back(i);
  }
  return out;
}

// Places whose thread count (or mode) is not 1, as (place, value) pairs.
std::vector<std::pair<int32_t, int32_t>> NotOne(const int32_t* table) {
  std::vector<std::pair<int32_t, int32_t>> out;
  // Pairs come out in ascending place order, so the expected lists have to be written in that
  // order too.
  for (int32_t i = 0; i < kRavEStageThreadPlaces; ++i) {
    if (table[i] != 1) out.emplace_back(i, table[i]);
  }
  return out;
}

TEST(ThreadDefaults, ByMachine) {
  using Pairs = std::vector<std::pair<int32_t, int32_t>>;
  const Pairs lines5 = {{0, 32}, {2, 32}, {3, 32}, {4, 32}, {8, 32}, {9, 32}, {10, 32}, {11, 32},
                        {12, 32}, {13, 32}, {15, 32}, {16, 32}, {18, 32}, {21, 32}, {22, 32}, {23, 2}};
  Pairs modes5 = lines5;
  for (auto& p : modes5) p.second = p.first == 23 ? 2 : 10;
  Pairs lines3 = lines5;
  lines3.erase(lines3.begin() + 5);  // place 9 splits only from five processors
  Pairs modes3 = modes5;
  modes3.erase(modes3.begin() + 5);
  // The last pair is place 23: at four processors its count is still 2, but its mode is 1 and so
  // drops out of the list.
  modes3.pop_back();
  const struct {
    int32_t processors;
    bool service;
    std::vector<int32_t> slots;
    Pairs counts, modes;
  } cases[] = {
      {8, false, {3, 4, 8, 12}, {{2, 2}, {3, 2}, {4, 2}, {10, 2}, {23, 2}}, {{2, 0}, {3, 0}, {4, 0}}},
      {8, true, {14, 15, 16}, lines5, modes5},
      {4, true, {14, 15, 16}, lines3, modes3},
      {2, true, {3, 4, 6, 8, 9, 12, 14},
       {{0, 32}, {2, 2}, {3, 2}, {4, 2}, {12, 32}, {13, 32}, {15, 32}, {16, 32}, {22, 2}, {23, 2}},
       {{0, 10}, {2, 2}, {3, 2}, {4, 2}, {12, 10}, {13, 10}, {15, 10}, {16, 10}, {22, 2}}},
      {1, true, {3}, {}, {}},
  };
  for (const auto& c : cases) {
    // Each pass overwrites the defaults of the one before. The single-processor case follows the
    // two-processor one and expects both lists empty, so a place not reset to 1 would show up
    // here.
    RavEInitDevelopThreadDefaults(c.processors, c.service);
    const RavEDevelopThreadDefaults d = RavEGetDevelopThreadDefaults();
    EXPECT_EQ(EnabledSlots(d), c.slots) << c.processors << c.service;
    EXPECT_EQ(NotOne(d.threadCount), c.counts) << c.processors << c.service;
    EXPECT_EQ(NotOne(d.threadMode), c.modes) << c.processors << c.service;
    std::vector<int32_t> parameters(d.slotParameter, d.slotParameter + kRavEPipelineThreadSlots);
    // A slot without a parameter holds -1. With two processors slots 15 and 16 are not enabled,
    // and only 14 gets a value.
    std::vector<int32_t> expected(kRavEPipelineThreadSlots, -1);
    if (c.service && c.processors >= 3) {
      expected[14] = 3;
      expected[15] = 2;
      expected[16] = 1;
    } else if (c.service && c.processors == 2) {
      expected[14] = 3;
    }
    EXPECT_EQ(parameters, expected) << c.processors << c.service;
  }
}

TEST(ThreeDMapping, NoManagerAnswersMinusOne) {
  RavZObjContainer<RavZColor3DMapping> out;
  const int32_t empty[] = {0};
  const int32_t two[] = {5, 7, 0};
  EXPECT_EQ(RavE::Search3DMapping(&out, empty), -1);
  EXPECT_EQ(RavE::Search3DMapping(&out, two), -1);
  EXPECT_EQ(RavE::Search3DMapping(nullptr, two), -1);
  EXPECT_EQ(RavE::Search3DMapping(&out, nullptr), -1);
  EXPECT_EQ(RavELookup3DMapping(&out, 5), -1);
  EXPECT_FALSE(out);
}

TEST(ProcessServices, WhiteBalanceTargetIsMadeOnceAndShared) {
  // Drops a target that earlier code in the process may have made, so the first request below has
  // to create one.
  RavEReleaseWBTargetCalc();
  EXPECT_EQ(RavEGetWBTargetCalc(nullptr), -1);
  RavZObjContainer<RavEWBTargetCalc> first, second;
  ASSERT_EQ(RavEGetWBTargetCalc(&first), 0);
  ASSERT_EQ(RavEGetWBTargetCalc(&second), 0);
  EXPECT_EQ(first.GetObject(), second.GetObject());
  // A 256-point curve with its forward and inverse polylines.
  EXPECT_EQ(first->m_curve.GetCount(), 256);
  EXPECT_EQ(first->m_forward.size(), 255u);
  EXPECT_EQ(first->m_inverse.size(), 255u);
  EXPECT_EQ(first->m_work.size(), 4096u);
  // The shut-down drops the process's reference; holders keep theirs.
  RavEReleaseWBTargetCalc();
  // The first container still holds the old object, so its address cannot be reused and a
  // differing pointer proves that a new one was made.
  RavZObjContainer<RavEWBTargetCalc> third;
  ASSERT_EQ(RavEGetWBTargetCalc(&third), 0);
  EXPECT_NE(third.GetObject(), first.GetObject());
  RavEReleaseWBTargetCalc();
}

TEST(ProcessServices, SingletonsWithoutTheirObjects) {
  RavZObjContainer<RavZKX2> kx2;
  EXPECT_EQ(RavEGetKX2(&kx2), -1);
  EXPECT_EQ(RavEGetKX2(nullptr), -1);
  EXPECT_EQ(RavENewBSBitmap(nullptr), nullptr);
  EXPECT_EQ(RavEMakeLayeredPreview(nullptr, nullptr, 0), -1);
}

}  // namespace
