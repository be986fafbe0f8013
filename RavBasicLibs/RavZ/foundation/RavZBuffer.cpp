/*
 * Holds the process-wide retry count and the two optional hooks used by the typed buffers'
 * allocation loop, which asks the failure hook before each attempt and pauses through the sleep
 * hook, or RavZSleep, between attempts.
 */
#include "RavZ/foundation/RavZBuffer.h"

#include <atomic>

#include "platform/rav_thread.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

namespace {
std::atomic<int32_t> g_defaultRetryCount{0};
std::atomic<RavZBufferAllocFailHook> g_failHook{nullptr};
std::atomic<RavZBufferRetrySleepHook> g_sleepHook{nullptr};
}  // namespace

int16_t RavZBufferSetDefaultRetryCount(int32_t n) {
  if (n < 0) return -1;
  g_defaultRetryCount.store(n, std::memory_order_relaxed);
  return 0;
}

int32_t RavZBufferGetDefaultRetryCount() { return g_defaultRetryCount.load(std::memory_order_relaxed); }

void RavZSleep(uint32_t ms) {
#if defined(__x86_64__) || defined(__i386__)
  _mm_pause();
#endif
  Sleep(ms);
}

void RavZBufferSetAllocFailHook(RavZBufferAllocFailHook hook) { g_failHook.store(hook); }
void RavZBufferSetRetrySleepHook(RavZBufferRetrySleepHook hook) { g_sleepHook.store(hook); }

bool RavZBufferAllocShouldFail(size_t bytes) {
  // Loading the hook once into a local makes the null test and the call use the same pointer, even
  // if another thread clears it meanwhile.
  RavZBufferAllocFailHook hook = g_failHook.load(std::memory_order_relaxed);
  return hook && hook(bytes);
}

void RavZBufferRetrySleep(uint32_t ms) {
  RavZBufferRetrySleepHook hook = g_sleepHook.load(std::memory_order_relaxed);
  if (hook)
    hook(ms);
  else
    RavZSleep(ms);
}
