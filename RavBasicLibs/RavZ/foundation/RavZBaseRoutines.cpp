/*
 * Wraps the platform's aligned allocator, fills runs of 32-bit words and converts 8-bit HSV to BGR
 * in integer arithmetic, with no state shared between calls.
 */
#include "RavZ/foundation/RavZBaseRoutines.h"

#include "platform/rav_memory.h"

void* RavZAlignedOffsetMalloc(void** out, size_t size, size_t alignment, size_t offset) {
  void* block = RavPlatformAlignedOffsetMalloc(size, alignment, offset);
  // On failure *out receives null as well, so it never keeps an old pointer.
  if (out) *out = block;
  return block;
}

void RavZAlignedFree(void* block) {
  if (block) RavPlatformAlignedFree(block);
}

void RavZFillWords32(uint32_t* words, uint32_t value, int32_t count) {
  for (int32_t i = 0; i < count; ++i) words[i] = value;
}

void RavZHsvToBgr(BYTE hue, BYTE saturation, BYTE value, BYTE* blue, BYTE* green, BYTE* red) {
  const uint32_t h = hue;
  const uint32_t v = value;
  // Without saturation the hue has no effect and the result is grey.
  if (saturation == 0) {
    *blue = *green = *red = value;
    return;
  }
  // m = s * v / 255 rounded up; the moving channel climbs over a sector of
  // 43 (rising) or 42 (falling) steps, rounded up.
  const uint32_t m = (saturation * v + 254) / 255;
  // m never exceeds v, because saturation is at most 255, so the difference is not negative.
  const uint32_t low = (v - m) & 0xFF;
  auto rising = [&](uint32_t k) { return static_cast<BYTE>(low + (k * m + 42) / 43); };
  auto falling = [&](uint32_t k) { return static_cast<BYTE>(low + (k * m + 41) / 42); };
  const BYTE lo = static_cast<BYTE>(low);
  // For hue 43 with saturation and value 255, m is 255 and rising(43) is 11007 / 43 = 255, so
  // green meets red at full strength.
  if (h <= 43) {
    *blue = lo, *green = rising(h), *red = value;
  } else if (h <= 84) {
    *blue = lo, *green = value, *red = falling(85 - h);
  } else if (h <= 128) {
    *blue = rising(h - 85), *green = value, *red = lo;
  } else if (h <= 169) {
    *blue = value, *green = falling(170 - h), *red = lo;
  } else if (h <= 213) {
    *blue = value, *green = lo, *red = rising(h - 170);
  } else {
    *blue = falling(255 - h), *green = lo, *red = value;
  }
}
