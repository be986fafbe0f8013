/*
 * Extends the wrapping 32-bit tick to 64 bits by summing unsigned differences under one lock.
 */
#include "RavZ/foundation/RavZCacheMan.h"

#include <atomic>

namespace {

RavZSemaphoreXSpin g_tickLock;
int64_t g_tickTime = 0;
DWORD g_tickLast = 0;
std::atomic<RavZTickSourceFunc> g_tickSource{nullptr};

}  // namespace

int64_t RavZGetTickCount64() {
  RavZSemaphoreXSpinLock guard(&g_tickLock, 308, "RavZBase");
  RavZTickSourceFunc source = g_tickSource.load();
  const DWORD now = source ? source() : GetTickCount();
  // The cast keeps the difference modulo 2^32: a step from 0xFFFFFFF0 to 0x10 adds 32.
  g_tickTime += static_cast<DWORD>(now - g_tickLast);
  g_tickLast = now;
  return g_tickTime;
}

void RavZSetTickSource(RavZTickSourceFunc source) { g_tickSource.store(source); }
