// The engine's process-wide pseudo-random generator: the C standard's sample
// linear congruential generator, 0..32767 on every platform (the C library's
// own rand spans a different range on some).  Lock-free; a sequence shared by
// threads is not reproducible, a single thread's is.
#pragma once

#include <cstdint>

constexpr int32_t RAVZ_RAND_MAX = 32767;

void RavZSRand(uint32_t seed);
int32_t RavZRand();
