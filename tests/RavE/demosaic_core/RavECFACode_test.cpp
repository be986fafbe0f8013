/*
 * Checks a position-to-code lookup that flips bit 0 for odd x and bit 1 for odd y, and step
 * detectors over six samples with strict limits of 32 and 512.
 */
#include "RavE/demosaic_core/RavECFACode.h"

#include <gtest/gtest.h>

namespace {

// Code 11 at (1, 1) gives 11 ^ 3 = 8. Codes 12 and 255 answer -1, but a negative code is still
// flipped: -1 ^ 3 = -4.
TEST(RavECFACodeAt, Table) {
  struct Case {
    int32_t x, y, code, want;
  } cases[] = {
      {0, 0, 0, 0},   {1, 0, 0, 1},   {1, 1, 0, 3},  {0, 1, 1, 3},     {1, 0, 5, 4},
      {0, 1, 9, 11},  {1, 1, 11, 8},  {-1, 0, 0, 1}, {-1, -1, 2, 1},   {1, 1, -1, -4},
      {0, 0, 12, -1}, {5, 3, 12, -1}, {0, 0, 255, -1},
  };
  for (const Case& c : cases)
    EXPECT_EQ(RavECFACodeAt(c.x, c.y, c.code), c.want) << c.x << "," << c.y << "," << c.code;
}

// The outer call passes y = 0 because the inner one has already applied row 7; applying it twice
// would cancel the row flip.
TEST(RavECFACodeAt, RunStepsFollowFromFirstPixel) {
  // The code at (x0 + dx, y) equals the code at dx from the code at (x0, y).
  for (int32_t origin = 0; origin < 12; ++origin)
    for (int32_t x0 = -3; x0 < 4; ++x0)
      for (int32_t dx = 0; dx < 4; ++dx)
        EXPECT_EQ(RavECFACodeAt(x0 + dx, 7, origin), RavECFACodeAt(dx, 0, RavECFACodeAt(x0, 7, origin)));
}

// Samples two apart count as well as neighbours: steps of 20 trip the 32 limit through 40, steps
// of 16 only reach 32.
TEST(RavEHasStep, Table) {
  struct Case {
    int32_t v[6];
    bool step32, step512;
  } cases[] = {
      {{0, 16, 32, 48, 64, 80}, false, false},
      {{7, 7, 7, 7, 7, 7}, false, false},
      {{0, 20, 40, 60, 80, 100}, true, false},
      {{0, 0, 0, 0, 0, 33}, true, false},
      {{0, 0, 0, 0, 0, -33}, true, false},
      {{0, 0, 33, 0, 0, 0}, true, false},
      {{0, 32, 0, 32, 0, 32}, false, false},    // samples three apart never compared
      {{0, 0, 0, 0, 0, 512}, true, false},
      {{0, 0, 0, 0, 0, 513}, true, true},
      {{0, 300, 600, 900, 1200, 1500}, true, true},
      {{INT32_MIN, 0, 0, 0, 0, INT32_MAX}, true, true},  // no wrap of extreme differences
  };
  for (const Case& c : cases) {
    EXPECT_EQ(RavEHasStep32(c.v), c.step32) << c.v[0] << ".." << c.v[5];
    EXPECT_EQ(RavEHasStep512(c.v), c.step512) << c.v[0] << ".." << c.v[5];
  }
}

}  // namespace
