/*
 * Takes its memory figures from one status routine, in which an installed hook replaces the
 * platform query entirely. The 32-bit getters cap the result and the 64-bit ones pass it on. Each
 * getter takes a new reading, so two calls may disagree.
 */
#include "RavY/RavYTccbMemory.h"

#include <atomic>

#include "platform/rav_memory.h"

namespace {

std::atomic<RavYMemoryStatusHook> g_hook{nullptr};

RavYMemoryStatus Status() {
  // These values stand when the platform query fails: no physical memory, but unbounded address
  // space.
  RavYMemoryStatus s{0, 0, UINT64_MAX};
  if (RavYMemoryStatusHook h = g_hook.load()) {
    h(&s);
    return s;
  }
  MEMORYSTATUSEX ms{};
  ms.dwLength = sizeof(ms);
  if (GlobalMemoryStatusEx(&ms)) {
    s.total = ms.ullTotalPhys;
    s.available = ms.ullAvailPhys;
    s.availableVirtual = ms.ullAvailVirtual;
  }
  return s;
}

// The cap lies below INT32_MAX, so the cast cannot turn negative: 8 GiB gives 0x7D000000, 1 GiB
// stays 1073741824.
int32_t Cap(uint64_t v) {
  return v > static_cast<uint64_t>(RAVY_MEMORY_CAP) ? RAVY_MEMORY_CAP : static_cast<int32_t>(v);
}

}  // namespace

RavYMemoryStatusHook RavYSetMemoryStatusHook(RavYMemoryStatusHook hook) { return g_hook.exchange(hook); }

int32_t RavYGetTotalPhysicalMemory() { return Cap(Status().total); }

uint64_t RavYGetTotalPhysicalMemory64() { return Status().total; }

int32_t RavYGetAvailablePhysicalMemory() { return Cap(Status().available); }

uint64_t RavYGetAvailableVirtualMemory() { return Status().availableVirtual; }

int16_t RavYSetWorkingSetSize(int32_t, int32_t) { return 0; }

bool RavYIsWindowsNT() { return true; }
