/*
 * Steps one shared 32-bit state by multiplying and adding modulo 2^32, and returns its bits 16 to
 * 30.
 */
#include "RavZ/foundation/RavZRandom.h"

#include <atomic>

namespace {
std::atomic<uint32_t> g_next{1};
}

void RavZSRand(uint32_t seed) { g_next.store(seed, std::memory_order_relaxed); }

int32_t RavZRand() {
  const uint32_t next = g_next.load(std::memory_order_relaxed) * 1103515245u + 12345u;
  g_next.store(next, std::memory_order_relaxed);
  return static_cast<int32_t>((next / 65536u) % 32768u);
}
