// Memory in the shape of the Windows memory calls, built on mmap.
//
// VirtualAlloc reserves address ranges without memory behind them and
// commits pages inside a reservation; committed pages read as zero when first
// touched, also after a decommit.  Commit and decommit must lie inside a
// reservation made here; a release names the reservation's base with size 0.
// Failures answer null / FALSE and set the thread's last error.
#pragma once

#include "platform/rav_error.h"
#include "platform/rav_types.h"

constexpr DWORD MEM_COMMIT = 0x1000;
constexpr DWORD MEM_RESERVE = 0x2000;
constexpr DWORD MEM_DECOMMIT = 0x4000;
constexpr DWORD MEM_RELEASE = 0x8000;
constexpr DWORD MEM_TOP_DOWN = 0x100000;  // accepted; placement is the system's

constexpr DWORD PAGE_NOACCESS = 0x01;
constexpr DWORD PAGE_READONLY = 0x02;
constexpr DWORD PAGE_READWRITE = 0x04;

// MEM_RESERVE and/or MEM_COMMIT.  With address null a new range is reserved
// (and committed when asked); with an address, the pages covering
// [address, address + size) of an existing reservation are committed.
void* VirtualAlloc(void* address, SIZE_T size, DWORD allocationType, DWORD protect);
// MEM_DECOMMIT of a range, or MEM_RELEASE of a whole reservation (size 0).
BOOL VirtualFree(void* address, SIZE_T size, DWORD freeType);

// Granularities of the range calls: the page size, and the alignment of
// reservations and file-view offsets.
DWORD RavPlatformPageSize();
DWORD RavPlatformAllocationGranularity();

// Physical and virtual memory figures.  Total and available physical memory
// come from sysconf and /proc/meminfo (MemAvailable); the page-file figures
// are physical plus swap; the load is the used share of physical memory in
// percent.
struct MEMORYSTATUS {
  DWORD dwLength;
  DWORD dwMemoryLoad;
  SIZE_T dwTotalPhys;
  SIZE_T dwAvailPhys;
  SIZE_T dwTotalPageFile;
  SIZE_T dwAvailPageFile;
  SIZE_T dwTotalVirtual;
  SIZE_T dwAvailVirtual;
};

struct MEMORYSTATUSEX {
  DWORD dwLength;
  DWORD dwMemoryLoad;
  DWORDLONG ullTotalPhys;
  DWORDLONG ullAvailPhys;
  DWORDLONG ullTotalPageFile;
  DWORDLONG ullAvailPageFile;
  DWORDLONG ullTotalVirtual;
  DWORDLONG ullAvailVirtual;
  DWORDLONG ullAvailExtendedVirtual;
};

void GlobalMemoryStatus(MEMORYSTATUS* status);
BOOL GlobalMemoryStatusEx(MEMORYSTATUSEX* status);

// For a program (never the library, whose host owns the allocator): under
// an address-space limit (RLIMIT_AS), keeps the C library's heap to its main
// arena.  Every further arena reserves 64 MiB of address space at once (128
// MiB while it aligns itself), one for each thread that meets another in
// the heap: a step that a slightly larger limit has room for and that then
// leaves a thread's stack or a large block none, so a larger limit would
// fail where a smaller one worked.  The engine's threads allocate little
// while they work, so they lose nothing by sharing the one arena.  Call it
// first in main, before any thread starts; without a limit nothing changes.
void RavPlatformFitHeapToAddressLimit();

// The process and its working set.  The system manages the resident set
// itself: the working-set calls are accepted and change nothing.
HANDLE GetCurrentProcess();
BOOL SetProcessWorkingSetSize(HANDLE process, SIZE_T minimum, SIZE_T maximum);
BOOL GetProcessWorkingSetSize(HANDLE process, SIZE_T* minimum, SIZE_T* maximum);

// Local heap blocks (fixed memory only).
constexpr UINT LMEM_FIXED = 0x0;
constexpr UINT LMEM_ZEROINIT = 0x40;
constexpr UINT LPTR = LMEM_FIXED | LMEM_ZEROINIT;
void* LocalAlloc(UINT flags, SIZE_T bytes);
// Answers null on success.
void* LocalFree(void* block);
// Asks the system to back the whole 2 MiB pages inside a large block with
// huge pages (a block written once from start to end then takes a page
// fault every 2 MiB instead of every 4 KiB).  A hint: nothing changes where
// the system has no such pages, and the block stays the caller's to free.
void RavPlatformPreferHugePages(void* block, SIZE_T bytes);

// Heap block whose address plus offset is a multiple of alignment (a power
// of two).  Null when the alignment is not a power of two, the offset is not
// below the size (an empty block allows offset 0), the size overflows or the
// heap is exhausted.  Free with RavPlatformAlignedFree only.
void* RavPlatformAlignedOffsetMalloc(SIZE_T size, SIZE_T alignment, SIZE_T offset);
void* RavPlatformAlignedMalloc(SIZE_T size, SIZE_T alignment);
void RavPlatformAlignedFree(void* block);
