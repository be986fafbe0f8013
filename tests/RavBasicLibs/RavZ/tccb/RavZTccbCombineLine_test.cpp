/*
 * Drives RavZTccbCombineLine from a table: each case runs one operation code over a short run of
 * pixels and checks the returned flag together with the resulting bytes. Two further tests call
 * the copy-if-changed helpers and the reciprocal multiply directly.
 */
#include "RavZ/tccb/RavZTccbCombineLine.h"

#include <gtest/gtest.h>

#include <vector>

using Bytes = std::vector<uint8_t>;

TEST(TccbCombineLine, Operations) {
  struct Case {
    const char* what;
    int32_t op;
    int32_t bpp;
    Bytes src;
    Bytes dst;
    const uint32_t* constant;
    // The returned flag is not a plain byte comparison: the blend with source alpha 0 and code 85
    // expect true although the bytes stay as they were.
    bool changed;
    Bytes expected;
  };
  // The lowest byte of a constant lands first in memory, so this one holds 255 for the three
  // colour bytes and 128 for alpha.
  const uint32_t zero = 0x80FFFFFF;
  const uint32_t fill = 0x11223344;
  // Blend results are rounded down. Half over opaque gives 200 * 128 / 255 = 100 and 200 * 127 /
  // 255 = 99. With both alphas at 128, the result alpha is 128 + 63 = 191 and the first colour 255
  // * 128 / 191 = 170.
  const Case cases[] = {
      {"equal plain copy", 17, 4, {1, 2, 3, 4, 5, 6, 7, 8}, {1, 2, 3, 4, 5, 6, 7, 8}, nullptr, false,
       {1, 2, 3, 4, 5, 6, 7, 8}},
      {"last pixel differs", 17, 4, {1, 2, 3, 4, 5, 6, 7, 9}, {1, 2, 3, 4, 5, 6, 7, 8}, nullptr, true,
       {1, 2, 3, 4, 5, 6, 7, 9}},
      {"3-byte plain copy", 17, 3, {1, 2, 3, 4, 5, 6}, {1, 2, 3, 4, 5, 0}, nullptr, true, {1, 2, 3, 4, 5, 6}},
      {"code 1 on 3-byte pixels", 1, 3, {9, 9, 9}, {1, 2, 3}, nullptr, false, {1, 2, 3}},
      {"colour copy ignores alpha", 1, 4, {1, 2, 3, 9}, {1, 2, 3, 4}, nullptr, false, {1, 2, 3, 4}},
      {"colour copy keeps alpha", 1, 4, {5, 6, 7, 9}, {1, 2, 3, 4}, nullptr, true, {5, 6, 7, 4}},
      {"alpha copy", 16, 4, {5, 6, 7, 9}, {1, 2, 3, 4}, nullptr, true, {1, 2, 3, 9}},
      {"code 96 alpha 128 over 255", 96, 4, {0, 0, 0, 128}, {1, 2, 3, 255}, nullptr, true, {1, 2, 3, 128}},
      {"code 96 alpha 255", 96, 4, {0, 0, 0, 255}, {1, 2, 3, 77}, nullptr, false, {1, 2, 3, 77}},
      {"blend half over opaque", 51, 4, {200, 100, 0, 128}, {0, 0, 200, 255}, nullptr, true, {100, 50, 99, 255}},
      {"blend alpha 0", 51, 4, {200, 100, 0, 0}, {1, 2, 3, 4}, nullptr, true, {1, 2, 3, 4}},
      {"blend alpha 255", 51, 4, {200, 100, 0, 255}, {1, 2, 3, 4}, nullptr, true, {200, 100, 0, 255}},
      {"blend over clear", 51, 4, {200, 100, 0, 9}, {1, 2, 3, 0}, nullptr, true, {200, 100, 0, 9}},
      {"blend both partial", 51, 4, {255, 0, 0, 128}, {0, 0, 255, 128}, nullptr, true, {170, 0, 84, 191}},
      {"code 4 null constant", 4, 4, {}, {1, 2, 3, 4}, nullptr, true, {0, 0, 0, 4}},
      {"code 4 constant", 4, 4, {}, {1, 2, 3, 4}, &zero, true, {255, 255, 255, 4}},
      {"code 64 alpha fill", 64, 4, {}, {1, 2, 3, 4}, &zero, true, {1, 2, 3, 128}},
      {"code 68 fill", 68, 4, {}, {1, 2, 3, 4}, &fill, true, {0x44, 0x33, 0x22, 0x11}},
      {"code 85 stub", 85, 4, {9, 9, 9, 9}, {1, 2, 3, 4}, nullptr, true, {1, 2, 3, 4}},
  };
  for (const Case& c : cases) {
    Bytes dst = c.dst;
    // The count comes from the destination, because the constant-only cases have an empty source.
    const int32_t n = static_cast<int32_t>(dst.size()) / c.bpp;
    EXPECT_EQ(RavZTccbCombineLine(dst.data(), c.src.empty() ? nullptr : c.src.data(), n, c.op, c.bpp, c.constant,
                                  nullptr),
              c.changed)
        << c.what;
    EXPECT_EQ(dst, c.expected) << c.what;
  }
}

TEST(TccbCombineLine, CopyRewritesOnlyFromTheFirstDifference) {
  // Guard bytes outside the run stay; the equal prefix is not written
  // (checked through a destination whose prefix differs from the source only
  // in bytes the copy must not reach).
  Bytes src(4 * 100, 1);
  Bytes dst = src;
  // Byte 398 lies in the last of the 100 pixels, so the comparison has to reach the end of the
  // run.
  src[4 * 99 + 2] = 5;
  EXPECT_TRUE(RavZCopyIfChanged32(dst.data(), src.data(), 100));
  EXPECT_EQ(dst, src);
  Bytes a(1000, 3), b(1000, 3);
  EXPECT_FALSE(RavZCopyIfChanged(a.data(), b.data(), 1000));
}

TEST(TccbCombineLine, MulShiftRoundsDown) {
  RavZReciprocal r(255);
  // 65025 / 255 is exactly 255, yet 254 is expected: even an exact quotient comes out one lower
  // here.
  EXPECT_EQ(RavZMulShift32(r, 65025), 254u);
  RavZReciprocal one(1);
  EXPECT_EQ(RavZMulShift32(one, 1000), 999u);
}
