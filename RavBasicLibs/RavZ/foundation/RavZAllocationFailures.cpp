#include "RavZ/foundation/RavZAllocationFailures.h"

#include <atomic>

namespace {
std::atomic<uint64_t> g_allocationFailures{0};
}

void RavZCountAllocationFailure() noexcept { g_allocationFailures.fetch_add(1, std::memory_order_relaxed); }

uint64_t RavZAllocationFailureCount() noexcept { return g_allocationFailures.load(std::memory_order_relaxed); }
