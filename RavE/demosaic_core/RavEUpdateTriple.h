// The weighted move of three 16-bit colour values toward three targets, used
// where a stage blends its own result with a corrected one (the demosaic
// chains, a tone stage, the fast development library).
//
// Weight 0 leaves the values, 255 replaces them, and any weight in between
// moves each value by the weighted share of its distance rounded up, so a
// non-zero distance always shrinks by at least one and a value never passes
// its target.  The answer tells whether anything changed, so a caller can
// count corrected pixels.
#pragma once

#include <cstdint>

namespace rave_detail {

// One value's move; true when it changed.
inline bool MoveToward(int32_t target, uint16_t* value, uint32_t weight) {
  const int64_t d = int64_t{target} - *value;
  if (d > 0) {
    *value = static_cast<uint16_t>(*value + (weight * d + 254) / 255);
  } else if (d < 0) {
    *value = static_cast<uint16_t>(*value - (weight * -d + 254) / 255);
  } else {
    return false;
  }
  return true;
}

}  // namespace rave_detail

// Moves *p, *q and *r toward a, b and c by weight w.  w = 0: nothing, 0.
// w = 255: 0 when all three already equal their targets, else all three
// are stored and 3.  Any other w: 3 when any value moved, else 0.
inline uint8_t RavEUpdateTriple(int32_t a, int32_t b, int32_t c, uint16_t* p, uint16_t* q, uint16_t* r,
                                uint8_t w) {
  if (w == 0) return 0;
  if (w == 255) {
    if (*p == a && *q == b && *r == c) return 0;
    *p = static_cast<uint16_t>(a);
    *q = static_cast<uint16_t>(b);
    *r = static_cast<uint16_t>(c);
    return 3;
  }
  bool moved = rave_detail::MoveToward(a, p, w);
  moved |= rave_detail::MoveToward(b, q, w);
  moved |= rave_detail::MoveToward(c, r, w);
  return moved ? 3 : 0;
}
