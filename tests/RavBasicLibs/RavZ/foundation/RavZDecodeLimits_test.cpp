/*
 * Checks that decode limits accept or refuse a picture by its pixel and byte counts, and that the
 * process-wide default can be replaced and read back.
 */
#include "RavZ/foundation/RavZDecodeLimits.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace {

TEST(RavZDecodeLimits, AllowsChecksPixelsAndBytesWithoutOverflow) {
  RavZDecodeLimits l;
  l.maxPixels = 1000;
  l.maxBytes = 3000;
  struct Case {
    int64_t w, h, bpp;
    bool ok;
  };
  // A count equal to its limit passes: 10 x 100 is 1000 pixels, and 3 bytes each make 3000. At 4
  // bytes each the total is 4000 and fails.
  const Case cases[] = {
      {10, 100, 3, true},
      {10, 100, 4, false},
      {1001, 1, 0, false},
      {0, 5, 1, false},
      {5, -1, 1, false},
      {INT32_MAX, INT32_MAX, 8, false},
      {int64_t{1} << 40, 1, 1, false},
  };
  for (const Case& c : cases) EXPECT_EQ(l.Allows(c.w, c.h, c.bpp), c.ok) << c.w << "x" << c.h << "x" << c.bpp;
  // 0 lifts a limit.
  RavZDecodeLimits none{0, 0, 0};
  EXPECT_TRUE(none.Allows(INT32_MAX, INT32_MAX, 8));
  EXPECT_TRUE(none.AllowsScans(1 << 30));
}

TEST(RavZDecodeLimits, ProcessDefaultIsWhatWasSetLast) {
  // The default outlives this test, so it is put back at the end.
  const RavZDecodeLimits saved = RavZDecodeLimits::Default();
  RavZDecodeLimits small;
  small.maxPixels = 4;
  RavZSetDefaultDecodeLimits(small);
  EXPECT_EQ(RavZDecodeLimits::Default().maxPixels, 4);
  RavZSetDefaultDecodeLimits(saved);
  EXPECT_EQ(RavZDecodeLimits::Default().maxPixels, saved.maxPixels);
}

}  // namespace
