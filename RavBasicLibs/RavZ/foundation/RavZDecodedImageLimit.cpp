/*
 * Holds the limit in one relaxed atomic, which orders no other memory.
 */
#include "RavZ/foundation/RavZDecodedImageLimit.h"

#include <atomic>

namespace {
std::atomic<uint64_t> g_limit{0};
}  // namespace

void RavZSetDecodedImageLimit(uint64_t bytes) { g_limit.store(bytes, std::memory_order_relaxed); }

uint64_t RavZGetDecodedImageLimit() { return g_limit.load(std::memory_order_relaxed); }

bool RavZDecodedImageFits(uint64_t bytes) {
  // A single load serves both tests, so a concurrent set cannot mix two limits.
  const uint64_t limit = RavZGetDecodedImageLimit();
  return limit == 0 || bytes <= limit;
}
