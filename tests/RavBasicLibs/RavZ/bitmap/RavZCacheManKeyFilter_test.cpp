/*
 * Checks what a filter kernel adds to a cache key by comparing it with a key built by hand from
 * the same numbers.
 */
#include <gtest/gtest.h>

#include "RavZ/bitmap/RavZFilterObject.h"
#include "RavZ/foundation/RavZCacheManKey.h"

namespace {

RavZCacheManKey KeyOf(const RavZFilterObject1D& k) {
  RavZCacheManKey key;
  key.AddFilter1D(k);
  return key;
}

}  // namespace

TEST(RavZCacheManKeyFilter, KernelFeedsDivisorCentreAndTaps) {
  RavZFilterObject1D kernel;
  const int32_t taps[] = {1, 2, 1};
  ASSERT_EQ(kernel.SetTaps(taps, 3, 1), 0);

  RavZCacheManKey expected;
  // The order matters: sum, then centre, then the taps from first to last.
  expected.AddInt32(static_cast<uint32_t>(kernel.GetSum()));
  expected.AddInt32(1);
  for (int32_t t : taps) expected.AddInt32(static_cast<uint32_t>(t));
  EXPECT_TRUE(KeyOf(kernel).IsEqual(expected));

  // Another centre or other taps give another key.
  RavZFilterObject1D shifted;
  ASSERT_EQ(shifted.SetTaps(taps, 3, 0), 0);
  EXPECT_FALSE(KeyOf(shifted).IsEqual(KeyOf(kernel)));
}

TEST(RavZCacheManKeyFilter, DegenerateKernelsLeaveTheKeyAlone) {
  // A key that nothing was added to; kernels with no taps, one tap or a zero sum must compare
  // equal to it.
  const RavZCacheManKey untouched;
  RavZFilterObject1D empty;
  EXPECT_TRUE(KeyOf(empty).IsEqual(untouched));

  RavZFilterObject1D single;
  const int32_t one[] = {5};
  ASSERT_EQ(single.SetTaps(one, 1, 0), 0);
  EXPECT_TRUE(KeyOf(single).IsEqual(untouched));

  RavZFilterObject1D zeroSum;
  // 1 + -1 = 0, so there is no sum to divide by, although there are two taps.
  const int32_t cancel[] = {1, -1};
  ASSERT_EQ(zeroSum.SetTaps(cancel, 2, 0), 0);
  EXPECT_TRUE(KeyOf(zeroSum).IsEqual(untouched));
}
