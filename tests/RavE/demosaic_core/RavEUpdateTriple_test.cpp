/*
 * Checks an in-place weighted move of three 16-bit values toward their targets: a distance d
 * shrinks by (w x d + 254) / 255, and the answer is 3 if any value changed, else 0.
 */
#include "RavE/demosaic_core/RavEUpdateTriple.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace {

struct Case {
  int32_t a, b, c;
  uint16_t p, q, r;
  uint8_t w;
  uint16_t p2, q2, r2;
  uint8_t answer;
};

// At weight 254 a distance of 65535 gives (254 x 65535 + 254) / 255 = 65278, so the falling value
// stops at 257.
TEST(UpdateTriple, Table) {
  const Case cases[] = {
      {9, 9, 9, 1, 2, 3, 0, 1, 2, 3, 0},                    // weight 0 leaves everything
      {9, 8, 7, 1, 2, 3, 255, 9, 8, 7, 3},                  // 255 copies
      {9, 8, 7, 9, 8, 7, 255, 9, 8, 7, 0},                  // 255, already there
      {255, 0, 0, 0, 0, 0, 128, 128, 0, 0, 3},              // (128 x 255 + 254) / 255
      {0, 0, 0, 255, 0, 0, 128, 127, 0, 0, 3},              // down: 255 - 128
      {1, 65535, 0, 0, 65534, 1, 1, 1, 65535, 0, 3},        // a distance of 1 always moves by 1
      {0, 65535, 100, 65535, 0, 100, 254, 257, 65278, 100, 3},  // the full range at 254
      {5, 6, 7, 5, 6, 7, 100, 5, 6, 7, 0},                  // nothing to move
      {1000, 0, 0, 0, 0, 0, 1, 4, 0, 0, 3},                 // (1000 + 254) / 255 = 4
  };
  for (const Case& k : cases) {
    // The call overwrites what its pointers reach, so each row runs on copies of its start values.
    uint16_t p = k.p, q = k.q, r = k.r;
    EXPECT_EQ(RavEUpdateTriple(k.a, k.b, k.c, &p, &q, &r, k.w), k.answer) << int{k.w};
    EXPECT_EQ(p, k.p2) << k.a << " " << int{k.w};
    EXPECT_EQ(q, k.q2) << k.b << " " << int{k.w};
    EXPECT_EQ(r, k.r2) << k.c << " " << int{k.w};
  }
}

}  // namespace
