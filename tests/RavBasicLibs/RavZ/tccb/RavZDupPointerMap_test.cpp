/*
 * Exercises the pointer map through growth, lookup in both directions, repeated keys and a refused
 * reallocation. The map keeps two separate pair tables, one of int32_t values and one of pointer
 * width, and each reports its own capacity. Status codes are 0 for success and -1 for a missing
 * key or failed growth.
 */
#include "RavZ/tccb/RavZDupPointerMap.h"

#include <gtest/gtest.h>

#include "RavZ/foundation/RavZMemAlloc.h"

namespace {

// An allocator that refuses to grow once armed.
class RefusingAlloc : public RavZMemAlloc {
 public:
  void* ReallocTracked(void* block, size_t size) override {
    return refuse ? nullptr : RavZMemAlloc::ReallocTracked(block, size);
  }
  bool refuse = false;
};

}  // namespace

TEST(DupPointerMap, GrowsInFixedSteps) {
  RavZDupPointerMap map;
  int32_t out = 42;
  // A failed lookup must leave the output alone, which the preset 42 makes visible.
  EXPECT_EQ(map.FindNew(1, &out), -1);
  EXPECT_EQ(out, 42);
  for (int32_t i = 0; i < 1025; ++i) ASSERT_EQ(map.Add(i, i + 10000), 0);
  EXPECT_EQ(map.GetCapacity(), 2048);
  for (intptr_t i = 0; i < 129; ++i) ASSERT_EQ(map.Add2(i, i * 2), 0);
  EXPECT_EQ(map.GetCapacity2(), 256);
  intptr_t old2 = 0;
  EXPECT_EQ(map.FindOld2(256, &old2), 0);
  EXPECT_EQ(old2, 128);
  // The reverse search goes by the new value: 11024 - 10000 gives key 1024, the pair whose
  // insertion forced the second step.
  EXPECT_EQ(map.FindOld(11024, &out), 0);
  EXPECT_EQ(out, 1024);
}

TEST(DupPointerMap, ReplaceAndDuplicates) {
  RavZDupPointerMap map;
  ASSERT_EQ(map.Add(5, 50), 0);
  ASSERT_EQ(map.Add(5, 51), 0);
  int32_t out = 0;
  EXPECT_EQ(map.FindNew(5, &out), 0);
  EXPECT_EQ(out, 50);  // the earlier pair
  EXPECT_EQ(map.ReplaceOld(5, 9), 0);
  EXPECT_EQ(map.FindNew(9, &out), 0);
  EXPECT_EQ(out, 50);
  EXPECT_EQ(map.FindNew(5, &out), 0);
  EXPECT_EQ(out, 51);  // the second pair still carries 5
  EXPECT_EQ(map.ReplaceOld(77, 1), -1);
  EXPECT_EQ(map.ReplaceOld2(77, 1), -1);
}

TEST(DupPointerMap, FailedGrowthKeepsEveryPair) {
  auto* alloc = new RefusingAlloc;
  RavZDupPointerMap map(alloc);
  for (int32_t i = 0; i < 1024; ++i) ASSERT_EQ(map.Add(i, -i), 0);
  // The table is exactly full at 1024 pairs, so the next Add has to reallocate.
  alloc->refuse = true;
  EXPECT_EQ(map.Add(5000, 1), -1);
  EXPECT_EQ(map.GetCount(), 1024);
  EXPECT_EQ(map.GetCapacity(), 1024);
  int32_t out = 0;
  EXPECT_EQ(map.FindNew(1023, &out), 0);
  EXPECT_EQ(out, -1023);
  alloc->refuse = false;
  EXPECT_EQ(map.Add(5000, 1), 0);
  EXPECT_EQ(map.GetCount(), 1025);
}
