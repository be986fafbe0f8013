/*
 * Answers memory figures from the installed provider or, when none is set, from the platform's
 * GlobalMemoryStatusEx.
 */
#include "RavY/RavYPhysicalMemory.h"

#include <algorithm>
#include <atomic>

#include "platform/rav_memory.h"

namespace {

RavYPlatformPhysicalMemory g_platformMemory;
std::atomic<RavYPhysicalMemoryProvider*> g_provider{nullptr};

}  // namespace

uint64_t RavYPlatformPhysicalMemory::GetPhysicalMemorySize() {
  MEMORYSTATUSEX status{};
  // The call fails unless dwLength holds the structure's size beforehand.
  status.dwLength = sizeof(status);
  if (!GlobalMemoryStatusEx(&status)) return 0;
  return std::min<uint64_t>(status.ullTotalPhys, RAVY_PHYSICAL_MEMORY_CAP);
}

int64_t RavYPlatformPhysicalMemory::GetAvailableMemory() {
  MEMORYSTATUSEX status{};
  status.dwLength = sizeof(status);
  // A failure answers -1 here, which no real figure can be; the size query answers 0.
  if (!GlobalMemoryStatusEx(&status)) return -1;
  return static_cast<int64_t>(std::min<uint64_t>(status.ullAvailPhys, RAVY_PHYSICAL_MEMORY_CAP));
}

RavYPhysicalMemoryProvider* RavYSetPhysicalMemoryProvider(RavYPhysicalMemoryProvider* provider) {
  // One atomic step, so concurrent installs each get the provider they really replaced.
  RavYPhysicalMemoryProvider* old = g_provider.exchange(provider);
  return old != nullptr ? old : &g_platformMemory;
}

RavYPhysicalMemoryProvider* RavYGetPhysicalMemoryProvider() {
  RavYPhysicalMemoryProvider* p = g_provider.load();
  return p != nullptr ? p : &g_platformMemory;
}
