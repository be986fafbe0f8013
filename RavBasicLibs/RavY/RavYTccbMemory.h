// Physical-memory figures of the tiled-buffer host and the working-set
// request.  Figures in 32 bits are capped at 0x7D000000 bytes (2,000 MiB);
// the 64-bit total is not capped.  Tests replace the platform's memory status
// through the hook.
#pragma once

#include <cstdint>

// Total and available physical memory in bytes, and the address space the
// process may still reserve (its address-space limit, RLIMIT_AS, less what
// it holds; practically unbounded without a limit).
struct RavYMemoryStatus {
  uint64_t total;
  uint64_t available;
  uint64_t availableVirtual = UINT64_MAX;
};
using RavYMemoryStatusHook = void (*)(RavYMemoryStatus* out);
// Null restores the platform's figures; answers the hook installed before.
RavYMemoryStatusHook RavYSetMemoryStatusHook(RavYMemoryStatusHook hook);

inline constexpr int32_t RAVY_MEMORY_CAP = 0x7D000000;

int32_t RavYGetTotalPhysicalMemory();
uint64_t RavYGetTotalPhysicalMemory64();
int32_t RavYGetAvailablePhysicalMemory();
// The address space left to reserve, in bytes (not capped).
uint64_t RavYGetAvailableVirtualMemory();
// The platform keeps no working-set limit here: always 0.
int16_t RavYSetWorkingSetSize(int32_t minimum, int32_t maximum);
// This platform counts as the NT family (its figures are exact).
bool RavYIsWindowsNT();
